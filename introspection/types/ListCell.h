#pragma once

#include "introspection/types/NoQtCounterpart.h"
#include "introspection/ViewTypeVersions.h"

namespace introspection {

/// A cell of a list, looked for among the ancestors. Qt item views paint their cells through
/// delegates and have no widget per cell.
struct ListCellType : PlatformViewVersions<ListCellType, ListCell>
{
    static constexpr IntrospectionScope scope = IntrospectionScope::ancestor;
    static constexpr std::source_location unavailableQt = std::source_location::current();
};

} // namespace introspection
