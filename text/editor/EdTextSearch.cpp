#include "text/editor/EdTextSearch.h"

#include <QCoreApplication>

#include <algorithm>

namespace editor {

using textkit::CharRange;

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

CharRange clampedScope(QStringView text, CharRange scope)
{
    const qsizetype start = std::clamp<qsizetype>(scope.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(scope.end(), start, text.size());
    return {start, end - start};
}
} // namespace

EdTextSearch::EdTextSearch(const QString &pattern, const EdFindOptions &options)
    : m_pattern(pattern), m_options(options)
{
    if (m_pattern.isEmpty())
        return;
    if (options.regularExpression) {
        QRegularExpression::PatternOptions flags = QRegularExpression::MultilineOption;
        if (!options.caseSensitive)
            flags |= QRegularExpression::CaseInsensitiveOption;
        m_expression = QRegularExpression(pattern, flags);
        if (!m_expression.isValid()) {
            m_error = QCoreApplication::translate("EdFindBar", "Invalid regular expression: %1")
                          .arg(m_expression.errorString());
            return;
        }
        m_expression.optimize();
    } else {
        m_matcher = QStringMatcher(pattern,
                                   options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
}

bool EdTextSearch::boundedByNonWords(QStringView text, CharRange range) const
{
    if (range.location > 0 && isWordCharacter(text.at(range.location - 1)))
        return false;
    if (range.end() < text.size() && isWordCharacter(text.at(range.end())))
        return false;
    return true;
}

std::optional<CharRange> EdTextSearch::rawForward(QStringView text, qsizetype from,
                                                  CharRange scope) const
{
    if (from < scope.location || from > scope.end())
        return std::nullopt;
    const QStringView inScope = text.sliced(scope.location, scope.length);
    if (m_options.regularExpression) {
        const QRegularExpressionMatch match = m_expression.match(inScope, from - scope.location);
        if (!match.hasMatch())
            return std::nullopt;
        return CharRange{scope.location + match.capturedStart(), match.capturedLength()};
    }
    const qsizetype at = m_matcher.indexIn(inScope, from - scope.location);
    if (at < 0)
        return std::nullopt;
    return CharRange{scope.location + at, m_pattern.size()};
}

std::optional<CharRange> EdTextSearch::findForward(QStringView text, qsizetype from,
                                                   CharRange scope) const
{
    if (!canSearch())
        return std::nullopt;
    scope = clampedScope(text, scope);
    qsizetype at = std::max(from, scope.location);
    while (at <= scope.end()) {
        const std::optional<CharRange> found = rawForward(text, at, scope);
        if (!found)
            return std::nullopt;
        if (!m_options.wholeWords || boundedByNonWords(text, *found))
            return found;
        // Not a whole word: the next candidate starts one position further.
        at = found->location + 1;
    }
    return std::nullopt;
}

std::optional<CharRange> EdTextSearch::findBackward(QStringView text, qsizetype before,
                                                    CharRange scope) const
{
    if (!canSearch())
        return std::nullopt;
    scope = clampedScope(text, scope);
    before = std::clamp(before, scope.location, scope.end());
    if (!m_options.regularExpression && !m_options.wholeWords) {
        // Plain text searches backwards directly.
        const qsizetype last = before - m_pattern.size();
        if (last < scope.location)
            return std::nullopt;
        const qsizetype at =
            text.sliced(scope.location, scope.length)
                .lastIndexOf(QStringView(m_pattern), last - scope.location,
                             m_options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        return CharRange{scope.location + at, m_pattern.size()};
    }
    // Search forwards over a window before the position, widening it until a match shows up:
    // the cost stays near the distance to the match, not the length of the text.
    qsizetype window = 4096;
    while (true) {
        const qsizetype start = std::max(scope.location, before - window);
        std::optional<CharRange> last;
        qsizetype at = start;
        while (at <= before) {
            const std::optional<CharRange> found = findForward(text, at, scope);
            if (!found || found->end() > before || found->location >= before)
                break;
            last = found;
            at = found->length > 0 ? found->end() : found->location + 1;
        }
        if (last)
            return last;
        if (start == scope.location)
            return std::nullopt;
        window *= 4;
    }
}

QList<CharRange> EdTextSearch::findAll(QStringView text, CharRange scope, qsizetype limit) const
{
    QList<CharRange> matches;
    if (!canSearch())
        return matches;
    scope = clampedScope(text, scope);
    qsizetype at = scope.location;
    while (at <= scope.end() && (limit < 0 || matches.size() < limit)) {
        const std::optional<CharRange> found = findForward(text, at, scope);
        if (!found)
            break;
        matches.append(*found);
        at = found->length > 0 ? found->end() : found->location + 1;
    }
    return matches;
}

bool EdTextSearch::isMatch(QStringView text, CharRange range, CharRange scope) const
{
    if (!canSearch() || range.location < 0 || range.end() > text.size())
        return false;
    scope = clampedScope(text, scope);
    if (range.location < scope.location || range.end() > scope.end())
        return false;
    if (m_options.wholeWords && !boundedByNonWords(text, range))
        return false;
    if (!m_options.regularExpression) {
        return range.length == m_pattern.size() &&
               text.sliced(range.location, range.length)
                       .compare(m_pattern, m_options.caseSensitive ? Qt::CaseSensitive
                                                                   : Qt::CaseInsensitive) == 0;
    }
    const QRegularExpressionMatch match = m_expression.match(
        text.sliced(scope.location, scope.length), range.location - scope.location,
        QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() && match.capturedLength() == range.length;
}

QString EdTextSearch::replacement(QStringView text, CharRange range, CharRange scope,
                                  const QString &replacementTemplate) const
{
    if (!m_options.regularExpression || !replacementTemplate.contains(u'\\'))
        return replacementTemplate;
    scope = clampedScope(text, scope);
    const QRegularExpressionMatch match = m_expression.match(
        text.sliced(scope.location, scope.length), range.location - scope.location,
        QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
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
            if (match.hasMatch() && group <= match.lastCapturedIndex())
                out += match.capturedView(group);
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

} // namespace editor
