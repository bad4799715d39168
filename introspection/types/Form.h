#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A form.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct FormType : IntrospectableViewTypeDefaults
{
};

} // namespace introspection
