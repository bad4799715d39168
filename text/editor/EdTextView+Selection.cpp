// The selection: setting and reading it, and what every change of it announces.

#include "text/editor/EdTextView.h"

#include "text/editor/EdCompletion.h"
#include "text/editor/EdTextViewAccessibilityEvents.h"

#include "platform/foundation/Logging.h"

#include <QAccessible>

#include <algorithm>
#include <utility>

namespace editor {

using namespace textkit;

// Reads and replaces the selection held by the layout manager, and passes on each change of it.
// Character ranges are converted by the content manager, and setSelectedRange() ends in
// setSelectedTextRange(), which checks the bounds and refreshes the typing attributes.
// selectionDidChange() informs listeners in a fixed order: signal, delegate, then accessibility.
CharRange EdTextView::selectedRange() const
{
    const QList<TextSelection> selections = m_layoutManager->textSelections();
    // With several selections only the first range of the first one is reported.
    if (selections.isEmpty() || selections.first().textRanges().isEmpty())
        return {CharRange::NotFound, 0};
    return m_contentManager->charRange(selections.first().textRanges().first());
}

void EdTextView::setSelectedRange(const CharRange &range)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    // A range that does not convert is logged and the selection stays as it was.
    if (!converted) {
        const QByteArray described =
            QStringLiteral("{%1, %2}").arg(range.location).arg(range.length).toUtf8();
        qCCritical(lcEdTextView, "Invalid range %s %s", described.constData(), "setSelectedRange");
        return;
    }
    setSelectedTextRange(*converted, true);
}

void EdTextView::setSelectedTextRange(const TextRange &range, bool updateLayout)
{
    // An end equal to the document's end is allowed, so the caret can stand after the last
    // character.
    if (!isSelectable() || range.endLocation > documentRange().endLocation ||
        range.location.offset < 0)
        return;
    m_layoutManager->setTextSelections({TextSelection(range)});
    // The start is passed explicitly, because a non-empty range has no caret for
    // updateTypingAttributes() to find.
    updateTypingAttributes(range.location);
    if (updateLayout)
        setNeedsLayout();
}

QList<TextRange> EdTextView::insertionPointRanges() const
{
    QList<TextRange> carets;
    for (const TextSelection &selection : m_layoutManager->textSelections()) {
        for (const TextRange &r : selection.textRanges()) {
            if (r.isEmpty())
                carets.append(r);
        }
    }
    // Callers take first() as the earliest caret, which the selections' own order need not give.
    std::sort(carets.begin(), carets.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    return carets;
}

EdTextView::AccessibilityAnnouncer EdTextView::s_accessibilityAnnouncer =
    &QAccessible::updateAccessibility;

// Returns the previous announcer so that a caller can put it back; null restores Qt's own.
EdTextView::AccessibilityAnnouncer
EdTextView::setAccessibilityAnnouncer(AccessibilityAnnouncer announcer)
{
    return std::exchange(s_accessibilityAnnouncer,
                         announcer ? announcer : &QAccessible::updateAccessibility);
}

void EdTextView::selectionDidChange()
{
    if (!m_killing)
        m_yankingManager.resetLastDeleteAction();
    m_rangeKeptInView.reset();
    const EdNotification n{EdNotificationName::didChangeSelection(), this, {}};
    Q_EMIT didChangeSelectionNotification(n);
    m_delegateProxy.textViewDidChangeSelection(n);
    if (m_accessibilityEvents)
        m_accessibilityEvents->selectionDidChange();
    // The gutter's selected numbers follow with the next pass.
    if (m_gutterView)
        setNeedsLayout();
    // A selection that moves for any reason but typing closes the completion popup.
    if (m_shouldDimissCompletionOnSelectionChange && m_completionWindowController &&
        m_completionWindowController->isVisible()) {
        const QString typed = m_completionWindowController->keyTextBeingHandled();
        // Typing "a" keeps the popup; a digit, or a key without text, closes it.
        if (!std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetter(); }))
            cancelComplete();
    }
    updateInputMethod();
}

} // namespace editor
