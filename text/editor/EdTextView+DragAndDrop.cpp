// Dragging selected text out of the view, and drops on it: a drag within the view moves the
// text, any other drop is read like a paste.

#include "text/editor/EdTextView.h"

#include "text/editor/EdRangeMerging.h"
#include "text/editor/EdTextRenderView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/ui/DragRunner.h"
#include "text/common/LayoutLookups.h"
#include "text/common/SelectionText.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace editor {

using namespace textkit;

// ---- Starting a drag ---------------------------------------------------------------------------

bool EdTextView::selectedTextContains(QPointF point) const
{
    const std::optional<qsizetype> index = characterIndexAt(point);
    if (!index)
        return false;
    const QList<TextRange> ranges = ed::textSelectionsRanges(
        *m_layoutManager, ed::TextSelectionRangesOption::WithoutInsertionPoints);
    // Any one of several selected ranges will do: each is dragged with the others.
    return std::any_of(ranges.cbegin(), ranges.cend(), [&](const TextRange &range) {
        return range.contains(TextLocation(*index));
    });
}

std::optional<std::pair<QImage, QPoint>> EdTextView::dragImage(const TextRange &range,
                                                               QPointF pressPoint) const
{
    // Only what shows is drawn: a selection may run far beyond the view, as a whole long line.
    const QRectF visible(containerPoint(QPointF(0, 0)), QSizeF(viewport()->size()));
    const qsizetype first =
        std::max(range.location.offset, m_layoutManager->caretLocation(visible.topLeft()).offset);
    const qsizetype last = std::min(range.endLocation.offset,
                                    m_layoutManager->caretLocation(visible.bottomRight()).offset);
    if (last <= first)
        return std::nullopt;
    const TextRange shown = TextRange::fromOffsets(first, last);
    const std::optional<QRectF> frame = ed::textSegmentFrame(*m_layoutManager, shown);
    if (!frame)
        return std::nullopt;
    const QRect area = frame->intersected(visible).toAlignedRect();
    if (area.isEmpty())
        return std::nullopt;
    EdTextRenderView renderer(m_layoutManager, shown);
    renderer.setClipsToContent(false);
    const qreal ratio = devicePixelRatioF();
    QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    renderer.render(painter);
    painter.end();
    const QPoint hotSpot = (pressPoint - area.topLeft()).toPoint();
    return std::pair{image, QPoint(std::clamp(hotSpot.x(), 0, area.width()),
                                   std::clamp(hotSpot.y(), 0, area.height()))};
}

bool EdTextView::dragSelectedText(QPointF viewportPosition)
{
    const QList<TextRange> ranges = ed::textSelectionsRanges(
        *m_layoutManager, ed::TextSelectionRangesOption::WithoutInsertionPoints);
    if (ranges.isEmpty() || m_originalDragSelections)
        return false;
    const std::optional<AttributedString> text = pasteboardText();
    if (!text)
        return false;
    auto *data = new QMimeData;
    writeToPasteboard(*data, *text, writablePasteboardTypes());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (const auto image = dragImage(ranges.first(), containerPoint(viewportPosition))) {
        drag->setPixmap(QPixmap::fromImage(image->first));
        drag->setHotSpot(image->second);
    }
    QList<TextRange> dragged;
    for (const TextSelection &s : m_layoutManager->textSelections())
        dragged.append(s.textRanges());
    m_originalDragSelections = dragged;
    m_ownDragData = data;
    // The drop decides: a move within this view, a copy anywhere else. This view never removes
    // the text for a drop elsewhere.
    const QPointer<EdTextView> self(this);
    platform::ui::DragRunner::current().exec(drag, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (!self)
        return true; // closed while the drag ran
    m_ownDragData = nullptr;
    cleanUpAfterDragOperation();
    return true;
}

// ---- The mouse: a press on selected text may become a drag -------------------------------------

bool EdTextView::pressMayStartDrag(QMouseEvent *event)
{
    if (m_replayingPress || !isSelectable() ||
        !selectedTextContains(containerPoint(event->position())))
        return false;
    // The selection stays until the press turns out to be a click.
    m_dragPressPosition = event->position();
    return true;
}

bool EdTextView::mouseMovedWhilePressMayStartDrag(QMouseEvent *event)
{
    if (!m_dragPressPosition)
        return false;
    if ((event->position() - *m_dragPressPosition).manhattanLength() <
        QApplication::startDragDistance())
        return true;
    const QPointF press = *m_dragPressPosition;
    m_dragPressPosition.reset();
    dragSelectedText(press);
    return true;
}

bool EdTextView::releasedPressThatMayStartDrag(QMouseEvent *event)
{
    if (!m_dragPressPosition)
        return false;
    const QPointF press = *m_dragPressPosition;
    m_dragPressPosition.reset();
    // No drag came of it: the press was an ordinary click.
    QMouseEvent click(QEvent::MouseButtonPress, press, viewport()->mapToGlobal(press),
                      Qt::LeftButton, Qt::LeftButton, event->modifiers());
    m_replayingPress = true;
    mouseDown(&click, 1);
    m_replayingPress = false;
    return true;
}

// ---- Drops -------------------------------------------------------------------------------------

bool EdTextView::isOwnDrag(const QDropEvent *event) const
{
    if (!m_originalDragSelections)
        return false;
    // The desktop names the widget a drag comes from while it runs the drag; the drag's own data
    // names it as well.
    return event->source() == this || (m_ownDragData && event->mimeData() == m_ownDragData);
}

bool EdTextView::acceptsDrag(const QDropEvent *event) const
{
    if (!isEditable())
        return false;
    if (isOwnDrag(event))
        return true;
    const QMimeData *data = event->mimeData();
    return pasteboardCanRead(data, richTextPasteboardType()) ||
           pasteboardCanRead(data, plainTextPasteboardType());
}

Qt::DropAction EdTextView::dropAction(const QDropEvent *event) const
{
    // Text dragged within the program moves; from another program it is copied.
    const Qt::DropAction wanted =
        event->source() || isOwnDrag(event) ? Qt::MoveAction : Qt::CopyAction;
    return event->possibleActions() & wanted ? wanted : event->proposedAction();
}

void EdTextView::followDragPointer(QPointF viewportPosition)
{
    if (!isSelectable())
        return;
    hitTestSelections(containerPoint(viewportPosition), documentRange().location, {},
                      TextSelectionNavigation::Modifier::None, false);
}

void EdTextView::restoreSelectionsBeforeDrag()
{
    if (!m_selectionsBeforeDrag)
        return;
    QList<TextSelection> kept;
    const TextLocation end = documentRange().endLocation;
    for (const TextSelection &s : std::as_const(*m_selectionsBeforeDrag)) {
        const QList<TextRange> ranges = s.textRanges();
        if (std::all_of(ranges.cbegin(), ranges.cend(),
                        [&](const TextRange &r) { return r.endLocation <= end; }))
            kept.append(s);
    }
    m_selectionsBeforeDrag.reset();
    if (!kept.isEmpty())
        m_layoutManager->setTextSelections(kept);
    refreshAfterMouseSelection();
}

void EdTextView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void EdTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    if (!m_selectionsBeforeDrag)
        m_selectionsBeforeDrag = m_layoutManager->textSelections();
    followDragPointer(event->position());
    event->setDropAction(dropAction(event));
    event->accept();
}

void EdTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The caret followed the pointer; the drag went elsewhere, so the selection comes back.
    restoreSelectionsBeforeDrag();
    event->accept();
}

void EdTextView::dropEvent(QDropEvent *event)
{
    const Qt::DropAction action = dropAction(event);
    bool done = false;
    if (acceptsDrag(event)) {
        followDragPointer(event->position());
        if (isOwnDrag(event)) {
            done = moveDraggedText(*m_originalDragSelections);
        } else {
            const QMimeData *data = event->mimeData();
            // Rich text first; damaged RTF gives way to the plain text beside it.
            done = (pasteboardCanRead(data, richTextPasteboardType()) &&
                    readSelectionFromPasteboard(*data, richTextPasteboardType())) ||
                   (pasteboardCanRead(data, plainTextPasteboardType()) &&
                    readSelectionFromPasteboard(*data, plainTextPasteboardType()));
        }
    }
    cleanUpAfterDragOperation();
    if (!done) {
        restoreSelectionsBeforeDrag();
        event->ignore();
        return;
    }
    m_selectionsBeforeDrag.reset();
    event->setDropAction(action);
    event->accept();
}

bool EdTextView::moveDraggedText(const QList<TextRange> &ranges)
{
    // The drop point is the caret the pointer put down.
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    if (selections.isEmpty() || selections.first().textRanges().isEmpty())
        return false;
    const qsizetype drop = selections.first().textRanges().first().location.offset;

    QList<TextRange> moved;
    const qsizetype length = m_contentManager->length();
    for (const TextRange &r : mergedRanges(ranges, false)) {
        if (r.isEmpty())
            continue;
        // The text changed under the drag: what was picked up is no longer there.
        if (r.endLocation.offset > length)
            return false;
        moved.append(r);
    }
    if (moved.isEmpty())
        return false;
    // A drop inside the dragged text, or one that would leave the text as it is, moves nothing.
    for (const TextRange &r : std::as_const(moved)) {
        if (r.location.offset < drop && drop < r.endLocation.offset)
            return false;
    }
    if (moved.size() == 1 &&
        (drop == moved.first().location.offset || drop == moved.first().endLocation.offset))
        return false;
    const std::optional<AttributedString> text = ed::attributedString(*m_layoutManager, moved);
    if (!text)
        return false;

    // Every consent before anything changes: one refusal and the text stays as it is.
    for (const TextRange &r : std::as_const(moved)) {
        if (!shouldChangeText(r, QString()))
            return false;
    }
    if (!shouldChangeText(TextRange::fromOffsets(drop, drop), text->string()))
        return false;

    qsizetype removedBefore = 0;
    for (const TextRange &r : std::as_const(moved)) {
        if (r.endLocation.offset <= drop)
            removedBefore += r.length();
    }
    // One undo step puts the text back where it came from.
    platform::UndoManager *undo = undoManager();
    const bool grouping = undo && undo->isUndoRegistrationEnabled();
    if (grouping) {
        breakUndoCoalescing();
        undo->beginUndoGrouping();
    }
    // From the last range to the first, so that no removal moves a range still to go.
    for (auto r = moved.crbegin(); r != moved.crend(); ++r)
        replaceCharacters(*r, AttributedString(), false);
    const qsizetype at = drop - removedBefore;
    replaceCharacters(TextRange::fromOffsets(at, at), *text, false);
    setSelectedRange(CharRange{at + text->length(), 0});
    if (grouping)
        undo->endUndoGrouping();
    return true;
}

} // namespace editor
