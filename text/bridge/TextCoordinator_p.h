#pragma once

// The editor's delegate inside `TextView`: it writes the editor's changes back into the
// bindings and remembers what the editor and the bindings last agreed on. Private to the bridge.

#include "text/bridge/TextViewRepresentable_p.h"

#include "text/editor/EdTextViewDelegate.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace editor {
class EdTextView;
}

namespace bridge {

/**
 * Receives the editor's change notifications and writes the changes back, on a later turn of the
 * event loop, into the bindings of the latest representable (`parent`).
 *
 * The editor's text is pushed from the binding only when the bound value differs from the value
 * the two last agreed on: the value last written back, or last pushed. A flag that merely marks
 * "the last update came from the editor" would be left set by a write-back that caused no update,
 * and would then swallow the next change from outside.
 */
class TextCoordinator final : public editor::EdTextViewDelegate
{
public:
    /// `context` runs the queued write-backs; they are dropped if it goes first.
    explicit TextCoordinator(QObject *context) : m_context(context) {}

    void setEditor(editor::EdTextView *editor) { m_editor = editor; }

    /// The latest representable; write-backs go to its bindings.
    TextViewRepresentable parent;
    /// True while the bridge itself sets the editor's text: the editor's text notifications are
    /// not the user's then.
    bool isUpdating = false;
    /// True during a whole update: selection changes made by it are not the user's.
    bool inUpdate = false;

    /// True when the editor already shows `bound` with the given line spacing, so that pushing
    /// it again would only cost a whole-text replacement and the undo history.
    bool editorReflects(const textkit::AttributedString &bound, qreal lineSpacing) const;
    /// Records that the editor now shows `bound`; a text write-back still pending is moot.
    void didPushText(const textkit::AttributedString &bound, qreal lineSpacing);

    /// Whether an update should give the editor the bound selection. Not when the user moved the
    /// selection since and the binding has not changed from outside meanwhile: the binding is
    /// only behind, and its write-back is on its way.
    bool shouldApplySelection(const std::optional<textkit::CharRange> &bound) const;
    /// Records the bound selection that an update has seen (and applied where due).
    void didSeeSelection(const std::optional<textkit::CharRange> &bound);

    /// Writes what is pending into the bindings now.
    void writeBack();
    /// Called as the view goes away: reads what is still pending from the editor now and writes
    /// it into the bindings from the event loop, after the view is gone.
    void handOverPendingWriteBacks();

    void textViewDidChangeText(const editor::EdNotification &notification) override;
    void textViewDidChangeSelection(const editor::EdNotification &notification) override;

private:
    bool isOwnEditor(const editor::EdNotification &notification) const;
    void scheduleWriteBack();
    textkit::AttributedString editorText() const;
    textkit::AttributedString copyOfEditorText();
    std::optional<textkit::CharRange> editorSelection() const;

    QPointer<QObject> m_context;
    QPointer<editor::EdTextView> m_editor;

    std::optional<textkit::AttributedString> m_agreedText;
    /// Memory for the next write-back's copy of the text, once nobody else holds it.
    QString m_spare;
    qreal m_agreedLineSpacing = 0.0;
    std::optional<textkit::CharRange> m_seenSelection;
    bool m_userMovedSelection = false;

    bool m_textPending = false;
    bool m_selectionPending = false;
    bool m_writeBackQueued = false;
};

} // namespace bridge
