#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QDateTimeEdit>

namespace introspection {

/// A date picker in the field style: a QDateTimeEdit.
struct DatePickerWithFieldStyleType
    : PlatformViewVersions<DatePickerWithFieldStyleType, QDateTimeEdit>
{
    enum class Style
    {
        field
    };
};

} // namespace introspection
