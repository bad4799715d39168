#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QSpinBox>

namespace introspection {

/// A stepper: a QSpinBox.
struct StepperType : PlatformViewVersions<StepperType, QSpinBox>
{
};

} // namespace introspection
