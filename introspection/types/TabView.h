#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QTabWidget>

namespace introspection {

/// A tab view: a QTabWidget.
struct TabViewType : PlatformViewVersions<TabViewType, QTabWidget>
{
};

} // namespace introspection
