#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QAbstractButton>

namespace introspection {

/// A toggle: a checkable QAbstractButton.
struct ToggleType : PlatformViewVersions<ToggleType, QAbstractButton>
{
};

} // namespace introspection
