#pragma once

#include "introspection/types/NoQtCounterpart.h"
#include "introspection/ViewTypeVersions.h"

namespace introspection {

/// A colour picker: a colour well, which Qt does not have.
struct ColorPickerType : PlatformViewVersions<ColorPickerType, ColorWell>
{
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableQt = std::source_location::current();
};

} // namespace introspection
