#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QListView>

namespace introspection {

/// A list in the sidebar style: a QListView.
struct ListWithSidebarStyleType : PlatformViewVersions<ListWithSidebarStyleType, QListView>
{
    enum class Style
    {
        sidebar
    };
};

} // namespace introspection
