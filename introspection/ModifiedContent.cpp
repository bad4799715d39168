/*
 * Puts inert helper widgets around a content widget and keeps them there. `install` makes the
 * controllers, marks their views as helpers, watches the content and runs the first placement;
 * later events on the content lead back to `ensurePlacement` or just to the geometry step.
 * Placement reparents the helpers, then stacks, sizes and shows them, in that order, with one flag
 * barring it from nesting. The hidden-from-accessibility property ties the parts together: the
 * accessibility factory, the child event filter and the order check all recognise a helper by it.
 */
#include "introspection/ModifiedContent.h"

#include "introspection/MainThread.h"
#include "introspection/PlatformEntity.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QEvent>
#include <QScopedValueRollback>

namespace introspection {

namespace {

constexpr char hiddenFromAccessibilityProperty[] = "introspectionHiddenFromAccessibility";

/// Offered to assistive technology for the helper widgets: no role, never visible.
class HiddenAccessibleWidget final : public QAccessibleWidget
{
public:
    explicit HiddenAccessibleWidget(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

QAccessibleInterface *hiddenAccessibleFactory(const QString &, QObject *object)
{
    // Null for anything that is not a helper leaves Qt to try its other factories.
    if (object && object->isWidgetType() &&
        object->property(hiddenFromAccessibilityProperty).toBool())
        return new HiddenAccessibleWidget(static_cast<QWidget *>(object));
    return nullptr;
}

/// Prepares a helper widget: it takes no room, no input and no focus, and hides from assistive
/// technology.
void makeInert(QWidget *widget)
{
    // Factories are registered for the whole process, so the static's initializer installs this
    // one on the first call only.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(hiddenAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Has to be set before the widget gets its parent, since the shield reads it while the child
    // event is being delivered.
    widget->setProperty(hiddenFromAccessibilityProperty, true);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAutoFillBackground(false);
}

bool isHelper(const QObject *object)
{
    return object->isWidgetType() && object->property(hiddenFromAccessibilityProperty).toBool();
}

/**
 * Keeps a container from learning that helper widgets arrived or went. Some containers take up
 * every child widget they are told about: a QSplitter makes it a pane with a handle.
 */
class ChildEventShield final : public QObject
{
public:
    // One shield serves every introspection in a container. It is the container's child, so it
    // goes with it, and that is also how a second call finds it.
    static void install(QWidget *container)
    {
        for (QObject *child : container->children()) {
            if (dynamic_cast<ChildEventShield *>(child))
                return;
        }
        container->installEventFilter(new ChildEventShield(container));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::ChildRemoved:
            // Returning true stops the event before the container sees it; children that are not
            // helpers pass through.
            if (watched == parent() && isHelper(static_cast<QChildEvent *>(event)->child()))
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit ChildEventShield(QObject *parent) : QObject(parent) {}
};

QList<QWidget *> childWidgets(const QWidget *container)
{
    return PlatformEntityTree<QWidget>::descendants(container);
}

} // namespace

ModifiedContent::ModifiedContent(QWidget *content, const QUuid &id, bool withBackground)
    : QObject(content), m_content(content), m_id(id)
{
    if (withBackground) {
        m_background = new QWidget;
        makeInert(m_background);
    }
}

ModifiedContent::~ModifiedContent()
{
    // Dismantling comes before the deletes: for an `IntrospectionView` it empties the host's
    // handler, so nothing that happens during the deletion can start another search.
    if (m_host && m_hostController)
        m_host->dismantlePlatformViewController(m_hostController);
    if (m_anchor && m_anchorController)
        m_anchor->dismantlePlatformViewController(m_anchorController);
    // The controllers take their views with them.
    delete m_hostController.data();
    delete m_anchorController.data();
    // The background is parented to the container, not to this object, so it needs its own delete.
    // If the container has already destroyed it, the weak pointer is null and this does nothing.
    delete m_background.data();
}

void ModifiedContent::install(std::unique_ptr<PlatformViewControllerRepresentable> anchor,
                              std::unique_ptr<PlatformViewControllerRepresentable> host)
{
    Q_ASSERT(!m_anchor && !m_host);
    // Off the GUI thread nothing is made, and the null controllers turn later refreshes and
    // placements into no-ops.
    if (!detail::onMainThread())
        return;
    m_anchor = std::move(anchor);
    m_host = std::move(host);
    m_anchorController = m_anchor->makePlatformViewController(this);
    m_hostController = m_host->makePlatformViewController(this);
    makeInert(m_anchorController->view());
    makeInert(m_hostController->view());
    if (m_content)
        m_content->installEventFilter(this);
    ensurePlacement();
}

void ModifiedContent::refresh()
{
    if (m_host && m_hostController && detail::onMainThread())
        m_host->updatePlatformViewController(m_hostController);
}

QWidget *ModifiedContent::container() const
{
    // A window, such as a dialog, can have a parent widget without being laid out in it, so its
    // helpers go inside it. `m_content` must be alive here; callers check first.
    QWidget *parent = m_content->isWindow() ? nullptr : m_content->parentWidget();
    return parent ? parent : m_content.data();
}

void ModifiedContent::ensureOrder()
{
    if (m_placing || !m_content || !m_anchorController || !m_hostController)
        return;
    if (m_hostController->view()->parentWidget() != container())
        ensurePlacement();
    else
        arrange(container());
}

void ModifiedContent::ensurePlacement()
{
    if (m_placing || !m_content || !m_anchorController || !m_hostController)
        return;
    const QScopedValueRollback placing(m_placing, true);
    QWidget *into = container();
    for (QWidget *helper :
         {m_anchorController->view(), m_background.data(), m_hostController->view()}) {
        if (helper && helper->parentWidget() != into) {
            // The shield goes in first because `setParent` notifies the new parent at once.
            // `setParent` also hides the widget, so visibility has to be followed after this loop.
            ChildEventShield::install(into);
            helper->setParent(into);
        }
    }
    arrange(into);
    followGeometry(into);
    followVisibility(into);
}

void ModifiedContent::arrange(QWidget *into)
{
    QWidget *anchor = m_anchorController->view();
    QWidget *host = m_hostController->view();
    QWidget *background = m_background;
    const QList<QWidget *> widgets = childWidgets(into);
    const qsizetype anchorAt = widgets.indexOf(anchor);
    const qsizetype hostAt = widgets.indexOf(host);
    const qsizetype backgroundAt = widgets.indexOf(background);
    // Only the library's own widgets may stand between ours and the content: those of another
    // introspection of the same content, which every search passes over.
    const auto onlyHelpersBetween = [&widgets](qsizetype from, qsizetype to) {
        // Both ends are excluded: from -1 to 2 checks indexes 0 and 1, while from 3 to 4 checks
        // nothing and passes.
        for (qsizetype i = from + 1; i < to; ++i) {
            if (!isHelper(widgets.at(i)))
                return false;
        }
        return true;
    };
    const bool backgroundInPlace =
        !background || (anchorAt < backgroundAt && onlyHelpersBetween(anchorAt, backgroundAt));

    if (into == m_content) {
        // Inside the content: the anchor before all of its children, the host after them.
        const bool inOrder = anchorAt < hostAt && onlyHelpersBetween(-1, anchorAt) &&
                             onlyHelpersBetween(hostAt, widgets.size()) && backgroundInPlace;
        if (inOrder)
            return;
        // Lowering the background first and the anchor second leaves the anchor at the very bottom
        // with the background just above it.
        if (background)
            background->lower();
        anchor->lower();
        host->raise();
        return;
    }

    // Around the content: anchor, background, content, host.
    const qsizetype at = widgets.indexOf(m_content);
    const bool inOrder = anchorAt < at && at < hostAt && onlyHelpersBetween(anchorAt, at) &&
                         onlyHelpersBetween(at, hostAt) && backgroundInPlace &&
                         (!background || backgroundAt < at);
    if (inOrder)
        return;
    if (background)
        background->stackUnder(m_content);
    anchor->stackUnder(background ? background : m_content.data());
    QWidget *next = nullptr;
    // Finds the first widget above the content that is not one of ours. From anchor, content, X,
    // host, it finds X and the host moves under it, giving anchor, content, host, X. With nothing
    // above the content, raising puts the host last.
    for (qsizetype i = at + 1; i < widgets.size() && !next; ++i) {
        QWidget *candidate = widgets.at(i);
        if (candidate != anchor && candidate != host && candidate != background)
            next = candidate;
    }
    if (next)
        host->stackUnder(next);
    else
        host->raise();
}

void ModifiedContent::followGeometry(QWidget *into)
{
    // `rect` is in the content's own coordinates, `geometry` in its parent's. For a 100 by 50
    // content at (10, 20) with the helpers beside it, the centre is (59, 44), as `QRect::center`
    // works in whole numbers.
    const QRect frame = into == m_content ? m_content->rect() : m_content->geometry();
    const QRect centre(frame.center(), QSize(0, 0));
    m_anchorController->view()->setGeometry(centre);
    m_hostController->view()->setGeometry(centre);
    if (m_background)
        m_background->setGeometry(frame);
}

void ModifiedContent::followVisibility(QWidget *into)
{
    // Inside the content, the helpers show and hide with it; beside it, they copy its own state.
    const bool hidden = into == m_content ? false : m_content->isHidden();
    for (QWidget *helper :
         {m_anchorController->view(), m_background.data(), m_hostController->view()}) {
        // `isHidden` reports the widget's own state, not that of its ancestors, so a content
        // waiting in an unshown parent counts as not hidden and the helpers appear together with
        // it.
        if (helper && helper->isHidden() != hidden)
            helper->setVisible(!hidden);
    }
}

bool ModifiedContent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && m_anchorController && m_hostController) {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
        case QEvent::Show:
        case QEvent::Hide:
            ensurePlacement();
            break;
        // A move or resize leaves container and stacking order as they were, so only the geometry
        // is redone.
        case QEvent::Move:
        case QEvent::Resize:
            followGeometry(container());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace introspection
