#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A picker in the wheel style.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct PickerWithWheelStyleType : IntrospectableViewTypeDefaults
{
    enum class Style
    {
        wheel
    };
};

} // namespace introspection
