#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A popover, looked for among the ancestors.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct PopoverType : IntrospectableViewTypeDefaults
{
    static constexpr IntrospectionScope scope = IntrospectionScope::ancestor;
};

} // namespace introspection
