#pragma once

#include "introspection/IntrospectionSelector.h"
#include "introspection/ViewTypeVersions.h"

#include <QWidget>
#include <QWindow>

namespace introspection {

/**
 * The window that shows a view. A window is no widget of the tree, so its selector looks for a
 * widget the way the default one would and answers that widget's window: none while the widget
 * is not yet in a shown window.
 */
struct WindowType : PlatformViewVersions<WindowType, QWindow>
{
    static IntrospectionSelector<QWindow> versionSelector()
    {
        return IntrospectionSelector<QWindow>::from<QWidget>(
            [](QWidget *widget) { return widget->window()->windowHandle(); });
    }
};

} // namespace introspection
