// Attachment views, hit-testing, and the mouse cursor over the text.

#include "text/editor/EdTextView.h"

#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextLayoutFragment.h"

#include "text/common/LayoutLookups.h"

#include <QCursor>

#include <utility>

namespace editor {

using namespace textkit;

// Keeps attachment widgets in step with the text, finds attachments by location or by object, and
// picks the mouse cursor for a point. The storage's Attr::Attachment attribute says where
// attachments are, while the fragment views under m_contentViewportView hold the providers with
// the widgets. A layout pass hands m_orphanAttachmentViews to the fragment views it visits and
// then discards what is left in it. Insertions and removals go through replaceCharacters, and
// hit-testing and widget lookups read the fragment views' provider lists.
void EdTextView::layoutAttachmentViews()
{
    const bool any = m_contentManager && m_contentManager->textStorage().containsAttachments();
    if (any || !m_orphanAttachmentViews.isEmpty()) {
        // Turns content coordinates into viewport ones. With the content view at (40, 0) and the
        // text scrolled to (0, 300), origin is (40, -300), so a fragment at (0, 320) is laid out
        // at (40, 20).
        const QPointF origin = m_contentView->frame().topLeft() - visibleRect().topLeft();
        for (EdLayer *layer : m_contentViewportView->sublayers()) {
            auto *view = qobject_cast<EdTextLayoutFragmentView *>(layer);
            // Without attachments, only layers that still show views need a pass (to drop them).
            if (view && (any || !view->textAttachmentViewProviders().isEmpty()))
                view->layoutAttachmentViews(viewport(), origin + view->originInRoot(), this,
                                            &m_orphanAttachmentViews);
        }
    }
    // What no fragment took has left the text or the viewport.
    for (const EdTextAttachmentViewProvider &orphan : std::exchange(m_orphanAttachmentViews, {})) {
        // The list was emptied by the exchange before this loop, so a later pass cannot meet these
        // views again. deleteLater waits for the event loop, which lets a widget finish an event
        // it is still handling.
        if (orphan.view)
            orphan.view->deleteLater();
    }
}

TextAttachmentPtr EdTextView::textAttachment(TextLocation location) const
{
    const qsizetype length = m_contentManager->length();
    // Offsets name characters here, so the end of the text is out of range: with length 5, offsets
    // 0 to 4 can hold an attachment and 5 gives null.
    if (location.offset < 0 || location.offset >= length)
        return nullptr;
    return m_contentManager->textStorage()
        .attribute(Attr::Attachment, location.offset)
        .value<TextAttachmentPtr>();
}

// Gives the extent of the attribute run around the location as the storage reports it, rather than
// assuming one character.
std::optional<TextRange> EdTextView::textAttachmentRange(TextLocation location) const
{
    const qsizetype length = m_contentManager->length();
    if (location.offset < 0 || location.offset >= length)
        return std::nullopt;
    CharRange run;
    const QVariant value =
        m_contentManager->textStorage().attribute(Attr::Attachment, location.offset, &run);
    // A missing attribute and a value of another type both convert to a null pointer, so this one
    // test covers them.
    if (!value.value<TextAttachmentPtr>() || run.location == CharRange::NotFound)
        return std::nullopt;
    return TextRange::fromOffsets(run.location, run.end());
}

// The order is select, ask, notify. The selection is made before the delegate is asked, so it
// stays even when the delegate refuses the interaction.
void EdTextView::attachmentViewDidReceiveInteraction(const TextAttachmentPtr &attachment,
                                                     TextLocation location)
{
    if (!attachment)
        return;
    if (isSelectable()) {
        // A location that no longer holds an attachment leaves the selection alone, but the
        // delegate is still told.
        if (const std::optional<TextRange> range = textAttachmentRange(location))
            setSelectedTextRange(*range, true);
    }
    if (EdTextViewDelegate *client = delegate()) {
        const QVariant value = QVariant::fromValue(attachment);
        if (!client->shouldAllowInteractionWith(this, value, location))
            return;
        client->clickedOnAttachment(this, value, location);
    }
}

// The result says whether an attachment is there, not whether the selection changed: a view that
// cannot be selected still returns true.
bool EdTextView::selectTextAttachment(TextLocation location)
{
    const std::optional<TextRange> range = textAttachmentRange(location);
    if (!range)
        return false;
    if (isSelectable())
        setSelectedTextRange(*range, true);
    return true;
}

bool EdTextView::selectTextAttachment(const TextAttachmentPtr &attachment)
{
    if (!attachment)
        return false;
    // Stops at the first run that matches, so an attachment placed twice in the text is selected
    // at its first listed place.
    for (const TextAttachmentRun &run : textAttachments()) {
        if (run.first == attachment) {
            if (isSelectable())
                setSelectedTextRange(run.second, true);
            return true;
        }
    }
    return false;
}

QList<EdTextView::TextAttachmentRun>
EdTextView::textAttachments(const std::optional<TextRange> &range) const
{
    QList<TextAttachmentRun> runs;
    const TextRange scope = range.value_or(documentRange());
    // A range that reaches outside the document is refused, not clipped: in a text of 10
    // characters, asking for 8 to 12 lists nothing, not even an attachment at 9.
    if (scope.location.offset < 0 || scope.endLocation > documentRange().endLocation)
        return runs;
    const TextStorage &storage = m_contentManager->textStorage();
    if (!storage.containsAttachments())
        return runs;
    storage.enumerateAttribute(
        Attr::Attachment, m_contentManager->charRange(scope), false,
        [&](const QVariant &value, CharRange run) {
            if (auto attachment = value.value<TextAttachmentPtr>())
                runs.append({attachment, TextRange::fromOffsets(run.location, run.end())});
            return true;
        });
    return runs;
}

// Goes from location to layout fragment to fragment view, then to the provider for that
// attachment. Null can therefore also mean that the attachment exists but has no widget at
// present.
QWidget *EdTextView::textAttachmentView(TextLocation location) const
{
    const TextAttachmentPtr attachment = textAttachment(location);
    if (!attachment)
        return nullptr;
    const TextLayoutFragmentPtr fragment = m_layoutManager->textLayoutFragment(location);
    if (!fragment)
        return nullptr;
    const auto it = m_fragmentViewMap.find(fragment.get());
    // The map is keyed by raw address, which a new fragment may reuse once the old one is gone.
    // The expired check keeps a stale entry from answering for the new fragment.
    if (it == m_fragmentViewMap.end() || it->second.fragment.expired() || !it->second.view)
        return nullptr;
    for (const EdTextAttachmentViewProvider &provider :
         it->second.view->textAttachmentViewProviders()) {
        if (provider.textAttachment == attachment && provider.view)
            return provider.view;
    }
    return nullptr;
}

void EdTextView::invalidateAttachmentViews()
{
    for (EdLayer *layer : m_contentViewportView->sublayers()) {
        if (auto *view = qobject_cast<EdTextLayoutFragmentView *>(layer))
            view->setNeedsDisplay();
    }
    layoutAttachmentViews();
    viewport()->update();
}

void EdTextView::replaceCharacters(const TextRange &range, const TextAttachmentPtr &attachment)
{
    // Without an attachment nothing is replaced, so the text in the range stays.
    if (!attachment)
        return;
    Attributes attributes = mergedTypingAttributes();
    // Added to the typing attributes, so the attachment character also carries the font and other
    // styling that typed text would have; an attachment already among them is overwritten.
    attributes.insert(Attr::Attachment, QVariant::fromValue(attachment));
    replaceCharacters(range, AttributedString(QString(QChar(AttachmentCharacter)), attributes),
                      false);
}

void EdTextView::insertTextAttachment(const TextAttachmentPtr &attachment, TextLocation location)
{
    // A range made from a single location is empty, so the replacement removes nothing.
    replaceCharacters(TextRange(location), attachment);
}

void EdTextView::removeText(const TextRange &range)
{
    replaceCharacters(range, AttributedString(QString(), mergedTypingAttributes()), false);
}

// Covers the fragment views that exist now. An attachment whose fragment has no view is missing
// from the list, so use textAttachments() to find everything in the text.
QList<QWidget *> EdTextView::attachmentViews() const
{
    QList<QWidget *> views;
    for (EdLayer *layer : m_contentViewportView->sublayers()) {
        if (auto *fragmentView = qobject_cast<EdTextLayoutFragmentView *>(layer)) {
            for (const EdTextAttachmentViewProvider &provider :
                 fragmentView->textAttachmentViewProviders()) {
                if (provider.view)
                    views.append(provider.view);
            }
        }
    }
    return views;
}

QWidget *EdTextView::hitTest(QPointF point) const
{
    // toPoint() rounds to the nearest pixel: in a view 100 wide, x = 99.6 becomes 100 and counts
    // as outside.
    if (!rect().contains(point.toPoint()))
        return nullptr;
    QWidget *hit = childAt(point.toPoint());
    if (!hit)
        return const_cast<EdTextView *>(this);
    // Children beside the viewport, such as scroll bars, answer for themselves. Inside it, only
    // attachment widgets and their descendants do; internal layers give way to the text view.
    if (hit != viewport() && !viewport()->isAncestorOf(hit))
        return hit;
    const QList<QWidget *> attachments = attachmentViews();
    for (QWidget *attachment : attachments) {
        if (attachment == hit || attachment->isAncestorOf(hit))
            return hit;
    }
    return const_cast<EdTextView *>(this);
}

// ---- Cursors -----------------------------------------------------------------------------------

void EdTextView::updateCursor()
{
    // The cursor under a resting pointer follows at once, over a link or a run's own cursor too.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    // cursorAt() uses both managers without checking them, so they are tested here first.
    if (m_layoutManager && m_contentManager && viewport()->underMouse() &&
        viewport()->rect().contains(pointer))
        viewport()->setCursor(cursorAt(pointer));
    else
        viewport()->setCursor(isSelectable() ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void EdTextView::updateCursorAt(QPointF position)
{
    viewport()->setCursor(cursorAt(position));
}

// Takes a point in viewport coordinates. Both managers must be set when the view is selectable.
QCursor EdTextView::cursorAt(QPointF position) const
{
    // A view that cannot be selected shows no text cursors at all.
    if (!isSelectable())
        return QCursor(Qt::ArrowCursor);
    const QRectF visible = visibleRect();
    // Adds the scroll offset and takes off the gutter: with a gutter of 40 and the text scrolled
    // to (0, 300), the point (60, 20) becomes (20, 320).
    const QPointF inContainer(position.x() + visible.x() - gutterWidth(),
                              position.y() + visible.y());
    const qsizetype length = m_contentManager->length();
    if (length == 0)
        return QCursor(Qt::IBeamCursor);
    // The caret location nearest the point lies on either side of the character under it.
    const qsizetype caret = m_layoutManager->caretLocation(inContainer).offset;
    const TextStorage &storage = m_contentManager->textStorage();
    // Over the right half of character 7 the caret is 8, so 8 is tried first and then 7. At either
    // end of the text one of the two is out of range and is skipped.
    for (const qsizetype index : {caret, caret - 1}) {
        if (index < 0 || index >= length)
            continue;
        const Attributes attributes = storage.attributes(index);
        const QVariant own = attributes.value(CursorAttributeName);
        // A value that is not a QCursor counts as none, so a link under it still shows the hand.
        const bool hasOwn = own.userType() == QMetaType::QCursor;
        if (!hasOwn && !attributes.contains(Attr::Link))
            continue;
        const std::optional<QRectF> character =
            textSegmentFrame(*m_layoutManager, TextRange::fromOffsets(index, index + 1));
        // The nearest caret may be far from the pointer, as in the blank space after a line that
        // ends in a link. Requiring the point to be inside the character's frame keeps the hand
        // off that space.
        if (!character || !character->contains(inContainer))
            continue;
        // A run's own cursor is laid over the link's hand.
        return hasOwn ? own.value<QCursor>() : QCursor(Qt::PointingHandCursor);
    }
    return QCursor(Qt::IBeamCursor);
}

} // namespace editor
