/*
 * Checks searching and replacing at three levels: the search object on bare strings, the finder
 * attached to a view, and the find bar driven by keys and clicks. Matches are compared as
 * offset+length texts, against written lists or against a second source such as a fresh search,
 * QRegularExpression or the line feed version of a text. View tests build a Fixture, set options,
 * pattern and replacement, and wait with settleSearch where the work may go on in later turns of
 * the event loop; matches read before that can be a part of the whole.
 */
#include "text/editor/EdFindBar.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextFinder.h"
#include "text/editor/EdTextSearch.h"
#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/textkit/TextSelectionNavigation.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

#include "EdViewTestSupport.h"

using namespace editor;
using textkit::CharRange;
using textkit::TextRange;
using textkit::TextSelection;

// QTest keeps the cells of a data table as meta type values, so a type used in addColumn and
// QFETCH has to be declared first, and the macro must stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(EdFindOptions)

namespace {

using edtest::settle;

// The flags go in the order case, whole words, expression. So options(true, false, true) is a
// case-sensitive regular expression, and options(false, false, false) plain text in any case.
EdFindOptions options(bool caseSensitive, bool wholeWords, bool regex)
{
    EdFindOptions o;
    o.caseSensitive = caseSensitive;
    o.wholeWords = wholeWords;
    o.regularExpression = regex;
    return o;
}

// Turns a list such as {0, 3}, {4, 3} into "0+3 4+3" and an empty list into an empty string. An
// empty match shows as a length of zero, "5+0". Comparing these strings makes a failed QCOMPARE
// print both lists instead of only saying that they differ.
QString describe(const QList<CharRange> &ranges)
{
    QStringList parts;
    for (const CharRange &r : ranges)
        parts << QStringLiteral("%1+%2").arg(r.location).arg(r.length);
    return parts.join(u' ');
}

// Holds a shown view whose layout has settled before the test body starts, which checks of
// highlights, clicks and scroll bars depend on. The size and the monospaced font are fixed so that
// lines break in the same way for each test that does not resize the view.
struct Fixture
{
    explicit Fixture(const QString &text)
    {
        view.resize(500, 300);
        view.setFont(QFont(QStringLiteral("Monospace"), 12));
        view.setText(text);
        view.show();
        settle(view);
    }

    // A view that answers with no text at all reads as an empty string, so callers can compare
    // without unpacking an optional.
    QString text() const { return view.text().value_or(QString()); }
    EdTextFinder &finder() { return *view.textFinder(); }
    /// Waits while the finder searches and counts in later turns of the event loop.
    bool settleSearch()
    {
        // The search only moves on while events are processed, so the loop has to turn the event
        // loop itself. The limit of 30 seconds ends the wait for a search that never settles.
        QDeadlineTimer deadline(30000);
        while ((finder().isRecounting() || finder().isSearching()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The state is asked again instead of reporting the deadline, so work that finished in the
        // last turn still counts as settled. Callers must check the result: false means that the
        // matches are not final.
        return !finder().isRecounting() && !finder().isSearching();
    }
    /// Opens the bar, which counts the matches, and waits for the count.
    bool countWithTheBarOpen()
    {
        finder().performAction(EdTextFinderAction::ShowFindInterface);
        return settleSearch();
    }
    /// The matches that the finder counts and replaces: an empty one only where the caret can
    /// stand in the view's text.
    QList<CharRange> findable(const QList<CharRange> &found)
    {
        textkit::TextSelectionNavigation &navigation =
            view.textLayoutManager()->textSelectionNavigation();
        const qsizetype length = text().size();
        QList<CharRange> kept;
        for (const CharRange &m : found) {
            if (m.length > 0 || m.location <= 0 || m.location >= length ||
                navigation.nextCharacter(navigation.previousCharacter(m.location)) == m.location)
                kept.append(m);
        }
        return kept;
    }
    // Looks an action up by the number stored in its data, not by its text or position. A tag that
    // no action carries gives a null pointer, so callers that use the result at once rely on the
    // action being there.
    QAction *action(EdTextFinderAction tag) const
    {
        for (QAction *a : view.findActions()) {
            if (a->data().toInt() == int(tag))
                return a;
        }
        return nullptr;
    }

    EdTextView view;
};

} // namespace

class TestEdTextFinder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points the writable locations of QStandardPaths at test folders, so files that the code
    // under test keeps there stay apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row holds a text, a pattern, the options and the matches expected, in the notation of
    // describe. Offsets and lengths count UTF-16 code units: an emoji takes two, and so does a
    // carriage return with its line feed.
    void findAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<EdFindOptions>("options");
        QTest::addColumn<QString>("expected");
        const QString prose = QStringLiteral("Cat cat concat CAT cat_ cat.");
        QTest::newRow("plain, any case")
            << prose << QStringLiteral("cat") << options(false, false, false)
            << QStringLiteral("0+3 4+3 11+3 15+3 19+3 24+3");
        QTest::newRow("plain, match case")
            << prose << QStringLiteral("cat") << options(true, false, false)
            << QStringLiteral("4+3 11+3 19+3 24+3");
        // Of the six places found without the option, 11 drops out because it is the end of
        // "concat", and 19 because the underscore after it counts as a word character.
        QTest::newRow("plain, whole words")
            << prose << QStringLiteral("cat") << options(false, true, false)
            << QStringLiteral("0+3 4+3 15+3 24+3");
        QTest::newRow("plain, match case and whole words")
            << prose << QStringLiteral("cat") << options(true, true, false)
            << QStringLiteral("4+3 24+3");
        // Only the end is tied to a word boundary here, so the "cat" inside "concat" at 11 is
        // found, while "cat_" at 19 is not: there is no boundary between a letter and an
        // underscore.
        QTest::newRow("regex, any case")
            << prose << QStringLiteral("c[a]t\\b") << options(false, false, true)
            << QStringLiteral("0+3 4+3 11+3 15+3 24+3");
        // The expression may take the letters before "cat", so "concat" is found as a whole at 8
        // with length 6. In "cat_" it can only take "cat", which the whole-word rule then rejects
        // because of the underscore.
        QTest::newRow("regex, whole words")
            << prose << QStringLiteral("\\w*cat") << options(false, true, true)
            << QStringLiteral("0+3 4+3 8+6 15+3 24+3");
        QTest::newRow("regex special characters are plain without the option")
            << QStringLiteral("a.b a*b") << QStringLiteral("a*b") << options(false, false, false)
            << QStringLiteral("4+3");
        QTest::newRow("regex anchors at line starts")
            << QStringLiteral("ab\nab\r\nxab") << QStringLiteral("^ab")
            << options(false, false, true) << QStringLiteral("0+2 3+2");
        QTest::newRow("regex anchors after a lone carriage return")
            << QStringLiteral("ab\rab\rxab") << QStringLiteral("^ab") << options(false, false, true)
            << QStringLiteral("0+2 3+2");
        QTest::newRow("regex line ends before a lone carriage return")
            << QStringLiteral("ab\rab\r\nab") << QStringLiteral("ab$")
            << options(false, false, true) << QStringLiteral("0+2 3+2 7+2");
        // The end of the first line is at 1, before the carriage return. An end at 2 would lie
        // between the two halves of one line end, and nothing may be reported there.
        QTest::newRow("regex line end comes before a carriage return and line feed")
            << QStringLiteral("x\r\ny") << QStringLiteral("$") << options(false, false, true)
            << QStringLiteral("1+0 4+0");
        QTest::newRow("regex anchors after a paragraph separator")
            << QStringLiteral("ab\u2029ab") << QStringLiteral("^ab") << options(false, false, true)
            << QStringLiteral("0+2 3+2");
        // PCRE2 in UTF mode takes only well-formed text, so a lone surrogate could make the whole
        // subject unusable. The matches at 0 and 2 show that the half neither stops the search nor
        // shifts the offsets after it. aCheckedTextFollowsEveryEdit covers the form in which such
        // a half is read.
        QTest::newRow("regex finds matches beside a lone high surrogate")
            << QStringLiteral("a") + QChar(0xd800) + QStringLiteral("ab") << QStringLiteral("a")
            << options(true, false, true) << QStringLiteral("0+1 2+1");
        QTest::newRow("regex sees a lone surrogate as one character")
            << QStringLiteral("x") + QChar(0xdc00) + QStringLiteral("y") << QStringLiteral("x.y")
            << options(true, false, true) << QStringLiteral("0+3");
        QTest::newRow("regex at a lone surrogate ending the text")
            << QStringLiteral("ab") + QChar(0xd83d) << QStringLiteral("b.$")
            << options(true, false, true) << QStringLiteral("1+2");
        QTest::newRow("regex over a line break")
            << QStringLiteral("end\nstart") << QStringLiteral("d\\ns")
            << options(false, false, true) << QStringLiteral("2+3");
        QTest::newRow("regex caret and dollar in a class are characters")
            << QStringLiteral("a^b$c") << QStringLiteral("[$^]") << options(true, false, true)
            << QStringLiteral("1+1 3+1");
        QTest::newRow("regex escaped caret and dollar are characters")
            << QStringLiteral("a^b$c") << QStringLiteral("\\^b\\$") << options(true, false, true)
            << QStringLiteral("1+3");
        // The quoted part takes "^b$" at 1 to 3, the bare dot takes the "c", and the quoted dot
        // takes the real one at 5. Length 5 shows that quoted signs stay text while the dot
        // between the quotes keeps its meaning.
        QTest::newRow("regex quoted caret and dollar are characters")
            << QStringLiteral("a^b$c.d") << QStringLiteral("\\Q^b$\\E.\\Q.\\E")
            << options(true, false, true) << QStringLiteral("1+5");
        // A closing bracket right after the opening one belongs to the class. Whoever scans the
        // pattern for anchors must not take the class for closed there, or the caret inside it
        // would be read as a line start.
        QTest::newRow("regex class that starts with its bracket")
            << QStringLiteral("a]^b") << QStringLiteral("[]^]+b") << options(true, false, true)
            << QStringLiteral("1+3");
        // The caret in the braces negates the property and is no anchor. The only character in
        // "ab^c" that is not a letter is the caret itself, at 2.
        QTest::newRow("regex negated property keeps its caret")
            << QStringLiteral("ab^c") << QStringLiteral("\\p{^L}") << options(true, false, true)
            << QStringLiteral("2+1");
        // (?^) puts the options back to their defaults, so the lines go off as well as the case
        // folding. With lines still on, the "a" at 3, right after the line separator, would be
        // found too.
        QTest::newRow("regex option reset keeps its caret and turns lines off")
            << QStringLiteral("aA\u2028a") << QStringLiteral("(?i)(?^)^a")
            << options(false, false, true) << QStringLiteral("0+1");
        // With lines off, the caret holds only at 0 and the dollar only at the end of the text.
        // The "a" at 2, between a line separator and a line feed, is at a line's start and end,
        // and must not be found.
        QTest::newRow("regex with lines turned off anchors at the text's ends only")
            << QStringLiteral("a\u2028a\na") << QStringLiteral("(?-m)^a|a$")
            << options(true, false, true) << QStringLiteral("0+1 4+1");
        QTest::newRow("regex with lines turned off for a group")
            << QStringLiteral("a\u2028a") << QStringLiteral("(?-m:^a)|a$")
            << options(true, false, true) << QStringLiteral("0+1 2+1");
        QTest::newRow("regex anchor inside a group")
            << QStringLiteral("b\u2028xb") << QStringLiteral("(^|x)b") << options(true, false, true)
            << QStringLiteral("0+1 2+2");
        // Paragraph and line separators end a line for the editor, so the dot does not cross them
        // at 0 and 4. A vertical tab does not end a line, so the third "a.b", at 8, is found.
        QTest::newRow("regex dot stays within a line")
            << QStringLiteral("a\u2029b a\u2028b a\vb") << QStringLiteral("a.b")
            << options(true, false, true) << QStringLiteral("8+3");
        QTest::newRow("regex dot with dot-matches-all crosses line ends")
            << QStringLiteral("a\u2029b a\nb") << QStringLiteral("(?s)a.b")
            << options(true, false, true) << QStringLiteral("0+3 4+3");
        // The first dot may cross the paragraph separator, but the option ends with its group. The
        // second dot stands before another separator and fails, so the whole pattern finds
        // nothing.
        QTest::newRow("regex dot-matches-all ends with its group")
            << QStringLiteral("a\u2029b\u2029c") << QStringLiteral("(?s:a.b).c")
            << options(true, false, true) << QString();
        // The brackets, the dot and the parenthesis in the comment have no partner. Read as syntax
        // they would swallow the rest of the pattern; passed over, what remains is "a$" or "^b",
        // which finds 0 and 2.
        QTest::newRow("regex comment in extended mode is left as it is")
            << QStringLiteral("a\u2028b") << QStringLiteral("(?x) a # [ . ( \n $ | ^b")
            << options(true, false, true) << QStringLiteral("0+1 2+1");
        // Here the number sign is an ordinary character, and the class after it holds just an
        // opening bracket. The first branch takes "a#[" before the line separator, the second the
        // "b" after it, at 4.
        QTest::newRow("regex comment sign without extended mode is a character")
            << QStringLiteral("a#[\u2028b") << QStringLiteral("a#[[]$|^b")
            << options(true, false, true) << QStringLiteral("0+3 4+1");
        QTest::newRow("regex dot in a class is a character")
            << QStringLiteral("a\u2029b a.b") << QStringLiteral("a[.]b")
            << options(true, false, true) << QStringLiteral("4+3");
        QTest::newRow("empty-matching regex finds each position once")
            << QStringLiteral("ab") << QStringLiteral("x*") << options(false, false, true)
            << QStringLiteral("0+0 1+0 2+0");
        // The run of two letters ends at 2, and the empty match at that same place is still
        // reported, then the one at the end of the text. A match right behind another one is
        // therefore not a duplicate.
        QTest::newRow("empty-matching regex beside real matches")
            << QStringLiteral("aab") << QStringLiteral("a*") << options(false, false, true)
            << QStringLiteral("0+2 2+0 3+0");
        // A carriage return and its line feed are one line end: nothing anchors between them.
        const QString blankLines = QStringLiteral("a\r\nb\r\n\r\nc");
        // The line ends of this text are at 1, 4 and 6, two units each, so its one empty line
        // starts at 6. The next rows reach the same 6+2 in different ways: with the carriage
        // return optional, with only a line feed asked for, with both anchors, and with white
        // space before the line end.
        QTest::newRow("crlf: a blank line with its line end")
            << blankLines << QStringLiteral("^\\r?\\n") << options(true, false, true)
            << QStringLiteral("6+2");
        QTest::newRow("crlf: a blank line is a line feed at a line start")
            << blankLines << QStringLiteral("^\\n") << options(true, false, true)
            << QStringLiteral("6+2");
        QTest::newRow("crlf: an empty line and its line end")
            << blankLines << QStringLiteral("^$\\r?\\n") << options(true, false, true)
            << QStringLiteral("6+2");
        QTest::newRow("crlf: white space at a line start, then a line end")
            << blankLines << QStringLiteral("^\\s*\\r?\\n") << options(true, false, true)
            << QStringLiteral("6+2");
        QTest::newRow("crlf: white space that starts a line takes the line end whole")
            << QStringLiteral("a\r\n\r\nb") << QStringLiteral("^\\s") << options(true, false, true)
            << QStringLiteral("3+2");
        // The run of blanks first takes the line end too, but the letter after it is not at a line
        // end. It has to give the carriage return and line feed back together; then the end before
        // them, at 2 and at 6, holds.
        QTest::newRow("crlf: white space before a line end leaves the carriage return")
            << QStringLiteral("a \r\nb\t\r\nc") << QStringLiteral("\\s+$")
            << options(true, false, true) << QStringLiteral("1+1 5+1");
        QTest::newRow("crlf: a line's last character")
            << QStringLiteral("ab\r\ncd\r\n") << QStringLiteral(".$") << options(true, false, true)
            << QStringLiteral("1+1 5+1");
        QTest::newRow("crlf: a line's first character")
            << QStringLiteral("ab\r\ncd") << QStringLiteral("^.") << options(true, false, true)
            << QStringLiteral("0+1 4+1");
        QTest::newRow("crlf: the end of the text comes before its last line end")
            << QStringLiteral("a\r\nb\r\n") << QStringLiteral("b\\Z|(?-m)b$")
            << options(true, false, true) << QStringLiteral("3+1");
        // The pattern names the carriage return and could take it alone, but the place behind it
        // is in the middle of the last line end. If that place counted as "before the last line
        // end", a match of 1+1 would show here.
        QTest::newRow("crlf: the end of the text is never between the two")
            << QStringLiteral("a\r\n") << QStringLiteral("\\r\\Z|\\r(?-m)$")
            << options(true, false, true) << QString();
        QTest::newRow("crlf: a line end is found whole")
            << QStringLiteral("a\r\nb") << QStringLiteral("$\\R") << options(true, false, true)
            << QStringLiteral("1+2");
        QTest::newRow("crlf: a line feed asked for takes the line end whole")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\n") << options(true, false, true)
            << QStringLiteral("1+2");
        QTest::newRow("crlf: white space, a negated class and a dot over lines take it whole")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\s|[^ab]|(?s:b.)|\\W")
            << options(true, false, true) << QStringLiteral("1+2");
        // Only a carriage return directly before a line feed belongs to it. The first one, at 1,
        // ends a line by itself; the second forms a pair, 2+2.
        QTest::newRow("crlf: a line end after a lone carriage return is a line end of its own")
            << QStringLiteral("a\r\r\nb") << QStringLiteral("\\R") << options(true, false, true)
            << QStringLiteral("1+1 2+2");
        QTest::newRow("crlf: an empty line between a lone carriage return and a pair")
            << QStringLiteral("a\r\r\nb") << QStringLiteral("^$") << options(true, false, true)
            << QStringLiteral("2+0");
        QTest::newRow("crlf: a grapheme is a lone carriage return alone")
            << QStringLiteral("\r\r\n") << QStringLiteral("\\X") << options(true, false, true)
            << QStringLiteral("0+1 1+2");
        // Looking back for "a" and a line feed has to step over three units, "a", carriage return
        // and line feed, to find the "b" at 3. The "c" at 5 follows a plain line feed, where two
        // units would do.
        QTest::newRow("crlf: a look-behind sees the line end whole")
            << QStringLiteral("a\r\nb\nc") << QStringLiteral("(?<=a\\n)b|(?<=\\n)c|(?<=\\s)\\w")
            << options(true, false, true) << QStringLiteral("3+1 5+1");
        // A pattern that writes out the carriage return may take it without its line feed. The
        // rows marked "cr named" hold the limits of that exception.
        QTest::newRow("cr named: a carriage return alone")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\r") << options(true, false, true)
            << QStringLiteral("1+1");
        // Once a match has taken the carriage return alone, the line feed behind it may be a match
        // of its own. That gives four matches for the two line ends.
        QTest::newRow("cr named: the line feed right after a carriage return taken")
            << QStringLiteral("a\r\nb\r\n") << QStringLiteral("[\\r\\n]")
            << options(true, false, true) << QStringLiteral("1+1 2+1 4+1 5+1");
        // The line feed at 2 would suit both branches, but a match may start inside a pair only
        // where the match before it ended. Neither branch takes the carriage return, so 2 stays
        // out of reach and the search goes on at 3.
        QTest::newRow("cr named: no other match starts at the line feed of a pair")
            << QStringLiteral("a\r\nb") << QStringLiteral("[^\\r]|(?<=\\r)\\n")
            << options(true, false, true) << QStringLiteral("0+1 3+1");
        // After the carriage return is taken at 1, an empty match at 2 would lie between the two
        // halves. It is left out, and the next ones are at 3 and 4.
        QTest::newRow("cr named: no empty match between the two")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\r?") << options(true, false, true)
            << QStringLiteral("0+0 1+1 3+0 4+0");
        QTest::newRow("cr named: a match that goes on after one reports no empty match inside")
            << QStringLiteral("\r\n\r\r\n") << QStringLiteral("[[:space:]](\\r\\K\\h?|$){0,2}")
            << options(true, false, true) << QStringLiteral("0+1 3+1 4+1");
        // The range from \x00 to \x1f includes \x0d, so it counts as naming the carriage return
        // although it is not written out. Both halves are then found one by one.
        QTest::newRow("cr named: a range that holds the carriage return names it")
            << QStringLiteral("a\r\nb") << QStringLiteral("[\\x00-\\x1f]")
            << options(true, false, true) << QStringLiteral("1+1 2+1");
        QTest::newRow("cr named in hexadecimal")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\x{d}") << options(true, false, true)
            << QStringLiteral("1+1");
        // In the quote, \r is a backslash and the letter r, which the text holds at 1 and 2. As no
        // carriage return is named, the white space after it takes the pair whole, which makes the
        // length 4.
        QTest::newRow("cr quoted is no carriage return")
            << QStringLiteral("a\\r\r\n") << QStringLiteral("\\Q\\r\\E\\s")
            << options(true, false, true) << QStringLiteral("1+4");
        QTest::newRow("a class with [: and no :] reads the rest of the pattern too")
            << QStringLiteral("a: \r\nb:\u2028") << QStringLiteral("[[:]\\s*$")
            << options(true, false, true) << QStringLiteral("1+2 6+1");
        QTest::newRow("cr: a line's first and last characters")
            << QStringLiteral("ab\rcd\r") << QStringLiteral("^.|.$") << options(true, false, true)
            << QStringLiteral("0+1 1+1 3+1 4+1");
        QTest::newRow("cr: a line of its own")
            << QStringLiteral("ab\rcd\ref") << QStringLiteral("^cd$") << options(true, false, true)
            << QStringLiteral("3+2");
        QTest::newRow("lf: a line's first and last characters")
            << QStringLiteral("ab\ncd\n") << QStringLiteral("^.|.$") << options(true, false, true)
            << QStringLiteral("0+1 1+1 3+1 4+1");
        QTest::newRow("line separator: lines within it")
            << QStringLiteral("ab\u2028cd\u2029ef") << QStringLiteral("^\\w+$")
            << options(true, false, true) << QStringLiteral("0+2 3+2 6+2");
        QTest::newRow("line separator: white space up to it")
            << QStringLiteral("a \u2028b") << QStringLiteral("\\s+$") << options(true, false, true)
            << QStringLiteral("1+1");
        QTest::newRow("paragraph separator: the end of the text before the last one")
            << QStringLiteral("a\u2029b\u2029") << QStringLiteral("b\\Z")
            << options(true, false, true) << QStringLiteral("2+1");
        // A line start needs something after it: behind a line end that closes the text, no
        // further line is found. The next two rows ask the same of the line and the paragraph
        // separator, which must not differ from the line feed.
        QTest::newRow("no line starts after a line feed that ends the text")
            << QStringLiteral("a\n") << QStringLiteral("^") << options(true, false, true)
            << QStringLiteral("0+0");
        QTest::newRow("no line starts after a line separator that ends the text")
            << QStringLiteral("a\u2028") << QStringLiteral("^") << options(true, false, true)
            << QStringLiteral("0+0");
        QTest::newRow("no line starts after a paragraph separator that ends the text")
            << QStringLiteral("a\u2029") << QStringLiteral("^") << options(true, false, true)
            << QStringLiteral("0+0");
        // Three of the four candidates have a line separator, a carriage return or a pair between
        // the letters. Only "axb" at 13 has a character that \N may take.
        QTest::newRow("\\N stops where a dot stops")
            << QStringLiteral("a\u2028b a\rb a\r\nb axb") << QStringLiteral("a\\N+b")
            << options(true, false, true) << QStringLiteral("13+3");
        QTest::newRow("\\N stops with dot-matches-all too")
            << QStringLiteral("a\u2029b axb") << QStringLiteral("(?s)a\\N{1}b")
            << options(true, false, true) << QStringLiteral("4+3");
        // The braces after \N name a character here and are neither a count nor a sign that \N
        // stands for "any but a line end". In the row before, {1} after \N is a count, so the two
        // forms have to be told apart.
        QTest::newRow("\\N{U+...} is a character")
            << QStringLiteral("a\u2028b") << QStringLiteral("\\N{U+2028}")
            << options(true, false, true) << QStringLiteral("1+1");
        // The comment must end where a line ends for the editor, here at a lone carriage return.
        // If it ran on, " . b" would be lost and the pattern would find each single "a" instead of
        // "axb" at 4.
        QTest::newRow("extended comment ends at a carriage return")
            << QStringLiteral("a\u2028b axb") << QStringLiteral("(?x)a # any\r . b")
            << options(true, false, true) << QStringLiteral("4+3");
        QTest::newRow("extended comment ends at a line separator")
            << QStringLiteral("a\u2028b axb") << QStringLiteral("(?x)a # any\u2028 . b")
            << options(true, false, true) << QStringLiteral("4+3");
        QTest::newRow("an assertion named in words holds a pattern")
            << QStringLiteral("a\u2028b") << QStringLiteral("(*pla:^b)\\w")
            << options(true, false, true) << QStringLiteral("2+1");
        QTest::newRow("an assertion named in words keeps the groups around it")
            << QStringLiteral("\n") << QStringLiteral("(?s:(*pla:(a|\\n)).)")
            << options(true, false, true) << QStringLiteral("0+1");
        QTest::newRow("a verb with a name is no group")
            << QStringLiteral("a\u2028b") << QStringLiteral("(*MARK:m)\\w$")
            << options(true, false, true) << QStringLiteral("0+1 2+1");
        QTest::newRow("look-behind at a line start")
            << QStringLiteral("a\rb\r\nc") << QStringLiteral("(?<=\\r)^\\w")
            << options(true, false, true) << QStringLiteral("2+1");
        QTest::newRow("a match kept from \\K at a line end")
            << QStringLiteral("ab\r\n") << QStringLiteral("b\\K$") << options(true, false, true)
            << QStringLiteral("2+0");
        // A line end convention that the user writes at the front of the pattern wins over the
        // editor's. With only the line feed ending lines, the dot takes the carriage return and
        // "^b" has no line start to hold at.
        QTest::newRow("user's (*LF): a carriage return is within a line")
            << QStringLiteral("a\rb") << QStringLiteral("(*LF)^b|a.b") << options(true, false, true)
            << QStringLiteral("0+3");
        // The end found at 2 lies between the carriage return and the line feed. Elsewhere such a
        // place is ruled out, but under (*LF) the carriage return is an ordinary character and the
        // line ends right behind it.
        QTest::newRow("user's (*LF): a line end before the line feed")
            << QStringLiteral("a\r\n") << QStringLiteral("(*LF)$") << options(true, false, true)
            << QStringLiteral("2+0 3+0");
        QTest::newRow("user's (*CR): a line feed is within a line")
            << QStringLiteral("a\nb\rc") << QStringLiteral("(*CR)a.b|^c")
            << options(true, false, true) << QStringLiteral("0+3 4+1");
        QTest::newRow("user's (*ANY): the line separator and next line end lines")
            << QStringLiteral("a\u2028b a\u0085b") << QStringLiteral("(*UCP)(*ANY)^b|a.b")
            << options(true, false, true) << QStringLiteral("2+1 6+1");
        QTest::newRow("user's (*ANYCRLF): no line starts at the line feed of a pair")
            << QStringLiteral("a\r\nb") << QStringLiteral("(*ANYCRLF)^\\n|a.b")
            << options(true, false, true) << QString();
        QTest::newRow("user's (*ANYCRLF): the dot takes a line separator")
            << QStringLiteral("a\u2028b") << QStringLiteral("(*ANYCRLF)a.b")
            << options(true, false, true) << QStringLiteral("0+3");
        QTest::newRow("user's (*ANY): no line ends between the halves of a pair")
            << QStringLiteral("a\r\nb") << QStringLiteral("(*ANY)$") << options(true, false, true)
            << QStringLiteral("1+0 4+0");
        QTest::newRow("user's (*ANY): a comment ends at a vertical tab")
            << QStringLiteral("ab") << QStringLiteral("(*ANY)(?x)a # any\v b")
            << options(true, false, true) << QStringLiteral("0+2");
        // Empty matches lie between characters, never inside one.
        QTest::newRow("empty matches around an astral character")
            << QStringLiteral("\U0001F600") << QStringLiteral("x*") << options(true, false, true)
            << QStringLiteral("0+0 2+0");
        QTest::newRow("no word boundary between two astral characters")
            << QStringLiteral("\U0001F600\U0001F600") << QStringLiteral("\\B")
            << options(true, false, true) << QStringLiteral("0+0 2+0 4+0");
        // The bare search reports an empty match at each code point, also at 1, between the letter
        // and its accent, and at 4, between the halves of the flag. The finder later leaves out
        // those where the caret cannot stand; see Fixture::findable.
        QTest::newRow("empty matches at each code point")
            << QStringLiteral("e\u0301\U0001F1EB\U0001F1F7") << QStringLiteral("x*")
            << options(true, false, true) << QStringLiteral("0+0 1+0 2+0 4+0 6+0");
        QTest::newRow("empty matches around a carriage return and line feed")
            << QStringLiteral("a\r\nb") << QStringLiteral("x*") << options(true, false, true)
            << QStringLiteral("0+0 1+0 3+0 4+0");
        QTest::newRow("a dot takes the whole astral character")
            << QStringLiteral("a\U0001F600b") << QStringLiteral(".") << options(true, false, true)
            << QStringLiteral("0+1 1+2 3+1");
        QTest::newRow("surrogate pairs count as two units")
            << QStringLiteral("\U0001F600x\U0001F600x") << QStringLiteral("x")
            << options(false, false, false) << QStringLiteral("2+1 5+1");
        // An empty pattern could match at each place of the text. It counts as nothing to search
        // for, not as an error: the search is still valid, which the test checks for this row too.
        QTest::newRow("empty pattern finds nothing")
            << prose << QString() << options(false, false, false) << QString();
    }

    // Runs each pattern over the whole text and then walks the result with the single-step
    // searches, so the list and the stepping cannot drift apart.
    void findAll()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(EdFindOptions, options);
        QFETCH(QString, expected);
        const EdTextSearch search(pattern, options);
        QVERIFY(search.isValid());
        QCOMPARE(describe(search.findAll(text, {0, text.size()})), expected);
        // Forward from each match's end and backward from each one's start agree with the list.
        const QList<CharRange> all = search.findAll(text, {0, text.size()});
        // From a match with a length the forward search starts at its end; from an empty one it
        // starts a unit later, as it would otherwise find the same one again. For "0+0 1+0" it
        // starts at 1 and must give 1+0. The way back is compared only where both neighbours have
        // a length. A step that finds nothing makes value() throw, which fails the row.
        for (qsizetype i = 0; i + 1 < all.size(); ++i) {
            const qsizetype from = all[i].length ? all[i].end() : all[i].location + 1;
            QCOMPARE(describe({search.findForward(text, from, {0, text.size()}).value()}),
                     describe({all[i + 1]}));
            if (all[i].length && all[i + 1].length)
                QCOMPARE(
                    describe(
                        {search.findBackward(text, all[i + 1].location, {0, text.size()}).value()}),
                    describe({all[i]}));
        }
    }

    void regexLinesEndWhereTheEditorEndsThem_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<bool>("endsLine");
        // The editor starts a new line after each of these, and only these.
        QTest::newRow("line feed") << QStringLiteral("\n") << true;
        QTest::newRow("carriage return") << QStringLiteral("\r") << true;
        QTest::newRow("carriage return and line feed") << QStringLiteral("\r\n") << true;
        QTest::newRow("paragraph separator") << QStringLiteral("\u2029") << true;
        QTest::newRow("line separator") << QStringLiteral("\u2028") << true;
        QTest::newRow("line feed then carriage return")
            << QStringLiteral("\n\r") << true; // two line ends: an empty line between
        // Shown within the line.
        QTest::newRow("vertical tab") << QStringLiteral("\v") << false;
        QTest::newRow("form feed") << QStringLiteral("\f") << false;
        QTest::newRow("next line") << QStringLiteral("\u0085") << false;
    }
    // Builds "ab", the line end and "cd", and derives from the row where lines must start and end.
    // For "\r\n" the second line starts at 4: starts are 0 and 4, ends 2 and 6. For "\n\r" there
    // are two line ends, so an empty line at 3 joins both lists: starts 0, 3, 4 and ends 2, 3, 6.
    // For a vertical tab the text is one line from 0 to 5.
    void regexLinesEndWhereTheEditorEndsThem()
    {
        QFETCH(QString, lineEnd);
        QFETCH(bool, endsLine);
        const QString text = QStringLiteral("ab") + lineEnd + QStringLiteral("cd");
        const qsizetype second = 2 + lineEnd.size();
        // Where each line starts and ends, the empty line between two line ends included.
        QStringList starts{QStringLiteral("0+0")};
        QStringList ends;
        if (endsLine) {
            ends << QStringLiteral("2+0");
            if (lineEnd == QStringLiteral("\n\r")) {
                starts << QStringLiteral("3+0");
                ends << QStringLiteral("3+0");
            }
            starts << QStringLiteral("%1+0").arg(second);
        }
        ends << QStringLiteral("%1+0").arg(text.size());
        const EdFindOptions regex = options(true, false, true);
        QCOMPARE(describe(EdTextSearch(QStringLiteral("^"), regex).findAll(text, {0, text.size()})),
                 starts.join(u' '));
        QCOMPARE(describe(EdTextSearch(QStringLiteral("$"), regex).findAll(text, {0, text.size()})),
                 ends.join(u' '));
        // The anchors around "cd" hold only if the second line both starts and ends as its own
        // line. When the row's character does not end a line, "cd" stands in the middle of one and
        // nothing is found.
        QCOMPARE(
            describe(EdTextSearch(QStringLiteral("^cd$"), regex).findAll(text, {0, text.size()})),
            endsLine ? QStringLiteral("%1+2").arg(second) : QString());
        // A line end is one of the characters it is made of, not a character within a line.
        QCOMPARE(
            describe(EdTextSearch(QStringLiteral("b.c"), regex).findAll(text, {0, text.size()})),
            endsLine ? QString() : QStringLiteral("1+3"));
        // What a line holds up to a character: from where the line starts.
        for (const QString &pattern :
             {QStringLiteral(".*d"), QStringLiteral("(.*?)d"), QStringLiteral("\\N+d")})
            QVERIFY2(describe(EdTextSearch(pattern, regex).findAll(text, {0, text.size()})) ==
                         (endsLine ? QStringLiteral("%1+2").arg(second)
                                   : QStringLiteral("0+%1").arg(text.size())),
                     qPrintable(pattern));
    }

    void matchesFollowEdits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<EdFindOptions>("options");
        // The last three columns describe one edit: the place, how many units go and what comes
        // in. In the row that joins two halves, taking one unit out of "c-at dog cat" at 1 leaves
        // "cat dog cat".
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("inserted");
        const EdFindOptions plain = options(true, false, false);
        const EdFindOptions regex = options(true, false, true);
        QTest::newRow("typing far from any match")
            << QStringLiteral("cat dog cat") << QStringLiteral("cat") << plain << 5 << 0
            << QStringLiteral("x");
        QTest::newRow("typing inside a match unmakes it")
            << QStringLiteral("cat dog cat") << QStringLiteral("cat") << plain << 1 << 0
            << QStringLiteral("x");
        QTest::newRow("typing completes a match")
            << QStringLiteral("ca dog cat") << QStringLiteral("cat") << plain << 2 << 0
            << QStringLiteral("t");
        QTest::newRow("deleting joins two halves into a match")
            << QStringLiteral("c-at dog cat") << QStringLiteral("cat") << plain << 1 << 1
            << QString();
        QTest::newRow("deleting before every match moves them")
            << QStringLiteral("xx cat cat cat") << QStringLiteral("cat") << plain << 0 << 2
            << QString();
        // Matches do not overlap, so seven letters give pairs at 0, 2 and 4. With an eighth typed
        // in front, the pairs are at 0, 2, 4 and 6. Moving the old ones along by one, to 1, 3 and
        // 5, would be wrong, so the whole run has to be paired anew.
        QTest::newRow("a pattern that overlaps itself pairs anew after the edit")
            << QStringLiteral("aaaaaaa b aaaa") << QStringLiteral("aa") << plain << 0 << 0
            << QStringLiteral("a");
        // The letter goes in behind the first match and changes none of its characters, yet "cats"
        // is another word. Matches that only touch the edit have to be looked at again.
        QTest::newRow("whole words: a letter typed beside a match")
            << QStringLiteral("cat cat cat") << QStringLiteral("cat") << options(true, true, false)
            << 3 << 0 << QStringLiteral("s");
        QTest::newRow("whole words: a space typed makes a word")
            << QStringLiteral("cats cat") << QStringLiteral("cat") << options(true, true, false)
            << 3 << 0 << QStringLiteral(" ");
        QTest::newRow("any case: a match typed in capitals")
            << QStringLiteral("dog cat") << QStringLiteral("cat") << options(false, false, false)
            << 3 << 0 << QStringLiteral("CAT");
        QTest::newRow("a paste holding several matches")
            << QStringLiteral("cat | cat") << QStringLiteral("cat") << plain << 4 << 0
            << QStringLiteral("cat cat\ncat");
        QTest::newRow("the whole text replaced")
            << QStringLiteral("cat cat") << QStringLiteral("cat") << plain << 0 << 7
            << QStringLiteral("a cat");
        QTest::newRow("regex: a line break typed makes a line start")
            << QStringLiteral("xab\nab") << QStringLiteral("^ab") << regex << 1 << 0
            << QStringLiteral("\r");
        // The edit is at 601, but the match that it completes starts at 0 and is 602 units long.
        // Searching again only near the edit would miss it; the recount afterwards has to bring it
        // in.
        QTest::newRow("regex: a match reaching far back from the edit")
            << QStringLiteral("b") + QString(600, u'-') + QStringLiteral("y b-z")
            << QStringLiteral("b-*z") << regex << 601 << 1 << QStringLiteral("z");
        QTest::newRow("regex: a far-reaching match undone by the edit")
            << QStringLiteral("b") + QString(600, u'-') + QStringLiteral("z b-z")
            << QStringLiteral("b-*z") << regex << 300 << 1 << QStringLiteral("+");
        // Deleting the first unit of the emoji leaves its second half alone between x and y. The
        // dot takes that half as one character, so the match stays and shrinks from four units to
        // three.
        QTest::newRow("regex: half of a pair deleted leaves a lone surrogate")
            << QStringLiteral("x\U0001F600y x\U0001F600y") << QStringLiteral("x.y") << regex << 1
            << 1 << QString();
        QTest::newRow("regex: the missing half of a pair typed")
            << QStringLiteral("x") + QChar(0xd83d) + QStringLiteral("y x.y")
            << QStringLiteral("x.y") << regex << 2 << 0 << QString(QChar(0xde00));
        QTest::newRow("regex: a lone surrogate typed between two")
            << QStringLiteral("xay") + QChar(0xdc00) + QStringLiteral("xby")
            << QStringLiteral("x.y") << regex << 1 << 1 << QString(QChar(0xd800));
        // The typed line feed joins the carriage return before it. The match "a", line end, "b"
        // remains one match but grows from 3 to 4 units, although the edit lies inside it.
        QTest::newRow("regex: a line feed typed after a carriage return joins it")
            << QStringLiteral("a\rb c") << QStringLiteral("\\w\\s\\w") << regex << 2 << 0
            << QStringLiteral("\n");
        QTest::newRow("regex: a carriage return typed before a line feed joins it")
            << QStringLiteral("a\nb") << QStringLiteral("\\w\\s\\w") << regex << 1 << 0
            << QStringLiteral("\r");
        // The typed letter parts the pair into two line ends. Now "a", carriage return, "x" is a
        // match of 3, and the "b" is left over behind a line feed of its own.
        QTest::newRow("regex: a character typed between a carriage return and its line feed")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\w\\s\\w") << regex << 2 << 0
            << QStringLiteral("x");
        QTest::newRow("regex: the carriage return of a pair deleted")
            << QStringLiteral("ab\r\ncd") << QStringLiteral("b\\s\\w") << regex << 2 << 1
            << QString();
        // The edit turns "a\r\nb" into "a\rc\r\n\nb": the first carriage return now stands alone,
        // and the old line feed ends an empty line. Lines that hold one letter are then at 0, 2
        // and 6.
        QTest::newRow("regex: a line end typed between a carriage return and a line feed")
            << QStringLiteral("a\r\nb") << QStringLiteral("^\\w$") << regex << 2 << 0
            << QStringLiteral("c\r\n");
    }

    // Compares the finder's matches with a fresh search before the edit, after it, and at each
    // turn of the recount between. The bar has to be open, as a closed one counts nothing.
    void matchesFollowEdits()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(EdFindOptions, options);
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        Fixture f(text);
        // The lines stay unwrapped, so that a match within one line of the text shows as one
        // highlight. The count of highlights at the end of the test depends on that.
        f.view.resize(900, 300);
        f.view.setIsHorizontallyResizable(true);
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        f.finder().setOptions(options);
        f.finder().setSearchString(pattern);
        settle(f.view);
        const EdTextSearch search(pattern, options);
        QCOMPARE(describe(f.finder().matches()),
                 describe(search.findAll(f.text(), {0, f.text().size()})));

        f.view.replaceCharacters(CharRange{at, removed}, inserted);
        const QString edited = f.text();
        // The edit must go in exactly as the row states it. Without this check, a changed
        // insertion would show up only as a puzzling difference between the match lists.
        QCOMPARE(edited, QString(text).replace(at, removed, inserted));
        const QList<CharRange> expected = search.findAll(edited, {0, edited.size()});
        // Plain text is right at once; a regular expression may see past what the edit searched
        // again, and is right once the recount is done. Until then, and at each of its turns,
        // what the bar holds is matches of the text as it is now, in order, counted as shown.
        if (!options.regularExpression)
            QVERIFY(!f.finder().isRecounting());
        else
            QVERIFY(f.finder().isRecounting());
        for (int turn = 0; turn < 10000 && f.finder().isRecounting(); ++turn) {
            const QList<CharRange> now = f.finder().matches();
            for (qsizetype i = 0; i < now.size(); ++i) {
                // Each interim match is tested by itself against the edited text, not against the
                // final list, as the recount may not have reached it yet. What must hold at any
                // moment is that no stale match is shown, and that the matches are in order
                // without overlap.
                QVERIFY2(search.isMatch(edited, now[i], {0, edited.size()}),
                         qPrintable(describe({now[i]})));
                if (i > 0)
                    QVERIFY(now[i - 1].end() <= now[i].location &&
                            now[i - 1].location < now[i].location);
            }
            QCOMPARE(f.finder().statusText(), now.isEmpty() ? QStringLiteral("No matches")
                                              : now.size() == 1
                                                  ? QStringLiteral("1 match")
                                                  : QStringLiteral("%1 matches").arg(now.size()));
            QCoreApplication::processEvents();
        }
        QVERIFY(!f.finder().isRecounting());
        QCOMPARE(describe(f.finder().matches()), describe(expected));
        const QString count = expected.isEmpty() ? QStringLiteral("No matches")
                              : expected.size() == 1
                                  ? QStringLiteral("1 match")
                                  : QStringLiteral("%1 matches").arg(expected.size());
        QCOMPARE(f.finder().statusText(), count);
        // Each match shows on one line: one highlight each.
        settle(f.view);
        EdLayer *highlights = f.view.findChild<EdLayer *>(QStringLiteral("findHighlightView"));
        QVERIFY(highlights);
        // A match that runs over line ends shows one highlight for each line it meets. "a\r\nb"
        // counts 1 + 1 = 2: the pair is first made a single line feed, because counting both of
        // its halves would give 3.
        qsizetype lines = 0;
        for (const CharRange &match : expected) {
            const QString matched = edited.mid(match.location, match.length)
                                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            lines += 1 + matched.count(u'\n') + matched.count(u'\r');
        }
        QCOMPARE(highlights->sublayers().size(), lines);
    }

    // The number after M runs from 0 to 999 sixty times, and ten of those numbers, 990 to 999, fit
    // the pattern: 600 matches. The two insertions add one each, so the recount has to end at 602.
    void aRecountOfALongTextCountsEveryMatch()
    {
        // A regular expression's count after an edit comes from a recount in slices, between
        // turns of the event loop; typing while it runs starts it again on the new text.
        QString text;
        for (int i = 0; i < 60000; ++i)
            text += QStringLiteral("<p d=\"M%1\"/>").arg(i % 1000);
        Fixture f(text);
        f.finder().setOptions(options(true, false, true));
        f.finder().setSearchString(QStringLiteral("M99\\d"));
        const EdTextSearch search(f.finder().searchString(), f.finder().options());
        QVERIFY(f.countWithTheBarOpen());
        QCOMPARE(f.finder().matches().size(), 600);
        f.view.replaceCharacters(CharRange{0, 0}, QStringLiteral("M991 "));
        QVERIFY(f.finder().isRecounting());
        const qsizetype middle = f.text().indexOf(u'>', text.size() / 2) + 1;
        // The second edit comes while the recount caused by the first is still waiting. It goes in
        // right behind a ">", so that it adds a match without cutting one in two. A recount that
        // carried on with the old offsets would go wrong from here on.
        f.view.replaceCharacters(CharRange{middle, 0}, QStringLiteral("M992 "));
        QTRY_VERIFY_WITH_TIMEOUT(!f.finder().isRecounting(), 20000);
        QCOMPARE(describe(f.finder().matches()),
                 describe(search.findAll(f.text(), {0, f.text().size()})));
        QCOMPARE(f.finder().matches().size(), 602);
    }

    void noMatchSplitsACharacterOrALineEnd()
    {
        // Random text of pairs, marks, line ends of every kind and lone halves; whatever the
        // pattern, Replace All takes whole characters: no match starts or ends inside a pair, nor
        // between a carriage return and its line feed, except that a pattern that names the
        // carriage return may take it alone, and the line feed right after it. What Replace All
        // gives is the text with each of those matches replaced.
        const QStringList pieces = {QStringLiteral("a"),       QStringLiteral(" "),
                                    QStringLiteral("\r\n"),    QStringLiteral("\r"),
                                    QStringLiteral("\n"),      QStringLiteral("\U0001F600"),
                                    QStringLiteral("e\u0301"), QStringLiteral("\u2028"),
                                    QString(QChar(0xd800)),    QStringLiteral("\t")};
        const QStringList patterns = {
            QStringLiteral("x*"),          QStringLiteral("\\B"),
            QStringLiteral("^"),           QStringLiteral("$"),
            QStringLiteral("\\s+$"),       QStringLiteral("^\\s*$\\r?\\n"),
            QStringLiteral("."),           QStringLiteral("\\N*"),
            QStringLiteral("(?<=.)"),      QStringLiteral("\\b"),
            QStringLiteral("^|$"),         QStringLiteral("\\Z|(?-m)$"),
            QStringLiteral("[^a]"),        QStringLiteral("\\X"),
            QStringLiteral("a\\K"),        QStringLiteral("\\s"),
            QStringLiteral("\\W"),         QStringLiteral("(?s)."),
            QStringLiteral("\\n"),         QStringLiteral("\\R"),
            QStringLiteral("\\v"),         QStringLiteral("\\s$"),
            QStringLiteral("$\\R"),        QStringLiteral("(?<!\\S)\\s*$"),
            QStringLiteral("\\n?"),        QStringLiteral("(?<=\\n)"),
            QStringLiteral("\\r"),         QStringLiteral("[\\r\\n]"),
            QStringLiteral("\\r?"),        QStringLiteral("[^\\r]"),
            QStringLiteral("(?<=\\r)"),    QStringLiteral("\\r\\K\\n?"),
            QStringLiteral("(?<=\\r)\\n"), QStringLiteral("\\r$|\\x0d\\s")};
        // A plain look for the two spellings of the carriage return that the list above uses. A
        // new pattern that names it in another way, such as by a range, would have to be added
        // here as well.
        const auto namesCarriageReturn = [](const QString &pattern) {
            return pattern.contains(QStringLiteral("\\r")) ||
                   pattern.contains(QStringLiteral("\\x0d"));
        };
        // The mark occurs in none of the pieces, so a replaced place cannot be confused with text
        // that was there before.
        const QString mark = QStringLiteral("\u2603");
        // The braces are needed: with round ones, this line would declare a function that takes a
        // function, not a variable.
        Fixture f{QString()};
        f.finder().setOptions(options(true, false, true));
        f.finder().setReplaceString(mark);
        // A fixed seed gives the same texts on each run, so the round number in a failure message
        // is enough to get the failing text back.
        QRandomGenerator random(2028);
        for (int round = 0; round < 120; ++round) {
            QString text;
            for (int k = random.bounded(12); k > 0; --k)
                text += pieces.at(random.bounded(int(pieces.size())));
            const auto insidePair = [&](qsizetype p) {
                return p > 0 && p < text.size() && text[p - 1].isHighSurrogate() &&
                       text[p].isLowSurrogate();
            };
            const auto insideLineEnd = [&](qsizetype p) {
                return p > 0 && p < text.size() && text[p - 1] == u'\r' && text[p] == u'\n';
            };
            for (const QString &pattern : patterns) {
                const EdTextSearch search(pattern, options(true, false, true));
                QVERIFY(search.isValid());
                const QList<CharRange> found = search.findAll(text, {0, text.size()});
                const QString where = QStringLiteral("/%1/ in %2 at %3")
                                          .arg(pattern, describe(found), QString::number(round));
                qsizetype at = 0;
                for (const CharRange &m : found) {
                    QVERIFY2(!insidePair(m.location) && !insidePair(m.end()), qPrintable(where));
                    // A match may start between a carriage return and its line feed under three
                    // conditions: the pattern names the carriage return, the match is not empty,
                    // and the match before it ended right there. [\r\n] on "\r\n" gives 0+1 and
                    // then 1+1, which is allowed because 1 is the end of the first. Being above
                    // zero, that end cannot be the initial value.
                    if (insideLineEnd(m.location))
                        QVERIFY2(namesCarriageReturn(pattern) && m.length > 0 && m.location == at &&
                                     at > 0,
                                 qPrintable(where));
                    // Ending between the two halves is allowed for a non-empty match of a pattern
                    // that names the carriage return, as \r alone does. No condition on the match
                    // before is needed here.
                    if (insideLineEnd(m.end()))
                        QVERIFY2(namesCarriageReturn(pattern) && m.length > 0, qPrintable(where));
                    at = m.end();
                }
                // Replace All replaces each, but for an empty one where the caret cannot stand.
                f.view.setText(text);
                // The bare search also reports empty matches between a letter and its accent.
                // Replace All leaves those out, so the list is cut down before the expected text
                // and the expected count are made from it.
                const QList<CharRange> replaced = f.findable(found);
                QString expected;
                at = 0;
                // Builds the expected text by hand: what lies between two matches is copied, and
                // each match becomes one mark. For "a" and the pattern x*, with empty matches at 0
                // and 1, this gives mark, "a", mark.
                for (const CharRange &m : replaced) {
                    expected += text.mid(at, m.location - at) + mark;
                    at = m.end();
                }
                expected += text.mid(at);
                f.finder().setSearchString(pattern);
                QVERIFY2(f.finder().replaceAll() == replaced.size(), qPrintable(where));
                QVERIFY2(f.text() == expected, qPrintable(where));
                // The pattern is cleared so that the text of the next round is set while there is
                // nothing to search for.
                f.finder().setSearchString(QString());
            }
        }
    }

    void crlfTextsReplaceAsTheirLineFeedVersions_data()
    {
        // A pattern that does not name the carriage return, a replacement without line ends.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        // Keeps the table readable; each row is a name, the pattern and what replaces it. The
        // expected result is not written down, as the test gets it from the line feed version.
        const auto row = [](const char *name, const QString &pattern, const QString &with) {
            QTest::newRow(name) << pattern << with;
        };
        row("white space at a line end", QStringLiteral("\\s$"), QString());
        row("a non-word character at a line end", QStringLiteral("\\W$"), QString());
        row("blanks before a line end, after one", QStringLiteral("(?<!\\S)\\s*$"), QString());
        row("white space", QStringLiteral("\\s"), QString());
        row("white space runs", QStringLiteral("\\s+"), QStringLiteral(" "));
        row("any character over lines", QStringLiteral("(?s)."), QStringLiteral("x"));
        row("a non-word character", QStringLiteral("\\W"), QStringLiteral("_"));
        row("a class with [: and no :]", QStringLiteral("[[:]\\s+$"), QStringLiteral(":"));
        row("a line feed", QStringLiteral("\\n"), QStringLiteral(";"));
        row("a line break", QStringLiteral("\\R"), QStringLiteral(";"));
        row("vertical white space", QStringLiteral("\\v"), QStringLiteral("|"));
        row("a negated class", QStringLiteral("[^a-z]"), QStringLiteral("."));
        row("line starts", QStringLiteral("^"), QStringLiteral("> "));
        row("line ends", QStringLiteral("$"), QStringLiteral(";"));
        row("empty lines", QStringLiteral("^$"), QStringLiteral("-"));
        // The optional \R takes the line end that belongs to a blank line, so the line goes away
        // and does not stay behind empty. In the other version that has to be both characters of
        // the pair.
        row("blank lines out", QStringLiteral("^\\s*$\\R?"), QString());
        row("blank lines out with an optional carriage return", QStringLiteral("^\\s*\\n"),
            QString());
        row("horizontal blanks at line ends", QStringLiteral("\\h*$"), QString());
        row("a line's last character", QStringLiteral(".$"), QStringLiteral("#"));
        row("two line feeds", QStringLiteral("\\n\\n"), QStringLiteral("|"));
        row("a line end between anchors", QStringLiteral("$\\n^"), QStringLiteral("|"));
        row("after a line feed", QStringLiteral("(?<=\\n)"), QStringLiteral(">"));
        row("a word after white space", QStringLiteral("(?<=\\s)\\w"), QStringLiteral("W"));
        row("a word after a line end", QStringLiteral("(?<=\\n)\\w+|\\w+(?=\\n)"),
            QStringLiteral("W"));
        row("word boundaries", QStringLiteral("\\b"), QStringLiteral("|"));
        row("not word boundaries", QStringLiteral("\\B"), QStringLiteral("|"));
        row("graphemes", QStringLiteral("\\X"), QStringLiteral("x"));
        row("within lines", QStringLiteral("\\N+"), QStringLiteral("n"));
        row("a named set of white space", QStringLiteral("[[:space:]]+"), QStringLiteral("_"));
        // \Z holds before a last line end and again at the very end of the text. The text "\r\n"
        // thus becomes "E\r\nE", with two replacements, just as "\n" becomes "E\nE".
        row("the end of the text before a last line end", QStringLiteral("\\Z"),
            QStringLiteral("E"));
        row("the very end", QStringLiteral("\\z"), QStringLiteral("Z"));
        row("groups swapped over a line end", QStringLiteral("(\\w+)\\s+(\\w+)"),
            QStringLiteral("\\2 \\1"));
        row("a whole match in the replacement", QStringLiteral("\\S\\s*$"),
            QStringLiteral("[\\0]"));
        // The comment ends at the line feed written in the pattern, so that one is syntax, while
        // the \n before it is what is searched for. Only the searched one may stand for a pair.
        row("extended mode with a comment", QStringLiteral("(?x) \\n # a line feed\n | ;"),
            QStringLiteral("|"));
        row("a character, a line end and a character", QStringLiteral("(?s)\\w.\\w"),
            QStringLiteral("#"));
        row("empty matches", QStringLiteral("x*"), QStringLiteral("-"));
        row("a line up to its last semicolon", QStringLiteral(".*;"), QStringLiteral("#"));
        row("a line up to its first blank, in a group", QStringLiteral("(.*?)\\s"),
            QStringLiteral("[\\1]"));
        row("repeated items one after another", QStringLiteral("\\w*\\s*\\w+$"),
            QStringLiteral("@"));
    }

    void crlfTextsReplaceAsTheirLineFeedVersions()
    {
        // Replace All in a text whose lines end with a carriage return and line feed gives the
        // text Replace All gives in its line feed version, each line end turned back.
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QStringList texts = {QStringLiteral("a;\r\nb;\r\n"),
                             QStringLiteral("a;\r\n\r\nb;\r\n"),
                             QStringLiteral("a\r\n\r\nb"),
                             QStringLiteral("a b\r\nc d"),
                             QStringLiteral("a: \r\nb"),
                             QStringLiteral(" \r\n\t\r\n"),
                             QStringLiteral("\r\n"),
                             QStringLiteral("\r\n\r\n"),
                             QStringLiteral("word  \r\n  two\r\n\r\n\r\nthree ;"),
                             QStringLiteral("\U0001F600\r\ne\u0301\r\n")};
        // The pieces hold line ends only as whole pairs. A lone line feed would break the
        // comparison, as turning the result back makes each line feed a pair. The pair is listed
        // twice, which gives it two chances in nine.
        const QStringList pieces = {
            QStringLiteral("a"),          QStringLiteral("bc"),   QStringLiteral(" "),
            QStringLiteral("\t"),         QStringLiteral(";"),    QStringLiteral("e\u0301"),
            QStringLiteral("\U0001F600"), QStringLiteral("\r\n"), QStringLiteral("\r\n")};
        QRandomGenerator random(1310);
        for (int round = 0; round < 40; ++round) {
            QString text;
            for (int k = random.bounded(14); k > 0; --k)
                text += pieces.at(random.bounded(int(pieces.size())));
            texts << text;
        }
        Fixture f{QString()};
        f.finder().setOptions(options(true, false, true));
        f.finder().setReplaceString(replacement);
        // Runs one Replace All on a text and returns the result with the count. The pattern is
        // cleared and set again, so both versions of a text go through the same steps from the
        // same start.
        const auto replaced = [&](const QString &text) {
            f.view.setText(text);
            f.finder().setSearchString(QString());
            f.finder().setSearchString(pattern);
            const qsizetype count = f.finder().replaceAll();
            return std::pair(f.text(), count);
        };
        for (const QString &crlf : std::as_const(texts)) {
            QString lf = crlf;
            lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            const auto [fromLf, lfCount] = replaced(lf);
            const auto [fromCrlf, crlfCount] = replaced(crlf);
            // The reference is the result on the line feed version with each line feed made a
            // pair. For "a;\r\nb;\r\n" and \s$ the plain version gives "a;\nb;", so "a;\r\nb;" is
            // expected. This holds only because no replacement in the table brings in a line end.
            QString expected = fromLf;
            expected.replace(u'\n', QStringLiteral("\r\n"));
            // Carriage returns and line feeds are written as escapes, so the failing text stays
            // readable on one line of the log.
            const QString where = QStringLiteral("in \"%1\"")
                                      .arg(QString(crlf)
                                               .replace(u'\r', QStringLiteral("\\r"))
                                               .replace(u'\n', QStringLiteral("\\n")));
            QVERIFY2(fromCrlf == expected, qPrintable(where));
            // The counts must agree as well: an empty match inside a pair, replaced with nothing,
            // would leave the text right and only the count wrong.
            QVERIFY2(crlfCount == lfCount, qPrintable(where));
        }
    }

    void lineEndCasesThroughTheBar_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        // The first line end is followed by "b", so there is no line end behind it and it stays.
        // The last one is followed by the end of the text, where the dollar holds, and is taken
        // whole: one replacement.
        QTest::newRow("white space at a line end")
            << QStringLiteral("\\s$") << QString() << QStringLiteral("a;\r\nb;\r\n")
            << QStringLiteral("a;\r\nb;") << 1;
        // The four matches are the semicolon at 1, the line end at 2 that an empty line follows,
        // the semicolon at 7 and the last line end at 8. Only the line end at 4 remains, as a
        // letter comes after it.
        QTest::newRow("a non-word character at a line end")
            << QStringLiteral("\\W$") << QString() << QStringLiteral("a;\r\n\r\nb;\r\n")
            << QStringLiteral("a\r\nb") << 4;
        // The one match is empty and lies at 3, in the empty line: white space comes before it and
        // a line end after it. Replacing nothing with nothing leaves the text alone, but still
        // counts as one.
        QTest::newRow("blanks after a blank, before a line end")
            << QStringLiteral("(?<!\\S)\\s*$") << QString() << QStringLiteral("a\r\n\r\nb")
            << QStringLiteral("a\r\n\r\nb") << 1;
        QTest::newRow("white space") << QStringLiteral("\\s") << QString()
                                     << QStringLiteral("a b\r\nc d") << QStringLiteral("abcd") << 3;
        QTest::newRow("carriage returns and line feeds named")
            << QStringLiteral("[\\r\\n]") << QString() << QStringLiteral("a\r\nb\r\nc")
            << QStringLiteral("abc") << 4;
        QTest::newRow("any character over lines")
            << QStringLiteral("(?s).") << QStringLiteral("x") << QStringLiteral("a\r\nb")
            << QStringLiteral("xxx") << 3;
        QTest::newRow("a non-word character")
            << QStringLiteral("\\W") << QStringLiteral("_") << QStringLiteral("a\r\nb")
            << QStringLiteral("a_b") << 1;
        QTest::newRow("a class with [: and no :]")
            << QStringLiteral("[[:]\\s+$") << QStringLiteral(":") << QStringLiteral("a: \r\nb")
            << QStringLiteral("a:\r\nb") << 1;
        QTest::newRow("carriage returns out")
            << QStringLiteral("\\r") << QString() << QStringLiteral("a\r\nb\r\n")
            << QStringLiteral("a\nb\n") << 2;
    }

    // Goes the way a user goes, with keys and buttons instead of setters, to show that the bar
    // hands pattern, options and replacement to the finder as they were typed.
    void lineEndCasesThroughTheBar()
    {
        // Typed into the bar, counted there, and replaced with its Replace All button.
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(int, count);
        Fixture f(text);
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.finder().performAction(EdTextFinderAction::ShowReplaceInterface);
        EdFindBar *bar = f.view.findBarView();
        QVERIFY(bar);
        bar->caseSensitiveButton()->click();
        bar->regularExpressionButton()->click();
        // The pattern arrives key by key, so the finder also sees its unfinished forms, such as a
        // class that is not closed yet. Only the state after the last key is compared.
        QTest::keyClicks(bar->searchField(), pattern);
        QTest::keyClicks(bar->replaceField(), replacement);
        // Replace All is pressed only after the count has settled, because the number in the row
        // is checked against the matches first.
        QVERIFY(f.settleSearch());
        QCOMPARE(f.finder().matches().size(), count);
        bar->replaceAllButton()->click();
        QCOMPARE(f.text(), expected);
        QCOMPARE(bar->statusLabel()->text(), count == 1 ? QStringLiteral("1 replaced")
                                                        : QStringLiteral("%1 replaced").arg(count));
    }

    // The group is repeated once for each of 400,000 letters, with a capture each time, and all of
    // it is one match. A matcher that gave up when its stack ran out would report nothing here, or
    // only the end of the text.
    void anExpressionThatNeedsADeepStackFindsItsMatch()
    {
        const QString text = QStringLiteral("ab").repeated(200000) + QStringLiteral("c");
        const EdTextSearch search(QStringLiteral("(?:(a)|(b))*c"), options(true, false, true));
        QCOMPARE(describe(search.findAll(text, {0, text.size()})),
                 QStringLiteral("0+%1").arg(text.size()));
    }

    void aClosedBarCountsNothingWhileTyping()
    {
        Fixture f(QStringLiteral("ab ab ab"));
        f.view.activateWindow();
        f.view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.finder().setOptions(options(true, false, true));
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        f.finder().setSearchString(QStringLiteral("a\\w"));
        QVERIFY(f.settleSearch());
        QCOMPARE(f.finder().matches().size(), 3);
        f.view.replaceCharacters(CharRange{0, 0}, QStringLiteral("ax "));
        QVERIFY(f.finder().isRecounting());
        // Closing the bar in the middle of a recount must end the recount and drop what it found,
        // not just hide it.
        f.finder().performAction(EdTextFinderAction::HideFindInterface);
        QVERIFY(!f.finder().isRecounting());
        QVERIFY(f.finder().matches().isEmpty());
        // Find Next from its shortcut, the bar closed: the next match is selected, and nothing
        // is counted, then or while typing.
        QTRY_VERIFY(f.view.hasFocus());
        f.view.setSelectedRange({0, 0});
        QTest::keySequence(&f.view, QKeySequence::FindNext);
        // The text is now "ax ab ab ab". From a bare caret at 0, a match that starts right there
        // is the next one, so 0+2 is selected and not 3+2.
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 2}));
        QVERIFY(!f.finder().isRecounting());
        QVERIFY(f.finder().matches().isEmpty());
        f.view.setSelectedRange({0, 0});
        // After each key the finder has to be idle at once, and the event loop then gets a turn in
        // which delayed work could start. The next round of the loop would notice it.
        for (const QChar c : QStringLiteral("ay ")) {
            QTest::keyClick(&f.view, c.toLatin1());
            QVERIFY(!f.finder().isRecounting());
            QVERIFY(f.finder().matches().isEmpty());
            QCoreApplication::processEvents();
        }
        QTest::keySequence(&f.view, QKeySequence::FindNext);
        QCOMPARE(f.view.selectedRange(), (CharRange{3, 2}));
        QVERIFY(!f.finder().isRecounting());
        QVERIFY(f.finder().matches().isEmpty());
        // Opened again, the bar counts the text as it is.
        QCOMPARE(f.text(), QStringLiteral("ay ax ab ab ab"));
        f.view.setSelectedRange({0, 0});
        QVERIFY(f.countWithTheBarOpen());
        // "ay ax ab ab ab" holds five matches. None was counted while the bar was closed, so the
        // number comes from a count that started with its opening.
        QCOMPARE(f.finder().matches().size(), 5);
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.finder().statusText(), QStringLiteral("1 of 5"));
    }

    // The text has an x at 0, thirty letters a from 2 to 31, a b at 32, and x again at 34 and 37.
    // The nested repetition can split thirty letters in about half a thousand million ways, and
    // the b makes each of them fail. The list therefore ends after the first x, and the flag tells
    // that it is cut short.
    void aPatternThatCannotFinishSaysSo()
    {
        // At its second place the expression backtracks without end: the search stops there and
        // says so, and Replace All replaces nothing, rather than a count that looks complete.
        const QString text = QStringLiteral("x ") + QString(30, u'a') + QStringLiteral("b x\r\nx");
        const QString pattern = QStringLiteral("(a+)+$|x");
        bool tooComplex = false;
        const EdTextSearch search(pattern, options(true, false, true));
        QCOMPARE(describe(search.findAll(text, {0, text.size()}, -1, &tooComplex)),
                 QStringLiteral("0+1"));
        QVERIFY(tooComplex);

        Fixture f(text);
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.finder().performAction(EdTextFinderAction::ShowReplaceInterface);
        EdFindBar *bar = f.view.findBarView();
        bar->regularExpressionButton()->click();
        QTest::keyClicks(bar->searchField(), pattern);
        QTest::keyClicks(bar->replaceField(), QStringLiteral("y"));
        QVERIFY(f.settleSearch());
        QVERIFY(f.finder().isTooComplex());
        QVERIFY(!f.finder().isCountComplete());
        const QString stopped = bar->statusLabel()->text();
        QVERIFY2(stopped.contains(QStringLiteral("too long")), qPrintable(stopped));
        QCOMPARE(bar->statusLabel()->palette().color(QPalette::WindowText), QColor(220, 50, 47));
        QVERIFY(bar->searchField()->palette().color(QPalette::Base) !=
                f.view.palette().color(QPalette::Base));
        bar->replaceAllButton()->click();
        QCOMPARE(f.text(), text);
        const QString said = bar->statusLabel()->text();
        QVERIFY2(said.startsWith(QStringLiteral("Nothing replaced")), qPrintable(said));
        // A refused Replace All must not leave an empty undo step behind.
        QVERIFY(!f.view.undoManager()->canUndo());
        // Find Next after the first match stops at the same place, and says so.
        f.view.setSelectedRange({0, 1});
        QVERIFY(!f.finder().findNext());
        QVERIFY(f.settleSearch());
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 1}));
        QVERIFY(f.finder().isTooComplex());
        QVERIFY(bar->statusLabel()->text().contains(QStringLiteral("too long")));
        // An edit that takes the trouble away counts again, to the end.
        f.view.replaceCharacters(CharRange{32, 1}, QStringLiteral("\n"));
        QVERIFY(f.settleSearch());
        QVERIFY(!f.finder().isTooComplex());
        QCOMPARE(describe(f.finder().matches()), QStringLiteral("0+1 2+30 34+1 37+1"));
        // The status text goes back to the bar's own colour, so the warning does not outlast its
        // reason.
        QCOMPARE(bar->statusLabel()->palette().color(QPalette::WindowText),
                 bar->palette().color(QPalette::WindowText));
    }

    void ordinaryExpressionsOverALongLineFinish_data()
    {
        // What svgo makes of a drawing: one line of millions of characters, longer than the
        // limit on the steps of one match attempt. An expression that looks through a line once
        // is not too complex, however long the line.
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qsizetype>("count");
        // 3,200,000 characters are 80,000 copies of the 40-character piece. The name ends in an
        // underscore because "long" itself is a keyword.
        const qsizetype long_ = 3200000;
        const auto row = [](const char *name, qsizetype length, const char *tail,
                            const char *pattern, qsizetype count) {
            QTest::newRow(name) << length << QString::fromUtf8(tail) << QString::fromUtf8(pattern)
                                << count;
        };
        row("a lazy dot up to a word at the end", long_, "foo", ".*?foo", 1);
        row("any character up to a word that is not there", long_, "", "(?s).*foo", 0);
        row("any character, lazily, up to the end tag", long_, "</svg>", "[\\s\\S]*?</svg>", 1);
        // These rows use 5,000 copies of the piece. Each copy has the id p1, so "p2" occurs
        // nowhere and the expected count is zero; the last of them gets its single match from the
        // word put at the end.
        row("a dot up to a name that is not there", 200000, "", ".*p2", 0);
        row("a dot in a group up to a name that is not there", 200000, "", "(.*)p2", 0);
        row("a dot up to a name that is not there, lazily", 200000, "", ".+?p2", 0);
        row("at least three of a dot up to a name that is not there", 200000, "", ".{3,}p2", 0);
        row("a dot up to a name that is not there, lazily, from any place", 200000, "", ".*?p2", 0);
        row("a dot up to a name that is not there, or a word that is", 200000, "bar", ".{2,}p2|bar",
            1);
        // Each piece has exactly one id and one opening "<path", so the count is the length
        // divided by 40, here 80,000.
        row("every id", long_, "", "id=\"[^\"]*\"", long_ / 40);
        row("every path", long_, "", "<path[^>]*>", long_ / 40);
    }

    void ordinaryExpressionsOverALongLineFinish()
    {
        QFETCH(qsizetype, length);
        QFETCH(QString, tail);
        QFETCH(QString, pattern);
        QFETCH(qsizetype, count);
        const QString piece = QStringLiteral("<path id=\"p1\" d=\"M1 2 3 4 5 6 7 8h90z\"/>");
        QCOMPARE(piece.size(), 40);
        const QString text = piece.repeated(length / piece.size()) + tail;
        const EdTextSearch search(pattern, options(true, false, true));
        QVERIFY2(search.isValid(), qPrintable(search.errorString()));
        // Starts as true, so the check below passes only if the search itself clears the flag.
        bool tooComplex = true;
        const QList<CharRange> found = search.findAll(text, {0, text.size()}, -1, &tooComplex);
        QVERIFY(!tooComplex);
        QCOMPARE(found.size(), count);
        // Where a word was put at the end, the one match has to reach the end of the text. This
        // catches a match that has the right number but stops early.
        if (count == 1 && !tail.isEmpty())
            QCOMPARE(found.first().end(), text.size());
    }

    void noTurnWaitsForAnAttemptThroughALongLine_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("a dot up to a word the line lacks") << QStringLiteral(".*foo");
        QTest::newRow("the same in a group") << QStringLiteral("(.+)foo");
        QTest::newRow("at least three, up to the word") << QStringLiteral(".{3,}foo");
        QTest::newRow("lazily") << QStringLiteral(".*?foo");
    }

    void noTurnWaitsForAnAttemptThroughALongLine()
    {
        // One attempt of each goes through a line of 32 million characters, and then gives it
        // back character by character. A turn of the event loop cannot wait for that: it stops
        // the search as too complex instead of freezing the window for a good part of a second,
        // and waits for no second such attempt.
        // Without a time limit (Replace All) the same searches go through to their end:
        // ordinaryExpressionsOverALongLineFinish.
        QFETCH(QString, pattern);
        const QString piece = QStringLiteral("<path id=\"p1\" d=\"M1 2 3 4 5 6 7 8h90z\"/>");
        const QString text = piece.repeated(800000);
        const EdTextSearch search(pattern, options(true, false, true));
        QVERIFY2(search.isValid(), qPrintable(search.errorString()));
        const EdTextSearch::Scanner scanner(search, text, {0, text.size()});
        // One budget is given to both searches below, as two searches within one turn would share
        // it. What the first one uses up is missing for the second.
        EdSearchBudget turn(EdTextFinder::DefaultTurnNanoseconds);
        const EdSearchStep step = scanner.findForward(0, -1, turn);
        QCOMPARE(step.outcome, EdSearchStep::TooComplex);
        // The turn is spent: a second search in it (the count after the search for the match
        // to select, in one keystroke) waits for the next turn instead of another such attempt.
        const EdSearchStep second = scanner.findForward(text.size() / 2, -1, turn);
        QCOMPARE(second.outcome, EdSearchStep::Paused);
        // A paused step names the place to go on from. No attempt was made, so it is the very
        // place that was asked for; anything later would skip text that was never searched.
        QCOMPARE(second.resume, text.size() / 2);
    }

    void aLongSearchGoesOnInLaterTurns()
    {
        // Each keystroke and each turn of the event loop gets no more than one match attempt
        // done: typing the pattern, typing in the text and Find Next leave the rest to later
        // turns, and the count and the match they settle on are those of the whole text.
        const QString text = QStringLiteral("xy").repeated(500) + QStringLiteral("xz");
        Fixture f(text);
        f.view.activateWindow();
        f.view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        // A duration of zero leaves each turn with a single match attempt. That makes the
        // splitting into turns certain, whatever the speed of the machine.
        f.finder().setTurnDuration(0);
        f.view.setSelectedRange({0, 0});
        QTest::keySequence(&f.view, QKeySequence::Find);
        EdFindBar *bar = f.view.findBarView();
        QTRY_VERIFY(bar->searchField()->hasFocus());
        bar->regularExpressionButton()->click();
        for (const QChar c : QStringLiteral("(?:x|y)")) {
            QTest::keyClick(bar->searchField(), c.toLatin1());
            // After each key one of three things must hold: the count is running, the search is
            // running, or the pattern so far, such as "(?:x", is not valid yet. Otherwise the
            // whole text would have been searched within the key press.
            QVERIFY2(f.finder().isRecounting() || f.finder().isSearching() ||
                         !f.finder().search().isValid(),
                     qPrintable(f.finder().searchString() + u' ' + f.finder().statusText()));
        }
        // What the count has found so far shows as it goes.
        QCoreApplication::processEvents();
        QVERIFY(f.finder().isRecounting());
        // A plus sign behind the number marks a count that is still going on.
        QVERIFY2(bar->statusLabel()->text().endsWith(u'+'), qPrintable(bar->statusLabel()->text()));
        QVERIFY(f.settleSearch());
        // The text has 1,002 characters, and each but the last z is an x or a y, so there are
        // 1,001 matches. The bar writes the number with the grouping of the locale, so the
        // expected text goes through QLocale too.
        QCOMPARE(f.finder().matches().size(), text.size() - 1);
        QCOMPARE(bar->statusLabel()->text(),
                 QStringLiteral("1 of %1").arg(QLocale().toString(text.size() - 1)));
        // Only the last place matches: the search for it goes on over many turns.
        QTest::keyClick(bar->searchField(), Qt::Key_Z);
        // With z added to the pattern, only the last two characters match, at 1000. From the start
        // that takes many attempts of one per turn, so the search must still be running when the
        // key press returns.
        QVERIFY(f.finder().isSearching());
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("Searching…"));
        QVERIFY(f.settleSearch());
        QCOMPARE(f.view.selectedRange(), (CharRange{text.size() - 2, 2}));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("1 of 1"));
        f.view.setSelectedRange({0, 0});
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        QVERIFY(f.finder().isSearching());
        QVERIFY(f.settleSearch());
        QCOMPARE(f.view.selectedRange(), (CharRange{text.size() - 2, 2}));
        // Typing in the text.
        f.view.setFocus();
        QTRY_VERIFY(f.view.hasFocus());
        // A z typed at 2 makes "xyzxy" at the start and with it a second match, 1+2. The old one
        // moves on by one to 1001, which is the new length less two.
        f.view.setSelectedRange({2, 0});
        QTest::keyClick(&f.view, Qt::Key_Z);
        QCOMPARE(f.text().left(4), QStringLiteral("xyzx"));
        QVERIFY(f.finder().isRecounting());
        QVERIFY(f.settleSearch());
        QCOMPARE(describe(f.finder().matches()),
                 QStringLiteral("1+2 %1+2").arg(f.text().size() - 2));
        // Moving the caret stops a search that has not found its match yet.
        f.view.setSelectedRange({4, 0});
        // findNext returns false here because nothing is found yet, not because there is nothing
        // to find; isSearching tells the two apart.
        QVERIFY2(!f.finder().findNext(), qPrintable(describe({f.view.selectedRange()})));
        QVERIFY(f.finder().isSearching());
        // Once the caret has moved, the search has lost its starting point. If it went on, it
        // would later pull the selection away from where the user has put it.
        f.view.setSelectedRange({3, 0});
        QVERIFY(!f.finder().isSearching());
        QCOMPARE(f.view.selectedRange(), (CharRange{3, 0}));
    }

    void repeatedItemsMeanWhatTheyMeanElsewhere_data()
    {
        // Each pattern repeats an item a varying number of times and has more after it, which
        // the search watches there; what it finds, and what Replace All makes of a line feed
        // text, is what the same expression finds with QRegularExpression. None matches empty.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        const auto row = [](const char *name, const QString &pattern, const QString &with) {
            QTest::newRow(name) << pattern << with;
        };
        row("a lazy repetition", QStringLiteral("a*?b"), QStringLiteral("<>"));
        row("a possessive one", QStringLiteral("a*+b"), QStringLiteral("<>"));
        // The possessive item keeps the letter that it takes and never gives it back, so a single
        // "a" does not match and only two in a row do. A rewriting that let it give back would
        // find single letters as well.
        row("a possessive one that takes what follows", QStringLiteral("a?+a"),
            QStringLiteral("_"));
        row("a counted range", QStringLiteral("a{2,3}b"), QStringLiteral("_"));
        row("a counted range, lazily", QStringLiteral("a{1,3}?b"), QStringLiteral("_"));
        row("a counted range without end, possessive", QStringLiteral("a{1,}+b"),
            QStringLiteral("_"));
        row("braces that count nothing after it", QStringLiteral("b+{a}"), QStringLiteral("_"));
        row("a brace range with a blank, as it is", QStringLiteral("a+{1, 2}"),
            QStringLiteral("_"));
        row("a class with a bracket first", QStringLiteral("[a-c]+[]a]"), QStringLiteral("_"));
        row("a class with a quoted bracket", QStringLiteral("a+[\\Q]\\E]"), QStringLiteral("_"));
        row("quoted text", QStringLiteral("a+\\Q{b\\E"), QStringLiteral("_"));
        // Here, and in the next two rows, something without effect stands between the star and the
        // sign that modifies it. Anything inserted right behind the star would part the two and
        // change what the pattern means.
        row("an empty quote before a quantifier", QStringLiteral("a*\\Q\\E?b"),
            QStringLiteral("_"));
        row("an end of quote alone before a quantifier", QStringLiteral("a*\\E+b"),
            QStringLiteral("_"));
        row("a comment group before a quantifier", QStringLiteral("a*(?#c)+b"),
            QStringLiteral("_"));
        // \x{62} is the letter b and \cA the control character U+0001, which is why one of the
        // texts below holds two of those.
        row("escapes", QStringLiteral("a+\\x{62}\\cA?\\p{L}"), QStringLiteral("_"));
        row("an octal escape", QStringLiteral("a+\\142"), QStringLiteral("_"));
        row("extended mode, blanks and a comment",
            QStringLiteral("(?x) a* # any a\n b + # then b\n c?"), QStringLiteral("_"));
        row("extended mode, a blank before a lazy mark", QStringLiteral("(?x)a{1,2} ?b"),
            QStringLiteral("_"));
        row("an option set after it", QStringLiteral("a*(?i)b"), QStringLiteral("_"));
        row("options set and unset", QStringLiteral("(?i)a+(?-i)b"), QStringLiteral("_"));
        row("an option group", QStringLiteral("a+(?i:b)+"), QStringLiteral("_"));
        row("a lookbehind", QStringLiteral("(?<=a)b*c"), QStringLiteral("_"));
        row("a lookbehind of a counted item", QStringLiteral("(?<=a{2})b+(?<=b)"),
            QStringLiteral("_"));
        row("a lookahead", QStringLiteral("a+(?=b)"), QStringLiteral("_"));
        row("a negative lookahead", QStringLiteral("a+(?!b)"), QStringLiteral("_"));
        row("a conditional", QStringLiteral("(c)?a+(?(1)b|c)"), QStringLiteral("[\\1]"));
        row("a conditional on an assertion", QStringLiteral("a+(?(?=b)b|c)"), QStringLiteral("_"));
        row("a named group and its reference", QStringLiteral("(?<n>a+)b\\k<n>"),
            QStringLiteral("[\\1]"));
        row("a back reference", QStringLiteral("(a+)b*\\1"), QStringLiteral("[\\1]"));
        row("a back reference repeated", QStringLiteral("(a)b+\\1+"), QStringLiteral("_"));
        row("a group called", QStringLiteral("(a+)b(?1)"), QStringLiteral("_"));
        row("a start moved on", QStringLiteral("a*\\Kb"), QStringLiteral("_"));
        // When what follows (*COMMIT) fails, the attempt ends without trying any later place. The
        // matches that are then missing have to be missing in the same way as with
        // QRegularExpression.
        row("a verb", QStringLiteral("a+(*COMMIT)b|c"), QStringLiteral("_"));
        row("a skip", QStringLiteral("a+(*SKIP)b|\\w"), QStringLiteral("_"));
        row("a callout of its own", QStringLiteral("a*(?C1)b"), QStringLiteral("_"));
        row("a callout of its own with a string", QStringLiteral("a*(?C\"x)\")b"),
            QStringLiteral("_"));
        row("an atomic group", QStringLiteral("a+(?>b+)"), QStringLiteral("_"));
        row("branches reset", QStringLiteral("(?|(a+)|(b))c?"), QStringLiteral("[\\1]"));
        row("a line end after it", QStringLiteral("\\w+$"), QStringLiteral("_"));
        row("a word boundary after it", QStringLiteral("\\w+\\b"), QStringLiteral("_"));
        row("a dot up to a letter", QStringLiteral(".*b"), QStringLiteral("_"));
        row("a dot up to a letter, lazily", QStringLiteral(".+?b"), QStringLiteral("_"));
        row("numbers", QStringLiteral("\\d+(\\.\\d+)?"), QStringLiteral("<\\1>"));
        row("an attribute", QStringLiteral("id=\"[^\"]*\""), QStringLiteral("id=\"\""));
        row("a colour", QStringLiteral("fill=\"#[0-9a-f]+\""), QStringLiteral("fill=\"red\""));
        row("an astral character repeated", QStringLiteral("\U0001F600+b?"), QStringLiteral("_"));
        row("an astral character after one", QStringLiteral("a*\U0001F600"), QStringLiteral("_"));
        row("an astral character, counted, after one", QStringLiteral("a?\U0001F600{1,2}"),
            QStringLiteral("_"));
    }

    void repeatedItemsMeanWhatTheyMeanElsewhere()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        // The multiline option gives the anchors their meaning at each line, as in the editor. The
        // texts below end lines only with a line feed, so the plain expression and the search
        // agree on where lines are.
        const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
        QVERIFY2(expression.isValid(), qPrintable(expression.errorString()));
        const QStringList texts = {
            QStringLiteral("aaab aab ab b aaB AAb a{b} aab{b}"),
            QStringLiteral("abc\nabcabc\n\naab\nb\ncaab cab aabaa caaac"),
            QStringLiteral("x=12.5 y=3 z=.7 44. a\u0001 a\u0001b"),
            QStringLiteral("<path id=\"p1\" fill=\"#ff00aa\" d=\"M1 2\"/><g id=\"\">"),
            QStringLiteral("a\U0001F600\U0001F600b a\U0001F600 \U0001F600a"),
            QStringLiteral("aa]a a]b b+{a} a{b aa{1, 2} ab{2} abbb"),
            QStringLiteral("aab\nbbaa\na1b2\naabb bba\n")};
        Fixture f{QString()};
        f.finder().setOptions(options(true, false, true));
        f.finder().setReplaceString(replacement);
        const EdTextSearch search(pattern, options(true, false, true));
        QVERIFY2(search.isValid(), qPrintable(search.errorString()));
        for (const QString &text : texts) {
            QList<CharRange> expected;
            // The reference list comes from QRegularExpression's own iteration. As none of the
            // patterns matches empty, the rules for empty matches, where the finder has its own,
            // do not come into play.
            for (QRegularExpressionMatchIterator it = expression.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                expected.append({m.capturedStart(), m.capturedLength()});
            }
            const QString where = QStringLiteral("in \"%1\"").arg(text);
            QVERIFY2(describe(search.findAll(text, {0, text.size()})) == describe(expected),
                     qPrintable(where));
            f.view.setText(text);
            f.finder().setSearchString(QString());
            f.finder().setSearchString(pattern);
            QVERIFY2(f.finder().replaceAll() == expected.size(), qPrintable(where));
            // QString::replace reads \1 in the replacement as the first group, so the same string
            // serves as a template on both sides.
            QVERIFY2(f.text() == QString(text).replace(expression, replacement), qPrintable(where));
        }
    }

    void kKeepsTheGroupsOfTheMatchFound_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a group before \\K")
            << QStringLiteral("[\\1]") << QStringLiteral("x=[x] y=[y]");
        QTest::newRow("the match reported")
            << QStringLiteral("<\\0>") << QStringLiteral("x=<1> y=<22>");
        QTest::newRow("both") << QStringLiteral("\\1\\0") << QStringLiteral("x=x1 y=y22");
    }

    // The pattern finds "x=" and "y=" but reports only the digits behind \K, at 2+1 and 6+2. The
    // letter in the first group lies outside the reported match, so matching the digits alone
    // again could not bring it back. For "\1\0" the first digit becomes "x1".
    void kKeepsTheGroupsOfTheMatchFound()
    {
        // A match that keeps only its end, with \K, is replaced with the groups it was found with,
        // by Replace All and by the Replace button alike.
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        Fixture f(QStringLiteral("x=1 y=22"));
        f.finder().setOptions(options(true, false, true));
        f.finder().setSearchString(QStringLiteral("(\\w)=\\K\\d+"));
        f.finder().setReplaceString(replacement);
        QCOMPARE(f.finder().replaceAll(), qsizetype(2));
        QCOMPARE(f.text(), expected);
        f.view.undoManager()->undo();
        QCOMPARE(f.text(), QStringLiteral("x=1 y=22"));
        f.view.setSelectedRange({0, 0});
        f.finder().performAction(EdTextFinderAction::Replace); // nothing selected: finds it
        // Only the digit is selected, not "x=1". The group has to be remembered or found again
        // from the text before the selection.
        QCOMPARE(f.view.selectedRange(), (CharRange{2, 1}));
        f.finder().performAction(EdTextFinderAction::Replace);
        f.finder().performAction(EdTextFinderAction::Replace);
        f.finder().performAction(EdTextFinderAction::Replace);
        QCOMPARE(f.text(), expected);
    }

    void aCheckedTextFollowsEveryEdit_data()
    {
        QTest::addColumn<bool>("fold");
        QTest::newRow("line ends as they are") << false;
        QTest::newRow("each carriage return and line feed read as one line feed") << true;
    }

    void aCheckedTextFollowsEveryEdit()
    {
        // Edits of text made of surrogate halves, line ends and letters, pairs of each made and
        // broken at the edit's edges: after each, the text as an expression reads it is the
        // text with each lone half as U+FFFD and, when folding, each carriage return and line
        // feed as one line feed, as a fresh check makes it.
        QFETCH(bool, fold);
        // The two surrogates are the halves of one emoji and the other two are the halves of one
        // line end. Random picks therefore often put halves side by side, in the right or in the
        // wrong order.
        const QList<QChar> alphabet = {u'a', QChar(0xd83d), QChar(0xde00), u'\r', u'\n'};
        QRandomGenerator random(32);
        QString text = QStringLiteral("a\U0001F600b\r\n");
        EdCheckedText checked;
        checked.prepare(text, fold);
        // A slow model of the prepared text, built from scratch. A surrogate stays if its partner
        // stands next to it on the proper side; otherwise U+FFFD takes its place. With folding on,
        // the carriage return of a pair is left out, so "a\r\nb" becomes "a\nb".
        const auto expected = [fold](const QString &t) {
            QString out;
            for (qsizetype i = 0; i < t.size(); ++i) {
                const bool paired =
                    (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) ||
                    (t[i].isLowSurrogate() && i > 0 && t[i - 1].isHighSurrogate());
                if (fold && t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n')
                    continue;
                out += t[i].isSurrogate() && !paired ? QChar(QChar::ReplacementCharacter) : t[i];
            }
            return out;
        };
        // Lists where the carriage return of each pair stands, in offsets of the original text,
        // not of the folded one. For the starting text, with its emoji at 1 and 2, that is 4.
        const auto pairs = [](const QString &t) {
            std::vector<qsizetype> out;
            for (qsizetype i = 0; i + 1 < t.size(); ++i) {
                if (t[i] == u'\r' && t[i + 1] == u'\n')
                    out.push_back(i);
            }
            return out;
        };
        for (int edit = 0; edit < 3000; ++edit) {
            // The place may be anywhere from the start to the very end, and the number removed is
            // at most 3 or what is left. The edit therefore always fits the text, and may do
            // nothing at all.
            const qsizetype start = random.bounded(int(text.size() + 1));
            const qsizetype removed =
                random.bounded(int(std::min<qsizetype>(3, text.size() - start) + 1));
            QString inserted;
            for (int k = random.bounded(4); k > 0; --k)
                inserted += alphabet.at(random.bounded(int(alphabet.size())));
            text.replace(start, removed, inserted);
            // The call comes after the text has changed and gets the new text with the old and the
            // new length of the changed part. An edit can make or break a pair with a neighbour
            // that it did not touch, so the units beside it count too.
            checked.textDidChange(text, start, removed, inserted.size());
            QVERIFY(checked.isPrepared(text));
            QCOMPARE(checked.subject(text).toString(), expected(text));
            // The alphabet has no U+FFFD of its own, so one in the model can only stand for a lone
            // half.
            QCOMPARE(checked.hasLoneSurrogates(),
                     expected(text).contains(QChar::ReplacementCharacter));
            if (fold)
                QVERIFY(checked.pairs() == pairs(text));
        }
        // An edit it was not told of is noticed by the length, and the text is checked anew.
        text += QChar(0xd800);
        QVERIFY(!checked.isPrepared(text));
    }

    // In each thousand lines the numbers 90 to 99 and 900 to 999 fit "M9" and at least one more
    // digit: 110 matches, or 440 in 4,000 lines. The number 9 alone does not fit.
    void typingWithTheBarOpenKeepsTheCountRight()
    {
        QString text;
        for (int i = 0; i < 4000; ++i)
            text += QStringLiteral("<p d=\"M%1\"/>\n").arg(i % 1000);
        Fixture f(text);
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.view.setSelectedRange({0, 0});
        QTest::keySequence(&f.view, QKeySequence::Find);
        EdFindBar *bar = f.view.findBarView();
        QTRY_VERIFY(bar->searchField()->hasFocus());
        bar->regularExpressionButton()->click();
        QTest::keyClicks(bar->searchField(), QStringLiteral("M9\\d+"));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("1 of 440"));
        // Typing in the text, at several places, with the event loop turning between keys as it
        // does between a person's keystrokes.
        f.view.setFocus();
        QTRY_VERIFY(f.view.hasFocus());
        // The three places are worked out once, on the text before the first key. At each of them
        // " M97 M" is typed and the last M taken back, so the pattern has a match completed by a
        // digit and a loose M that comes and goes.
        for (const qsizetype at : {qsizetype(5), f.text().size() / 2, f.text().size() - 3}) {
            f.view.setSelectedRange({at, 0});
            for (const QChar c : QStringLiteral(" M97 M")) {
                QTest::keyClick(&f.view, c.toLatin1());
                QCoreApplication::processEvents();
            }
            QTest::keyClick(&f.view, Qt::Key_Backspace);
        }
        // The bar's case button was not pressed, so the comparison uses the options for any case.
        const EdTextSearch search(QStringLiteral("M9\\d+"), options(false, false, true));
        const QList<CharRange> expected = search.findAll(f.text(), {0, f.text().size()});
        // 440 and one for each of the three places. This also makes sure that the typing did not
        // happen to spoil a match that was there.
        QCOMPARE(expected.size(), 443);
        // Once the keys stop, the count settles on the right one.
        QTRY_VERIFY_WITH_TIMEOUT(!f.finder().isRecounting(), 10000);
        QCOMPARE(describe(f.finder().matches()), describe(expected));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("443 matches"));
    }

    void invalidRegularExpressionSaysWhy()
    {
        // The text "a(b" holds the pattern letter by letter, so falling back to a plain search
        // would find it. A broken expression has to find nothing at all.
        const EdTextSearch search(QStringLiteral("a(b"), options(false, false, true));
        QVERIFY(!search.isValid());
        QVERIFY(search.errorString().startsWith(QStringLiteral("Invalid regular expression: ")));
        QVERIFY(search.findAll(QStringLiteral("a(b"), {0, 3}).isEmpty());
        QVERIFY(!search.findForward(QStringLiteral("a(b"), 0, {0, 3}));
        // A single code unit of its own would split an astral character in two.
        const EdTextSearch unit(QStringLiteral("a\\C"), options(false, false, true));
        QVERIFY(!unit.isValid());
        QVERIFY(unit.findAll(QStringLiteral("a\U0001F600"), {0, 3}).isEmpty());
    }

    void replacementTemplates_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("groups") << QStringLiteral("(\\w+)=(\\w+)") << QStringLiteral("\\2=\\1")
                                << QStringLiteral("b=a; d=c");
        QTest::newRow("whole match") << QStringLiteral("\\w+=\\w+") << QStringLiteral("[\\0]")
                                     << QStringLiteral("[a=b]; [c=d]");
        // The replacement is typed as backslash n, backslash t and two backslashes, and inserts a
        // line feed, a tab and one backslash. C++ needs each backslash doubled once more.
        QTest::newRow("escapes") << QStringLiteral("; ") << QStringLiteral("\\n\\t\\\\")
                                 << QStringLiteral("a=b\n\t\\c=d");
        // The pattern has one group, so \5 refers to nothing and adds nothing. It must neither
        // stay in the text as "\5" nor stop the replacement.
        QTest::newRow("missing group is empty")
            << QStringLiteral("(a)=b") << QStringLiteral("\\1\\5") << QStringLiteral("a; c=d");
    }

    // The text "a=b; c=d" gives two matches for the general patterns, so a template is seen to be
    // filled anew for each match and not once for all.
    void replacementTemplates()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        Fixture f(QStringLiteral("a=b; c=d"));
        f.finder().setOptions(options(false, false, true));
        f.finder().setSearchString(pattern);
        f.finder().setReplaceString(replacement);
        f.finder().replaceAll();
        QCOMPARE(f.text(), expected);
    }

    void replaceAllIsOneUndoStep_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<EdFindOptions>("options");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("plain, longer")
            << QStringLiteral("a-b-c") << QStringLiteral("-") << options(false, false, false)
            << QStringLiteral("--") << QStringLiteral("a--b--c") << 2;
        QTest::newRow("plain, to nothing")
            << QStringLiteral("xaxbx") << QStringLiteral("x") << options(false, false, false)
            << QString() << QStringLiteral("ab") << 3;
        QTest::newRow("whole words only")
            << QStringLiteral("id idx id") << QStringLiteral("id") << options(false, true, false)
            << QStringLiteral("ID") << QStringLiteral("ID idx ID") << 2;
        QTest::newRow("over paragraphs")
            << QStringLiteral("a\nb\nc") << QStringLiteral("\\n") << options(false, false, true)
            << QStringLiteral(", ") << QStringLiteral("a, b, c") << 2;
        QTest::newRow("empty matches insert at line starts")
            << QStringLiteral("one\ntwo") << QStringLiteral("^") << options(false, false, true)
            << QStringLiteral("> ") << QStringLiteral("> one\n> two") << 2;
        // Each line end that a pattern does not match stays as it was, byte for byte.
        const EdFindOptions regex = options(true, false, true);
        // The two texts differ by the one empty line only. The line ends that stay must still be
        // pairs, which comparing the whole string shows.
        const QString tags = QStringLiteral("<a/>\r\n<b/>\r\n\r\n<c/>\r\n");
        const QString tagsJoined = QStringLiteral("<a/>\r\n<b/>\r\n<c/>\r\n");
        QTest::newRow("blank lines out, crlf")
            << tags << QStringLiteral("^\\r?\\n") << regex << QString() << tagsJoined << 1;
        QTest::newRow("blank lines out, lf")
            << QStringLiteral("<a/>\n<b/>\n\n<c/>\n") << QStringLiteral("^\\r?\\n") << regex
            << QString() << QStringLiteral("<a/>\n<b/>\n<c/>\n") << 1;
        QTest::newRow("white lines out, crlf")
            << QStringLiteral("<a/>\r\n  \r\n<b/>\r\n\r\n<c/>") << QStringLiteral("^\\s*$\\r?\\n")
            << regex << QString() << QStringLiteral("<a/>\r\n<b/>\r\n<c/>") << 2;
        QTest::newRow("white lines out, lf")
            << QStringLiteral("<a/>\n  \n<b/>\n\n<c/>") << QStringLiteral("^\\s*$\\r?\\n") << regex
            << QString() << QStringLiteral("<a/>\n<b/>\n<c/>") << 2;
        QTest::newRow("trailing white space out, crlf")
            << QStringLiteral("a \r\nb\t\r\nc  \r\nd") << QStringLiteral("\\s+$") << regex
            << QString() << QStringLiteral("a\r\nb\r\nc\r\nd") << 3;
        QTest::newRow("trailing white space out, cr")
            << QStringLiteral("a \rb\t\rc") << QStringLiteral("\\s+$") << regex << QString()
            << QStringLiteral("a\rb\rc") << 2;
        QTest::newRow("trailing white space out, separators")
            << QStringLiteral("a \u2028b\t\u2029c") << QStringLiteral("\\s+$") << regex << QString()
            << QStringLiteral("a\u2028b\u2029c") << 2;
        QTest::newRow("trailing blanks out, crlf")
            << QStringLiteral("a \r\nb\t\r\n \r\nc ") << QStringLiteral("[ \\t]+$") << regex
            << QString() << QStringLiteral("a\r\nb\r\n\r\nc") << 4;
        QTest::newRow("trailing blanks out, cr and lf")
            << QStringLiteral("a \rb\t\nc") << QStringLiteral("[ \\t]+$") << regex << QString()
            << QStringLiteral("a\rb\nc") << 2;
        // The dollar holds at 1, at 4 and also at 6, behind the last line end, so there are three
        // marks and one stands alone at the end.
        QTest::newRow("a mark at each line end, crlf")
            << QStringLiteral("a\r\nb\r\n") << QStringLiteral("$") << regex << QStringLiteral(";")
            << QStringLiteral("a;\r\nb;\r\n;") << 3;
        // On the same text a line start is found only at 0 and 3. Behind the last line end no
        // further line starts, so nothing is put there, unlike in the row before.
        QTest::newRow("a mark at each line start, crlf")
            << QStringLiteral("a\r\nb\r\n") << QStringLiteral("^") << regex << QStringLiteral("> ")
            << QStringLiteral("> a\r\n> b\r\n") << 2;
        // Both \1 and \0 hold the whole pair, so the line end comes out twice, behind a semicolon.
        // A group that lost its carriage return on the way would show here.
        QTest::newRow("line ends kept through a group")
            << QStringLiteral("a\r\nb") << QStringLiteral("(\\r?\\n)") << regex
            << QStringLiteral(";\\1\\0") << QStringLiteral("a;\r\n\r\nb") << 1;
        QTest::newRow("carriage returns out, when asked for")
            << QStringLiteral("a\r\nb\r\n") << QStringLiteral("\\r") << regex << QString()
            << QStringLiteral("a\nb\n") << 2;
        // The rest of the language, over lines that end with a carriage return and line feed.
        QTest::newRow("a back reference, crlf")
            << QStringLiteral("aa bb\r\ncc d") << QStringLiteral("(\\w)\\1") << regex
            << QStringLiteral("<\\1>") << QStringLiteral("<a> <b>\r\n<c> d") << 3;
        QTest::newRow("a named group and its reference, crlf")
            << QStringLiteral("ab=ab\r\nx=y") << QStringLiteral("(?<w>\\w+)=\\k<w>") << regex
            << QStringLiteral("[\\1]") << QStringLiteral("[ab]\r\nx=y") << 1;
        // The closing bracket is asked for only if the opening one was taken. "<a>" matches whole
        // and "b" without brackets; "<c" has no closing one, so the match starts again at the "c"
        // and leaves the "<" outside.
        QTest::newRow("a conditional group, crlf")
            << QStringLiteral("<a> b\r\n<c") << QStringLiteral("(<)?\\w+(?(1)>)") << regex
            << QStringLiteral("{\\0}") << QStringLiteral("{<a>} {b}\r\n<{c}") << 3;
        QTest::newRow("recursion, crlf")
            << QStringLiteral("f(a(b)c)\r\n(d)") << QStringLiteral("\\((?:[^()]|(?R))*\\)") << regex
            << QStringLiteral("()") << QStringLiteral("f()\r\n()") << 2;
        // White space after the quoted text is a line end in the first match and a blank in the
        // second. The pair goes as a whole, so no line feed remains between the two dashes.
        QTest::newRow("quoted text and a line end, crlf")
            << QStringLiteral("(a)\r\n(a) b") << QStringLiteral("\\Q(a)\\E\\s") << regex
            << QStringLiteral("-") << QStringLiteral("--b") << 2;
        QTest::newRow("a comment in extended mode, crlf")
            << QStringLiteral("one two\r\nthree") << QStringLiteral("(?x) (\\w+) # a word\n \\s+")
            << regex << QStringLiteral("\\1_") << QStringLiteral("one_two_three") << 2;
        QTest::newRow("a class of blanks at line ends, crlf")
            << QStringLiteral("a \t\r\nb\t") << QStringLiteral("[\\t ]+$") << regex << QString()
            << QStringLiteral("a\r\nb") << 2;
        // Whole characters: an empty match never splits one.
        QTest::newRow("empty matches around an emoji")
            << QStringLiteral("a\U0001F600b") << QStringLiteral("x*") << regex
            << QStringLiteral("-") << QStringLiteral("-a-\U0001F600-b-") << 4;
        QTest::newRow("empty matches around a line end")
            << QStringLiteral("a\r\nb") << QStringLiteral("x*") << regex << QStringLiteral("-")
            << QStringLiteral("-a-\r\n-b-") << 4;
        // While searching, the lone half is read as a replacement character. What the group puts
        // back has to come from the text itself, or the edit would quietly change that unit.
        QTest::newRow("a lone surrogate taken by a group stays as it was")
            << QStringLiteral("x") + QChar(0xd800) + QStringLiteral("y") << QStringLiteral("x(.)y")
            << regex << QStringLiteral("[\\1]")
            << QStringLiteral("[") + QChar(0xd800) + QStringLiteral("]") << 1;
    }

    void replaceAllIsOneUndoStep()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(EdFindOptions, options);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        QFETCH(int, count);
        Fixture f(text);
        f.finder().setOptions(options);
        f.finder().setSearchString(pattern);
        f.finder().setReplaceString(replacement);
        // The returned number counts the replacements, and a single undo must then bring the old
        // text back. That nothing is left to undo afterwards shows both that it was one step and
        // that setting the text at the start made none.
        QCOMPARE(f.finder().replaceAll(), qsizetype(count));
        QCOMPARE(f.text(), expected);
        QVERIFY(f.view.undoManager()->canUndo());
        f.view.undoManager()->undo();
        QCOMPARE(f.text(), text);
        QVERIFY(!f.view.undoManager()->canUndo());
        f.view.undoManager()->redo();
        QCOMPARE(f.text(), expected);
    }

    void replaceAllKeepsTheTextBetweenMatchesAndItsAttributes()
    {
        Fixture f(QStringLiteral("aXbXc"));
        f.view.addAttributes({{textkit::Attr::ForegroundColor, QColor(Qt::red)}}, CharRange{2, 1});
        f.finder().setSearchString(QStringLiteral("x"));
        f.finder().setReplaceString(QStringLiteral("--"));
        f.finder().replaceAll();
        QCOMPARE(f.text(), QStringLiteral("a--b--c"));
        const textkit::TextStorage &storage = f.view.textContentStorage()->textStorage();
        // The red letter stood at 2 and stands at 3 after the X before it became two dashes. Its
        // colour must move along with it, which replacing the whole text in one piece would not
        // do. The small x finds the capital ones because case is ignored unless asked for.
        QCOMPARE(storage.attribute(textkit::Attr::ForegroundColor, 3).value<QColor>(),
                 QColor(Qt::red));
    }

    void replaceAllAsksConsentAndStopsOnRefusal()
    {
        struct Refusing : EdTextViewDelegate
        {
            int asked = 0;
            bool shouldChangeText(EdTextView *, const TextRange &,
                                  const std::optional<QString> &) override
            {
                // Agrees to the first change and refuses the second. The third match is never
                // asked about, and the first is not replaced either: the answers are gathered
                // before anything in the text changes.
                return ++asked < 2;
            }
        } delegate;
        // The delegate is declared before the fixture, so it outlives the view that points to it.
        Fixture f(QStringLiteral("x x x"));
        f.view.setDelegate(&delegate);
        f.finder().setSearchString(QStringLiteral("x"));
        f.finder().setReplaceString(QStringLiteral("y"));
        QCOMPARE(f.finder().replaceAll(), qsizetype(0));
        QCOMPARE(delegate.asked, 2);
        QCOMPARE(f.text(), QStringLiteral("x x x"));
    }

    void findInSelectionStaysInsideAndFollowsEdits()
    {
        Fixture f(QStringLiteral("a a [a a] a"));
        // The selection covers "[a a]", from 4 to 9, so of the five letters only those at 5 and 7
        // are inside.
        f.view.setSelectedRange({4, 5});
        f.finder().setSearchString(QStringLiteral("a"));
        f.finder().setSearchesInSelection(true);
        // Showing the highlights starts the count without opening the bar.
        f.finder().setHighlightsShown(true);
        QVERIFY(f.settleSearch());
        QCOMPARE(describe(f.finder().matches()), QStringLiteral("5+1 7+1"));
        // Going round stays inside the scope.
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.view.selectedRange(), (CharRange{5, 1}));
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.view.selectedRange(), (CharRange{7, 1}));
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.view.selectedRange(), (CharRange{5, 1}));
        // An edit before the scope moves it.
        f.view.replaceCharacters(TextRange::fromOffsets(0, 0), QStringLiteral("a a "));
        // Four units were inserted in front, so the scope moves from 4 to 8 and keeps its length
        // of 5. The two new letters lie outside and are not counted.
        QCOMPARE(f.finder().searchScope(), (CharRange{8, 5}));
        QCOMPARE(describe(f.finder().matches()), QStringLiteral("9+1 11+1"));
        f.finder().setReplaceString(QStringLiteral("bb"));
        QCOMPARE(f.finder().replaceAll(), qsizetype(2));
        QCOMPARE(f.text(), QStringLiteral("a a a a [bb bb] a"));
        QCOMPARE(f.finder().statusText(), QStringLiteral("2 replaced"));
        // Each of the two replacements is one unit longer than its match, so the scope grows from
        // 5 to 7. A scope that kept its old length would cut off the end of the bracket.
        QCOMPARE(f.finder().searchScope(), (CharRange{8, 7}));
        f.finder().setSearchesInSelection(false);
        QVERIFY(f.settleSearch());
        // With the scope gone, the whole text counts: four letters in front and one behind. The
        // replaced ones inside are no longer matches.
        QCOMPARE(f.finder().matches().size(), 5);
    }

    // The range from 1 to 5 starts in the middle of the first emoji and ends in the middle of the
    // second. A dot finds only the two letters, at 2 and 3. An empty match may also lie at 4, in
    // front of the second emoji, but not at 1 or 5.
    void aScopeThatCutsAPairTakesNoHalfOfIt()
    {
        const QString text = QStringLiteral("\U0001F600ab\U0001F600");
        const EdTextSearch dot(QStringLiteral("."), options(true, false, true));
        QCOMPARE(describe(dot.findAll(text, {1, 4})), QStringLiteral("2+1 3+1"));
        const EdTextSearch empty(QStringLiteral("x*"), options(true, false, true));
        QCOMPARE(describe(empty.findAll(text, {1, 4})), QStringLiteral("2+0 3+0 4+0"));
        // Replace All in such a selection leaves both emoji whole.
        Fixture f(text);
        f.finder().setOptions(options(true, false, true));
        f.finder().setSearchString(QStringLiteral("."));
        f.finder().setReplaceString(QStringLiteral("-"));
        QCOMPARE(f.finder().replaceAll(CharRange{1, 4}), qsizetype(2));
        QCOMPARE(f.text(), QStringLiteral("\U0001F600--\U0001F600"));
    }

    void lookBehindsAroundLineEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        // The "b" at 4 follows an "a" that starts a line after a line separator, the one at 8 an
        // "a" after a pair. The look-behind has to know line starts as well as the pattern around
        // it does.
        QTest::newRow("a line start inside a look-behind")
            << QStringLiteral("xa\u2028ab\r\nab") << QStringLiteral("(?<=^a)b")
            << QStringLiteral("4+1 8+1");
        QTest::newRow("a line end inside a look-behind")
            << QStringLiteral("a\r\nb") << QStringLiteral("(?<=a$)\\r") << QStringLiteral("1+1");
        QTest::newRow("a dot inside a look-behind")
            << QStringLiteral("a\u2028b a-b") << QStringLiteral("(?<=a.)b")
            << QStringLiteral("6+1");
        // The line feed takes the pair from 1 to 3, then \K drops it from the report, and the
        // caret must hold at 3. What is reported is the "b" alone.
        QTest::newRow("a line start after \\K")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\n\\K^b") << QStringLiteral("3+1");
        QTest::newRow("a dot up to a character, line by line")
            << QStringLiteral("ab\u2028xb\rcb\r\nzzb") << QStringLiteral(".*b")
            << QStringLiteral("0+2 3+2 6+2 10+3");
        QTest::newRow("a dot in a group up to a character, line by line")
            << QStringLiteral("xb\u2029yb\nb") << QStringLiteral("(.*)b")
            << QStringLiteral("0+2 3+2 6+1");
        // Each search goes on from the end of the last match, not from the start of the line: 0+2,
        // 2+2, then 4+3 with the blank in it. The line end is not crossed, so the last match is
        // the single letter at 9.
        QTest::newRow("a lazy dot, from where the last match ended")
            << QStringLiteral("abab ab\r\nb") << QStringLiteral(".*?b")
            << QStringLiteral("0+2 2+2 4+3 9+1");
    }

    void lookBehindsAroundLineEnds()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        const EdTextSearch search(pattern, options(true, false, true));
        QVERIFY2(search.isValid(), qPrintable(search.errorString()));
        QCOMPARE(describe(search.findAll(text, {0, text.size()})), expected);
    }

    void patternsWithoutLineEndsMeanWhatTheySay_data()
    {
        // What the pattern is compiled from differs from what was typed (line ends, and the
        // callouts that watch the time): on text without line ends it finds what the pattern
        // itself finds.
        QTest::addColumn<QString>("pattern");
        // The pattern is also the name of its row, so a failure shows at once which one it was.
        const auto row = [](const char *pattern) {
            QTest::newRow(pattern) << QString::fromUtf8(pattern);
        };
        row("(a)(?(1)b|c)");
        row("(?(?=a)ab|cd)");
        row("(?(?<=a)b|c)d?");
        row("(?(DEFINE)(?<w>\\w+))(?&w)=(?&w)");
        row("(?|(a)|(b))\\1");
        row("(?<n>\\w)\\k<n>");
        row("(?P<n>x)(?P=n)");
        row("(?'n'b)\\g{n}");
        row("\\((?:[^()]|(?R))*\\)");
        row("(\\w)(?1)");
        row("(?>a+)b");
        row("a++b");
        row("(?<=ab)c|(?<=a|bc)d");
        row("(?<!x)y");
        // The plus behind the quote belongs only to its last character, the parenthesis. The text
        // therefore holds "a.b|" once with three of them and once with one.
        row("\\Qa.b|(\\E+");
        row("(?x) a  b # a comment | x");
        row("(?i)AB|(?i:c)D");
        row("\\p{Lu}\\p{Ll}+|\\p{^L}+");
        row("[[:alpha:]]+|[^[:digit:][:alpha:]]+");
        row("[]a]+|[^]a]");
        row("(?:x|y|z)+");
        row("(a|b|c)+?c");
        row("x(?#a comment)y");
        row("(*pla:a)\\w|(*nla:b)c");
        row("(?*a)\\w{2}");
        row("(?C1)ab|(?C\"string\")cd|(?C{x)y})e");
        row("a(*SKIP)(*FAIL)|b");
        row("(?s:.)(?m:.)(?-s:.)");
        row("\\N{U+0061}\\x{62}\\o{143}");
        row("\\w+(?=\\s)|^\\w+|\\w+$");
        row("(?^)ab|(?^i:AB)");
        row("\\bab\\b|\\Bb\\B");
        row("\\X{2}");
        row("\\G\\w|\\s+");
        row("(?:\\Ga)+|b");
        row("c|(?<=\\G.)b");
        row("\\w*\\w*b|\\d+\\.?\\d*");
        row("(?x) \\w + \\s * c | a #comment\n {2}");
        row("\\Qab\\E+\\d*|(b)\\1+c*");
        row("\xF0\x9F\x98\x80+x?|e\xCC\x81{2,}");
        row("a{2,3}?b*|x{2}y{1,}z{3,3}");
        row(".*b");
        row(".*?b|x");
        row(".+c|e");
        row("x|.*d");
        row("(.*)e");
        row("(?:.*?)o");
        row("(?<n>.*)d\\k<n>|Z");
        row("(.*)+e");
        row("(.*|x)b");
        row("(.*)\\1|aa");
        row(".{2,}d");
        row("\\N*e");
        row("(?x) . * e");
    }

    // Compares the search with QRegularExpression on one line of text. Without line ends the
    // editor's rules for them cannot make a difference, so any deviation comes from the way the
    // pattern was prepared.
    void patternsWithoutLineEndsMeanWhatTheySay()
    {
        QFETCH(QString, pattern);
        const QString text = QStringLiteral(
            "ab ab cd (a(b)c) xx aa ABab Hello World 12 abc ab=cd aab bb x)y}e xxyyzz "
            "a.b|(((a.b|( ]]a CDcD xxxy e\u0301e\u0301 \U0001F600\U0001F600 end");
        const EdTextSearch search(pattern, options(true, false, true));
        QVERIFY2(search.isValid(), qPrintable(search.errorString()));
        const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
        QVERIFY(expression.isValid());
        QStringList expected;
        QRegularExpressionMatchIterator it = expression.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            expected << QStringLiteral("%1+%2").arg(m.capturedStart()).arg(m.capturedLength());
        }
        // An empty reference list would let a row pass by finding nothing on both sides, so each
        // pattern must have something to find in this text.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(describe(search.findAll(text, {0, text.size()})), expected.join(u' '));
    }

    void invalidPatternsStayInvalid_data()
    {
        QTest::addColumn<QString>("pattern");
        // Some of these become valid when something is put around them: "a)(b" in parentheses
        // reads "(a)(b)", and a single backslash would take the sign added behind it as its own.
        // The pattern has to be judged as it was typed.
        for (const char *pattern : {"a)(b", "(a", "[a", "(?<=a+)b", "a{2,1}", "(?(1)a|b|c)",
                                    "\\Qa)(\\E)", "(?x)a)#(", "(?C{)", "\\", "\\G?a"})
            QTest::newRow(pattern) << QString::fromUtf8(pattern);
    }

    void invalidPatternsStayInvalid()
    {
        // The parentheses and callouts added to a pattern never make a broken one whole.
        QFETCH(QString, pattern);
        // The row is first shown to be broken for QRegularExpression too, so the table cannot hold
        // a pattern that is in fact valid.
        QVERIFY(!QRegularExpression(pattern).isValid());
        const EdTextSearch search(pattern, options(true, false, true));
        QVERIFY(!search.isValid());
        QVERIFY(search.errorString().startsWith(QStringLiteral("Invalid regular expression: ")));
    }

    void aSearchCutIntoTurnsFindsWhatOneSearchFinds()
    {
        // Random patterns over random text of line ends of every kind, pairs and lone halves:
        // the count the bar settles on, through random edits, is the matches one search finds,
        // and Find Next and Find Previous select the same match whether they take one turn of
        // the event loop or one match attempt per turn.
        const QStringList atoms = {
            QStringLiteral("a"),        QStringLiteral("b"),        QStringLiteral("."),
            QStringLiteral("\\s"),      QStringLiteral("\\w"),      QStringLiteral("\\W"),
            QStringLiteral("\\n"),      QStringLiteral("\\R"),      QStringLiteral("[^a]"),
            QStringLiteral("^"),        QStringLiteral("$"),        QStringLiteral("\\X"),
            QStringLiteral("(?<=\\n)"), QStringLiteral("\\r"),      QStringLiteral("[\\r\\n]"),
            QStringLiteral("\\K"),      QStringLiteral("(?<=\\s)"), QStringLiteral("\\b"),
            QStringLiteral("x*")};
        // The empty string is listed twice, so two atoms in five go without a quantifier.
        const QStringList quantifiers = {QString(), QString(), QStringLiteral("*"),
                                         QStringLiteral("+"), QStringLiteral("?")};
        const QStringList pieces = {
            QStringLiteral("a"),          QStringLiteral("b"),    QStringLiteral(" "),
            QStringLiteral("\r\n"),       QStringLiteral("\r"),   QStringLiteral("\n"),
            QStringLiteral("\U0001F600"), QString(QChar(0xd800)), QStringLiteral("e\u0301")};
        QRandomGenerator random(4711);
        const auto randomText = [&](int most) {
            QString text;
            for (int k = random.bounded(most); k > 0; --k)
                text += pieces.at(random.bounded(int(pieces.size())));
            return text;
        };
        Fixture f{QString()};
        f.finder().setOptions(options(true, false, true));
        for (int round = 0; round < 60; ++round) {
            QString pattern;
            // One to three atoms are joined at random. Some of the results cannot be compiled, and
            // those rounds are passed over, so fewer than 60 patterns may really be tried.
            for (int k = 1 + random.bounded(3); k > 0; --k)
                pattern += atoms.at(random.bounded(int(atoms.size()))) +
                           quantifiers.at(random.bounded(int(quantifiers.size())));
            const EdTextSearch search(pattern, options(true, false, true));
            if (!search.isValid())
                continue; // a quantified assertion, say
            const auto where = [&] {
                return QStringLiteral("/%1/ in round %2").arg(pattern).arg(round);
            };
            // With the highlights off, the steps below measure only Find Next and Find Previous,
            // without a count running beside them.
            f.finder().setHighlightsShown(false);
            f.view.setText(randomText(50));
            f.finder().setSearchString(pattern);
            // Find Next and Find Previous from random carets.
            for (int step = 0; step < 6; ++step) {
                const bool backwards = random.bounded(2);
                f.view.setSelectedRange({random.bounded(int(f.text().size() + 1)), 0});
                // The caret is read back from the view, so the second run starts from exactly the
                // selection that the first one started from, whatever the view made of the random
                // place.
                const CharRange caret = f.view.selectedRange();
                f.finder().setTurnDuration(EdTextFinder::DefaultTurnNanoseconds);
                f.finder().findNext(backwards);
                QVERIFY(f.settleSearch());
                const CharRange atOnce = f.view.selectedRange();
                f.view.setSelectedRange(caret);
                // The second run repeats the search with one attempt per turn. Where it stops and
                // goes on may not have any influence on the match that is selected.
                f.finder().setTurnDuration(0);
                f.finder().findNext(backwards);
                QVERIFY(f.settleSearch());
                QVERIFY2(f.view.selectedRange() == atOnce, qPrintable(where()));
            }
            // The count, through edits, some of them while it goes on.
            f.finder().setTurnDuration(random.bounded(2) ? 0
                                                         : EdTextFinder::DefaultTurnNanoseconds);
            f.finder().setHighlightsShown(true);
            for (int edit = 0; edit < 10; ++edit) {
                const qsizetype at = random.bounded(int(f.text().size() + 1));
                const qsizetype removed =
                    random.bounded(int(std::min<qsizetype>(3, f.text().size() - at) + 1));
                f.view.replaceCharacters(CharRange{at, removed}, randomText(3));
                // About one edit in three is not waited for, so the next edit lands while the
                // count may still be going on. The comparison after a later edit then covers both.
                if (random.bounded(3) == 0)
                    continue;
                QVERIFY(f.settleSearch());
                // The reference is a single uncut search over the present text, less the empty
                // matches where the caret cannot stand, which the bar does not count.
                QVERIFY2(describe(f.finder().matches()) ==
                             describe(f.findable(search.findAll(f.text(), {0, f.text().size()}))),
                         qPrintable(where()));
            }
        }
    }

    void aSearchCutIntoTurnsKeepsWhereItBegan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("wholeWords");
        QTest::addColumn<QString>("count");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        // \G holds at 0, and then at the end of each match: the letters at 0 and 1 and the x at 2
        // follow on from one another. At 3 stands a "b", so the chain breaks and the later letters
        // are not counted. From the caret at 3 nothing follows, and the search goes round to 0.
        QTest::newRow("\\G in an alternative")
            << QStringLiteral("aaxbaaba a") << QStringLiteral("x|\\Ga") << false
            << QStringLiteral("0+1 1+1 2+1") << qsizetype(3) << QStringLiteral("0+1")
            << QStringLiteral("2+1");
        // The "ab" at 3 follows a blank, but the match before it ended at 2, so \G does not hold
        // at 3. Only the two line starts, 0 and 7, remain.
        QTest::newRow("\\G after a look-behind, over a line end")
            << QStringLiteral("ab ab\r\nab ab") << QStringLiteral("(?<=\\s)\\Gab|^ab") << false
            << QStringLiteral("0+2 7+2") << qsizetype(4) << QStringLiteral("7+2")
            << QStringLiteral("7+2");
        // Behind the first "b", \G stands at 1. The "a" at 3 is found but is only a part of "xa",
        // so it is dropped and the search goes on. If \G moved to 4 with it, the "b" at 5 would
        // match, which must not happen.
        QTest::newRow("\\G past a match that is not a whole word")
            << QStringLiteral("b xa b") << QStringLiteral("\\G\\s*\\Kb|a") << true
            << QStringLiteral("0+1") << qsizetype(1) << QStringLiteral("0+1")
            << QStringLiteral("0+1");
    }

    void aSearchCutIntoTurnsKeepsWhereItBegan()
    {
        // \G stands where a search began: where the count or Replace All starts and where each
        // of their matches ends, and where Find Next starts. A search that goes on in a later
        // turn of the event loop goes on from where it stopped, but \G stays where it began.
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, wholeWords);
        QFETCH(QString, count);
        QFETCH(qsizetype, caret);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        const EdFindOptions regex = options(true, wholeWords, true);
        const EdTextSearch search(pattern, regex);
        QVERIFY2(search.isValid(), qPrintable(search.errorString()));
        QCOMPARE(describe(search.findAll(text, {0, text.size()})), count);
        Fixture f(text);
        f.finder().setOptions(regex);
        f.finder().setSearchString(pattern);
        // The first pass has a minute for each turn, enough to finish at once on such short texts.
        // The second has one attempt per turn. Both must give the same results.
        for (const qint64 turn : {qint64(60) * 1000 * 1000 * 1000, qint64(0)}) {
            f.finder().setTurnDuration(turn);
            // Switching the highlights off and on makes the count start afresh under the new
            // duration; otherwise the second pass could show the matches of the first.
            f.finder().setHighlightsShown(false);
            f.finder().setHighlightsShown(true);
            QVERIFY(f.settleSearch());
            QCOMPARE(describe(f.finder().matches()), count);
            f.view.setSelectedRange({caret, 0});
            f.finder().findNext();
            QVERIFY(f.settleSearch());
            QCOMPARE(describe({f.view.selectedRange()}), next);
            f.view.setSelectedRange({text.size(), 0});
            f.finder().findNext(true);
            QVERIFY(f.settleSearch());
            QCOMPARE(describe({f.view.selectedRange()}), previous);
        }
        // Typing in the text with the bar open counts the same way.
        f.view.replaceCharacters(CharRange{text.size(), 0}, QStringLiteral(" "));
        QVERIFY(f.settleSearch());
        QCOMPARE(describe(f.finder().matches()),
                 describe(search.findAll(f.text(), {0, f.text().size()})));
    }

    // A bare caret selects nothing, so there is no range to search in and the option stays off.
    void findInSelectionNeedsASelection()
    {
        Fixture f(QStringLiteral("a a"));
        f.view.setSelectedRange({1, 0});
        f.finder().setSearchesInSelection(true);
        QVERIFY(!f.finder().searchesInSelection());
    }

    void findNextGoesRoundAndCounts()
    {
        Fixture f(QStringLiteral("ab ab ab"));
        f.finder().setSearchString(QStringLiteral("ab"));
        QVERIFY(f.countWithTheBarOpen());
        // The caret stands inside the second match, which covers 3 and 4. The next one to start at
        // or behind it is at 6, the third. After that the search goes round to 0, and one step
        // back goes round the other way.
        f.view.setSelectedRange({4, 0});
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.view.selectedRange(), (CharRange{6, 2}));
        QCOMPARE(f.finder().statusText(), QStringLiteral("3 of 3"));
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 2}));
        QCOMPARE(f.finder().statusText(), QStringLiteral("1 of 3"));
        QVERIFY(f.finder().findNext(true));
        QCOMPARE(f.view.selectedRange(), (CharRange{6, 2}));
    }

    // With a pattern that matches empty, each place of "ab" is a match: 0, 1 and 2. The caret at 0
    // already stands on one, so the first step has to go to 1; finding the one at the caret would
    // never move on. Then come 2, round to 0, and 1.
    void emptyMatchingRegexNeverStalls()
    {
        Fixture f(QStringLiteral("ab"));
        f.finder().setOptions(options(false, false, true));
        f.finder().setSearchString(QStringLiteral("x*"));
        f.view.setSelectedRange({0, 0});
        QList<qsizetype> visited;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(f.finder().findNext());
            visited << f.view.selectedRange().location;
        }
        QCOMPARE(visited, (QList<qsizetype>{1, 2, 0, 1}));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(f.finder().findNext(true));
            visited << f.view.selectedRange().location;
        }
        // Back from 1 the order is 0, round to 2, and 1 again: the same three places, each visited
        // once.
        QCOMPARE(visited.mid(4), (QList<qsizetype>{0, 2, 1}));
    }

    void emptyMatchesGoWhereTheCaretGoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("forward");
        QTest::addColumn<QList<qsizetype>>("backward");
        // Find Next steps over whole characters as the user sees them, never into one.
        QTest::newRow("emoji, a combining mark and a flag")
            << QStringLiteral("a\U0001F600e\u0301\U0001F1EB\U0001F1F7")
            << QList<qsizetype>{1, 3, 5, 9, 0, 1} << QList<qsizetype>{0, 9, 5, 3, 1};
        // Three emoji of two units and two joiners of one make eight units that the user sees as
        // one character. The caret goes from 1 straight to 9, over the places inside where the
        // bare search would report empty matches.
        QTest::newRow("a family joined by zero-width joiners")
            << QStringLiteral("a\U0001F468\u200D\U0001F469\u200D\U0001F467b")
            << QList<qsizetype>{1, 9, 10, 0} << QList<qsizetype>{0, 10, 9, 1};
        QTest::newRow("a Hebrew letter with a mark")
            << QStringLiteral("\u05dd\u0301y") << QList<qsizetype>{2, 3, 0}
            << QList<qsizetype>{0, 3, 2};
        QTest::newRow("a carriage return and line feed")
            << QStringLiteral("a\r\nb") << QList<qsizetype>{1, 3, 4, 0}
            << QList<qsizetype>{0, 4, 3, 1};
    }

    void emptyMatchesGoWhereTheCaretGoes()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, forward);
        QFETCH(QList<qsizetype>, backward);
        Fixture f(text);
        f.finder().setOptions(options(false, false, true));
        f.finder().setSearchString(QStringLiteral("x*"));
        f.view.setSelectedRange({0, 0});
        QList<qsizetype> visited;
        for (qsizetype i = 0; i < forward.size(); ++i) {
            QVERIFY(f.finder().findNext());
            // Both the length and the place are checked, as a step that selected the character it
            // passed over would start at a valid place too.
            QCOMPARE(f.view.selectedRange().length, 0);
            visited << f.view.selectedRange().location;
        }
        QCOMPARE(visited, forward);
        // The way back starts from 1, not from where the way forward ended, so the expected list
        // can be read without the first part.
        f.view.setSelectedRange({1, 0});
        visited.clear();
        for (qsizetype i = 0; i < backward.size(); ++i) {
            QVERIFY(f.finder().findNext(true));
            visited << f.view.selectedRange().location;
        }
        QCOMPARE(visited, backward);
    }

    void findNextVisitsWhatTheBarCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("count");
        // The text is "é", a blank and a letter with two marks, six units long. The caret can
        // stand at 0, 2, 3 and 6, so four of the seven empty matches count.
        QTest::newRow("empty matches, marks on letters")
            << QStringLiteral("e\u0301 e\u0301\u0302") << QStringLiteral("x*") << 4;
        QTest::newRow("not a word boundary between two marks")
            << QStringLiteral("e\u0301\u0302 ") << QStringLiteral("\\B") << 2;
        // The place before a mark is always inside a character, so both empty matches are left
        // out. Only the x counts, which has a length.
        QTest::newRow("before a mark")
            << QStringLiteral("e\u0301\u0302x ") << QStringLiteral("(?=\\p{M})|x") << 1;
        // The look-behind holds behind each half of the flag, at 3 and at 5. The caret cannot
        // stand at 3, so one match is left.
        QTest::newRow("between the halves of a flag")
            << QStringLiteral("a\U0001F1EB\U0001F1F7b") << QStringLiteral("(?<=\\p{Ri})") << 1;
        // Line starts are at 0 and 3, line ends at 1, 4 and 5. The last carriage return ends the
        // text, so there is an end behind it but no new start.
        QTest::newRow("line starts and ends")
            << QStringLiteral("a\r\nb\r") << QStringLiteral("^|$") << 5;
        QTest::newRow("each half of a line end")
            << QStringLiteral("a\r\nb") << QStringLiteral("\\r|\\n") << 2;
    }

    void findNextVisitsWhatTheBarCounts()
    {
        // An empty match goes where the caret goes: the bar counts those that Find Next and Find
        // Previous visit, one after another, and Replace All replaces them.
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(int, count);
        Fixture f(text);
        f.finder().setOptions(options(true, false, true));
        f.finder().setSearchString(pattern);
        f.finder().setReplaceString(QStringLiteral("|"));
        f.finder().setHighlightsShown(true);
        QVERIFY(f.settleSearch());
        const QList<CharRange> counted = f.finder().matches();
        QCOMPARE(counted.size(), count);
        f.view.setSelectedRange(counted.first());
        // Starting on the first match, as many steps as there are matches visit the rest and come
        // round to the first. The remainder gives the index: with four matches the fourth step
        // expects number 0, and the bar says "1 of 4".
        for (qsizetype i = 1; i <= counted.size(); ++i) {
            f.finder().findNext();
            QVERIFY(f.settleSearch());
            const qsizetype k = i % counted.size();
            QCOMPARE(f.view.selectedRange(), counted.at(k));
            QCOMPARE(f.finder().statusText(),
                     QStringLiteral("%1 of %2").arg(k + 1).arg(counted.size()));
        }
        // The walk forward ended on the first match, so the first step back has to go round to the
        // last one.
        for (qsizetype i = counted.size() - 1; i >= 0; --i) {
            f.finder().findNext(true);
            QVERIFY(f.settleSearch());
            QCOMPARE(f.view.selectedRange(), counted.at(i));
        }
        QCOMPARE(f.finder().replaceAll(), qsizetype(count));
        // The text after Replace All is the old text with each counted match replaced.
        f.view.undoManager()->undo();
        QCOMPARE(f.text(), text);
    }

    // The bar shows "1 of 2" only while the selection is exactly a match; otherwise it shows the
    // plain count. The test changes the selection by search, mouse and keys and reads the text
    // after each.
    void theBarsPositionFollowsTheCaret()
    {
        Fixture f(QStringLiteral("red green red"));
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.view.setSelectedRange({0, 0});
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        EdFindBar *bar = f.view.findBarView();
        QTest::keyClicks(bar->searchField(), QStringLiteral("red"));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("1 of 2"));
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 of 2"));
        settle(f.view);
        // A click in the text leaves no match selected.
        f.view.setFocus();
        QTRY_VERIFY(f.view.hasFocus());
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
                          edtest::pointAt(f.view, 5).toPoint());
        QCOMPARE(f.view.selectedRange(), (CharRange{5, 0}));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 matches"));
        // Arrow keys that select a match, and that leave it.
        f.view.setSelectedRange({10, 0});
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&f.view, Qt::Key_Right, Qt::ShiftModifier);
        // Three steps to the right with Shift held select 10 to 13, the second "red". The bar
        // recognises it although no search has selected it.
        QCOMPARE(f.view.selectedRange(), (CharRange{10, 3}));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 of 2"));
        QTest::keyClick(&f.view, Qt::Key_Left);
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 matches"));
    }

    // The selected "two" is not a match, so replace() refuses and leaves the text alone. The
    // action goes further than the method: with no match selected it looks for the next one, at 8.
    void replaceReplacesOnlyASelectedMatch()
    {
        Fixture f(QStringLiteral("one two one"));
        f.finder().setSearchString(QStringLiteral("one"));
        f.finder().setReplaceString(QStringLiteral("1"));
        f.view.setSelectedRange({4, 3});
        QVERIFY(!f.finder().replace());
        QCOMPARE(f.text(), QStringLiteral("one two one"));
        f.finder().performAction(EdTextFinderAction::Replace); // not a match: finds the next
        QCOMPARE(f.view.selectedRange(), (CharRange{8, 3}));
        f.finder().performAction(EdTextFinderAction::ReplaceAndFind);
        QCOMPARE(f.text(), QStringLiteral("one two 1"));
        // After the replacement the search goes on behind it, reaches the end and comes round to
        // the first "one".
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 3}));
        f.view.undoManager()->undo();
        QCOMPARE(f.text(), QStringLiteral("one two one"));
    }

    void replaceTakesASelectedMatchThatKeepsOnlyItsEnd()
    {
        // A selection that is a match keeping only its end (\K), though no search selected it
        // (an edit came between, or the user selected it), is replaced with its own groups.
        Fixture f(QStringLiteral("x=1 y=22"));
        f.finder().setOptions(options(true, false, true));
        f.finder().setSearchString(QStringLiteral("(\\w)=\\K\\d+"));
        f.finder().setReplaceString(QStringLiteral("[\\1\\0]"));
        f.view.setSelectedRange({0, 0});
        QVERIFY(f.finder().findNext());
        QCOMPARE(f.view.selectedRange(), (CharRange{2, 1}));
        // The text grows at its end, behind the selection. The selected digit stays a match, but
        // what the finder knew from its search may be out of date, so the group has to be found
        // again.
        f.view.replaceCharacters(CharRange{8, 0}, QStringLiteral(" z=3"));
        QCOMPARE(f.view.selectedRange(), (CharRange{2, 1}));
        f.finder().performAction(EdTextFinderAction::Replace);
        QCOMPARE(f.text(), QStringLiteral("x=[x1] y=22 z=3"));
        // After the first replacement "22" stands at 9, selected here by hand. A match with \K
        // cannot be recognised from the selected text alone, as "y=" in front of it belongs to the
        // condition.
        f.view.setSelectedRange({9, 2});
        QVERIFY(f.finder().replace());
        QCOMPARE(f.text(), QStringLiteral("x=[x1] y=[y22] z=3"));
        // Not a match as a whole: nothing is replaced.
        f.view.setSelectedRange({18, 1});
        QVERIFY(!f.finder().replace());
        f.view.setSelectedRange({17, 0});
        QVERIFY(!f.finder().replace());
        QCOMPARE(f.text(), QStringLiteral("x=[x1] y=[y22] z=3"));
    }

    void aViewThatGoesAwayMidSearchLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("when");
        QTest::newRow("while the bar counts") << 0;
        QTest::newRow("while Find Next searches") << 1;
        QTest::newRow("from a handler of the bar's state") << 2;
    }

    // The text repeats eleven units 300 times. Each copy has a "c" behind a line feed, 300
    // matches. White space before a line end occurs once, as the last pair at the end of the text.
    // That makes 301 for the view that stays.
    void aViewThatGoesAwayMidSearchLeavesNothingBehind()
    {
        // Two views search at once, one attempt a turn; one of them goes away while its
        // search goes on: the other one's count still settles, and nothing of the first is used.
        QFETCH(int, when);
        const QString text = QStringLiteral("ab\r\ncd \U0001F600\r\n").repeated(300);
        auto *gone = new EdTextView;
        gone->resize(400, 200);
        gone->setText(text);
        gone->show();
        Fixture stays(text);
        // QPointer turns null when the view is destroyed, which lets the test see a deletion that
        // happens later in the event loop.
        QPointer<EdTextView> watched(gone);
        for (EdTextView *view : {gone, &stays.view}) {
            EdTextFinder *finder = view->textFinder();
            finder->setTurnDuration(0);
            finder->setOptions(options(true, false, true));
            finder->setSearchString(QStringLiteral("\\s$|(?<=\\n)c"));
            finder->performAction(EdTextFinderAction::ShowFindInterface);
        }
        EdTextFinder *finder = gone->textFinder();
        QVERIFY(finder->isRecounting());
        // The search starts from the middle backwards while the edit at the end has set off a
        // recount, so both kinds of work are under way when the view goes.
        if (when == 1) {
            gone->setSelectedRange({text.size() / 2, 0});
            gone->replaceCharacters(CharRange{text.size(), 0}, QStringLiteral("\r\nx"));
            finder->findNext(true);
            QVERIFY(finder->isSearching());
        }
        if (when == 2) {
            // The view is the context of the connection, so the handler goes away with it. It asks
            // for the deletion with deleteLater, because the finder that is sending the signal
            // belongs to the view's work at that moment.
            connect(finder, &EdTextFinder::searchStateChanged, gone, [&] {
                if (watched && !watched->textFinder()->isRecounting())
                    watched->deleteLater();
            });
            QTRY_VERIFY(!watched);
        } else {
            // One turn of the loop lets the work of both views get going before one of them is
            // deleted.
            QCoreApplication::processEvents();
            delete gone;
        }
        QVERIFY(stays.settleSearch());
        QCOMPARE(describe(stays.finder().matches()),
                 describe(stays.finder().search().findAll(text, {0, text.size()})));
        QCOMPARE(stays.finder().matches().size(), 301);
    }

    // Searching has to stay possible in a view that cannot be edited. Replace All is refused
    // twice: the action is not offered, and the call itself changes nothing and returns 0.
    void notEditableViewsDoNotReplace()
    {
        Fixture f(QStringLiteral("aaa"));
        f.view.setIsEditable(false);
        f.finder().setSearchString(QStringLiteral("a"));
        QVERIFY(!f.finder().validateAction(EdTextFinderAction::ReplaceAll));
        QVERIFY(f.finder().validateAction(EdTextFinderAction::NextMatch));
        QCOMPARE(f.finder().replaceAll(), qsizetype(0));
        QCOMPARE(f.text(), QStringLiteral("aaa"));
    }

    void actionsKeepTheirTags()
    {
        Fixture f(QStringLiteral("x"));
        QCOMPARE(f.action(EdTextFinderAction::ShowFindInterface)->shortcut(),
                 QKeySequence(QKeySequence::Find));
        QVERIFY(f.action(EdTextFinderAction::NextMatch));
        QVERIFY(f.action(EdTextFinderAction::PreviousMatch));
        QVERIFY(f.action(EdTextFinderAction::ShowReplaceInterface));
        QVERIFY(f.action(EdTextFinderAction::SetSearchString));
        // A sender that is no action, or a tag the finder refuses, does nothing.
        QObject notAnAction;
        f.view.performTextFinderAction(&notAnAction);
        QVERIFY(!f.view.isFindBarVisible());
        // The tag travels as a plain number in the action's data, so a number that stands for
        // nothing can arrive. It must be ignored and must not open the bar.
        QAction unknown;
        unknown.setData(99);
        f.view.performFindPanelAction(&unknown);
        QVERIFY(!f.view.isFindBarVisible());
        f.view.performFindPanelAction(f.action(EdTextFinderAction::ShowFindInterface));
        QVERIFY(f.view.isFindBarVisible());
    }

    void findBarWithTheKeyboard()
    {
        Fixture f(QStringLiteral("red green red blue red"));
        f.view.activateWindow();
        f.view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.view.setSelectedRange({0, 0});
        QTest::keySequence(&f.view, QKeySequence::Find);
        QVERIFY(f.view.isFindBarVisible());
        EdFindBar *bar = f.view.findBarView();
        QTRY_VERIFY(bar->searchField()->hasFocus());
        // The viewport, with the text, lies below the bar.
        QCOMPARE(f.view.viewport()->geometry().top(), bar->geometry().bottom() + 1);
        // Typing searches as it goes.
        QTest::keyClicks(bar->searchField(), QStringLiteral("re"));
        // "re" is also found in "green", but the search starts at the caret and takes the first
        // one. With the next key it starts again from the beginning of that match, so 0+2 grows to
        // 0+3 and does not jump to 10.
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 2}));
        QTest::keyClick(bar->searchField(), Qt::Key_D);
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 3}));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("1 of 3"));
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        QCOMPARE(f.view.selectedRange(), (CharRange{10, 3}));
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        QCOMPARE(f.view.selectedRange(), (CharRange{19, 3}));
        // Return goes forward, and Shift with Return goes back, from 19 to 10.
        QTest::keyClick(bar->searchField(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.view.selectedRange(), (CharRange{10, 3}));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 of 3"));
        // Nothing found: the selection stays, the bar says so.
        QTest::keyClick(bar->searchField(), Qt::Key_X);
        QCOMPARE(f.view.selectedRange(), (CharRange{10, 3}));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("No matches"));
        // Takes the x back, so that the pattern is "red" again before the parenthesis is added.
        QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
        // The regular-expression option with a broken pattern shows the error in the bar.
        bar->regularExpressionButton()->click();
        // The width is noted before the error shows, as the long message could otherwise take room
        // from the field.
        const int fieldWidth = bar->searchField()->width();
        QTest::keyClicks(bar->searchField(), QStringLiteral("("));
        QVERIFY(
            bar->statusLabel()->toolTip().startsWith(QStringLiteral("Invalid regular expression")));
        QVERIFY(
            bar->statusLabel()->text().startsWith(QStringLiteral("Invalid regular expression")));
        // A long message is elided; the field being typed in keeps its width.
        QCoreApplication::processEvents();
        QCOMPARE(bar->searchField()->width(), fieldWidth);
        QVERIFY(!bar->replaceAllButton()->isEnabled());
        // Escape closes the bar and gives the text its focus back, the match still selected.
        QTest::keyClick(bar->searchField(), Qt::Key_Escape);
        QVERIFY(!f.view.isFindBarVisible());
        QTRY_VERIFY(f.view.hasFocus());
        // With the bar gone the viewport starts right below the frame again, so no empty strip is
        // left.
        QCOMPARE(f.view.viewport()->geometry().top(), f.view.frameWidth());
    }

    void typingInTheTextUpdatesTheBarsCount()
    {
        Fixture f(QStringLiteral("red green red"));
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        // The selected word becomes the search when the bar opens, which is why the test never
        // sets a search string. Find Next then goes from the first "red" to the second.
        f.view.setSelectedRange({0, 3});
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        EdFindBar *bar = f.view.findBarView();
        QVERIFY(f.finder().findNext());
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 of 2"));
        // Back in the text, typing a third match and then spoiling the first one.
        f.view.setFocus();
        QTRY_VERIFY(f.view.hasFocus());
        f.view.setSelectedRange({13, 0});
        QTest::keyClicks(&f.view, QStringLiteral(" red"));
        QCOMPARE(f.text(), QStringLiteral("red green red red"));
        // The caret stands behind the new match and nothing is selected, so the bar shows the
        // count alone. It is right directly after the key, with no waiting, as the pattern is
        // plain text.
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("3 matches"));
        f.view.setSelectedRange({1, 0});
        QTest::keyClick(&f.view, Qt::Key_X);
        QCOMPARE(f.text(), QStringLiteral("rxed green red red"));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 matches"));
        settle(f.view);
        EdLayer *highlights = f.view.findChild<EdLayer *>(QStringLiteral("findHighlightView"));
        QVERIFY(highlights);
        // The highlight of the spoiled word has to go as well, not only its place in the count.
        QCOMPARE(highlights->sublayers().size(), 2);
    }

    void findKeysWithEachKeyMap_data()
    {
        QTest::addColumn<bool>("emacs");
        QTest::newRow("standard keys: Ctrl+F finds") << false;
        QTest::newRow("emacs keys: Ctrl+F moves forward") << true;
    }

    void findKeysWithEachKeyMap()
    {
        QFETCH(bool, emacs);
        Fixture f(QStringLiteral("red green red"));
        f.view.setUsesEmacsKeyBindings(emacs);
        f.view.activateWindow();
        f.view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.view.setSelectedRange({0, 0});
        QTest::keyClick(&f.view, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(f.view.isFindBarVisible(), !emacs);
        // With the emacs keys the same press moves the caret one character forward; with the
        // standard keys it opens the bar and the caret stays.
        QCOMPARE(f.view.selectedRange(), (CharRange{emacs ? 1 : 0, 0}));
        // Opened from a menu, the bar takes the selection as its search; its keys, and the find
        // keys that no key map takes, work alike in both.
        f.view.setSelectedRange({0, 3});
        f.action(EdTextFinderAction::ShowReplaceInterface)->trigger();
        QVERIFY(f.view.isFindBarVisible());
        EdFindBar *bar = f.view.findBarView();
        QVERIFY(bar->isReplaceShown());
        QCOMPARE(bar->searchField()->text(), QStringLiteral("red"));
        QTRY_VERIFY(bar->searchField()->hasFocus());
        QTest::keyClick(bar->searchField(), Qt::Key_Escape);
        QVERIFY(!f.view.isFindBarVisible());
        QTRY_VERIFY(f.view.hasFocus());
        // The find keys work with the bar closed and with the search that it left behind. From the
        // first "red" the next is at 10, and the way back returns to 0.
        QTest::keySequence(&f.view, QKeySequence::FindNext);
        QCOMPARE(f.view.selectedRange(), (CharRange{10, 3}));
        QTest::keySequence(&f.view, QKeySequence::FindPrevious);
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 3}));
        // Typing still types once the bar has gone.
        QTest::keyClick(&f.view, Qt::Key_X);
        // The first "red" is still selected from the step back, so the typed letter takes its
        // place.
        QCOMPARE(f.text(), QStringLiteral("x green red"));
    }

    void replaceRowWithTheKeyboard()
    {
        Fixture f(QStringLiteral("a1 a2 a3"));
        f.view.activateWindow();
        f.view.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        QTest::keySequence(&f.view, QKeySequence::Replace);
        EdFindBar *bar = f.view.findBarView();
        QVERIFY(bar->isReplaceShown());
        QTest::keyClicks(bar->searchField(), QStringLiteral("a"));
        QTest::keyClicks(bar->replaceField(), QStringLiteral("b"));
        // Return in the replace field replaces the match that typing the pattern had selected, at
        // 0, and moves to the next, at 3. Two matches are then left for the button, which is why
        // it reports 2 and not 3.
        QTest::keyClick(bar->replaceField(), Qt::Key_Return);
        QCOMPARE(f.text(), QStringLiteral("b1 a2 a3"));
        QCOMPARE(f.view.selectedRange(), (CharRange{3, 1}));
        bar->replaceAllButton()->click();
        QCOMPARE(f.text(), QStringLiteral("b1 b2 b3"));
        QCOMPARE(bar->statusLabel()->text(), QStringLiteral("2 replaced"));
    }

    // The match starts inside the first line, takes the whole second and ends inside the third.
    // The rectangles have to come in the order of the lines, which their tops show, and hiding the
    // bar removes them.
    void matchesThatShowAreHighlightedOnEveryLineTheyMeet()
    {
        Fixture f(QStringLiteral("one\ntwo\nthree\nfour"));
        f.finder().setOptions(options(false, false, true));
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        f.finder().setSearchString(QStringLiteral("ne\\ntwo\\nth"));
        settle(f.view);
        EdLayer *highlights = f.view.findChild<EdLayer *>(QStringLiteral("findHighlightView"));
        QVERIFY(highlights);
        // One match over three paragraphs: a rectangle on each of its three lines.
        QCOMPARE(highlights->sublayers().size(), 3);
        QList<qreal> tops;
        for (EdLayer *l : highlights->sublayers())
            tops << l->frame().top();
        QVERIFY(tops[0] < tops[1] && tops[1] < tops[2]);
        f.finder().performAction(EdTextFinderAction::HideFindInterface);
        QVERIFY(highlights->sublayers().isEmpty());
    }

    void highlightsCoverOnlyWhatShowsOfALongLine()
    {
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("<path d=\"M%1\"/>").arg(i);
        Fixture f(text);
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        f.finder().setSearchString(QStringLiteral("path"));
        settle(f.view);
        QCOMPARE(f.finder().matches().size(), 20000);
        EdLayer *highlights = f.view.findChild<EdLayer *>(QStringLiteral("findHighlightView"));
        QVERIFY(highlights);
        QVERIFY(!highlights->sublayers().isEmpty());
        // All 20,000 matches are counted, but only those in the visible part get a layer. The
        // limit is far above what a view of this size can show and far below the number of
        // matches.
        QVERIFY(highlights->sublayers().size() < 400);
    }

    void clientSelectionWithNothingThatFitsLeavesTheSelection()
    {
        Fixture f(QStringLiteral("abc"));
        f.view.setSelectedRange({1, 1});
        // The text has three characters, so a range at 10 does not fit. Alone it leaves the old
        // selection in place; together with one that fits, it is dropped and the other one is
        // taken.
        f.view.textFinderClient().setSelectedRanges({CharRange{10, 2}});
        QCOMPARE(f.view.selectedRange(), (CharRange{1, 1}));
        f.view.textFinderClient().setSelectedRanges({CharRange{10, 2}, CharRange{0, 2}});
        QCOMPARE(f.view.selectedRange(), (CharRange{0, 2}));
    }

    void clientAnswersFromTheViewAndAsksForConsentUpToTheStrings()
    {
        struct Counting : EdTextViewDelegate
        {
            int asked = 0;
            bool shouldChangeText(EdTextView *, const TextRange &,
                                  const std::optional<QString> &) override
            {
                ++asked;
                return true;
            }
        } delegate;
        Fixture f(QStringLiteral("abcdef"));
        f.view.setDelegate(&delegate);
        EdTextFinderClient &client = f.view.textFinderClient();
        QCOMPARE(client.string(), QStringLiteral("abcdef"));
        QCOMPARE(client.stringLength(), 6);
        // There are three ranges but only two strings, so the delegate is asked twice: the third
        // range has nothing to be replaced with.
        QVERIFY(client.shouldReplaceCharacters({{0, 1}, {2, 1}, {4, 1}},
                                               {QStringLiteral("x"), QStringLiteral("y")}));
        QCOMPARE(delegate.asked, 2);
        const std::optional<QList<QRectF>> rects = client.rectsForCharacterRange({0, 3});
        QVERIFY(rects && rects->size() == 1);
        // The range from 5 to 8 runs past the six characters. The answer is "no rectangles known",
        // which differs from an empty list.
        QVERIFY(!client.rectsForCharacterRange({5, 3}));
        // A client without a view has to answer calmly: it has no length, and it does not agree to
        // a change, not even an empty one.
        EdTextFinderClient orphan;
        QCOMPARE(orphan.stringLength(), 0);
        QVERIFY(!orphan.shouldReplaceCharacters({}, {}));
    }

    void searchingDoesNotCopyTheText()
    {
        Fixture f(QString(100000, QLatin1Char('a')) + QStringLiteral("needle"));
        // The address of the characters is kept to notice a copy. A QString that is shared gets
        // new storage at its next change, so a search that held on to the text would make the next
        // key press copy all of it.
        const QChar *before = f.view.textContentStorage()->string().constData();
        f.finder().setSearchString(QStringLiteral("needle"));
        QVERIFY(f.finder().findNext());
        QVERIFY(f.countWithTheBarOpen());
        QCOMPARE(f.finder().matches().size(), 1);
        f.finder().setOptions(options(false, false, true));
        QVERIFY(f.finder().findNext());
        QVERIFY(f.settleSearch());
        QCOMPARE(f.finder().matches().size(), 1);
        // Still the storage's own characters, and not shared: the next edit copies nothing.
        QCOMPARE(f.view.textContentStorage()->string().constData(), before);
        // The first check shows that the characters did not move, this one that nobody else shares
        // them. Both are needed: a shared string still has its old address until it is changed.
        QVERIFY(f.view.textContentStorage()->string().isDetached());
    }
    void barStopsBesideTheVerticalScrollBar()
    {
        Fixture f(QStringLiteral("a\n").repeated(500));
        f.finder().performAction(EdTextFinderAction::ShowFindInterface);
        settle(f.view);
        EdFindBar *bar = f.view.findBarView();
        QScrollBar *scrollBar = f.view.verticalScrollBar();
        QTRY_VERIFY(scrollBar->isVisible());
        // Nothing of the bar lies under the scroll bar, whose arrows stay within reach.
        QTRY_COMPARE(bar->geometry().right() + 1, scrollBar->mapTo(&f.view, QPoint(0, 0)).x());
        // Without a scroll bar the bar runs the view's whole width.
        f.view.setText(QStringLiteral("a"));
        settle(f.view);
        QTRY_VERIFY(!scrollBar->isVisible());
        // QRect::right() is the last column inside the rectangle, one less than left plus width.
        // That is why 1 is added above and taken off here, along with the frame.
        QTRY_COMPARE(bar->geometry().right(), f.view.width() - 1 - f.view.frameWidth());
    }
};

QTEST_MAIN(TestEdTextFinder)
#include "tst_edtextfinder.moc"
