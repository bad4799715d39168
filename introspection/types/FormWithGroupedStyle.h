#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QScrollArea>

namespace introspection {

/// A form in the grouped style: the QScrollArea that holds it.
struct FormWithGroupedStyleType : PlatformViewVersions<FormWithGroupedStyleType, QScrollArea>
{
    enum class Style
    {
        grouped
    };
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS11 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS12 = std::source_location::current();
};

} // namespace introspection
