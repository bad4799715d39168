#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A tab view in the page style.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct TabViewWithPageStyleType : IntrospectableViewTypeDefaults
{
    enum class Style
    {
        page
    };
};

} // namespace introspection
