/*
 * Checks spelling in the text view from three sides: the marks that come and go while text is
 * edited, the menus that correct, ignore or learn a word, and the calls through which a checker
 * reads the text and annotates it. Most tests build a CheckedView, wait until a timed check has
 * set the marks, act, and read the marks back with markedWords(). Where a result must follow at
 * once it is compared directly; where a new check has to run first, the test waits with QTRY. The
 * views share one SpellChecker with a personal word list, so initTestCase() must point that list
 * at a temporary file before any word is learned.
 */
#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/spelling/SpellChecker.h"
#include "platform/spelling/TextCheckingController.h"
#include "text/common/AttributeUtilities.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace editor;
using spelling::SpellChecker;
using spelling::TextCheckingController;
using spelling::TextInputTraitType;
using textkit::AttributedString;
using textkit::CharRange;

namespace {

// A location of NotFound asks annotatedSubstring() for the whole text; the length plays no part
// then.
const CharRange WholeDocument{CharRange::NotFound, 0};

// The words of the view that carry a spelling mark, in order.
QStringList markedWords(EdTextView &view)
{
    QStringList out;
    CharRange actual{0, 0};
    // Reads the marks the way a checker would, through the annotated copy and not from the text
    // storage, where they are not kept. If the view returns nothing, the result is the same empty
    // list as for a text without marks.
    const std::optional<AttributedString> annotated =
        view.annotatedSubstring(WholeDocument, &actual);
    if (!annotated)
        return out;
    // Makes one entry for each run with the mark, cut out of the copy by the position of the run.
    // A mark in the wrong place thus shows up as the wrong letters and not just as a wrong count.
    annotated->runs().enumerate(annotated->range(), false,
                                [&](const textkit::Attributes &attributes, CharRange run) {
                                    if (attributes.contains(spelling::SpellingStateAnnotation))
                                        out << annotated->string().mid(run.location, run.length);
                                    return true;
                                });
    return out;
}

// A visible view with checking switched on. The short default delay lets a waiting test see marks
// soon; a test that passes 60000 gets no timed check while it runs and starts the checking itself,
// with checkPendingNow() or checkSpelling().
struct CheckedView
{
    EdTextView view;
    explicit CheckedView(const QString &text, int delayMs = 20)
    {
        view.resize(600, 300);
        view.setString(text);
        // Set before checking is switched on, so that a long delay is in force before the first
        // check could be due.
        view.textCheckingController()->setCheckingDelay(delayMs);
        view.setIsContinuousSpellCheckingEnabled(true);
        view.show();
    }
    TextCheckingController &controller() { return *view.textCheckingController(); }
    // Edits at a given offset as typing would: it puts the caret there first, because a location
    // of NotFound makes insertText() replace the current selection instead of a range of its own.
    void type(const QString &text, qsizetype at)
    {
        view.setSelectedRange(CharRange{at, 0});
        view.insertText(text, CharRange{CharRange::NotFound, 0});
    }
    // Matches the whole title and looks at the direct entries only; an entry of a submenu is found
    // by passing that submenu. The result is null if there is no such entry.
    QAction *menuItem(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
};

} // namespace

// The tests share the checker and its word list, so a word learned in one would count as correct
// in the next. The test that learns a word therefore unlearns it again before it ends.
class TestEdTextViewTextChecking : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard paths away from the user's own files, and the explicit path
        // does the same for the word list. Without them a run could add words to the list of the
        // person running it.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        SpellChecker::shared().setPersonalWordListPath(m_dir.filePath(QStringLiteral("words.txt")));
        // If initTestCase() fails, Qt Test skips the other tests. A machine without a dictionary
        // then gives one clear reason instead of a timeout for each expected mark.
        QVERIFY2(SpellChecker::shared().hasDictionary(),
                 qPrintable(SpellChecker::shared().unavailableReason()));
    }

    void misspelledWordIsMarkedAfterThePause()
    {
        // The pause is longer than the default so that the time between the last key and the check
        // is wide enough for the two direct comparisons below.
        CheckedView v(QStringLiteral("Hello "), 150);
        // Lets the check of the initial text finish first; otherwise the pending check seen below
        // could be that one and not the one the typing caused.
        QTRY_VERIFY(!v.controller().hasPendingChecks());
        // Typed on the keyboard.
        v.view.setSelectedRange(CharRange{6, 0});
        QTest::keyClicks(&v.view, QStringLiteral("wrold"));
        QCOMPARE(v.view.textCheckingString(), QStringLiteral("Hello wrold"));
        // Typing is not interrupted: the check waits for the pause.
        QVERIFY(v.controller().hasPendingChecks());
        QCOMPARE(markedWords(v.view), QStringList());
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrold")});
    }

    // The expected lists are in text order and hold the words themselves, so they cover both which
    // words are marked and where the marks begin and end.
    void marksFollowTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("prose") << QStringLiteral("A smal mistake and anothr one.")
                               << QStringList{QStringLiteral("smal"), QStringLiteral("anothr")};
        // Element names, attributes and path data are full of letter groups no dictionary has, yet
        // the sole mark expected is in the text of the title element.
        QTest::newRow("markup keeps quiet")
            << QStringLiteral("<svg viewBox=\"0 0 10 10\"><path fill=\"#abcdef\" d=\"M0 0h10\"/>"
                              "<title>Teh title</title></svg>")
            << QStringList{QStringLiteral("Teh")};
        // Mistakes on both sides of a correct paragraph, so the check has to go on past line feeds
        // and past a paragraph in which it finds nothing.
        QTest::newRow("several paragraphs")
            << QStringLiteral("frist line\nsecond line\nthrid line")
            << QStringList{QStringLiteral("frist"), QStringLiteral("thrid")};
        QTest::newRow("nothing wrong") << QStringLiteral("All is well.") << QStringList();
    }

    void marksFollowTheText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, marked);
        CheckedView v(text);
        QTRY_COMPARE(markedWords(v.view), marked);
    }

    void typingNextToAMarkedWordDropsItsMarkAtOnce_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("left");
        // "one twoo three": the mark is on "twoo" [4, 8).
        QTest::newRow("just after") << 8 << QStringList();
        QTest::newRow("just before") << 4 << QStringList();
        QTest::newRow("inside") << 6 << QStringList();
        // The mark has to move with its word. After an x at 0 "twoo" stands at [5, 9); a mark left
        // at [4, 8) would read " two" and fail.
        QTest::newRow("far away") << 0 << QStringList{QStringLiteral("twoo")};
    }

    void typingNextToAMarkedWordDropsItsMarkAtOnce()
    {
        QFETCH(int, at);
        QFETCH(QStringList, left);
        CheckedView v(QStringLiteral("one twoo three"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("twoo")});
        // A long pause: what is seen next is the edit's own doing, not a new check.
        v.controller().setCheckingDelay(60000);
        // Typed through the helper, and compared in the next line without any waiting: the old
        // mark must be gone when the edit returns.
        v.type(QStringLiteral("x"), at);
        QCOMPARE(markedWords(v.view), left);
    }

    void learnedWordLosesItsMarks()
    {
        // The second view has the same word with a small first letter, which tells whether
        // learning reaches too far.
        CheckedView v(QStringLiteral("Quorvanish is Quorvanish too"));
        CheckedView other(QStringLiteral("more quorvanish"));
        QTRY_COMPARE(markedWords(v.view).size(), 2);
        QTRY_COMPARE(markedWords(other.view), QStringList{QStringLiteral("quorvanish")});
        // Offset 2 lies in the first "Quorvanish", [0, 10). The menu belongs to the caller, hence
        // the unique_ptr.
        std::unique_ptr<QMenu> menu(v.controller().menuAtIndex(2, false));
        QVERIFY(menu);
        QAction *learn = v.menuItem(menu.get(), QStringLiteral("Learn Spelling"));
        QVERIFY(learn);
        learn->trigger();
        // Every view, every case in which a learned word is right, without waiting.
        QCOMPARE(markedWords(v.view), QStringList());
        // Learning the capitalised form does not make the lower-case one right, so this mark has
        // to stay.
        QCOMPARE(markedWords(other.view), QStringList{QStringLiteral("quorvanish")});
        QVERIFY(SpellChecker::shared().personalWordList().contains(QStringLiteral("Quorvanish")));

        // The learned word offers to be unlearned, and then is marked again.
        menu.reset(v.controller().menuAtIndex(2, false));
        QVERIFY(menu);
        QAction *unlearn = v.menuItem(menu.get(), QStringLiteral("Unlearn Spelling"));
        QVERIFY(unlearn);
        unlearn->trigger();
        // Dropping marks is immediate, but setting them again takes a new check, so this
        // comparison waits. Both occurrences must come back.
        QTRY_COMPARE(markedWords(v.view).size(), 2);
    }

    // Ignoring differs from learning in its reach: it holds for the view whose menu was used,
    // while another view with the same word keeps its mark.
    void ignoredWordLosesItsMarksInItsOwnViewOnly()
    {
        CheckedView v(QStringLiteral("a zyxwvq here"));
        CheckedView other(QStringLiteral("a zyxwvq there"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("zyxwvq")});
        QTRY_COMPARE(markedWords(other.view), QStringList{QStringLiteral("zyxwvq")});
        // Offset 4 is inside "zyxwvq", which stands at [2, 8).
        std::unique_ptr<QMenu> menu(v.controller().menuAtIndex(4, false));
        QVERIFY(menu);
        v.menuItem(menu.get(), QStringLiteral("Ignore Spelling"))->trigger();
        QCOMPARE(markedWords(v.view), QStringList());
        QCOMPARE(markedWords(other.view), QStringList{QStringLiteral("zyxwvq")});
        // Typed again later in the same view, it stays unmarked.
        v.type(QStringLiteral(" zyxwvq"), v.view.textCheckingString().size());
        QTest::qWait(0);
        // An empty list proves something only after the new text has been checked; read earlier,
        // it would be empty because the check had not run yet.
        QTRY_VERIFY(!v.controller().hasPendingChecks());
        QCOMPARE(markedWords(v.view), QStringList());
    }

    void suggestionsAreTheDictionarysAndReplaceTheWord()
    {
        CheckedView v(QStringLiteral("a mistakke here"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("mistakke")});
        CharRange word{0, 0};
        // The third argument reports which word the menu is about. Offset 5 lies within
        // "mistakke", eight letters from 2, so {2, 8} is expected and not the bare offset.
        std::unique_ptr<QMenu> menu(v.controller().menuAtIndex(5, false, &word));
        QVERIFY(menu);
        QCOMPARE(word, (CharRange{2, 8}));
        const QStringList guesses = SpellChecker::shared().guesses(QStringLiteral("mistakke"));
        QVERIFY(guesses.contains(QStringLiteral("mistake")));
        QStringList offered;
        // The suggestions stand at the top and end at the first separator; the entries behind it,
        // such as the one for ignoring, must not be counted among them.
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                break;
            offered << action->text();
        }
        // The menu keeps the dictionary's order and shows ten suggestions at most.
        QCOMPARE(offered, guesses.mid(0, 10));
        v.menuItem(menu.get(), QStringLiteral("mistake"))->trigger();
        QCOMPARE(v.view.textCheckingString(), QStringLiteral("a mistake here"));
        // The replacement takes the mark with it, without waiting for the next check.
        QCOMPARE(markedWords(v.view), QStringList());
    }

    void suggestionAfterTheWordChangedLeavesTheText()
    {
        CheckedView v(QStringLiteral("a mistakke here"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("mistakke")});
        std::unique_ptr<QMenu> menu(v.controller().menuAtIndex(5, false));
        QVERIFY(menu);
        // The menu is still open while its word changes: "mistakke" becomes "mixstakke". The
        // suggestion was made for the old letters, so choosing it now must change nothing;
        // replacing the old range {2, 8} would leave the last letter of the longer word behind.
        v.type(QStringLiteral("x"), 4);
        v.menuItem(menu.get(), QStringLiteral("mistake"))->trigger();
        QCOMPARE(v.view.textCheckingString(), QStringLiteral("a mixstakke here"));
    }

    void contextMenuOffersTheWordsSuggestionsFirst()
    {
        CheckedView v(QStringLiteral("a mistakke here"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("mistakke")});
        // From the keyboard: the word at the caret.
        v.view.setSelectedRange(CharRange{5, 0});
        // An event from the keyboard has no meaningful point, so both are left empty and the caret
        // set above, inside the wrong word, has to decide which word is meant.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        std::unique_ptr<QMenu> menu(v.view.menuForEvent(&event));
        QVERIFY(menu);
        const QStringList guesses =
            SpellChecker::shared().guesses(QStringLiteral("mistakke")).mid(0, 10);
        QStringList titles;
        // Separators have no title of their own; writing them as a dash makes the grouping of the
        // menu part of the comparison.
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(titles.mid(0, guesses.size()), guesses);
        // The five entries right behind the suggestions: the spelling section, closed off by a
        // separator, and then the first of the usual editing commands.
        const QStringList rest = titles.mid(guesses.size(), 5);
        QCOMPARE(rest, (QStringList{QStringLiteral("-"), QStringLiteral("Ignore Spelling"),
                                    QStringLiteral("Learn Spelling"), QStringLiteral("-"),
                                    QStringLiteral("Cut")}));
        v.menuItem(menu.get(), QStringLiteral("Ignore Spelling"))->trigger();
        QCOMPARE(markedWords(v.view), QStringList());

        // The switch in the "Spelling" submenu shows the state and turns checking off.
        QMenu *spellingMenu = nullptr;
        // A submenu is an action that carries a menu, so both the title and the menu are looked
        // at. The entry searched for next lies inside it and would not be found at the top level.
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->text() == QStringLiteral("Spelling"))
                spellingMenu = action->menu();
        }
        QVERIFY(spellingMenu);
        QAction *whileTyping =
            v.menuItem(spellingMenu, QStringLiteral("Check Spelling While Typing"));
        QVERIFY(whileTyping && whileTyping->isChecked() && whileTyping->isEnabled());
        // Triggering a checked entry unchecks it, so this must switch continuous checking off in
        // the view itself and not just change the tick.
        whileTyping->trigger();
        QVERIFY(!v.view.isContinuousSpellCheckingEnabled());
    }

    void contextMenuWithoutAWordHasNoSpellingSection()
    {
        CheckedView v(QStringLiteral("good words"));
        v.view.setSelectedRange(CharRange{2, 0});
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        std::unique_ptr<QMenu> menu(v.view.menuForEvent(&event));
        QVERIFY(menu);
        // With nothing to correct, the menu must open with its first usual command; a leftover
        // separator at the top would fail here too.
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Cut"));
    }

    void menuOffersNothingForACorrectWordOrAReadOnlyView()
    {
        CheckedView v(QStringLiteral("good wrod"));
        // Offset 1 is in "good", which is right. Offset 6 below is in "wrod", which is wrong, but
        // in a read-only view no correction could be applied, so there is no menu there either.
        QVERIFY(!v.controller().menuAtIndex(1, false));
        v.view.setIsEditable(false);
        QVERIFY(!v.controller().menuAtIndex(6, false));
    }

    void readOnlyOrSwitchedOffViewHasNoMarks_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("switched off") << false;
        QTest::newRow("read-only") << true;
    }

    void readOnlyOrSwitchedOffViewHasNoMarks()
    {
        QFETCH(bool, readOnly);
        CheckedView v(QStringLiteral("one wrod"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrod")});
        // Two ways to the same end. In both the marks already shown must vanish at once, which is
        // why the comparison that follows does not wait.
        if (readOnly)
            v.view.setIsEditable(false);
        else
            v.view.setIsContinuousSpellCheckingEnabled(false);
        QCOMPARE(markedWords(v.view), QStringList());
        // New text with a new mistake, followed by a forced check: the view must stay without
        // marks because it takes none, not because no check has come round yet.
        v.view.setString(QStringLiteral("two wrods"));
        v.controller().checkPendingNow();
        QCOMPARE(markedWords(v.view), QStringList());
        // A correction cannot change a read-only view either.
        if (readOnly) {
            // The range {4, 5} is exactly "wrods", so it is the read-only state and not a bad
            // range that keeps the text as it was.
            v.view.replaceCharactersWithAnnotatedString(CharRange{4, 5},
                                                        AttributedString(QStringLiteral("words")));
            QCOMPARE(v.view.textCheckingString(), QStringLiteral("two wrods"));
        }
    }

    void missingDictionaryIsShownNotACrash()
    {
        // Declared before the view, so it is destroyed after it and the controller does not
        // outlive the checker it points to.
        SpellChecker none;
        // Has to come before the call that warns. It also makes the warning compulsory: Qt Test
        // fails the test if the announced message does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xx_XX")));
        none.setLanguage(QStringLiteral("xx_XX"));
        CheckedView v(QStringLiteral("a wrod"));
        v.controller().setSpellChecker(&none);
        v.controller().checkPendingNow();
        QCOMPARE(markedWords(v.view), QStringList());
        std::unique_ptr<QMenu> menu(v.controller().menuAtIndex(3, false));
        QVERIFY(menu);
        // One disabled entry that gives the reason takes the place of the suggestions. Offset 3 is
        // inside "wrod", but without a dictionary nobody can say whether the word is wrong.
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(!menu->actions().first()->isEnabled());
        QCOMPARE(menu->actions().first()->text(), none.unavailableReason());
        // A null pointer brings the usual checker back, and the text is then checked again without
        // an edit.
        v.controller().setSpellChecker(nullptr);
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrod")});
    }

    void keystrokeInAHugeLineChecksAFewWords()
    {
        // One 4 MB line of markup with a word to check every few hundred characters.
        QString line;
        line.reserve(4 << 20);
        // Adds whole pieces until at least 4 << 20, that is 4194304, characters are reached, all
        // in one paragraph. Work that goes by paragraphs would have to cover all of them.
        while (line.size() < (4 << 20))
            line +=
                QStringLiteral("<path fill=\"#a0b1c2\" d=\"M1 2L3 4z\"/><text>some wrod</text>");
        // With a pause of a minute no timed check comes in between, so the counts below belong to
        // the passes the test starts itself.
        CheckedView v(line, 60000);
        const qsizetype middle = line.size() / 2;
        v.view.setSelectedRange(CharRange{middle, 0});
        v.view.scrollRangeToVisible(CharRange{middle, 0});
        v.controller().checkPendingNow();
        // What shows was checked, and nothing near the whole line.
        QVERIFY(v.controller().checkedRanges().totalLength() > 0);
        // Roughly seven hundredths of the line: room enough for what the window shows and some
        // margin, but far from the whole.
        QVERIFY(v.controller().checkedRanges().totalLength() < 300000);
        QVERIFY(markedWords(v.view).size() > 0);

        v.type(QStringLiteral("x"), middle);
        v.controller().checkPendingNow();
        // The second letter goes right behind the first, as in real typing. The count read below
        // is that of the last pass, so it covers this single keystroke and not the first pass over
        // the visible part.
        v.type(QStringLiteral("y"), middle + 1);
        v.controller().checkPendingNow();
        QVERIFY2(v.controller().charactersCheckedInLastPass() < 200,
                 qPrintable(QString::number(v.controller().charactersCheckedInLastPass())));
    }

    // ---- The checking client ------------------------------------------------------------------

    void annotatedSubstringReachesTheEndOfTheParagraph_data()
    {
        QTest::addColumn<CharRange>("proposed");
        QTest::addColumn<CharRange>("actual");
        // "first para\nsecond para\nthird": paragraphs [0, 11), [11, 23), [23, 28).
        // The range grows to the whole paragraph it ends in.
        QTest::newRow("inside a paragraph") << CharRange{2, 3} << CharRange{0, 11};
        QTest::newRow("ends in the next one") << CharRange{5, 8} << CharRange{5, 18};
        // The range ends at 11, where the second paragraph starts. It holds no character of that
        // paragraph, so it is not extended into it.
        QTest::newRow("ends where a paragraph starts") << CharRange{2, 9} << CharRange{0, 11};
        QTest::newRow("last paragraph") << CharRange{24, 1} << CharRange{23, 5};
        // The end is cut to 28 before the paragraph is looked up. The start, 20, lies in the
        // paragraph before the last and therefore stays.
        QTest::newRow("beyond the end is clamped") << CharRange{20, 100} << CharRange{20, 8};
        QTest::newRow("not found means everything") << WholeDocument << CharRange{0, 28};
    }

    void annotatedSubstringReachesTheEndOfTheParagraph()
    {
        QFETCH(CharRange, proposed);
        QFETCH(CharRange, actual);
        EdTextView view;
        view.setString(QStringLiteral("first para\nsecond para\nthird"));
        CharRange reported{0, 0};
        const std::optional<AttributedString> text = view.annotatedSubstring(proposed, &reported);
        QVERIFY(text);
        QCOMPARE(reported, actual);
        // The copy and the reported range have to agree, because a checker works out positions in
        // the document from positions in the copy.
        QCOMPARE(text->string(), view.textCheckingString().mid(actual.location, actual.length));
        CharRange viewRange{0, 0};
        // Must widen the proposed range by the same rule as annotatedSubstring(), or a checker
        // would get different limits depending on which it asked.
        QCOMPARE(view.viewForRange(proposed, nullptr, &viewRange), &view);
        QCOMPARE(viewRange, actual);
    }

    void annotatedSubstringCarriesOnlyLiveAnnotationsClipped()
    {
        EdTextView view;
        view.setString(QStringLiteral("aaa bbb ccc\nddd"));
        // A stale mark inside the text itself, and live marks across the substring's edges.
        view.textContentStorage()->textStorage().addAttribute(
            CharRange{0, 3}, spelling::SpellingStateAnnotation, QStringLiteral("1"));
        view.setAnnotations({{spelling::SpellingStateAnnotation, QStringLiteral("1")}},
                            CharRange{2, 4});
        view.setAnnotations({{spelling::SpellingStateAnnotation, QStringLiteral("1")}},
                            CharRange{10, 5});
        // A foreign key in the middle of the first mark. It must not reach the copy, and it must
        // not disturb the mark either, which is expected back as the single run {2, 4}.
        view.setAnnotations({{QStringLiteral("OtherKey"), QStringLiteral("x")}}, CharRange{5, 1});
        CharRange actual{0, 0};
        const std::optional<AttributedString> text = view.annotatedSubstring({2, 3}, &actual);
        QVERIFY(text);
        // The proposed {2, 3} lies in the first paragraph, which runs to 12 with its line feed.
        // The second mark, [10, 15), reaches past that and is therefore cut to {10, 2}.
        QCOMPARE(actual, (CharRange{0, 12}));
        QList<CharRange> marks;
        bool foreign = false;
        text->runs().enumerate(text->range(), false,
                               [&](const textkit::Attributes &a, CharRange run) {
                                   foreign = foreign || a.contains(QStringLiteral("OtherKey"));
                                   if (a.contains(spelling::SpellingStateAnnotation))
                                       marks << run;
                                   return true;
                               });
        QVERIFY(!foreign);
        QCOMPARE(marks, (QList<CharRange>{{2, 4}, {10, 2}}));
    }

    void annotationSetters_data()
    {
        QTest::addColumn<CharRange>("range");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("a word") << CharRange{4, 3} << QStringList{QStringLiteral("bbb")};
        // This row and the next two give ranges with no characters to mark: empty, behind the end
        // of the text, and without a location. The calls have to accept them and do nothing.
        QTest::newRow("empty range") << CharRange{4, 0} << QStringList();
        QTest::newRow("outside the text") << CharRange{40, 3} << QStringList();
        QTest::newRow("not found") << CharRange{CharRange::NotFound, 3} << QStringList();
    }

    void annotationSetters()
    {
        QFETCH(CharRange, range);
        QFETCH(QStringList, marked);
        EdTextView view;
        view.setString(QStringLiteral("aaa bbb ccc"));
        view.setAnnotations({{spelling::SpellingStateAnnotation, QStringLiteral("1")}}, range);
        QCOMPARE(markedWords(view), marked);
        // The same mark again over the same range, so the list must stay as it was, without a
        // second entry for the word.
        view.addAnnotations({{spelling::SpellingStateAnnotation, QStringLiteral("1")}}, range);
        QCOMPARE(markedWords(view), marked);
        view.removeAnnotation(spelling::SpellingStateAnnotation, range);
        QCOMPARE(markedWords(view), QStringList());
    }

    void marksAreNeitherTextNorUndone()
    {
        CheckedView v(QStringLiteral("one wrod"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrod")});
        // Taken directly from the text storage over all eight characters, the way copying would
        // get at the text, while the mark on "wrod" is showing.
        const AttributedString copied =
            v.view.textContentStorage()->textStorage().attributedSubstring(CharRange{0, 8});
        QVERIFY(
            !ed::attributeKeys(copied, copied.range()).contains(spelling::SpellingStateAnnotation));

        // Nor undone: marking records no undo step, and undoing an edit leaves the marks of the
        // text it restores to the checker.
        QVERIFY(!v.view.undoManager()->canUndo());
        v.type(QStringLiteral("teh "), 0);
        QTRY_COMPARE(markedWords(v.view),
                     (QStringList{QStringLiteral("teh"), QStringLiteral("wrod")}));
        v.view.undo();
        QCOMPARE(v.view.text().value_or(QString()), QStringLiteral("one wrod"));
        // Two checks have set marks by now, yet the one undo step was the typing. A step recorded
        // by marking would still be waiting here.
        QVERIFY(!v.view.undoManager()->canUndo());
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrod")});
        // The wait above let a check run after the undo. Had it recorded a step, there would be
        // nothing left to redo, so this also proves that marking leaves the redo list alone.
        v.view.redo();
        QCOMPARE(v.view.text().value_or(QString()), QStringLiteral("teh one wrod"));
        QVERIFY(!v.view.undoManager()->canRedo());
    }

    void selectAndShowRangeSelects()
    {
        CheckedView v(QStringLiteral("one two three"));
        v.view.selectAndShowRange(CharRange{4, 3});
        QCOMPARE(v.view.selectedRange(), (CharRange{4, 3}));
    }

    // ---- Switches -----------------------------------------------------------------------------

    void traitSetters_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("on");
        // The default counts as off for these switches, and reading the trait back gives a plain
        // yes or no: what was set as Default is reported as No.
        QTest::newRow("default") << int(TextInputTraitType::Default) << false;
        QTest::newRow("no") << int(TextInputTraitType::No) << false;
        QTest::newRow("yes") << int(TextInputTraitType::Yes) << true;
    }

    void traitSetters()
    {
        QFETCH(int, type);
        QFETCH(bool, on);
        const auto trait = TextInputTraitType(type);
        EdTextView view;
        // Switched on beforehand, so that a setter which wrote all the switches together would be
        // caught turning this one off.
        view.setIsAutomaticTextCompletionEnabled(true);
        view.setTextReplacementType(trait);
        QCOMPARE(view.isAutomaticTextReplacementEnabled(), on);
        QCOMPARE(view.textReplacementType(), on ? TextInputTraitType::Yes : TextInputTraitType::No);
        // The other switches are left as they were.
        QVERIFY(view.isAutomaticTextCompletionEnabled());
        view.setSpellCheckingType(trait);
        QCOMPARE(view.isContinuousSpellCheckingEnabled(), on);
        view.setSmartQuotesType(trait);
        QCOMPARE(view.isAutomaticQuoteSubstitutionEnabled(), on);
        view.setAutocorrectionType(trait);
        QCOMPARE(view.isAutomaticSpellingCorrectionEnabled(), on);
        view.setGrammarCheckingType(trait);
        QCOMPARE(view.grammarCheckingType(), on ? TextInputTraitType::Yes : TextInputTraitType::No);
    }

    void toggleOnAFreshViewStoresTheOppositeOfTheSystemSetting_data()
    {
        QTest::addColumn<bool>("system");
        QTest::newRow("system off") << false;
        QTest::newRow("system on") << true;
    }

    void toggleOnAFreshViewStoresTheOppositeOfTheSystemSetting()
    {
        QFETCH(bool, system);
        // The setting belongs to the checker class and is shared by all views. It is set before
        // the view is made, because the first toggle has to start from the system's value.
        SpellChecker::setAutomaticSpellingCorrectionEnabled(system);
        SpellChecker::setAutomaticQuoteSubstitutionEnabled(system);
        EdTextView view;
        view.toggleAutomaticSpellingCorrection();
        view.toggleAutomaticQuoteSubstitution();
        // Stored: a later change of the system setting does not reach the view.
        SpellChecker::setAutomaticSpellingCorrectionEnabled(false);
        // The row with the system off is the telling one: the view has switched itself on while
        // the setting stays off, so only a value of its own can make it answer true. Both settings
        // are also left off for the tests that follow.
        SpellChecker::setAutomaticQuoteSubstitutionEnabled(false);
        QCOMPARE(view.isAutomaticSpellingCorrectionEnabled(), !system);
        QCOMPARE(view.isAutomaticQuoteSubstitutionEnabled(), !system);
    }

    void toggleContinuousCheckingMarksAndUnmarks()
    {
        CheckedView v(QStringLiteral("one wrod"));
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrod")});
        v.view.toggleContinuousSpellChecking();
        QVERIFY(!v.view.isContinuousSpellCheckingEnabled());
        QCOMPARE(markedWords(v.view), QStringList());
        // Switching on again has to start a check by itself, since the text has not been edited in
        // the meantime.
        v.view.toggleContinuousSpellChecking();
        QTRY_COMPARE(markedWords(v.view), QStringList{QStringLiteral("wrod")});
    }

    void checkSpellingSelectsTheNextMisspelledWord()
    {
        CheckedView v(QStringLiteral("frist and secnd"), 60000);
        // Offset 6 is the start of "and", behind the first mistake and before the second, so the
        // search has to go forward from the caret to "secnd" at [10, 15).
        v.view.setSelectedRange(CharRange{6, 0});
        v.view.checkSpelling();
        QCOMPARE(v.view.selectedRange(), (CharRange{10, 5}));
        // Only the word that was found gets a mark. "frist" has none yet, because the timed check
        // is a minute away.
        QCOMPARE(markedWords(v.view), QStringList{QStringLiteral("secnd")});
        v.view.checkSpelling();
        // There is no mistake behind "secnd", so the search goes on from the start of the text and
        // finds "frist" at [0, 5).
        QCOMPARE(v.view.selectedRange(), (CharRange{0, 5}));
    }
};

QTEST_MAIN(TestEdTextViewTextChecking)
#include "tst_edtextviewtextchecking.moc"
