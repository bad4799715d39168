#pragma once

#include "text/editor/EdTextChange.h"
#include "text/editor/EdTextViewAccessibility.h"

namespace editor {

class EdTextView;

/**
 * Tells assistive technology what changes in a text view, so that a screen reader follows
 * typing: every change of the characters (inserted, removed or replaced text), every move of
 * the caret and every change of the selection, each once.
 *
 * The view owns one and hands it each assignment of its selections; it follows the characters
 * as a change observer of the view. A selection that an edit moves is announced after the
 * edit's text, as editors do, and a selection assigned again unchanged is not announced. Nothing
 * is built while no assistive technology listens (see `EdTextView::setAccessibilityAnnouncer`).
 */
class EdTextViewAccessibilityEvents final : public EdTextChangeObserver
{
public:
    explicit EdTextViewAccessibilityEvents(EdTextView &view);

    /// After every assignment of the view's selections.
    void selectionDidChange();
    void textViewDidChangeCharacters(EdTextView &view, const EdTextChange &change) override;

private:
    bool announces() const;
    /// Sends a caret event when the caret moved and a selection event when the selection
    /// changed since they were last announced.
    void announceCaret();

    EdTextView &m_view;
    EdAccessibleCaret m_announced;
    /// A selection change made inside an edit, waiting for the edit's text to go first.
    bool m_caretPending = false;
    bool m_flushQueued = false;
};

} // namespace editor
