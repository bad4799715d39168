#pragma once

#include "platform/textkit/TextRange.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>

#include <optional>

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
    /// paragraph separator), and at the line separator, where lines break too.
    bool regularExpression = false;
    friend bool operator==(const EdFindOptions &, const EdFindOptions &) = default;
};

/**
 * One compiled search over a text it never copies: every call takes a view of the text (the
 * storage's own string) and an optional scope inside it.
 *
 * A regular expression that can match the empty string finds empty matches, at most one at
 * each position: every search that starts from where an empty match was found starts one
 * position further, so no search loops. A regular expression only sees its scope: `^`, `$`,
 * look-behind and look-ahead stop at the scope's edges. It sees half of a surrogate pair
 * without its other half as U+FFFD.
 */
class EdTextSearch
{
public:
    /**
     * Searches of one text that does not change while the scanner lives. For a regular
     * expression the text is checked for well-formed UTF-16 once, here, instead of once per
     * match: so finding every match costs one pass over the text, not one per match.
     */
    class Scanner
    {
    public:
        Scanner(const EdTextSearch &search, QStringView text, textkit::CharRange scope);

        textkit::CharRange scope() const { return m_scope; }
        std::optional<textkit::CharRange> findForward(qsizetype from) const;
        std::optional<textkit::CharRange> findBackward(qsizetype before) const;
        /// The matches from @p from on, in order, up to @p limit of them when it is not negative.
        QList<textkit::CharRange> findAll(qsizetype from, qsizetype limit = -1) const;
        bool isMatch(textkit::CharRange range) const;
        QString replacement(textkit::CharRange range, const QString &replacementTemplate) const;

    private:
        std::optional<textkit::CharRange> rawForward(qsizetype from) const;
        QRegularExpressionMatch matchAt(qsizetype at) const;

        const EdTextSearch &m_search;
        QStringView m_text;
        textkit::CharRange m_scope;
        /// The scope as a regular expression sees it: its characters, or a repaired copy.
        QStringView m_subject;
        QString m_repaired;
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
    bool boundedByNonWords(QStringView text, textkit::CharRange range) const;

    QString m_pattern;
    EdFindOptions m_options;
    QString m_error;
    QRegularExpression m_expression;
    QStringMatcher m_matcher;
};

} // namespace editor
