#pragma once

// For the fuzz targets that reach Qt's GUI types (fonts, colours): an application object, made
// before the first input. Include it from the one source file of such a target: it defines the
// target's LLVMFuzzerInitialize.

#include "platform/foundation/Output.h"

#include <QGuiApplication>

namespace fuzzsupport {

/// Creates the GUI application object once, on the offscreen platform, and silences the lines
/// the store prints about values it cannot read: they are expected here, by the million.
inline void ensureGuiApplication()
{
    platform::Output::setSink([](const QString &) {});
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

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureGuiApplication();
    return 0;
}
