#pragma once

#include "platform/ui/LayoutTypes.h"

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

// The geometry and visibility values are the widget kit's own, as the toolkit's are in the
// modifiers' signatures. They are plain values in a header, so using them links nothing.
using platform::ui::allEdges;
using platform::ui::Edge;
using platform::ui::EdgeInsets;
using platform::ui::Edges;
using platform::ui::Visibility;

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
