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
    /// The pattern is a Perl-compatible regular expression; `^` and `$` match at every line
    /// break the editor knows (line feed, carriage return alone or before a line feed, and the
    /// paragraph separator), and at the line separator, where lines break too, but never
    /// between a carriage return and its line feed. A pattern that starts with a newline verb of
    /// its own, such as (*LF), keeps that convention.
    bool regularExpression = false;
    friend bool operator==(const EdFindOptions &, const EdFindOptions &) = default;
};

/**
 * A text as a regular expression reads it, checked once per version of the text rather than
 * once per search: the text itself when it is well-formed UTF-16, or else a copy in which each
 * surrogate that is not half of a pair is U+FFFD (one unit for one, so that offsets agree). An
 * edit checks, and repairs, only the units around itself.
 */
class EdCheckedText
{
public:
    /// Forgets what it knew: the next `prepare()` checks the text whole.
    void reset();
    /// Checks the text whole, unless it is the text already checked.
    void prepare(QStringView text);
    /// Whether it was prepared for a text of this length and followed each of its edits since.
    bool isPrepared(QStringView text) const { return m_prepared && m_length == text.size(); }
    /// Follows an edit of the text it was prepared for. @p text is the text after the edit,
    /// which replaced @p removed units at @p start with @p inserted units.
    void textDidChange(QStringView text, qsizetype start, qsizetype removed, qsizetype inserted);
    /// What a regular expression reads of @p text: the text itself or its repaired copy.
    QStringView subject(QStringView text) const;
    /// Whether the text holds a surrogate that is not half of a pair.
    bool hasLoneSurrogates() const { return !m_lone.empty(); }

private:
    bool m_prepared = false;
    qsizetype m_length = 0;
    /// Where the lone surrogates are, in order; the copy is kept only while there are some.
    std::vector<qsizetype> m_lone;
    QString m_repaired;
};

/**
 * One compiled search over a text it never copies: every call takes a view of the text (the
 * storage's own string) and an optional scope inside it.
 *
 * A regular expression that can match the empty string finds empty matches, at most one at
 * each position between two characters: every search that starts from where an empty match was
 * found starts one whole character further (a surrogate pair, and a carriage return with its
 * line feed, being one), so no search loops and no empty match splits a character. A regular
 * expression only sees its scope: `^`, `$`, look-behind and look-ahead stop at the scope's
 * edges, and an edge inside a surrogate pair moves in to the next whole character. It sees half
 * of a surrogate pair without its other half as U+FFFD, and a replacement copies that half as it
 * is.
 */
class EdTextSearch
{
public:
    /**
     * Searches of one text that does not change while the scanner lives. For a regular
     * expression the text is checked for well-formed UTF-16 once, here, instead of once per
     * match, or not at all when the caller hands over a check it keeps up with the text: so
     * finding every match costs one pass over the text, not one per match.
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
        /// when that is not negative).
        std::optional<textkit::CharRange> findForward(qsizetype from,
                                                      qsizetype startLimit = -1) const;
        std::optional<textkit::CharRange> findBackward(qsizetype before) const;
        /// The matches from @p from on, in order, up to @p limit of them when it is not negative.
        QList<textkit::CharRange> findAll(qsizetype from, qsizetype limit = -1) const;
        bool isMatch(textkit::CharRange range) const;
        QString replacement(textkit::CharRange range, const QString &replacementTemplate) const;
        /// Where the search goes on after @p match: its end, or one whole character past an
        /// empty one.
        qsizetype nextSearchStart(textkit::CharRange match) const;
        /// @p position, moved back to the start of the character it is inside of (the high
        /// half of a surrogate pair, the carriage return of a carriage return and line feed):
        /// where a search window may start.
        qsizetype characterStart(qsizetype position) const;

    private:
        struct Matcher;
        std::optional<textkit::CharRange> rawForward(qsizetype from, qsizetype startLimit) const;
        /// The match of the expression that starts exactly at @p at, as offsets of the subject.
        bool matchAt(qsizetype at) const;

        const EdTextSearch &m_search;
        QStringView m_text;
        textkit::CharRange m_scope;
        /// The scope as a regular expression sees it: its characters, or a repaired copy.
        QStringView m_subject;
        QString m_repaired;
        std::unique_ptr<Matcher> m_matcher;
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

    /// The first match that starts at or after @p from inside @p scope.
    std::optional<textkit::CharRange> findForward(QStringView text, qsizetype from,
                                                  textkit::CharRange scope) const;
    /// The last match that ends at or before @p before inside @p scope and starts before it.
    std::optional<textkit::CharRange> findBackward(QStringView text, qsizetype before,
                                                   textkit::CharRange scope) const;
    /// Every match inside @p scope, in order; at most @p limit of them when it is not negative.
    QList<textkit::CharRange> findAll(QStringView text, textkit::CharRange scope,
                                      qsizetype limit = -1) const;
    /// Whether @p range is exactly a match.
    bool isMatch(QStringView text, textkit::CharRange range, textkit::CharRange scope) const;
    /// The text that replaces the match @p range. For a regular expression, `\0` to `\9` stand
    /// for the captured groups, `\n` and `\t` for a line feed and a tab, `\\` for a backslash;
    /// any other character after a backslash stands for itself. Plain searches take the template
    /// as it is.
    QString replacement(QStringView text, textkit::CharRange range, textkit::CharRange scope,
                        const QString &replacementTemplate) const;

private:
    class Expression;
    bool boundedByNonWords(QStringView text, textkit::CharRange range) const;

    QString m_pattern;
    EdFindOptions m_options;
    QString m_error;
    std::shared_ptr<const Expression> m_expression;
    /// A carriage return and its line feed are one line end, with nothing between them.
    bool m_lineEndPairsWhole = true;
    QStringMatcher m_matcher;
};

} // namespace editor
