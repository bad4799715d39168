#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A page control.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct PageControlType : IntrospectableViewTypeDefaults
{
};

} // namespace introspection
