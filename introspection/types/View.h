#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QWidget>

namespace introspection {

/// Any view: a widget. The introspection puts a transparent widget behind the content for it,
/// so a widget always stands there.
struct ViewType : PlatformViewVersions<ViewType, QWidget>
{
};

} // namespace introspection
