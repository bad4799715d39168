#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A search field.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct SearchFieldType : IntrospectableViewTypeDefaults
{
};

} // namespace introspection
