#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QDateTimeEdit>

namespace introspection {

/// A date picker in the compact style: a QDateTimeEdit (with its calendar popup).
struct DatePickerWithCompactStyleType
    : PlatformViewVersions<DatePickerWithCompactStyleType, QDateTimeEdit>
{
    enum class Style
    {
        compact
    };

    /// The compact style has a version of its own from macOS 10.15.4 on.
    static MacOS<QDateTimeEdit> macOS10_15_4()
    {
        return available<MacOS<QDateTimeEdit>, QDateTimeEdit>(macOSVersion::macOS10_15_4());
    }
};

} // namespace introspection
