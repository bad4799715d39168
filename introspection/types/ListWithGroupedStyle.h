#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A list in the grouped style.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct ListWithGroupedStyleType : IntrospectableViewTypeDefaults
{
    enum class Style
    {
        grouped
    };
};

} // namespace introspection
