/*
 * Checks the helpers that read a layout manager's selections, ranges and single locations back as
 * ranges, strings or attributed strings. Tests that need text build a fresh Stack, set selections
 * on it or pass ranges straight to the helper, and compare the result, so no text or selection
 * passes from one test to the next. Offsets count UTF-16 units, while the substring and character
 * helpers work in composed characters, and some rows cut through one on purpose.
 */
#include "text/common/SelectionText.h"

#include "platform/textkit/TextContainer.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextSelectionNavigation.h"

#include <QTest>

using namespace ed;
using textkit::AttributedString;
using textkit::TextLocation;
using textkit::TextRange;
using textkit::TextSelection;

namespace {

// Members are destroyed in reverse order, so the manager goes first, before the container and
// storage it was attached to.
struct Stack
{
    textkit::TextContentStorage storage;
    textkit::TextContainer container;
    textkit::TextLayoutManager manager;

    explicit Stack(const QString &text)
    {
        manager.setTextContainer(&container);
        storage.addTextLayoutManager(&manager);
        storage.textStorage().setAttributedString(AttributedString(text));
    }
    // Each inner list becomes one TextSelection, so {{a, b}, {c}} makes two selections, the first
    // with two ranges.
    void select(const QList<QList<TextRange>> &selections)
    {
        QList<TextSelection> list;
        for (const QList<TextRange> &ranges : selections)
            list.append(TextSelection(ranges, TextSelection::Affinity::Downstream,
                                      TextSelection::Granularity::Character));
        manager.setTextSelections(list);
    }
};

// The end is exclusive: in "one two three" range(4, 7) is "two", and range(1, 1) is a caret.
TextRange range(qsizetype start, qsizetype end)
{
    return TextRange::fromOffsets(start, end);
}

const QString kThumbsUpDark =
    QString::fromUcs4(U"\U0001F44D\U0001F3FF"); // 4 UTF-16 units, one character

} // namespace

// Qt Test calls the private slots as tests, except that a slot ending in _data only fills the
// table for the slot it is named after, which then runs once per row.
class TestSelectionText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void optionSet();
    void rangesWithAndWithoutCarets();
    void rangesComeBackAscending();
    void attributedStringOfTwoWords();
    void onlyCaretsGiveNothing();
    void attributedStringSkipsRangesWithoutText();
    void substringByComposedCharacters_data();
    void substringByComposedCharacters();
    void substringAgreesWithCharacterWalk_data();
    void substringAgreesWithCharacterWalk();
    void characterAtLocation_data();
    void characterAtLocation();
};

void TestSelectionText::optionSet()
{
    TextSelectionRangesOptions options;
    QVERIFY(!options.testFlag(TextSelectionRangesOption::WithoutInsertionPoints));
    options |= TextSelectionRangesOption::WithoutInsertionPoints;
    options |= TextSelectionRangesOption::SecondOption;
    // 3 is 1 | 2, so each option must hold a bit of its own.
    QCOMPARE(options.toInt(), 3);
    // The complement keeps every bit but SecondOption's, so 3 becomes 1.
    options &= ~TextSelectionRangesOptions(TextSelectionRangesOption::SecondOption);
    QCOMPARE(options.toInt(), 1);
}

void TestSelectionText::rangesWithAndWithoutCarets()
{
    Stack stack(QStringLiteral("one two three"));
    // Two carets and one selected word, across two selections.
    stack.select({{range(9, 9), range(4, 7)}, {range(1, 1)}});
    // Ranges from both selections land in one flat list; the carets at 9 and 1 drop out.
    QCOMPARE(textSelectionsRanges(stack.manager, TextSelectionRangesOption::WithoutInsertionPoints),
             QList<TextRange>{range(4, 7)});
    // By default carets are kept, and starts given as 9, 4, 1 come back as 1, 4, 9.
    QCOMPARE(textSelectionsRanges(stack.manager),
             (QList<TextRange>{range(1, 1), range(4, 7), range(9, 9)}));
}

void TestSelectionText::rangesComeBackAscending()
{
    Stack stack(QStringLiteral("one two three"));
    // The later word is selected first, so returning the ranges in the order given would fail.
    stack.select({{range(8, 13)}, {range(0, 3)}});
    QCOMPARE(textSelectionsRanges(stack.manager), (QList<TextRange>{range(0, 3), range(8, 13)}));
    // Equal starts keep their order: the caret first, as given.
    stack.select({{range(4, 4)}, {range(4, 7)}});
    QCOMPARE(textSelectionsRanges(stack.manager), (QList<TextRange>{range(4, 4), range(4, 7)}));
}

void TestSelectionText::attributedStringOfTwoWords()
{
    Stack stack(QStringLiteral("one two three"));
    // The tip covers all 13 units, so a character without it in the result cannot have been copied
    // from the document.
    stack.storage.textStorage().addAttribute({0, 13}, textkit::Attr::ToolTip,
                                             QStringLiteral("tip"));
    stack.select({{range(8, 13)}, {range(0, 3)}});
    const std::optional<AttributedString> text = textSelectionsAttributedString(stack.manager);
    QVERIFY(text);
    QCOMPARE(text->string(), QStringLiteral("one\nthree"));
    QCOMPARE(text->attribute(textkit::Attr::ToolTip, 0).toString(), QStringLiteral("tip"));
    // "one" fills 0 to 2, so index 3 is the line feed put between the pieces.
    QVERIFY(
        !text->attribute(textkit::Attr::ToolTip, 3).isValid()); // the joining line feed is plain
    QCOMPARE(textSelectionsString(stack.manager), QStringLiteral("one\nthree"));
}

void TestSelectionText::onlyCaretsGiveNothing()
{
    Stack stack(QStringLiteral("one two"));
    stack.select({{range(1, 1)}, {range(5, 5)}});
    // Without text the optional is unset, rather than holding an empty attributed string.
    QVERIFY(!textSelectionsAttributedString(stack.manager));
    QCOMPARE(textSelectionsString(stack.manager), QString());
    // Having no selections at all must end the same way as having only carets.
    stack.manager.setTextSelections({});
    QCOMPARE(textSelectionsString(stack.manager), QString());
}

void TestSelectionText::attributedStringSkipsRangesWithoutText()
{
    Stack stack(QStringLiteral("abc"));
    // The caret is skipped, and so is 2 to 9, which runs past the 3 units. Were it clamped
    // instead, "c" would appear twice.
    const std::optional<AttributedString> text = attributedString(
        stack.manager, QList<TextRange>{range(1, 1), range(0, 1), range(2, 9), range(2, 3)});
    QVERIFY(text);
    QCOMPARE(text->string(), QStringLiteral("a\nc"));
    QVERIFY(!attributedString(stack.manager, range(1, 1)));
}

void TestSelectionText::substringByComposedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<QString>("expected");
    // Offsets: a is 0, b is 1, the emoji 2 to 5, c is 6, and the document ends at 7.
    const QString withEmoji = QStringLiteral("ab") + kThumbsUpDark + QStringLiteral("c");
    QTest::newRow("ends before emoji with modifier")
        << withEmoji << range(0, 2) << QStringLiteral("ab");
    // End 3 falls after the first of the emoji's four units and is carried on to 6.
    QTest::newRow("ends inside emoji takes it whole")
        << withEmoji << range(1, 3) << QStringLiteral("b") + kThumbsUpDark;
    QTest::newRow("to the document end")
        << withEmoji << range(2, 7) << kThumbsUpDark + QStringLiteral("c");
    // The range covers only the e at 1, and the accent at 2 must come along.
    QTest::newRow("e + combining acute")
        << QStringLiteral("xe\u0301y") << range(1, 2) << QStringLiteral("e\u0301");
    QTest::newRow("empty range") << QStringLiteral("abc") << range(1, 1) << QString();
    QTest::newRow("across CR LF") << QStringLiteral("a\r\nb") << range(0, 4)
                                  << QStringLiteral("a\r\nb");
}

void TestSelectionText::substringByComposedCharacters()
{
    QFETCH(QString, text);
    // QFETCH needs the variable to bear the column's name, so it hides the range() helper in this
    // function.
    QFETCH(TextRange, range);
    QFETCH(QString, expected);
    Stack stack(text);
    QCOMPARE(substring(stack.manager, range), expected);
}

void TestSelectionText::substringAgreesWithCharacterWalk_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("e + acute, emoji with modifier")
        << QStringLiteral("xe\u0301y") + kThumbsUpDark + QStringLiteral("z");
    QTest::newRow("CR LF and flags")
        << QStringLiteral("a\r\nb") + QString::fromUcs4(U"\U0001F1EB\U0001F1F7");
    // \U takes exactly eight hex digits, so the closing b is a letter of its own.
    QTest::newRow("family ZWJ sequence")
        << QString::fromUcs4(U"a\U0001F468\u200D\U0001F469\u200D\U0001F467b");
    QTest::newRow("right-to-left with marks")
        << QStringLiteral("\u05E9\u05C1\u05DC\u05D5\u05DD ab");
    QTest::newRow("stacked combining marks") << QStringLiteral("a\u0300\u0301\u0302b");
}

void TestSelectionText::substringAgreesWithCharacterWalk()
{
    // Every range of the text: the shortcut must give what walking the composed characters
    // from the range's start gives.
    QFETCH(QString, text);
    Stack stack(text);
    // Both bounds run up to text.size(), so carets, the document end and starts inside a character
    // are covered too. The 5 units of the stacked marks row make 6 * 7 / 2 = 21 ranges.
    for (qsizetype start = 0; start <= text.size(); ++start) {
        for (qsizetype end = start; end <= text.size(); ++end) {
            QString walked;
            stack.manager.textSelectionNavigation().enumerateSubstrings(
                TextLocation(start),
                textkit::TextSelectionNavigation::SubstringOption::ByComposedCharacterSequences,
                false, [&](const QString &piece, TextRange pieceRange, TextRange) {
                    // Returning false stops the walk. A piece counts if it starts before the end,
                    // even when it reaches past it: in the first row, range 1 to 2 takes the
                    // accented e whole and stops at the y at 3.
                    if (!(pieceRange.location.offset < end))
                        return false;
                    walked += piece;
                    return true;
                });
            QCOMPARE(substring(stack.manager, range(start, end)), walked);
        }
    }
}

void TestSelectionText::characterAtLocation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("location");
    QTest::addColumn<QString>("expected"); // empty: none
    const QString withEmoji = QStringLiteral("ab") + kThumbsUpDark + QStringLiteral("c");
    QTest::newRow("plain letter") << withEmoji << qsizetype(1) << QStringLiteral("b");
    QTest::newRow("inside emoji with modifier") << withEmoji << qsizetype(3) << kThumbsUpDark;
    QTest::newRow("inside e + acute")
        << QStringLiteral("xe\u0301y") << qsizetype(2) << QStringLiteral("e\u0301");
    // No character starts at or spans the document end, so there is nothing to return.
    QTest::newRow("document end") << QStringLiteral("ab") << qsizetype(2) << QString();
}

void TestSelectionText::characterAtLocation()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, location);
    QFETCH(QString, expected);
    Stack stack(text);
    const std::optional<AttributedString> result =
        attributedString(stack.manager, TextLocation(location));
    // An empty expectation demands an unset optional; a set one holding an empty string would
    // fail.
    if (expected.isEmpty()) {
        QVERIFY(!result);
    } else {
        QVERIFY(result);
        QCOMPARE(result->string(), expected);
    }
}

// The Q_OBJECT class is defined in this source file, so its .moc file has to be included here,
// after the class.
QTEST_MAIN(TestSelectionText)
#include "tst_selectiontext.moc"
