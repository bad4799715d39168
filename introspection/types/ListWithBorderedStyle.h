#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QListView>

namespace introspection {

/// A list in the bordered style: a QListView.
struct ListWithBorderedStyleType : PlatformViewVersions<ListWithBorderedStyleType, QListView>
{
    enum class Style
    {
        bordered
    };
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
    static constexpr std::source_location unavailableMacOS11 = std::source_location::current();
};

} // namespace introspection
