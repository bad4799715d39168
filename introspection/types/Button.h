#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QAbstractButton>

namespace introspection {

/// A button: any QAbstractButton.
struct ButtonType : PlatformViewVersions<ButtonType, QAbstractButton>
{
};

} // namespace introspection
