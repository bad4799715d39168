// Find and replace: the finder, its bar above the text, the find actions and the highlights of
// the matches that show.

#include "text/editor/EdTextView.h"

#include "text/editor/EdFindBar.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextFinder.h"

#include "text/common/Geometry.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace editor {

using namespace textkit;

namespace {

/// Calls back when the widget it watches shows, hides, moves or changes size.
class GeometryWatcher : public QObject
{
public:
    GeometryWatcher(QWidget *watched, std::function<void()> changed)
        : QObject(watched), m_changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            m_changed();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_changed;
};

// The watcher has no meta-object of its own, so findChild<GeometryWatcher *>() would take any
// child for one (the scroll bar itself) and the watcher would never be installed.
bool hasGeometryWatcher(const QWidget &widget)
{
    const QObjectList &children = widget.children();
    return std::any_of(children.begin(), children.end(), [](const QObject *child) {
        return dynamic_cast<const GeometryWatcher *>(child) != nullptr;
    });
}

} // namespace

// Called by the view's destructor: the watchers live on a child of the view, which outlives the
// view's own part, and must not call back into a view that is coming apart.
void removeFindBarGeometryWatchers(QWidget &scrollBarArea)
{
    for (QObject *child : scrollBarArea.children()) {
        if (auto *watcher = dynamic_cast<GeometryWatcher *>(child)) {
            scrollBarArea.removeEventFilter(watcher);
            delete watcher;
        }
    }
}

EdTextFinder *EdTextView::textFinder()
{
    if (!m_textFinder) {
        m_textFinder = new EdTextFinder(this);
        connect(m_textFinder, &EdTextFinder::searchStateChanged, this, [this] {
            // After an edit the next layout pass places the highlights; until then the shown
            // paragraphs are those of the old text. Hidden ones go at once.
            if (!needsLayout() || !m_textFinder->highlightsShown())
                updateFindHighlights();
            viewport()->update();
        });
    }
    return m_textFinder;
}

EdTextFinderClient &EdTextView::textFinderClient()
{
    return textFinder()->client();
}

EdTextFinderBarContainer &EdTextView::textFinderBarContainer()
{
    return textFinder()->barContainer();
}

void EdTextView::setUpFindActions()
{
    struct FindAction
    {
        const char *title;
        EdTextFinderAction tag;
        QKeySequence::StandardKey key;
    };
    static const FindAction actions[] = {
        {QT_TRANSLATE_NOOP("EdTextView", "Find…"), EdTextFinderAction::ShowFindInterface,
         QKeySequence::Find},
        {QT_TRANSLATE_NOOP("EdTextView", "Find Next"), EdTextFinderAction::NextMatch,
         QKeySequence::FindNext},
        {QT_TRANSLATE_NOOP("EdTextView", "Find Previous"), EdTextFinderAction::PreviousMatch,
         QKeySequence::FindPrevious},
        {QT_TRANSLATE_NOOP("EdTextView", "Find and Replace…"),
         EdTextFinderAction::ShowReplaceInterface, QKeySequence::Replace},
        {QT_TRANSLATE_NOOP("EdTextView", "Use Selection for Find"),
         EdTextFinderAction::SetSearchString, QKeySequence::UnknownKey},
    };
    for (const FindAction &spec : actions) {
        auto *action = new QAction(QCoreApplication::translate("EdTextView", spec.title), this);
        action->setData(int(spec.tag));
        if (spec.key != QKeySequence::UnknownKey)
            action->setShortcuts(spec.key);
        // Also while the find bar, a child of the view, has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this,
                [this, action] { performTextFinderAction(action); });
        addAction(action);
        m_findActions.append(action);
    }
}

void EdTextView::performTextFinderAction(QObject *sender)
{
    const auto *action = qobject_cast<const QAction *>(sender);
    if (!action)
        return;
    bool ok = false;
    const int tag = action->data().toInt(&ok);
    if (!ok || tag < int(EdTextFinderAction::ShowFindInterface) ||
        tag > int(EdTextFinderAction::HideReplaceInterface))
        return;
    EdTextFinder *finder = textFinder();
    const auto finderAction = EdTextFinderAction(tag);
    if (finder->validateAction(finderAction))
        finder->performAction(finderAction);
}

EdFindBar *EdTextView::findBarView() const
{
    return m_findBarView;
}

void EdTextView::setFindBarView(EdFindBar *bar)
{
    if (bar == m_findBarView)
        return;
    if (m_findBarView)
        m_findBarView->hide();
    m_findBarView = bar;
    if (bar) {
        bar->setParent(this);
        connect(bar, &EdFindBar::heightChanged, this, [this] { findBarViewDidChangeHeight(); });
        // The vertical scroll bar runs the view's whole height: the bar stops beside it.
        QWidget *scrollBarArea = verticalScrollBar()->parentWidget();
        if (scrollBarArea && scrollBarArea != this && !hasGeometryWatcher(*scrollBarArea))
            new GeometryWatcher(scrollBarArea, [this] { findBarViewDidChangeHeight(); });
    }
    findBarViewDidChangeHeight();
}

bool EdTextView::isFindBarVisible() const
{
    return m_findBarView && !m_findBarView->isHidden();
}

void EdTextView::setFindBarVisible(bool visible)
{
    if (visible && !m_findBarView)
        textFinder()->findBar();
    if (!m_findBarView)
        return;
    const bool hadFocus = m_findBarView->isAncestorOf(QApplication::focusWidget());
    m_findBarView->setVisible(visible);
    findBarViewDidChangeHeight();
    // Closing the bar gives the text its focus back.
    if (!visible && hadFocus)
        setFocus(Qt::OtherFocusReason);
}

void EdTextView::findBarViewDidChangeHeight()
{
    // The bar takes the top of the view; the viewport, with the gutter in it, lies below.
    const int height = isFindBarVisible() ? m_findBarView->sizeHint().height() : 0;
    if (isFindBarVisible()) {
        QRect frame = frameRect().marginsRemoved(
            QMargins(frameWidth(), frameWidth(), frameWidth(), frameWidth()));
        const QWidget *scrollBarArea = verticalScrollBar()->parentWidget();
        if (scrollBarArea && scrollBarArea != this && scrollBarArea->isVisibleTo(this)) {
            if (scrollBarArea->x() > frame.center().x())
                frame.setRight(std::min(frame.right(), scrollBarArea->x() - 1));
            else
                frame.setLeft(std::max(frame.left(), scrollBarArea->geometry().right() + 1));
        }
        m_findBarView->setGeometry(frame.x(), frame.y(), frame.width(), height);
        m_findBarView->raise();
    }
    setViewportMargins(0, height, 0, 0);
}

void EdTextView::updateFindHighlights()
{
    const bool shown =
        m_textFinder && m_textFinder->highlightsShown() && m_textFinder->search().canSearch();
    if (!shown) {
        if (m_findHighlightView)
            m_findHighlightView->removeAllSublayers();
        return;
    }
    if (!m_findHighlightView) {
        // Between the selection and the text: matches tint the text's background.
        m_findHighlightView = new EdLayer;
        m_findHighlightView->setObjectName(QStringLiteral("findHighlightView"));
        const QList<EdLayer *> layers = m_contentView->takeSublayers();
        for (EdLayer *layer : layers) {
            m_contentView->addSublayer(layer);
            if (layer == m_selectionView)
                m_contentView->addSublayer(m_findHighlightView);
        }
    }
    m_findHighlightView->removeAllSublayers();
    m_findHighlightView->setFrame(m_selectionView->frame());
    const CharRange selected = m_textFinder->client().firstSelectedRange();
    const QRectF bounds = m_findHighlightView->bounds();
    for (const CharRange &match : m_textFinder->visibleMatches()) {
        const std::optional<TextRange> range = m_contentManager->textRange(match);
        if (!range || range->isEmpty())
            continue;
        // The match that is selected stands out from the others.
        const bool current = match.location == selected.location && match.length == selected.length;
        const EdColor color = EdColor(QColor(255, 196, 0)).withAlphaComponent(current ? 0.7 : 0.35);
        // A match over several lines or paragraphs is tinted on every line it meets.
        m_layoutManager->enumerateTextSegments(
            *range, TextSegmentType::Selection, TextSegmentOption::None,
            [&](std::optional<TextRange>, QRectF frame, qreal, TextContainer *) {
                const QRectF clipped = frame.intersected(bounds);
                if (clipped.width() > 0 && clipped.height() > 0) {
                    auto *view = new EdLayer(ed::pixelAligned(clipped));
                    view->setBackgroundColor(color);
                    m_findHighlightView->addSublayer(view);
                }
                return true;
            });
    }
}

} // namespace editor
