/*
 * Binds a view type to QSplitter and marks the inherited version constants it lacks.
 */
#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QSplitter>

namespace introspection {

/// A navigation split view: a QSplitter.
struct NavigationSplitViewType : PlatformViewVersions<NavigationSplitViewType, QSplitter>
{
    // With these three markers, macOS13() is the earliest available macOS constant; Qt is
    // unaffected.
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS11 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS12 = std::source_location::current();
};

} // namespace introspection
