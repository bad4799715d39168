#pragma once

// Internal to the TextKit stand-in: where characters (grapheme clusters) begin and end.

#include <QStringView>

#include <functional>

namespace textkit::detail {

/// How far back, in UTF-16 units, the halves of flags (regional indicators) are counted to the
/// start of their run to pair them.
constexpr qsizetype RegionalIndicatorReach = 64 * 1024;

/// Where characters begin and end in a text: one rule for every cut of a long paragraph, every
/// place the caret may stand and every step it takes, so that they all agree.
///
/// Each place is decided on its own, over the same window whoever asks: Unicode's rules, as Qt's
/// finder applies them, over a window from the last character at most 1,024 units back that
/// extends none before it (so that every rule sees from there what it looks back for), or else
/// from 1,024 units back, to the end of the character after the place. (Qt's finder segments
/// some scripts, as Thai and the Indic ones, by rules of its own over the whole run of their
/// script, line ends and blanks beside them included: over a wider window its answer for a place
/// may change.) The middle of a CR LF or of a surrogate pair is never a boundary.
///
/// Regional indicators pair by their count back to the start of their run. Where a run reaches
/// back further than `RegionalIndicatorReach`, they pair by their count back to a known character
/// boundary that the anchor function gives for the offset (the start of the layout block holding
/// it); with none, any place between two of them is taken for a boundary.
class CharacterBoundaries
{
public:
    /// A known character boundary at or before the offset, inside the run of regional indicators
    /// the offset lies in; or -1 for none.
    using Anchor = std::function<qsizetype(qsizetype offset)>;

    explicit CharacterBoundaries(QStringView text, Anchor anchor = {})
        : m_text(text), m_anchor(std::move(anchor))
    {
    }

    /// Whether offset lies between two characters; the text's ends count.
    bool isBoundary(qsizetype offset) const;
    /// The first boundary after offset; limit (at most the text's end) when there is none before.
    qsizetype next(qsizetype offset, qsizetype limit) const;
    qsizetype next(qsizetype offset) const { return next(offset, m_text.size()); }
    /// The last boundary before offset; floor (at least 0) when there is none after it.
    qsizetype previous(qsizetype offset, qsizetype floor = 0) const;

    /// Whether a regional indicator ends at offset and another starts there.
    bool isBetweenRegionalIndicators(qsizetype offset) const;

private:
    bool splitsPair(qsizetype offset) const;
    bool isRegionalIndicatorAt(qsizetype i) const;
    qsizetype contextStart(qsizetype offset) const;
    qsizetype characterEndAfter(qsizetype offset) const;
    bool pairsRegionalIndicators(qsizetype offset) const;
    /// Unicode's rules at a place inside the text that splits no surrogate pair and lies between
    /// no two regional indicators.
    bool isRuleBoundary(qsizetype offset) const;

    QStringView m_text;
    Anchor m_anchor;
};

} // namespace textkit::detail
