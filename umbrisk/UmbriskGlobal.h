#pragma once

#include <QFlags>
#include <QHashFunctions>
#include <QtGlobal>

#if defined(UMBRISK_LIBRARY)
#define UMBRISK_EXPORT Q_DECL_EXPORT
#else
#define UMBRISK_EXPORT Q_DECL_IMPORT
#endif

/// The library's version, 1.0.
extern "C" UMBRISK_EXPORT const double UmbriskVersionNumber;
/// The library's what-string: "@(#)PROGRAM:Umbrisk  PROJECT:Umbrisk-1" and a line feed.
extern "C" UMBRISK_EXPORT const unsigned char UmbriskVersionString[];

namespace umbrisk {

/// Edges of a rectangle in reading order (leading is left in a left-to-right layout).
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
};

enum class Visibility
{
    Automatic,
    Visible,
    Hidden,
};

/// When a full-screen window shows its toolbar. Mirrors the toolkit's value of the same names.
enum class FullScreenToolbarBehavior
{
    ShowsWithWindow = 0,
    ShowsWithMenuBar = 1,
    Automatic = 2,
};

/// When a list shows its reorder controls. Mirrors the toolkit's value of the same names.
enum class ListAccessoryVisibility
{
    Always = 0,
    Editing = 1,
    Automatic = 2,
};

inline size_t qHash(FullScreenToolbarBehavior behavior, size_t seed = 0) noexcept
{
    return ::qHash(int(behavior), seed);
}

inline size_t qHash(ListAccessoryVisibility visibility, size_t seed = 0) noexcept
{
    return ::qHash(int(visibility), seed);
}

} // namespace umbrisk
