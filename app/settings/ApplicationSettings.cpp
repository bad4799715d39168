/*
 * Registers two functions that build the settings window's content and the setup sheet on demand.
 * Each call makes a new widget without a parent, so the caller has to take it over.
 */
#include "app/settings/ApplicationSettings.h"

#include "app/settings/SettingsView.h"
#include "app/settings/SetupView.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"
#include "app/shell/SettingsFileNotice.h"

#include "platform/updater/StandardUpdaterController.h"
#include "platform/updater/Updater.h"

#include <QPointer>
#include <QTabWidget>

namespace settings {

void installInto(quorvane::shell::Application &application)
{
    quorvane::shell::AppState *state = application.state();
    // Null without a controller, and it turns null if the updater is destroyed before the settings
    // are opened. The view then gets a null pointer, not a dangling one.
    const QPointer<updater::Updater> updater =
        application.updaterController() ? application.updaterController()->updater() : nullptr;
    application.setSettingsContent([state, updater]() -> QWidget * {
        auto *view = new SettingsView(state->selectedSettingsTab(), updater.data());
        view->setNoticeArea(state->settingsFileNotice()->makeArea(view, view->tabs()));
        return view;
    });
    state->setSetupSheetFactory([]() -> QWidget * { return new SetupView; });
}

} // namespace settings
