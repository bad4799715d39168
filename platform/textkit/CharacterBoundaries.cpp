#include "platform/textkit/CharacterBoundaries.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace textkit::detail {

namespace {

/// How far back Unicode's rules are given text to decide by.
constexpr qsizetype ContextReach = 1024;

bool isHigh(QChar c)
{
    return c.isHighSurrogate();
}

bool isLow(QChar c)
{
    return c.isLowSurrogate();
}

/// Whether every rule that joins characters after a character of this code point sees from it
/// alone what it needs: it is none that extends the one before it (a mark, a joiner, an emoji
/// modifier, a tag) and so it starts any chain of those that the rules look back over. Only
/// those extending the one before it and the unassigned fail.
bool startsAfresh(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Symbol_Modifier:
    case QChar::Letter_Modifier:
        return false;
    default:
        return true;
    }
}

} // namespace

bool CharacterBoundaries::splitsPair(qsizetype offset) const
{
    return offset > 0 && offset < m_text.size() && isLow(m_text[offset]) &&
           isHigh(m_text[offset - 1]);
}

bool CharacterBoundaries::isRegionalIndicatorAt(qsizetype i) const
{
    // U+1F1E6 to U+1F1FF: D83C DDE6 to D83C DDFF.
    return i >= 0 && i + 1 < m_text.size() && m_text[i].unicode() == 0xD83C &&
           m_text[i + 1].unicode() >= 0xDDE6 && m_text[i + 1].unicode() <= 0xDDFF;
}

bool CharacterBoundaries::isBetweenRegionalIndicators(qsizetype offset) const
{
    return isRegionalIndicatorAt(offset - 2) && isRegionalIndicatorAt(offset);
}

qsizetype CharacterBoundaries::contextStart(qsizetype offset) const
{
    const qsizetype floor = std::max<qsizetype>(0, offset - ContextReach);
    for (qsizetype i = std::min(offset, m_text.size()) - 1; i > floor; --i) {
        const QChar c = m_text[i];
        if (c.unicode() < 0x80) {
            if (!(c == u'\n' && m_text[i - 1] == u'\r'))
                return i;
            continue;
        }
        // Qt's finder misreads some text that starts beyond the first plane (a spacing mark after
        // an emoji there is taken for a character of its own): windows start within it.
        if (c.isSurrogate())
            continue;
        if (startsAfresh(c.unicode()))
            return i;
    }
    // No such character that near: the window starts at the floor, outside any surrogate pair.
    if (floor > 0 && floor < m_text.size() && isLow(m_text[floor]) && isHigh(m_text[floor - 1]))
        return floor + 1;
    return floor;
}

qsizetype CharacterBoundaries::characterEndAfter(qsizetype offset) const
{
    // Unicode's rules look at the whole character after a place, never just half of it.
    if (offset >= m_text.size())
        return m_text.size();
    if (offset + 1 < m_text.size() && isHigh(m_text[offset]) && isLow(m_text[offset + 1]))
        return offset + 2;
    return offset + 1;
}

bool CharacterBoundaries::pairsRegionalIndicators(qsizetype offset) const
{
    // The count back to the start of the run, as far as the reach.
    const qsizetype reach = std::max<qsizetype>(0, offset - RegionalIndicatorReach);
    qsizetype start = offset;
    while (start - 2 >= reach && isRegionalIndicatorAt(start - 2))
        start -= 2;
    if (isRegionalIndicatorAt(start - 2)) {
        // The run reaches back further: count from the known boundary, or from the run's start
        // if that comes after it.
        const qsizetype anchor = m_anchor ? m_anchor(offset) : -1;
        if (anchor < 0 || anchor > offset || (offset - anchor) % 2 != 0)
            return true;
        if (anchor >= start) {
            start = anchor;
        } else {
            while (start - 2 >= anchor && isRegionalIndicatorAt(start - 2))
                start -= 2;
        }
    }
    return (offset - start) % 4 == 0;
}

bool CharacterBoundaries::isRuleBoundary(qsizetype offset) const
{
    // Between two ASCII characters only a CR LF holds together; the finder says no different.
    const char16_t before = m_text[offset - 1].unicode();
    const char16_t after = m_text[offset].unicode();
    if (before < 0x80 && after < 0x80)
        return !(before == u'\r' && after == u'\n');
    // The window is the place's own, whoever asks: the finder's answer for a place may depend on
    // how much of the text around it it is given.
    const qsizetype start = contextStart(offset);
    const qsizetype end = characterEndAfter(offset);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.data() + start,
                               int(end - start));
    finder.setPosition(int(offset - start));
    return finder.isAtBoundary();
}

bool CharacterBoundaries::isBoundary(qsizetype offset) const
{
    if (offset <= 0 || offset >= m_text.size())
        return true;
    if (splitsPair(offset))
        return false;
    if (isBetweenRegionalIndicators(offset))
        return pairsRegionalIndicators(offset);
    return isRuleBoundary(offset);
}

qsizetype CharacterBoundaries::next(qsizetype offset, qsizetype limit) const
{
    limit = std::min(limit, m_text.size());
    for (qsizetype at = std::max<qsizetype>(offset, 0) + 1; at < limit; ++at) {
        if (isBoundary(at))
            return at;
    }
    return limit;
}

qsizetype CharacterBoundaries::previous(qsizetype offset, qsizetype floor) const
{
    floor = std::max<qsizetype>(floor, 0);
    for (qsizetype at = std::min(offset, m_text.size()) - 1; at > floor; --at) {
        if (isBoundary(at))
            return at;
    }
    return floor;
}

} // namespace textkit::detail
