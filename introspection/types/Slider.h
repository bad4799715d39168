#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QSlider>

namespace introspection {

/// A slider: a QSlider.
struct SliderType : PlatformViewVersions<SliderType, QSlider>
{
};

} // namespace introspection
