#include "text/editor/EdTextSearch.h"

#include <QCoreApplication>
#include <QStringList>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <time.h>

#include <cctype>

#include <algorithm>
#include <limits>
#include <vector>

namespace editor {

using textkit::CharRange;

namespace {

// ---- Clocks ------------------------------------------------------------------------------------

qint64 nanoseconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 preciseNow()
{
    return nanoseconds(CLOCK_MONOTONIC);
}

/// The processor time this thread has had, which a busy machine does not lengthen.
qint64 threadTime()
{
    return nanoseconds(CLOCK_THREAD_CPUTIME_ID);
}

/// How much of its own processor time a bounded search spends at least before it stops.
constexpr qint64 MinimumSearchTime = 2 * 1000 * 1000;
/// A match attempt that has run this long, and then has had this much processor time more, is
/// given up: the expression is too complex to search the text in the time a turn of the event
/// loop may take.
constexpr qint64 AttemptPatienceInTurn = 15 * 1000 * 1000;
/// The same for a search without a time limit, which the user waits for (Replace All): it
/// only stops an attempt that would otherwise hang the editor.
constexpr qint64 AttemptPatience = 1000 * 1000 * 1000;
/// Below PCRE2's own default of ten million, so that an attempt that reaches it ends within a
/// turn of the event loop (some ten milliseconds); stated, so that a different build of PCRE2
/// does not change what is found. An attempt may go through the text a few times over besides:
/// one that looks through a long line once is not too complex.
constexpr uint32_t MatchLimit = 3 * 1000 * 1000;
constexpr qsizetype MatchLimitPerUnit = 4;
/// What one pass over the text may take, per unit of it, on a slow machine: so long between two
/// callouts is an item that loops over the text once, not an expression too complex to follow.
constexpr qint64 PassTimePerUnit = 25;
/// Within a turn of the event loop, whatever the length of the text, no longer stretch between
/// two callouts is allowed than this: a keystroke waits for no attempt longer than a turn may
/// take, and an attempt that would take longer makes the search too complex for the bar. Without
/// a time limit (Replace All) the allowance grows with the text as above.
constexpr qint64 TurnGapAllowed = 35 * 1000 * 1000;
/// Callouts closer together than this are cheap: the clock is read at fewer of them, down to one
/// in so many; further apart than the long gap, at each.
constexpr qint64 CheckGapShort = 20 * 1000;
constexpr qint64 CheckGapLong = 100 * 1000;
constexpr int MaximumCheckInterval = 16;

// ---- Characters --------------------------------------------------------------------------------

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

bool isSurrogate(char16_t c)
{
    return (c & 0xf800) == 0xd800;
}

/// Whether a position lies between the two halves of a surrogate pair.
bool splitsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate() &&
           text[position].isLowSurrogate();
}

/// Whether a position lies between a carriage return and its line feed.
bool splitsLineEnd(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1] == u'\r' &&
           text[position] == u'\n';
}

/// Whether the unit at @p i is a surrogate that is not half of a pair.
bool isLoneSurrogate(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

/// The scope inside the text, of whole characters: an edge inside a surrogate pair moves in, so
/// that no match takes half of the pair; so does an edge between a carriage return and its line
/// feed, for an expression that reads the two as one.
CharRange clampedScope(QStringView text, CharRange scope, bool wholeLineEnds)
{
    qsizetype start = std::clamp<qsizetype>(scope.location, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(scope.end(), start, text.size());
    if (splitsPair(text, start) || (wholeLineEnds && splitsLineEnd(text, start)))
        ++start;
    if (end > start && (splitsPair(text, end) || (wholeLineEnds && splitsLineEnd(text, end))))
        --end;
    end = std::max(start, end);
    return {start, end - start};
}

/// Finds in text[from, to) the surrogates that are not half of a pair and, when @p pairs is
/// given, the carriage returns that a line feed follows; appends where they are, in order.
void scanText(QStringView text, qsizetype from, qsizetype to, std::vector<qsizetype> &lone,
              std::vector<qsizetype> *pairs)
{
    const char16_t *d = text.utf16();
    const qsizetype n = text.size();
    const char16_t cr = pairs ? u'\r' : char16_t(0xd800); // a surrogate, looked for anyway
    qsizetype i = from;
    while (i < to) {
        // Most text holds neither: look at a stretch at a time, without a branch per character,
        // so that the compiler can compare many at once.
        const qsizetype stretch = std::min<qsizetype>(to - i, 256);
        bool any = false;
        for (qsizetype k = 0; k < stretch; ++k)
            any |= isSurrogate(d[i + k]) | (d[i + k] == cr);
        if (!any) {
            i += stretch;
            continue;
        }
        for (const qsizetype end = i + stretch; i < end; ++i) {
            const char16_t c = d[i];
            if (c == u'\r') {
                if (pairs && i + 1 < n && d[i + 1] == u'\n')
                    pairs->push_back(i);
                continue;
            }
            if (!isSurrogate(c))
                continue;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
                ++i; // the pair's second half
                continue;
            }
            if (isLoneSurrogate(text, i))
                lone.push_back(i);
        }
    }
}

/// text[from, to) as an expression reads it: each lone surrogate (at @p lone) is U+FFFD, and
/// the carriage return of each pair (at @p pairs) is left out, so that its line feed stands for
/// the two. Both lists hold only positions inside the stretch, in order.
QString readableCopy(QStringView text, qsizetype from, qsizetype to, const qsizetype *pairs,
                     qsizetype pairCount, const qsizetype *lone, qsizetype loneCount)
{
    QString out;
    out.reserve(to - from - pairCount);
    qsizetype at = from;
    for (qsizetype k = 0; k < pairCount; ++k) {
        out.append(text.sliced(at, pairs[k] - at));
        at = pairs[k] + 1;
    }
    out.append(text.sliced(at, to - at));
    qsizetype before = 0; // pairs before the lone surrogate
    for (qsizetype k = 0; k < loneCount; ++k) {
        while (before < pairCount && pairs[before] < lone[k])
            ++before;
        out[lone[k] - from - before] = QChar::ReplacementCharacter;
    }
    return out;
}

// ---- Patterns ----------------------------------------------------------------------------------

/// How an expression reads the line ends of the text.
enum class LineEnds
{
    /// The subject holds each carriage return and line feed as one line feed; the editor's
    /// line ends (line feed, carriage return, the paragraph and line separators) end lines.
    Folded,
    /// The subject holds the text as it is; the same line ends end lines, a carriage return
    /// and line feed being one.
    Editor,
    /// The pattern's own newline convention, with a carriage return and line feed kept whole.
    PairsWhole,
    /// The pattern's own newline convention as it is.
    Own,
};

/// The verbs a pattern starts with, such as (*UCP)(*LF).
struct LeadingVerbs
{
    qsizetype length = 0;
    /// The newline convention they set (the last one counts), or nothing.
    QString newline;
    bool lineBreaksAnyCrlf = false;
};

LeadingVerbs leadingVerbs(QStringView pattern)
{
    static const QStringList conventions = {QStringLiteral("CR"),   QStringLiteral("LF"),
                                            QStringLiteral("CRLF"), QStringLiteral("ANYCRLF"),
                                            QStringLiteral("ANY"),  QStringLiteral("NUL")};
    LeadingVerbs verbs;
    qsizetype i = 0;
    while (pattern.mid(i).startsWith(u"(*")) {
        const qsizetype close = pattern.indexOf(u')', i);
        if (close < 0)
            break;
        const QStringView verb = pattern.sliced(i + 2, close - i - 2);
        const bool leading = std::all_of(verb.begin(), verb.end(), [](QChar c) {
            return (c >= u'A' && c <= u'Z') || c == u'_' || c == u'=' || c.isDigit();
        });
        if (!leading)
            break;
        if (conventions.contains(verb))
            verbs.newline = verb.toString();
        else if (verb == u"BSR_ANYCRLF")
            verbs.lineBreaksAnyCrlf = true;
        else if (verb == u"BSR_UNICODE")
            verbs.lineBreaksAnyCrlf = false;
        i = close + 1;
    }
    verbs.length = i;
    return verbs;
}

/// What an escape is: how many units it takes and, when it stands for one character, which.
struct Escape
{
    qsizetype length = 1;
    QChar letter;
    std::optional<char32_t> value;
};

std::optional<char32_t> number(QStringView digits, int base)
{
    bool ok = false;
    const uint value = digits.toUInt(&ok, base);
    if (!ok || value > 0x10ffff)
        return std::nullopt;
    return char32_t(value);
}

/// The escape at @p i, a backslash. @p inClass: inside a character class, where `\b` is a
/// backspace.
Escape escapeAt(QStringView p, qsizetype i, bool inClass)
{
    const qsizetype n = p.size();
    Escape e;
    if (i + 1 >= n)
        return e;
    const QChar c = p.at(i + 1);
    e.letter = c;
    e.length = 2;
    // Up to the closing character from i + 2, which is `open`: {…}, <…>, '…'.
    const auto through = [&](QChar close) {
        const qsizetype end = p.indexOf(close, i + 3);
        return end < 0 ? n - i : end + 1 - i;
    };
    const auto hexDigits = [&](qsizetype from, int most) {
        qsizetype k = from;
        while (k < n && k - from < most && isxdigit(p.at(k).toLatin1()))
            ++k;
        return k - from;
    };
    switch (c.unicode()) {
    case u'x':
        if (i + 2 < n && p.at(i + 2) == u'{') {
            e.length = through(u'}');
            e.value = number(p.mid(i + 3, e.length - 4), 16);
        } else {
            const qsizetype digits = hexDigits(i + 2, 2);
            e.length = 2 + digits;
            e.value = digits ? number(p.mid(i + 2, digits), 16) : std::optional<char32_t>(0);
        }
        break;
    case u'o':
        if (i + 2 < n && p.at(i + 2) == u'{') {
            e.length = through(u'}');
            e.value = number(p.mid(i + 3, e.length - 4), 8);
        }
        break;
    case u'c':
        if (i + 2 < n) {
            e.length = 3;
            e.value = char32_t(p.at(i + 2).toUpper().unicode() ^ 0x40);
        }
        break;
    case u'N':
        if (p.mid(i + 2).startsWith(u"{U+")) {
            e.length = through(u'}');
            e.value = number(p.mid(i + 5, e.length - 6), 16);
        }
        break;
    case u'p':
    case u'P':
        e.length = i + 2 < n && p.at(i + 2) == u'{' ? through(u'}') : std::min<qsizetype>(3, n - i);
        break;
    case u'g':
    case u'k':
        if (i + 2 < n) {
            const QChar open = p.at(i + 2);
            if (open == u'{')
                e.length = through(u'}');
            else if (open == u'<')
                e.length = through(u'>');
            else if (open == u'\'')
                e.length = through(u'\'');
        }
        break;
    case u'r':
        e.value = u'\r';
        break;
    case u'n':
        e.value = u'\n';
        break;
    case u't':
        e.value = u'\t';
        break;
    case u'f':
        e.value = u'\f';
        break;
    case u'a':
        e.value = 7;
        break;
    case u'e':
        e.value = 27;
        break;
    case u'b':
        if (inClass)
            e.value = 8;
        break;
    default:
        if (c >= u'0' && c <= u'7') {
            // An octal number, or a back reference that may be read as one: either way it may
            // stand for a carriage return.
            qsizetype k = i + 1;
            while (k < n && k < i + 4 && p.at(k) >= u'0' && p.at(k) <= u'7')
                ++k;
            if (c == u'0' || k - i - 1 >= 2)
                e.value = number(p.mid(i + 1, k - i - 1), 8);
        } else if (c.isHighSurrogate() && i + 2 < n && p.at(i + 2).isLowSurrogate()) {
            e.length = 3;
            e.value = QChar::surrogateToUcs4(c, p.at(i + 2));
        } else if (!c.isLetterOrNumber()) {
            e.value = c.unicode();
        }
        break;
    }
    e.length = std::min(e.length, n - i);
    return e;
}

/// Whether a POSIX class such as [:alpha:] or [:^digit:] starts at @p i, and how long it is.
qsizetype posixClassAt(QStringView p, qsizetype i)
{
    if (!p.mid(i).startsWith(u"[:"))
        return 0;
    qsizetype k = i + 2;
    if (k < p.size() && p.at(k) == u'^')
        ++k;
    const qsizetype letters = k;
    while (k < p.size() && p.at(k) >= u'a' && p.at(k) <= u'z')
        ++k;
    if (k == letters || !p.mid(k).startsWith(u":]"))
        return 0;
    return k + 2 - i;
}

/// A quantifier: how many units it takes (with a lazy or possessive mark after it), and whether
/// it may repeat its item a varying number of times, and without end.
struct Quantifier
{
    qsizetype length = 0;
    bool varies = false;
    bool endless = false;
};

Quantifier quantifierAt(QStringView p, qsizetype i)
{
    const qsizetype n = p.size();
    Quantifier q;
    const QChar c = p.at(i);
    const auto digitsFrom = [&](qsizetype k) {
        while (k < n && p.at(k) >= u'0' && p.at(k) <= u'9')
            ++k;
        return k;
    };
    if (c == u'*' || c == u'+' || c == u'?') {
        q = {1, true, c != u'?'};
    } else if (c == u'{') {
        // {n}, {n,} or {n,m}; anything else is a brace as it is.
        const qsizetype minEnd = digitsFrom(i + 1);
        if (minEnd == i + 1 || minEnd >= n)
            return {};
        if (p.at(minEnd) == u'}') {
            q = {minEnd + 1 - i, false, false};
        } else if (p.at(minEnd) == u',') {
            const qsizetype maxEnd = digitsFrom(minEnd + 1);
            if (maxEnd >= n || p.at(maxEnd) != u'}')
                return {};
            const bool endless = maxEnd == minEnd + 1;
            const bool varies = endless || p.mid(i + 1, minEnd - i - 1).toULongLong() !=
                                               p.mid(minEnd + 1, maxEnd - minEnd - 1).toULongLong();
            q = {maxEnd + 1 - i, varies, endless};
        } else {
            return {};
        }
    } else {
        return {};
    }
    if (i + q.length < n && (p.at(i + q.length) == u'+' || p.at(i + q.length) == u'?'))
        ++q.length;
    return q;
}

/// What lets a later place in a line match where the line's start does not: a place to start
/// from given up, or the whole pattern called from inside itself.
const char16_t *const DotStarBreakers[] = {u"(*PRUNE", u"(*SKIP", u"(*THEN", u"(?R)",
                                           u"(?0)",    u"\\g<0>", u"\\g'0'", u"\\g0"};

/// White space that extended mode leaves out between the items of a pattern.
bool isPatternWhiteSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' ||
           c == QChar(0x85) || c == QChar(0x200e) || c == QChar(0x200f) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

struct Rewritten
{
    QString pattern;
    /// The pattern names the carriage return itself: an escape for it, the character, or a class
    /// range that holds it.
    bool namesCarriageReturn = false;
    /// The pattern asks where the search began, with `\G`.
    bool asksWhereSearchBegan = false;
    /// The pattern may report a later start than its match has, with `\K`.
    bool movesStart = false;
};

/// The callout that follows each `\G`: it fails where a search goes on from a later place than
/// where it began, which PCRE2 takes for its start.
const char16_t WhereSearchBeganTag[] = u"\\G";

bool isWhereSearchBeganCallout(const pcre2_callout_block *block)
{
    return block->callout_string_length == 2 && block->callout_string &&
           block->callout_string[0] == WhereSearchBeganTag[0] &&
           block->callout_string[1] == WhereSearchBeganTag[1];
}

/**
 * The pattern as the expression is compiled from it.
 *
 * Lines end where @p lineEnds says: `^`, `$`, `\Z`, `.` outside a dot-matches-all setting, `\N`,
 * `\R` and `\X` become what reads them so, and a comment of extended mode ends at any of those
 * line ends. The expression's own convention (LF for a folded subject, CR, LF and CR LF
 * otherwise) leaves out the paragraph and line separators, takes the place between a carriage
 * return and its line feed for a line's end and start, and, in a folded subject, knows nothing of
 * a lone carriage return. The same characters elsewhere (escaped, quoted, in a class, in an
 * option setting or a verb) stay as they are.
 *
 * With @p callouts, a callout starts the pattern and each of its alternatives and groups, so
 * that a match attempt reports where it starts and any loop of it passes through one: the search
 * watches the time there. One also stands before each item repeated a varying number of times
 * that follows another such repetition: when the earlier one gives back a character, the search
 * passes it before it goes through the later one again, so that no two repeated items go back
 * and forth over a long stretch of text without one. And one follows each such repetition that
 * more of the pattern follows, so that an item that gives back a long line character by
 * character (a dot repeated up to a word the line lacks) passes one at each: however long the
 * line, a turn of the event loop does not wait for it to finish.
 *
 * A branch of the whole pattern that starts with `.` or `\N` repeated without end matches at a
 * place inside a line only if it matches where the line, or the search, starts: it is tried
 * there only, as PCRE2 does for its own dot (the dot being a class here, PCRE2 does not know). A
 * callout also follows each `\G`, so that it holds only where the search began, and not where a
 * search that stopped for a turn of the event loop goes on.
 */
Rewritten rewritePattern(const QString &pattern, LineEnds lineEnds, bool callouts)
{
    const LeadingVerbs verbs = leadingVerbs(pattern);
    // Not between a carriage return and its line feed.
    static const QString whole = QStringLiteral("(?!(?<=\\r)\\n)");
    QString lineStart, lineEnd, textEnd, withinLine, lineBreak, grapheme;
    switch (lineEnds) {
    case LineEnds::Folded:
        lineStart = QStringLiteral("(?:^|(?<=[\\r\\x{2028}\\x{2029}])(?!\\z))");
        lineEnd = QStringLiteral("(?:$|(?=[\\r\\x{2028}\\x{2029}]))");
        textEnd = QStringLiteral("(?:\\Z|(?=[\\r\\x{2028}\\x{2029}]\\z))");
        withinLine = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
        // Each line end is one unit of the subject: \R takes one at a time, as it would take a
        // carriage return and line feed, and a lone carriage return before a folded pair is
        // not taken with it for one.
        lineBreak = verbs.lineBreaksAnyCrlf
                        ? QStringLiteral("[\\n\\r]")
                        : QStringLiteral("[\\n\\r\\x0b\\x0c\\x{85}\\x{2028}\\x{2029}]");
        grapheme = QStringLiteral("(?>\\r|\\X)");
        break;
    case LineEnds::Editor:
        lineStart = QStringLiteral("(?:^%1|(?<=[\\x{2028}\\x{2029}])(?!\\z))").arg(whole);
        lineEnd = QStringLiteral("(?:$%1|(?=[\\x{2028}\\x{2029}]))").arg(whole);
        textEnd = QStringLiteral("(?:\\Z%1|(?=[\\x{2028}\\x{2029}]\\z))").arg(whole);
        withinLine = QStringLiteral("[^\\r\\n\\x{2028}\\x{2029}]");
        break;
    case LineEnds::PairsWhole:
        lineStart = QStringLiteral("(?:^%1)").arg(whole);
        lineEnd = QStringLiteral("(?:$%1)").arg(whole);
        textEnd = QStringLiteral("(?:\\Z%1)").arg(whole);
        break;
    case LineEnds::Own:
        break;
    }
    const bool editor = lineEnds == LineEnds::Folded || lineEnds == LineEnds::Editor;
    const bool lines = lineEnds != LineEnds::Own;
    const QString callout = callouts ? QStringLiteral("(?C)") : QString();

    // Where a line starts, or the search: before a branch that starts with a repeated dot. Not
    // where the pattern may give up a place to start from (*PRUNE, *SKIP, *THEN) or recurse into
    // itself, where a later place in the line may match when the line's start does not.
    const bool dotStartsAtLineStart =
        !withinLine.isEmpty() &&
        !std::any_of(
            std::begin(DotStarBreakers), std::end(DotStarBreakers),
            [&](const char16_t *breaker) { return pattern.contains(QStringView(breaker)); });
    // (\G with its callout, that holds where the search began, not where it goes on.)
    const QString lineOrSearchStart =
        dotStartsAtLineStart
            ? QStringLiteral("(?:\\G%1|(?<!%2))")
                  .arg(callouts ? QStringLiteral("(?C\"%1\")").arg(QStringView(WhereSearchBeganTag))
                                : QString(),
                       withinLine)
            : QString();
    // A back reference, or what may be one: \1 to \9, \g, \k or (?P=.
    bool refersBack = pattern.contains(QStringView(u"\\g")) ||
                      pattern.contains(QStringView(u"\\k")) ||
                      pattern.contains(QStringView(u"(?P="));
    for (qsizetype k = 0; k + 1 < pattern.size() && !refersBack; ++k)
        refersBack =
            pattern.at(k) == u'\\' && pattern.at(k + 1) >= u'1' && pattern.at(k + 1) <= u'9';

    Rewritten result;
    const QStringView p(pattern);
    const qsizetype n = p.size();
    QString &out = result.pattern;
    out.reserve(n + 32);
    out += p.left(verbs.length);
    out += callout;
    qsizetype i = verbs.length;
    // The settings that change what the line constructs mean, in each group open around i.
    struct Modes
    {
        bool dotAll = false;
        bool lines = true;     // the expression is made with the multiline option
        bool extended = false; // `#` starts a comment that runs to the line's end
    };
    struct Group
    {
        Modes modes;
        /// The group is the assertion of a conditional group: its yes branch follows it.
        bool condition = false;
        /// A group, not an assertion, that starts a branch of the pattern starts here in `out`;
        /// -1 for any other group.
        qsizetype startsBranchAt = -1;
        /// It starts with a dot repeated without end; it has alternatives.
        bool dotFirst = false;
        bool branched = false;
    };
    Modes modes;
    std::vector<Group> outer;
    bool conditionNext = false;
    // The last item that a quantifier may follow starts here in `out` (or -1 for none); a
    // repetition of a varying count came before it; the item starts a branch of the pattern.
    qsizetype itemAt = -1;
    bool repeatedBefore = false;
    // The last item was repeated a varying number of times: each character it gives back passes
    // a callout before the next item.
    bool afterRepetition = false;
    bool branchStart = true;
    bool atBranchStart = true;
    // Before a dot that starts a branch and is repeated without end, `after` being past it.
    // So does a group that starts such a branch with such a dot, has no alternatives and is
    // not repeated, when nothing refers back to what it took.
    const auto dotAtBranchStart = [&](qsizetype after) {
        if (!atBranchStart || lineOrSearchStart.isEmpty() || after >= n ||
            !quantifierAt(p, after).endless)
            return;
        if (outer.empty())
            out += lineOrSearchStart;
        else if (outer.back().startsBranchAt >= 0)
            outer.back().dotFirst = true;
    };
    // Copies from i up to and including the next `close`, or to the end.
    auto copyThrough = [&](QStringView close) {
        const qsizetype end = p.indexOf(close, i);
        const qsizetype stop = end < 0 ? n : end + close.size();
        out += p.mid(i, stop - i);
        i = stop;
    };
    auto copyOne = [&] { out += p.at(i++); };
    // Quoted text, from its \Q: characters as they are.
    auto copyQuote = [&] {
        const qsizetype start = i;
        copyThrough(u"\\E");
        if (p.mid(start, i - start).contains(u'\r'))
            result.namesCarriageReturn = true;
    };
    // An escape outside a class, from its backslash.
    auto copyEscape = [&] {
        const Escape e = escapeAt(p, i, false);
        if (e.value == U'\r')
            result.namesCarriageReturn = true;
        if (e.letter == u'K')
            result.movesStart = true;
        if (e.letter == u'G') {
            result.asksWhereSearchBegan = true;
            if (callouts) {
                // A quantifier after it is as wrong after the callout.
                out += QStringLiteral("\\G(?C\"%1\")").arg(QStringView(WhereSearchBeganTag));
                i += 2;
                return;
            }
        }
        if (lines) {
            if (editor && e.letter == u'N' && !e.value) {
                dotAtBranchStart(i + 2);
                out += withinLine; // \N{3} is three of them
                i += 2;
                return;
            }
            if (e.letter == u'Z') {
                out += textEnd;
                i += 2;
                return;
            }
            if (!lineBreak.isEmpty() && e.letter == u'R') {
                out += lineBreak;
                i += 2;
                return;
            }
            if (!grapheme.isEmpty() && e.letter == u'X') {
                out += grapheme;
                i += 2;
                return;
            }
        }
        out += p.mid(i, e.length);
        i += e.length;
    };
    // A class, from its `[`; a `]` first in it (after its `^`, if any) is a member.
    auto copyClass = [&] {
        copyOne();
        if (i < n && p.at(i) == u'^')
            copyOne();
        qint64 previous = -1; // the last member, when it is one character
        bool range = false;
        bool first = true;
        while (i < n && (first || p.at(i) != u']')) {
            first = false;
            qint64 value = -1;
            bool dash = false;
            if (p.at(i) == u'\\' && i + 1 < n && p.at(i + 1) == u'Q') {
                copyQuote();
                previous = -1;
                range = false;
                continue;
            }
            if (p.at(i) == u'\\') {
                const Escape e = escapeAt(p, i, true);
                value = e.value ? qint64(*e.value) : -1;
                out += p.mid(i, e.length);
                i += e.length;
            } else if (const qsizetype posix = posixClassAt(p, i)) {
                out += p.mid(i, posix); // a named set such as [:alpha:]
                i += posix;
            } else if (p.at(i).isHighSurrogate() && i + 1 < n && p.at(i + 1).isLowSurrogate()) {
                value = QChar::surrogateToUcs4(p.at(i), p.at(i + 1));
                out += p.mid(i, 2);
                i += 2;
            } else {
                dash = p.at(i) == u'-';
                value = p.at(i).unicode();
                copyOne();
            }
            if (dash && previous >= 0 && !range && i < n && p.at(i) != u']') {
                range = true;
                continue;
            }
            if (range && previous >= 0 && previous <= u'\r' && u'\r' <= value)
                result.namesCarriageReturn = true;
            if (value == u'\r')
                result.namesCarriageReturn = true;
            previous = range ? -1 : value;
            range = false;
        }
        if (i < n)
            copyOne();
    };
    // @p plain: a group that only groups or captures, not an assertion, an atomic group or a
    // condition.
    auto openGroup = [&](qsizetype openerLength, bool plain = false) {
        const bool startsBranch =
            plain && atBranchStart && outer.empty() && !lineOrSearchStart.isEmpty() && !refersBack;
        outer.push_back({modes, conditionNext, startsBranch ? out.size() : -1});
        conditionNext = false;
        out += p.mid(i, openerLength);
        i += openerLength;
        out += callout;
        branchStart = startsBranch;
    };
    // Where a comment may end: at the editor's line ends, or at the first character that is
    // a line end in any convention.
    const auto isLineEnd = [editor](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
               (!editor && (c == u'\v' || c == u'\f' || c == QChar(0x85)));
    };
    while (i < n) {
        const QChar c = p.at(i);
        const QStringView rest = p.mid(i);
        atBranchStart = std::exchange(branchStart, false);
        const qsizetype itemStart = out.size();
        const qsizetype previousItem = std::exchange(itemAt, -1);
        if (const Quantifier q = quantifierAt(p, i); q.length > 0) {
            if (q.varies && repeatedBefore && previousItem >= 0 && !callout.isEmpty())
                out.insert(previousItem, callout);
            repeatedBefore = repeatedBefore || q.varies;
            afterRepetition = afterRepetition || q.varies;
            out += p.mid(i, q.length);
            i += q.length;
            continue;
        }
        if (modes.extended && (isPatternWhiteSpace(c) || c == u'#')) {
            // Between an item and its quantifier, or at the start of a branch.
            itemAt = previousItem;
            branchStart = atBranchStart;
        } else if (std::exchange(afterRepetition, false)) {
            out += callout;
        }
        if (c == u'\\') {
            itemAt = itemStart;
            if (rest.startsWith(u"\\Q"))
                copyQuote();
            else
                copyEscape();
        } else if (c == u'[') {
            itemAt = itemStart;
            copyClass();
        } else if (rest.startsWith(u"(*")) {
            // A group named in words, such as (*pla:...) or (*atomic:...), holds a pattern;
            // a verb such as (*UCP) or (*MARK:name) does not.
            qsizetype k = i + 2;
            while (k < n && ((p.at(k) >= u'a' && p.at(k) <= u'z') || p.at(k) == u'_'))
                ++k;
            if (k > i + 2 && k < n && p.at(k) == u':')
                openGroup(k + 1 - i);
            else
                copyThrough(u")");
        } else if (rest.startsWith(u"(?#")) {
            copyThrough(u")"); // a comment
        } else if (rest.startsWith(u"(?C")) {
            // A callout of the pattern's own, with a number or a string in delimiters, which
            // are doubled inside it.
            qsizetype k = i + 3;
            if (k < n && QStringView(u"`'\"^%#${").contains(p.at(k))) {
                const QChar close = p.at(k) == u'{' ? QChar(u'}') : p.at(k);
                for (++k; k < n; ++k) {
                    if (p.at(k) != close)
                        continue;
                    if (k + 1 < n && p.at(k + 1) == close)
                        ++k;
                    else
                        break;
                }
            }
            const qsizetype end = p.indexOf(u')', std::min(k, n));
            const qsizetype stop = end < 0 ? n : end + 1;
            out += p.mid(i, stop - i);
            i = stop;
        } else if (rest.startsWith(u"(?(")) {
            // A conditional group: a condition in parentheses, or an assertion, then its
            // branches.
            outer.push_back({modes, false});
            out += u"(?";
            i += 2;
            if (i + 1 < n && (p.at(i + 1) == u'?' || p.at(i + 1) == u'*')) {
                conditionNext = true;
            } else {
                copyThrough(u")");
                out += callout;
            }
        } else if (rest.startsWith(u"(?")) {
            const QChar kind = i + 2 < n ? p.at(i + 2) : QChar();
            if (QStringView(u":|>=!*").contains(kind)) {
                openGroup(3, kind == u':');
            } else if (rest.startsWith(u"(?<=") || rest.startsWith(u"(?<!") ||
                       rest.startsWith(u"(?<*")) {
                openGroup(4);
            } else if (rest.startsWith(u"(?<") || rest.startsWith(u"(?P<")) {
                const qsizetype close = p.indexOf(u'>', i);
                openGroup(close < 0 ? n - i : close + 1 - i, true); // a named group
            } else if (kind == u'\'') {
                const qsizetype close = p.indexOf(u'\'', i + 3);
                openGroup(close < 0 ? n - i : close + 1 - i, true);
            } else if (rest.startsWith(u"(?P>") || rest.startsWith(u"(?P=") || kind == u'&' ||
                       kind == u'R' || kind.isDigit() ||
                       ((kind == u'+' || kind == u'-') && i + 3 < n && p.at(i + 3).isDigit())) {
                itemAt = itemStart;
                copyThrough(u")"); // a call or a back reference, not a group
            } else {
                // Option letters, as in (?s), (?^i) or (?-s:...), where a `^` is not an anchor.
                qsizetype k = i + 2;
                Modes setting = modes;
                bool off = false;
                while (k < n && (p.at(k).isLetter() || p.at(k) == u'^' || p.at(k) == u'-')) {
                    if (p.at(k) == u'^')
                        setting = Modes{false, false, false}; // every option letter unset
                    else if (p.at(k) == u'-')
                        off = true;
                    else if (p.at(k) == u's')
                        setting.dotAll = !off;
                    else if (p.at(k) == u'm')
                        setting.lines = !off;
                    else if (p.at(k) == u'x')
                        setting.extended = !off;
                    ++k;
                }
                if (k < n && p.at(k) == u')') {
                    modes = setting; // for the rest of the group around
                    out += p.mid(i, k + 1 - i);
                    i = k + 1;
                    branchStart = atBranchStart;
                } else if (k < n && p.at(k) == u':') {
                    openGroup(k + 1 - i);
                    modes = setting;
                } else {
                    // Not a construct this reads: copied as it is, as a group of its own so
                    // that its closing parenthesis closes it.
                    outer.push_back({modes, false});
                    out += p.mid(i, k - i);
                    i = k;
                }
            }
        } else if (c == u'(') {
            openGroup(1, true);
        } else if (c == u')') {
            bool condition = false;
            std::optional<Group> closed;
            if (!outer.empty()) {
                modes = outer.back().modes;
                condition = outer.back().condition;
                closed = outer.back();
                outer.pop_back();
            }
            copyOne();
            if (condition)
                out += callout; // the yes branch
            if (closed && closed->startsBranchAt >= 0 && closed->dotFirst && !closed->branched) {
                // What follows the group, past white space and comments in extended mode.
                qsizetype k = i;
                while (k < n && modes.extended &&
                       (isPatternWhiteSpace(p.at(k)) || p.at(k) == u'#')) {
                    if (p.at(k) == u'#') {
                        while (k < n && !isLineEnd(p.at(k)))
                            ++k;
                    } else {
                        ++k;
                    }
                }
                if (k >= n || quantifierAt(p, k).length == 0)
                    out.insert(closed->startsBranchAt, lineOrSearchStart);
            }
        } else if (c == u'|') {
            copyOne();
            out += callout;
            branchStart = outer.empty();
            if (!outer.empty())
                outer.back().branched = true;
        } else if (c == u'#' && modes.extended) {
            // A comment runs to the end of its line, whichever line end that is; it is left
            // out, so that the expression does not have to agree on where that is. Under the
            // pattern's own convention it stays, and ends where the expression ends it.
            const qsizetype start = i;
            while (i < n && !isLineEnd(p.at(i)))
                ++i;
            if (!editor)
                out += p.mid(start, i - start);
        } else if (c == u'^' && modes.lines && lines) {
            out += lineStart;
            ++i;
        } else if (c == u'$' && lines) {
            // Without lines, `$` is the end of the text or the place before a line end that ends
            // it, as `\Z` is.
            out += modes.lines ? lineEnd : textEnd;
            ++i;
        } else if (c == u'.' && !modes.dotAll && editor) {
            dotAtBranchStart(i + 1);
            itemAt = out.size();
            out += withinLine;
            ++i;
        } else {
            // A carriage return in extended mode is white space between the pattern's items.
            if (c == u'\r' && !modes.extended)
                result.namesCarriageReturn = true;
            if (!(modes.extended && isPatternWhiteSpace(c)))
                itemAt = c.isLowSurrogate() && i > 0 && p.at(i - 1).isHighSurrogate()
                             ? previousItem // the second half of one character
                             : itemStart;
            copyOne();
        }
    }
    return result;
}

} // namespace

// ---- Budget ------------------------------------------------------------------------------------

EdSearchBudget::EdSearchBudget() : m_cpuStart(threadTime()) {}

qint64 EdSearchBudget::processorTimeSpent() const
{
    return threadTime() - m_cpuStart;
}

EdSearchBudget::EdSearchBudget(qint64 nanoseconds)
    : m_deadline(preciseNow() + std::max<qint64>(0, nanoseconds)), m_cpuStart(threadTime()),
      m_cpuMinimum(std::clamp<qint64>(nanoseconds, 0, MinimumSearchTime))
{
}

bool EdSearchBudget::isSpent(qint64 now) const
{
    if (m_deadline < 0)
        return false;
    if (m_spent)
        return true;
    if ((now < 0 ? preciseNow() : now) < m_deadline)
        return false;
    if (threadTime() - m_cpuStart < m_cpuMinimum)
        return false;
    m_spent = true;
    return true;
}

// ---- Checked text ------------------------------------------------------------------------------

void EdCheckedText::reset()
{
    m_prepared = false;
    m_fold = false;
    m_length = 0;
    m_lone.clear();
    m_pairs.clear();
    m_copy = QString();
}

void EdCheckedText::prepare(QStringView text, bool foldLineEnds)
{
    if (isPrepared(text) && m_fold == foldLineEnds)
        return;
    reset();
    m_prepared = true;
    m_fold = foldLineEnds;
    m_length = text.size();
    scanText(text, 0, text.size(), m_lone, m_fold ? &m_pairs : nullptr);
    if (needsCopy())
        buildCopy(text);
}

void EdCheckedText::buildCopy(QStringView text)
{
    m_copy = readableCopy(text, 0, text.size(), m_pairs.data(), qsizetype(m_pairs.size()),
                          m_lone.data(), qsizetype(m_lone.size()));
}

void EdCheckedText::textDidChange(QStringView text, qsizetype start, qsizetype removed,
                                  qsizetype inserted)
{
    if (!m_prepared)
        return;
    if (start < 0 || removed < 0 || inserted < 0 || start + removed > m_length ||
        m_length - removed + inserted != text.size()) {
        reset(); // not the text it was prepared for: checked whole when next asked
        return;
    }
    const qsizetype oldLength = m_length;
    m_length = text.size();
    const qsizetype delta = inserted - removed;
    // Whether a unit is a lone surrogate, or a carriage return that a line feed follows, can
    // change only for the new units and the one on each side. The stretch looked at again,
    // [a, b), is widened so that no pair straddles its edges, before the edit and after it.
    qsizetype a = std::max<qsizetype>(0, start - 1);
    if (m_fold && splitsLineEnd(text, a))
        --a;
    qsizetype bOld = std::min(oldLength, start + removed + 1);
    qsizetype bNew = bOld + delta;
    if (m_fold && bOld < oldLength && splitsLineEnd(text, bNew)) {
        ++bOld;
        ++bNew;
    }
    const auto follow = [&](std::vector<qsizetype> &positions, std::vector<qsizetype> &found,
                            qsizetype &before, qsizetype &removedCount) {
        const auto first = std::lower_bound(positions.begin(), positions.end(), a);
        const auto last = std::lower_bound(first, positions.end(), bOld);
        before = first - positions.begin();
        removedCount = last - first;
        std::vector<qsizetype> out;
        out.reserve(positions.size() - removedCount + found.size());
        out.insert(out.end(), positions.begin(), first);
        out.insert(out.end(), found.begin(), found.end());
        for (auto it = last; it != positions.end(); ++it)
            out.push_back(*it + delta);
        positions = std::move(out);
    };
    std::vector<qsizetype> lone;
    std::vector<qsizetype> pairs;
    scanText(text, a, bNew, lone, m_fold ? &pairs : nullptr);
    const bool hadCopy = needsCopy();
    qsizetype loneBefore = 0, loneRemoved = 0, pairsBefore = 0, pairsRemoved = 0;
    follow(m_lone, lone, loneBefore, loneRemoved);
    if (m_fold)
        follow(m_pairs, pairs, pairsBefore, pairsRemoved);
    if (!needsCopy()) {
        m_copy = QString();
        return;
    }
    if (!hadCopy) {
        buildCopy(text);
        return;
    }
    // The copy of the stretch, in place of the old one: before a, the copy leaves out one unit
    // for each pair.
    const qsizetype copyStart = a - pairsBefore;
    const qsizetype copyRemoved = (bOld - a) - pairsRemoved;
    m_copy.replace(copyStart, copyRemoved,
                   readableCopy(text, a, bNew, m_pairs.data() + pairsBefore,
                                qsizetype(pairs.size()), m_lone.data() + loneBefore,
                                qsizetype(lone.size())));
}

QStringView EdCheckedText::subject(QStringView text) const
{
    return needsCopy() ? QStringView(m_copy) : text;
}

// ---- Expression --------------------------------------------------------------------------------

/// A compiled expression, shared by the copies of a search.
class EdTextSearch::Expression
{
public:
    explicit Expression(pcre2_code *code) : code(code) {}
    ~Expression() { pcre2_code_free(code); }
    Expression(const Expression &) = delete;
    Expression &operator=(const Expression &) = delete;

    pcre2_code *const code;
};

/// One scanner's matching state: the match's offsets, how far a match may start, and how long
/// the search may go on.
struct EdTextSearch::Scanner::Matcher
{
    enum Result
    {
        Found,
        NotFound,
        Paused,
        TooComplex,
    };

    explicit Matcher(const pcre2_code *code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)),
          context(pcre2_match_context_create(nullptr))
    {
        if (context)
            pcre2_set_callout(context, &Matcher::calloutReceived, this);
    }
    ~Matcher()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        if (stack)
            pcre2_jit_stack_free(stack);
    }
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    /// Matches from @p at, a character's start in @p subject, which the caller knows to be
    /// well-formed; a match may start no later than @p startLimit when that is not negative.
    /// Where it stops (paused, or at an attempt that is too complex) is `stoppedAt`.
    Result run(const pcre2_code *code, QStringView subject, qsizetype at, uint32_t options,
               qsizetype startLimit, EdSearchBudget &searchBudget, qsizetype begun = -1)
    {
        if (!data || !context)
            return TooComplex;
        fromWhereBegun = begun < 0 || begun == at;
        onePass = qint64(subject.size()) * PassTimePerUnit;
        pcre2_set_match_limit(context, uint32_t(std::min<qsizetype>(
                                           std::numeric_limits<uint32_t>::max(),
                                           MatchLimit + MatchLimitPerUnit * subject.size())));
        static const char16_t nothing[1] = {0};
        const auto *units = subject.isEmpty() ? nothing : subject.utf16();
        pcre2_set_offset_limit(context, startLimit < 0 ? PCRE2_UNSET : PCRE2_SIZE(startLimit));
        budget = &searchBudget;
        for (;;) {
            firstAttempt = -1;
            attempt = -1;
            lastCheck = -1;
            stop = NotFound;
            stoppedAt = at;
            const int rc =
                pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(units), PCRE2_SIZE(subject.size()),
                            PCRE2_SIZE(at), options | PCRE2_NO_UTF_CHECK, data, context);
            // An expression that needs more room than the machine stack gives it gets a stack
            // of its own, once; its pages are taken only as far as they are used.
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !stack) {
                stack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
                if (!stack)
                    return TooComplex;
                pcre2_jit_stack_assign(context, nullptr, stack);
                continue;
            }
            budget = nullptr;
            if (rc >= 0 || rc == PCRE2_ERROR_NOMATCH) {
                searchBudget.markProgress();
                return rc >= 0 ? Found : NotFound;
            }
            if (rc == PCRE2_ERROR_CALLOUT && stop == Paused) {
                if (stoppedAt != firstAttempt)
                    searchBudget.markProgress();
                return Paused;
            }
            // A match or depth limit, the stack, memory, or an attempt that ran too long: the
            // expression cannot be followed here. The time it took counts: another search in
            // the same turn waits for the next one.
            if (stop != TooComplex)
                stoppedAt = attempt >= 0 ? attempt : at;
            searchBudget.markProgress();
            return TooComplex;
        }
    }

    /// Called at the start of each attempt and of each alternative and group it enters, and
    /// after each `\G`.
    static int calloutReceived(pcre2_callout_block *block, void *self)
    {
        auto *matcher = static_cast<Matcher *>(self);
        // \G, which PCRE2 takes for the place it was asked to start at: a search that goes on
        // from a later place than where it began has none.
        if (!matcher->fromWhereBegun && isWhereSearchBeganCallout(block))
            return 1;
        return matcher->callout(qsizetype(block->start_match));
    }
    int callout(qsizetype start)
    {
        if (firstAttempt < 0)
            firstAttempt = start;
        if (start != attempt) {
            attempt = start;
            attemptSince = -1;
            attemptTime = -1;
        }
        // The clock is read at a callout out of a few while callouts come quickly, and at each
        // one once they come slowly.
        if (++calls < interval)
            return 0;
        calls = 0;
        const qint64 now = preciseNow();
        if (lastCheck >= 0) {
            const qint64 gap = now - lastCheck;
            if (gap < CheckGapShort)
                interval = std::min(interval * 2, MaximumCheckInterval);
            else if (gap > CheckGapLong)
                interval = 1;
        }
        const qint64 patience =
            budget && budget->isBounded() ? AttemptPatienceInTurn : AttemptPatience;
        // An item that loops over a long stretch of text by itself (a repeated character
        // class), or the search for where attempts may start, passes no callout: longer
        // between two of them than a pass over the text takes, with this thread's own time
        // spent, the expression is as complex as an attempt that runs long.
        const qint64 gapAllowed = budget && budget->isBounded()
                                      ? std::min(2 * patience + onePass, TurnGapAllowed)
                                      : 2 * patience + onePass;
        if (lastCheck >= 0 && now - lastCheck >= gapAllowed && budget &&
            budget->processorTimeSpent() >= gapAllowed) {
            stop = TooComplex;
            stoppedAt = start;
            return PCRE2_ERROR_CALLOUT;
        }
        lastCheck = now;
        if (attemptSince < 0) {
            attemptSince = now;
        } else if (now - attemptSince >= patience) {
            // The attempt has gone on for long: from here on its own processor time is what
            // counts, which a busy machine does not lengthen.
            const qint64 spent = threadTime();
            if (attemptTime < 0) {
                attemptTime = spent;
            } else if (spent - attemptTime >= patience) {
                stop = TooComplex;
                stoppedAt = start;
                return PCRE2_ERROR_CALLOUT;
            }
        }
        // An attempt is never cut short by the budget: each turn gets at least one through.
        if (budget && (start != firstAttempt || budget->hasProgressed()) && budget->isSpent(now)) {
            stop = Paused;
            stoppedAt = start;
            return PCRE2_ERROR_CALLOUT;
        }
        return 0;
    }

    qsizetype start(int group = 0) const
    {
        const PCRE2_SIZE value = pcre2_get_ovector_pointer(data)[2 * group];
        return value == PCRE2_UNSET ? -1 : qsizetype(value);
    }
    qsizetype end(int group = 0) const
    {
        const PCRE2_SIZE value = pcre2_get_ovector_pointer(data)[2 * group + 1];
        return value == PCRE2_UNSET ? -1 : qsizetype(value);
    }
    int groups() const { return int(pcre2_get_ovector_count(data)); }

    pcre2_match_data *data;
    pcre2_match_context *context;
    pcre2_jit_stack *stack = nullptr;
    EdSearchBudget *budget = nullptr;
    qsizetype firstAttempt = -1;
    qsizetype attempt = -1;
    qint64 attemptSince = -1;
    qint64 attemptTime = -1;
    int calls = 0;
    int interval = 1;
    qint64 lastCheck = -1;
    Result stop = NotFound;
    qsizetype stoppedAt = 0;
    /// The place matched from is where the search began.
    bool fromWhereBegun = true;
    /// How long one pass over the subject may take.
    qint64 onePass = 0;
};

namespace {

pcre2_code *compile(const QString &source, uint32_t flags, uint32_t newline, int *error)
{
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, newline);
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.utf16()), PCRE2_SIZE(source.size()),
                      flags, error, &errorOffset, context);
    pcre2_compile_context_free(context);
    return code;
}

} // namespace

EdTextSearch::EdTextSearch(const QString &pattern, const EdFindOptions &options)
    : m_pattern(pattern), m_options(options)
{
    if (m_pattern.isEmpty())
        return;
    if (!options.regularExpression) {
        m_matcher = QStringMatcher(pattern,
                                   options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        return;
    }
    // Lines end where the editor ends them: a carriage return alone ends one too, and a
    // carriage return with its line feed is one line end, not two; the vertical tab, the form
    // feed and the next-line character, which the editor shows within a line, end none. The
    // expression reads each pair as one line feed, unless it names the carriage return itself.
    // A pattern that names its own convention, with (*LF) or the like, keeps it.
    const QString own = leadingVerbs(pattern).newline;
    const Rewritten read = rewritePattern(pattern, LineEnds::Own, false);
    m_asksWhereSearchBegan = read.asksWhereSearchBegan;
    m_movesStart = read.movesStart;
    LineEnds lineEnds = LineEnds::Own;
    if (own.isEmpty()) {
        lineEnds = read.namesCarriageReturn ? LineEnds::Editor : LineEnds::Folded;
    } else if (own == QStringLiteral("CRLF") || own == QStringLiteral("ANYCRLF") ||
               own == QStringLiteral("ANY")) {
        lineEnds = LineEnds::PairsWhole;
    }
    m_foldLineEnds = lineEnds == LineEnds::Folded;
    m_lineEndPairsWhole = lineEnds != LineEnds::Own;
    const uint32_t newline = m_foldLineEnds ? PCRE2_NEWLINE_LF : PCRE2_NEWLINE_ANYCRLF;
    // \C matches half of a surrogate pair: a replacement would split the character.
    uint32_t flags = PCRE2_UTF | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT | PCRE2_NEVER_BACKSLASH_C;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    int error = 0;
    pcre2_code *code =
        compile(rewritePattern(pattern, lineEnds, true).pattern, flags, newline, &error);
    if (!code) {
        // Where a callout of its own cannot stand, the expression gets one before each item.
        const QString plain = rewritePattern(pattern, lineEnds, false).pattern;
        code = compile(plain, flags | PCRE2_AUTO_CALLOUT, newline, &error);
        if (!code)
            code = compile(plain, flags, newline, &error);
    }
    if (!code) {
        PCRE2_UCHAR message[256] = {};
        pcre2_get_error_message(error, message, sizeof message / sizeof *message);
        m_error = QCoreApplication::translate("EdFindBar", "Invalid regular expression: %1")
                      .arg(QString::fromUtf16(reinterpret_cast<const char16_t *>(message)));
        return;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without it, the interpreter matches
    m_expression = std::make_shared<const Expression>(code);
}

bool EdTextSearch::boundedByNonWords(QStringView text, CharRange range) const
{
    if (range.location > 0 && isWordCharacter(text.at(range.location - 1)))
        return false;
    if (range.end() < text.size() && isWordCharacter(text.at(range.end())))
        return false;
    return true;
}

QString EdTextSearch::expand(QStringView text, const QList<CharRange> &groups,
                             const QString &replacementTemplate)
{
    QString out;
    out.reserve(replacementTemplate.size());
    for (qsizetype i = 0; i < replacementTemplate.size(); ++i) {
        const QChar c = replacementTemplate.at(i);
        if (c != u'\\' || i + 1 == replacementTemplate.size()) {
            out += c;
            continue;
        }
        const QChar next = replacementTemplate.at(++i);
        if (next.isDigit()) {
            const int group = next.digitValue();
            if (group >= 0 && group < groups.size()) {
                const CharRange r = groups.at(group);
                if (r.location >= 0 && r.end() <= text.size())
                    out += text.sliced(r.location, r.length);
            }
        } else if (next == u'n') {
            out += u'\n';
        } else if (next == u't') {
            out += u'\t';
        } else {
            out += next;
        }
    }
    return out;
}

// ---- Scanner -----------------------------------------------------------------------------------

EdTextSearch::Scanner::Scanner(const EdTextSearch &search, QStringView text, CharRange scope,
                               const EdCheckedText *checked)
    : m_search(search), m_text(text), m_scope(clampedScope(text, scope, search.m_foldLineEnds))
{
    if (!search.canSearch() || !search.m_expression)
        return;
    m_matcher = std::make_unique<Matcher>(search.m_expression->code);
    // Matched without a check of its own, a subject must be well-formed: a lone surrogate
    // would have the expression read past the text. A check kept with the text serves when it
    // reads line ends the same way; otherwise the scope is checked here, and only when it holds
    // a lone surrogate, or a pair to fold, is it copied.
    const bool fold = search.m_foldLineEnds;
    const qsizetype s = m_scope.location;
    const qsizetype e = m_scope.end();
    if (checked && checked->isPrepared(text) && checked->foldsLineEnds() == fold) {
        const std::vector<qsizetype> &pairs = checked->pairs();
        const auto first = std::lower_bound(pairs.begin(), pairs.end(), s);
        const auto last = std::lower_bound(first, pairs.end(), e);
        const qsizetype before = first - pairs.begin();
        m_pairs = pairs.data() + before;
        m_pairCount = last - first;
        const qsizetype subjectStart = s - before;
        m_subject = checked->subject(text).sliced(subjectStart, e - s - m_pairCount);
        return;
    }
    std::vector<qsizetype> lone;
    scanText(text, s, e, lone, fold ? &m_ownPairs : nullptr);
    m_pairs = m_ownPairs.data();
    m_pairCount = qsizetype(m_ownPairs.size());
    if (lone.empty() && m_ownPairs.empty()) {
        m_subject = m_text.sliced(s, e - s);
        return;
    }
    m_copy = readableCopy(text, s, e, m_pairs, m_pairCount, lone.data(), qsizetype(lone.size()));
    m_subject = m_copy;
}

EdTextSearch::Scanner::~Scanner() = default;

qsizetype EdTextSearch::Scanner::toText(qsizetype position) const
{
    // The pairs whose line feed lies before the position in the subject.
    const qsizetype s = m_scope.location;
    qsizetype low = 0, high = m_pairCount;
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (m_pairs[mid] - s - mid < position)
            low = mid + 1;
        else
            high = mid;
    }
    return s + position + low;
}

qsizetype EdTextSearch::Scanner::toSubject(qsizetype position, bool down) const
{
    // The pairs wholly before the position.
    const qsizetype before =
        std::lower_bound(m_pairs, m_pairs + m_pairCount, position - 1) - m_pairs;
    qsizetype at = position - m_scope.location - before;
    if (down && before < m_pairCount && m_pairs[before] == position - 1)
        --at;
    return at;
}

bool EdTextSearch::Scanner::insideLineEnd(qsizetype position) const
{
    return position > m_scope.location && position < m_scope.end() &&
           splitsLineEnd(m_text, position);
}

qsizetype EdTextSearch::Scanner::nextSearchStart(CharRange match) const
{
    if (match.length > 0)
        return match.end();
    qsizetype at = match.location + 1;
    if (at >= m_scope.end())
        return at;
    if (splitsPair(m_text, at))
        ++at;
    else if (m_search.m_lineEndPairsWhole && splitsLineEnd(m_text, at))
        ++at;
    return at;
}

qsizetype EdTextSearch::Scanner::characterStart(qsizetype position) const
{
    if (position <= m_scope.location || position >= m_scope.end())
        return position;
    if (splitsPair(m_text, position))
        return position - 1;
    if (m_search.m_lineEndPairsWhole && splitsLineEnd(m_text, position))
        return position - 1;
    return position;
}

EdSearchStep EdTextSearch::Scanner::rawForward(qsizetype from, qsizetype startLimit,
                                               EdSearchBudget &budget, qsizetype begun) const
{
    if (!m_matcher)
        return {};
    const pcre2_code *code = m_search.m_expression->code;
    // A subject that is the text as it is keeps each carriage return and line feed apart: no
    // match starts between them, except one that goes on right where a match took the
    // carriage return alone.
    const bool pairRules = m_search.m_lineEndPairsWhole && !m_search.m_foldLineEnds;
    const qsizetype limit = startLimit < 0 ? -1 : toSubject(startLimit, true);
    const bool goesOn = begun >= 0 && begun < from;
    if (splitsPair(m_text, from))
        ++from; // no character starts inside a pair
    // Where \G stands, in the subject.
    const qsizetype began = toSubject(goesOn ? std::max(begun, m_scope.location) : from);
    const auto found = [&] {
        const qsizetype start = toText(m_matcher->start());
        const qsizetype end = toText(std::max(m_matcher->start(), m_matcher->end()));
        return EdSearchStep{EdSearchStep::Found, CharRange{start, end - start}, end};
    };
    if (pairRules && insideLineEnd(from)) {
        switch (m_matcher->run(code, m_subject, toSubject(from),
                               PCRE2_ANCHORED | PCRE2_NOTEMPTY_ATSTART, limit, budget, began)) {
        case Matcher::Found: {
            // What it reports (after \K) holds to the same rule.
            const EdSearchStep step = found();
            if (!insideLineEnd(step.match.location) ||
                (step.match.location == from && step.match.length > 0))
                return step;
            break;
        }
        case Matcher::NotFound:
            break;
        case Matcher::Paused:
            return {EdSearchStep::Paused, {}, from};
        case Matcher::TooComplex:
            return {EdSearchStep::TooComplex, {}, from};
        }
        ++from;
        if (startLimit >= 0 && from > startLimit)
            return {};
    }
    qsizetype at = toSubject(from);
    for (;;) {
        switch (m_matcher->run(code, m_subject, at, 0, limit, budget, began)) {
        case Matcher::Found: {
            const EdSearchStep step = found();
            if (pairRules && insideLineEnd(step.match.location)) {
                // The attempt goes on from the next character after where this one started.
                const qsizetype next = nextSearchStart(
                    CharRange{toText(qsizetype(pcre2_get_startchar(m_matcher->data))), 0});
                at = toSubject(next);
                if (limit >= 0 && at > limit)
                    return {};
                continue;
            }
            return step;
        }
        case Matcher::NotFound:
            return {};
        case Matcher::Paused: {
            qsizetype resume = toText(m_matcher->stoppedAt);
            if (pairRules && insideLineEnd(resume))
                ++resume; // no attempt starts there but one that goes on from a match
            return {EdSearchStep::Paused, {}, resume};
        }
        case Matcher::TooComplex:
            return {EdSearchStep::TooComplex, {}, toText(m_matcher->stoppedAt)};
        }
    }
}

EdSearchStep EdTextSearch::Scanner::plainForward(qsizetype from, qsizetype startLimit,
                                                 EdSearchBudget &budget) const
{
    // A limit on where a match starts bounds the text looked at as well.
    const qsizetype length = m_search.m_pattern.size();
    const qsizetype reach = startLimit < 0
                                ? m_scope.length
                                : std::min(m_scope.length, startLimit - m_scope.location + length);
    const QStringView inScope = m_text.sliced(m_scope.location, reach);
    qsizetype at = from - m_scope.location;
    for (;;) {
        const qsizetype found = m_search.m_matcher.indexIn(inScope, at);
        budget.markProgress();
        if (found < 0)
            return {};
        const qsizetype start = m_scope.location + found;
        const qsizetype end = start + length;
        // A pattern that starts or ends with half of a pair, or with a carriage return or a line
        // feed, does not take half of one in the text.
        if (!splitsPair(m_text, start) && !splitsPair(m_text, end) &&
            !splitsLineEnd(m_text, start) && !splitsLineEnd(m_text, end))
            return {EdSearchStep::Found, CharRange{start, length}, end};
        at = found + 1;
        if (budget.shouldStop())
            return {EdSearchStep::Paused, {}, m_scope.location + at};
    }
}

EdSearchStep EdTextSearch::Scanner::findForward(qsizetype from, qsizetype startLimit,
                                                EdSearchBudget &budget, qsizetype begun) const
{
    if (!m_search.canSearch())
        return {};
    qsizetype at = std::max(from, m_scope.location);
    // A candidate that is not a whole word is passed over within the same search.
    const qsizetype began = begun >= 0 && begun < at ? begun : at;
    while (at <= m_scope.end()) {
        if (startLimit >= 0 && at > startLimit)
            return {};
        const EdSearchStep step = m_search.m_options.regularExpression
                                      ? rawForward(at, startLimit, budget, began)
                                      : plainForward(at, startLimit, budget);
        if (!step.found())
            return step;
        if (!m_search.m_options.wholeWords || m_search.boundedByNonWords(m_text, step.match)) {
            m_lastPlain = step.match;
            m_keptGroups.clear();
            return step;
        }
        // Not a whole word: the next candidate starts one character further.
        at = nextSearchStart(CharRange{step.match.location, 0});
        if (budget.shouldStop())
            return {EdSearchStep::Paused, {}, at};
    }
    return {};
}

EdSearchStep EdTextSearch::Scanner::findBackward(BackwardSearch &state,
                                                 EdSearchBudget &budget) const
{
    if (!m_search.canSearch())
        return {};
    const qsizetype before = std::clamp(state.before, m_scope.location, m_scope.end());
    if (!m_search.m_options.regularExpression && !m_search.m_options.wholeWords) {
        // Plain text searches backwards directly.
        const qsizetype length = m_search.m_pattern.size();
        const QStringView inScope = m_text.sliced(m_scope.location, m_scope.length);
        qsizetype last = before - length - m_scope.location;
        while (last >= 0) {
            const qsizetype at = inScope.lastIndexOf(
                QStringView(m_search.m_pattern), last,
                m_search.m_options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype start = m_scope.location + at;
            if (!splitsPair(m_text, start) && !splitsPair(m_text, start + length) &&
                !splitsLineEnd(m_text, start) && !splitsLineEnd(m_text, start + length)) {
                m_lastPlain = CharRange{start, length};
                return {EdSearchStep::Found, m_lastPlain, start + length};
            }
            last = at - 1;
        }
        return {};
    }
    // Search forwards over a window before the position, widening it until a match shows up:
    // the cost stays near the distance to the match, not the length of the text. Each window
    // starts where a character does.
    for (;;) {
        if (state.start < 0) {
            // An expression that asks where the search began (\G) finds what a search of the
            // scope from its start finds: its window starts there.
            state.start = m_search.m_asksWhereSearchBegan
                              ? m_scope.location
                              : characterStart(std::max(m_scope.location, before - state.window));
            state.at = state.start;
            state.begun = state.start;
            state.last.reset();
        }
        while (state.at <= before) {
            if (budget.shouldStop())
                return {EdSearchStep::Paused, {}, state.at};
            const EdSearchStep step = findForward(state.at, before, budget, state.begun);
            if (step.outcome == EdSearchStep::Paused) {
                state.at = step.resume;
                return step;
            }
            if (step.outcome == EdSearchStep::TooComplex)
                return step;
            if (!step.found() || step.match.end() > before || step.match.location >= before)
                break;
            state.last = step.match;
            state.lastGroups = lastGroups();
            state.at = nextSearchStart(step.match);
            state.begun = state.at;
        }
        if (state.last) {
            if (m_search.m_options.regularExpression)
                m_keptGroups = state.lastGroups;
            else
                m_lastPlain = *state.last;
            return {EdSearchStep::Found, *state.last, state.last->end()};
        }
        if (state.start == m_scope.location)
            return {};
        state.window *= 4;
        state.start = -1;
    }
}

std::optional<CharRange> EdTextSearch::Scanner::findForward(qsizetype from,
                                                            qsizetype startLimit) const
{
    EdSearchBudget unbounded;
    const EdSearchStep step = findForward(from, startLimit, unbounded);
    return step.found() ? std::optional(step.match) : std::nullopt;
}

std::optional<CharRange> EdTextSearch::Scanner::findBackward(qsizetype before) const
{
    EdSearchBudget unbounded;
    BackwardSearch state(before);
    const EdSearchStep step = findBackward(state, unbounded);
    return step.found() ? std::optional(step.match) : std::nullopt;
}

QList<CharRange> EdTextSearch::Scanner::findAll(qsizetype from, qsizetype limit,
                                                bool *tooComplex) const
{
    QList<CharRange> matches;
    if (tooComplex)
        *tooComplex = false;
    if (!m_search.canSearch())
        return matches;
    EdSearchBudget unbounded;
    qsizetype at = std::max(from, m_scope.location);
    while (at <= m_scope.end() && (limit < 0 || matches.size() < limit)) {
        const EdSearchStep step = findForward(at, -1, unbounded);
        if (!step.found()) {
            if (tooComplex)
                *tooComplex = step.outcome == EdSearchStep::TooComplex;
            break;
        }
        matches.append(step.match);
        at = nextSearchStart(step.match);
    }
    return matches;
}

bool EdTextSearch::Scanner::isMatch(CharRange range) const
{
    m_keptGroups.clear();
    if (!m_search.canSearch() || range.location < 0 || range.end() > m_text.size())
        return false;
    if (range.location < m_scope.location || range.end() > m_scope.end())
        return false;
    if (m_search.m_options.wholeWords && !m_search.boundedByNonWords(m_text, range))
        return false;
    if (!m_search.m_options.regularExpression) {
        m_lastPlain = range;
        return range.length == m_search.m_pattern.size() &&
               m_text.sliced(range.location, range.length)
                       .compare(m_search.m_pattern, m_search.m_options.caseSensitive
                                                        ? Qt::CaseSensitive
                                                        : Qt::CaseInsensitive) == 0;
    }
    if (!m_matcher || splitsPair(m_text, range.location) ||
        (m_search.m_foldLineEnds && splitsLineEnd(m_text, range.location)))
        return false;
    EdSearchBudget unbounded;
    if (m_matcher->run(m_search.m_expression->code, m_subject, toSubject(range.location),
                       PCRE2_ANCHORED, -1, unbounded) == Matcher::Found) {
        const qsizetype start = toText(m_matcher->start());
        const qsizetype end = toText(std::max(m_matcher->start(), m_matcher->end()));
        if (start == range.location && end == range.end())
            return true;
    }
    if (!m_search.m_movesStart)
        return false;
    // A match that keeps only its end (with \K) starts earlier than it says: it is one that a
    // search from before it finds, from ever further back.
    for (qsizetype window = 4096;; window *= 4) {
        const qsizetype from = characterStart(std::max(m_scope.location, range.location - window));
        for (qsizetype at = from;;) {
            const std::optional<CharRange> found = findForward(at, range.location);
            if (!found || found->location > range.location)
                break;
            if (*found == range)
                return true;
            at = nextSearchStart(*found);
        }
        if (from == m_scope.location)
            return false;
    }
}

QList<CharRange> EdTextSearch::Scanner::lastGroups() const
{
    if (!m_search.m_options.regularExpression)
        return {m_lastPlain};
    if (!m_keptGroups.isEmpty())
        return m_keptGroups;
    QList<CharRange> groups;
    if (!m_matcher)
        return groups;
    // Only \0 to \9 can be asked for.
    const int count = std::min(m_matcher->groups(), 10);
    groups.reserve(count);
    for (int g = 0; g < count; ++g) {
        const qsizetype s = m_matcher->start(g);
        const qsizetype e = m_matcher->end(g);
        if (s < 0 || e < s) {
            groups.append(CharRange{-1, 0});
            continue;
        }
        const qsizetype start = toText(s);
        groups.append(CharRange{start, toText(e) - start});
    }
    return groups;
}

QString EdTextSearch::Scanner::replacementOfLastMatch(const QString &replacementTemplate) const
{
    if (!m_search.m_options.regularExpression || !replacementTemplate.contains(u'\\'))
        return replacementTemplate;
    return expand(m_text, lastGroups(), replacementTemplate);
}

// ---- One-off searches --------------------------------------------------------------------------

std::optional<CharRange> EdTextSearch::findForward(QStringView text, qsizetype from,
                                                   CharRange scope) const
{
    if (!canSearch())
        return std::nullopt;
    return Scanner(*this, text, scope).findForward(from);
}

std::optional<CharRange> EdTextSearch::findBackward(QStringView text, qsizetype before,
                                                    CharRange scope) const
{
    if (!canSearch())
        return std::nullopt;
    return Scanner(*this, text, scope).findBackward(before);
}

QList<CharRange> EdTextSearch::findAll(QStringView text, CharRange scope, qsizetype limit,
                                       bool *tooComplex) const
{
    if (tooComplex)
        *tooComplex = false;
    if (!canSearch())
        return {};
    const Scanner scanner(*this, text, scope);
    return scanner.findAll(scanner.scope().location, limit, tooComplex);
}

bool EdTextSearch::isMatch(QStringView text, CharRange range, CharRange scope) const
{
    return canSearch() && Scanner(*this, text, scope).isMatch(range);
}

QString EdTextSearch::replacement(QStringView text, CharRange range, CharRange scope,
                                  const QString &replacementTemplate) const
{
    if (!m_options.regularExpression || !replacementTemplate.contains(u'\\'))
        return replacementTemplate;
    const Scanner scanner(*this, text, scope);
    if (scanner.isMatch(range))
        return scanner.replacementOfLastMatch(replacementTemplate);
    return replacementTemplate;
}

} // namespace editor
