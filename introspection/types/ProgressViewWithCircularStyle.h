#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QProgressBar>

namespace introspection {

/// A progress view in the circular style: a QProgressBar, which the style draws.
struct ProgressViewWithCircularStyleType
    : PlatformViewVersions<ProgressViewWithCircularStyleType, QProgressBar>
{
    enum class Style
    {
        circular
    };
};

} // namespace introspection
