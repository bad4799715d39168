#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QCheckBox>

namespace introspection {

/// A toggle in the checkbox style: a QCheckBox.
struct ToggleWithCheckboxStyleType : PlatformViewVersions<ToggleWithCheckboxStyleType, QCheckBox>
{
    enum class Style
    {
        checkbox
    };
};

} // namespace introspection
