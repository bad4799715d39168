// Menu validation, the pasteboard commands, speech, fonts, underline, colour and the page
// commands.

#include "EdViewTestSupport.h"

#include "text/editor/EdFontManager.h"
#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/ui/SeamDoubles.h"

#include <QAction>
#include <QColorDialog>
#include <QFontDialog>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextToSpeech>
#include <QtTest>

using namespace editor;
using edtest::select;
using edtest::selections;
using edtest::ShownView;
namespace Attr = textkit::Attr;
using textkit::CharRange;

namespace {

// Outlives the synthesizer's hand-over: the view takes the fake as a unique_ptr, so a test keeps
// its own shared_ptr to this log to see what was spoken and how often speech was stopped.
struct SpeechLog
{
    QStringList spoken;
    int stops = 0;
    bool speaking = false;
};

// Stands in for a real speech engine. Speech never ends by itself here: once speak() has been
// called, isSpeaking() stays true until stopSpeaking(), so tests do not depend on timing.
class FakeSpeech : public EdSpeechSynthesizer
{
public:
    explicit FakeSpeech(std::shared_ptr<SpeechLog> log) : m_log(std::move(log)) {}
    bool isAvailable() const override { return true; }
    bool isSpeaking() const override { return m_log->speaking; }
    void speak(const QString &text) override
    {
        m_log->spoken << text;
        m_log->speaking = true;
    }
    void stopSpeaking() override
    {
        ++m_log->stops;
        m_log->speaking = false;
    }

private:
    std::shared_ptr<SpeechLog> m_log;
};

// Returns the font stored on one character. Where the attribute is missing, the empty QVariant
// converts to a default QFont, so this cannot show that text has no font;
// changeFontLeavesTextWithoutAFont checks isValid() for that reason.
QFont fontAt(EdTextView &view, qsizetype index)
{
    return view.textContentStorage()->textStorage().attribute(Attr::Font, index).value<QFont>();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test builds its own view; the font and colour panels come from
// EdFontManager::shared() and are not owned by a view.
class TestEdTextViewCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the home directory is set before any view is built.
    void initTestCase() { edtest::useHome(m_home); }

    // Selections are written as text: a bare number is a caret, "0-2" runs from 0 up to but not
    // including 2, and spaces separate several. An empty clipboard column means that nothing is
    // put on the clipboard.
    void validation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("undoable");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("enabled");
        const auto row = [](const char *name, const char *text, const char *selection,
                            bool editable, const char *clipboard, bool undoable,
                            const char *selector, bool enabled) {
            QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(selection)
                                << editable << QString::fromLatin1(clipboard) << undoable
                                << QString::fromLatin1(selector) << enabled;
        };
        row("copy in an empty document", "", "0", true, "", true, "copy:", false);
        row("select all in an empty document", "", "0", true, "", true, "selectAll:", false);
        row("start speaking an empty document", "", "0", true, "", true, "startSpeaking:", false);
        row("cut with a caret only", "abc", "1", true, "", true, "cut:", false);
        row("delete with a caret only", "abc", "1", true, "", true, "delete:", false);
        row("copy a selection", "abc", "0-2", true, "", true, "copy:", true);
        // The list starts with a caret, yet copy is enabled: one non-empty range is enough.
        row("copy a second selection", "abc", "1 0-2", true, "", true, "copy:", true);
        row("cut in a read-only view", "abc", "0-2", false, "", true, "cut:", false);
        row("delete in a read-only view", "abc", "0-2", false, "", true, "delete:", false);
        row("copy in a read-only view", "abc", "0-2", false, "", true, "copy:", true);
        row("paste with text", "abc", "1", true, "x", true, "paste:", true);
        row("paste with nothing", "abc", "1", true, "", true, "paste:", false);
        row("paste in a read-only view", "abc", "1", false, "x", true, "pasteAsPlainText:", false);
        row("yank in a read-only view", "abc", "1", false, "", true, "yank:", false);
        row("case in a read-only view", "abc", "1", false, "", true, "uppercaseWord:", false);
        // The edit this row relies on is made by validation() for every row with text, not by the
        // row itself.
        row("undo after an edit", "abc", "1", true, "", true, "undo:", true);
        row("undo with undo off", "abc", "1", true, "", false, "undo:", false);
        row("redo with nothing undone", "abc", "1", true, "", true, "redo:", false);
        // A caret is enough here, unlike for copy, because speaking without a selection reads the
        // whole text.
        row("start speaking text", "abc", "1", true, "", true, "startSpeaking:", true);
        row("stop speaking in silence", "abc", "1", true, "", true, "stopSpeaking:", false);
        // Moving the caret changes no text, so a read-only view still allows it.
        row("movement in a read-only view", "abc", "1", false, "", true, "moveLeft:", true);
        row("spell checking in a read-only view", "abc", "1", false, "", true,
            "toggleContinuousSpellChecking:", false);
    }

    // Builds the state a row describes, then asks the view whether the command is enabled. The
    // order of the setup matters: undo setting, edits, read-only state, and the selection last.
    void validation()
    {
        QFETCH(QString, text);
        QFETCH(QString, selection);
        QFETCH(bool, editable);
        QFETCH(QString, clipboard);
        QFETCH(bool, undoable);
        QFETCH(QString, selector);
        QFETCH(bool, enabled);
        platform::ui::RecordingClipboard board;
        if (!clipboard.isEmpty())
            board.setText(clipboard);
        ShownView v(text);
        // With the fake in place speech counts as available on every machine, so the speaking rows
        // test the text and the speaking state alone. The fresh log starts silent, which the "stop
        // speaking in silence" row needs.
        v.view.setSpeechSynthesizer(std::make_unique<FakeSpeech>(std::make_shared<SpeechLog>()));
        v.view.setAllowsUndo(undoable);
        // Gives the undo row something to undo. Empty documents skip this, because inserted text
        // would enable the very commands those rows expect to be disabled.
        if (!text.isEmpty()) {
            select(v.view, QStringLiteral("0"));
            v.view.insertText(QStringLiteral("z"));
            v.view.insertText(QStringLiteral("a"), CharRange{0, 1}); // back to the text
        }
        // Read-only is set after the edits, so they are made while the view is still editable.
        v.view.setIsEditable(editable);
        // Comes after the edits, since inserting text moves the caret.
        select(v.view, selection);
        QAction item;
        EdTextView::setCommandSelector(&item, selector);
        // Both entry points must give the same answer for the same item.
        QCOMPARE(v.view.validateUserInterfaceItem(&item), enabled);
        QCOMPARE(v.view.validateMenuItem(&item), enabled);
    }

    // Validation has a side effect: besides returning whether undo is possible, it writes the undo
    // manager's current title into the action, which starts without text.
    void undoItemTakesTheUndoTitle()
    {
        ShownView v(QStringLiteral("abc"));
        QTest::keyClick(&v.view, Qt::Key_X);
        QAction undo;
        EdTextView::setCommandSelector(&undo, QStringLiteral("undo:"));
        QVERIFY(v.view.validateUserInterfaceItem(&undo));
        QCOMPARE(undo.text(), v.view.undoManager()->undoMenuItemTitle());
    }

    // A plain QAction is not checkable, so isChecked() can turn true only if validation makes the
    // action checkable as well as checked. The return value is ignored because only the mark
    // matters here.
    void spellingToggleShowsItsState()
    {
        ShownView v(QStringLiteral("abc"));
        QAction toggle;
        EdTextView::setCommandSelector(&toggle, QStringLiteral("toggleContinuousSpellChecking:"));
        v.view.validateUserInterfaceItem(&toggle);
        QVERIFY(!toggle.isChecked());
        v.view.setIsContinuousSpellCheckingEnabled(true);
        v.view.validateUserInterfaceItem(&toggle);
        QVERIFY(toggle.isChecked());
    }

    // ---- The pasteboard ------------------------------------------------------------------------

    void copyCutAndPaste()
    {
        // The board is never passed to the view, yet it receives what the view copies and supplies
        // what it pastes.
        platform::ui::RecordingClipboard board;
        ShownView v(QStringLiteral("one two three"));
        // Picks "one" and "three". Copy joins the pieces with a newline, and cut then removes
        // both, leaving " two " with its two spaces.
        select(v.view, QStringLiteral("0-3 8-13"));
        QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(board.text(), QStringLiteral("one\nthree"));
        QTest::keyClick(&v.view, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral(" two "));
        board.setText(QStringLiteral("P"));
        // Carets at both ends of the five characters and one after the first space. All positions
        // count in the text before the paste, so each caret gets its own "P": "P", " ", "P", "two
        // ", "P".
        select(v.view, QStringLiteral("0 1 5"));
        QTest::keyClick(&v.view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(v.text(), QStringLiteral("P Ptwo P"));
    }

    void copyingNothingLeavesTheClipboard()
    {
        platform::ui::RecordingClipboard board;
        board.setText(QStringLiteral("kept"));
        ShownView v(QStringLiteral("abc"));
        select(v.view, QStringLiteral("1"));
        v.view.copy();
        // Compares the full list of writes, not just the current text. The only entry is the one
        // made by the test, so even a write of an empty string by copy() would show up.
        QCOMPARE(board.writes(), QStringList({QStringLiteral("kept")}));
    }

    // ---- Speech --------------------------------------------------------------------------------

    void speech_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("two selections, one line each")
            << QStringLiteral("0-3 8-13") << QStringLiteral("one\nthree");
        QTest::newRow("a caret speaks the whole text")
            << QStringLiteral("2") << QStringLiteral("one two three");
    }

    // Goes through start, restart and stop, reading the result from the log it shares with the
    // fake.
    void speech()
    {
        QFETCH(QString, selection);
        QFETCH(QString, spoken);
        auto log = std::make_shared<SpeechLog>();
        ShownView v(QStringLiteral("one two three"));
        v.view.setSpeechSynthesizer(std::make_unique<FakeSpeech>(log));
        select(v.view, selection);
        QVERIFY(v.view.doCommandBySelector(QStringLiteral("startSpeaking:")));
        QCOMPARE(log->spoken, QStringList({spoken}));
        // Nothing was being spoken yet, so the first start must not call stop.
        QCOMPARE(log->stops, 0);
        // Stop is enabled now because the fake has reported speech since speak() was called.
        QVERIFY(v.view.validateCommand(QStringLiteral("stopSpeaking:")));

        // Speaking again stops what is under way first.
        v.view.startSpeaking();
        QCOMPARE(log->stops, 1);
        QCOMPARE(log->spoken.size(), 2);
        v.view.stopSpeaking();
        QCOMPARE(log->stops, 2);
    }

    // Uses the view's own synthesizer instead of the fake, so it can run only where Qt finds no
    // speech engine. Starting and stopping must then leave the view silent.
    void speechWithoutAnEngine()
    {
        if (!QTextToSpeech::availableEngines().isEmpty())
            QSKIP("a speech engine is installed here");
        ShownView v(QStringLiteral("one two three"));
        QVERIFY(!v.view.speechSynthesizer().isAvailable());
        QVERIFY(!v.view.validateCommand(QStringLiteral("startSpeaking:")));
        v.view.startSpeaking();
        v.view.stopSpeaking();
        QVERIFY(!v.view.speechSynthesizer().isSpeaking());
    }

    // ---- Fonts ---------------------------------------------------------------------------------

    void changeFontAtACaretChangesTheTypingFont()
    {
        ShownView v(QStringLiteral("abc"));
        select(v.view, QStringLiteral("1"));
        // The manager holds a change to apply, not a finished font. With a caret there is no text
        // to convert, so the change goes to the typing attributes: the existing letters stay as
        // they were and the next typed one, at index 1, is bold.
        EdFontManager manager;
        manager.addFontTrait(EdFontManager::Trait::Bold);
        v.view.changeFont(&manager);
        QVERIFY(v.view.typingAttributes().value(Attr::Font).value<QFont>().bold());
        QVERIFY(!fontAt(v.view, 0).bold());
        QTest::keyClick(&v.view, Qt::Key_X);
        QVERIFY(fontAt(v.view, 1).bold());
    }

    // The size change is relative to each run: 10 becomes 12 and 20 becomes 22, and each run keeps
    // its family. Applying one converted font to the whole selection would fail here.
    void changeFontConvertsEachRunFromItsOwnFont()
    {
        ShownView v(QStringLiteral("abcd"));
        QFont small(QStringLiteral("Monospace"), 10);
        QFont large(QStringLiteral("Serif"), 20);
        // CharRange takes a start and a length, so {2, 2} covers "cd", while the selection text
        // "0-4" names an end.
        v.view.setAttributes({{Attr::Font, small}}, CharRange{0, 2});
        v.view.setAttributes({{Attr::Font, large}}, CharRange{2, 2});
        select(v.view, QStringLiteral("0-4"));
        EdFontManager manager;
        manager.modifyFontSize(2);
        v.view.changeFont(&manager);
        QCOMPARE(fontAt(v.view, 0).pointSizeF(), 12.0);
        QCOMPARE(fontAt(v.view, 0).family(), small.family());
        QCOMPARE(fontAt(v.view, 3).pointSizeF(), 22.0);
        QCOMPARE(fontAt(v.view, 3).family(), large.family());
    }

    void changeFontLeavesTextWithoutAFont()
    {
        ShownView v(QStringLiteral("abcd"));
        v.view.removeAttribute(Attr::Font, CharRange{0, 4});
        select(v.view, QStringLiteral("0-4"));
        EdFontManager manager;
        manager.modifyFontSize(2);
        v.view.changeFont(&manager);
        // Reads the raw attribute, because fontAt() would return a default font and hide the
        // difference.
        QVERIFY(!v.view.textContentStorage()->textStorage().attribute(Attr::Font, 1).isValid());
    }

    // Tries three obstacles one at a time: no manager, font panel use switched off, and a
    // read-only view. Panel use is switched on again before the last try, so only the read-only
    // state can block that one.
    void changeFontNeedsAnEditableViewAndAManager()
    {
        ShownView v(QStringLiteral("abcd"));
        select(v.view, QStringLiteral("0-4"));
        const QFont before = fontAt(v.view, 0);
        EdFontManager manager;
        manager.modifyFontSize(2);
        v.view.changeFont(nullptr);
        v.view.setUsesFontPanel(false);
        v.view.changeFont(&manager);
        v.view.setUsesFontPanel(true);
        v.view.setIsEditable(false);
        v.view.changeFont(&manager);
        QCOMPARE(fontAt(v.view, 0), before);
        QCOMPARE(v.view.validModesForFontPanel(), 7);
    }

    void theFontPanelIsNotModalAndItsPicksReachTheText()
    {
        ShownView v(QStringLiteral("abcd"));
        select(v.view, QStringLiteral("0-2"));
        const QFont before = fontAt(v.view, 0);
        v.view.orderFrontFontPanel();
        QFontDialog *panel = EdFontManager::shared().fontPanel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isModal());
        QFont bigger = before;
        bigger.setPointSizeF(before.pointSizeF() + 6);
        // Setting the font makes the dialog announce the change, which must reach the text at
        // once, without the dialog being accepted. Index 3 lies outside the selection and keeps
        // its size.
        panel->setCurrentFont(bigger);
        QCOMPARE(fontAt(v.view, 0).pointSizeF(), before.pointSizeF() + 6);
        QCOMPARE(fontAt(v.view, 3).pointSizeF(), before.pointSizeF());
        // The panel belongs to the shared manager rather than to this view, so the test closes it
        // itself.
        panel->close();
    }

    // ---- Underline and colour ------------------------------------------------------------------

    void underlineFollowsTheFirstRange_data()
    {
        QTest::addColumn<bool>("firstUnderlined");
        QTest::addColumn<bool>("secondUnderlined");
        QTest::addColumn<bool>("after");
        QTest::newRow("first underlined: both lose it") << true << false << false;
        QTest::newRow("first plain: both get it") << false << true << true;
    }

    // The first range decides for all of them: if it is underlined the underline is removed
    // everywhere, otherwise it is added everywhere. The ranges are never toggled separately.
    void underlineFollowsTheFirstRange()
    {
        QFETCH(bool, firstUnderlined);
        QFETCH(bool, secondUnderlined);
        QFETCH(bool, after);
        ShownView v(QStringLiteral("one two"));
        // Carries a colour too, so the test can check that removing the underline also removes its
        // colour.
        const textkit::Attributes underlined{{Attr::UnderlineStyle, 1},
                                             {Attr::UnderlineColor, QColor(Qt::red)}};
        if (firstUnderlined)
            v.view.addAttributes(underlined, CharRange{0, 3});
        if (secondUnderlined)
            v.view.addAttributes(underlined, CharRange{4, 3});
        select(v.view, QStringLiteral("0-3 4-7"));
        v.view.underline();
        const textkit::TextStorage &storage = v.view.textContentStorage()->textStorage();
        // One character inside each word: the "n" of "one" and the "w" of "two".
        for (const qsizetype i : {1, 5}) {
            QCOMPARE(storage.attribute(Attr::UnderlineStyle, i).toInt() == 1, after);
            if (!after)
                QVERIFY(!storage.attribute(Attr::UnderlineColor, i).isValid());
        }
        // Neither the attributes set above nor the underline command leaves an undo step.
        QVERIFY(!v.view.undoManager()->canUndo());
    }

    void colour_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("textRed");
        QTest::addColumn<bool>("typingRed");
        QTest::newRow("a selected word") << QStringLiteral("4-7") << true << false;
        QTest::newRow("a caret") << QStringLiteral("2") << false << true;
        // With a caret in the list, only the typing colour changes; the selected word keeps its
        // own colour.
        QTest::newRow("a caret and a selected word") << QStringLiteral("2 4-7") << false << true;
    }

    void colour()
    {
        QFETCH(QString, selection);
        QFETCH(bool, textRed);
        QFETCH(bool, typingRed);
        ShownView v(QStringLiteral("one two"));
        select(v.view, selection);
        v.view.changeColor(Qt::red);
        // Index 5 lies inside "two", the word that the rows with a selection cover.
        const QColor at5 = v.view.textContentStorage()
                               ->textStorage()
                               .attribute(Attr::ForegroundColor, 5)
                               .value<QColor>();
        QCOMPARE(at5 == QColor(Qt::red), textRed);
        QCOMPARE(v.view.typingAttributes().value(Attr::ForegroundColor).value<QColor>() ==
                     QColor(Qt::red),
                 typingRed);
        QVERIFY(!v.view.undoManager()->canUndo());
    }

    void aReadOnlyViewIgnoresColour()
    {
        ShownView v(QStringLiteral("one two"));
        v.view.setIsEditable(false);
        select(v.view, QStringLiteral("0-3"));
        v.view.changeColor(Qt::red);
        QVERIFY(v.view.textContentStorage()
                    ->textStorage()
                    .attribute(Attr::ForegroundColor, 1)
                    .value<QColor>() != QColor(Qt::red));
    }

    void theColourPanelIsNotModal()
    {
        ShownView v(QStringLiteral("one two"));
        select(v.view, QStringLiteral("0-3"));
        v.view.orderFrontColorPanel();
        QColorDialog *panel = EdFontManager::shared().colorPanel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isModal());
        // As with the font panel, the colour arrives while the dialog is still open, through its
        // change signal.
        panel->setCurrentColor(Qt::blue);
        QCOMPARE(v.view.textContentStorage()
                     ->textStorage()
                     .attribute(Attr::ForegroundColor, 1)
                     .value<QColor>(),
                 QColor(Qt::blue));
        panel->close();
    }

    // ---- Pages ---------------------------------------------------------------------------------

    void pageDownScrollsAndLeavesTheCaret_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("page down") << 0;
        QTest::newRow("shift page down") << int(Qt::ShiftModifier);
    }

    // The view starts at the top, so after one page the scroll bar must stand at exactly one
    // viewport height. The 300 lines make the document tall enough; in a short one the scroll
    // bar's maximum would cut the step off.
    void pageDownScrollsAndLeavesTheCaret()
    {
        QFETCH(int, modifiers);
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        ShownView v(text);
        select(v.view, QStringLiteral("0"));
        QTest::keyClick(&v.view, Qt::Key_PageDown, Qt::KeyboardModifiers(modifiers));
        edtest::settle(v.view);
        QCOMPARE(v.view.verticalScrollBar()->value(), v.view.viewport()->height());
        // Holds for the Shift row as well: the page scrolls without extending the selection.
        QCOMPARE(selections(v.view), QStringLiteral("0"));
    }

private:
    // A member, so the directory lasts for the whole run; QTemporaryDir deletes it when the test
    // object is destroyed.
    QTemporaryDir m_home;
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestEdTextViewCommands)
#include "tst_edtextviewcommands.moc"
