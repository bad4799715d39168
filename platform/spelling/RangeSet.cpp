/*
 * Holds a set of positions as a vector of ranges, each running up to but not including its end.
 * The ranges are sorted, never empty and never touch, so starts and ends both ascend and a binary
 * search finds the first range a call concerns. Every change must restore this: add() joins,
 * subtract() cuts, applyEdit() rebuilds the vector and takeFirst() eats from the front.
 */
#include "platform/spelling/RangeSet.h"

#include <algorithm>

namespace spelling {

using textkit::CharRange;

qsizetype RangeSet::totalLength() const noexcept
{
    qsizetype total = 0;
    for (const CharRange &r : m_ranges)
        total += r.length;
    return total;
}

void RangeSet::add(CharRange range)
{
    if (range.length <= 0)
        return;
    qsizetype start = range.location;
    qsizetype end = range.end();
    // The first range that ends at or after the new start touches or follows it.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), start,
                                  [](const CharRange &r, qsizetype at) { return r.end() < at; });
    // From here to `last` go all ranges that the new one overlaps or touches. Touching counts at
    // both ends: with location and length, {0,5} plus {5,3} gives {0,8}.
    auto last = first;
    while (last != m_ranges.end() && last->location <= end) {
        start = std::min(start, last->location);
        end = std::max(end, last->end());
        ++last;
    }
    // erase() returns the place where the joined range belongs; with nothing to join it removes
    // nothing and this is a plain insertion.
    const auto at = m_ranges.erase(first, last);
    m_ranges.insert(at, CharRange{start, end - start});
}

void RangeSet::subtract(CharRange range)
{
    if (range.length <= 0 || m_ranges.empty())
        return;
    const qsizetype start = range.location;
    const qsizetype end = range.end();
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), start,
                                  [](const CharRange &r, qsizetype at) { return r.end() <= at; });
    // What is left of the cut ranges, at most a piece before the cut and one after it: {0,10} less
    // {3,4} leaves {0,3} and {7,3}.
    std::vector<CharRange> kept;
    auto last = first;
    while (last != m_ranges.end() && last->location < end) {
        if (last->location < start)
            kept.push_back(CharRange{last->location, start - last->location});
        if (last->end() > end)
            kept.push_back(CharRange{end, last->end() - end});
        ++last;
    }
    const auto at = m_ranges.erase(first, last);
    m_ranges.insert(at, kept.begin(), kept.end());
}

// Touching ranges are always joined, so a range wholly in the set lies inside a single entry and
// one lookup is enough. An empty range counts as contained.
bool RangeSet::contains(CharRange range) const
{
    if (range.length <= 0)
        return true;
    const auto it =
        std::lower_bound(m_ranges.begin(), m_ranges.end(), range.location,
                         [](const CharRange &r, qsizetype at) { return r.end() <= at; });
    return it != m_ranges.end() && it->location <= range.location && range.end() <= it->end();
}

QList<CharRange> RangeSet::uncovered(CharRange range) const
{
    QList<CharRange> out;
    if (range.length <= 0)
        return out;
    // Everything before the cursor is dealt with. With {2,3} and {8,4} in the set, asking for
    // {0,10} gives {0,2} and {5,3}.
    qsizetype cursor = range.location;
    const qsizetype end = range.end();
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), cursor,
                               [](const CharRange &r, qsizetype at) { return r.end() <= at; });
    for (; it != m_ranges.end() && it->location < end; ++it) {
        if (it->location > cursor)
            out.append(CharRange{cursor, it->location - cursor});
        cursor = std::max(cursor, it->end());
    }
    if (cursor < end)
        out.append(CharRange{cursor, end - cursor});
    return out;
}

// A range around the edit is split even by a pure insertion. Replacing 2 characters at 4 with 3
// turns {0,10} into {0,4} and {7,4}, leaving out the new text at 4 to 6.
void RangeSet::applyEdit(qsizetype at, qsizetype removed, qsizetype inserted)
{
    const qsizetype oldEnd = at + removed;
    const qsizetype delta = inserted - removed;
    std::vector<CharRange> moved;
    moved.reserve(m_ranges.size() + 1);
    for (const CharRange &r : m_ranges) {
        if (r.end() <= at) {
            moved.push_back(r);
        } else if (r.location >= oldEnd) {
            moved.push_back(CharRange{r.location + delta, r.length});
        } else {
            // The range meets the edit: its parts outside the edited text stay.
            if (r.location < at)
                moved.push_back(CharRange{r.location, at - r.location});
            if (r.end() > oldEnd)
                moved.push_back(CharRange{at + inserted, r.end() - oldEnd});
        }
    }
    // Still sorted and disjoint; only ranges that now touch need joining.
    m_ranges.clear();
    // A removal can bring two ranges together: {0,3} and {5,3}, with the 2 characters at 3
    // removed, become {0,3} and {3,3}, joined here to {0,6}.
    for (const CharRange &r : moved) {
        if (r.length <= 0)
            continue;
        if (!m_ranges.empty() && m_ranges.back().end() >= r.location)
            m_ranges.back().length =
                std::max(m_ranges.back().end(), r.end()) - m_ranges.back().location;
        else
            m_ranges.push_back(r);
    }
}

std::optional<CharRange> RangeSet::takeFirst(qsizetype maxLength)
{
    if (m_ranges.empty() || maxLength <= 0)
        return std::nullopt;
    CharRange &first = m_ranges.front();
    // Copied before the range shrinks in place: with a limit of 3, {10,5} gives {10,3} and leaves
    // {13,2}. A range used up is erased, as the set holds no empty ones.
    const CharRange taken{first.location, std::min(first.length, maxLength)};
    first.location += taken.length;
    first.length -= taken.length;
    if (first.length == 0)
        m_ranges.erase(m_ranges.begin());
    return taken;
}

} // namespace spelling
