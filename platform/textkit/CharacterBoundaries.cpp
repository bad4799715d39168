#include "platform/textkit/CharacterBoundaries.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>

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

qsizetype CharacterBoundaries::runStart(qsizetype offset) const
{
    const auto flagHalvesFrom = [this](qsizetype from, qsizetype to) {
        for (qsizetype at = from; at < to; at += 2) {
            if (!isRegionalIndicatorAt(at))
                return false;
        }
        return true;
    };
    // Places asked one after another (the lines of a block, the steps of the caret) mostly lie
    // in one run: the count for the last one is taken on when only flag halves lie between.
    if (m_run.offset >= 0 && (offset - m_run.offset) % 2 == 0 &&
        std::abs(offset - m_run.offset) <= RegionalIndicatorReach) {
        if (offset >= m_run.offset && flagHalvesFrom(m_run.offset, offset)) {
            if (m_run.start >= 0 && offset - m_run.start > RegionalIndicatorReach)
                m_run.start = -1;
            m_run.offset = offset;
            return m_run.start;
        }
        if (offset < m_run.offset && m_run.start >= 0 && flagHalvesFrom(offset, m_run.offset))
            return m_run.start;
    }
    // The count back to the start of the run, as far as the reach.
    const qsizetype reach = std::max<qsizetype>(0, offset - RegionalIndicatorReach);
    qsizetype start = offset;
    while (start - 2 >= reach && isRegionalIndicatorAt(start - 2))
        start -= 2;
    m_run = {offset, isRegionalIndicatorAt(start - 2) ? -1 : start};
    return m_run.start;
}

bool CharacterBoundaries::pairsRegionalIndicators(qsizetype offset) const
{
    // Flag halves all the way back to a known boundary pair from there, as they would from the
    // start of their run.
    if (m_known >= 0 && m_known <= offset && offset - m_known <= RegionalIndicatorReach &&
        (offset - m_known) % 2 == 0) {
        qsizetype at = offset;
        while (at > m_known && isRegionalIndicatorAt(at - 2))
            at -= 2;
        if (at == m_known)
            return (offset - m_known) % 4 == 0;
    }
    qsizetype start = runStart(offset);
    if (start < 0) {
        // The run reaches back further: count from the known boundary, or from the run's start
        // if that comes after it.
        start = offset - RegionalIndicatorReach;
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

bool CharacterBoundaries::cutsLongCharacter(qsizetype offset) const
{
    // A place a multiple of the cut from the paragraph's start, or the one after it when that
    // splits a surrogate pair...
    const qsizetype origin = m_paragraphStart ? m_paragraphStart(offset) : 0;
    const qsizetype place = (offset - origin) % LongCharacterCut;
    if (!(place == 0 || (place == 1 && splitsPair(offset - 1))))
        return false;
    // ...inside a character that started at least as far back as the cut place before it: no
    // place since is a boundary (Unicode's rules over one window for them all; between flag
    // halves is taken for one, whatever their pairing).
    const qsizetype from = offset - LongCharacterCut + 2;
    if (from <= 0)
        return false;
    const qsizetype start = contextStart(from);
    const qsizetype end = characterEndAfter(offset - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.data() + start,
                               int(end - start));
    for (qsizetype at = offset - 1; at >= from; --at) {
        if (splitsPair(at))
            continue;
        if (isBetweenRegionalIndicators(at))
            return false;
        finder.setPosition(int(at - start));
        if (finder.isAtBoundary())
            return false;
    }
    return true;
}

bool CharacterBoundaries::isBoundary(qsizetype offset) const
{
    if (offset <= 0 || offset >= m_text.size())
        return true;
    if (splitsPair(offset))
        return false;
    if (isBetweenRegionalIndicators(offset))
        return pairsRegionalIndicators(offset);
    return isRuleBoundary(offset) || cutsLongCharacter(offset);
}

qsizetype CharacterBoundaries::nextLongCharacterCut(qsizetype offset, qsizetype limit) const
{
    limit = std::min(limit, m_text.size());
    if (offset + 1 >= limit)
        return limit;
    const qsizetype origin = m_paragraphStart ? m_paragraphStart(offset + 1) : 0;
    const qsizetype first =
        origin + (offset + 1 - origin + LongCharacterCut - 1) / LongCharacterCut * LongCharacterCut;
    for (qsizetype at = first; at < limit; at += LongCharacterCut) {
        const qsizetype place = splitsPair(at) ? at + 1 : at;
        if (place >= limit)
            break;
        if (!isBetweenRegionalIndicators(place) && !isRuleBoundary(place) &&
            cutsLongCharacter(place))
            return place;
    }
    return limit;
}

qsizetype CharacterBoundaries::next(qsizetype offset, qsizetype limit) const
{
    // No character is longer than twice the cut: this ends soon.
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
