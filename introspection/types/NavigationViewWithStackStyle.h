#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A navigation view in the stack style.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct NavigationViewWithStackStyleType : IntrospectableViewTypeDefaults
{
    enum class Style
    {
        stack
    };
};

} // namespace introspection
