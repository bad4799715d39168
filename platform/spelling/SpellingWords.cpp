/*
 * Picks out the words in prose, code or markup that are worth a dictionary lookup.
 * forEachCheckableWord() expects a range widened by wordAlignedRange(), cuts it into runs of word
 * characters, drops URLs, identifiers, markup names and the like, and passes what remains to
 * forEachPiece(), which splits camel case and calls the callback. A false from the callback
 * travels back through both and ends the walk. checkableWordAt() applies the same walk to the run
 * around one index. Nothing is kept between calls, and indexes count UTF-16 units, hence the
 * handling of surrogate pairs.
 */
#include "platform/spelling/SpellingWords.h"

#include <QChar>

namespace spelling {

using textkit::CharRange;

namespace {

// Gives the same code point for either half of a surrogate pair, so a caller may step through the
// text one unit at a time, forwards or backwards. An unpaired surrogate comes back as its own
// value. The index must be inside the text.
char32_t codePointAt(QStringView text, qsizetype index)
{
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    if (c.isLowSurrogate() && index > 0 && text.at(index - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 1), c);
    return c.unicode();
}

bool isLetterOrMark(char32_t c)
{
    return QChar::isLetter(c) || QChar::isMark(c);
}

bool isApostrophe(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

bool isLetterOrMarkAt(QStringView text, qsizetype index)
{
    return index >= 0 && index < text.size() && isLetterOrMark(codePointAt(text, index));
}

bool isTokenCharacter(char32_t c)
{
    return isLetterOrMark(c) || QChar::isDigit(c) || c == U'_';
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Characters that end a URL written in text or markup.
bool endsUrl(QChar c)
{
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') ||
           c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('(') ||
           c == QLatin1Char(')');
}

// Characters of an XML name: a tag or an attribute, with its namespace prefix.
bool isMarkupNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
           c == QLatin1Char(':') || c == QLatin1Char('.');
}

// Whether the run [start, end) is part of a tag name ("<svg", "</sodipodi:namedview") or of an
// attribute name ("stroke-width=", "xlink:href ="): names of markup, not prose.
bool isMarkupName(QStringView text, qsizetype start, qsizetype end)
{
    // Bounds each scan, so that a long unbroken run of name characters does not make every word in
    // it expensive to test.
    constexpr qsizetype reach = 64;
    // The run may be only part of the name, because '-', ':' and '.' end a run but not a name. For
    // "href" in "xlink:href =" this steps back over "xlink:", and the scan below passes the blank
    // to reach '='.
    qsizetype before = start;
    while (before > 0 && start - before < reach && isMarkupNameCharacter(text.at(before - 1)))
        --before;
    if (before > 0 && text.at(before - 1) == QLatin1Char('<'))
        return true;
    if (before > 1 && text.at(before - 1) == QLatin1Char('/') &&
        text.at(before - 2) == QLatin1Char('<'))
        return true;
    qsizetype after = end;
    while (after < text.size() && after - end < reach && isMarkupNameCharacter(text.at(after)))
        ++after;
    while (after < text.size() && after - end < reach &&
           (text.at(after) == QLatin1Char(' ') || text.at(after) == QLatin1Char('\t')))
        ++after;
    return after < text.size() && text.at(after) == QLatin1Char('=');
}

bool isUpper(char32_t c)
{
    return QChar::isUpper(c) || QChar::isTitleCase(c);
}

// The pieces of a run of letters: split at camel-case humps, abbreviations left out.
bool forEachPiece(QStringView text, qsizetype start, qsizetype end,
                  const std::function<bool(CharRange)> &fn)
{
    auto emit = [&](qsizetype s, qsizetype e) {
        const qsizetype length = e - s;
        // Returning true for a piece that is left out means "go on"; only the callback's false
        // stops the walk.
        if (length <= 0 || length > MaxWordLength)
            return true;
        qsizetype letters = 0;
        qsizetype capitals = 0;
        for (qsizetype i = s; i < e; ++i) {
            const QChar c = text.at(i);
            // These have no case of their own. Counted as letters, the apostrophe in "DON'T" would
            // give 4 capitals out of 5 and the word would no longer pass for an abbreviation.
            if (c.isLowSurrogate() || isApostrophe(c) || c.isMark())
                continue;
            ++letters;
            if (isUpper(codePointAt(text, i)))
                ++capitals;
        }
        // A single capital, such as "I" or "A", is still handed on.
        if (letters >= 2 && capitals == letters)
            return true; // an abbreviation
        return fn(CharRange{s, length});
    };
    qsizetype pieceStart = start;
    // The previous letter's case: 0 none yet, 1 lower, 2 upper.
    int previous = 0;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text.at(i);
        if (c.isLowSurrogate() || isApostrophe(c) || c.isMark())
            continue;
        const char32_t cp = codePointAt(text, i);
        const bool upper = isUpper(cp);
        const bool lower = QChar::isLower(cp);
        if (upper && previous == 1 && i > pieceStart) {
            // "viewBox": a capital after a lower-case letter starts a piece.
            if (!emit(pieceStart, i))
                return false;
            pieceStart = i;
        } else if (lower && previous == 2) {
            // "XMLHttp": the last capital of a run belongs to the lower-case letters after it.
            qsizetype last = i - 1;
            // A low surrogate or a mark at i - 1 belongs to the letter before it, so the cut moves
            // back to that letter rather than parting them.
            while (last > pieceStart && (text.at(last).isLowSurrogate() || text.at(last).isMark()))
                --last;
            if (last > pieceStart) {
                bool runOfCapitals = true;
                // An apostrophe is not skipped here and so breaks the run, which keeps "O'Neil" in
                // one piece. In "XMLHttp", at the first 't', last is 3 and the units 0 to 2 are
                // capitals: "XML" is cut off and the next piece starts at 'H'.
                for (qsizetype k = pieceStart; k < last; ++k) {
                    const QChar ck = text.at(k);
                    if (ck.isLowSurrogate() || ck.isMark())
                        continue;
                    if (!isUpper(codePointAt(text, k)))
                        runOfCapitals = false;
                }
                // One capital before the last is not enough to split: "AHouse" stays whole.
                if (runOfCapitals && last - pieceStart >= 2) {
                    if (!emit(pieceStart, last))
                        return false;
                    pieceStart = last;
                }
            }
        }
        // A letter without case leaves the state as it was.
        previous = upper ? 2 : lower ? 1 : previous;
    }
    return emit(pieceStart, end);
}

} // namespace

bool isWordCharacter(QStringView text, qsizetype index)
{
    // Callers probe one position past either end of the text and rely on getting false there.
    if (index < 0 || index >= text.size())
        return false;
    // An apostrophe counts only between letters or marks: it joins "don't", while the quotes
    // around a quoted word stay outside it.
    if (isApostrophe(text.at(index)))
        return isLetterOrMarkAt(text, index - 1) && isLetterOrMarkAt(text, index + 1);
    return isTokenCharacter(codePointAt(text, index));
}

CharRange wordAlignedRange(QStringView text, CharRange range)
{
    // A range that reaches outside the text is clamped first, with the end never before the start.
    // An empty range grows too: location 5 in "hello world" becomes [0, 5).
    const qsizetype size = text.size();
    qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    qsizetype end = std::clamp<qsizetype>(range.location + range.length, start, size);
    for (qsizetype moved = 0;
         moved < MaxWordLength && start > 0 && isWordCharacter(text, start - 1); ++moved)
        --start;
    for (qsizetype moved = 0; moved < MaxWordLength && end < size && isWordCharacter(text, end);
         ++moved)
        ++end;
    // Never split a surrogate pair.
    if (start > 0 && start < size && text.at(start).isLowSurrogate())
        --start;
    if (end > 0 && end < size && text.at(end).isLowSurrogate())
        ++end;
    return CharRange{start, end - start};
}

void forEachCheckableWord(QStringView text, CharRange range,
                          const std::function<bool(CharRange)> &fn)
{
    const qsizetype end = std::clamp<qsizetype>(range.location + range.length, 0, text.size());
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, end);
    qsizetype i = begin;
    while (i < end) {
        if (!isWordCharacter(text, i)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool hasDigitOrUnderscore = false;
        while (i < end && isWordCharacter(text, i)) {
            const QChar c = text.at(i);
            if (c.isDigit() || c == QLatin1Char('_'))
                hasDigitOrUnderscore = true;
            ++i;
        }
        const qsizetype tokenEnd = i;
        // A run cut by the range's edges is longer than any word (the range is word-aligned up
        // to that length): a fragment of it is not a word either.
        if ((start == begin && isWordCharacter(text, start - 1)) ||
            (tokenEnd == end && isWordCharacter(text, tokenEnd)))
            continue;
        // A URL: skip the scheme and everything up to the URL's end.
        if (tokenEnd + 2 < text.size() && text.at(tokenEnd) == QLatin1Char(':') &&
            text.at(tokenEnd + 1) == QLatin1Char('/') &&
            text.at(tokenEnd + 2) == QLatin1Char('/')) {
            i = tokenEnd + 3;
            while (i < end && !endsUrl(text.at(i)))
                ++i;
            continue;
        }
        if (hasDigitOrUnderscore || isMarkupName(text, start, tokenEnd))
            continue;
        // In "user@host" the first run has the '@' after it and the second has it before it, so
        // both sides are tested.
        if ((start > 0 && text.at(start - 1) == QLatin1Char('@')) ||
            (tokenEnd < text.size() && text.at(tokenEnd) == QLatin1Char('@')))
            continue;
        if (start > 0 && text.at(start - 1) == QLatin1Char('#')) {
            // Colours with digits are already gone by the digit rule; this catches those of
            // letters alone. "#fade" is skipped, while "#header" fails at 'h' and is checked as a
            // word.
            bool hex = true;
            for (qsizetype k = start; k < tokenEnd && hex; ++k)
                hex = isHexDigit(text.at(k));
            if (hex)
                continue;
        }
        if (!forEachPiece(text, start, tokenEnd, fn))
            return;
    }
}

std::optional<CharRange> checkableWordAt(QStringView text, qsizetype index)
{
    // An index equal to the text's size is allowed, so that a click behind the last word finds it.
    if (index < 0 || index > text.size())
        return std::nullopt;
    const CharRange around = wordAlignedRange(text, CharRange{index, 0});
    std::optional<CharRange> found;
    forEachCheckableWord(text, around, [&](CharRange word) {
        // Both ends count, so two pieces can match. In "viewBox" at index 4, "view" matches by its
        // end and the walk goes on; "Box" then matches by its start, replaces it and stops the
        // walk. In "view box" at index 4 no later piece matches and "view" stands.
        if (word.location <= index && index <= word.end()) {
            found = word;
            // A click at the seam of two pieces belongs to the piece that starts there.
            return index == word.end();
        }
        return true;
    });
    return found;
}

} // namespace spelling
