#pragma once

#include "platform/textkit/TextRange.h"

#include <QList>
#include <QString>
#include <QStringMatcher>

#include <memory>
#include <optional>
#include <vector>

namespace editor {

/// How a search pattern is matched.
struct EdFindOptions
{
    bool caseSensitive = false;
    /// A match must not have a word character (letter, digit, mark or underscore) right before
    /// or right after it.
    bool wholeWords = false;
    /// The pattern is a Perl-compatible regular expression. It sees each carriage return and
    /// line feed as one line feed: `\n`, `\R`, `\s`, a negated class, `^` and `$` take or leave
    /// the two together. `^` and `$` match at every line break the editor knows (line feed,
    /// carriage return, the two together, the paragraph and the line separator). A pattern that
    /// names the carriage return itself (`\r`, `\x0d`, a class holding it) sees the two
    /// characters apart, so that it may take the carriage return alone; a pattern that starts
    /// with a newline verb of its own, such as (*LF), keeps that convention.
    bool regularExpression = false;
    friend bool operator==(const EdFindOptions &, const EdFindOptions &) = default;
};

/**
 * How long a search may go on before it stops, to be taken up again in a later turn of the
 * event loop. A search stops between the attempts of a regular expression, never inside one,
 * and only once something has been done within the budget: a budget that is spent before it
 * starts still lets one attempt through. Without a time it never stops, but a single attempt that
 * goes on for too long ends the search all the same (`EdSearchStep::TooComplex`).
 *
 * On a busy machine a turn may take longer than its time: a search stops only once this thread
 * has also spent some of its own processor time on it, so that a small search always finishes.
 */
class EdSearchBudget
{
public:
    /// No time limit.
    EdSearchBudget();
    /// Spent @p nanoseconds from now.
    explicit EdSearchBudget(qint64 nanoseconds);

    bool isBounded() const { return m_deadline >= 0; }
    /// Whether the time is up, @p now being the monotonic clock's time in nanoseconds when
    /// the caller has read it already.
    bool isSpent(qint64 now = -1) const;
    /// Whether the search should stop now: the time is up and something was done in it.
    bool shouldStop() const { return m_progressed && isSpent(); }
    /// Something was searched within this budget: from now on it may stop.
    void markProgress() { m_progressed = true; }
    bool hasProgressed() const { return m_progressed; }
    /// The processor time this thread has spent since the budget was made.
    qint64 processorTimeSpent() const;

private:
    qint64 m_deadline = -1;
    qint64 m_cpuStart = 0;
    qint64 m_cpuMinimum = 0;
    bool m_progressed = false;
    mutable bool m_spent = false;
};

/// Where a search that may stop part way got to.
struct EdSearchStep
{
    enum Outcome
    {
        Found,
        NotFound,
        /// The budget was spent: the search goes on from `resume`.
        Paused,
        /// A match attempt at `resume` went past the matching limits or ran too long; nothing
        /// is known of the text from there on.
        TooComplex,
    };
    Outcome outcome = NotFound;
    textkit::CharRange match;
    qsizetype resume = 0;

    bool found() const { return outcome == Found; }
};

/**
 * A text as a regular expression reads it, checked once per version of the text rather than
 * once per search: the text itself when it is well-formed UTF-16 and, for a pattern that sees a
 * carriage return and line feed as one line feed, holds no such pair; or else a copy in which each
 * surrogate that is not half of a pair is U+FFFD (one unit for one) and, when asked, each carriage
 * return and line feed is one line feed. An edit checks, and changes, only the units around itself.
 */
class EdCheckedText
{
public:
    /// Forgets what it knew: the next `prepare()` checks the text whole.
    void reset();
    /// Checks the text whole, unless it is the text already checked the same way.
    void prepare(QStringView text, bool foldLineEnds = false);
    /// Whether it was prepared for a text of this length and followed each of its edits since.
    bool isPrepared(QStringView text) const { return m_prepared && m_length == text.size(); }
    /// Whether each carriage return and line feed reads as one line feed.
    bool foldsLineEnds() const { return m_fold; }
    /// Follows an edit of the text it was prepared for. @p text is the text after the edit,
    /// which replaced @p removed units at @p start with @p inserted units.
    void textDidChange(QStringView text, qsizetype start, qsizetype removed, qsizetype inserted);
    /// What a regular expression reads of @p text: the text itself or its copy.
    QStringView subject(QStringView text) const;
    /// Whether the text holds a surrogate that is not half of a pair.
    bool hasLoneSurrogates() const { return !m_lone.empty(); }
    /// Where each carriage return that a line feed follows stands, in order; kept only while
    /// line ends are folded.
    const std::vector<qsizetype> &pairs() const { return m_pairs; }

private:
    bool needsCopy() const { return !m_lone.empty() || (m_fold && !m_pairs.empty()); }
    void buildCopy(QStringView text);

    bool m_prepared = false;
    bool m_fold = false;
    qsizetype m_length = 0;
    /// Where the lone surrogates are, in order.
    std::vector<qsizetype> m_lone;
    std::vector<qsizetype> m_pairs;
    /// Kept only while there is something to repair or fold.
    QString m_copy;
};

/**
 * One compiled search over a text it never copies: every call takes a view of the text (the
 * storage's own string) and an optional scope inside it.
 *
 * A regular expression that can match the empty string finds empty matches, at most one at
 * each position between two characters: every search that starts from where an empty match was
 * found starts one whole character further (a surrogate pair, and a carriage return with its
 * line feed, being one), so no search loops and no empty match splits a character. No match
 * starts or ends inside a surrogate pair or between a carriage return and its line feed, except
 * that a pattern that names the carriage return may take it alone (and the line feed right after
 * it). A regular expression only sees its scope: `^`, `$`, look-behind and look-ahead stop at the
 * scope's edges, and an edge inside a pair moves in to the next whole character. It sees half of
 * a surrogate pair without its other half as U+FFFD, and a replacement copies that half as it is.
 */
class EdTextSearch
{
public:
    /**
     * Searches of one text that does not change while the scanner lives. For a regular
     * expression the text is checked once, here, instead of once per match, or not at all when
     * the caller hands over a check it keeps up with the text: so finding every match costs one
     * pass over the text, not one per match.
     */
    class Scanner
    {
    public:
        Scanner(const EdTextSearch &search, QStringView text, textkit::CharRange scope,
                const EdCheckedText *checked = nullptr);
        ~Scanner();
        Scanner(const Scanner &) = delete;
        Scanner &operator=(const Scanner &) = delete;

        textkit::CharRange scope() const { return m_scope; }

        /// The first match that starts at or after @p from (and at or before @p startLimit,
        /// when that is not negative), unless the budget runs out first. @p begun is where the
        /// search began, when it goes on from where an earlier step stopped (`Paused`): `\G`
        /// stands there, not at @p from.
        EdSearchStep findForward(qsizetype from, qsizetype startLimit, EdSearchBudget &budget,
                                 qsizetype begun = -1) const;
        /// A search for the last match before a position that can stop and go on.
        struct BackwardSearch
        {
            explicit BackwardSearch(qsizetype before = 0) : before(before) {}
            qsizetype before;
            qsizetype window = 4096;
            qsizetype start = -1;
            qsizetype at = -1;
            /// Where the search that goes on from `at` began.
            qsizetype begun = -1;
            std::optional<textkit::CharRange> last;
            QList<textkit::CharRange> lastGroups;
        };
        /// The last match that ends at or before `state.before` and starts before it.
        EdSearchStep findBackward(BackwardSearch &state, EdSearchBudget &budget) const;

        /// The same without a time limit; a search that is too complex finds nothing.
        std::optional<textkit::CharRange> findForward(qsizetype from,
                                                      qsizetype startLimit = -1) const;
        std::optional<textkit::CharRange> findBackward(qsizetype before) const;
        /// The matches from @p from on, in order, up to @p limit of them when it is not negative.
        /// @p tooComplex, when given, says whether a match attempt went past the limits, which
        /// ends the list early.
        QList<textkit::CharRange> findAll(qsizetype from, qsizetype limit = -1,
                                          bool *tooComplex = nullptr) const;

        /// Whether a match of the expression starts at @p range and is exactly @p range; for
        /// one that keeps only its end (`\K`), whether a search from before it finds it so.
        bool isMatch(textkit::CharRange range) const;
        /// The groups of the last match found (or checked with `isMatch`): the whole match
        /// first, then each captured group, empty and at -1 when it took nothing. For a plain
        /// search, the match alone.
        QList<textkit::CharRange> lastGroups() const;
        /// What replaces the last match found (or checked with `isMatch`).
        QString replacementOfLastMatch(const QString &replacementTemplate) const;

        /// Where the search goes on after @p match: its end, or one whole character past an
        /// empty one.
        qsizetype nextSearchStart(textkit::CharRange match) const;
        /// @p position, moved back to the start of the character it is inside of (the high
        /// half of a surrogate pair, the carriage return of a carriage return and line feed):
        /// where a search window may start.
        qsizetype characterStart(qsizetype position) const;

    private:
        struct Matcher;
        EdSearchStep rawForward(qsizetype from, qsizetype startLimit, EdSearchBudget &budget,
                                qsizetype begun) const;
        EdSearchStep plainForward(qsizetype from, qsizetype startLimit,
                                  EdSearchBudget &budget) const;
        /// Whether a position lies between a carriage return and its line feed.
        bool insideLineEnd(qsizetype position) const;
        /// Where a position of the subject lies in the text.
        qsizetype toText(qsizetype position) const;
        /// Where a position of the text lies in the subject; one between a carriage return and
        /// its line feed goes after them, or before them with @p down.
        qsizetype toSubject(qsizetype position, bool down = false) const;

        const EdTextSearch &m_search;
        QStringView m_text;
        textkit::CharRange m_scope;
        /// The scope as a regular expression sees it: its characters, or a repaired copy.
        QStringView m_subject;
        QString m_copy;
        /// The pairs folded in the subject, where their carriage returns stand in the text.
        const qsizetype *m_pairs = nullptr;
        qsizetype m_pairCount = 0;
        std::vector<qsizetype> m_ownPairs;
        std::unique_ptr<Matcher> m_matcher;
        /// A plain search's last match.
        mutable textkit::CharRange m_lastPlain;
        /// The groups of the last match, kept where the matcher has moved on since.
        mutable QList<textkit::CharRange> m_keptGroups;
    };

    EdTextSearch() = default;
    EdTextSearch(const QString &pattern, const EdFindOptions &options);

    QString pattern() const { return m_pattern; }
    EdFindOptions options() const { return m_options; }
    /// An empty pattern finds nothing.
    bool isEmpty() const { return m_pattern.isEmpty(); }
    /// False for an invalid regular expression; `errorString()` says why.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    /// Neither empty nor invalid.
    bool canSearch() const { return !isEmpty() && isValid(); }
    /// Whether the expression reads each carriage return and line feed as one line feed.
    bool foldsLineEnds() const { return m_foldLineEnds; }

    /// The first match that starts at or after @p from inside @p scope.
    std::optional<textkit::CharRange> findForward(QStringView text, qsizetype from,
                                                  textkit::CharRange scope) const;
    /// The last match that ends at or before @p before inside @p scope and starts before it.
    std::optional<textkit::CharRange> findBackward(QStringView text, qsizetype before,
                                                   textkit::CharRange scope) const;
    /// Every match inside @p scope, in order; at most @p limit of them when it is not negative.
    /// @p tooComplex, when given, says whether the list ended early at a match attempt that
    /// went past the limits.
    QList<textkit::CharRange> findAll(QStringView text, textkit::CharRange scope,
                                      qsizetype limit = -1, bool *tooComplex = nullptr) const;
    /// Whether @p range is exactly a match.
    bool isMatch(QStringView text, textkit::CharRange range, textkit::CharRange scope) const;
    /// The text that replaces the match @p range, as a search of the scope finds it. For a
    /// regular expression, `\0` to `\9` stand for the match and its captured groups, `\n` and
    /// `\t` for a line feed and a tab, `\\` for a backslash; any other character after a
    /// backslash stands for itself. Plain searches take the template as it is.
    QString replacement(QStringView text, textkit::CharRange range, textkit::CharRange scope,
                        const QString &replacementTemplate) const;
    /// The template filled in with the groups of a match in @p text (see `replacement()`).
    static QString expand(QStringView text, const QList<textkit::CharRange> &groups,
                          const QString &replacementTemplate);

private:
    class Expression;
    bool boundedByNonWords(QStringView text, textkit::CharRange range) const;

    QString m_pattern;
    EdFindOptions m_options;
    QString m_error;
    std::shared_ptr<const Expression> m_expression;
    /// A carriage return and its line feed are one line end, with nothing between them.
    bool m_lineEndPairsWhole = true;
    /// The expression sees each carriage return and line feed as one line feed.
    bool m_foldLineEnds = false;
    /// The expression asks where the search began (`\G`).
    bool m_asksWhereSearchBegan = false;
    /// The expression may report a later start than its match has (`\K`).
    bool m_movesStart = false;
    QStringMatcher m_matcher;
};

} // namespace editor
