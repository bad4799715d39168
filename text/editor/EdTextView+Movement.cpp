// The selection, movement and scrolling commands. Every movement acts on all selections at
// once; the geometry of each step is the selection navigation's.

#include "text/editor/EdTextView.h"

#include "text/common/LayoutLookups.h"

#include <QScrollBar>

namespace editor {

using namespace textkit;

using Direction = TextSelectionNavigation::Direction;
using Destination = TextSelectionNavigation::Destination;

namespace {

/// The selection's ranges as one range from its first start to its last end.
TextRange span(const TextSelection &s)
{
    // Needs at least one range, as first() has nothing to return on an empty list; the caller
    // skips selections without ranges. Gaps are covered too: ranges 2 to 4 and 8 to 10 give 2 to
    // 10.
    TextRange r = s.textRanges().first();
    for (const TextRange &x : s.textRanges())
        r = r.unionWith(x);
    return r;
}

/// Selections that meet after a movement become one, so that the next key press acts once
/// there: carets at the same place, a caret inside or at the edge of a selected range, ranges
/// that overlap. The first of them keeps its place in the list and its direction.
QList<TextSelection> mergedSelections(const QList<TextSelection> &selections)
{
    // Each incoming selection is compared with those already kept, so the order of the input
    // decides which one survives a merge.
    QList<TextSelection> kept;
    for (const TextSelection &s : selections) {
        // A selection with no ranges is dropped here, which also protects span(). A caret is not
        // dropped: it has one range, of length zero.
        if (s.textRanges().isEmpty())
            continue;
        const TextRange r = span(s);
        bool merged = false;
        for (TextSelection &k : kept) {
            // Measured anew for each comparison, since an earlier merge may have widened this kept
            // selection.
            const TextRange q = span(k);
            const bool same = q == r;
            // The comparisons are strict, so two non-empty ranges that only touch stay apart: 2 to
            // 5 and 5 to 8 are not merged, 2 to 5 and 4 to 8 are. A caret at 5 fails this test
            // against 2 to 5 and is caught by the next one, which allows equality when either side
            // is empty.
            const bool overlap = q.location < r.endLocation && r.location < q.endLocation;
            const bool caretAtEdge = (q.isEmpty() || r.isEmpty()) && q.location <= r.endLocation &&
                                     r.location <= q.endLocation;
            if (same || overlap || caretAtEdge) {
                // With equal spans the kept selection is left untouched, including any separate
                // ranges it holds. Otherwise its ranges are replaced by the single union, and only
                // the ranges change: 2 to 5 with 4 to 8 becomes 2 to 8.
                if (!same)
                    k.setTextRanges({q.unionWith(r)});
                merged = true;
                break;
            }
        }
        if (!merged)
            kept.append(s);
    }
    return kept;
}

} // namespace

// ---- Setting the selection as a whole ----------------------------------------------------------

void EdTextView::selectAll()
{
    if (!isSelectable())
        return;
    // Replaces all selections, however many carets there were, with one over the whole document.
    // Unlike the movements, this path refreshes the highlights directly and requests no scroll to
    // the selection.
    m_layoutManager->setTextSelections({TextSelection(
        documentRange(), TextSelection::Affinity::Downstream, TextSelection::Granularity::Line)});
    updateTypingAttributes();
    updateSelectionHighlights();
    updateSelectedLineHighlight();
}

// Only the last selection is used and all others are given up: with three carets, the result is
// one selection built around the third.
void EdTextView::selectEnclosingTextSelection(TextSelection::Granularity granularity)
{
    if (!isSelectable())
        return;
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    if (selections.isEmpty())
        return;
    m_layoutManager->setTextSelections(
        {m_layoutManager->textSelectionNavigation().textSelection(granularity, selections.last())});
    updateTypingAttributes();
    // The scroll is only requested here, not performed. The flag is set before layout is asked
    // for, so it is already in place whenever that layout runs.
    m_needsScrollToSelection = true;
    setNeedsLayout();
}

void EdTextView::selectLine()
{
    selectEnclosingTextSelection(TextSelection::Granularity::Line);
}

void EdTextView::selectWord()
{
    selectEnclosingTextSelection(TextSelection::Granularity::Word);
}

void EdTextView::selectParagraph()
{
    selectEnclosingTextSelection(TextSelection::Granularity::Paragraph);
}

// ---- Movement ----------------------------------------------------------------------------------

void EdTextView::moveSelections(Direction direction, Destination destination, bool extending,
                                bool confined)
{
    if (!isSelectable())
        return;
    TextSelectionNavigation &navigation = m_layoutManager->textSelectionNavigation();
    QList<TextSelection> moved;
    for (const TextSelection &s : m_layoutManager->textSelections()) {
        // A selection for which the navigation finds no destination adds nothing to the new list.
        // Every destination is computed from the old selections, as the new ones are set only
        // after the loop.
        if (std::optional<TextSelection> d =
                navigation.destinationSelection(s, direction, destination, extending, confined))
            moved.append(*d);
    }
    // Merging has to wait until all selections have moved, because separate carets can arrive at
    // one place: two carets in the same line both land at its start on moveToBeginningOfLine() and
    // continue as one.
    m_layoutManager->setTextSelections(mergedSelections(moved));
    updateTypingAttributes();
    m_needsScrollToSelection = true;
    setNeedsLayout();
}

// clang-format off
void EdTextView::moveLeft() { moveSelections(Direction::Left, Destination::Character, false, false); }
// The AndModifySelection commands differ from their plain partners only in passing true for
// extending.
void EdTextView::moveLeftAndModifySelection() { moveSelections(Direction::Left, Destination::Character, true, false); }
void EdTextView::moveRight() { moveSelections(Direction::Right, Destination::Character, false, false); }
void EdTextView::moveRightAndModifySelection() { moveSelections(Direction::Right, Destination::Character, true, false); }
// Vertical steps pass Character as well; it is the direction that makes them move between lines.
void EdTextView::moveUp() { moveSelections(Direction::Up, Destination::Character, false, false); }
void EdTextView::moveUpAndModifySelection() { moveSelections(Direction::Up, Destination::Character, true, false); }
void EdTextView::moveDown() { moveSelections(Direction::Down, Destination::Character, false, false); }
void EdTextView::moveDownAndModifySelection() { moveSelections(Direction::Down, Destination::Character, true, false); }
// Forward and Backward are handed over as directions distinct from Right and Left, so how they
// relate in a given text is the navigation's decision.
void EdTextView::moveForward() { moveSelections(Direction::Forward, Destination::Character, false, false); }
void EdTextView::moveForwardAndModifySelection() { moveSelections(Direction::Forward, Destination::Character, true, false); }
void EdTextView::moveBackward() { moveSelections(Direction::Backward, Destination::Character, false, false); }
void EdTextView::moveBackwardAndModifySelection() { moveSelections(Direction::Backward, Destination::Character, true, false); }
void EdTextView::moveWordLeft() { moveSelections(Direction::Left, Destination::Word, false, false); }
void EdTextView::moveWordLeftAndModifySelection() { moveSelections(Direction::Left, Destination::Word, true, false); }
void EdTextView::moveWordRight() { moveSelections(Direction::Right, Destination::Word, false, false); }
void EdTextView::moveWordRightAndModifySelection() { moveSelections(Direction::Right, Destination::Word, true, false); }
void EdTextView::moveWordForward() { moveSelections(Direction::Forward, Destination::Word, false, false); }
void EdTextView::moveWordForwardAndModifySelection() { moveSelections(Direction::Forward, Destination::Word, true, false); }
void EdTextView::moveWordBackward() { moveSelections(Direction::Backward, Destination::Word, false, false); }
void EdTextView::moveWordBackwardAndModifySelection() { moveSelections(Direction::Backward, Destination::Word, true, false); }
// The line commands pass true for confined, unlike the character and word commands above.
void EdTextView::moveToBeginningOfLine() { moveSelections(Direction::Backward, Destination::Line, false, true); }
void EdTextView::moveToBeginningOfLineAndModifySelection() { moveSelections(Direction::Backward, Destination::Line, true, true); }
void EdTextView::moveToLeftEndOfLine() { moveSelections(Direction::Left, Destination::Line, false, true); }
void EdTextView::moveToLeftEndOfLineAndModifySelection() { moveSelections(Direction::Left, Destination::Line, true, true); }
void EdTextView::moveToEndOfLine() { moveSelections(Direction::Forward, Destination::Line, false, true); }
void EdTextView::moveToEndOfLineAndModifySelection() { moveSelections(Direction::Forward, Destination::Line, true, true); }
void EdTextView::moveToRightEndOfLine() { moveSelections(Direction::Right, Destination::Line, false, true); }
void EdTextView::moveToRightEndOfLineAndModifySelection() { moveSelections(Direction::Right, Destination::Line, true, true); }
// The confined flag alone separates this from moveToEndOfParagraphAndModifySelection(): direction,
// destination and extending are the same in both.
void EdTextView::moveParagraphForwardAndModifySelection() { moveSelections(Direction::Forward, Destination::Paragraph, true, false); }
void EdTextView::moveParagraphBackwardAndModifySelection() { moveSelections(Direction::Backward, Destination::Paragraph, true, false); }
void EdTextView::moveToBeginningOfParagraph() { moveSelections(Direction::Backward, Destination::Paragraph, false, true); }
void EdTextView::moveToBeginningOfParagraphAndModifySelection() { moveSelections(Direction::Backward, Destination::Paragraph, true, true); }
void EdTextView::moveToEndOfParagraph() { moveSelections(Direction::Forward, Destination::Paragraph, false, true); }
void EdTextView::moveToEndOfParagraphAndModifySelection() { moveSelections(Direction::Forward, Destination::Paragraph, true, true); }
void EdTextView::moveToBeginningOfDocument() { moveSelections(Direction::Backward, Destination::Document, false, false); }
void EdTextView::moveToBeginningOfDocumentAndModifySelection() { moveSelections(Direction::Backward, Destination::Document, true, false); }
void EdTextView::moveToEndOfDocument() { moveSelections(Direction::Forward, Destination::Document, false, false); }
void EdTextView::moveToEndOfDocumentAndModifySelection() { moveSelections(Direction::Forward, Destination::Document, true, false); }
// clang-format on

// ---- Scrolling ---------------------------------------------------------------------------------

void EdTextView::scrollPoint(QPointF point)
{
    // A scroll the reader asked for: what was kept in view need not stay there.
    horizontalScrollBar()->setValue(int(std::max<qreal>(0, point.x())));
    // Negative coordinates become 0 here and QScrollBar limits values above its maximum, so
    // callers may pass a point beyond either end of the document. The fraction is cut off.
    verticalScrollBar()->setValue(int(std::max<qreal>(0, point.y())));
}

void EdTextView::scrollPageDown()
{
    const QRectF visible = visibleRect();
    // A page is the full visible height, with no overlap: from y 300 with 200 showing, the next
    // top is 500.
    scrollPoint(QPointF(visible.x(), visible.y() + visible.height()));
}

void EdTextView::scrollPageUp()
{
    const QRectF visible = visibleRect();
    // May go negative near the top, as with y 120 and height 200, which gives -80; scrollPoint()
    // turns that into 0.
    scrollPoint(QPointF(visible.x(), visible.y() - visible.height()));
}

void EdTextView::scrollToBeginningOfDocument()
{
    scrollPoint(QPointF(visibleRect().x(), 0));
}

void EdTextView::scrollToEndOfDocument()
{
    // The full height lies past the last useful top position, and the scroll bar's maximum cuts it
    // back. The horizontal position is kept.
    scrollPoint(QPointF(visibleRect().x(), m_frameSize.height()));
}

// Moves the view only; the selections stay where they are.
void EdTextView::pageDown()
{
    scrollPageDown();
}

void EdTextView::pageUp()
{
    scrollPageUp();
}

void EdTextView::pageDownAndModifySelection()
{
    pageDown();
}

void EdTextView::pageUpAndModifySelection()
{
    pageUp();
}

// Returns true only when a scroll was requested; false means either that the range has no frame or
// that it already shows in full.
bool EdTextView::scrollToVisible(const TextRange &range, TextSegmentType type)
{
    std::optional<QRectF> frame = ed::textSegmentFrame(*m_layoutManager, range, type,
                                                       TextSegmentOption::RangeNotRequired |
                                                           TextSegmentOption::UpstreamAffinity);
    if (!frame)
        return false;
    // A caret's frame has no width, and QRectF::contains() is false for a rectangle of zero width.
    // Padding on both sides gives it some: x 40 with padding 5 becomes 35 to 45.
    if (frame->width() == 0) {
        const qreal padding = textContainer()->lineFragmentPadding();
        frame->adjust(-padding, 0, padding, 0);
    }
    // The frame does not count the gutter, so it is shifted right by the gutter's width and then
    // extended left by the same amount, which keeps the text from ending up beneath the gutter.
    // With a gutter of 40, a frame from 100 to 160 becomes 100 to 200.
    const QRectF target = frame->translated(gutterWidth(), 0).adjusted(-gutterWidth(), 0, 0, 0);
    const QRectF visible = visibleRect();
    if (visible.contains(target))
        return false;
    qreal x = visible.x();
    qreal y = visible.y();
    // Each axis moves only as far as needed. For a target wider than the view the left edge wins:
    // with 0 to 300 showing and a target of 100 to 500, aligning the right edge would give 200, so
    // the minimum picks 100.
    if (target.left() < visible.left())
        x = target.left();
    else if (target.right() > visible.right())
        x = std::min(target.left(), target.right() - visible.width());
    // The same rule vertically: with 100 to 300 showing, a target of 320 to 340 gives min(320,
    // 140), so the top moves to 140 and the target sits at the bottom edge.
    if (target.top() < visible.top())
        y = target.top();
    else if (target.bottom() > visible.bottom())
        y = std::min(target.top(), target.bottom() - visible.height());
    // Rounding down keeps the target's left or top edge in view when the scroll aligns to it: 99.6
    // becomes 99, not 100.
    scrollPoint(QPointF(std::floor(x), std::floor(y)));
    return true;
}

void EdTextView::centerSelectionInVisibleArea()
{
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    // Both checks guard the last() calls below. With several selections, the last range of the
    // last one is what gets centered.
    if (selections.isEmpty() || selections.last().textRanges().isEmpty())
        return;
    std::optional<QRectF> frame = ed::textSegmentFrame(
        *m_layoutManager, selections.last().textRanges().last(), TextSegmentType::Selection,
        TextSegmentOption::RangeNotRequired | TextSegmentOption::UpstreamAffinity);
    if (!frame)
        return;
    // For a caret this moves the left edge out by the padding, so the view does not begin exactly
    // at the caret.
    if (frame->width() == 0) {
        const qreal padding = textContainer()->lineFragmentPadding();
        frame->adjust(-padding, 0, padding, 0);
    }
    // The top of the selection comes to the middle of what shows, its left edge to the left
    // (beside the gutter).
    const QRectF visible = visibleRect();
    // No gutter width is added: the text is drawn that much further right, so scrolling to the
    // bare x places it just beside the gutter.
    const qreal x = frame->x();
    // Scrolls even when the selection already shows. A frame at y 900 in a view 400 high gives a
    // top of 700; one at y 100 gives -100, which scrollPoint() raises to 0, so a selection near
    // the start sits above the middle.
    scrollPoint(QPointF(x, frame->y() - visible.height() * 0.5));
}

} // namespace editor
