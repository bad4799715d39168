#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QPlainTextEdit>

namespace introspection {

/// A text field that grows along the vertical axis: a QPlainTextEdit.
struct TextFieldWithVerticalAxisType
    : PlatformViewVersions<TextFieldWithVerticalAxisType, QPlainTextEdit>
{
    enum class Axis
    {
        vertical
    };
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS11 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS12 = std::source_location::current();
};

} // namespace introspection
