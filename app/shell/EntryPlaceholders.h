#pragma once

class QWidget;

namespace quorvane::shell {

class Application;

/**
 * Stand-ins for the Settings window and the svgo setup sheet, which live in a library of their
 * own: a Settings page with the svgo path and the automatic copy, and a setup sheet that says
 * how to install svgo and checks again.
 */
namespace placeholders {

QWidget *makeSettings();
QWidget *makeSetupSheet();
/// Installs both on `application`.
void install(Application &application);

} // namespace placeholders

} // namespace quorvane::shell
