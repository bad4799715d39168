#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A full-screen cover, looked for among the ancestors.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct FullScreenCoverType : IntrospectableViewTypeDefaults
{
    static constexpr IntrospectionScope scope = IntrospectionScope::ancestor;
};

} // namespace introspection
