// The viewport pass (fragment surfaces, sizing, bottom anchoring), scrolling and geometry.

#include "text/editor/EdTextView.h"

#include "text/editor/EdCompletion.h"
#include "text/editor/EdInsertionPointView.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextLayoutFragment.h"

#include "platform/foundation/Logging.h"
#include "text/common/Geometry.h"
#include "text/common/LayoutLookups.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace editor {

using namespace textkit;

namespace {

/// A frame drawn as a border only (the layout debug frame).
class EdBorderLayer : public EdLayer
{
public:
    EdBorderLayer(const QRectF &frame, const QColor &color, qreal width)
        : EdLayer(frame), m_color(color), m_width(width)
    {
    }

protected:
    void drawContent(QPainter &painter, const QPalette &, const QRectF &, QPointF origin) override
    {
        painter.save();
        painter.setPen(QPen(m_color, m_width));
        painter.setBrush(Qt::NoBrush);
        const qreal half = m_width / 2;
        painter.drawRect(bounds().translated(origin).adjusted(half, half, -half, -half));
        painter.restore();
    }

private:
    QColor m_color;
    qreal m_width;
};
} // namespace

void EdTextView::layoutManagerChanged()
{
    // What a viewport pass changes itself (estimates turning exact, the container taking the
    // view's width) is taken in by that pass; it needs no pass of its own.
    if (m_inViewportPass) {
        m_layoutChangedDuringPass = true;
        return;
    }
    setNeedsLayout();
}

void EdTextView::setNeedsLayout()
{
    m_needsLayout = true;
    viewport()->update();
    if (m_layoutPosted)
        return;
    // Several requests before the event loop turns make one layout pass.
    m_layoutPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_layoutPosted = false;
            layoutIfNeeded();
        },
        Qt::QueuedConnection);
}

void EdTextView::layoutIfNeeded()
{
    if (!m_needsLayout || m_inLayout)
        return;
    m_needsLayout = false;
    m_inLayout = true;
    layout();
    m_inLayout = false;
}

void EdTextView::layout()
{
    m_layoutManager->textViewportLayoutController().layoutViewport();
    if (m_needsScrollToSelection) {
        const QList<TextSelection> selections = m_layoutManager->textSelections();
        if (!selections.isEmpty() && !selections.last().textRanges().isEmpty())
            scrollRangeToVisible(selections.last().textRanges().last());
    } else if (m_rangeKeptInView) {
        // The view changed size or took in exact heights since the range was shown: show it
        // again where it is now.
        showRange(*m_rangeKeptInView);
    }
    m_needsScrollToSelection = false;
    // What shows may be text that was never checked.
    textCheckingVisibleTextMayHaveChanged();
}

void EdTextView::sizeToFit()
{
    TextContainer *container = textContainer();
    const qreal g = gutterWidth();
    const QRectF visible = visibleRect();
    const QSizeF defaultSize = defaultTextContainerSize();
    qreal width = container->widthTracksTextView() ? defaultSize.width() : visible.width() - g;
    if (!container->widthTracksTextView() && ed::isAlmostEqual(width, container->size().width()))
        width = container->size().width();
    qreal height = container->heightTracksTextView() ? defaultSize.height() : visible.height();
    if (!container->heightTracksTextView() && ed::isAlmostEqual(height, container->size().height()))
        height = container->size().height();
    const QSizeF proposed(std::max<qreal>(width, 0), std::max<qreal>(height, 0));
    if (!ed::isAlmostEqual(proposed, container->size())) {
        container->setSize(proposed);
        qCDebug(lcEdTextView) << "sizeToFit() pre-configure textContainer.size" << proposed;
    }

    const QRectF usage = m_layoutManager->usageBoundsForTextContainer();
    qreal contentHeight = usage.height();
    m_layoutManager->enumerateTextLayoutFragments(
        std::nullopt,
        EnumerationOption::Reverse | EnumerationOption::EnsuresLayout |
            EnumerationOption::EnsuresExtraLineFragment,
        [&](const TextLayoutFragmentPtr &fragment) {
            contentHeight = fragment->layoutFragmentFrame().bottom();
            return false;
        });
    if (documentRange().isEmpty())
        contentHeight = std::max(contentHeight, typingLineHeight());
    const qreal newWidth =
        container->widthTracksTextView()
            ? std::max(visible.width(), usage.width() + g + container->lineFragmentPadding())
            : g + container->size().width();
    const qreal newHeight = container->heightTracksTextView()
                                ? std::max(visible.height(), contentHeight)
                                : contentHeight;
    const QRectF aligned = ed::pixelAligned(QRectF(QPointF(0, 0), QSizeF(newWidth, newHeight)));
    if (!ed::isAlmostEqual(aligned.size(), m_frameSize))
        setFrameSize(aligned.size());
}

// ---- Viewport pass -----------------------------------------------------------------------------

TextLayoutFragmentPtr EdTextView::textLayoutFragment(TextLayoutManager &, TextLocation,
                                                     const std::shared_ptr<TextParagraph> &element)
{
    const TextRange range = element->elementRange().value_or(TextRange());
    return std::make_shared<EdTextLayoutFragment>(element, range, defaultParagraphStyle());
}

QRectF EdTextView::viewportBounds(TextViewportLayoutController &)
{
    // The controller adds its own margin above and below, so scrolling a little finds the
    // neighbouring fragments laid out already.
    return visibleRect().translated(-gutterWidth(), 0);
}

void EdTextView::willLayout(TextViewportLayoutController &)
{
    // Fragment layers not configured again in this pass are released when it ends.
    qDeleteAll(m_detachedFragmentViews);
    m_detachedFragmentViews = m_contentViewportView->takeSublayers();
    m_inViewportPass = true;
    m_layoutChangedDuringPass = false;
    m_frameSizeBeforePass = m_frameSize;
    // A reader at the end of a scrolled document stays there while estimated heights turn exact.
    const QScrollBar *vertical = verticalScrollBar();
    m_wasAtBottom = vertical->maximum() > 0 && vertical->value() >= vertical->maximum();
    // The gutter takes the width the line count needs before the text is fitted beside it.
    updateGutterWidth();
    sizeToFit();
    if (isLayoutDebugEnabled()) {
        auto *frame = new EdBorderLayer(visibleRect().translated(-gutterWidth(), 0),
                                        QColor(Qt::magenta), 4.0);
        frame->setObjectName(QStringLiteral("layoutDebugFrame"));
        m_contentViewportView->addSublayer(frame);
    }
}

void EdTextView::configureRenderingSurface(TextViewportLayoutController &,
                                           const TextLayoutFragmentPtr &fragment)
{
    if (auto *ours = dynamic_cast<EdTextLayoutFragment *>(fragment.get());
        ours && ours->showsInvisibleCharacters() != showsInvisibleCharacters())
        ours->setShowsInvisibleCharacters(showsInvisibleCharacters());
    const QRectF frame = ed::pixelAligned(fragment->layoutFragmentFrame());
    EdTextLayoutFragmentView *view = nullptr;
    const auto it = m_fragmentViewMap.find(fragment.get());
    if (it != m_fragmentViewMap.end() && !it->second.fragment.expired() && it->second.view)
        view = it->second.view;
    if (view) {
        view->setLayoutFragment(fragment);
        m_detachedFragmentViews.removeOne(view);
    } else {
        view = new EdTextLayoutFragmentView(fragment, frame);
    }
    if (!ed::isAlmostEqual(view->frame(), frame))
        view->setFrame(frame);
    m_contentViewportView->addSublayer(view);
    m_fragmentViewMap[fragment.get()] = CachedFragmentView{fragment, view};
}

void EdTextView::didLayout(TextViewportLayoutController &controller)
{
    // A paragraph laid out anew gets a new fragment: its attachment widgets (and their state)
    // pass to the new fragment's layer instead of going with the old one.
    for (EdLayer *layer : std::as_const(m_detachedFragmentViews)) {
        if (auto *gone = qobject_cast<EdTextLayoutFragmentView *>(layer)) {
            for (const EdTextAttachmentViewProvider &provider : gone->takeAttachmentViews()) {
                if (provider.view) {
                    provider.view->hide();
                    m_orphanAttachmentViews.append(provider);
                }
            }
        }
    }
    qDeleteAll(m_detachedFragmentViews);
    m_detachedFragmentViews.clear();
    for (auto it = m_fragmentViewMap.begin(); it != m_fragmentViewMap.end();) {
        if (it->second.fragment.expired() || !it->second.view)
            it = m_fragmentViewMap.erase(it);
        else
            ++it;
    }

    const QRectF visible = visibleRect();
    const std::optional<TextRange> viewportRange = controller.viewportRange();
    const TextLocation end = documentRange().endLocation;
    if (viewportRange) {
        if ((m_wasAtBottom || visible.bottom() >= m_frameSize.height() - 0.5) &&
            viewportRange->endLocation < end) {
            qCDebug(lcEdTextView) << "Attempt to relocate viewport to the bottom";
            anchorToBottom(controller, TextRange(viewportRange->endLocation, end));
        }
    } else if (!documentRange().isEmpty()) {
        // (An empty document shows no fragment: there is nothing to recover, and the caret and
        // line highlight still belong at its top.)
        qCDebug(lcEdTextView) << "Attempt to recovery last viewportRange from cache";
        TextLayoutFragmentPtr last;
        for (const auto &entry : m_fragmentViewMap) {
            const TextLayoutFragmentPtr fragment = entry.second.fragment.lock();
            if (fragment && (!last || fragment->layoutFragmentFrame().bottom() >
                                          last->layoutFragmentFrame().bottom()))
                last = fragment;
        }
        if (!last) {
            qCDebug(lcEdTextView) << "  failed to find last fragment from cache.";
            endViewportPass();
            viewport()->update();
            return;
        }
        const TextLocation tailStart = std::min(last->rangeInElement().endLocation, end);
        anchorToBottom(controller, TextRange(tailStart, end));
    }

    if (m_layoutChangedDuringPass) {
        // The pass made estimates exact: the view takes the size of the content as it is now.
        m_layoutChangedDuringPass = false;
        sizeToFit();
    }
    if (m_wasAtBottom && verticalScrollBar()->value() < verticalScrollBar()->maximum()) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        endViewportPass();
        // This pass laid out what showed before the move; the next one lays out what shows now.
        setNeedsLayout();
        return;
    }
    endViewportPass();

    updateSelectionHighlights();
    updateSelectedLineHighlight();
    updateFindHighlights();
    layoutAttachmentViews();
    layoutGutter();

    if (viewportRange) {
        for (const auto &events : pluginEvents(m_plugins)) {
            if (events->didLayoutViewportHandler)
                events->didLayoutViewportHandler(*viewportRange);
        }
    }
    viewport()->update();
    updateInputMethod();
}

void EdTextView::endViewportPass()
{
    m_inViewportPass = false;
    m_wasAtBottom = false;
    m_layoutChangedDuringPass = false;
    // The range last shown may have moved with the new size: the next layout shows it again.
    if (m_rangeKeptInView && !ed::isAlmostEqual(m_frameSize, m_frameSizeBeforePass))
        setNeedsLayout();
}

void EdTextView::anchorToBottom(TextViewportLayoutController &controller, const TextRange &tail)
{
    QScrollBar *vertical = verticalScrollBar();
    const bool atBottom = vertical->value() >= vertical->maximum();
    m_layoutManager->ensureLayout(tail);
    qreal height = controller.viewportBounds().bottom();
    m_layoutManager->enumerateTextLayoutFragments(
        tail.endLocation, EnumerationOption::Reverse | EnumerationOption::EnsuresLayout,
        [&](const TextLayoutFragmentPtr &fragment) {
            height = fragment->layoutFragmentFrame().bottom();
            return false;
        });
    if (textContainer()->heightTracksTextView())
        height = std::max(height, visibleRect().height());
    setFrameSize(QSizeF(m_frameSize.width(), height));
    const qreal offset = controller.relocateViewport(tail.endLocation);
    if (std::abs(m_frameSize.height() - offset) >= ed::kAlmostEqualTolerance) {
        qCDebug(lcEdTextView, "  Adjust viewport to anchor: %f", offset);
        controller.adjustViewportByVerticalOffset(-(m_frameSize.height() - offset));
    }
    // The end stays in view for a reader who was at the end.
    if (atBottom)
        vertical->setValue(vertical->maximum());
}

// ---- Geometry and scrolling --------------------------------------------------------------------

QRectF EdTextView::visibleRect() const
{
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

QRectF EdTextView::contentFrame() const
{
    return m_contentView->frame();
}

QSizeF EdTextView::intrinsicContentSize() const
{
    const QRectF usage = m_layoutManager->usageBoundsForTextContainer();
    return QSizeF(usage.width() + gutterWidth(), usage.height());
}

void EdTextView::setFrameSize(QSizeF size)
{
    m_frameSize = size;
    const qreal g = gutterWidth();
    m_contentView->setFrame(QRectF(g, m_contentView->frame().y(), size.width() - g, size.height()));
    const QRectF bounds = m_contentView->bounds();
    m_selectionView->setFrame(bounds);
    m_contentViewportView->setFrame(bounds);
    updateScrollBars();
}

void EdTextView::updateScrollBars()
{
    // A value clamped to a new range is no scroll of the reader's.
    const QScopedValueRollback<bool> guard(m_scrollingItself, true);
    const QSize port = viewport()->size();
    const auto clampToInt = [](qreal v) {
        return int(std::clamp<qreal>(std::ceil(v), 0, INT_MAX / 2));
    };
    horizontalScrollBar()->setRange(0, clampToInt(m_frameSize.width() - port.width()));
    horizontalScrollBar()->setPageStep(port.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, clampToInt(m_frameSize.height() - port.height()));
    verticalScrollBar()->setPageStep(port.height());
    verticalScrollBar()->setSingleStep(20);
}

void EdTextView::scrollRangeToVisible(const CharRange &range)
{
    if (const std::optional<TextRange> r = m_contentManager->textRange(range))
        scrollRangeToVisible(*r);
}

void EdTextView::scrollRangeToVisible(const TextRange &range)
{
    // The range stays in view while the view settles (a scroll bar appearing re-wraps the text,
    // estimated heights turn exact), until the reader scrolls or the selection or text changes.
    m_rangeKeptInView = range;
    showRange(range);
}

void EdTextView::showRange(const TextRange &range)
{
    if (range.endLocation > documentRange().endLocation) {
        m_rangeKeptInView.reset();
        return;
    }
    std::optional<QRectF> rect;
    if (range.isEmpty()) {
        // The caret as it is drawn, at least two pixels wide.
        if (const std::optional<QRectF> caret = caretRectForLocation(range.location))
            rect = alignedCaretRect(*caret);
    } else {
        rect = textSegmentFrame(*m_layoutManager, range);
    }
    if (!rect)
        return;
    QRectF target = rect->translated(gutterWidth(), 0);
    // Room for the line-fragment padding beside it; near either end of the document view, the
    // end itself, so that the caret at the end of the widest line takes the scroll bar to its
    // end.
    const qreal padding = textContainer()->lineFragmentPadding();
    target.adjust(-padding, 0, padding, 0);
    if (target.left() <= gutterWidth() + padding)
        target.setLeft(0);
    if (target.right() >= m_frameSize.width() - padding)
        target.setRight(std::max(target.right(), m_frameSize.width()));
    const QRectF visible = visibleRect();
    // The gutter stays at the left edge over the text scrolled under it.
    const qreal covered = gutterWidth();
    qreal x = visible.x();
    qreal y = visible.y();
    if (target.left() < visible.left() + covered)
        x = std::floor(target.left() - covered);
    else if (target.right() > visible.right())
        x = std::min(std::floor(target.left() - covered),
                     std::ceil(target.right() - visible.width()));
    if (target.top() < visible.top())
        y = std::floor(target.top());
    else if (target.bottom() > visible.bottom())
        y = std::min(std::floor(target.top()), std::ceil(target.bottom() - visible.height()));
    const QScopedValueRollback<bool> guard(m_scrollingItself, true);
    horizontalScrollBar()->setValue(int(std::max<qreal>(0, x)));
    verticalScrollBar()->setValue(int(std::max<qreal>(0, y)));
}

void EdTextView::prepareContentInVisibleRect()
{
    // The last pass laid out its bounds plus a margin: while the fragments it placed still
    // cover what shows, a scroll only repaints (drawing lays out the blocks it meets).
    TextViewportLayoutController &controller = m_layoutManager->textViewportLayoutController();
    const QRectF visible = visibleRect().translated(-gutterWidth(), 0);
    const QRectF document(QPointF(0, 0), m_contentView->frame().size());
    const QRectF needed = visible.intersected(document);
    QRectF covered;
    for (const TextLayoutFragmentPtr &fragment : controller.viewportFragments())
        covered = covered.united(fragment->layoutFragmentFrame());
    const bool coveredVertically =
        !needed.isEmpty() && covered.top() <= needed.top() && covered.bottom() >= needed.bottom();
    const bool documentEndShown =
        controller.viewportRange() &&
        controller.viewportRange()->endLocation == documentRange().endLocation &&
        covered.top() <= needed.top();
    if (coveredVertically || documentEndShown)
        viewport()->update();
    else
        controller.layoutViewport();
}

void EdTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (isFindBarVisible())
        findBarViewDidChangeHeight();
    updateScrollBars();
    setNeedsLayout();
}

void EdTextView::scrollContentsBy(int, int)
{
    // A scroll neither the view nor its layout made is the reader's: what was shown last need
    // not stay in view any more.
    if (!m_scrollingItself && !m_inViewportPass) {
        m_rangeKeptInView.reset();
        // The completion popup belongs where the caret was on screen.
        if (m_completionWindowController && isCompletionActive())
            cancelComplete();
    }
    // A scroll made by a viewport pass itself is laid out by the next pass.
    if (m_inViewportPass) {
        setNeedsLayout();
        return;
    }
    prepareContentInVisibleRect();
    layoutAttachmentViews();
    // The gutter's cells stay where they are in the document; it only paints them shifted.
    if (m_gutterView)
        m_gutterView->setDocumentOffset(-visibleRect().y());
    textCheckingVisibleTextMayHaveChanged();
    updateInputMethod();
}

} // namespace editor
