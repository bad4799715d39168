#pragma once

#include <QIcon>

namespace quorvane::shell {

/**
 * Gives the running QApplication the names the desktop knows it by: the organization domain
 * and application name that place its settings, its version, the desktop entry name (the
 * Wayland app id and the taskbar's grouping) and the window icon. Call it once, right after
 * the QApplication exists and before any window or setting is made.
 */
void applyApplicationIdentity();

/// The application icon from the icon theme under the application id, so that an installed
/// icon or a theme's own drawing wins; the drawing compiled into the program otherwise.
QIcon applicationIcon();

/// The path of the compiled-in drawing of the application icon.
QString builtInApplicationIconPath();

} // namespace quorvane::shell
