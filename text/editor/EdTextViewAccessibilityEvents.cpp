// What assistive technology is told of the changes of a text view.

#include "text/editor/EdTextViewAccessibilityEvents.h"

#include "text/editor/EdTextView.h"

#include <QAccessible>

#include <algorithm>
#include <limits>
#include <utility>

namespace editor {

using namespace textkit;

namespace {

int clampedOffset(qsizetype offset)
{
    return int(std::clamp<qsizetype>(offset, -1, std::numeric_limits<int>::max()));
}

} // namespace

EdTextViewAccessibilityEvents::EdTextViewAccessibilityEvents(EdTextView &view)
    : m_view(view), m_announced(EdAccessibleCaret::of(view))
{
}

bool EdTextViewAccessibilityEvents::announces() const
{
    // Building an event costs a copy of the changed text: only for someone who listens.
    return EdTextView::s_accessibilityAnnouncer != &QAccessible::updateAccessibility ||
           QAccessible::isActive();
}

void EdTextViewAccessibilityEvents::selectionDidChange()
{
    const TextContentStorage *content = m_view.textContentManager();
    if (content && content->hasEditingTransaction() && announces()) {
        // An edit moves the selections before its text is announced; a screen reader wants the
        // new text first, then the caret that follows it. The edit's change announces the
        // caret; a transaction that changes no characters has it announced once it is over.
        m_caretPending = true;
        if (!m_flushQueued) {
            m_flushQueued = true;
            QMetaObject::invokeMethod(
                &m_view,
                [this] {
                    m_flushQueued = false;
                    if (m_caretPending)
                        announceCaret();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    announceCaret();
}

void EdTextViewAccessibilityEvents::announceCaret()
{
    m_caretPending = false;
    const EdAccessibleCaret now = EdAccessibleCaret::of(m_view);
    const EdAccessibleCaret before = std::exchange(m_announced, now);
    if (now == before || !announces())
        return;
    if (now.cursor != before.cursor && now.cursor >= 0) {
        QAccessibleTextCursorEvent event(&m_view, clampedOffset(now.cursor));
        EdTextView::s_accessibilityAnnouncer(&event);
    }
    // A caret that moves from one place to another selects nothing: only its move is told.
    const bool caretsOnly = !now.hasSelection() && !before.hasSelection() &&
                            now.selectionStart >= 0 && before.selectionStart >= 0;
    if ((now.selectionStart != before.selectionStart || now.selectionEnd != before.selectionEnd) &&
        !caretsOnly) {
        QAccessibleTextSelectionEvent event(&m_view, clampedOffset(now.selectionStart),
                                            clampedOffset(now.selectionEnd));
        if (now.cursor >= 0)
            event.setCursorPosition(clampedOffset(now.cursor));
        EdTextView::s_accessibilityAnnouncer(&event);
    }
}

void EdTextViewAccessibilityEvents::textViewDidChangeCharacters(EdTextView &view,
                                                                const EdTextChange &change)
{
    if (&view != &m_view)
        return;
    if (announces()) {
        const QString &string = view.textContentManager()->string();
        const qsizetype insertedEnd = change.insertedRange.endLocation.offset;
        const QString inserted =
            insertedEnd <= string.size()
                ? string.mid(change.insertedRange.location.offset, change.insertedRange.length())
                : QString();
        const int position = clampedOffset(change.replacedRange.location.offset);
        const int cursor = clampedOffset(EdAccessibleCaret::of(view).cursor);
        auto announce = [&](QAccessibleTextCursorEvent &&event) {
            if (cursor >= 0)
                event.setCursorPosition(cursor);
            EdTextView::s_accessibilityAnnouncer(&event);
        };
        if (change.replacedText.isEmpty() && !inserted.isEmpty())
            announce(QAccessibleTextInsertEvent(&view, position, inserted));
        else if (!change.replacedText.isEmpty() && inserted.isEmpty())
            announce(QAccessibleTextRemoveEvent(&view, position, change.replacedText));
        else if (change.replacedText != inserted)
            announce(QAccessibleTextUpdateEvent(&view, position, change.replacedText, inserted));
    }
    if (m_caretPending)
        announceCaret();
}

} // namespace editor
