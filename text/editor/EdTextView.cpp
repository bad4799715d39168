// Construction, the text stack (content storage, layout manager, container) and its wiring,
// and the dispatch of invalidations.

#include "text/editor/EdTextView.h"

#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextContainer.h"
#include "text/editor/EdTextViewAccessibilityEvents.h"

#include "text/common/CoalescingUndoManager.h"
#include "text/common/EdTextContentStorage.h"
#include "text/common/EdTextLayoutManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>

#include <utility>

namespace editor {

using namespace textkit;

void removeFindBarGeometryWatchers(QWidget &scrollBarArea); // EdTextView+Find.cpp

namespace {

const QStringList &defaultAllowedTypingAttributes()
{
    // The keys that may enter the typing attributes; the rest of a run's attributes stay with
    // the run.
    static const QStringList keys = {
        Attr::ParagraphStyle,
        Attr::Font,
        Attr::ForegroundColor,
        Attr::BaselineOffset,
        Attr::Kern,
        Attr::Ligature,
        Attr::Shadow,
        Attr::StrikethroughColor,
        Attr::StrikethroughStyle,
        QStringLiteral("NSSuperScript"),
        QStringLiteral("NSLanguage"),
        QStringLiteral("NSTracking"),
        QStringLiteral("NSWritingDirection"),
        QStringLiteral("NSTextEffect"),
        QStringLiteral("NSAccessibilityFont"),
        QStringLiteral("NSAccessibilityForegroundColor"),
        Attr::BackgroundColor,
        Attr::UnderlineColor,
        Attr::UnderlineStyle,
        QStringLiteral("NSAccessibilityUnderline"),
        QStringLiteral("NSAccessibilityUnderlineColor"),
    };
    return keys;
}
} // namespace

EdTextView::EdTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    m_allowedTypingAttributes = defaultAllowedTypingAttributes();
    m_defaultTypingAttributes.insert(Attr::ParagraphStyle, QVariant::fromValue(ParagraphStyle()));
    // One font: the widget's, which is the application's until someone sets another.
    m_defaultTypingAttributes.insert(Attr::Font, QWidget::font());
    m_paletteTextColor = palette().color(QPalette::Text);
    m_defaultTypingAttributes.insert(Attr::ForegroundColor, m_paletteTextColor);

    // The text stack: content storage, layout manager and container, joined.
    m_contentManager = new ed::EdTextContentStorage(this);
    m_layoutManager = new ed::EdTextLayoutManager(this);
    auto *container = new EdTextContainer(TextContainer::DefaultSize, m_layoutManager);
    container->setWidthTracksTextView(false);
    container->setHeightTracksTextView(true);
    m_layoutManager->setTextContainer(container);
    m_contentManager->addTextLayoutManager(m_layoutManager);
    m_contentManager->setPrimaryTextLayoutManager(m_layoutManager);

    // The paint layers: the selection lies below the text, carets go in front of both.
    m_contentView = new EdContentView(QRectF(), this);
    m_contentViewportView = new EdContentViewportView;
    m_selectionView = new EdSelectionView;
    m_contentView->addSublayer(m_selectionView);
    m_contentView->addSublayer(m_contentViewportView);
    m_contentView->setDisplayHost([this](const QRectF &) { viewport()->update(); });

    m_undoManager = new ed::CoalescingUndoManager(this);
    setUpTextChecking();
    m_delegateProxy.setPlugins(&m_plugins);

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    // Drops arrive through the viewport, which covers the text.
    viewport()->setAcceptDrops(true);
    setAttribute(Qt::WA_InputMethodEnabled, true);

    setUpTextLayoutManager(m_layoutManager);
    // Announcements start from the selection the view starts with.
    m_accessibilityEvents = std::make_unique<EdTextViewAccessibilityEvents>(*this);
    addTextChangeObserver(m_accessibilityEvents.get());
    installTextViewAccessibility();
    setSelectedTextRange(TextRange(documentRange().location), false);
    setUpFindActions();
}

EdTextView::~EdTextView()
{
    // Plugins go first, in the order they were added, while the view they were given is still
    // whole: a plugin lets go of what it set up on the view before the view starts coming apart.
    // None of them is asked anything from here on.
    m_delegateProxy.setPlugins(nullptr);
    if (QWidget *scrollBarArea = verticalScrollBar()->parentWidget();
        scrollBarArea && scrollBarArea != this)
        removeFindBarGeometryWatchers(*scrollBarArea);
    std::vector<Plugin> plugins = std::exchange(m_plugins, {});
    for (const Plugin &p : plugins) {
        if (p.instance)
            p.instance->tearDown();
    }
    // Observers that outlive the view forget it; those it owns can go in any order after this.
    for (EdTextChangeObserver *observer : std::exchange(m_textChangeObservers, {}))
        observer->m_observedViews.removeOne(QPointer<QObject>(this));
    qDeleteAll(m_detachedFragmentViews);
    m_detachedFragmentViews.clear();
    if (m_layoutManager) {
        m_layoutManager->setDelegate(nullptr);
        m_layoutManager->textViewportLayoutController().setDelegate(nullptr);
    }
}

void EdTextView::setUpAsScrollableTextView(const QRect &frame)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    if (!frame.isNull())
        setGeometry(frame);
}

QMenu *EdTextView::defaultMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto add = [menu](const char *title, const QKeySequence &key, const char *selector) {
        QAction *action = menu->addAction(QCoreApplication::translate("EdTextView", title));
        action->setShortcut(key);
        // Shown, not bound: the view's key map sends these commands.
        action->setShortcutContext(Qt::WidgetShortcut);
        setCommandSelector(action, QString::fromLatin1(selector));
        return action;
    };
    add("Cut", QKeySequence::Cut, "cut:");
    add("Copy", QKeySequence::Copy, "copy:");
    add("Paste", QKeySequence::Paste, "paste:");
    add("Paste and Match Style", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
        "pasteAsPlainText:");
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "selectAll:");
    return menu;
}

void EdTextView::setUpTextLayoutManager(TextLayoutManager *manager)
{
    for (const QMetaObject::Connection &c : std::as_const(m_layoutManagerConnections))
        disconnect(c);
    m_layoutManagerConnections.clear();
    // Text without a font attribute is laid out in the view's font.
    manager->setDefaultFont(font());
    manager->setDelegate(this);
    manager->textViewportLayoutController().setDelegate(this);
    m_layoutManagerConnections.append(connect(manager, &TextLayoutManager::usageBoundsChanged, this,
                                              [this] { layoutManagerChanged(); }));
    m_layoutManagerConnections.append(connect(manager, &TextLayoutManager::layoutInvalidated, this,
                                              [this] { layoutManagerChanged(); }));
    // Every assignment of the selections, by us, by an edit or by anyone else, is announced.
    if (auto *announcing = qobject_cast<ed::EdTextLayoutManager *>(manager)) {
        m_layoutManagerConnections.append(connect(announcing,
                                                  &ed::EdTextLayoutManager::didChangeSelection,
                                                  this, [this] { selectionDidChange(); }));
    }
}

// ---- Invalidation ------------------------------------------------------------------------------

void EdTextView::invalidate(EdInvalidation kind)
{
    switch (kind) {
    case EdInvalidation::Display:
        viewport()->update();
        break;
    case EdInvalidation::Layout:
        setNeedsLayout();
        break;
    case EdInvalidation::InsertionPoint:
        updateInsertionPoints();
        break;
    case EdInvalidation::CursorRects:
        updateCursor();
        break;
    case EdInvalidation::LayoutViewport:
        if (m_layoutManager)
            m_layoutManager->textViewportLayoutController().layoutViewport();
        break;
    }
}

// ---- Text stack --------------------------------------------------------------------------------

TextRange EdTextView::documentRange() const
{
    return m_contentManager->documentRange();
}

void EdTextView::setTextLayoutManager(TextLayoutManager *manager)
{
    if (!manager || manager == m_layoutManager)
        return;
    // The composition's characters are no text to keep over.
    unmarkText();
    TextLayoutManager *old = m_layoutManager;
    m_contentManager->setPrimaryTextLayoutManager(nullptr);
    m_contentManager->removeTextLayoutManager(old);
    if (old) {
        // The old manager may live on elsewhere: it no longer makes fragments for this view
        // nor runs its viewport passes.
        if (old->delegate() == this)
            old->setDelegate(nullptr);
        if (old->textViewportLayoutController().delegate() == this)
            old->textViewportLayoutController().setDelegate(nullptr);
    }
    // The view always lays out in a container: a manager without one gets one like the old.
    if (!manager->textContainer()) {
        const TextContainer *model = old ? old->textContainer() : nullptr;
        auto *container =
            new EdTextContainer(model ? model->size() : defaultTextContainerSize(), manager);
        container->setWidthTracksTextView(model ? model->widthTracksTextView() : false);
        container->setHeightTracksTextView(model ? model->heightTracksTextView() : true);
        if (model)
            container->setLineFragmentPadding(model->lineFragmentPadding());
        manager->setTextContainer(container);
    }
    m_layoutManager = manager;
    m_contentManager->addTextLayoutManager(manager);
    m_contentManager->setPrimaryTextLayoutManager(manager);
    setUpTextLayoutManager(manager);
    setText(text());
}

void EdTextView::setTextContentManager(TextContentStorage *manager)
{
    if (!manager || manager == m_contentManager)
        return;
    m_contentManager->setPrimaryTextLayoutManager(nullptr);
    m_contentManager = manager;
    manager->addTextLayoutManager(m_layoutManager);
    manager->setPrimaryTextLayoutManager(m_layoutManager);
    setText(text());
}

TextContainer *EdTextView::textContainer() const
{
    TextContainer *container = m_layoutManager->textContainer();
    Q_ASSERT_X(container, "EdTextView", "the layout manager has no text container");
    return container;
}

void EdTextView::setTextContainer(TextContainer *container)
{
    m_layoutManager->setTextContainer(container);
}

bool EdTextView::widthTracksTextView() const
{
    return textContainer()->widthTracksTextView();
}

void EdTextView::setContainerFlag(bool (TextContainer::*get)() const,
                                  void (TextContainer::*set)(bool), bool on)
{
    TextContainer *container = textContainer();
    if ((container->*get)() == on)
        return;
    (container->*set)(on);
    container->setSize(defaultTextContainerSize());
    setNeedsLayout();
}

void EdTextView::setWidthTracksTextView(bool on)
{
    setContainerFlag(&TextContainer::widthTracksTextView, &TextContainer::setWidthTracksTextView,
                     on);
}

bool EdTextView::heightTracksTextView() const
{
    return textContainer()->heightTracksTextView();
}

void EdTextView::setHeightTracksTextView(bool on)
{
    setContainerFlag(&TextContainer::heightTracksTextView, &TextContainer::setHeightTracksTextView,
                     on);
}

QSizeF EdTextView::defaultTextContainerSize() const
{
    return TextContainer::DefaultSize;
}

} // namespace editor
