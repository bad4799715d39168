// Typing, key bindings, input methods and the editing commands, through real key and
// input-method events on a shown view.

#include "EdViewTestSupport.h"

#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/SeamDoubles.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextCharFormat>
#include <QtTest>
#include <QVBoxLayout>

using namespace editor;
using edtest::select;
using edtest::selections;
using edtest::ShownView;
using textkit::CharRange;
using textkit::TextRange;

namespace {

// Refuses each change it is asked about, so a command that goes through consent leaves the text as
// it was.
class Refusing : public EdTextViewDelegate
{
public:
    bool shouldChangeText(EdTextView *, const TextRange &, const std::optional<QString> &) override
    {
        return false;
    }
};

/// Refuses only changes that touch the given offset.
class RefusingAt : public EdTextViewDelegate
{
public:
    explicit RefusingAt(qsizetype offset) : m_offset(offset) {}
    bool shouldChangeText(EdTextView *, const TextRange &range,
                          const std::optional<QString> &) override
    {
        // Both ends count as touching. With 13 refused, a caret at 13 (13 to 13) and a range from
        // 8 to 13 are refused, while 4 to 7 is allowed.
        return !(range.location.offset <= m_offset && m_offset <= range.endLocation.offset);
    }

private:
    qsizetype m_offset;
};

// Sends one step of a composition, as an input method does each time its uncommitted text changes.
// The event goes to the view itself, not to the viewport as mouse events do. It carries the whole
// composition so far, not only what was added.
void sendPreedit(EdTextView &view, const QString &preedit, int cursor)
{
    QList<QInputMethodEvent::Attribute> attributes;
    // A length of 1 makes the cursor visible; in Qt a length of 0 hides it.
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1, QVariant());
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    // The underline covers the whole composition, counted from its own start and not from the
    // text's.
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0,
                                               int(preedit.size()), underline);
    QInputMethodEvent event(preedit, attributes);
    QCoreApplication::sendEvent(&view, &event);
}

void sendCommit(EdTextView &view, const QString &commit)
{
    // The event's composition text is empty, so the same event that inserts the commit also ends a
    // composition that is under way.
    QInputMethodEvent event;
    event.setCommitString(commit);
    QCoreApplication::sendEvent(&view, &event);
}

/// What the view answers the input method, asked as the input method asks.
QVariant imQuery(EdTextView &view, Qt::InputMethodQuery query)
{
    // The view fills in the answer while the event is being sent; a query it does not answer comes
    // back as an invalid variant.
    QInputMethodQueryEvent event(query);
    QCoreApplication::sendEvent(&view, &event);
    return event.value(query);
}

/// How many undo steps the view's undo manager holds.
int undoDepth(EdTextView &view)
{
    platform::UndoManager *undo = view.undoManager();
    int steps = 0;
    // Steps are counted by undoing them, so a call leaves the text as it was before the first
    // step, and callers check that text next. The limit of 100 ends the loop should the manager go
    // on offering undos.
    while (undo->canUndo() && steps < 100) {
        undo->undo();
        ++steps;
    }
    return steps;
}

} // namespace

/// One way of changing a view, for tables.
using ViewEdit = std::function<void(EdTextView &)>;
// Lets a QVariant, and with it a test table, hold the function. Qt needs the declaration outside
// any namespace, which is why the alias is not among the helpers above.
Q_DECLARE_METATYPE(ViewEdit)

class TestEdTextViewInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { edtest::useHome(m_home); }

    // ---- Typing --------------------------------------------------------------------------------

    void typingIsOneUndoStep()
    {
        ShownView v;
        // Three key presses one after the other make one step: a single undo empties the text.
        QTest::keyClicks(&v.view, QStringLiteral("abc"));
        QCOMPARE(v.text(), QStringLiteral("abc"));
        QCOMPARE(selections(v.view), QStringLiteral("3"));
        v.view.undo();
        QCOMPARE(v.text(), QString());
    }

    void undoStepsAUserExpects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("carets");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QString>("after");
        // The text expected after each Ctrl+Z in turn, newest step first. The list has to be
        // complete, since the test ends by checking that nothing is left to undo.
        QTest::addColumn<QStringList>("undone");
        const auto row = [](const char *name, const char *text, const char *carets,
                            const QStringList &input, const char *after,
                            const QStringList &undone) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromLatin1(carets) << input
                                << QString::fromUtf8(after) << undone;
        };
        // Words in angle brackets are keys; anything else is typed.
        row("cut after typing", "", "0", {"abc", "<S-Left>", "<C-X>"}, "ab", {"abc", ""});
        // Shift+Left selects the "c" just typed and Delete removes it as a step of its own, so the
        // first undo gives "abc" and the second takes the typing.
        row("delete after typing", "", "0", {"abc", "<S-Left>", "<Delete>"}, "ab", {"abc", ""});
        // The paste inserts "XY", the text the test puts on its clipboard, and parts the typing
        // before it from the typing after it: three steps.
        row("paste between typing", "", "0", {"ab", "<C-V>", "cd"}, "abXYcd", {"abXY", "ab", ""});
        row("backspaces after typing", "", "0", {"hello", "<Backspace>", "<Backspace>"}, "hel",
            {"hello", ""});
        // The kind of edit changes twice, from typing to deleting and back, and each change starts
        // a new step: "xy" goes first, then the two backspaces are undone, then "abc" goes.
        row("typing after backspaces", "", "0", {"abc", "<Backspace>", "<Backspace>", "xy"}, "axy",
            {"a", "abc", ""});
        row("deletes forward in a row", "abcdef", "2", {"<Delete>", "<Delete>", "<Delete>"}, "abf",
            {"abcdef"});
        row("word deletions in a row", "one two three", "13", {"<C-Backspace>", "<C-Backspace>"},
            "one ", {"one two three"});
        // Two backspaces with arrow keys between them do not merge. The first removes "f"; the
        // caret then moves from 5 to 3 and the second removes "c", which leaves "abde".
        row("deletions apart", "abcdef", "6", {"<Backspace>", "<Left>", "<Left>", "<Backspace>"},
            "abde", {"abcde", "abcdef"});
        row("typing at two carets", "one two", "3 7", {"abc"}, "oneabc twoabc", {"one two"});
        row("backspaces at two carets after typing", "one two", "3 7", {"abc", "<Backspace>"},
            "oneab twoab", {"oneabc twoabc", "one two"});
        // Down on the only line takes both carets to its end, where they become one, so "c" is
        // typed once. It is also a new step, apart from the typing at two carets.
        row("typing at two carets, then at one", "one two", "3 7", {"ab", "<Down>", "c"},
            "oneab twoabc", {"oneab twoab", "one two"});
    }

    void undoStepsAUserExpects()
    {
        QFETCH(QString, text);
        QFETCH(QString, carets);
        QFETCH(QStringList, input);
        QFETCH(QString, after);
        QFETCH(QStringList, undone);
        // Paste takes its "XY" from here, and what a row cuts goes here too, so the outcome does
        // not depend on the desktop's clipboard.
        platform::ui::RecordingClipboard clipboard;
        clipboard.setText(QStringLiteral("XY"));
        ShownView v(text);
        select(v.view, carets);
        const QHash<QString, QKeyCombination> keys = {
            {QStringLiteral("<S-Left>"), Qt::SHIFT | Qt::Key_Left},
            {QStringLiteral("<Left>"), QKeyCombination(Qt::Key_Left)},
            {QStringLiteral("<Down>"), QKeyCombination(Qt::Key_Down)},
            {QStringLiteral("<C-X>"), Qt::CTRL | Qt::Key_X},
            {QStringLiteral("<C-V>"), Qt::CTRL | Qt::Key_V},
            {QStringLiteral("<Delete>"), QKeyCombination(Qt::Key_Delete)},
            {QStringLiteral("<Backspace>"), QKeyCombination(Qt::Key_Backspace)},
            {QStringLiteral("<C-Backspace>"), Qt::CTRL | Qt::Key_Backspace},
        };
        // A step found in the table is pressed as one key; anything else is typed character by
        // character. A key name missing from the table would therefore be typed out as text,
        // brackets and all.
        for (const QString &step : std::as_const(input)) {
            if (keys.contains(step))
                QTest::keyClick(&v.view, keys[step].key(), keys[step].keyboardModifiers());
            else
                QTest::keyClicks(&v.view, step);
        }
        QCOMPARE(v.text(), after);
        for (const QString &expected : std::as_const(undone)) {
            QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(v.text(), expected);
        }
        QVERIFY(!v.view.undoManager()->canUndo());
    }

    void typingGoesToEveryCaretAndSelection()
    {
        ShownView v(QStringLiteral("one two three"));
        // Two carets with a selection between them. The key inserts at 0 and at 13 and replaces
        // "two", giving "xone x threex", and one undo takes back all three.
        select(v.view, QStringLiteral("0 4-7 13"));
        QTest::keyClick(&v.view, Qt::Key_X);
        QCOMPARE(v.text(), QStringLiteral("xone x threex"));
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("one two three"));
    }

    void aRefusedTargetBlocksTheTypingAtEveryTarget()
    {
        ShownView v(QStringLiteral("one two three"));
        // Only the caret at 13 is refused; 0 and 4 to 7 would be allowed by themselves. The typing
        // still changes nothing anywhere and leaves no undo step, so one refusal counts for all
        // the targets.
        RefusingAt refusing(13);
        v.view.setDelegate(&refusing);
        select(v.view, QStringLiteral("0 4-7 13"));
        QTest::keyClick(&v.view, Qt::Key_X);
        QCOMPARE(v.text(), QStringLiteral("one two three"));
        QVERIFY(!v.view.undoManager()->canUndo());
    }

    void undoSplitsAroundANewline()
    {
        ShownView v;
        QTest::keyClicks(&v.view, QStringLiteral("ab"));
        // Return makes a step of its own between the runs of typing, so three undos are needed:
        // for "cd", for the newline, then for "ab".
        QTest::keyClick(&v.view, Qt::Key_Return);
        QTest::keyClicks(&v.view, QStringLiteral("cd"));
        QCOMPARE(v.text(), QStringLiteral("ab\ncd"));
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("ab\n"));
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("ab"));
        v.view.undo();
        QCOMPARE(v.text(), QString());
    }

    void tabIsTypedAndShiftTabTypesNothing()
    {
        // A second widget that takes focus is needed to tell whether Tab was typed or moved the
        // focus on.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new EdTextView;
        auto *other = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, and activation can come
        // some time after show, so both are waited for.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_A);
        QTest::keyClick(view, Qt::Key_Tab);
        // Shift+Tab arrives in Qt as the Backtab key with Shift held, which is a different key
        // from Tab and has to be caught as well.
        QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(view->text().value_or(QString()), QStringLiteral("a\t"));
        // Neither key moved the focus to the line edit.
        QVERIFY(view->hasFocus());
        QVERIFY(!other->hasFocus());
        // A read-only view lets Tab move the focus on.
        view->setIsEditable(false);
        QTest::keyClick(view, Qt::Key_Tab);
        QTRY_VERIFY(other->hasFocus());
    }

    void backspaceAtThreeCaretsIsOneStep()
    {
        ShownView v(QStringLiteral("abcdef"));
        // Each caret takes the character before it: "a", "c" and "e" go. The offsets are those of
        // the text before the key, so one removal must not shift the place of the next.
        select(v.view, QStringLiteral("1 3 5"));
        QTest::keyClick(&v.view, Qt::Key_Backspace);
        QCOMPARE(v.text(), QStringLiteral("bdf"));
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("abcdef"));
    }

    void deleteWithSeveralSelectionsDeletesWhatWasSelected()
    {
        ShownView v(QStringLiteral("one two three"));
        select(v.view, QStringLiteral("0-3 8-13"));
        // Both ranges go in one step, so a single undo restores the text and leaves nothing more
        // to undo.
        QVERIFY(v.view.doCommandBySelector(QStringLiteral("delete:")));
        QCOMPARE(v.text(), QStringLiteral(" two "));
        QCOMPARE(v.view.yankingManager().currentKill(), QString()); // no kill ring
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("one two three"));
        QVERIFY(!v.view.undoManager()->canUndo());
    }

    void caretsThatMeetBecomeOne()
    {
        ShownView v(QStringLiteral("ab"));
        select(v.view, QStringLiteral("0 1"));
        // The caret at 0 cannot move and the one at 1 arrives at the same place. If both were
        // kept, the next key would type twice and give "xxab".
        QTest::keyClick(&v.view, Qt::Key_Left);
        QCOMPARE(selections(v.view), QStringLiteral("0"));
        QTest::keyClick(&v.view, Qt::Key_X);
        QCOMPARE(v.text(), QStringLiteral("xab"));
    }

    void movement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("after");
        const auto row = [](const char *name, const char *text, const char *before,
                            QStringList commands, const char *after) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromLatin1(before)
                                << commands << QString::fromLatin1(after);
        };
        // Offsets 1 and 4 are both one character into their lines, which start at 0, 3 and 6, so
        // they move to 4 and 7.
        row("two carets down", "ab\ncd\nef", "1 4", {"moveDown:"}, "4 7");
        row("two carets to their line ends", "abc\ndef", "1 5", {"moveToEndOfLine:"}, "3 7");
        // The caret already stands at the line's end. It stays at 3 instead of going on to the
        // next line's end at 7.
        row("line end is confined", "abc\ndef", "3", {"moveToEndOfLine:"}, "3");
        row("extend left three times", "abcdef", "4",
            {"moveLeftAndModifySelection:", "moveLeftAndModifySelection:",
             "moveLeftAndModifySelection:"},
            "1-4");
        // Moving right from a selection goes to its end, 3, and not one character beyond it.
        row("right collapses a selection", "abcdef", "1-3", {"moveRight:"}, "3");
        row("word right", "one two", "0", {"moveWordRight:"}, "3");
        row("word left from inside a word", "one two", "6", {"moveWordLeft:"}, "4");
        row("up keeps the column", "abc\ndef", "5", {"moveUp:"}, "1");
        row("paragraph start is confined", "abc\ndef", "6", {"moveToBeginningOfParagraph:"}, "4");
        row("extend to the document end", "abc\ndef", "1",
            {"moveToEndOfDocumentAndModifySelection:"}, "1-7");
        row("carets meeting at the start merge", "abc", "1 2", {"moveToBeginningOfDocument:"}, "0");
        // Extending gives 1 to 6 and 3 to 6, which overlap and become one selection.
        row("extended selections that overlap merge", "abcdef", "1 3",
            {"moveToEndOfLineAndModifySelection:"}, "1-6");
        // Of the two carets only the one at 5 counts: its word, "two", is selected and the caret
        // at 0 is dropped.
        row("select word keeps the last selection only", "one two", "0 5", {"selectWord:"}, "4-7");
        // Having no selection at all is a valid state. The command still reports that it was
        // handled but does not create a caret.
        row("no selection stays none", "abc", "", {"moveRight:"}, "");
    }

    void movement()
    {
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(QStringList, commands);
        QFETCH(QString, after);
        ShownView v(text);
        select(v.view, before);
        for (const QString &command : std::as_const(commands))
            QVERIFY(v.view.doCommandBySelector(command));
        QCOMPARE(selections(v.view), after);
        // A movement command must not edit, whatever it does to the selections.
        QCOMPARE(v.text(), text);
    }

    void arrowsStopOnlyBetweenCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        // The emoji takes units 2 and 3, so 3 is a place where no caret may stop. The Hebrew
        // letter before it runs right to left, which makes the order on the screen differ from the
        // order in the text there.
        QTest::newRow("emoji after Hebrew, rightwards")
            << QStringLiteral("x\u05dd\U0001F600y") << 1 << int(Qt::Key_Right);
        QTest::newRow("emoji after Hebrew, leftwards")
            << QStringLiteral("x\u05dd\U0001F600y") << 5 << int(Qt::Key_Left);
        // The accent at 4 belongs to the "e" at 3, so a caret coming from 5 has to pass 4 by.
        QTest::newRow("accent after Hebrew, leftwards")
            << QStringLiteral("x\u05dd e\u0301y") << 5 << int(Qt::Key_Left);
        QTest::newRow("accent after Hebrew, rightwards")
            << QStringLiteral("x\u05dd e\u0301y") << 0 << int(Qt::Key_Right);
        // The thumb and its skin tone are four units, 8 to 11, but one character: of these offsets
        // only 8 is a stop, and the next is 12. The marks on the Arabic letters belong to their
        // letters in the same way.
        QTest::newRow("Arabic with marks and an emoji")
            << QStringLiteral("ab \u0628\u064e\u0628\u0651 \U0001F44D\U0001F3FD cd") << 0
            << int(Qt::Key_Right);
        QTest::newRow("Arabic with marks and an emoji, back")
            << QStringLiteral("ab \u0628\u064e\u0628\u0651 \U0001F44D\U0001F3FD cd") << 14
            << int(Qt::Key_Left);
        // Here the line itself runs right to left, so Left moves forward from 0 and Right moves
        // back from 12, the end. The flag is two code points in four units, 5 to 8.
        QTest::newRow("right-to-left line with a flag")
            << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \U0001F1EE\U0001F1F1 e\u0301") << 0
            << int(Qt::Key_Left);
        QTest::newRow("right-to-left line with a flag, back")
            << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \U0001F1EE\U0001F1F1 e\u0301") << 12
            << int(Qt::Key_Right);
        QTest::newRow("two lines")
            << QStringLiteral("a\u05dd\U0001F600\nb\u05dd e\u0301") << 0 << int(Qt::Key_Right);
    }

    void arrowsStopOnlyBetweenCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, key);
        const auto isBoundary = [&](qsizetype at) { return edtest::isCharacterBoundary(text, at); };
        ShownView v(text);
        select(v.view, QString::number(start));
        // Press until the caret stops moving: every place it stops is between two characters,
        // and typing there leaves every character whole.
        QList<qsizetype> visited{start};
        // Three presses for each unit are more than the text needs; the limit only ends the loop
        // if the caret were to go back and forth without coming to rest.
        for (int press = 0; press < 3 * text.size(); ++press) {
            QTest::keyClick(&v.view, Qt::Key(key));
            const qsizetype at = v.view.selectedRange().location;
            QVERIFY2(isBoundary(at), qPrintable(QStringLiteral("stopped at %1").arg(at)));
            // A key that leaves the caret in place means that the end was reached. The repeated
            // place is not added to the list.
            if (at == visited.last())
                break;
            visited << at;
        }
        QVERIFY2(visited.size() > 1, "the caret never moved");
        for (const qsizetype at : std::as_const(visited)) {
            select(v.view, QString::number(at));
            QTest::keyClick(&v.view, Qt::Key_Z);
            // The letter must land at exactly the offset the caret reported, without splitting or
            // moving anything around it. The undo then gives each stop the same text to start
            // from.
            QString expected = text;
            expected.insert(at, QLatin1Char('z'));
            QCOMPARE(v.text(), expected);
            QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(v.text(), text);
        }
    }

    void homeAndEndStopBetweenCharactersOfALongLine_data()
    {
        // A line this long is laid out in pieces cut near every 4,096th unit; each row puts a
        // character across the first such place.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        /// Typed at the caret first, if any (a line feed by Return); a backspace deletes the code
        /// point after the caret.
        QTest::addColumn<QString>("typed");
        // With 4,095 letters a blank that follows is unit 4095, so unit 4096, the first after the
        // cut, is whatever the row puts behind the blank. The caret offsets of the rows that use
        // this string can be read from that count.
        const QString xs(4095, u'x');
        const QString ys(5000, u'y');
        QTest::newRow("mark after the blank at a cut")
            << xs + QStringLiteral(" \u0301") + ys << 4097 << QString();
        QTest::newRow("two marks after the blank at a cut")
            << xs + QStringLiteral(" \u0301\u0302") + ys << 4098 << QString();
        // The joiner is unit 4096 and the emoji units 4097 and 4098, which puts the caret at 4099,
        // just after the sequence.
        QTest::newRow("ZWJ sequence after the blank at a cut")
            << xs + QStringLiteral(" \u200D\U0001F469") + ys << 4099 << QString();
        QTest::newRow("mark typed after the blank at a cut")
            << xs + QStringLiteral(" ") + ys << 4096 << QStringLiteral("\u0301");
        // The backspace takes out the "a" at 4096, and the accent that stood on it is left
        // directly after the blank, across the cut.
        QTest::newRow("base between the blank at a cut and a mark deleted")
            << xs + QStringLiteral(" a\u0301") + ys << 4096 << QStringLiteral("\b");
        // One letter fewer: the blank is 4094, the Hebrew letter 4095 and its mark 4096, so a cut
        // at 4096 would fall between letter and mark.
        QTest::newRow("Hebrew letter and mark across a cut")
            << QString(4094, u'x') + QStringLiteral(" \u05dd\u0301\u05d0") + ys << 4097
            << QString();
        QTest::newRow("mark typed after a wrapped blank, right-to-left")
            << QString(4095, QChar(0x05d0)) + QStringLiteral(" ") + QString(5000, QChar(0x05d1))
            << 4096 << QStringLiteral("\u0301");
        // Characters beyond the first plane take two units: the whole of one decides.
        QTest::newRow("skin tone after the blank at a cut")
            << QString(4096, u'x') + QStringLiteral(" \U0001F3FD") + ys << 4097 << QString();
        QString tones;
        // Each repeat is four units, so 3,000 of them are 12,000 and more than one cut falls in
        // the text. Offset 4098 is two units into a repeat, between its blank and the tone.
        for (int i = 0; i < 3000; ++i)
            tones += QStringLiteral("a \U0001F3FD");
        QTest::newRow("a blank and a skin tone, over and over") << tones << 4098 << QString();
        QTest::newRow("astral mark after the blank at a cut")
            << QString(4096, u'x') + QStringLiteral(" \U0001D167") + ys << 4097 << QString();
        QTest::newRow("skin tone typed after the blank at a cut")
            << QString(4096, u'x') + QStringLiteral(" ") + ys << 4097
            << QStringLiteral("\U0001F3FD");
        // The halves of flags pair from the start of their run.
        const auto flags = [](int n) {
            // Each turn adds two flags, eight units, and keeping the first 4 * n units leaves n
            // whole flags: 5,000 flags are 20,000 units.
            QString s;
            for (int i = 0; i < n; ++i)
                s += QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA");
            return s.left(4 * n);
        };
        // The lone half pairs with the first half behind it, which shifts the pairs that follow.
        // They start at 1, 5, 9 and so on, so 4097 and 4101 are stops and 4099 lies in the middle
        // of a pair.
        QTest::newRow("a lone half, then 5,000 flags")
            << QStringLiteral("x\U0001F1EB") + flags(5000) << 4099 << QString();
        // The same shift far into the text: 12289 and 12293 are stops and 12291 is not, which can
        // be known only by counting from the start of the run.
        QTest::newRow("a lone half, then 5,000 flags, far on")
            << QStringLiteral("x\U0001F1EB") + flags(5000) << 12291 << QString();
        // 4096 is the end of 1,024 whole flags. The half typed there pairs with the first half of
        // the next flag, and the flags after it are paired anew.
        QTest::newRow("half a flag typed before a cut in 3,000 flags")
            << flags(3000) << 4096 << QStringLiteral("\U0001F1EB");
        QTest::newRow("half a flag deleted before a cut in 3,000 flags")
            << flags(3000) << 4094 << QStringLiteral("\b");
        // A CR LF is one line end: typing Return after a CR joins them, deleting the LF parts
        // them.
        QTest::newRow("line feed typed after a carriage return at a cut")
            << xs + QStringLiteral("\r") + ys << 4096 << QStringLiteral("\n");
        // Here the pair is in the text from the start, at 4095 and 4096. Taking out the line feed
        // leaves a lone carriage return and makes 4096 a stop again.
        QTest::newRow("line feed deleted after a carriage return at a cut")
            << xs + QStringLiteral("\r\n") + ys << 4096 << QStringLiteral("\b");
    }

    void homeAndEndStopBetweenCharactersOfALongLine()
    {
        // The helper fetches the row itself: QFETCH reads the data of whichever test function is
        // running, so it works outside the test slot.
        keysStopBetweenCharactersOfALongLine({Qt::Key_Home, Qt::Key_End});
    }

    void upAndDownStopBetweenCharactersOfALongLine_data()
    {
        // Up and Down run over the same rows. Qt looks for a data function by the test's name, so
        // this one exists only to pass the call on.
        homeAndEndStopBetweenCharactersOfALongLine_data();
    }

    void upAndDownStopBetweenCharactersOfALongLine()
    {
        keysStopBetweenCharactersOfALongLine({Qt::Key_Down, Qt::Key_Up});
    }

    void keysMoveAndSelect()
    {
        ShownView v(QStringLiteral("one two\nthree"));
        select(v.view, QStringLiteral("0"));
        QTest::keyClick(&v.view, Qt::Key_End);
        QCOMPARE(selections(v.view), QStringLiteral("7"));
        // Ctrl+Left goes back one word and Shift keeps the other end at 7, so "two" is selected.
        QTest::keyClick(&v.view, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(selections(v.view), QStringLiteral("4-7"));
        QTest::keyClick(&v.view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(selections(v.view), QStringLiteral("13"));
        // Home is confined to the caret's line: from 13 it extends to 8, just after the newline,
        // and not to 0.
        QTest::keyClick(&v.view, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(selections(v.view), QStringLiteral("8-13"));
    }

    void readOnlyViewCannotBeChanged()
    {
        platform::ui::RecordingClipboard clipboard;
        clipboard.setText(QStringLiteral("pasted"));
        ShownView v(QStringLiteral("hello world"));
        v.view.setIsEditable(false);
        select(v.view, QStringLiteral("0-5"));
        // Puts something in the kill buffer first; with nothing to yank, the yank below would
        // change nothing even in an editable view.
        v.view.yankingManager().kill(YankingManager::DeleteAction::Delete, QStringLiteral("k"));

        // From here several ways of changing text are tried in turn: keys, an input method's
        // commit, editing commands called directly and plain insertion. The text is compared once
        // after them all.
        QTest::keyClick(&v.view, Qt::Key_X);
        QTest::keyClick(&v.view, Qt::Key_Backspace);
        QTest::keyClick(&v.view, Qt::Key_Delete, Qt::ShiftModifier);
        QTest::keyClick(&v.view, Qt::Key_V, Qt::ControlModifier);
        sendCommit(v.view, QStringLiteral("ime"));
        v.view.cut();
        v.view.del();
        v.view.yank();
        v.view.uppercaseWord();
        v.view.deleteWordForward();
        v.view.insertText(QStringLiteral("typed"));
        v.view.insertNewline();
        QCOMPARE(v.text(), QStringLiteral("hello world"));
        // Doing nothing is not enough: these commands, undo among them, must also report
        // themselves unavailable.
        for (const char *command : {"cut:", "delete:", "paste:", "yank:", "uppercaseWord:",
                                    "deleteBackward:", "insertNewline:", "undo:"})
            QVERIFY2(!v.view.validateCommand(QString::fromLatin1(command)), command);

        // What selects and copies still works.
        QVERIFY(v.view.validateCommand(QStringLiteral("copy:")));
        QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard.text(), QStringLiteral("hello"));
        QTest::keyClick(&v.view, Qt::Key_Right);
        QCOMPARE(selections(v.view), QStringLiteral("5"));
    }

    void theEditorsKeysAreNotWindowShortcuts()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new EdTextView;
        layout->addWidget(view);
        auto *selectAllOfWindow = new QAction(&window);
        // The same keys as the editor's own select-all. Qt offers a key to the focused widget as a
        // ShortcutOverride event before it looks for shortcuts; a widget that accepts it gets the
        // key press, and the action does not fire.
        selectAllOfWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        auto *windowOnly = new QAction(&window);
        windowOnly->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        window.addAction(selectAllOfWindow);
        window.addAction(windowOnly);
        QSignalSpy selectAllSpy(selectAllOfWindow, &QAction::triggered);
        QSignalSpy windowOnlySpy(windowOnly, &QAction::triggered);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        view->setText(QStringLiteral("abc"));

        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectAllSpy.count(), 0);
        QCOMPARE(selections(*view), QStringLiteral("0-3"));
        // The editor has no use for Ctrl+J, so the window's action has to get it, once, and
        // nothing is typed.
        QTest::keyClick(view, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(windowOnlySpy.count(), 1);
        QCOMPARE(view->text().value_or(QString()), QStringLiteral("abc"));
    }

    void emacsKeysAreOptional()
    {
        ShownView v(QStringLiteral("one two"));
        select(v.view, QStringLiteral("4"));
        // Off by default: Ctrl+K does nothing until the bindings are switched on.
        QTest::keyClick(&v.view, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral("one two"));
        v.view.setUsesEmacsKeyBindings(true);
        QVERIFY(v.view.usesEmacsKeyBindings());
        QTest::keyClick(&v.view, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral("one "));
        // Ctrl+A has changed its meaning: with these bindings it goes to the start of the line
        // instead of selecting all. The killed "two" is then yanked at 0, giving "twoone ".
        QTest::keyClick(&v.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&v.view, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral("twoone "));
    }

    // ---- Kill and yank -------------------------------------------------------------------------

    void killsInARowAccumulate()
    {
        // A ring of three slots, so that a new slot and an accumulated one look different.
        const auto defaults = platform::UserDefaults::standard();
        QVERIFY(defaults->set(platform::PlistValue(qint64(3)), YankingManager::ringSizeKey()));
        ShownView v(QStringLiteral("zero one two three"));
        // The size is read when the view is made, so the setting is needed only until then. It is
        // removed before a failed check on the view can end the test early, and so does not leak
        // into later tests.
        defaults->removeObject(YankingManager::ringSizeKey());
        QCOMPARE(v.view.yankingManager().buffer().size(), 3);
        select(v.view, QStringLiteral("18"));
        QTest::keyClick(&v.view, Qt::Key_Backspace, Qt::ControlModifier);
        // The second kill goes in front of the first, because the text was removed backwards:
        // "three" and then "two " make "two three", in the order they had in the document.
        QTest::keyClick(&v.view, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral("zero one "));
        QCOMPARE(v.view.yankingManager().currentKill(), QStringLiteral("two three"));
        const int slot = v.view.yankingManager().index();

        // A movement ends the run: the next kill of the same kind takes a slot of its own, and
        // the earlier kill stays whole in its slot.
        QTest::keyClick(&v.view, Qt::Key_Left);
        // Left and Right bring the caret back to where it was; only the movement between the kills
        // matters.
        QTest::keyClick(&v.view, Qt::Key_Right);
        QTest::keyClick(&v.view, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral("zero "));
        QCOMPARE(v.view.yankingManager().currentKill(), QStringLiteral("one "));
        QVERIFY(v.view.yankingManager().index() != slot);
        QCOMPARE(v.view.yankingManager().buffer().at(slot), QStringLiteral("two three"));

        // The yank takes the newest kill, "one ", and not the longer one in the older slot.
        QVERIFY(v.view.doCommandBySelector(QStringLiteral("yank:")));
        QCOMPARE(v.text(), QStringLiteral("zero one "));
    }

    void wordDeletionTakesTheWholeSelection_data()
    {
        QTest::addColumn<int>("caret");
        QTest::addColumn<QList<int>>("selectKeys");
        QTest::addColumn<int>("deleteKey");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("killed");
        const int ctrl = int(Qt::ControlModifier);
        // A key and its modifiers in one number, which the test takes apart again and adds Shift
        // to. From 6, two word moves go to 9 and then 15.
        const QList<int> wordRight{int(Qt::Key_Right) | ctrl, int(Qt::Key_Right) | ctrl};
        const QList<int> wordLeft{int(Qt::Key_Left) | ctrl, int(Qt::Key_Left) | ctrl};
        const QList<int> fiveRight(5, int(Qt::Key_Right));
        const auto row = [](const char *name, int caret, const QList<int> &keys, int key,
                            const char *after, const char *killed) {
            QTest::newRow(name) << caret << keys << key << QString::fromLatin1(after)
                                << QString::fromLatin1(killed);
        };
        // In "hello big world foo": the selection goes, with the word before or after it.
        row("two words selected rightwards, backwards", 6, wordRight, Qt::Key_Backspace, " foo",
            "hello big world");
        // The same range of 6 to 15, made from its right end, so the caret is at the left. Which
        // end the caret is on must make no difference to what is killed.
        row("two words selected leftwards, backwards", 15, wordLeft, Qt::Key_Backspace, " foo",
            "hello big world");
        // Five characters from 6 select "big w". Backwards, the start is taken on by one word,
        // from 6 to 0, while the other end stays inside "world" at 11.
        row("part of two words, backwards", 6, fiveRight, Qt::Key_Backspace, "orld foo",
            "hello big w");
        row("two words selected rightwards, forwards", 6, wordRight, Qt::Key_Delete, "hello ",
            "big world foo");
        row("two words selected leftwards, forwards", 15, wordLeft, Qt::Key_Delete, "hello ",
            "big world foo");
        // Forwards from the same selection the end goes on from 11 to 15, the end of "world", and
        // the start stays at 6. Both blanks around the gap remain.
        row("part of two words, forwards", 6, fiveRight, Qt::Key_Delete, "hello  foo", "big world");
        // Nothing stands before the selection, so only the selection itself is killed.
        row("from the start, backwards", 0, fiveRight, Qt::Key_Backspace, " big world foo",
            "hello");
        row("to the end, forwards", 14, fiveRight, Qt::Key_Delete, "hello big worl", "d foo");
    }

    void wordDeletionTakesTheWholeSelection()
    {
        QFETCH(int, caret);
        QFETCH(QList<int>, selectKeys);
        QFETCH(int, deleteKey);
        QFETCH(QString, after);
        QFETCH(QString, killed);
        const QString text = QStringLiteral("hello big world foo");
        ShownView v(text);
        select(v.view, QString::number(caret));
        for (const int key : std::as_const(selectKeys))
            QTest::keyClick(&v.view, Qt::Key(key & ~int(Qt::KeyboardModifierMask)),
                            Qt::KeyboardModifiers(key & int(Qt::KeyboardModifierMask)) |
                                Qt::ShiftModifier);
        // If the keys had selected nothing, the deletion below would test a plain caret.
        QVERIFY(v.view.selectedRange().length > 0);
        QTest::keyClick(&v.view, Qt::Key(deleteKey), Qt::ControlModifier);
        QCOMPARE(v.text(), after);
        QCOMPARE(v.view.yankingManager().currentKill(), killed);
        // Selection and extra word go as one step, so one undo restores them both.
        QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v.text(), text);
    }

    void killedTextIsYankedInTheTypingAttributes()
    {
        ShownView v(QStringLiteral("abc def\nxyz"));
        select(v.view, QStringLiteral("4"));
        v.view.deleteToEndOfLine();
        QCOMPARE(v.text(), QStringLiteral("abc \nxyz"));
        // The end of the text, after the other paragraph. The killed "def" goes in at 8 to 11, so
        // offset 9 is inside it.
        select(v.view, QStringLiteral("8"));
        v.view.yank();
        QCOMPARE(v.text(), QStringLiteral("abc \nxyzdef"));
        const textkit::Attributes attributes =
            v.view.textContentStorage()->textStorage().attributes(9);
        QCOMPARE(attributes.value(textkit::Attr::Font),
                 v.view.typingAttributes().value(textkit::Attr::Font));
    }

    void overlappingKillRangesAreKilledOnce()
    {
        ShownView v(QStringLiteral("abc def"));
        // Backwards from 7 the word is 4 to 7, and from 6 it is 4 to 6. What the two ranges share
        // must be killed once, so the kill is "def" without a second "de". The carets are also
        // given out of order.
        select(v.view, QStringLiteral("7 6"));
        v.view.deleteWordBackward();
        QCOMPARE(v.text(), QStringLiteral("abc "));
        QCOMPARE(v.view.yankingManager().currentKill(), QStringLiteral("def"));
    }

    void yankNeedsACaret()
    {
        ShownView v(QStringLiteral("abc def"));
        select(v.view, QStringLiteral("4"));
        v.view.deleteWordForward();
        // With text selected the yank does nothing: it neither replaces the selection nor inserts
        // beside it. The buffer does hold a kill, "def", from the command above.
        select(v.view, QStringLiteral("0-3"));
        v.view.yank();
        QCOMPARE(v.text(), QStringLiteral("abc "));
    }

    void deleteToMarkKillsTheRegion()
    {
        ShownView v(QStringLiteral("one two three"));
        select(v.view, QStringLiteral("4"));
        // The mark stays at 4 when the caret moves on to 8, and the region between them, "two ",
        // is killed.
        v.view.setMark();
        select(v.view, QStringLiteral("8"));
        QVERIFY(v.view.doCommandBySelector(QStringLiteral("deleteToMark:")));
        QCOMPARE(v.text(), QStringLiteral("one three"));
        QCOMPARE(v.view.yankingManager().currentKill(), QStringLiteral("two "));
    }

    void decomposingBackspaceKeepsTheLetter_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("after");
        QTest::newRow("decomposing")
            << QStringLiteral("deleteBackwardByDecomposingPreviousCharacter:")
            << QStringLiteral("xe");
        QTest::newRow("whole character")
            << QStringLiteral("deleteBackward:") << QStringLiteral("x");
    }

    void decomposingBackspaceKeepsTheLetter()
    {
        QFETCH(QString, selector);
        QFETCH(QString, after);
        // The letter is a single precomposed unit. The decomposing command treats it as "e" and an
        // accent and deletes only the accent.
        ShownView v(QStringLiteral("x\u00e9"));
        select(v.view, QStringLiteral("2"));
        QVERIFY(v.view.doCommandBySelector(selector));
        QCOMPARE(v.text(), after);
    }

    // ---- Case ----------------------------------------------------------------------------------

    void caseChange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("selection");
        // Upper case can change the length: the word at 4 to 10 grows by one, and the selection
        // has to cover the new range, 4 to 11.
        QTest::newRow("sharp s becomes SS")
            << QStringLiteral("die stra\u00dfe hier") << QStringLiteral("6")
            << QStringLiteral("uppercaseWord:") << QStringLiteral("die STRASSE hier")
            << QStringLiteral("4-11");
        QTest::newRow("lower case")
            << QStringLiteral("ONE TWO") << QStringLiteral("5") << QStringLiteral("lowercaseWord:")
            << QStringLiteral("ONE two") << QStringLiteral("4-7");
        // Both words change, but the selection afterwards covers only the first, 0 to 5.
        QTest::newRow("capitalize a selection of words")
            << QStringLiteral("hello wORLD") << QStringLiteral("0-11")
            << QStringLiteral("capitalizeWord:") << QStringLiteral("Hello World")
            << QStringLiteral("0-5");
        // The run of blanks counts as the word at the caret, so it is selected though there is
        // nothing to change in it.
        QTest::newRow("caret between blanks changes nothing")
            << QStringLiteral("a  b") << QStringLiteral("2") << QStringLiteral("uppercaseWord:")
            << QStringLiteral("a  b") << QStringLiteral("1-3");
    }

    void caseChange()
    {
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(QString, selector);
        QFETCH(QString, after);
        QFETCH(QString, selection);
        ShownView v(text);
        select(v.view, before);
        QVERIFY(v.view.doCommandBySelector(selector));
        QCOMPARE(v.text(), after);
        QCOMPARE(selections(v.view), selection);
    }

    void caseChangeAsksForConsent()
    {
        ShownView v(QStringLiteral("word"));
        Refusing refusing;
        v.view.setDelegate(&refusing);
        select(v.view, QStringLiteral("1"));
        // The command replaces the word, so it has to ask first like other edits; refused, it
        // leaves the word in lower case.
        v.view.uppercaseWord();
        QCOMPARE(v.text(), QStringLiteral("word"));
    }

    // ---- Insertion -----------------------------------------------------------------------------

    void insertTextReplacementRanges_data()
    {
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("after");
        QTest::newRow("a range replaces exactly it")
            << qsizetype(3) << qsizetype(2) << QStringLiteral("abcXfg");
        // The caret is at 0, so the X goes there. A location of `NotFound` means the current
        // selections only when the length is 0; with a length, as in the next row, nothing is
        // inserted.
        QTest::newRow("not found: at the selections")
            << qsizetype(CharRange::NotFound) << qsizetype(0) << QStringLiteral("Xabcdefg");
        QTest::newRow("not found with a length: nothing")
            << qsizetype(CharRange::NotFound) << qsizetype(5) << QStringLiteral("abcdefg");
        // The text has seven characters, so a range from 9 lies outside it; the insertion is
        // dropped and not moved to the end.
        QTest::newRow("past the end: nothing")
            << qsizetype(9) << qsizetype(1) << QStringLiteral("abcdefg");
    }

    void insertTextReplacementRanges()
    {
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(QString, after);
        ShownView v(QStringLiteral("abcdefg"));
        select(v.view, QStringLiteral("0"));
        v.view.insertText(QStringLiteral("X"), CharRange{location, length});
        QCOMPARE(v.text(), after);
    }

    // ---- Input methods -------------------------------------------------------------------------

    void growingCompositionLeavesOneCopy()
    {
        ShownView v(QStringLiteral("ab"));
        select(v.view, QStringLiteral("1"));
        sendPreedit(v.view, QStringLiteral("k"), 1);
        sendPreedit(v.view, QStringLiteral("ka"), 2);
        // Each step replaces the one before; adding them up would give "kkakan". The marked range
        // grows along and is 1 to 4 here.
        sendPreedit(v.view, QStringLiteral("kan"), 3);
        QCOMPARE(v.text(), QStringLiteral("akanb"));
        QVERIFY(v.view.hasMarkedText());
        QCOMPARE(v.view.markedRange().location, qsizetype(1));
        QCOMPARE(v.view.markedRange().length, qsizetype(3));
        // The composition is drawn underlined.
        QCOMPARE(v.view.textContentStorage()
                     ->textStorage()
                     .attribute(textkit::Attr::UnderlineStyle, 2)
                     .toInt(),
                 1);

        sendCommit(v.view, QStringLiteral("\u6f22"));
        QCOMPARE(v.text(), QStringLiteral("a\u6f22b"));
        QVERIFY(!v.view.hasMarkedText());
        // Three composition steps and the commit are one undo step. Counting it also undoes it,
        // which is why the text is back at "ab" in the next check.
        QCOMPARE(undoDepth(v.view), 1);
        QCOMPARE(v.text(), QStringLiteral("ab"));
    }

    void deadKeyIsOneUndoStepWithTheTyping()
    {
        ShownView v;
        QTest::keyClicks(&v.view, QStringLiteral("caf"));
        sendPreedit(v.view, QStringLiteral("\u00b4"), 1);
        QCOMPARE(v.text(), QStringLiteral("caf\u00b4"));
        // The accent is only a composition until the commit puts the finished letter in its place.
        // Neither may break the run of typing, so one undo takes the whole word.
        sendCommit(v.view, QStringLiteral("\u00e9"));
        QCOMPARE(v.text(), QStringLiteral("caf\u00e9"));
        QCOMPARE(undoDepth(v.view), 1);
        QCOMPARE(v.text(), QString());
    }

    void wholeTextReplacedDuringACompositionEndsIt_data()
    {
        // The function replaces the whole text; each row does so by a different method of the
        // view, all with the same sixteen characters.
        QTest::addColumn<ViewEdit>("replace");
        QTest::newRow("setText") << ViewEdit(
            [](EdTextView &view) { view.setText(QStringLiteral("0123456789ABCDEF")); });
        QTest::newRow("setAttributedText") << ViewEdit([](EdTextView &view) {
            view.setAttributedText(textkit::AttributedString(QStringLiteral("0123456789ABCDEF")));
        });
        QTest::newRow("setString") << ViewEdit([](EdTextView &view) {
            view.setString(std::optional<QString>(QStringLiteral("0123456789ABCDEF")));
        });
    }

    void wholeTextReplacedDuringACompositionEndsIt()
    {
        QFETCH(ViewEdit, replace);
        ShownView v(QStringLiteral("hello world"));
        select(v.view, QStringLiteral("5"));
        sendPreedit(v.view, QStringLiteral("ka"), 2);
        QCOMPARE(v.text(), QStringLiteral("helloka world"));
        // The composition at 5 to 7 is still open when the text is replaced. Those offsets exist
        // in the new text too, so a marked range left over would cover two characters that have
        // nothing to do with it.
        replace(v.view);
        QVERIFY(!v.view.hasMarkedText());
        QCOMPARE(v.text(), QStringLiteral("0123456789ABCDEF"));
        // The commit that follows adds its text and takes nothing of the new text.
        sendCommit(v.view, QStringLiteral("X"));
        // Sixteen characters and the X. Where the X goes is left open; taking it out again must
        // give the new text, which shows that the commit deleted nothing.
        QCOMPARE(v.text().size(), 17);
        QCOMPARE(QString(v.text()).remove(QLatin1Char('X')), QStringLiteral("0123456789ABCDEF"));
        QCOMPARE(undoDepth(v.view), 1);
        QCOMPARE(v.text(), QStringLiteral("0123456789ABCDEF"));
    }

    void replacingTheLayoutManagerDuringACompositionKeepsOnlyTheText()
    {
        ShownView v(QStringLiteral("hello world"));
        select(v.view, QStringLiteral("5"));
        sendPreedit(v.view, QStringLiteral("ka"), 2);
        // The composition does not outlive the layout manager it was made with: its "ka" goes from
        // the text and the rest is kept.
        v.view.setTextLayoutManager(new textkit::TextLayoutManager(&v.view));
        QVERIFY(!v.view.hasMarkedText());
        QCOMPARE(v.text(), QStringLiteral("hello world"));
        sendCommit(v.view, QStringLiteral("X"));
        QCOMPARE(v.text().size(), 12);
        QCOMPARE(QString(v.text()).remove(QLatin1Char('X')), QStringLiteral("hello world"));
    }

    void editsBesideACompositionMoveIt_data()
    {
        // The offsets count in the text with the composition in it, and the last column is the
        // text after the commit.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("with");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("committed");
        // "hello world" composing "ka" at 5: "helloka world", the composition at 5 to 7.
        QTest::newRow("insertion before") << 0 << 0 << "AB" << false << "ABhelloX world";
        // An insertion at the composition's start goes before it, so the composition moves from 5
        // to 7 and is not widened.
        QTest::newRow("insertion just before") << 5 << 5 << "AB" << false << "helloABX world";
        QTest::newRow("deletion before") << 0 << 2 << "" << false << "lloX world";
        // The composition keeps its place, but the commit ends up after the "!" that was inserted
        // behind it.
        QTest::newRow("insertion just after") << 7 << 7 << "!" << false << "hello!X world";
        QTest::newRow("replacement after") << 8 << 13 << "earth" << false << "helloX earth";
        // The "a" and the blank go, which cuts into the composition. It ends there; the "k" stays
        // as ordinary text and the commit is added after it.
        QTest::newRow("deletion into it") << 6 << 8 << "" << true << "hellokXworld";
        QTest::newRow("replacement over it") << 4 << 8 << "O_" << true << "hellO_Xworld";
    }

    void editsBesideACompositionMoveIt()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, with);
        QFETCH(bool, ends);
        QFETCH(QString, committed);
        ShownView v(QStringLiteral("hello world"));
        select(v.view, QStringLiteral("5"));
        sendPreedit(v.view, QStringLiteral("ka"), 2);
        // An edit that is not the input method's: a program's, a plugin's.
        v.view.replaceCharacters(TextRange::fromOffsets(from, to), textkit::AttributedString(with),
                                 false);
        QCOMPARE(v.view.hasMarkedText(), !ends);
        if (!ends) {
            // The marked range is checked against where the composition's text now stands. The
            // letters "ka" occur nowhere else in the rows that get here.
            const qsizetype at = v.text().indexOf(QStringLiteral("ka"));
            QCOMPARE(v.view.markedRange().location, at);
        }
        sendCommit(v.view, QStringLiteral("X"));
        QCOMPARE(v.text(), committed);
    }

    void inputMethodEvents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<int>("replaceFrom");
        QTest::addColumn<int>("replaceLength");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("selectedAfter");
        const auto row = [](const char *name, const char *text, const char *selected,
                            bool backwards, const char *commit, int from, int length,
                            const QList<int> &selection, const char *after,
                            const char *selectedAfter) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromLatin1(selected)
                                << backwards << QString::fromUtf8(commit) << from << length
                                << selection << QString::fromUtf8(after)
                                << QString::fromLatin1(selectedAfter);
        };
        // What ibus and fcitx send: a commit; a deletion of the text around the caret (an empty
        // commit replacing a range counted from the caret); a commit that replaces a word; a
        // selection counted from the start of the surrounding text.
        row("commit", "abc", "3", false, "d", 0, 0, {}, "abcd", "4");
        row("delete before the caret", "hello world", "5", false, "", -2, 2, {}, "hel world", "3");
        // The range counts from the caret: 5 and 1 is 6, and three characters from there are
        // "wor".
        row("delete after the caret", "hello world", "5", false, "", 1, 3, {}, "hello ld", "5");
        row("commit replacing the word before", "teh cat", "3", false, "the", -3, 3, {}, "the cat",
            "3");
        // The selection goes first, leaving "abef" with the caret at 2. One further on, at 3, one
        // character is replaced: "f" becomes "X". That is beyond the caret, which stays at 2.
        row("commit replacing after a selection", "abcdef", "2-4", false, "X", 1, 1, {}, "abeX",
            "2");
        // The direction must not matter: the offsets count from where the caret is once the
        // selection has been removed, and not from whichever end it was on.
        row("commit replacing after a backwards selection", "abcdef", "2-4", true, "X", 1, 1, {},
            "abeX", "2");
        // Without the selection the text is "abef" and the range is the "b" before the caret. The
        // commit takes its place and the caret stands after it, at 2.
        row("commit replacing into a selection", "abcdef", "2-4", false, "X", -1, 1, {}, "aXef",
            "2");
        row("delete before a selection", "abcdef", "2-4", false, "", -1, 1, {}, "aef", "1");
        // Five before a caret at 1 is outside the text, so the range is dropped and the commit
        // goes in at the caret.
        row("commit replacing beyond the text", "abc", "1", false, "X", -5, 2, {}, "aXbc", "2");
        row("selection in the second paragraph", "aaaa\nbbbbbbbb", "7", false, "", 0, 0, {0, 3},
            "aaaa\nbbbbbbbb", "5-8");
        // A negative length puts the anchor at 3 and the caret at 0 in the paragraph, which starts
        // at 5: the same range of 5 to 8 as above, facing the other way.
        row("backwards selection", "aaaa\nbbbbbbbb", "7", false, "", 0, 0, {3, -3},
            "aaaa\nbbbbbbbb", "5-8");
        // Offset 10 does not exist in "abc"; the selection stays as it was and the request is not
        // cut to fit.
        row("selection outside the text", "abc", "1", false, "", 0, 0, {10, 2}, "abc", "1");
        row("commit then selection", "one two", "3", false, "!", 0, 0, {0, 4}, "one! two", "0-4");
    }

    void inputMethodEvents()
    {
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(bool, backwards);
        QFETCH(QString, commit);
        QFETCH(int, replaceFrom);
        QFETCH(int, replaceLength);
        QFETCH(QList<int>, selection);
        QFETCH(QString, after);
        QFETCH(QString, selectedAfter);
        ShownView v(text);
        select(v.view, selected);
        if (backwards) {
            QList<textkit::TextSelection> list = v.view.textLayoutManager()->textSelections();
            // Upstream affinity is what marks a selection as running backwards.
            list.first().setAffinity(textkit::TextSelection::Affinity::Upstream);
            v.view.textLayoutManager()->setTextSelections(list);
        }
        QList<QInputMethodEvent::Attribute> attributes;
        if (!selection.isEmpty())
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Selection,
                                                       selection.first(), selection.last());
        QInputMethodEvent event(QString(), attributes);
        // One event can carry both: the commit is applied first and the selection after it.
        event.setCommitString(commit, replaceFrom, replaceLength);
        QCoreApplication::sendEvent(&v.view, &event);
        QCOMPARE(v.text(), after);
        QCOMPARE(selections(v.view), selectedAfter);
        if (!selection.isEmpty() && selectedAfter.contains(QLatin1Char('-'))) {
            // The view answers in the same terms it took the selection in.
            QCOMPARE(imQuery(v.view, Qt::ImAnchorPosition).toInt(), selection.first());
            // The caret is the anchor plus the signed length, so the backwards row expects 3 for
            // the anchor and 0 for the caret.
            QCOMPARE(imQuery(v.view, Qt::ImCursorPosition).toInt(),
                     selection.first() + selection.last());
        }
    }

    void selectionInALongParagraphCountsFromTheSurroundingText()
    {
        ShownView v(QStringLiteral("head\n") + QString(3000, QLatin1Char('x')));
        select(v.view, QStringLiteral("2005"));
        // The view gives only part of a long paragraph, here 1,024 characters with 512 of them
        // before the caret, so the given text starts at 2005 - 512 = 1493. A selection start of
        // 502 then means 1995.
        const QString around = imQuery(v.view, Qt::ImSurroundingText).toString();
        const int caret = imQuery(v.view, Qt::ImCursorPosition).toInt();
        QCOMPARE(around.size(), 1024);
        QCOMPARE(caret, 512);
        // Select the ten characters before the caret, as the input method counts them.
        QList<QInputMethodEvent::Attribute> attributes{
            QInputMethodEvent::Attribute(QInputMethodEvent::Selection, caret - 10, 10)};
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(&v.view, &event);
        QCOMPARE(selections(v.view), QStringLiteral("1995-2005"));
    }

    void aSelectionSentWithACommitCountsFromTheTextGivenBefore_data()
    {
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<int>("replaceFrom");
        QTest::addColumn<int>("replaceLength");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<QString>("selectedAfter");
        // The paragraph starts at 5 and holds 3,000 characters. Near its start the surrounding
        // text starts with it; 2,000 characters in, it starts 512 before the caret (at 1493).
        QTest::newRow("near the paragraph start")
            << 300 << QStringLiteral("ab") << 0 << 0 << 290 << 5 << QStringLiteral("295-300");
        // 1493 + 504 is 1997, and ten characters on is 2007, the end of the two committed at 2005.
        QTest::newRow("far into the paragraph")
            << 2005 << QStringLiteral("ab") << 0 << 0 << 504 << 10 << QStringLiteral("1997-2007");
        QTest::newRow("far in, after the commit")
            << 2005 << QStringLiteral("ab") << 0 << 0 << 514 << 0 << QStringLiteral("2007");
        // The anchor is 1493 + 520 = 2013, and the length goes back ten from it, to 2003.
        QTest::newRow("far in, backwards")
            << 2005 << QStringLiteral("abc") << 0 << 0 << 520 << -10 << QStringLiteral("2003-2013");
        // Three characters before the caret are replaced by two, from 2002 on. The selection lies
        // before that, at 1493 + 500, so the change in length does not move it.
        QTest::newRow("far in, commit replacing the text before the caret")
            << 2005 << QStringLiteral("XY") << -3 << 3 << 500 << 4 << QStringLiteral("1993-1997");
    }

    /// Qt moves the caret to the selection after the commit, counting in the text the input
    /// method has: the surrounding text it was given, with the commit in it.
    void aSelectionSentWithACommitCountsFromTheTextGivenBefore()
    {
        QFETCH(int, caret);
        QFETCH(QString, commit);
        QFETCH(int, replaceFrom);
        QFETCH(int, replaceLength);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(QString, selectedAfter);
        const QString text = QStringLiteral("head\n") + QString(3000, QLatin1Char('x'));
        ShownView v(text);
        select(v.view, QString::number(caret));
        QList<QInputMethodEvent::Attribute> attributes{QInputMethodEvent::Attribute(
            QInputMethodEvent::Selection, selectionStart, selectionLength)};
        QInputMethodEvent event(QString(), attributes);
        event.setCommitString(commit, replaceFrom, replaceLength);
        // The caret has moved by the time the selection is applied. After "ab" at 2005, a count
        // starting 512 before the new caret at 2007 would start at 1495 and put the selection two
        // places too far, so the start from before the commit has to be kept.
        QCoreApplication::sendEvent(&v.view, &event);
        QString expected = text;
        // The replaced range counts from the caret: in the last row it starts at 2005 - 3 = 2002.
        expected.replace(caret + replaceFrom, replaceLength, commit);
        QCOMPARE(v.text(), expected);
        QCOMPARE(selections(v.view), selectedAfter);
    }

    void composingOverASelectionReplacesItAsQtsEditorDoes_data()
    {
        // Steps: "p" composes "ni", "P" composes "nihao", "c" commits "你好", "x" cancels,
        // "u" undoes.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("composed, then cancelled") << QStringLiteral("px") << "hello  again";
        QTest::newRow("composed longer, then cancelled") << QStringLiteral("pPx") << "hello  again";
        QTest::newRow("composed, then committed") << QStringLiteral("pPc") << "hello 你好 again";
        // The commit and the removal of the selected word are separate steps, so one undo takes
        // back the commit only; the word is still missing.
        QTest::newRow("committed, then undone") << QStringLiteral("pcu") << "hello  again";
        // After the cancel the only step left is the removal of the word, and undoing it brings
        // the word back.
        QTest::newRow("cancelled, then undone") << QStringLiteral("pxu") << "hello world again";
    }

    /// Composing over a selection replaces it as QPlainTextEdit does; the view's text and
    /// selection after each step are those of a QPlainTextEdit given the same events.
    void composingOverASelectionReplacesItAsQtsEditorDoes()
    {
        QFETCH(QString, steps);
        QFETCH(QString, textAfter);
        const QString text = QStringLiteral("hello world again");
        ShownView v(text);
        // Qt's own editor is the measure: it gets the same text, selection and events, and the two
        // are compared as the steps go on.
        QPlainTextEdit plain(text);
        select(v.view, QStringLiteral("6-11"));
        QTextCursor cursor = plain.textCursor();
        cursor.setPosition(6);
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        plain.setTextCursor(cursor);
        const auto send = [&](QInputMethodEvent &event) {
            QCoreApplication::sendEvent(&v.view, &event);
            QCoreApplication::sendEvent(&plain, &event);
        };
        for (const QChar step : steps) {
            switch (step.unicode()) {
            case u'p':
            case u'P': {
                const QString preedit =
                    step == u'p' ? QStringLiteral("ni") : QStringLiteral("nihao");
                QInputMethodEvent event(preedit,
                                        {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor,
                                                                      int(preedit.size()), 1)});
                send(event);
                // The selection went with the composition's start: the input method is told
                // of a caret, and of text without the selected word.
                QCOMPARE(imQuery(v.view, Qt::ImCurrentSelection).toString(), QString());
                QCOMPARE(imQuery(v.view, Qt::ImSurroundingText).toString(),
                         QStringLiteral("hello  again"));
                QCOMPARE(imQuery(v.view, Qt::ImCursorPosition).toInt(), 6);
                QCOMPARE(imQuery(v.view, Qt::ImAnchorPosition).toInt(), 6);
                QCOMPARE(plain.inputMethodQuery(Qt::ImCurrentSelection).toString(), QString());
                QCOMPARE(v.text(), QStringLiteral("hello ") + preedit + QStringLiteral(" again"));
                break;
            }
            case u'c': {
                QInputMethodEvent event;
                event.setCommitString(QStringLiteral("你好"));
                send(event);
                break;
            }
            case u'x': {
                // An event with neither composition nor commit is how an input method cancels.
                QInputMethodEvent event;
                send(event);
                break;
            }
            case u'u':
                v.view.undo();
                plain.undo();
                break;
            }
            // During a composition the texts differ by design: this view holds the composed
            // letters in its text, while QPlainTextEdit shows them without adding them to its
            // document.
            if (step != u'p' && step != u'P')
                QCOMPARE(v.text(), plain.toPlainText());
            // After an undo this view selects what came back, where Qt's editor puts a caret
            // after it; elsewhere the two agree.
            if (step == u'c' || step == u'x') {
                const CharRange r = v.view.selectedRange();
                QCOMPARE(r.location, qsizetype(plain.textCursor().selectionStart()));
                QCOMPARE(r.end(), qsizetype(plain.textCursor().selectionEnd()));
            }
        }
        QCOMPARE(v.text(), textAfter);
        // Undo goes back to the text as it was.
        while (v.view.undoManager()->canUndo())
            v.view.undo();
        QCOMPARE(v.text(), text);
    }

    void compositionReplacingTextCanBeUndone()
    {
        ShownView v(QStringLiteral("abc"));
        select(v.view, QStringLiteral("3"));
        // The second argument is the selection inside the composition, the third the range to
        // replace; a location not found means at the caret.
        v.view.setMarkedText(QStringLiteral("x"), CharRange{1, 0},
                             CharRange{CharRange::NotFound, 0});
        QCOMPARE(v.text(), QStringLiteral("abcx"));
        // A replacement range counts in the text without the composition, which goes first.
        v.view.setMarkedText(QStringLiteral("yz"), CharRange{2, 0}, CharRange{0, 1});
        QCOMPARE(v.text(), QStringLiteral("yzbc"));
        QCOMPARE(v.view.markedRange().location, qsizetype(0));
        QCOMPARE(v.view.markedRange().length, qsizetype(2));
        // Cancelled: the composition goes, and the "a" it took the place of comes back on Undo.
        v.view.unmarkText();
        QCOMPARE(v.text(), QStringLiteral("bc"));
        QVERIFY(v.view.undoManager()->canUndo());
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("abc"));
        QVERIFY(!v.view.undoManager()->canUndo());
    }

    void compositionReplacingTextThenCommittedIsTwoSteps()
    {
        ShownView v(QStringLiteral("abc"));
        select(v.view, QStringLiteral("3"));
        v.view.setMarkedText(QStringLiteral("yz"), CharRange{2, 0}, CharRange{1, 2});
        QCOMPARE(v.text(), QStringLiteral("ayz"));
        sendCommit(v.view, QStringLiteral("Z"));
        QCOMPARE(v.text(), QStringLiteral("aZ"));
        // Undoing the commit does not bring back "bc", which the composition had replaced: that
        // removal is a step of its own, undone next.
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("a"));
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("abc"));
    }

    void inputMethodQueries()
    {
        ShownView v(QStringLiteral("hello world\nsecond"));
        select(v.view, QStringLiteral("6"));
        sendPreedit(v.view, QStringLiteral("ab"), 2);
        QCOMPARE(v.text(), QStringLiteral("hello abworld\nsecond"));
        // The input method is told of the text without its own composition, and only of the
        // caret's paragraph: neither "ab" nor the second line is in it. The caret is given where
        // the composition starts, at 6, and not after it at 8.
        QCOMPARE(imQuery(v.view, Qt::ImSurroundingText).toString(), QStringLiteral("hello world"));
        QCOMPARE(imQuery(v.view, Qt::ImCursorPosition).toInt(), 6);
        QCOMPARE(imQuery(v.view, Qt::ImAnchorPosition).toInt(), 6);
        QCOMPARE(imQuery(v.view, Qt::ImFont).value<QFont>(), v.view.font());
        QVERIFY(imQuery(v.view, Qt::ImHints).toInt() & Qt::ImhMultiLine);
        QVERIFY(imQuery(v.view, Qt::ImEnabled).toBool());
        const QRectF caret = imQuery(v.view, Qt::ImCursorRectangle).toRectF();
        QVERIFY(!caret.isEmpty());
        QVERIFY(QRectF(v.view.rect()).contains(caret.center()));
        // A read-only view has to answer that input methods are not enabled, so that no
        // composition is started on it.
        v.view.setIsEditable(false);
        QVERIFY(!imQuery(v.view, Qt::ImEnabled).toBool());
    }

    void textGeometryForTheInputMethod_data()
    {
        QTest::addColumn<bool>("lineNumbers");
        // The gutter and the scroll position each move the text within the view, so a conversion
        // that left one of them out could pass the plain row and fail another.
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("plain") << false << false;
        QTest::newRow("with line numbers") << true << false;
        QTest::newRow("scrolled, with line numbers") << true << true;
    }

    void textGeometryForTheInputMethod()
    {
        QFETCH(bool, lineNumbers);
        QFETCH(bool, scrolled);
        QStringList lines;
        for (int i = 0; i < 60; ++i)
            lines << QStringLiteral("line %1 of the text").arg(i);
        const QString text = lines.join(QLatin1Char('\n'));
        ShownView v(text);
        v.view.setShowsLineNumbers(lineNumbers);
        edtest::settle(v.view);
        const qsizetype lineStart = text.indexOf(QStringLiteral("line 40"));
        if (scrolled) {
            select(v.view, QString::number(lineStart));
            v.view.scrollRangeToVisible(CharRange{lineStart, 0});
            edtest::settle(v.view);
            // Without any scrolling this row would only repeat the one before it.
            QVERIFY(v.view.verticalScrollBar()->value() > 0);
        }
        const qsizetype first = scrolled ? lineStart : 0;
        for (const qsizetype at : {first, first + 3, first + 8, first + 12}) {
            // The rectangle of a character, on the screen, is where the caret before it is drawn
            // and where a point finds the character again.
            const QRectF rect = v.view.firstRectForCharacterRange(CharRange{at, 1});
            QVERIFY(!rect.isEmpty());
            select(v.view, QString::number(at));
            const QRectF caret = imQuery(v.view, Qt::ImCursorRectangle).toRectF();
            // The caret rectangle is in the view's coordinates and the character's is on the
            // screen, so one is mapped before the two are compared. A pixel of difference is
            // allowed.
            const QPointF caretOnScreen = v.view.mapToGlobal(caret.topLeft());
            QVERIFY2(std::abs(rect.left() - caretOnScreen.x()) <= 1,
                     qPrintable(
                         QStringLiteral("%1 against %2").arg(rect.left()).arg(caretOnScreen.x())));
            QVERIFY(std::abs(rect.top() - caretOnScreen.y()) <= 1);
            QVERIFY(QRectF(v.view.mapToGlobal(QPointF(0, 0)), QSizeF(v.view.size()))
                        .contains(rect.center()));
            // The way back: the middle of the character's rectangle has to give the same offset.
            QCOMPARE(v.view.characterIndexForPoint(rect.center()), at);
        }
        // A range over two lines: the part on the first line only.
        const qsizetype second = text.indexOf(QLatin1Char('\n'), first) + 1;
        const QRectF one = v.view.firstRectForCharacterRange(CharRange{first, second - first - 1});
        // Starts two characters into the line and ends two into the next. The rectangle must stop
        // at the first line's end, so it shares top, height and right edge with the rectangle of
        // the whole line.
        const QRectF two = v.view.firstRectForCharacterRange(CharRange{first + 2, second - first});
        QCOMPARE(two.top(), one.top());
        QCOMPARE(two.height(), one.height());
        QCOMPARE(two.right(), one.right());
        // Nothing for a range outside the text, or a point beside every line.
        QVERIFY(v.view.firstRectForCharacterRange(CharRange{text.size() + 5, 1}).isNull());
        QCOMPARE(v.view.characterIndexForPoint(v.view.mapToGlobal(QPointF(-50, -50))),
                 CharRange::NotFound);
    }

    void pointsFindOnlyPlacesBetweenCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("emoji after Hebrew")
            << QStringLiteral("x\u05dd\U0001F600y \u05e9\u05dc\u05d5\u05dd");
        QTest::newRow("marks after Hebrew") << QStringLiteral("x\u05dd e\u0301y \u05d0\u05b8 a");
        QTest::newRow("Arabic with marks and an emoji")
            << QStringLiteral("ab \u0628\u064e\u0628\u0651 \U0001F44D\U0001F3FD cd");
        QTest::newRow("a flag in a right-to-left line")
            << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \U0001F1EE\U0001F1F1 e\u0301");
    }

    void pointsFindOnlyPlacesBetweenCharacters()
    {
        QFETCH(QString, text);
        const auto isBoundary = [&](qsizetype at) { return edtest::isCharacterBoundary(text, at); };
        ShownView v(text);
        const qreal y = edtest::pointAt(v.view, 0).y();
        // A click, and the input method's question, anywhere along the line; the clicks far
        // enough apart in time to be single clicks.
        quint64 clock = 0;
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, v.view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            // Five seconds between events is longer than the usual double-click time, so no press
            // is taken as the second of a double click, which would select a word.
            event.setTimestamp(clock += 5000);
            QCoreApplication::sendEvent(v.view.viewport(), &event);
        };
        // 200 places, 1.5 pixels apart, so that characters are hit on either side of their middles
        // and not just at their edges.
        for (qreal x = 0; x < 300; x += 1.5) {
            const QPointF at(x, y);
            send(QEvent::MouseButtonPress, at, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, at, Qt::NoButton);
            const qsizetype clicked = v.view.selectedRange().location;
            QVERIFY2(isBoundary(clicked),
                     qPrintable(QStringLiteral("a click at %1 found %2").arg(x).arg(clicked)));
            const qsizetype found =
                v.view.characterIndexForPoint(v.view.viewport()->mapToGlobal(at));
            // Finding nothing is allowed, since the text may end before x does; an offset inside a
            // character is not.
            QVERIFY2(found == CharRange::NotFound || isBoundary(found),
                     qPrintable(QStringLiteral("the point %1 found %2").arg(x).arg(found)));
        }
    }

    void surroundingTextOfAHugeLineIsBounded()
    {
        ShownView v(QString(100000, QLatin1Char('x')));
        select(v.view, QStringLiteral("50000"));
        const QString around = imQuery(v.view, Qt::ImSurroundingText).toString();
        QVERIFY(around.size() < 2000);
        // The text is cut at the caret, so the sizes agree only if the caret is in the middle of
        // what was given.
        QCOMPARE(around.left(imQuery(v.view, Qt::ImCursorPosition).toInt()).size(),
                 around.size() / 2);
    }

    void substringsForTheInputMethod_data()
    {
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("text");
        // A length of -1 says that no result is expected at all.
        QTest::addColumn<qsizetype>("actualLength");
        QTest::newRow("inside") << qsizetype(0) << qsizetype(5) << QStringLiteral("hello")
                                << qsizetype(5);
        // From 6 only five of the hundred characters exist. The text is cut to them, and the
        // actual range tells the caller so.
        QTest::newRow("running past the end is cut")
            << qsizetype(6) << qsizetype(100) << QStringLiteral("world") << qsizetype(5);
        QTest::newRow("starting past the end is nothing")
            << qsizetype(20) << qsizetype(3) << QString() << qsizetype(-1);
        QTest::newRow("empty is nothing")
            << qsizetype(3) << qsizetype(0) << QString() << qsizetype(-1);
    }

    void substringsForTheInputMethod()
    {
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(QString, text);
        QFETCH(qsizetype, actualLength);
        ShownView v(QStringLiteral("hello world"));
        // Starts with values no real range has, so that the last check can tell that a call
        // without a result did not write to it.
        CharRange actual{-1, -1};
        const auto result =
            v.view.attributedSubstringForProposedRange(CharRange{location, length}, &actual);
        QCOMPARE(result.has_value(), actualLength >= 0);
        if (result) {
            QCOMPARE(result->string(), text);
            QCOMPARE(actual.location, location);
            QCOMPARE(actual.length, actualLength);
        } else {
            QCOMPARE(actual.location, qsizetype(-1));
        }
    }

private:
    /// From the caret of the current row's text, and from either side of each character near it,
    /// each key puts the caret between characters, with and without wrapping.
    void keysStopBetweenCharactersOfALongLine(const QList<Qt::Key> &keys)
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        // Wrapped, the paragraph has many rows for these keys to move between or stop at the ends
        // of; unwrapped, it is one long row. The stops have to be right in both.
        for (const bool wraps : {false, true}) {
            ShownView v;
            // A view whose width tracks the text does not wrap.
            v.view.setWidthTracksTextView(!wraps);
            v.view.setText(text);
            edtest::settle(v.view);
            // Follows the typing below, so that the expected text and its character boundaries are
            // those of the edited text.
            QString current = text;
            select(v.view, QString::number(caret));
            if (!typed.isEmpty()) {
                // The cut next to the caret is made first, then the typing joins characters
                // across it.
                QTest::keyClick(&v.view, Qt::Key_Home);
                QTest::keyClick(&v.view, Qt::Key_End);
                select(v.view, QString::number(caret));
                if (typed == QStringLiteral("\b")) {
                    select(v.view, QStringLiteral("%1-%2").arg(caret).arg(caret + 1));
                    QTest::keyClick(&v.view, Qt::Key_Backspace);
                    current.remove(caret, 1);
                } else if (typed == QStringLiteral("\n")) {
                    QTest::keyClick(&v.view, Qt::Key_Return);
                    current.insert(caret, typed);
                    caret += int(typed.size());
                } else {
                    // A key that types a combining mark, as a keyboard layout with dead keys
                    // sends.
                    QTest::sendKeyEvent(QTest::Press, &v.view, Qt::Key_unknown, typed,
                                        Qt::NoModifier);
                    QTest::sendKeyEvent(QTest::Release, &v.view, Qt::Key_unknown, typed,
                                        Qt::NoModifier);
                    current.insert(caret, typed);
                    caret += int(typed.size());
                }
                // Checked before the keys are tried, because the boundaries are computed from this
                // copy and would mean nothing if the view held another text.
                QCOMPARE(v.text(), current);
            }
            const auto isBoundary = [&](qsizetype at) {
                return edtest::isCharacterBoundary(current, at);
            };
            for (const Qt::Key key : keys) {
                // From the caret, and from either side of each character near the cut.
                for (qsizetype from = caret - 3; from <= caret + 3; ++from) {
                    // Some rows put the caret inside a character, and offsets around it can be
                    // inside one as well. They are skipped as starting places because a caret must
                    // not stand there.
                    if (!isBoundary(from))
                        continue;
                    select(v.view, QString::number(from));
                    QTest::keyClick(&v.view, key);
                    const qsizetype at = v.view.selectedRange().location;
                    QVERIFY2(isBoundary(at), qPrintable(QStringLiteral("%1 from %2 went to %3")
                                                            .arg(QKeySequence(key).toString())
                                                            .arg(from)
                                                            .arg(at)));
                }
            }
        }
    }

    // Kept as a member so that the directory lasts for all the tests; it is deleted with the test
    // object.
    QTemporaryDir m_home;
};

// Creates the application and runs the slots in the order declared, once for each row where a test
// has a data function.
QTEST_MAIN(TestEdTextViewInput)
#include "tst_edtextviewinput.moc"
