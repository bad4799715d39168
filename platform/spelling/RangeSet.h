#pragma once

#include "platform/textkit/TextRange.h"

#include <QList>

#include <optional>
#include <vector>

namespace spelling {

/// A set of character positions kept as sorted, disjoint, non-touching ranges, which follows
/// edits of the text it describes.
class RangeSet
{
public:
    bool isEmpty() const noexcept { return m_ranges.empty(); }
    void clear() noexcept { m_ranges.clear(); }
    const std::vector<textkit::CharRange> &ranges() const noexcept { return m_ranges; }
    qsizetype totalLength() const noexcept;

    void add(textkit::CharRange range);
    void subtract(textkit::CharRange range);
    bool contains(textkit::CharRange range) const;
    /// The parts of @p range that are not in the set, in order.
    QList<textkit::CharRange> uncovered(textkit::CharRange range) const;

    /// Follows an edit that replaced @p removed characters at @p at with @p inserted ones:
    /// positions after it move, and neither the removed nor the inserted text is in the set.
    void applyEdit(qsizetype at, qsizetype removed, qsizetype inserted);

    /// Takes up to @p maxLength positions from the start of the first range out of the set.
    std::optional<textkit::CharRange> takeFirst(qsizetype maxLength);

private:
    std::vector<textkit::CharRange> m_ranges;
};

} // namespace spelling
