#pragma once

#include <QFlags>
#include <QMargins>
#include <Qt>

namespace platform::ui {

/// The edges of a rectangle in reading order: leading is left in a left-to-right layout and right
/// in a right-to-left one.
enum class Edge
{
    Top = 0x1,
    Leading = 0x2,
    Bottom = 0x4,
    Trailing = 0x8,
};
Q_DECLARE_FLAGS(Edges, Edge)
Q_DECLARE_OPERATORS_FOR_FLAGS(Edges)

inline constexpr Edges allEdges()
{
    return Edges(Edge::Top) | Edge::Leading | Edge::Bottom | Edge::Trailing;
}

/// Distances from the four edges, in reading order.
struct EdgeInsets
{
    qreal top = 0;
    qreal leading = 0;
    qreal bottom = 0;
    qreal trailing = 0;

    friend bool operator==(const EdgeInsets &, const EdgeInsets &) = default;

    static EdgeInsets uniform(qreal length) { return {length, length, length, length}; }

    /// The insets as margins for `direction` (leading becomes left or right), rounded to pixels.
    QMargins toMargins(Qt::LayoutDirection direction) const
    {
        const int l = qRound(leading);
        const int t = qRound(trailing);
        return direction == Qt::RightToLeft ? QMargins(t, qRound(top), l, qRound(bottom))
                                            : QMargins(l, qRound(top), t, qRound(bottom));
    }
};

/// Whether something shows: as its context decides, or forced on or off.
enum class Visibility
{
    Automatic,
    Visible,
    Hidden,
};

} // namespace platform::ui
