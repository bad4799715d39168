#pragma once

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <compare>
#include <limits>
#include <optional>

namespace textkit {

/// A position in the document: a count of UTF-16 code units from the document start.
/// Locations are plain values, so they stay meaningful only until the next edit; the layout
/// manager moves its own selections across edits.
struct TextLocation
{
    qsizetype offset = 0;

    constexpr TextLocation() noexcept = default;
    constexpr explicit TextLocation(qsizetype o) noexcept : offset(o) {}
    constexpr auto operator<=>(const TextLocation &) const noexcept = default;
    constexpr bool operator==(const TextLocation &) const noexcept = default;
};

enum class ComparisonResult
{
    OrderedAscending = -1,
    OrderedSame = 0,
    OrderedDescending = 1
};

/// The three-way comparison of two locations.
constexpr ComparisonResult compare(TextLocation a, TextLocation b) noexcept
{
    return a.offset < b.offset   ? ComparisonResult::OrderedAscending
           : a.offset > b.offset ? ComparisonResult::OrderedDescending
                                 : ComparisonResult::OrderedSame;
}

/// A half-open range [location, endLocation) of locations. The end is never before the start.
struct TextRange
{
    TextLocation location;
    TextLocation endLocation;

    constexpr TextRange() noexcept = default;
    /// An empty range at the location.
    constexpr explicit TextRange(TextLocation at) noexcept : location(at), endLocation(at) {}
    /// A range from start to end; an end before the start is clamped to the start.
    constexpr TextRange(TextLocation start, TextLocation end) noexcept
        : location(start), endLocation(end < start ? start : end)
    {
    }
    static constexpr TextRange fromOffsets(qsizetype start, qsizetype end) noexcept
    {
        return TextRange(TextLocation(start), TextLocation(end));
    }

    constexpr bool isEmpty() const noexcept { return location == endLocation; }
    constexpr qsizetype length() const noexcept { return endLocation.offset - location.offset; }

    /// True when start <= loc < end; an empty range contains nothing.
    constexpr bool contains(TextLocation loc) const noexcept
    {
        return location <= loc && loc < endLocation;
    }
    /// True when the other range lies within this one (bounds included).
    constexpr bool contains(const TextRange &o) const noexcept
    {
        return location <= o.location && o.endLocation <= endLocation;
    }
    /// Two non-empty ranges intersect when they share at least one position. An empty range at p
    /// intersects a range r when r.location <= p < r.endLocation, and another empty range when both
    /// sit at the same place. Ranges that only touch do not intersect.
    constexpr bool intersects(const TextRange &o) const noexcept
    {
        if (isEmpty() && o.isEmpty())
            return location == o.location;
        if (isEmpty())
            return o.contains(location);
        if (o.isEmpty())
            return contains(o.location);
        return std::max(location, o.location) < std::min(endLocation, o.endLocation);
    }
    /// The overlap of two ranges, or none when they do not meet (touching ranges give an empty
    /// range at the touching point).
    constexpr std::optional<TextRange> intersection(const TextRange &o) const noexcept
    {
        const TextLocation s = std::max(location, o.location);
        const TextLocation e = std::min(endLocation, o.endLocation);
        if (e < s)
            return std::nullopt;
        return TextRange(s, e);
    }
    /// The smallest range holding both.
    constexpr TextRange unionWith(const TextRange &o) const noexcept
    {
        return TextRange(std::min(location, o.location), std::max(endLocation, o.endLocation));
    }
    /// Both ends clamped into [bounds.location, bounds.endLocation].
    constexpr TextRange clamped(const TextRange &bounds) const noexcept
    {
        auto clamp = [&](TextLocation l) {
            return l < bounds.location      ? bounds.location
                   : bounds.endLocation < l ? bounds.endLocation
                                            : l;
        };
        return TextRange(clamp(location), clamp(endLocation));
    }

    constexpr bool operator==(const TextRange &) const noexcept = default;
};

/// A range counted in UTF-16 units from the document start (location, length), the form the
/// platform-facing interfaces (pasteboard, input method, accessibility) use.
struct CharRange
{
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const noexcept { return location + length; }
    constexpr bool isEmpty() const noexcept { return length == 0; }
    constexpr bool operator==(const CharRange &) const noexcept = default;
};

inline QDebug operator<<(QDebug d, TextLocation l)
{
    QDebugStateSaver s(d);
    d.nospace() << "TextLocation(" << l.offset << ')';
    return d;
}
inline QDebug operator<<(QDebug d, const TextRange &r)
{
    QDebugStateSaver s(d);
    d.nospace() << "TextRange(" << r.location.offset << ", " << r.endLocation.offset << ')';
    return d;
}
inline QDebug operator<<(QDebug d, const CharRange &r)
{
    QDebugStateSaver s(d);
    d.nospace() << '{' << r.location << ", " << r.length << '}';
    return d;
}

} // namespace textkit
