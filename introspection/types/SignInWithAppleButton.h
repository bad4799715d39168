#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A sign-in-with-Apple button.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct SignInWithAppleButtonType : IntrospectableViewTypeDefaults
{
};

} // namespace introspection
