#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QTabBar>

namespace introspection {

/// A picker in the segmented style: a row of exclusive segments, which in Qt is a QTabBar.
struct PickerWithSegmentedStyleType : PlatformViewVersions<PickerWithSegmentedStyleType, QTabBar>
{
    enum class Style
    {
        segmented
    };
};

} // namespace introspection
