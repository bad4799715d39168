// The line-number gutter: showing and hiding it, its width and colours, and the number cells
// of what the viewport shows.

#include "text/editor/EdTextView.h"

#include "text/editor/EdOverlayViews.h"

#include "text/common/Geometry.h"

#include <QFontMetricsF>

#include <algorithm>

namespace editor {

using namespace textkit;

namespace {

// Keeps a column of line numbers beside the text: makes or deletes its view, sizes it for the
// digits of the document's last number, and rebuilds the number cells from the fragments in the
// viewport. Turning the gutter on colours and sizes it before the content and the cells are laid
// out. layoutGutter fits the gutter to the viewport and the scroll position, then calls
// layoutGutterLineNumbers, which uses the gutter view unchecked and so relies on that guard. The
// same selection state that drives the highlights decides which numbers are drawn strong.
int digitCount(qsizetype n)
{
    int digits = 1;
    // 9 passes without a division and stays at one digit; 1000 is divided three times and gives
    // four. Zero counts as one digit.
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}
} // namespace

// Zero without a gutter, so position sums can add it without asking whether there is one.
qreal EdTextView::gutterWidth() const
{
    return m_gutterView ? qreal(m_gutterView->width()) : 0.0;
}

void EdTextView::updateGutter(bool visible)
{
    if (bool(m_gutterView) == visible)
        return;
    if (!visible) {
        delete m_gutterView.data();
    } else {
        m_gutterView = new EdGutterView(viewport());
        updateGutterColors();
        // This gives the view its height: updateGutterWidth leaves the view untouched when the
        // width already fits.
        m_gutterView->resize(int(m_gutterView->minimumThickness()), viewport()->height());
        updateGutterWidth();
        // A child widget added to a parent already on screen stays hidden until it is shown.
        m_gutterView->show();
    }
    // The content moves beside the gutter, or back to the left edge.
    setFrameSize(m_frameSize);
    setNeedsLayout();
    layoutGutter();
}

void EdTextView::updateGutterColors()
{
    if (!m_gutterView)
        return;
    // Text in the palette's colour gives numbers that follow the palette too.
    const QColor text = textColor();
    // Compared by value: a text colour set by hand to the palette's own colour counts as following
    // the palette.
    const bool followsPalette = text == palette().color(QPalette::Text);
    const EdColor full = followsPalette ? EdColor::textColor() : EdColor(text);
    m_gutterView->setTextColor(full.withAlphaComponent(0.45));
    m_gutterView->setSelectedLineTextColor(full);
    m_gutterView->setHighlightSelectedLine(highlightSelectedLine());
    m_gutterView->setSelectedLineHighlightColor(selectedLineHighlightColor());
    m_gutterView->setBackgroundColor(backgroundColor());
}

// Returns true only when the width changed, in which case the content has been moved to match.
bool EdTextView::updateGutterWidth()
{
    if (!m_gutterView)
        return false;
    // Wide enough for the largest number the document has, so no number is ever cut.
    qsizetype lines = std::max<qsizetype>(m_contentManager->paragraphCount(), 1);
    // The empty line after a final break has a number too: nine paragraphs, the last ending in a
    // break, need room for 10, so two digits.
    if (documentEndsWithLineBreak())
        ++lines;
    const int width = int(std::ceil(m_gutterView->thicknessForDigits(digitCount(lines))));
    // Stopping at an equal width spares the content a new frame on edits that leave the digit
    // count alone.
    if (width == m_gutterView->width())
        return false;
    m_gutterView->resize(width, viewport()->height());
    setFrameSize(m_frameSize);
    return true;
}

void EdTextView::layoutGutter()
{
    if (!m_gutterView)
        return;
    m_gutterView->setGeometry(0, 0, m_gutterView->width(), viewport()->height());
    // The cells keep their document positions: scrolled down by 300, the offset is -300 and a cell
    // at 320 shows at 20, level with its text.
    m_gutterView->setDocumentOffset(-visibleRect().y());
    layoutGutterLineNumbers();
    m_gutterView->layoutMarkers();
    m_gutterView->update();
}

// Tells whether a caret or selection touches the paragraph or, with extraLine, the empty line
// after the document's final break.
bool EdTextView::isParagraphSelected(const TextRange &paragraph, bool extraLine) const
{
    const TextLocation end = documentRange().endLocation;
    // A caret at the very end lies past the last paragraph's half-open range, yet stands on its
    // line when no break follows. This also covers the empty document.
    const bool lastWithoutBreak = paragraph.endLocation == end && !documentEndsWithLineBreak();
    for (const TextSelection &selection : m_layoutManager->textSelections()) {
        for (const TextRange &r : selection.textRanges()) {
            if (extraLine) {
                // The empty last line holds the caret at the end, and ends a selection that
                // reaches the end.
                if (r.endLocation == end)
                    return true;
                continue;
            }
            // In "ab\ncd" the paragraphs are 0 to 3 and 3 to 5. A caret at 3 belongs to the second
            // alone, and one at 5 still counts for it. A selection from 0 to 3 leaves the second
            // unmarked, as it takes none of its characters.
            if (r.isEmpty()) {
                if (r.location >= paragraph.location &&
                    (r.location < paragraph.endLocation ||
                     (lastWithoutBreak && r.location == paragraph.endLocation)))
                    return true;
            } else if (r.location < paragraph.endLocation && r.endLocation > paragraph.location) {
                return true;
            }
        }
    }
    return false;
}

void EdTextView::layoutGutterLineNumbers()
{
    EdLayer *container = m_gutterView->containerView();
    // Cells are made anew on each pass; clearing first also leaves no old numbers behind on the
    // early returns below.
    container->removeAllSublayers();
    const qreal width = m_gutterView->width();
    container->setFrame(QRectF(0, 0, width, m_frameSize.height()));

    const bool highlight = m_gutterView->highlightSelectedLine();
    const EdColor plain = m_gutterView->textColor();
    const EdColor strong = m_gutterView->selectedLineTextColor().value_or(plain);
    bool anySelected = false;
    for (const TextSelection &s : m_layoutManager->textSelections()) {
        for (const TextRange &r : s.textRanges())
            anySelected = anySelected || !r.isEmpty();
    }
    // The band behind a number goes with a caret only. With characters selected, the numbers of
    // the lines involved are still drawn strong, but without a background.
    const bool caretLineBackground = !anySelected && !insertionPointRanges().isEmpty();
    const QFont font = m_gutterView->font();
    const qreal contentTop = m_contentView->frame().y();

    // The number stands on the line's baseline, wherever the line's own font puts it.
    const auto addCell = [&](qsizetype number, const QRectF &lineRect, qreal lineBaseline,
                             bool selected) {
        const bool strongText = highlight && selected;
        // The cell takes an int, so a larger number is held at INT_MAX instead of wrapping.
        auto *cell = new EdGutterLineNumberCell(lineBaseline, font, strongText ? strong : plain,
                                                int(std::min<qsizetype>(number, INT_MAX)));
        cell->setInsets(m_gutterView->insets());
        if (highlight && selected && caretLineBackground)
            cell->setBackgroundColor(m_gutterView->selectedLineHighlightColor());
        // Line rectangles count from the content view's top, so its offset is added; the height is
        // at least 1, so no cell collapses.
        cell->setFrame(ed::pixelAligned(
            QRectF(0, contentTop + lineRect.y(), width, std::max(lineRect.height(), 1.0))));
        container->addSublayer(cell);
    };

    const TextRange doc = documentRange();
    // Without text there is no line to measure: the caret's place, the typing line height and the
    // view font's ascent stand in for it.
    if (doc.isEmpty()) {
        const std::optional<QRectF> caret = caretRectForLocation(doc.location);
        if (!caret)
            return;
        const QFontMetricsF metrics(this->font());
        addCell(1, QRectF(0, caret->y(), width, typingLineHeight()), metrics.ascent(),
                isParagraphSelected(doc, false));
        return;
    }
    const TextViewportLayoutController &controller =
        m_layoutManager->textViewportLayoutController();
    if (!controller.viewportRange())
        return;
    const bool endsWithBreak = documentEndsWithLineBreak();
    for (const TextLayoutFragmentPtr &fragment : controller.viewportFragments()) {
        const TextRange range = fragment->rangeInElement();
        const QRectF frame = fragment->layoutFragmentFrame();
        // The paragraph index gives the number: nothing above the viewport is counted.
        const qsizetype paragraph = m_contentManager->paragraphIndex(range.location.offset);
        const bool hasExtraLine = endsWithBreak && range.endLocation == doc.endLocation;
        const TextLineFragment first = fragment->textLineFragment(0);
        if (first.isValid()) {
            // A paragraph's number stands at its first line; its cell spans the paragraph
            // (less the empty last line, which has a number of its own).
            const QRectF line = first.typographicBounds();
            // With three wrapped lines of 20 the cell is 60 high. Before an empty last line it
            // covers the first line alone.
            const qreal height = hasExtraLine ? line.height() : frame.height() - line.y();
            addCell(paragraph + 1, QRectF(0, frame.y() + line.y(), width, height),
                    first.glyphOrigin().y(), isParagraphSelected(range, false));
        }
        if (hasExtraLine) {
            // The index just past the paragraph's characters asks for the empty last line.
            const TextLineFragment extra = fragment->textLineFragment(range.length());
            if (extra.isValid()) {
                const QRectF line = extra.typographicBounds();
                // The index counts from zero: after paragraph index 4, numbered 5, the empty line
                // is 6.
                addCell(paragraph + 2, QRectF(0, frame.y() + line.y(), width, line.height()),
                        extra.glyphOrigin().y(), isParagraphSelected(range, true));
            }
        }
    }
}

} // namespace editor
