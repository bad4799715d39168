#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QDateTimeEdit>

namespace introspection {

/// A date picker: a QDateTimeEdit.
struct DatePickerType : PlatformViewVersions<DatePickerType, QDateTimeEdit>
{
};

} // namespace introspection
