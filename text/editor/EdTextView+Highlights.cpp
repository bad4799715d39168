// Selection and current-line highlights, and the carets.

#include "text/editor/EdTextView.h"

#include "text/editor/EdInsertionPointView.h"
#include "text/editor/EdOverlayViews.h"

#include "platform/foundation/PlatformTraits.h"
#include "text/common/Geometry.h"

#include <algorithm>

namespace editor {

using namespace textkit;

namespace {

// Draws the selection rectangles and the current line's band into the selection view, and the
// carets into the content view. updateSelectionHighlights empties the selection view before
// filling it, so updateSelectedLineHighlight has to run after it, or its band is wiped. The band
// needs a caret and no selected characters. Carets and band both leave out positions beyond the
// viewport's range, and both treat the empty document and the empty line after a final break
// apart, since no character lies there to measure.
bool isLineBreak(QChar c)
{
    // 0x2029 is Unicode's paragraph separator. The line separator, 0x2028, is not matched, so a
    // document ending in it gets no empty last line here.
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}
} // namespace

void EdTextView::updateSelectionHighlights()
{
    const std::optional<TextRange> viewportRange =
        m_layoutManager->textViewportLayoutController().viewportRange();
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    m_selectionView->removeAllSublayers();
    // The old rectangles are gone by now. The carets are still brought up to date, as they do not
    // depend on there being rectangles to draw.
    if (selections.isEmpty() || !viewportRange) {
        updateInsertionPoints();
        return;
    }
    QList<TextRange> ranges;
    for (const TextSelection &s : selections) {
        for (const TextRange &r : s.textRanges()) {
            // Empty ranges are carets, which updateInsertionPoints draws.
            if (!r.isEmpty())
                ranges.append(r);
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    const QRectF selectionFrame = m_selectionView->frame();
    for (const TextRange &range : std::as_const(ranges)) {
        // A range that only touches the viewport, or lies outside it, draws nothing.
        const std::optional<TextRange> clamped = range.intersection(*viewportRange);
        if (!clamped || clamped->isEmpty())
            continue;
        // Asking for the clamped range keeps the work to what is shown: with a whole long document
        // selected, only the viewport's part is enumerated.
        m_layoutManager->enumerateTextSegments(
            *clamped, TextSegmentType::Selection, TextSegmentOption::None,
            [&](std::optional<TextRange>, QRectF f, qreal, TextContainer *) {
                // A segment may reach beyond the selection view; only the part inside is drawn.
                // Returning true goes on to the next segment, even after one that is skipped.
                const QRectF g = f.intersected(selectionFrame);
                if (g.isEmpty() || g.width() <= 0)
                    return true;
                m_selectionView->addSublayer(new EdSelectionHighlightView(ed::pixelAligned(g)));
                return true;
            });
    }
    // Carets come from the insertion points alone, whatever the order of the ranges.
    updateInsertionPoints();
}

bool EdTextView::documentEndsWithLineBreak() const
{
    const QString &s = m_contentManager->string();
    // The empty test comes first because back() needs a character to return.
    return !s.isEmpty() && isLineBreak(s.back());
}

// Gives a band as wide as the selection view for the one visual line that holds the caret, so a
// wrapped paragraph is not highlighted whole. Returns nothing when the layout has no line for the
// place.
std::optional<QRectF> EdTextView::lineHighlightRectForCaret(TextLocation location)
{
    const TextRange doc = documentRange();
    const QRectF bounds = m_selectionView->bounds();
    if (doc.isEmpty()) {
        const std::optional<QRectF> caret = caretRectForLocation(doc.location);
        if (!caret)
            return std::nullopt;
        return QRectF(bounds.x(), caret->y(), bounds.width(), typingLineHeight());
    }
    const bool onExtraLine = location == doc.endLocation && documentEndsWithLineBreak();
    // In "ab\n" a caret at 3 has no character of its own, so the break at 2 is looked up and the
    // band is derived from its line.
    const TextLocation lookup = onExtraLine ? TextLocation(doc.endLocation.offset - 1) : location;
    TextLayoutFragmentPtr fragment = m_layoutManager->textLayoutFragment(lookup);
    if (!fragment)
        return std::nullopt;
    // Lines are looked up by an index within the fragment: for a fragment starting at 40, location
    // 45 is index 5.
    const qsizetype index = lookup.offset - fragment->rangeInElement().location.offset;
    const TextLineFragment line = fragment->textLineFragment(index, false);
    if (!line.isValid())
        return std::nullopt;
    const QRectF frame = fragment->layoutFragmentFrame();
    const QRectF lineBounds = line.typographicBounds();
    // With the fragment at 100 and its last text line from 0 to 20, the band runs from 120 to 140:
    // directly below, and as high as that line.
    if (onExtraLine)
        return QRectF(bounds.x(), frame.y() + lineBounds.bottom(), bounds.width(),
                      lineBounds.height());
    return QRectF(bounds.x(), frame.y() + lineBounds.y(), bounds.width(), lineBounds.height());
}

void EdTextView::updateSelectedLineHighlight()
{
    if (!highlightSelectedLine())
        return;
    bool anySelected = false;
    for (const TextSelection &s : m_layoutManager->textSelections()) {
        for (const TextRange &r : s.textRanges())
            anySelected = anySelected || !r.isEmpty();
    }
    const QList<TextRange> carets = insertionPointRanges();
    if (anySelected || carets.isEmpty())
        return;
    const std::optional<TextRange> viewportRange =
        m_layoutManager->textViewportLayoutController().viewportRange();
    std::optional<QRectF> highlight;
    for (const TextRange &caret : carets) {
        // Both ends of the viewport's range count as inside, so a caret at the very end of the
        // document keeps its band. An empty document skips the test.
        if (!documentRange().isEmpty() && viewportRange &&
            (caret.location < viewportRange->location ||
             caret.location > viewportRange->endLocation))
            continue;
        // Several carets share one band that also covers the lines between them: 20 high lines at
        // 20 and 60 give a band from 20 to 80.
        if (const std::optional<QRectF> rect = lineHighlightRectForCaret(caret.location))
            highlight = highlight ? highlight->united(*rect) : *rect;
    }
    if (!highlight)
        return;
    auto *view = new EdLineHighlightView(ed::pixelAligned(*highlight));
    view->setBackgroundColor(selectedLineHighlightColor());
    m_selectionView->addSublayer(view);
    // The line highlight lies behind the selection rectangles.
    const QList<EdLayer *> layers = m_selectionView->takeSublayers();
    // Added back first, the band comes before the others, which keep their order. The loop passes
    // over it so that it is not added twice.
    m_selectionView->addSublayer(view);
    for (EdLayer *layer : layers) {
        if (layer != view)
            m_selectionView->addSublayer(layer);
    }
}

// ---- Carets ------------------------------------------------------------------------------------

std::optional<QRectF> EdTextView::caretRectForLocation(TextLocation location)
{
    // The layout gives the place, but its height is replaced where no character follows the caret:
    // in an empty document and at the document's end.
    const TextRange doc = documentRange();
    std::optional<QRectF> segment;
    m_layoutManager->enumerateTextSegments(
        TextRange(location), TextSegmentType::Standard, TextSegmentOption::None,
        [&](std::optional<TextRange>, QRectF f, qreal, TextContainer *) {
            segment = f;
            // One segment is enough for an empty range, so the enumeration stops at the first.
            return false;
        });
    if (!segment)
        return std::nullopt;
    const QRectF f = *segment;
    if (doc.isEmpty())
        return QRectF(f.x(), f.y(), f.width(), typingLineHeight());
    if (location == doc.endLocation) {
        // The document is not empty here, so there is a last character to step back to.
        const TextLocation last(doc.endLocation.offset - 1);
        TextLayoutFragmentPtr fragment = m_layoutManager->textLayoutFragment(last);
        if (!fragment)
            return std::nullopt;
        const TextLineFragment line = fragment->textLineFragment(
            last.offset - fragment->rangeInElement().location.offset, false);
        if (!line.isValid())
            return std::nullopt;
        const QRectF lineBounds = line.typographicBounds();
        if (documentEndsWithLineBreak()) {
            // The empty last line: a caret of the last text line's height, below it.
            return QRectF(f.x(), fragment->layoutFragmentFrame().y() + lineBounds.bottom(),
                          f.width(), lineBounds.height());
        }
        // Without a final break the caret stays where the layout put it, and takes the height of
        // the last line.
        return QRectF(f.x(), f.y(), f.width(), lineBounds.height());
    }
    return f;
}

void EdTextView::updateInsertionPoints()
{
    // Carets already on screen have to be taken away here, since nothing below runs to replace
    // them.
    if (!shouldDrawInsertionPoint()) {
        removeInsertionPointViews();
        return;
    }
    const std::optional<TextRange> viewportRange =
        m_layoutManager->textViewportLayoutController().viewportRange();
    QList<QRectF> rects;
    for (const TextRange &caret : insertionPointRanges()) {
        // A caret outside the viewport is not drawn (and is never clamped onto its edge).
        if (viewportRange && !documentRange().isEmpty() &&
            (caret.location < viewportRange->location ||
             caret.location > viewportRange->endLocation))
            continue;
        // A caret the layout cannot place is left out; the others are still drawn.
        if (const std::optional<QRectF> rect = caretRectForLocation(caret.location))
            rects.append(*rect);
    }
    // The carets live in the content view, so emptying the selection view does not touch them. The
    // callback lets each one come from the delegate or the system's default.
    rebuildInsertionPointViews(
        m_contentView, rects, insertionPointColor(), isFirstResponder(),
        [this](const QRectF &frame) { return makeInsertionPointIndicator(frame); });
}

void EdTextView::removeInsertionPointViews()
{
    // The namespace is spelled out because the bare name would find this method, which hides the
    // free function that takes a view.
    editor::removeInsertionPointViews(m_contentView);
}

EdColor EdTextView::defaultInsertionPointColor()
{
    // Before 14 the accent colour serves in place of the insertion point colour.
    return platform::PlatformTraits::current().atLeast(14) ? EdColor::textInsertionPointColor()
                                                           : EdColor::controlAccentColor();
}

EdInsertionPointIndicator *EdTextView::makeInsertionPointIndicator(const QRectF &frame)
{
    // The delegate is asked first, for each caret frame; a null answer leaves the choice to the
    // system version.
    if (EdInsertionPointIndicator *fromDelegate =
            m_delegateProxy.insertionPointIndicator(this, frame))
        return fromDelegate;
    // Systems before 14 have no system indicator: there the caret is a bar that blinks.
    if (!platform::PlatformTraits::current().atLeast(14))
        return new EdTextInsertionIndicatorOld(frame);
    return new EdTextInsertionIndicatorNew(frame);
}

} // namespace editor
