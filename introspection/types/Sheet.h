#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A sheet, looked for among the ancestors.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct SheetType : IntrospectableViewTypeDefaults
{
    static constexpr IntrospectionScope scope = IntrospectionScope::ancestor;
};

} // namespace introspection
