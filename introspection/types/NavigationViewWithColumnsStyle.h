#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QSplitter>

namespace introspection {

/// A navigation view in the columns style: a QSplitter.
struct NavigationViewWithColumnsStyleType
    : PlatformViewVersions<NavigationViewWithColumnsStyleType, QSplitter>
{
    enum class Style
    {
        columns
    };
};

} // namespace introspection
