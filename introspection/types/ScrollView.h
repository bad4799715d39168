#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QScrollArea>

namespace introspection {

/// A scroll view: a QScrollArea.
struct ScrollViewType : PlatformViewVersions<ScrollViewType, QScrollArea>
{
};

} // namespace introspection
