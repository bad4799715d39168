/*
 * Functions that change a widget or scene and hand back a widget or scene to go on with, so that
 * calls can be nested. The form functions store values in the environment under keys, which leaves
 * it to the form widgets to read them. Bars go to a form page at or below the view, or the view is
 * wrapped in a new container, which is then returned in its place. Reselection, full-screen
 * toolbars and list reordering need to react later, so each uses a QObject child of the widget it
 * serves, found again by its object name on the next call.
 */
#include "platform/ui/HiddenModifiers.h"

#include "platform/ui/Environment.h"
#include "platform/ui/FormEnvironment.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/UiLogging.h"
#include "platform/ui/VariableBlurEffect.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace platform::ui::hidden {

namespace {

// Tries the view itself, then the first page found among its descendants at any depth. A page
// above the view does not count, and a null view gives nullptr.
FormPage *formPageAt(QWidget *view)
{
    if (auto *page = qobject_cast<FormPage *>(view))
        return page;
    return view ? view->findChild<FormPage *>() : nullptr;
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Puts `view` and `bar` into a new container that takes the view's place.
QWidget *wrapWithBar(QWidget *view, QWidget *bar, Qt::Alignment barAlignment)
{
    // Read before the view moves, because adding it to the container's layout below gives it a new
    // parent.
    QWidget *parent = view->parentWidget();
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("platform.ui.barContainer"));
    if (parent) {
        if (QLayout *layout = parent->layout(); layout && layout->indexOf(view) >= 0) {
            // The layout hands back the item that held the view; it is ours to delete.
            delete layout->replaceWidget(view, container);
        } else {
            // Without a layout to hand over the place, the container takes the view's position and
            // size by hand.
            container->setParent(parent);
            container->setGeometry(view->geometry());
        }
        // The container takes over the view's own hidden flag. isHidden() is used because
        // isVisible() is also false for a view whose window has not been shown yet.
        container->setVisible(!view->isHidden());
    }
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The view has the stretch and takes the spare height, while the bar keeps its own. An empty
    // alignment lets the bar fill the width; AlignRight keeps it at its preferred width on the
    // right.
    layout->addWidget(view, 1);
    layout->addWidget(separator(container));
    layout->addWidget(bar, 0, barAlignment);
    // The hidden state now belongs to the container, so the view's own flag is cleared; otherwise
    // showing the container later would leave a gap. This has to follow addWidget(), since showing
    // a view without a parent would open it as a window.
    view->show();
    return container;
}

// ---- Reselect ----

class ReselectWatcher final : public QObject
{
public:
    // The view owns the watcher, so the callback ends with the view even if the tab bar lives on.
    // A negative tabIndex accepts whichever tab is current.
    ReselectWatcher(QWidget *view, QTabBar *tabBar, int tabIndex, bool enabled,
                    std::function<void()> perform)
        : QObject(view), m_tabBar(tabBar), m_tabIndex(tabIndex), m_enabled(enabled),
          m_perform(std::move(perform))
    {
        setObjectName(QStringLiteral("platform.ui.reselect"));
        tabBar->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event type first: while the tab bar is being destroyed it is no longer a QTabBar,
        // and reading the pointer then would cast the dying object to a type it has stopped being.
        if (event->type() != QEvent::MouseButtonPress || watched != m_tabBar)
            return false;
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        // The filter runs before the tab bar handles the press, so currentIndex() is still the tab
        // from before the click. With tab 1 current, a press on tab 2 compares 2 with 1 and is
        // ignored, while a press on tab 1 counts as a reselection. Outside the tabs tabAt() gives
        // -1.
        const int tab = m_tabBar->tabAt(press->position().toPoint());
        if (tab < 0 || tab != m_tabBar->currentIndex())
            return false;
        if (m_tabIndex >= 0 && tab != m_tabIndex)
            return false;
        if (m_enabled && m_perform)
            m_perform();
        // The press is never consumed, so the tab bar goes on to handle it as usual.
        return false;
    }

private:
    QPointer<QTabBar> m_tabBar;
    int m_tabIndex;
    bool m_enabled;
    std::function<void()> m_perform;
};

// ---- Full-screen toolbars ----

class FullScreenToolbars final : public QObject
{
public:
    explicit FullScreenToolbars(QMainWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("platform.ui.fullScreenToolbars"));
        window->installEventFilter(this);
    }

    // Applies at once, so a window that is already in full screen follows without waiting for its
    // next state change.
    void setBehavior(FullScreenToolbarBehavior behavior)
    {
        m_behavior = behavior;
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        const bool fullScreen = m_window->isFullScreen();
        // menuWidget() is asked because menuBar() would create an empty menu bar in a window that
        // has none.
        const QMenuBar *menuBar =
            m_window->menuWidget() ? qobject_cast<QMenuBar *>(m_window->menuWidget()) : nullptr;
        // A native menu bar is outside the window and counts as not showing here, so
        // ShowsWithMenuBar hides the toolbars in full screen then.
        const bool menuBarShows = menuBar && !menuBar->isHidden() && !menuBar->isNativeMenuBar();
        const bool hide = fullScreen && m_behavior == FullScreenToolbarBehavior::ShowsWithMenuBar &&
                          !menuBarShows;
        const QList<QToolBar *> toolBars = m_window->findChildren<QToolBar *>();
        if (hide) {
            for (QToolBar *bar : toolBars) {
                // Only bars that are not hidden yet are recorded. Bars hidden by someone else stay
                // hidden on leaving full screen, and a second run while still in full screen adds
                // no duplicates.
                if (!bar->isHidden()) {
                    m_hidden.append(bar);
                    bar->hide();
                }
            }
        } else {
            for (const QPointer<QToolBar> &bar : std::as_const(m_hidden)) {
                if (bar)
                    bar->show();
            }
            m_hidden.clear();
        }
    }

    QMainWindow *m_window;
    FullScreenToolbarBehavior m_behavior = FullScreenToolbarBehavior::Automatic;
    // The bars this object has hidden and still has to show again. They are guarded pointers
    // because a toolbar can be deleted in the meantime.
    QList<QPointer<QToolBar>> m_hidden;
};

// ---- List reordering ----

class ReorderControl final : public QObject
{
public:
    // Records the list's drag and drop settings before anything here changes them, so that
    // Automatic can return to them.
    explicit ReorderControl(QAbstractItemView *list)
        : QObject(list), m_list(list), m_mode(list->dragDropMode()),
          m_dragEnabled(list->dragEnabled()), m_acceptDrops(list->acceptDrops()),
          m_dropAction(list->defaultDropAction())
    {
        setObjectName(QStringLiteral("platform.ui.reorderControl"));
        // The signal reports changes for any widget and key, so the slot runs apply() only for the
        // edit mode and only where the change reaches this list. This keeps the Editing case up to
        // date.
        connect(Environment::notifier(), &EnvironmentNotifier::valueChanged, this,
                [this](QWidget *where, KeyId key) {
                    if (key == keyId<EditModeKey>() && EnvironmentNotifier::affects(where, m_list))
                        apply();
                });
    }

    void setVisibility(ListAccessoryVisibility visibility)
    {
        m_visibility = visibility;
        apply();
    }

private:
    void apply()
    {
        bool reorder = false;
        switch (m_visibility) {
        case ListAccessoryVisibility::Always:
            reorder = true;
            break;
        case ListAccessoryVisibility::Editing:
            reorder = Environment::value<EditModeKey>(m_list);
            break;
        case ListAccessoryVisibility::Automatic:
            // The mode goes first because setDragDropMode() also sets the drag and drop flags to
            // match the mode; in another order it would overwrite the recorded values.
            m_list->setDragDropMode(m_mode);
            m_list->setDragEnabled(m_dragEnabled);
            m_list->setAcceptDrops(m_acceptDrops);
            m_list->setDefaultDropAction(m_dropAction);
            return;
        }
        m_list->setDragEnabled(reorder);
        m_list->setAcceptDrops(reorder);
        m_list->setDropIndicatorShown(reorder);
        // A move takes the row from its old place instead of leaving a copy there. With reordering
        // off, the recorded action comes back.
        m_list->setDefaultDropAction(reorder ? Qt::MoveAction : m_dropAction);
        m_list->setDragDropMode(reorder ? QAbstractItemView::InternalMove
                                        : QAbstractItemView::NoDragDrop);
    }

    QAbstractItemView *m_list;
    ListAccessoryVisibility m_visibility = ListAccessoryVisibility::Automatic;
    QAbstractItemView::DragDropMode m_mode;
    bool m_dragEnabled;
    bool m_acceptDrops;
    Qt::DropAction m_dropAction;
};

} // namespace

QWidget *formInsets(QWidget *view, Edges edges, qreal length)
{
    return formInsets(view, edges, EdgeInsets::uniform(length));
}

QWidget *formInsets(QWidget *view, Edges edges, const EdgeInsets &insets)
{
    // Starts from the value the view has now instead of a fresh one, so that a call for one edge
    // can build on an earlier call for another.
    Environment::set<FormInsetsKey>(view,
                                    Environment::value<FormInsetsKey>(view).with(edges, insets));
    return view;
}

QWidget *formRowInsets(QWidget *view, const std::optional<EdgeInsets> &insets)
{
    // An empty optional is stored like any other value, so it can replace insets set on this view
    // earlier.
    Environment::set<FormRowInsetsKey>(view, insets);
    return view;
}

QWidget *formRowIndentationLevel(QWidget *view, std::optional<int> level)
{
    Environment::set<FormRowIndentationLevelKey>(view, level);
    return view;
}

QWidget *formBackground(QWidget *view, const std::optional<QBrush> &style)
{
    Environment::set<FormBackgroundKey>(view, style);
    return view;
}

QWidget *formRowBackground(QWidget *view, const std::optional<QBrush> &style)
{
    Environment::set<FormRowBackgroundKey>(view, style);
    return view;
}

QWidget *sectionBackground(QWidget *view, Visibility visibility)
{
    Environment::set<SectionBackgroundKey>(view, visibility);
    return view;
}

QWidget *formInfoAction(QWidget *view, std::function<void()> action)
{
    Environment::set<FormInfoActionKey>(view, std::move(action));
    return view;
}

QWidget *formRowInfoVisibility(QWidget *view, Visibility visibility)
{
    Environment::set<FormRowInfoVisibilityKey>(view, visibility);
    return view;
}

QWidget *formAccessoryVisibility(QWidget *view, Visibility visibility)
{
    Environment::set<FormAccessoryVisibilityKey>(view, visibility);
    return view;
}

// With a form page at or below the view, the page takes ownership and the view is returned.
// Otherwise the result is the new container, and the caller has to place or show that instead of
// the view.
QWidget *formAccessory(QWidget *view, QWidget *accessories)
{
    if (FormPage *page = formPageAt(view)) {
        page->setAccessories(accessories);
        return view;
    }
    return wrapWithBar(view, accessories, Qt::AlignRight);
}

QWidget *accessoryBar(QWidget *view, QWidget *content)
{
    if (FormPage *page = formPageAt(view)) {
        page->setAccessoryBar(content);
        return view;
    }
    return wrapWithBar(view, content, Qt::Alignment());
}

QWidget *bottomBar(QWidget *view, QWidget *content)
{
    // A main window manages its own layout, so the content goes into a fixed toolbar in the bottom
    // area.
    if (auto *window = qobject_cast<QMainWindow *>(view)) {
        auto *bar = new QToolBar(window);
        bar->setObjectName(QStringLiteral("platform.ui.bottomBar"));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->addWidget(content);
        window->addToolBar(Qt::BottomToolBarArea, bar);
        return view;
    }
    // A window cannot be wrapped without ending up inside another widget, so its own layout is
    // extended. This also covers a view that has no parent yet, because Qt counts it as a window.
    if (view->isWindow()) {
        if (auto *layout = qobject_cast<QBoxLayout *>(view->layout())) {
            layout->addWidget(separator(view));
            layout->addWidget(content);
            return view;
        }
        // The content is left untouched on this path, so it still belongs to the caller.
        qCWarning(lcUi) << "A bottom bar needs a box layout on the window" << view;
        return view;
    }
    return wrapWithBar(view, content, Qt::Alignment());
}

// The page is created without a parent and belongs to the caller until it is placed in one. The
// content becomes a row without a label in its only section.
FormPage *formWithFooter(QWidget *content, QWidget *footer)
{
    auto *page = new FormPage(FormStyle::Grouped);
    page->addSection()->addRow(content);
    page->setFooter(footer);
    return page;
}

QWidget *variableBlur(QWidget *view, qreal maxRadius, const QImage &mask, bool opaque)
{
    // The view takes ownership of the effect and deletes the one it had, so a repeated call
    // replaces the blur, and any other graphics effect on the view is lost.
    view->setGraphicsEffect(new VariableBlurEffect(maxRadius, mask, opaque));
    return view;
}

QWidget *onReselect(QWidget *view, bool enabled, std::function<void()> perform)
{
    // Removes the watcher of an earlier call, so callbacks do not pile up. Only direct children
    // are searched, which leaves watchers of views further down alone.
    delete view->findChild<QObject *>(QStringLiteral("platform.ui.reselect"),
                                      Qt::FindDirectChildrenOnly);
    QTabBar *tabBar = qobject_cast<QTabBar *>(view);
    int index = -1;
    if (auto *tabs = qobject_cast<QTabWidget *>(view)) {
        tabBar = tabs->tabBar();
    } else if (!tabBar) {
        // Climbs from the view until some ancestor, or the view itself, is a page of a tab widget.
        // The inner loop is needed because a page's direct parent is the tab widget's internal
        // stack. For a label inside the page at index 2, the label gives -1, then the page gives
        // 2. With nested tab widgets the innermost wins. The view must already be inside the tab
        // widget when this runs.
        for (QWidget *page = view; page && !tabBar; page = page->parentWidget()) {
            for (QWidget *above = page->parentWidget(); above; above = above->parentWidget()) {
                auto *tabs = qobject_cast<QTabWidget *>(above);
                if (tabs && tabs->indexOf(page) >= 0) {
                    tabBar = tabs->tabBar();
                    index = tabs->indexOf(page);
                    break;
                }
            }
        }
    }
    if (!tabBar) {
        qCWarning(lcUi) << "Reselection needs a tab page or a tab widget, not" << view;
        return view;
    }
    new ReselectWatcher(view, tabBar, index, enabled, std::move(perform));
    return view;
}

QWidget *fullScreenToolbarBehavior(QWidget *view, FullScreenToolbarBehavior behavior)
{
    auto *window = qobject_cast<QMainWindow *>(view->window());
    if (!window) {
        qCWarning(lcUi) << "Toolbars in full screen belong to a main window, not" << view->window();
        return view;
    }
    // The control is found by name: it is a plain QObject subclass without meta-object of its own.
    auto *control = static_cast<FullScreenToolbars *>(window->findChild<QObject *>(
        QStringLiteral("platform.ui.fullScreenToolbars"), Qt::FindDirectChildrenOnly));
    // An existing control is reused because it holds the list of bars to show again.
    if (!control)
        control = new FullScreenToolbars(window);
    control->setBehavior(behavior);
    return view;
}

QWidget *listReorderControlVisibility(QWidget *view, ListAccessoryVisibility visibility)
{
    auto *list = qobject_cast<QAbstractItemView *>(view);
    // The view itself is preferred; otherwise the first item view found below it is used.
    if (!list)
        list = view->findChild<QAbstractItemView *>();
    if (!list) {
        qCWarning(lcUi) << "No list at or below" << view << "to reorder";
        return view;
    }
    auto *control = static_cast<ReorderControl *>(list->findChild<QObject *>(
        QStringLiteral("platform.ui.reorderControl"), Qt::FindDirectChildrenOnly));
    // Reuse matters here: a second control would record the settings the first one had already
    // changed as the list's own, and Automatic would return to those.
    if (!control)
        control = new ReorderControl(list);
    control->setVisibility(visibility);
    return view;
}

Scene *windowBackground(Scene *scene, const QBrush &style)
{
    scene->setWindowBackground(style);
    return scene;
}

Scene *defaultVisibility(Scene *scene, Visibility visibility)
{
    scene->setDefaultVisibility(visibility);
    return scene;
}

Scene *windowShouldClose(Scene *scene, std::function<bool()> shouldClose)
{
    // An empty function is passed on as empty. Wrapped in the lambda it would look like a valid
    // handler and throw std::bad_function_call when called.
    if (!shouldClose)
        scene->setWindowShouldClose({});
    else
        scene->setWindowShouldClose([shouldClose](QWidget *) { return shouldClose(); });
    return scene;
}

WindowStyle floatingWindowStyle()
{
    return WindowStyle::FloatingPanel;
}

} // namespace platform::ui::hidden
