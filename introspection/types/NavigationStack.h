#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A navigation stack.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct NavigationStackType : IntrospectableViewTypeDefaults
{
};

} // namespace introspection
