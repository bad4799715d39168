#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>

class QKeyEvent;

namespace editor {

/// One entry of a key map: a key, or a platform standard key, and the command it sends.
struct EdKeyBinding
{
    /// Matched with `QKeyEvent::matches()`, so the desktop's own bindings for it count. Unknown
    /// when the entry names a key.
    QKeySequence::StandardKey standardKey = QKeySequence::UnknownKey;
    /// A key with its modifiers, matched exactly (the keypad flag aside). Used when the entry
    /// names no standard key.
    QKeyCombination key;
    /// The command, as a selector name such as "moveLeft:".
    QString selector;
};

/**
 * What a key press in the editor means: a command selector, text to insert, or nothing of ours.
 *
 * The standard map follows the conventions of the Linux desktop (Ctrl-based shortcuts, Home and
 * End, Ctrl+Backspace, Shift+Delete), through the desktop's standard keys where Qt has them. The
 * emacs map lays the emacs editing keys (Ctrl+A, Ctrl+E, Ctrl+K, Ctrl+Y, Alt+F, ...) over it; it
 * is optional because those keys are the desktop's shortcuts otherwise.
 *
 * The table needs no widget: a `QKeyEvent` made by hand is matched like a real one.
 */
class EdKeyBindings
{
public:
    EdKeyBindings() = default;
    explicit EdKeyBindings(QList<EdKeyBinding> bindings) : m_bindings(std::move(bindings)) {}

    static const EdKeyBindings &standard();
    static const EdKeyBindings &emacs();

    /// The selector bound to the key event; empty when the key is not bound. The first matching
    /// entry wins.
    QString selector(const QKeyEvent &event) const;
    /// The same for a key typed with modifiers.
    QString selector(QKeyCombination key) const;
    /// Whether the event types text that the editor inserts when no entry binds it: printable
    /// characters, without Ctrl, Alt or Meta.
    static bool insertsText(const QKeyEvent &event);

    const QList<EdKeyBinding> &bindings() const { return m_bindings; }
    bool operator==(const EdKeyBindings &other) const;

private:
    QList<EdKeyBinding> m_bindings;
};

} // namespace editor
