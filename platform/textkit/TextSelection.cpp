/*
 * Holds the parts of a text selection that are not inline: building it from ranges or a caret
 * location, the caret test, equality and debug output.
 */
#include "platform/textkit/TextSelection.h"

#include <cmath>

namespace textkit {

TextSelection::TextSelection(const TextRange &range, Affinity affinity, Granularity granularity)
    : m_ranges{range}, m_affinity(affinity), m_granularity(granularity)
{
}

TextSelection::TextSelection(QList<TextRange> ranges, Affinity affinity, Granularity granularity)
    : m_ranges(std::move(ranges)), m_affinity(affinity), m_granularity(granularity)
{
}

TextSelection::TextSelection(TextLocation location, Affinity affinity)
    : m_ranges{TextRange(location)}, m_affinity(affinity)
{
}

bool TextSelection::hasCaret() const noexcept
{
    // A selection mixing carets and ranges counts too; with no ranges the answer is false.
    return std::any_of(m_ranges.begin(), m_ranges.end(),
                       [](const TextRange &r) { return r.isEmpty(); });
}

bool TextSelection::operator==(const TextSelection &o) const noexcept
{
    // NaN differs from itself, so without the first test two selections with no goal x would
    // compare unequal. NaN against 12.0 is still a difference.
    const bool sameGoal =
        (std::isnan(m_anchorPositionOffset) && std::isnan(o.m_anchorPositionOffset)) ||
        m_anchorPositionOffset == o.m_anchorPositionOffset;
    return m_ranges == o.m_ranges && m_affinity == o.m_affinity &&
           m_granularity == o.m_granularity && sameGoal && m_logical == o.m_logical &&
           m_transient == o.m_transient && m_typingAttributes == o.m_typingAttributes;
}

QDebug operator<<(QDebug d, const TextSelection &s)
{
    // Restores the caller's spacing on return, since nospace() below changes the stream.
    QDebugStateSaver saver(d);
    d.nospace() << "TextSelection(" << s.textRanges() << ", "
                << (s.affinity() == TextSelection::Affinity::Upstream ? "upstream" : "downstream")
                << ')';
    return d;
}

} // namespace textkit
