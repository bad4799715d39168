/*
 * Exercises caret movement, deletion, selection by unit and mouse selection against laid-out text.
 * Each test builds a TextKitFixture from a string, asks its manager for the navigation object, and
 * compares the ranges that come back. Offsets count UTF-16 units, which is why many rows turn on
 * characters several units long. The table-driven tests take their inputs from a matching _data
 * slot. The two random tests near the end instead check every offset of a generated text, one
 * against boundaries worked out separately and one for agreement between the navigation's own
 * answers.
 */
#include "TextKitFixture.h"

#include "platform/textkit/TextSelectionNavigation.h"

#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QtTest>

using namespace textkit;
using Nav = TextSelectionNavigation;

// Lets the two enums be carried as QTest columns and fetched again with QFETCH.
Q_DECLARE_METATYPE(Nav::Direction)
Q_DECLARE_METATYPE(Nav::Destination)

namespace {

// Lengths matter for the expected offsets below: kEmoji takes 2 units, kThumbs takes 4 though the
// caret treats it as one character, and kHebrew takes 3.
const QString kEmoji = QString::fromUtf16(u"\U0001F600");            // a surrogate pair
const QString kThumbs = QString::fromUtf16(u"\U0001F44D\U0001F3FD"); // with a skin-tone modifier
const QString kHebrew = QString::fromUtf16(u"\u05D0\u05D1\u05D2");

// Font metrics need a live application object, so this has to be called from a running test.
// Turned into a namespace constant it would be computed before QTEST_MAIN has created the
// application.
qreal advance()
{
    return QFontMetricsF(TextKitFixture::fixedFont()).horizontalAdvance(QLatin1Char('x'));
}

/// A container `columns` characters wide (0: no wrapping).
qreal widthFor(qreal columns)
{
    // Takes every column to be as wide as an x, which holds for the fixed font. With 12.5 columns,
    // "alpha beta gamma" needs 16 and does not fit, so that text wraps before "gamma", at offset
    // 11.
    return columns <= 0 ? TextContainer::DefaultSize.width() : 2 * 5.0 + columns * advance();
}

// Upstream affinity marks a selection whose moving end is its start and whose anchor is its end.
// The rows that extend a selection again depend on it to tell which end moves.
TextSelection selection(qsizetype s, qsizetype e, bool upstream = false)
{
    return TextSelection(TextRange::fromOffsets(s, e), upstream
                                                           ? TextSelection::Affinity::Upstream
                                                           : TextSelection::Affinity::Downstream);
}

} // namespace

// Qt Test runs each slot that has a _data partner once for every row of that partner. Every run
// builds its own fixture, so no layout or selection carries over from one row to the next.
class TestTextSelectionNavigation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void movement_data();
    void movement();
    void goalColumnSurvivesAShortLine();
    void noSelectionRangeGivesNone();
    void deletions_data();
    void deletions();
    void granularityRanges_data();
    void granularityRanges();
    void selectWordAroundASelection();
    void clickPlacesACaret();
    void shiftClickExtendsFromTheAnchor();
    void extendingFromInsideACharacterTakesItWhole_data();
    void extendingFromInsideACharacterTakesItWhole();
    void dragKeepsTheWordGranularity();
    void multipleAddsACaret();
    void composedCharacterSubstrings();
    void charactersAreUnicodesOnRandomText_data();
    void charactersAreUnicodesOnRandomText();
    void stepsAndBoundariesAgreeInEveryScript_data();
    void stepsAndBoundariesAgreeInEveryScript();
};

void TestTextSelectionNavigation::movement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("columns");
    QTest::addColumn<TextSelection>("from");
    QTest::addColumn<Nav::Direction>("direction");
    QTest::addColumn<Nav::Destination>("destination");
    QTest::addColumn<bool>("extend");
    // When confined is set, a move to the end of a unit stays put if the caret is already there.
    // Without it the move goes on to the next unit, as the paragraph rows show.
    QTest::addColumn<bool>("confined");
    QTest::addColumn<TextRange>("expected");

    using D = Nav::Direction;
    using T = Nav::Destination;
    // The values must be streamed in the order the columns were added, since QTest matches them by
    // position. The last two arguments are the expected start and end; equal ones mean a caret.
    auto row = [](const char *name, const QString &text, qreal columns, const TextSelection &from,
                  D d, T t, bool extend, bool confined, qsizetype s, qsizetype e) {
        QTest::newRow(name) << text << columns << from << d << t << extend << confined
                            << TextRange::fromOffsets(s, e);
    };
    // In abcd the line feed is at 2 and the text ends at 5. In crlf the line ends cover 2..4 and
    // 6..8, so 3 and 7 are places where no caret may stop.
    const QString abcd = QStringLiteral("ab\ncd");
    const QString crlf = QStringLiteral("ab\r\ncd\r\n");
    // The letter is at 0, its combining mark at 1 and the x at 2, so a step over the first
    // character covers two units.
    const QString acute = QStringLiteral("e") + QChar(0x0301) + QStringLiteral("x");

    // Characters are grapheme clusters.
    row("forward over a line feed", abcd, 0, selection(2, 2), D::Forward, T::Character, false,
        false, 3, 3);
    row("forward over CR LF at once", crlf, 0, selection(2, 2), D::Forward, T::Character, false,
        false, 4, 4);
    row("backward over CR LF at once", crlf, 0, selection(4, 4), D::Backward, T::Character, false,
        false, 2, 2);
    // Qt's finder parts a CR LF after Thai or an Indic letter (the line end joins their script's
    // run, which it segments by rules of its own); the caret never stands between them.
    const QString thai = QStringLiteral("\u0E01\u0E34\r\nx");
    // Both strings have two units of script, then CR at 2, LF at 3 and x at 4, so a step over the
    // line end runs between 2 and 4.
    const QString devanagari = QStringLiteral("\u0915\u093F\r\nx");
    row("backward over CR LF after Thai", thai, 0, selection(4, 4), D::Backward, T::Character,
        false, false, 2, 2);
    row("left over CR LF after Thai", thai, 0, selection(4, 4), D::Left, T::Character, false, false,
        2, 2);
    row("forward over CR LF after Thai", thai, 0, selection(2, 2), D::Forward, T::Character, false,
        false, 4, 4);
    row("backward over CR LF after Devanagari", devanagari, 0, selection(4, 4), D::Backward,
        T::Character, false, false, 2, 2);
    // The anchor stays at 4 while the moving end jumps over both units to 2; a stop at 3 would
    // select the line feed alone.
    row("extend left over CR LF after Devanagari", devanagari, 0, selection(4, 4), D::Left,
        T::Character, true, false, 2, 4);
    row("forward over e and a combining acute", acute, 0, selection(0, 0), D::Forward, T::Character,
        false, false, 2, 2);
    row("backward over e and a combining acute", acute, 0, selection(2, 2), D::Backward,
        T::Character, false, false, 0, 0);
    // The pair covers 1..3, so a step that counted units would stop at 2, between its halves.
    row("right over a surrogate pair", QStringLiteral("a") + kEmoji + QStringLiteral("b"), 0,
        selection(1, 1), D::Right, T::Character, false, false, 3, 3);
    row("left over a surrogate pair", QStringLiteral("a") + kEmoji + QStringLiteral("b"), 0,
        selection(3, 3), D::Left, T::Character, false, false, 1, 1);
    row("forward over an emoji with a modifier", kThumbs + QStringLiteral("x"), 0, selection(0, 0),
        D::Forward, T::Character, false, false, 4, 4);
    // A move with nowhere to go still gives a selection, with the caret where it was. The same
    // holds at the end of a text that is not empty.
    row("forward in the empty document", QString(), 0, selection(0, 0), D::Forward, T::Character,
        false, false, 0, 0);
    row("backward in the empty document", QString(), 0, selection(0, 0), D::Backward, T::Character,
        false, false, 0, 0);
    row("forward at the document end", QStringLiteral("ab"), 0, selection(2, 2), D::Forward,
        T::Character, false, false, 2, 2);
    // Offset 3 lies after the final line feed, on the empty line that follows it; one step back
    // goes to 2, before the line feed.
    row("backward from the extra line", QStringLiteral("ab\n"), 0, selection(3, 3), D::Backward,
        T::Character, false, false, 2, 2);
    // Left and Right follow what is seen on screen, while offsets follow reading order. In Hebrew
    // text offset 0 is at the right edge, so moving left raises the offset.
    row("left in a right-to-left line moves forward", kHebrew, 0, selection(0, 0), D::Left,
        T::Character, false, false, 1, 1);
    row("right in a right-to-left line moves backward", kHebrew, 0, selection(2, 2), D::Right,
        T::Character, false, false, 1, 1);
    // A selection collapses first.
    row("right collapses to the end", QStringLiteral("abcdef"), 0, selection(1, 4), D::Right,
        T::Character, false, false, 4, 4);
    row("left collapses to the start", QStringLiteral("abcdef"), 0, selection(1, 4), D::Left,
        T::Character, false, false, 1, 1);
    row("backward collapses to the start", QStringLiteral("abcdef"), 0, selection(1, 4),
        D::Backward, T::Character, false, false, 1, 1);
    // Extending keeps the anchor.
    row("extend left from a caret", QStringLiteral("abcdef"), 0, selection(3, 3), D::Left,
        T::Character, true, false, 2, 3);
    // Here the selection 2..3 is upstream, so the anchor is 3 and Left moves the start on to 1.
    row("extend left again", QStringLiteral("abcdef"), 0, selection(2, 3, true), D::Left,
        T::Character, true, false, 1, 3);
    // The same upstream selection shrinks from its start. When the moving end reaches the anchor
    // at 3, the result is an empty range there.
    row("extend right shrinks back", QStringLiteral("abcdef"), 0, selection(2, 3, true), D::Right,
        T::Character, true, false, 3, 3);
    row("extend forward from a forward selection", QStringLiteral("abcdef"), 0, selection(1, 3),
        D::Forward, T::Character, true, false, 1, 4);
    // Words: forward to the end of the next word, backward to the start of the previous one.
    row("word forward to the end of the word", QStringLiteral("foo bar_baz, qux"), 0,
        selection(0, 0), D::Forward, T::Word, false, false, 3, 3);
    row("word forward over a blank and an underscore", QStringLiteral("foo bar_baz, qux"), 0,
        selection(3, 3), D::Forward, T::Word, false, false, 11, 11);
    // The comma and the blank are skipped rather than treated as stops, so the move from 11 ends
    // after qux at 16.
    row("word forward over punctuation", QStringLiteral("foo bar_baz, qux"), 0, selection(11, 11),
        D::Forward, T::Word, false, false, 16, 16);
    row("word forward from inside a word", QStringLiteral("foo bar_baz, qux"), 0, selection(5, 5),
        D::Forward, T::Word, false, false, 11, 11);
    row("word backward to the start of the word", QStringLiteral("foo bar_baz, qux"), 0,
        selection(16, 16), D::Backward, T::Word, false, false, 13, 13);
    // The mirror case: from the start of qux the comma and blank are passed over, and the caret
    // lands at the start of bar_baz, 4.
    row("word backward over punctuation", QStringLiteral("foo bar_baz, qux"), 0, selection(13, 13),
        D::Backward, T::Word, false, false, 4, 4);
    row("word backward to the document start", QStringLiteral("foo bar"), 0, selection(4, 4),
        D::Backward, T::Word, false, false, 0, 0);
    // The line feed does not stop a word move; from 2 it is skipped and the move ends after cd at
    // 5.
    row("word forward across a line break", abcd, 0, selection(2, 2), D::Forward, T::Word, false,
        false, 5, 5);
    row("word right is forward in a left-to-right line", QStringLiteral("foo bar"), 0,
        selection(0, 0), D::Right, T::Word, false, false, 3, 3);
    // The number covers 2..6, and its point does not end the word as the comma does in the rows
    // above.
    row("word forward keeps a decimal number whole", QStringLiteral("x 12.5 y"), 0, selection(1, 1),
        D::Forward, T::Word, false, false, 6, 6);
    row("word extend forward", QStringLiteral("foo bar"), 0, selection(0, 0), D::Forward, T::Word,
        true, false, 0, 3);
    // Lines.
    row("end of an unwrapped line", abcd, 0, selection(1, 1), D::Forward, T::Line, false, true, 2,
        2);
    row("start of an unwrapped line", abcd, 0, selection(4, 4), D::Backward, T::Line, false, true,
        3, 3);
    // Already at the line's end, so a confined move leaves the caret at 2 instead of running on to
    // 5.
    row("end of line stays at the end when confined", abcd, 0, selection(2, 2), D::Forward, T::Line,
        false, true, 2, 2);
    // The first line holds "alpha beta " with its trailing blank, 0..11. Offset 11 is thus both
    // the end of this line and the start of the next, and the comparison looks at the range alone,
    // not at the affinity.
    row("end of a wrapped line", QStringLiteral("alpha beta gamma delta"), 12.5, selection(0, 0),
        D::Forward, T::Line, false, true, 11, 11);
    row("start of the second wrapped line", QStringLiteral("alpha beta gamma delta"), 12.5,
        selection(13, 13), D::Backward, T::Line, false, true, 11, 11);
    // As with a lone line feed, the end is before the whole CR LF, at 2.
    row("end of line over CR LF", crlf, 0, selection(0, 0), D::Forward, T::Line, false, true, 2, 2);
    row("extend to the end of line", abcd, 0, selection(3, 3), D::Forward, T::Line, true, true, 3,
        5);
    // Up and down.
    row("up keeps the column", QStringLiteral("abc\ndefgh\nij"), 0, selection(6, 6), D::Up,
        T::Character, false, false, 2, 2);
    // Column 4 does not exist on the last line, which has two characters, so the caret goes to its
    // end at 12.
    row("down to a shorter line ends it", QStringLiteral("abc\ndefgh\nij"), 0, selection(8, 8),
        D::Down, T::Character, false, false, 12, 12);
    // With no line above, the column is dropped and the caret goes to offset 0; down from the last
    // line goes to the text's end in the same way.
    row("up from the first line goes to the start", QStringLiteral("abc\ndef"), 0, selection(2, 2),
        D::Up, T::Character, false, false, 0, 0);
    row("down from the last line goes to the end", QStringLiteral("abc\ndef"), 0, selection(5, 5),
        D::Down, T::Character, false, false, 7, 7);
    // The empty line after the final line feed counts as a line of its own, so down reaches it at
    // 3, and up from it returns to column 0 of the first line.
    row("down onto the extra line", QStringLiteral("ab\n"), 0, selection(1, 1), D::Down,
        T::Character, false, false, 3, 3);
    row("up from the extra line", QStringLiteral("ab\n"), 0, selection(3, 3), D::Up, T::Character,
        false, false, 0, 0);
    // Vertical moves go by laid-out lines, not paragraphs: column 2 of the first wrapped line
    // leads to 11 + 2 = 13 in the same paragraph.
    row("down within a wrapped paragraph", QStringLiteral("alpha beta gamma delta"), 12.5,
        selection(2, 2), D::Down, T::Character, false, false, 13, 13);
    row("extend down", QStringLiteral("abc\ndef"), 0, selection(1, 1), D::Down, T::Character, true,
        false, 1, 5);
    // Paragraphs, sentences, the document.
    row("end of paragraph, confined", QStringLiteral("ab\ncd\nef"), 0, selection(4, 4), D::Forward,
        T::Paragraph, false, true, 5, 5);
    // From 5, already an end, the unconfined move goes on to the next one at 8, and the anchor
    // stays at 5.
    row("paragraph forward goes on to the next end", QStringLiteral("ab\ncd\nef"), 0,
        selection(5, 5), D::Forward, T::Paragraph, true, false, 5, 8);
    row("start of paragraph, confined", QStringLiteral("ab\ncd\nef"), 0, selection(4, 4),
        D::Backward, T::Paragraph, false, true, 3, 3);
    row("paragraph backward goes on to the previous start", QStringLiteral("ab\ncd\nef"), 0,
        selection(3, 3), D::Backward, T::Paragraph, false, false, 0, 0);
    // A sentence move stops after the full stop at 8, before the blank; going backward it stops at
    // the first letter, 9, after the blank.
    row("sentence forward", QStringLiteral("One two. Three four. Five."), 0, selection(0, 0),
        D::Forward, T::Sentence, false, false, 8, 8);
    row("sentence backward", QStringLiteral("One two. Three four. Five."), 0, selection(12, 12),
        D::Backward, T::Sentence, false, false, 9, 9);
    row("document end", abcd, 0, selection(1, 1), D::Forward, T::Document, false, false, 5, 5);
    row("document start", abcd, 0, selection(4, 4), D::Backward, T::Document, false, false, 0, 0);
    row("extend to the document end", abcd, 0, selection(1, 1), D::Forward, T::Document, true,
        false, 1, 5);
    // Up counts as backward for a container move, so it goes to the start of the text rather than
    // one line up.
    row("container is the document", abcd, 0, selection(4, 4), D::Up, T::Container, false, false, 0,
        0);
}

void TestTextSelectionNavigation::movement()
{
    QFETCH(QString, text);
    QFETCH(qreal, columns);
    QFETCH(TextSelection, from);
    QFETCH(Nav::Direction, direction);
    QFETCH(Nav::Destination, destination);
    QFETCH(bool, extend);
    QFETCH(bool, confined);
    QFETCH(TextRange, expected);
    TextKitFixture f(text, widthFor(columns));
    const auto result = f.manager->textSelectionNavigation().destinationSelection(
        from, direction, destination, extend, confined);
    // This guards the dereference below, and also requires a selection even from rows where the
    // caret cannot move.
    QVERIFY(result);
    QCOMPARE(result->textRanges(), QList<TextRange>{expected});
}

// The lines start at 0, 7 and 10. Down from column 4 stops at 9, the end of the short line, and
// the next down returns to column 4 at 10 + 4 = 14. Had the column been taken from the short line,
// it would have reached 12.
void TestTextSelectionNavigation::goalColumnSurvivesAShortLine()
{
    TextKitFixture f(QStringLiteral("abcdef\nij\nklmnop"));
    auto &nav = f.manager->textSelectionNavigation();
    auto s = nav.destinationSelection(selection(4, 4), Nav::Direction::Down,
                                      Nav::Destination::Character, false, false);
    QVERIFY(s);
    QCOMPARE(s->textRanges().first(), TextRange(TextLocation(9)));
    // The goal column travels inside the returned selection, so the second move must be given that
    // selection; a fresh caret at 9 would have lost it.
    s = nav.destinationSelection(*s, Nav::Direction::Down, Nav::Destination::Character, false,
                                 false);
    QVERIFY(s);
    QCOMPARE(s->textRanges().first(), TextRange(TextLocation(14)));
    // Any other movement forgets the goal.
    s = nav.destinationSelection(*s, Nav::Direction::Left, Nav::Destination::Character, false,
                                 false);
    // NaN stands for no remembered column, so it needs isnan; a comparison with NaN is false even
    // against itself.
    QVERIFY(std::isnan(s->anchorPositionOffset()));
}

// With no range there is nowhere to start from, so the result is empty. This differs from a caret
// that cannot move, which comes back unchanged.
void TestTextSelectionNavigation::noSelectionRangeGivesNone()
{
    TextKitFixture f(QStringLiteral("abc"));
    TextSelection empty;
    QVERIFY(!f.manager->textSelectionNavigation().destinationSelection(
        empty, Nav::Direction::Forward, Nav::Destination::Character, false, false));
}

void TestTextSelectionNavigation::deletions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextSelection>("from");
    QTest::addColumn<Nav::Direction>("direction");
    QTest::addColumn<Nav::Destination>("destination");
    // With decompose set, deleting backward can take off just an accent instead of the whole
    // character. The expected list pairs each range with the text to put in its place, which is
    // empty for a plain deletion.
    QTest::addColumn<bool>("decompose");
    QTest::addColumn<QList<TextDeletion>>("expected");
    using D = Nav::Direction;
    using T = Nav::Destination;
    const QString decomposed = QStringLiteral("e") + QChar(0x0301);
    const QString precomposed = QString(QChar(0x00E9));
    // The mark is a unit of its own at 1..2, so removing that range leaves the e.
    QTest::newRow("decompose a combining acute: remove the mark")
        << decomposed << selection(2, 2) << D::Backward << T::Character << true
        << QList<TextDeletion>{{TextRange::fromOffsets(1, 2), {}}};
    // Here letter and accent are one unit, so nothing shorter can be removed: the unit 0..1 is
    // replaced with a bare e.
    QTest::newRow("decompose a precomposed e acute: replace with e")
        << precomposed << selection(1, 1) << D::Backward << T::Character << true
        << QList<TextDeletion>{{TextRange::fromOffsets(0, 1), QStringLiteral("e")}};
    QTest::newRow("without decomposition the cluster goes")
        << decomposed << selection(2, 2) << D::Backward << T::Character << false
        << QList<TextDeletion>{{TextRange::fromOffsets(0, 2), {}}};
    // Decomposition is for accents; the emoji and its skin tone go together as 0..4, so no bare
    // thumb is left behind.
    QTest::newRow("an emoji with a modifier is not decomposed")
        << kThumbs << selection(4, 4) << D::Backward << T::Character << true
        << QList<TextDeletion>{{TextRange::fromOffsets(0, 4), {}}};
    // Both units of the line end go at once; removing 1..2 alone would leave a stray line feed.
    QTest::newRow("forward over CR LF")
        << QStringLiteral("a\r\nb") << selection(1, 1) << D::Forward << T::Character << false
        << QList<TextDeletion>{{TextRange::fromOffsets(1, 3), {}}};
    QTest::newRow("word forward") << QStringLiteral("foo bar") << selection(0, 0) << D::Forward
                                  << T::Word << false
                                  << QList<TextDeletion>{{TextRange::fromOffsets(0, 3), {}}};
    // The second line starts at 3, so the deletion covers 3..5 and spares the line feed before it.
    QTest::newRow("to the start of the line")
        << QStringLiteral("ab\ncdef") << selection(5, 5) << D::Backward << T::Line << false
        << QList<TextDeletion>{{TextRange::fromOffsets(3, 5), {}}};
    // A selection that is not empty is deleted as it stands; direction, destination and decompose
    // have no effect on its range.
    QTest::newRow("a selection deletes itself")
        << QStringLiteral("abcdef") << selection(1, 4) << D::Backward << T::Character << true
        << QList<TextDeletion>{{TextRange::fromOffsets(1, 4), {}}};
    // Nothing to delete gives an empty list, not a list holding an empty range.
    QTest::newRow("nothing before the start")
        << QStringLiteral("abc") << selection(0, 0) << D::Backward << T::Character << true
        << QList<TextDeletion>{};
}

void TestTextSelectionNavigation::deletions()
{
    QFETCH(QString, text);
    QFETCH(TextSelection, from);
    QFETCH(Nav::Direction, direction);
    QFETCH(Nav::Destination, destination);
    QFETCH(bool, decompose);
    QFETCH(QList<TextDeletion>, expected);
    TextKitFixture f(text);
    auto &nav = f.manager->textSelectionNavigation();
    const auto got = nav.deletions(from, direction, destination, decompose);
    // The sizes are compared first because QCOMPARE leaves the function on a mismatch, which keeps
    // expected[i] in bounds in the loop.
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].range, expected[i].range);
        QCOMPARE(got[i].replacement, expected[i].replacement);
    }
    // deletionRanges() takes the same arguments, and it must report as many ranges as there are
    // deletions.
    QCOMPARE(nav.deletionRanges(from, direction, destination, decompose).size(), expected.size());
}

void TestTextSelectionNavigation::granularityRanges_data()
{
    QTest::addColumn<QString>("text");
    // The granularity is carried as an int and turned back into the enum in granularityRanges().
    QTest::addColumn<int>("granularity");
    QTest::addColumn<int>("at");
    QTest::addColumn<TextRange>("expected");
    using G = TextSelection::Granularity;
    QTest::newRow("word around a location")
        << QStringLiteral("foo bar_baz, qux") << int(G::Word) << 5 << TextRange::fromOffsets(4, 11);
    // Punctuation is a word of its own here, 11..12, although the word moves above skip over it.
    QTest::newRow("word at a comma") << QStringLiteral("foo bar_baz, qux") << int(G::Word) << 11
                                     << TextRange::fromOffsets(11, 12);
    // Offset 5 is the line feed itself; the answer is the word that ends there, cd at 3..5, not
    // the line feed.
    QTest::newRow("word at a line end is the word before")
        << QStringLiteral("ab cd\nef") << int(G::Word) << 5 << TextRange::fromOffsets(3, 5);
    // The paragraph range takes in its line end, 4..8. The line and paragraph moves, in contrast,
    // stop before it.
    QTest::newRow("paragraph with its CR LF")
        << QStringLiteral("ab\r\ncd\r\n") << int(G::Paragraph) << 4 << TextRange::fromOffsets(4, 8);
    // The offset asked about is the combining mark in the middle of the cluster, and the range
    // still starts at the letter.
    QTest::newRow("character is the whole cluster")
        << QStringLiteral("e") + QChar(0x0301) + QStringLiteral("x") << int(G::Character) << 1
        << TextRange::fromOffsets(0, 2);
    QTest::newRow("line of an unwrapped paragraph")
        << QStringLiteral("ab\ncd") << int(G::Line) << 4 << TextRange::fromOffsets(3, 5);
    // The range starts at the first letter, 9, and runs to the end of the text at 20, full stop
    // included.
    QTest::newRow("sentence") << QStringLiteral("One two. Three four.") << int(G::Sentence) << 11
                              << TextRange::fromOffsets(9, 20);
}

void TestTextSelectionNavigation::granularityRanges()
{
    QFETCH(QString, text);
    QFETCH(int, granularity);
    QFETCH(int, at);
    QFETCH(TextRange, expected);
    TextKitFixture f(text);
    QCOMPARE(f.manager->textSelectionNavigation().textRange(TextSelection::Granularity(granularity),
                                                            TextLocation(at)),
             expected);
}

// Each end widens to the word it lies in: 5 is inside bar, which starts at 4, and 9 is inside baz,
// which ends at 11. The result also records the word granularity, which later extension depends
// on.
void TestTextSelectionNavigation::selectWordAroundASelection()
{
    TextKitFixture f(QStringLiteral("foo bar baz"));
    const TextSelection s = f.manager->textSelectionNavigation().textSelection(
        TextSelection::Granularity::Word, selection(5, 9));
    QCOMPARE(s.textRanges(), QList<TextRange>{TextRange::fromOffsets(4, 11)});
    QCOMPARE(s.granularity(), TextSelection::Granularity::Word);
}

void TestTextSelectionNavigation::clickPlacesACaret()
{
    TextKitFixture f(QStringLiteral("abcdef\nxyz"));
    const QRectF at = *f.manager->caretRect(TextLocation(8));
    // The point is one unit to the right of the caret between x and y, so it lies over y yet is
    // still nearest to offset 8.
    const auto result = f.manager->textSelectionNavigation().textSelectionsInteracting(
        at.center() + QPointF(1, 0), TextLocation(0), {}, {}, false,
        f.manager->usageBoundsForTextContainer());
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().textRanges(), QList<TextRange>{TextRange(TextLocation(8))});
}

// The second click falls before the selection 2..6. The far end, 6, becomes the anchor, giving
// 0..6; an anchor kept at 2 would give 0..2. The result is upstream because its start is now the
// moving end.
void TestTextSelectionNavigation::shiftClickExtendsFromTheAnchor()
{
    TextKitFixture f(QStringLiteral("abcdefgh"));
    auto &nav = f.manager->textSelectionNavigation();
    const QPointF p4 = f.manager->caretRect(TextLocation(4))->center();
    const QPointF p0 = f.manager->caretRect(TextLocation(0))->center();
    auto r = nav.textSelectionsInteracting(p4, TextLocation(0), {selection(1, 1)},
                                           Nav::Modifier::Extend, false, {});
    QCOMPARE(r.first().textRanges(), QList<TextRange>{TextRange::fromOffsets(1, 4)});
    r = nav.textSelectionsInteracting(p0, TextLocation(0), {selection(2, 6)}, Nav::Modifier::Extend,
                                      false, {});
    QCOMPARE(r.first().textRanges(), QList<TextRange>{TextRange::fromOffsets(0, 6)});
    QCOMPARE(r.first().affinity(), TextSelection::Affinity::Upstream);
}

// The selection carries word granularity, so the drag to 14, inside qux, takes that whole word and
// ends at 16. The anchor word stays selected from its start at 4.
void TestTextSelectionNavigation::dragKeepsTheWordGranularity()
{
    TextKitFixture f(QStringLiteral("foo bar_baz, qux"));
    auto &nav = f.manager->textSelectionNavigation();
    const TextSelection word(TextRange::fromOffsets(4, 11), TextSelection::Affinity::Downstream,
                             TextSelection::Granularity::Word);
    const QPointF p14 = f.manager->caretRect(TextLocation(14))->center();
    const auto r = nav.textSelectionsInteracting(p14, TextLocation(4), {word},
                                                 Nav::Modifier::Extend, true, {});
    QCOMPARE(r.first().textRanges(), QList<TextRange>{TextRange::fromOffsets(4, 16)});
}

// The existing caret at 1 is kept, and the new one is appended as a separate selection at the end
// of the list.
void TestTextSelectionNavigation::multipleAddsACaret()
{
    TextKitFixture f(QStringLiteral("abcdef"));
    const QPointF p3 = f.manager->caretRect(TextLocation(3))->center();
    const auto r = f.manager->textSelectionNavigation().textSelectionsInteracting(
        p3, TextLocation(0), {selection(1, 1)}, Nav::Modifier::Multiple, false, {});
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.last().textRanges(), QList<TextRange>{TextRange(TextLocation(3))});
}

void TestTextSelectionNavigation::composedCharacterSubstrings()
{
    TextKitFixture f(QStringLiteral("a") + kThumbs + QStringLiteral("b"));
    QStringList seen;
    f.manager->textSelectionNavigation().enumerateSubstrings(
        TextLocation(0), Nav::SubstringOption::ByComposedCharacterSequences, false,
        [&](const QString &s, TextRange, TextRange) {
            // Each substring is collected in the order given. Returning true lets the enumeration
            // go on, and the whole emoji with its modifier must arrive as one piece.
            seen.append(s);
            return true;
        });
    QCOMPARE(seen, (QStringList{QStringLiteral("a"), kThumbs, QStringLiteral("b")}));
}

void TestTextSelectionNavigation::charactersAreUnicodesOnRandomText_data()
{
    QTest::addColumn<quint32>("seed");
    // The seeds are fixed so that a failing text can be generated again; the row name tells which
    // seed to use.
    for (quint32 seed : {3u, 17u, 29u, 404u, 1234u, 9001u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestTextSelectionNavigation::charactersAreUnicodesOnRandomText()
{
    // Every kind of piece the rules join or keep apart: marks (astral ones too), joiners, emoji
    // and their modifiers, tags, runs of flag halves of every length, Hangul jamo, a prepended
    // sign, a spacing mark, line ends, lone surrogates. Wherever the caret asks, the answer is
    // the one Unicode's rules give over the whole text. (Scripts that Qt segments by rules of
    // their own, as Thai and the Indic ones, are left out: beside characters beyond the first
    // plane its finder takes every place for a boundary there.)
    QFETCH(quint32, seed);
    const QStringList pieces{
        QStringLiteral("a"),          QStringLiteral(" "),          QStringLiteral("\r"),
        QStringLiteral("\n"),         QStringLiteral("\r\n"),       QStringLiteral("\u0301"),
        QStringLiteral("\u200D"),     QStringLiteral("\U0001F468"), QStringLiteral("\U0001F3FD"),
        QStringLiteral("\uFE0F"),     QStringLiteral("\U0001F3F3"), QStringLiteral("\U000E0061"),
        QStringLiteral("\U0001D165"), QStringLiteral("\u1100"),     QStringLiteral("\u1161"),
        QStringLiteral("\u11A8"),     QStringLiteral("\uAC00"),     QStringLiteral("\u0600"),
        QStringLiteral("\uA823"),     QStringLiteral("\u65E5"),     QStringLiteral("\u2029"),
        QStringLiteral("\u05D0"),     QString(QChar(0xD83D)),       QString(QChar(0xDE00)),
        QStringLiteral("\u00AD")};
    QRandomGenerator random(seed);
    QString text;
    while (text.size() < 3000) {
        // About one draw in eight adds a flag run: of 1 to 7 halves mostly, but one time in four
        // of up to 600, which is 1200 units. The text can therefore end well past 3000 units.
        if (random.bounded(8) == 0) {
            // A run of flag halves, now and then long.
            const int halves = int(random.bounded(random.bounded(4) == 0 ? 600 : 7)) + 1;
            for (int i = 0; i < halves; ++i) {
                const char32_t c = U'\U0001F1E6' + char32_t(random.bounded(26));
                text += QString::fromUcs4(&c, 1);
            }
        } else {
            text += pieces.at(random.bounded(pieces.size()));
        }
    }
    // The boundaries depend on the text alone, so an unwrapped layout and one of 30 columns must
    // give the same answers.
    for (const qreal width : {widthFor(0), widthFor(30)}) {
        TextKitFixture f(text, width);
        // The text is much longer than this threshold, and the longest flag runs can exceed it by
        // themselves.
        f.manager->setBlockThreshold(256);
        Nav &nav = f.manager->textSelectionNavigation();
        QTextBoundaryFinder whole(QTextBoundaryFinder::Grapheme, text);
        QList<qsizetype> boundaries;
        // The index must be that of the high surrogate. The callers step back by 2 without
        // checking, so positions before the start or too near the end are answered with false
        // here.
        const auto isFlagHalf = [&](qsizetype i) {
            return i >= 0 && i + 1 < text.size() && text.at(i).unicode() == 0xD83C &&
                   text.at(i + 1).unicode() >= 0xDDE6 && text.at(i + 1).unicode() <= 0xDDFF;
        };
        // The end offset is included because it is a boundary too. The finder gives a first
        // answer, and the two corrections below overrule it where they apply.
        for (qsizetype at = 0; at <= text.size(); ++at) {
            whole.setPosition(int(at));
            bool boundary = whole.isAtBoundary();
            // Qt's finder takes the middle of a surrogate pair for a boundary now and then, and
            // after an emoji starts pairing flag halves one late: Unicode pairs them from the
            // first half of their run.
            if (at > 0 && at < text.size() && text.at(at).isLowSurrogate() &&
                text.at(at - 1).isHighSurrogate())
                boundary = false;
            if (isFlagHalf(at - 2) && isFlagHalf(at)) {
                qsizetype start = at - 2;
                // Walks back two units at a time to the first half of the run, since the pairing
                // is counted from there.
                while (isFlagHalf(start - 2))
                    start -= 2;
                // A flag is two halves of two units each, so a boundary falls at every fourth unit
                // of the run. With start 10, offset 12 splits a flag and 14 lies between two.
                boundary = (at - start) % 4 == 0;
            }
            if (boundary)
                boundaries << at;
        }
        for (qsizetype at = 0; at <= text.size(); ++at) {
            // upper_bound finds the first boundary beyond at, and the entry before lower_bound is
            // the last one short of it. With boundaries 0, 1 and 4, offset 1 has 4 as next and 0
            // as previous, while offset 2 has 4 and 1. This needs the list sorted, which the
            // rising loop above ensures.
            const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), at);
            const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), at);
            // Past the last boundary a step stays at the text's end, and before the first it stays
            // at 0, so both functions have an answer for every offset.
            const qsizetype next = after == boundaries.end() ? text.size() : *after;
            const qsizetype previous = before == boundaries.begin() ? 0 : *(before - 1);
            QVERIFY2(nav.isCharacterBoundary(at) ==
                         std::binary_search(boundaries.begin(), boundaries.end(), at),
                     qPrintable(QStringLiteral("at %1").arg(at)));
            QCOMPARE(nav.nextCharacter(at), next);
            QCOMPARE(nav.previousCharacter(at), previous);
        }
    }
}

void TestTextSelectionNavigation::stepsAndBoundariesAgreeInEveryScript_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {5u, 12u, 21u, 77u, 303u, 2024u})
        QTest::addRow("seed %u", seed) << seed;
}

// Qt's finder is no reference for these scripts, so the boundaries are gathered from
// isCharacterBoundary() itself. The test then checks that list for a few fixed rules and requires
// both step functions to match it.
void TestTextSelectionNavigation::stepsAndBoundariesAgreeInEveryScript()
{
    // Thai and the Indic scripts, which Qt's finder segments by rules of its own that look at
    // the whole run of their script (line ends, blanks and marks beside them included), amid
    // everything else: wherever the caret stands or steps, one rule decides. A step goes to the
    // next place that is a boundary, never past one and never to one that is not; no place
    // inside a CR LF or a surrogate pair is one.
    QFETCH(quint32, seed);
    const QStringList pieces{
        QStringLiteral("a"),          QStringLiteral(" "),          QStringLiteral("\r\n"),
        QStringLiteral("\r"),         QStringLiteral("#"),          QStringLiteral("\u0301"),
        QStringLiteral("\u200D"),     QStringLiteral("\u200C"),     QStringLiteral("\uFE0F"),
        QStringLiteral("\u0E01"),     QStringLiteral("\u0E31"),     QStringLiteral("\u0E33"),
        QStringLiteral("\u0915"),     QStringLiteral("\u094D"),     QStringLiteral("\u0937"),
        QStringLiteral("\u093F"),     QStringLiteral("\u0903"),     QStringLiteral("\u1780"),
        QStringLiteral("\u17D2"),     QStringLiteral("\u1000"),     QStringLiteral("\u103A"),
        QStringLiteral("\u0D4E"),     QStringLiteral("\u0600"),     QStringLiteral("\U0001F600"),
        QStringLiteral("\U0001F3FD"), QStringLiteral("\U0001D165"), QStringLiteral("\U0001F1EB"),
        QStringLiteral("\u2764"),     QStringLiteral("\u1161"),     QString(QChar(0xDC00))};
    QRandomGenerator random(seed);
    QString text;
    while (text.size() < 2000) {
        const QString &piece = pieces.at(random.bounded(pieces.size()));
        // One draw in ten is repeated up to 40 times, which yields long runs of one mark, joiner
        // or letter as well as mixed text.
        const int repeats = random.bounded(10) == 0 ? int(random.bounded(40)) + 1 : 1;
        for (int i = 0; i < repeats; ++i)
            text += piece;
    }
    TextKitFixture f(text);
    Nav &nav = f.manager->textSelectionNavigation();
    QList<qsizetype> boundaries;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (nav.isCharacterBoundary(at))
            boundaries << at;
    }
    // The start and the end of the text must both be boundaries, or the caret could not stand
    // there.
    QVERIFY(boundaries.startsWith(0) && boundaries.endsWith(text.size()));
    // The loop leaves out offset 0 and the end, so both text.at(at - 1) and text.at(at) are valid.
    for (qsizetype at = 1; at < text.size(); ++at) {
        const bool insideLineEnd = text.at(at - 1) == u'\r' && text.at(at) == u'\n';
        const bool insidePair = text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
        if (insideLineEnd || insidePair)
            QVERIFY2(!boundaries.contains(at), qPrintable(QStringLiteral("at %1").arg(at)));
    }
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), at);
        const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), at);
        const qsizetype next = after == boundaries.end() ? text.size() : *after;
        const qsizetype previous = before == boundaries.begin() ? 0 : *(before - 1);
        // The message names the offset, the answer and the expected place, since one seed checks
        // over two thousand offsets.
        QVERIFY2(nav.nextCharacter(at) == next, qPrintable(QStringLiteral("from %1: %2, not %3")
                                                               .arg(at)
                                                               .arg(nav.nextCharacter(at))
                                                               .arg(next)));
        QVERIFY2(nav.previousCharacter(at) == previous,
                 qPrintable(QStringLiteral("from %1: %2, not %3")
                                .arg(at)
                                .arg(nav.previousCharacter(at))
                                .arg(previous)));
    }
}

void TestTextSelectionNavigation::extendingFromInsideACharacterTakesItWhole_data()
{
    // An edit may leave the caret inside a character (a mark typed before another one, a joiner
    // deleted): a selection extended from there holds that character whole.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    // Key 0 extends with Right and 1 with Left; 2 is a shift click at the text's end and 3 one at
    // its start.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The x is at 0, the e at 1, its marks at 2 and 3, and the y at 4, so the whole character is
    // 1..4. Going right, the anchor falls back to 1; going left, it moves up to 4.
    const QString marked = QStringLiteral("xe\u0301\u0302y");
    QTest::newRow("right, from between a letter and its marks") << marked << 2 << 0 << 1 << 4;
    QTest::newRow("left, from between two marks") << marked << 3 << 1 << 1 << 4;
    QTest::newRow("right, from between two marks") << marked << 3 << 0 << 1 << 4;
    // After the x come two flags of four units each, at 1..5 and 5..9. Carets at 3 and 7 are in
    // the middle of a flag.
    const QString flags = QStringLiteral("x\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA");
    QTest::newRow("right, from between the halves of a flag") << flags << 3 << 0 << 1 << 5;
    QTest::newRow("left, from between the halves of a flag") << flags << 7 << 1 << 5 << 9;
    // A click reaches past the broken character: from 3 to the end, the anchor drops back to 1,
    // giving 1..9. The next row mirrors it, with the anchor moving from 7 up to 9.
    QTest::newRow("click after, from between the halves of a flag") << flags << 3 << 2 << 1 << 9;
    QTest::newRow("click before, from between the halves of a flag") << flags << 7 << 3 << 0 << 9;
}

void TestTextSelectionNavigation::extendingFromInsideACharacterTakesItWhole()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(int, start);
    QFETCH(int, end);
    TextKitFixture f(text);
    Nav &nav = f.manager->textSelectionNavigation();
    QList<TextRange> ranges;
    if (key < 2) {
        const auto s = nav.destinationSelection(
            selection(caret, caret), key == 0 ? Nav::Direction::Right : Nav::Direction::Left,
            Nav::Destination::Character, true, false);
        QVERIFY(s);
        ranges = s->textRanges();
    } else {
        // Shift and a click at the text's end, or at its start.
        const QPointF at = f.manager->caretRect(TextLocation(key == 2 ? text.size() : 0))->center();
        const auto s = nav.textSelectionsInteracting(at, TextLocation(0), {selection(caret, caret)},
                                                     Nav::Modifier::Extend, false, {});
        QCOMPARE(s.size(), 1);
        ranges = s.first().textRanges();
    }
    QCOMPARE(ranges, QList<TextRange>{TextRange::fromOffsets(start, end)});
}

// Unlike the range tests, these lay out text and measure fonts, so they need the application
// object that this macro creates.
QTEST_MAIN(TestTextSelectionNavigation)
#include "tst_textselectionnavigation.moc"
