#include "text/bridge/TextCoordinator_p.h"

#include "text/editor/EdTextView.h"

#include <QCoreApplication>

#include <algorithm>

namespace bridge {

using textkit::AttributedString;
using textkit::CharRange;

bool TextCoordinator::editorReflects(const AttributedString &bound, qreal lineSpacing) const
{
    return m_agreedText && m_agreedLineSpacing == lineSpacing && sameText(bound, *m_agreedText);
}

void TextCoordinator::didPushText(const AttributedString &bound, qreal lineSpacing)
{
    m_agreedText = bound;
    m_agreedLineSpacing = lineSpacing;
    // The editor now shows the bound text: what the user typed before it is gone, and writing it
    // back would undo the change just pushed.
    m_textPending = false;
}

bool TextCoordinator::shouldApplySelection(const std::optional<CharRange> &bound) const
{
    return bound && !(m_userMovedSelection && bound == m_seenSelection);
}

void TextCoordinator::didSeeSelection(const std::optional<CharRange> &bound)
{
    if (bound != m_seenSelection)
        m_userMovedSelection = false; // a change from outside has taken over
    m_seenSelection = bound;
}

AttributedString TextCoordinator::editorText() const
{
    return m_editor ? m_editor->attributedText().value_or(AttributedString()) : AttributedString();
}

AttributedString TextCoordinator::copyOfEditorText()
{
    // The value handed to the binding must not share the editor's characters: if it did, the
    // editor's next edit would copy the whole text into fresh memory, and for a long line that
    // memory comes straight from the system, page by page, on every keystroke. Copying into a
    // buffer of our own instead costs one plain copy into memory already in use: the buffer the
    // binding let go of at the previous write-back.
    const std::optional<AttributedString> shown = m_editor->attributedText();
    if (!shown)
        return AttributedString();
    const QString &source = shown->string();
    if (!m_spare.isDetached() || m_spare.capacity() < source.size()) {
        m_spare = QString();
        // Room for some typing, so that the next copies fit too.
        m_spare.reserve(source.size() + source.size() / 16 + 256);
    }
    m_spare.resize(source.size());
    std::copy_n(source.constData(), source.size(), m_spare.data());
    return AttributedString(m_spare, shown->runs());
}

std::optional<CharRange> TextCoordinator::editorSelection() const
{
    if (!m_editor)
        return std::nullopt;
    const CharRange range = m_editor->selectedRange();
    if (range.location == CharRange::NotFound)
        return std::nullopt;
    return range;
}

bool TextCoordinator::isOwnEditor(const editor::EdNotification &notification) const
{
    auto *view = qobject_cast<editor::EdTextView *>(notification.object.data());
    return view && view == m_editor;
}

void TextCoordinator::textViewDidChangeText(const editor::EdNotification &notification)
{
    if (!isOwnEditor(notification) || isUpdating)
        return;
    m_textPending = true;
    scheduleWriteBack();
}

void TextCoordinator::textViewDidChangeSelection(const editor::EdNotification &notification)
{
    if (!isOwnEditor(notification))
        return;
    if (!inUpdate)
        m_userMovedSelection = true;
    m_selectionPending = true;
    scheduleWriteBack();
}

void TextCoordinator::scheduleWriteBack()
{
    // The bindings change only after the editor has finished its own change, and several changes
    // in one turn of the event loop make one write-back: the text is read once, when it is
    // written, and never a stale copy of it.
    if (m_writeBackQueued || !m_context)
        return;
    m_writeBackQueued = true;
    QMetaObject::invokeMethod(
        m_context, [this] { writeBack(); }, Qt::QueuedConnection);
}

void TextCoordinator::writeBack()
{
    m_writeBackQueued = false;
    if (!m_editor) {
        m_textPending = m_selectionPending = false;
        return;
    }
    // The text goes first, so that a selection written after it falls within it. A binding
    // changed from outside since the two last agreed keeps that change: its update, still to
    // come, puts it into the editor, and writing the editor's older text over it would lose it.
    if (m_textPending) {
        m_textPending = false;
        if (!m_agreedText || sameText(parent.text.get(), *m_agreedText)) {
            const AttributedString value = copyOfEditorText();
            // The binding lets go of its previous value now: its buffer is the next spare.
            QString previous = m_agreedText ? m_agreedText->string() : QString();
            m_agreedText = value;
            parent.text.set(value);
            m_spare = std::move(previous);
        }
    }
    if (m_selectionPending) {
        m_selectionPending = false;
        if (parent.selection.get() == m_seenSelection) {
            const std::optional<CharRange> value = editorSelection();
            m_seenSelection = value;
            m_userMovedSelection = false;
            parent.selection.set(value);
        }
    }
}

void TextCoordinator::handOverPendingWriteBacks()
{
    // Written from the event loop, not from inside the view's destruction, where whoever owns
    // the bindings may be half gone too.
    if (!QCoreApplication::instance()) {
        m_textPending = m_selectionPending = false;
        return;
    }
    if (m_textPending && m_editor) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [binding = parent.text, value = editorText()] { binding.set(value); },
            Qt::QueuedConnection);
    }
    if (m_selectionPending && m_editor) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [binding = parent.selection, value = editorSelection()] { binding.set(value); },
            Qt::QueuedConnection);
    }
    m_textPending = m_selectionPending = false;
}

} // namespace bridge
