#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QCalendarWidget>

namespace introspection {

/// A date picker in the graphical style: a calendar, QCalendarWidget.
struct DatePickerWithGraphicalStyleType
    : PlatformViewVersions<DatePickerWithGraphicalStyleType, QCalendarWidget>
{
    enum class Style
    {
        graphical
    };
};

} // namespace introspection
