#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QDateTimeEdit>

namespace introspection {

/// A date picker in the stepper-field style: a QDateTimeEdit.
struct DatePickerWithStepperFieldStyleType
    : PlatformViewVersions<DatePickerWithStepperFieldStyleType, QDateTimeEdit>
{
    enum class Style
    {
        stepperField
    };
};

} // namespace introspection
