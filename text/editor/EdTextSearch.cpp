#include "text/editor/EdTextSearch.h"

#include <QCoreApplication>
#include <QStringList>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <vector>

namespace editor {

using textkit::CharRange;

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

bool splitsPair(QStringView text, qsizetype position);

/// The scope inside the text, of whole characters: an edge inside a surrogate pair moves in,
/// so that no match takes half of the pair.
CharRange clampedScope(QStringView text, CharRange scope)
{
    qsizetype start = std::clamp<qsizetype>(scope.location, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(scope.end(), start, text.size());
    if (splitsPair(text, start))
        ++start;
    if (end > start && splitsPair(text, end))
        --end;
    end = std::max(start, end);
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

/// Whether a position lies between the two halves of a surrogate pair.
bool splitsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate() &&
           text[position].isLowSurrogate();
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

/// The newline convention the pattern sets itself, with a verb such as (*LF) among those it
/// starts with (the last one counts), or nothing.
QString ownNewlineConvention(QStringView pattern)
{
    static const QStringList conventions = {QStringLiteral("CR"),   QStringLiteral("LF"),
                                            QStringLiteral("CRLF"), QStringLiteral("ANYCRLF"),
                                            QStringLiteral("ANY"),  QStringLiteral("NUL")};
    QString own;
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
            own = verb.toString();
        i = close + 1;
    }
    return own;
}

/// The pattern with its lines made to end where the editor ends them (@p editor), or only with
/// a carriage return and line feed kept whole, for a pattern whose own convention makes them one
/// line end (the place between them is a line's end and start for the expression all the same).
/// The expression's own
/// newline convention is CR, LF or CR LF, which leaves out the editor's other two line ends, the
/// paragraph and the line separator (U+2029, U+2028), and takes the place between a carriage
/// return and its line feed for a line's end and a line's start too. So each `^`, `$` and `\Z`
/// that anchors at line ends also matches beside those separators and never between the two
/// halves of a carriage return and line feed; each `.` outside a dot-matches-all setting, and
/// each `\N`, matches none of the four; and a comment of extended mode ends at any of them. The
/// same characters elsewhere (escaped, quoted, in a class, in an option setting or a verb) are
/// left as they are.
QString withLineEnds(const QString &pattern, bool editor)
{
    // Not between a carriage return and its line feed.
    static const QString whole = QStringLiteral("(?!(?<=\\r)\\n)");
    static const QString editorLineStart =
        QStringLiteral("(?:^%1|(?<=[\\x{2028}\\x{2029}])(?!\\z))").arg(whole);
    static const QString editorLineEnd =
        QStringLiteral("(?:$%1|(?=[\\x{2028}\\x{2029}]))").arg(whole);
    static const QString editorTextEnd =
        QStringLiteral("(?:\\Z%1|(?=[\\x{2028}\\x{2029}]\\z))").arg(whole);
    static const QString wholeLineStart = QStringLiteral("(?:^%1)").arg(whole);
    static const QString wholeLineEnd = QStringLiteral("(?:$%1)").arg(whole);
    static const QString wholeTextEnd = QStringLiteral("(?:\\Z%1)").arg(whole);
    const QString &lineStart = editor ? editorLineStart : wholeLineStart;
    const QString &lineEnd = editor ? editorLineEnd : wholeLineEnd;
    const QString &textEnd = editor ? editorTextEnd : wholeTextEnd;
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
    // An escape, from its backslash; outside a class \N and \Z are what lines make them.
    auto copyEscape = [&](bool inClass) {
        if (i + 1 < n && p.at(i + 1) == u'Q') {
            copyThrough(u"\\E");
            return;
        }
        if (editor && !inClass && i + 1 < n && p.at(i + 1) == u'N' &&
            !p.mid(i + 2).startsWith(u"{U+")) {
            out += withinLine; // \N{3} is three of them
            i += 2;
            return;
        }
        if (!inClass && i + 1 < n && p.at(i + 1) == u'Z') {
            out += textEnd;
            i += 2;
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
    // Where a comment may end: at the editor's line ends, or at the first character that is
    // a line end in any convention.
    const auto isLineEnd = [editor](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
               (!editor && (c == u'\v' || c == u'\f' || c == QChar(0x85)));
    };
    while (i < n) {
        const QChar c = p.at(i);
        if (c == u'\\') {
            copyEscape(false);
        } else if (c == u'[') {
            // A class; a `]` first in it (after its `^`, if any) is a member.
            copyOne();
            if (i < n && p.at(i) == u'^')
                copyOne();
            if (i < n && p.at(i) == u']')
                copyOne();
            while (i < n && p.at(i) != u']') {
                if (p.at(i) == u'\\')
                    copyEscape(true);
                else if (p.at(i) == u'[' && i + 1 < n && p.at(i + 1) == u':')
                    copyThrough(u":]"); // a named set such as [:alpha:]
                else
                    copyOne();
            }
            if (i < n)
                copyOne();
        } else if (p.mid(i).startsWith(u"(*")) {
            // A group named in words, such as (*pla:...) or (*atomic:...), holds a pattern;
            // a verb such as (*UCP) or (*MARK:name) does not.
            qsizetype k = i + 2;
            while (k < n && ((p.at(k) >= u'a' && p.at(k) <= u'z') || p.at(k) == u'_'))
                ++k;
            if (k > i + 2 && k < n && p.at(k) == u':') {
                outer.push_back(modes);
                out += p.mid(i, k + 1 - i);
                i = k + 1;
            } else {
                copyThrough(u")");
            }
        } else if (p.mid(i).startsWith(u"(?#")) {
            copyThrough(u")"); // a comment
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
            // A comment runs to the end of its line, whichever line end that is; it is left
            // out, so that the expression does not have to agree on where that is. Under the
            // pattern's own convention it stays, and ends where the expression ends it.
            const qsizetype start = i;
            while (i < n && !isLineEnd(p.at(i)))
                ++i;
            if (!editor)
                out += p.mid(start, i - start);
        } else if (c == u'(') {
            outer.push_back(modes);
            copyOne();
        } else if (c == u')') {
            if (!outer.empty()) {
                modes = outer.back();
                outer.pop_back();
            }
            copyOne();
        } else if (c == u'^' && modes.lines) {
            out += lineStart;
            ++i;
        } else if (c == u'$') {
            // Without lines, `$` is the end of the text or the place before a line end that ends
            // it, as `\Z` is.
            out += modes.lines ? lineEnd : textEnd;
            ++i;
        } else if (c == u'.' && !modes.dotAll && editor) {
            out += withinLine;
            ++i;
        } else {
            copyOne();
        }
    }
    return out;
}
} // namespace

// ---- Checked text ------------------------------------------------------------------------------

void EdCheckedText::reset()
{
    m_prepared = false;
    m_length = 0;
    m_lone.clear();
    m_repaired = QString();
}

void EdCheckedText::prepare(QStringView text)
{
    if (isPrepared(text))
        return;
    reset();
    m_prepared = true;
    m_length = text.size();
    if (isWellFormed(text))
        return;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLoneSurrogate(text, i))
            m_lone.push_back(i);
    }
    m_repaired = repaired(text);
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
    m_length = text.size();
    const qsizetype delta = inserted - removed;
    // Whether a unit pairs can change only for the new units and the one on each side.
    const qsizetype from = std::max<qsizetype>(0, start - 1);
    const qsizetype to = std::min(text.size(), start + inserted + 1);
    std::vector<qsizetype> lone;
    lone.reserve(m_lone.size());
    auto it = m_lone.begin();
    for (; it != m_lone.end() && *it < from; ++it)
        lone.push_back(*it);
    bool any = false;
    for (qsizetype i = from; i < to; ++i) {
        // Most edits hold no surrogate: look closer only when one is there.
        any |= QChar::isSurrogate(text[i].unicode());
    }
    if (any) {
        for (qsizetype i = from; i < to; ++i) {
            if (isLoneSurrogate(text, i))
                lone.push_back(i);
        }
    }
    for (; it != m_lone.end(); ++it) {
        if (*it >= start + removed + 1)
            lone.push_back(*it + delta);
    }
    const bool hadCopy = !m_lone.empty();
    m_lone = std::move(lone);
    if (m_lone.empty()) {
        m_repaired = QString();
        return;
    }
    if (!hadCopy) {
        m_repaired = text.toString();
        for (const qsizetype i : m_lone)
            m_repaired[i] = QChar::ReplacementCharacter;
        return;
    }
    m_repaired.replace(start, removed, text.sliced(start, inserted).toString());
    for (qsizetype i = from; i < to; ++i)
        m_repaired[i] = isLoneSurrogate(text, i) ? QChar(QChar::ReplacementCharacter) : text[i];
}

QStringView EdCheckedText::subject(QStringView text) const
{
    return m_lone.empty() ? text : QStringView(m_repaired);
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

/// One scanner's matching state: the match's offsets, and how far a match may start.
struct EdTextSearch::Scanner::Matcher
{
    explicit Matcher(const pcre2_code *code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)),
          context(pcre2_match_context_create(nullptr))
    {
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
    bool run(const pcre2_code *code, QStringView subject, qsizetype at, uint32_t options,
             qsizetype startLimit)
    {
        if (!data || !context)
            return false;
        static const char16_t nothing[1] = {0};
        const auto *units = subject.isEmpty() ? nothing : subject.utf16();
        pcre2_set_offset_limit(context, startLimit < 0 ? PCRE2_UNSET : PCRE2_SIZE(startLimit));
        for (;;) {
            const int rc =
                pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(units), PCRE2_SIZE(subject.size()),
                            PCRE2_SIZE(at), options | PCRE2_NO_UTF_CHECK, data, context);
            // An expression that needs more room than the machine stack gives it gets a stack
            // of its own, once.
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !stack) {
                stack = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
                if (!stack)
                    return false;
                pcre2_jit_stack_assign(context, nullptr, stack);
                continue;
            }
            // Any other failure (the expression backtracks without end) finds nothing.
            return rc >= 0;
        }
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
};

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
    // feed and the next-line character, which the editor shows within a line, end none. A
    // pattern that names its own convention, with (*LF) or the like, keeps it.
    const QString own = ownNewlineConvention(pattern);
    const bool editorLineEnds = own.isEmpty();
    m_lineEndPairsWhole = own.isEmpty() || own == QStringLiteral("CRLF") ||
                          own == QStringLiteral("ANYCRLF") || own == QStringLiteral("ANY");
    const QString source = m_lineEndPairsWhole ? withLineEnds(pattern, editorLineEnds) : pattern;
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    // \C matches half of a surrogate pair: a replacement would split the character.
    uint32_t flags = PCRE2_UTF | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT | PCRE2_NEVER_BACKSLASH_C;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.utf16()), PCRE2_SIZE(source.size()),
                      flags, &error, &errorOffset, context);
    pcre2_compile_context_free(context);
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

// ---- Scanner -----------------------------------------------------------------------------------

EdTextSearch::Scanner::Scanner(const EdTextSearch &search, QStringView text, CharRange scope,
                               const EdCheckedText *checked)
    : m_search(search), m_text(text), m_scope(clampedScope(text, scope))
{
    if (!search.canSearch() || !search.m_expression)
        return;
    m_matcher = std::make_unique<Matcher>(search.m_expression->code);
    // Matched without a check of its own, a subject must be well-formed: a lone surrogate
    // would have the expression read past the text. A check kept with the text serves when
    // the scope does not cut a pair in two; otherwise the scope is checked here, and only when
    // it holds a lone surrogate is it copied, with U+FFFD in its place.
    const bool cutsPair = splitsPair(text, m_scope.location) || splitsPair(text, m_scope.end());
    if (checked && checked->isPrepared(text) && !cutsPair) {
        m_subject = checked->subject(text).sliced(m_scope.location, m_scope.length);
        return;
    }
    m_subject = m_text.sliced(m_scope.location, m_scope.length);
    if (!isWellFormed(m_subject)) {
        m_repaired = repaired(m_subject);
        m_subject = m_repaired;
    }
}

EdTextSearch::Scanner::~Scanner() = default;

bool EdTextSearch::Scanner::matchAt(qsizetype at) const
{
    if (!m_matcher || at < m_scope.location || at > m_scope.end() || splitsPair(m_text, at))
        return false;
    return m_matcher->run(m_search.m_expression->code, m_subject, at - m_scope.location,
                          PCRE2_ANCHORED, -1);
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
    else if (m_search.m_lineEndPairsWhole && m_text[at - 1] == u'\r' && m_text[at] == u'\n')
        ++at;
    return at;
}

qsizetype EdTextSearch::Scanner::characterStart(qsizetype position) const
{
    if (position <= m_scope.location || position >= m_scope.end())
        return position;
    if (splitsPair(m_text, position))
        return position - 1;
    if (m_search.m_options.regularExpression && m_search.m_lineEndPairsWhole &&
        m_text[position - 1] == u'\r' && m_text[position] == u'\n')
        return position - 1;
    return position;
}

std::optional<CharRange> EdTextSearch::Scanner::rawForward(qsizetype from,
                                                           qsizetype startLimit) const
{
    if (from < m_scope.location || from > m_scope.end())
        return std::nullopt;
    if (startLimit >= 0 && startLimit < from)
        return std::nullopt;
    if (m_search.m_options.regularExpression) {
        if (!m_matcher)
            return std::nullopt;
        // No character starts inside a pair, nor between a carriage return and its line feed:
        // the search starts after it.
        if (characterStart(from) != from)
            ++from;
        const qsizetype limit = startLimit < 0 ? -1 : startLimit - m_scope.location;
        if (!m_matcher->run(m_search.m_expression->code, m_subject, from - m_scope.location, 0,
                            limit))
            return std::nullopt;
        const qsizetype start = m_matcher->start();
        const qsizetype end = std::max(start, m_matcher->end());
        return CharRange{m_scope.location + start, end - start};
    }
    // A limit on where a match starts bounds the text looked at as well.
    const qsizetype reach =
        startLimit < 0
            ? m_scope.length
            : std::min(m_scope.length, startLimit - m_scope.location + m_search.m_pattern.size());
    const QStringView inScope = m_text.sliced(m_scope.location, reach);
    const qsizetype at = m_search.m_matcher.indexIn(inScope, from - m_scope.location);
    if (at < 0)
        return std::nullopt;
    return CharRange{m_scope.location + at, m_search.m_pattern.size()};
}

std::optional<CharRange> EdTextSearch::Scanner::findForward(qsizetype from,
                                                            qsizetype startLimit) const
{
    if (!m_search.canSearch())
        return std::nullopt;
    qsizetype at = std::max(from, m_scope.location);
    while (at <= m_scope.end()) {
        const std::optional<CharRange> found = rawForward(at, startLimit);
        if (!found)
            return std::nullopt;
        if (!m_search.m_options.wholeWords || m_search.boundedByNonWords(m_text, *found))
            return found;
        // Not a whole word: the next candidate starts one character further.
        at = nextSearchStart(CharRange{found->location, 0});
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
    // the cost stays near the distance to the match, not the length of the text. Each window
    // starts where a character does.
    qsizetype window = 4096;
    while (true) {
        const qsizetype start = characterStart(std::max(m_scope.location, before - window));
        std::optional<CharRange> last;
        qsizetype at = start;
        while (at <= before) {
            const std::optional<CharRange> found = findForward(at, before);
            if (!found || found->end() > before || found->location >= before)
                break;
            last = found;
            at = nextSearchStart(*found);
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
        at = nextSearchStart(*found);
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
    return matchAt(range.location) && m_matcher->end() - m_matcher->start() == range.length &&
           m_scope.location + m_matcher->start() == range.location;
}

QString EdTextSearch::Scanner::replacement(CharRange range,
                                           const QString &replacementTemplate) const
{
    if (!m_search.m_options.regularExpression || !replacementTemplate.contains(u'\\'))
        return replacementTemplate;
    const bool matched = matchAt(range.location);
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
            if (matched && group < m_matcher->groups()) {
                const qsizetype s = m_matcher->start(group);
                const qsizetype e = m_matcher->end(group);
                if (s >= 0 && e >= s)
                    out += m_text.sliced(m_scope.location + s, e - s);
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
