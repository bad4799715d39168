#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QCheckBox>

namespace introspection {

/// A toggle in the switch style: Qt has no switch, and its styles draw an on/off toggle as a
/// QCheckBox.
struct ToggleWithSwitchStyleType : PlatformViewVersions<ToggleWithSwitchStyleType, QCheckBox>
{
    enum class Style
    {
        switch_
    };
};

} // namespace introspection
