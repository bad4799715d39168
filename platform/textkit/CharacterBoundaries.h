#pragma once

// Internal to the TextKit stand-in: where characters (grapheme clusters) begin and end.

#include <QStringView>

#include <functional>

namespace textkit::detail {

/// How far back, in UTF-16 units, the halves of flags (regional indicators) are counted to the
/// start of their run to pair them.
constexpr qsizetype RegionalIndicatorReach = 64 * 1024;

/// How long, in UTF-16 units, a character may grow before it is cut: one that runs on further
/// (a base with thousands of marks, a chain of joined emoji, a run of Hangul vowels) is cut at
/// every place a multiple of this from the start of its paragraph that lies at least
/// `LongCharacterCut - 1` units into it. Its pieces are characters of their own: the caret steps
/// over them, and lines are cut between them, without reading the whole run each time.
constexpr qsizetype LongCharacterCut = 128;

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
///
/// A character longer than `LongCharacterCut` is cut as that constant says; the paragraph
/// function gives where the paragraph holding an offset starts (none: the text's start).
class CharacterBoundaries
{
public:
    /// A known character boundary at or before the offset, inside the run of regional indicators
    /// the offset lies in; or -1 for none.
    using Anchor = std::function<qsizetype(qsizetype offset)>;
    /// Where the paragraph holding the offset starts, in the text's offsets (before its start
    /// when the text is a piece of a paragraph).
    using ParagraphStart = std::function<qsizetype(qsizetype offset)>;

    explicit CharacterBoundaries(QStringView text, Anchor anchor = {},
                                 ParagraphStart paragraphStart = {})
        : m_text(text), m_anchor(std::move(anchor)), m_paragraphStart(std::move(paragraphStart))
    {
    }

    /// A place known to lie between two characters, before the offsets to be asked about (the
    /// start of the layout block holding them): flag halves are counted back no further.
    void setKnownBoundary(qsizetype offset) { m_known = offset; }

    /// Whether offset lies between two characters; the text's ends count.
    bool isBoundary(qsizetype offset) const;
    /// The first boundary after offset; limit (at most the text's end) when there is none before.
    qsizetype next(qsizetype offset, qsizetype limit) const;
    qsizetype next(qsizetype offset) const { return next(offset, m_text.size()); }
    /// The last boundary before offset; floor (at least 0) when there is none after it.
    qsizetype previous(qsizetype offset, qsizetype floor = 0) const;

    /// The first place after offset where a long character is cut (see `LongCharacterCut`);
    /// limit (at most the text's end) when there is none before.
    qsizetype nextLongCharacterCut(qsizetype offset, qsizetype limit) const;

    /// Whether a regional indicator ends at offset and another starts there.
    bool isBetweenRegionalIndicators(qsizetype offset) const;

private:
    bool splitsPair(qsizetype offset) const;
    bool isRegionalIndicatorAt(qsizetype i) const;
    qsizetype contextStart(qsizetype offset) const;
    qsizetype characterEndAfter(qsizetype offset) const;
    /// The start of the run of regional indicators before offset (a place between two), or -1
    /// when the run reaches back further than `RegionalIndicatorReach`.
    qsizetype runStart(qsizetype offset) const;
    bool pairsRegionalIndicators(qsizetype offset) const;
    /// Unicode's rules at a place inside the text that splits no surrogate pair and lies between
    /// no two regional indicators.
    bool isRuleBoundary(qsizetype offset) const;
    bool cutsLongCharacter(qsizetype offset) const;

    QStringView m_text;
    Anchor m_anchor;
    ParagraphStart m_paragraphStart;
    qsizetype m_known = -1;
    /// The last place runStart() counted back from, and what it found.
    struct Run
    {
        qsizetype offset = -1;
        qsizetype start = -1;
    };
    mutable Run m_run;
};

} // namespace textkit::detail
