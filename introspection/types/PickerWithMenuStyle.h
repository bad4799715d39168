#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QComboBox>

namespace introspection {

/// A picker in the menu style: a QComboBox.
struct PickerWithMenuStyleType : PlatformViewVersions<PickerWithMenuStyleType, QComboBox>
{
    enum class Style
    {
        menu
    };
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
};

} // namespace introspection
