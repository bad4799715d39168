#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QListView>

namespace introspection {

/// A list in the inset style: a QListView.
struct ListWithInsetStyleType : PlatformViewVersions<ListWithInsetStyleType, QListView>
{
    enum class Style
    {
        inset
    };
    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
};

} // namespace introspection
