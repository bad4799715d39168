#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QProgressBar>

namespace introspection {

/// A progress view in the linear style: a QProgressBar.
struct ProgressViewWithLinearStyleType
    : PlatformViewVersions<ProgressViewWithLinearStyleType, QProgressBar>
{
    enum class Style
    {
        linear
    };
};

} // namespace introspection
