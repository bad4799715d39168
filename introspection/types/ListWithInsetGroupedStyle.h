#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A list in the inset grouped style.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct ListWithInsetGroupedStyleType : IntrospectableViewTypeDefaults
{
    enum class Style
    {
        insetGrouped
    };
};

} // namespace introspection
