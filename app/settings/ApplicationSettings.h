#pragma once

namespace quorvane::shell {
class Application;
}

namespace settings {

/**
 * Gives `application` its Settings window and its svgo setup sheet: the window shows the tab of
 * the application's shared selection and binds the Updates tab to the application's updater (none
 * when the updater was not started); every main window that cannot find svgo presents the setup
 * sheet.
 */
void installInto(quorvane::shell::Application &application);

} // namespace settings
