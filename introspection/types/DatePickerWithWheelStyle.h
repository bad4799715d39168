#pragma once

#include "introspection/IntrospectionScope.h"

namespace introspection {

/// A date picker in the wheel style.
/// It has no macOS or Qt version constants, so it cannot be introspected here.
struct DatePickerWithWheelStyleType : IntrospectableViewTypeDefaults
{
    enum class Style
    {
        wheel
    };
};

} // namespace introspection
