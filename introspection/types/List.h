#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QListView>

namespace introspection {

/// A list: a QListView.
struct ListType : PlatformViewVersions<ListType, QListView>
{
    enum class Style
    {
        plain
    };
};

} // namespace introspection
