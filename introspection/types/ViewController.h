#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A view controller, looked for at the receiver first, then among the ancestors.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct ViewControllerType : IntrospectableViewTypeDefaults
{
    static constexpr IntrospectionScope scope =
        IntrospectionScope::receiver | IntrospectionScope::ancestor;
};

} // namespace introspection
