// The editor's key maps: what each key press sends.

#include "text/editor/EdKeyBindings.h"

#include <QKeyEvent>

namespace editor {

namespace {

// Fills an entry that selector() resolves through QKeyEvent::matches(). The combination stays at
// its default and is never read there, because a standard key other than UnknownKey takes the
// first branch.
EdKeyBinding standardKey(QKeySequence::StandardKey key, const char *selector)
{
    return EdKeyBinding{key, QKeyCombination(), QString::fromLatin1(selector)};
}

// Fills an entry for one exact combination. UnknownKey is the marker that sends selector() to its
// comparison of key and modifiers instead of matches().
EdKeyBinding key(QKeyCombination combination, const char *selector)
{
    return EdKeyBinding{QKeySequence::UnknownKey, combination, QString::fromLatin1(selector)};
}

// Flags removed from the pressed modifiers before an exact comparison. The Enter key of the number
// pad arrives with KeypadModifier, so without this the plain Key_Enter entry would not match it.
// Table entries are not stripped in the same way, so an entry must not carry either flag.
constexpr Qt::KeyboardModifiers kIgnoredModifiers = Qt::KeypadModifier | Qt::GroupSwitchModifier;

// Exact entries need one line per modifier state: Shift+Backspace does not fall back to the plain
// Backspace entry, and Return and Enter are separate keys. Shift+Delete likewise cannot reach
// "deleteForward:", whose entry has no modifiers. Where a desktop's standard key and an exact
// entry cover the same press, the one listed earlier decides.
QList<EdKeyBinding> standardBindings()
{
    using SK = QKeySequence;
    return {
        // Movement and selection, by the desktop's own keys.
        standardKey(SK::MoveToNextChar, "moveRight:"),
        standardKey(SK::MoveToPreviousChar, "moveLeft:"),
        standardKey(SK::MoveToNextWord, "moveWordRight:"),
        standardKey(SK::MoveToPreviousWord, "moveWordLeft:"),
        standardKey(SK::MoveToNextLine, "moveDown:"),
        standardKey(SK::MoveToPreviousLine, "moveUp:"),
        standardKey(SK::MoveToStartOfLine, "moveToBeginningOfLine:"),
        standardKey(SK::MoveToEndOfLine, "moveToEndOfLine:"),
        standardKey(SK::MoveToStartOfBlock, "moveToBeginningOfParagraph:"),
        standardKey(SK::MoveToEndOfBlock, "moveToEndOfParagraph:"),
        standardKey(SK::MoveToStartOfDocument, "moveToBeginningOfDocument:"),
        standardKey(SK::MoveToEndOfDocument, "moveToEndOfDocument:"),
        standardKey(SK::MoveToNextPage, "pageDown:"),
        standardKey(SK::MoveToPreviousPage, "pageUp:"),
        standardKey(SK::SelectNextChar, "moveRightAndModifySelection:"),
        standardKey(SK::SelectPreviousChar, "moveLeftAndModifySelection:"),
        standardKey(SK::SelectNextWord, "moveWordRightAndModifySelection:"),
        standardKey(SK::SelectPreviousWord, "moveWordLeftAndModifySelection:"),
        standardKey(SK::SelectNextLine, "moveDownAndModifySelection:"),
        standardKey(SK::SelectPreviousLine, "moveUpAndModifySelection:"),
        standardKey(SK::SelectStartOfLine, "moveToBeginningOfLineAndModifySelection:"),
        standardKey(SK::SelectEndOfLine, "moveToEndOfLineAndModifySelection:"),
        standardKey(SK::SelectStartOfBlock, "moveToBeginningOfParagraphAndModifySelection:"),
        standardKey(SK::SelectEndOfBlock, "moveToEndOfParagraphAndModifySelection:"),
        standardKey(SK::SelectStartOfDocument, "moveToBeginningOfDocumentAndModifySelection:"),
        standardKey(SK::SelectEndOfDocument, "moveToEndOfDocumentAndModifySelection:"),
        standardKey(SK::SelectNextPage, "pageDownAndModifySelection:"),
        standardKey(SK::SelectPreviousPage, "pageUpAndModifySelection:"),
        standardKey(SK::SelectAll, "selectAll:"),
        // Paragraph steps, as GTK and KDE editors have them.
        key(Qt::CTRL | Qt::Key_Up, "moveToBeginningOfParagraph:"),
        key(Qt::CTRL | Qt::Key_Down, "moveToEndOfParagraph:"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Up, "moveParagraphBackwardAndModifySelection:"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Down, "moveParagraphForwardAndModifySelection:"),

        // Deletion. Shift+Delete is Cut (below, through the standard key).
        standardKey(SK::DeleteStartOfWord, "deleteWordBackward:"),
        standardKey(SK::DeleteEndOfWord, "deleteWordForward:"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace, "deleteToBeginningOfLine:"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete, "deleteToEndOfLine:"),
        key(QKeyCombination(Qt::Key_Backspace), "deleteBackward:"),
        key(Qt::SHIFT | Qt::Key_Backspace, "deleteBackward:"),
        key(QKeyCombination(Qt::Key_Delete), "deleteForward:"),

        // The pasteboard and undo.
        standardKey(SK::Cut, "cut:"),
        standardKey(SK::Copy, "copy:"),
        standardKey(SK::Paste, "paste:"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_V, "pasteAsPlainText:"),
        standardKey(SK::Undo, "undo:"),
        standardKey(SK::Redo, "redo:"),
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "redo:"),
        key(Qt::CTRL | Qt::Key_Y, "redo:"),

        // Insertion. Shift+Enter is a new line too: a line separator is no character for an
        // SVG text.
        key(QKeyCombination(Qt::Key_Return), "insertNewline:"),
        key(QKeyCombination(Qt::Key_Enter), "insertNewline:"),
        key(Qt::SHIFT | Qt::Key_Return, "insertNewline:"),
        key(Qt::SHIFT | Qt::Key_Enter, "insertNewline:"),
        key(QKeyCombination(Qt::Key_Tab), "insertTab:"),
        key(QKeyCombination(Qt::Key_Backtab), "insertBacktab:"),
        key(Qt::SHIFT | Qt::Key_Backtab, "insertBacktab:"),

        // Completion. Ctrl+Space is often taken by the input method switcher: Alt+/ as well.
        // Escape asks for completion, or closes the popup that shows.
        key(Qt::CTRL | Qt::Key_Space, "complete:"),
        key(Qt::ALT | Qt::Key_Slash, "complete:"),
        key(QKeyCombination(Qt::Key_Escape), "cancelOperation:"),
    };
}

// Holds only the keys that differ from the standard map; whatever is not listed here, such as
// Ctrl+Shift+V, falls through to the standard entries behind them.
QList<EdKeyBinding> emacsBindings()
{
    QList<EdKeyBinding> bindings = {
        key(Qt::CTRL | Qt::Key_A, "moveToBeginningOfParagraph:"),
        key(Qt::CTRL | Qt::Key_E, "moveToEndOfParagraph:"),
        key(Qt::CTRL | Qt::Key_F, "moveForward:"),
        key(Qt::CTRL | Qt::Key_B, "moveBackward:"),
        key(Qt::CTRL | Qt::Key_N, "moveDown:"),
        key(Qt::CTRL | Qt::Key_P, "moveUp:"),
        key(Qt::ALT | Qt::Key_F, "moveWordForward:"),
        key(Qt::ALT | Qt::Key_B, "moveWordBackward:"),
        key(Qt::CTRL | Qt::Key_V, "pageDown:"),
        key(Qt::ALT | Qt::Key_V, "pageUp:"),
        key(Qt::CTRL | Qt::Key_L, "centerSelectionInVisibleArea:"),
        key(Qt::CTRL | Qt::Key_D, "deleteForward:"),
        key(Qt::CTRL | Qt::Key_H, "deleteBackward:"),
        key(Qt::ALT | Qt::Key_D, "deleteWordForward:"),
        key(Qt::ALT | Qt::Key_Backspace, "deleteWordBackward:"),
        key(Qt::CTRL | Qt::Key_K, "deleteToEndOfParagraph:"),
        key(Qt::CTRL | Qt::Key_Space, "setMark:"),
        key(Qt::CTRL | Qt::Key_W, "deleteToMark:"),
        key(Qt::CTRL | Qt::Key_Y, "yank:"),
        key(Qt::CTRL | Qt::Key_Slash, "undo:"),
        key(Qt::ALT | Qt::Key_U, "uppercaseWord:"),
        key(Qt::ALT | Qt::Key_L, "lowercaseWord:"),
        key(Qt::ALT | Qt::Key_C, "capitalizeWord:"),
    };
    // The standard entries must come last, since selector() stops at the first match. Ctrl+Y
    // occurs in both lists and gives "yank:" here, not "redo:"; Ctrl+Space gives "setMark:", which
    // leaves Alt+/ for "complete:".
    bindings += standardBindings();
    return bindings;
}

} // namespace

// The table is built on the first call and then shared, so the returned reference stays valid
// until static objects are destroyed at exit.
const EdKeyBindings &EdKeyBindings::standard()
{
    static const EdKeyBindings bindings(standardBindings());
    return bindings;
}

const EdKeyBindings &EdKeyBindings::emacs()
{
    static const EdKeyBindings bindings(emacsBindings());
    return bindings;
}

// Walks the table from the front, so the cost grows with its length and the order of entries
// settles conflicts. It looks only at the key and modifiers and does not check the event type.
QString EdKeyBindings::selector(const QKeyEvent &event) const
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~kIgnoredModifiers;
    const auto pressed = Qt::Key(event.key());
    for (const EdKeyBinding &binding : m_bindings) {
        if (binding.standardKey != QKeySequence::UnknownKey) {
            // The whole event goes in, with its modifiers unstripped. Which combinations count is
            // decided by the platform, so the same table can give different selectors for one
            // press on different desktops.
            if (event.matches(binding.standardKey))
                return binding.selector;
        } else if (binding.key.key() == pressed && binding.key.keyboardModifiers() == modifiers) {
            // Modifiers must be equal, not merely included: Ctrl+Shift+Z does not match an entry
            // for Ctrl+Z, which lets the two carry different commands.
            return binding.selector;
        }
    }
    // Unbound keys give a null string, for which isEmpty() holds. A caller can then ask
    // insertsText() whether the press is typing.
    return QString();
}

// Wraps the combination in a key press without text and hands it to the event overload, so both
// follow the same rules. In the emacs map Ctrl+A gives "moveToBeginningOfParagraph:" by this route
// too.
QString EdKeyBindings::selector(QKeyCombination key) const
{
    const QKeyEvent event(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    return selector(event);
}

// Looks at the event alone and knows nothing of the table, so selector() has to be asked first;
// otherwise a bound key that also carries printable text would be inserted.
bool EdKeyBindings::insertsText(const QKeyEvent &event)
{
    // Shift and the group switch are left out of this mask because they take part in ordinary
    // typing: Shift+A has to pass and insert "A".
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // Presses of a modifier alone, arrows and function keys normally carry no text.
    if (text.isEmpty())
        return false;
    // One control character rejects the whole string. Tab carries "\t" and so is refused here; it
    // works through its "insertTab:" entry. The loop sees UTF-16 units, and the halves of a
    // surrogate pair have a category of their own, so characters outside the basic plane pass.
    for (const QChar c : text) {
        // Control characters (Backspace, Escape, Delete and the like) are keys, not text.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Equality depends on order: two maps with the same entries in a different sequence are unequal,
// as they may resolve a conflicting key differently.
bool EdKeyBindings::operator==(const EdKeyBindings &other) const
{
    // Equal sizes are also what makes indexing the other list by i valid below.
    if (m_bindings.size() != other.m_bindings.size())
        return false;
    for (qsizetype i = 0; i < m_bindings.size(); ++i) {
        const EdKeyBinding &a = m_bindings.at(i);
        const EdKeyBinding &b = other.m_bindings.at(i);
        if (a.standardKey != b.standardKey || a.key != b.key || a.selector != b.selector)
            return false;
    }
    return true;
}

} // namespace editor
