#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QPushButton>

namespace introspection {

/// A toggle in the button style: a checkable QPushButton.
struct ToggleWithButtonStyleType : PlatformViewVersions<ToggleWithButtonStyleType, QPushButton>
{
    enum class Style
    {
        button
    };
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS11 = std::source_location::current();
};

} // namespace introspection
