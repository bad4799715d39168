#pragma once

// For the fuzz targets that reach Qt's GUI types (fonts, colours): an application object.

#include <QGuiApplication>

namespace fuzzsupport {

/// Creates the GUI application object once, on the offscreen platform.
inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

} // namespace fuzzsupport
