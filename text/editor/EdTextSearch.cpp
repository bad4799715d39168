#include "text/editor/EdTextSearch.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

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

bool isSurrogate(char16_t c)
{
    return (c & 0xf800) == 0xd800;
}

/// Whether the text is well-formed UTF-16: every surrogate is half of a pair.
bool isWellFormed(QStringView text)
{
    const char16_t *d = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Most text has no surrogate at all: look at a stretch at a time, without a branch per
        // character, so that the compiler can compare many at once.
        const qsizetype stretch = std::min<qsizetype>(n - i, 256);
        bool any = false;
        for (qsizetype k = 0; k < stretch; ++k)
            any |= isSurrogate(d[i + k]);
        if (!any) {
            i += stretch;
            continue;
        }
        for (const qsizetype end = i + stretch; i < end; ++i) {
            if (!isSurrogate(d[i]))
                continue;
            if (!QChar::isHighSurrogate(d[i]) || i + 1 >= n || !QChar::isLowSurrogate(d[i + 1]))
                return false;
            ++i; // the pair's second half
        }
    }
    return true;
}

/// The text with every surrogate that is not half of a pair replaced by U+FFFD.
QString repaired(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

/// The pattern with its lines made to end where the editor ends them. The expression's own
/// newline convention is CR, LF or CR LF, which leaves out the editor's other two line ends, the
/// paragraph and the line separator (U+2029, U+2028): each `^` and `$` that anchors at line ends
/// also matches beside those, and each `.` outside a dot-matches-all setting does not match them.
/// The same characters elsewhere (escaped, quoted, in a class, in an option setting, a verb or a
/// comment, or where the pattern turns lines off) are left as they are.
QString withEditorLineEnds(const QString &pattern)
{
    static const QString lineStart = QStringLiteral("(?:^|(?<=[\\x{2028}\\x{2029}]))");
    static const QString lineEnd = QStringLiteral("(?:$|(?=[\\x{2028}\\x{2029}]))");
    static const QString withinLine = QStringLiteral("[^\\r\\n\\x{2028}\\x{2029}]");
    const QStringView p(pattern);
    const qsizetype n = p.size();
    QString out;
    out.reserve(n + 32);
    qsizetype i = 0;
    // Copies from i up to and including the next `close`, or to the end.
    auto copyThrough = [&](QStringView close) {
        const qsizetype end = p.indexOf(close, i);
        const qsizetype stop = end < 0 ? n : end + close.size();
        out += p.mid(i, stop - i);
        i = stop;
    };
    auto copyOne = [&] { out += p.at(i++); };
    // An escape, from its backslash.
    auto copyEscape = [&] {
        if (i + 1 < n && p.at(i + 1) == u'Q') {
            copyThrough(u"\\E");
            return;
        }
        copyOne();
        if (i >= n)
            return;
        const QChar what = p.at(i);
        copyOne();
        if (i >= n)
            return;
        if (what == u'c') {
            copyOne(); // \c^ is a control character
        } else if (QStringView(u"pPxoNgk").contains(what)) {
            // Arguments in braces or brackets: \p{^L}, \k<name>, \g'name', \g{-1}.
            const QChar open = p.at(i);
            if (open == u'{') {
                copyThrough(u"}");
            } else if (open == u'<' && what == u'k') {
                copyThrough(u">");
            } else if (open == u'\'' && (what == u'k' || what == u'g')) {
                copyOne();
                copyThrough(u"'");
            }
        }
    };
    // The settings that change what the three mean, in each group open around i.
    struct Modes
    {
        bool dotAll = false;
        bool lines = true;     // the expression is made with the multiline option
        bool extended = false; // `#` starts a comment that runs to the line's end
    };
    Modes modes;
    std::vector<Modes> outer;
    while (i < n) {
        const QChar c = p.at(i);
        if (c == u'\\') {
            copyEscape();
        } else if (c == u'[') {
            // A class; a `]` first in it (after its `^`, if any) is a member.
            copyOne();
            if (i < n && p.at(i) == u'^')
                copyOne();
            if (i < n && p.at(i) == u']')
                copyOne();
            while (i < n && p.at(i) != u']') {
                if (p.at(i) == u'\\')
                    copyEscape();
                else if (p.at(i) == u'[' && i + 1 < n && p.at(i + 1) == u':')
                    copyThrough(u":]"); // a named set such as [:alpha:]
                else
                    copyOne();
            }
            if (i < n)
                copyOne();
        } else if (p.mid(i).startsWith(u"(*") || p.mid(i).startsWith(u"(?#")) {
            copyThrough(u")"); // a verb such as (*UCP), or a comment
        } else if (p.mid(i).startsWith(u"(?")) {
            // Option letters, as in (?s), (?^i) or (?-s:...), where a `^` is not an anchor.
            out += p.mid(i, 2);
            i += 2;
            Modes setting = modes;
            bool off = false;
            while (i < n && (p.at(i).isLetter() || p.at(i) == u'^' || p.at(i) == u'-')) {
                if (p.at(i) == u'^')
                    setting = Modes{false, false, false}; // every option letter unset
                else if (p.at(i) == u'-')
                    off = true;
                else if (p.at(i) == u's')
                    setting.dotAll = !off;
                else if (p.at(i) == u'm')
                    setting.lines = !off;
                else if (p.at(i) == u'x')
                    setting.extended = !off;
                copyOne();
            }
            if (i < n && p.at(i) == u')') {
                modes = setting; // for the rest of the group around
                copyOne();
            } else {
                outer.push_back(modes);
                if (i < n && p.at(i) == u':')
                    modes = setting;
            }
        } else if (c == u'#' && modes.extended) {
            copyThrough(u"\n");
        } else if (c == u'(') {
            outer.push_back(modes);
            copyOne();
        } else if (c == u')') {
            if (!outer.empty()) {
                modes = outer.back();
                outer.pop_back();
            }
            copyOne();
        } else if ((c == u'^' || c == u'$') && modes.lines) {
            out += c == u'^' ? lineStart : lineEnd;
            ++i;
        } else if (c == u'.' && !modes.dotAll) {
            out += withinLine;
            ++i;
        } else {
            copyOne();
        }
    }
    return out;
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
        // Lines end where the editor ends them: a carriage return alone ends one too, and a
        // carriage return with its line feed is one line end, not two; the vertical tab, the
        // form feed and the next-line character, which the editor shows within a line, end none.
        m_expression =
            QRegularExpression(QStringLiteral("(*ANYCRLF)") + withEditorLineEnds(pattern), flags);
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

// ---- Scanner -----------------------------------------------------------------------------------

EdTextSearch::Scanner::Scanner(const EdTextSearch &search, QStringView text, CharRange scope)
    : m_search(search), m_text(text), m_scope(clampedScope(text, scope))
{
    if (!search.canSearch() || !search.m_options.regularExpression)
        return;
    // Matched without a check of its own, a subject must be well-formed: a lone surrogate
    // would have the expression read past the text. Such a one is rare; only then is the
    // scope copied, with U+FFFD in its place (one unit for one, so that offsets agree).
    m_subject = m_text.sliced(m_scope.location, m_scope.length);
    if (!isWellFormed(m_subject)) {
        m_repaired = repaired(m_subject);
        m_subject = m_repaired;
    }
}

QRegularExpressionMatch EdTextSearch::Scanner::matchAt(qsizetype at) const
{
    return m_search.m_expression.match(m_subject, at - m_scope.location,
                                       QRegularExpression::NormalMatch,
                                       QRegularExpression::AnchorAtOffsetMatchOption |
                                           QRegularExpression::DontCheckSubjectStringMatchOption);
}

std::optional<CharRange> EdTextSearch::Scanner::rawForward(qsizetype from) const
{
    if (from < m_scope.location || from > m_scope.end())
        return std::nullopt;
    if (m_search.m_options.regularExpression) {
        for (qsizetype at = from - m_scope.location;;) {
            const QRegularExpressionMatch match =
                m_search.m_expression.match(m_subject, at, QRegularExpression::NormalMatch,
                                            QRegularExpression::DontCheckSubjectStringMatchOption);
            if (!match.hasMatch())
                return std::nullopt;
            const qsizetype start = match.capturedStart();
            // A carriage return and line feed are one line end: nothing empty lies between
            // them (an expression sees a line end at the line feed alone too).
            if (match.capturedLength() == 0 && start > 0 && start < m_subject.size() &&
                m_subject[start - 1] == u'\r' && m_subject[start] == u'\n') {
                at = start + 1;
                continue;
            }
            return CharRange{m_scope.location + start, match.capturedLength()};
        }
    }
    const QStringView inScope = m_text.sliced(m_scope.location, m_scope.length);
    const qsizetype at = m_search.m_matcher.indexIn(inScope, from - m_scope.location);
    if (at < 0)
        return std::nullopt;
    return CharRange{m_scope.location + at, m_search.m_pattern.size()};
}

std::optional<CharRange> EdTextSearch::Scanner::findForward(qsizetype from) const
{
    if (!m_search.canSearch())
        return std::nullopt;
    qsizetype at = std::max(from, m_scope.location);
    while (at <= m_scope.end()) {
        const std::optional<CharRange> found = rawForward(at);
        if (!found)
            return std::nullopt;
        if (!m_search.m_options.wholeWords || m_search.boundedByNonWords(m_text, *found))
            return found;
        // Not a whole word: the next candidate starts one position further.
        at = found->location + 1;
    }
    return std::nullopt;
}

std::optional<CharRange> EdTextSearch::Scanner::findBackward(qsizetype before) const
{
    if (!m_search.canSearch())
        return std::nullopt;
    before = std::clamp(before, m_scope.location, m_scope.end());
    if (!m_search.m_options.regularExpression && !m_search.m_options.wholeWords) {
        // Plain text searches backwards directly.
        const qsizetype last = before - m_search.m_pattern.size();
        if (last < m_scope.location)
            return std::nullopt;
        const qsizetype at =
            m_text.sliced(m_scope.location, m_scope.length)
                .lastIndexOf(QStringView(m_search.m_pattern), last - m_scope.location,
                             m_search.m_options.caseSensitive ? Qt::CaseSensitive
                                                              : Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        return CharRange{m_scope.location + at, m_search.m_pattern.size()};
    }
    // Search forwards over a window before the position, widening it until a match shows up:
    // the cost stays near the distance to the match, not the length of the text.
    qsizetype window = 4096;
    while (true) {
        const qsizetype start = std::max(m_scope.location, before - window);
        std::optional<CharRange> last;
        qsizetype at = start;
        while (at <= before) {
            const std::optional<CharRange> found = findForward(at);
            if (!found || found->end() > before || found->location >= before)
                break;
            last = found;
            at = found->length > 0 ? found->end() : found->location + 1;
        }
        if (last)
            return last;
        if (start == m_scope.location)
            return std::nullopt;
        window *= 4;
    }
}

QList<CharRange> EdTextSearch::Scanner::findAll(qsizetype from, qsizetype limit) const
{
    QList<CharRange> matches;
    if (!m_search.canSearch())
        return matches;
    qsizetype at = std::max(from, m_scope.location);
    while (at <= m_scope.end() && (limit < 0 || matches.size() < limit)) {
        const std::optional<CharRange> found = findForward(at);
        if (!found)
            break;
        matches.append(*found);
        at = found->length > 0 ? found->end() : found->location + 1;
    }
    return matches;
}

bool EdTextSearch::Scanner::isMatch(CharRange range) const
{
    if (!m_search.canSearch() || range.location < 0 || range.end() > m_text.size())
        return false;
    if (range.location < m_scope.location || range.end() > m_scope.end())
        return false;
    if (m_search.m_options.wholeWords && !m_search.boundedByNonWords(m_text, range))
        return false;
    if (!m_search.m_options.regularExpression) {
        return range.length == m_search.m_pattern.size() &&
               m_text.sliced(range.location, range.length)
                       .compare(m_search.m_pattern, m_search.m_options.caseSensitive
                                                        ? Qt::CaseSensitive
                                                        : Qt::CaseInsensitive) == 0;
    }
    const QRegularExpressionMatch match = matchAt(range.location);
    return match.hasMatch() && match.capturedLength() == range.length;
}

QString EdTextSearch::Scanner::replacement(CharRange range,
                                           const QString &replacementTemplate) const
{
    if (!m_search.m_options.regularExpression || !replacementTemplate.contains(u'\\'))
        return replacementTemplate;
    const QRegularExpressionMatch match = matchAt(range.location);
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

QList<CharRange> EdTextSearch::findAll(QStringView text, CharRange scope, qsizetype limit) const
{
    if (!canSearch())
        return {};
    const Scanner scanner(*this, text, scope);
    return scanner.findAll(scanner.scope().location, limit);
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
    return Scanner(*this, text, scope).replacement(range, replacementTemplate);
}

} // namespace editor
