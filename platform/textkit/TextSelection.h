#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QList>

#include <optional>

namespace textkit {

/// One selection: one or more ranges (an empty range is a caret), with its affinity and
/// granularity (the stand-in for NSTextSelection).
///
/// For a non-empty selection the affinity also says where its anchor is: downstream keeps the
/// anchor at the start (the selection grew forward), upstream at the end. For a caret at a soft
/// line wrap, upstream places it at the end of the upper line.
/// `anchorPositionOffset` holds the goal x of vertical movement (NaN when none).
class TextSelection
{
public:
    enum class Affinity
    {
        Upstream = 0,
        Downstream = 1
    };
    enum class Granularity
    {
        Character = 0,
        Word = 1,
        Paragraph = 2,
        Line = 3,
        Sentence = 4
    };

    TextSelection() = default;
    TextSelection(const TextRange &range, Affinity affinity = Affinity::Downstream,
                  Granularity granularity = Granularity::Character);
    TextSelection(QList<TextRange> ranges, Affinity affinity, Granularity granularity);
    /// A caret at the location.
    explicit TextSelection(TextLocation location, Affinity affinity = Affinity::Downstream);

    const QList<TextRange> &textRanges() const noexcept { return m_ranges; }
    void setTextRanges(QList<TextRange> ranges) { m_ranges = std::move(ranges); }
    Affinity affinity() const noexcept { return m_affinity; }
    void setAffinity(Affinity a) noexcept { m_affinity = a; }
    Granularity granularity() const noexcept { return m_granularity; }
    void setGranularity(Granularity g) noexcept { m_granularity = g; }
    qreal anchorPositionOffset() const noexcept { return m_anchorPositionOffset; }
    void setAnchorPositionOffset(qreal x) noexcept { m_anchorPositionOffset = x; }
    bool isLogical() const noexcept { return m_logical; }
    void setLogical(bool on) noexcept { m_logical = on; }
    bool isTransient() const noexcept { return m_transient; }
    void setTransient(bool on) noexcept { m_transient = on; }
    const Attributes &typingAttributes() const noexcept { return m_typingAttributes; }
    void setTypingAttributes(const Attributes &a) { m_typingAttributes = a; }
    /// Set when a text range of the selection has an empty range (a caret).
    bool hasCaret() const noexcept;

    bool operator==(const TextSelection &o) const noexcept;

private:
    QList<TextRange> m_ranges;
    Affinity m_affinity = Affinity::Downstream;
    Granularity m_granularity = Granularity::Character;
    qreal m_anchorPositionOffset = qQNaN();
    bool m_logical = false;
    bool m_transient = false;
    Attributes m_typingAttributes;
};

QDebug operator<<(QDebug d, const TextSelection &s);

/// Where an edit moves a location: before the edit it stays, inside the replaced range it moves to
/// the range's start plus the inserted length, after it shifts by the change in length.
constexpr qsizetype shiftedOffset(qsizetype offset, qsizetype editStart, qsizetype removed,
                                  qsizetype inserted) noexcept
{
    if (offset < editStart)
        return offset;
    if (offset <= editStart + removed)
        return editStart + inserted;
    return offset + inserted - removed;
}

} // namespace textkit
