/*
 * Checks which editor command each key press maps to, in the standard and the Emacs key maps, and
 * which presses count as typed text. The tables give a key, its modifiers and a command name, and
 * an empty name means the map leaves the key alone. One case ties the maps to the text view by
 * requiring that each bound command is among those the view lists.
 */
#include "text/editor/EdKeyBindings.h"
#include "text/editor/EdTextView.h"

#include <QKeyEvent>
#include <QtTest>

using namespace editor;

namespace {

// Both key tables share these columns. Their order and types must match what row() streams in and
// what the cases fetch, so keys and modifiers travel as plain int.
void addKeyColumns()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("selector");
}

/// One key and the command it must send; an empty command means the key is not the editor's.
void row(const char *name, Qt::Key key, Qt::KeyboardModifiers m, const char *selector)
{
    QTest::newRow(name) << int(key) << int(m) << QString::fromLatin1(selector);
}

} // namespace

class TestEdKeyBindings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standardKeys_data()
    {
        addKeyColumns();
        row("Left", Qt::Key_Left, Qt::NoModifier, "moveLeft:");
        row("Shift+Right", Qt::Key_Right, Qt::ShiftModifier, "moveRightAndModifySelection:");
        row("Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, "moveWordRight:");
        row("Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier,
            "moveWordLeftAndModifySelection:");
        row("Up", Qt::Key_Up, Qt::NoModifier, "moveUp:");
        row("Home", Qt::Key_Home, Qt::NoModifier, "moveToBeginningOfLine:");
        row("Shift+End", Qt::Key_End, Qt::ShiftModifier, "moveToEndOfLineAndModifySelection:");
        row("Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, "moveToBeginningOfDocument:");
        row("Ctrl+Shift+End", Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier,
            "moveToEndOfDocumentAndModifySelection:");
        row("Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, "moveToEndOfParagraph:");
        row("PageDown", Qt::Key_PageDown, Qt::NoModifier, "pageDown:");
        // Qt marks keypad keys with a modifier of their own, which must not keep them from
        // matching the ordinary binding.
        row("keypad Left", Qt::Key_Left, Qt::KeypadModifier, "moveLeft:");
        row("Backspace", Qt::Key_Backspace, Qt::NoModifier, "deleteBackward:");
        // Shift changes nothing for Backspace, so a slip while typing capitals still deletes,
        // whereas Shift with Delete is a command of its own further down.
        row("Shift+Backspace", Qt::Key_Backspace, Qt::ShiftModifier, "deleteBackward:");
        row("Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, "deleteWordBackward:");
        row("Delete", Qt::Key_Delete, Qt::NoModifier, "deleteForward:");
        row("Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, "deleteWordForward:");
        row("Shift+Delete is Cut", Qt::Key_Delete, Qt::ShiftModifier, "cut:");
        row("Ctrl+C", Qt::Key_C, Qt::ControlModifier, "copy:");
        row("Ctrl+Insert is Copy", Qt::Key_Insert, Qt::ControlModifier, "copy:");
        row("Shift+Insert is Paste", Qt::Key_Insert, Qt::ShiftModifier, "paste:");
        row("Ctrl+Shift+V", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier,
            "pasteAsPlainText:");
        row("Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, "undo:");
        row("Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redo:");
        row("Ctrl+Y is Redo", Qt::Key_Y, Qt::ControlModifier, "redo:");
        row("Ctrl+A", Qt::Key_A, Qt::ControlModifier, "selectAll:");
        row("Return", Qt::Key_Return, Qt::NoModifier, "insertNewline:");
        row("keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "insertNewline:");
        row("Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "insertNewline:");
        row("Tab", Qt::Key_Tab, Qt::NoModifier, "insertTab:");
        // Qt reports Shift+Tab as Key_Backtab with Shift still set, so a binding for Key_Tab with
        // Shift would not match it.
        row("Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "insertBacktab:");
        row("Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, "complete:");
        row("Alt+/", Qt::Key_Slash, Qt::AltModifier, "complete:");
        row("Escape", Qt::Key_Escape, Qt::NoModifier, "cancelOperation:");
        // Ctrl+Space completes, but the extra Shift makes this another key. Modifiers have to
        // match, not merely include those of the binding.
        row("Ctrl+Shift+Space is not completion", Qt::Key_Space,
            Qt::ControlModifier | Qt::ShiftModifier, "");
        row("Ctrl+K is no kill", Qt::Key_K, Qt::ControlModifier, "");
        row("Ctrl+W is the window's", Qt::Key_W, Qt::ControlModifier, "");
        // Plain letters have no command; whether they are typed is decided by insertsText, checked
        // further down.
        row("letter", Qt::Key_A, Qt::NoModifier, "");
    }

    void standardKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, selector);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(EdKeyBindings::standard().selector(event), selector);
    }

    // Several keys mean something else than in the standard map: Ctrl+A moves instead of selecting
    // all, Ctrl+Y yanks instead of redoing, and Ctrl+Space sets the mark, which leaves Alt+/ for
    // completion.
    void emacsKeys_data()
    {
        addKeyColumns();
        row("Ctrl+A", Qt::Key_A, Qt::ControlModifier, "moveToBeginningOfParagraph:");
        row("Ctrl+E", Qt::Key_E, Qt::ControlModifier, "moveToEndOfParagraph:");
        row("Ctrl+K", Qt::Key_K, Qt::ControlModifier, "deleteToEndOfParagraph:");
        row("Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, "yank:");
        row("Ctrl+Space sets the mark", Qt::Key_Space, Qt::ControlModifier, "setMark:");
        row("Ctrl+W", Qt::Key_W, Qt::ControlModifier, "deleteToMark:");
        row("Alt+/ still completes", Qt::Key_Slash, Qt::AltModifier, "complete:");
        row("Alt+F", Qt::Key_F, Qt::AltModifier, "moveWordForward:");
        // Keys without an Emacs meaning of their own keep their standard command.
        row("Left as in the standard map", Qt::Key_Left, Qt::NoModifier, "moveLeft:");
    }

    void emacsKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, selector);
        // Uses the overload that takes a key combination, while the standard cases pass a whole
        // key event.
        QCOMPARE(EdKeyBindings::emacs().selector(
                     QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key))),
                 selector);
    }

    void everyBoundCommandExists()
    {
        // A key bound to a command the view does not have would do nothing.
        const QStringList commands = EdTextView::commandSelectors();
        // Takes the addresses of the two maps so that neither is copied into the list. This is one
        // loop without named rows, so the failure message has to carry the selector.
        for (const EdKeyBindings *map : {&EdKeyBindings::standard(), &EdKeyBindings::emacs()}) {
            for (const EdKeyBinding &binding : map->bindings())
                QVERIFY2(commands.contains(binding.selector), qPrintable(binding.selector));
        }
    }

    // A press inserts text only if it carries printable text and neither Ctrl nor Alt is held.
    // Shift is allowed, as it is part of typing symbols such as "<".
    void insertsText_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inserts");
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << QStringLiteral("a") << true;
        QTest::newRow("accented letter")
            << int(Qt::Key_Eacute) << 0 << QStringLiteral("\u00e9") << true;
        QTest::newRow("shifted symbol")
            << int(Qt::Key_Less) << int(Qt::ShiftModifier) << QStringLiteral("<") << true;
        // With Ctrl held, the event carries the control character 1 instead of the letter, so text
        // that is merely not empty proves nothing.
        QTest::newRow("Ctrl+letter")
            << int(Qt::Key_A) << int(Qt::ControlModifier) << QStringLiteral("\x01") << false;
        // The text here is a printable "x", so looking at the characters is not enough; the Alt
        // modifier has to rule it out.
        QTest::newRow("Alt+letter")
            << int(Qt::Key_X) << int(Qt::AltModifier) << QStringLiteral("x") << false;
        // Escape and Backspace carry control characters without any modifier, so here it is the
        // text itself that must be refused.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << QStringLiteral("\x1b") << false;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QStringLiteral("\b") << false;
        QTest::newRow("no text") << int(Qt::Key_F5) << 0 << QString() << false;
    }

    void insertsText()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, inserts);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(EdKeyBindings::insertsText(event), inserts);
    }
};

QTEST_MAIN(TestEdKeyBindings)
#include "tst_edkeybindings.moc"
