#include "app/settings/ApplicationSettings.h"

#include "app/settings/SettingsView.h"
#include "app/settings/SetupView.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"

#include "platform/updater/StandardUpdaterController.h"
#include "platform/updater/Updater.h"

#include <QPointer>

namespace settings {

void installInto(quorvane::shell::Application &application)
{
    quorvane::shell::AppState *state = application.state();
    const QPointer<updater::Updater> updater =
        application.updaterController() ? application.updaterController()->updater() : nullptr;
    application.setSettingsContent([state, updater]() -> QWidget * {
        return new SettingsView(state->selectedSettingsTab(), updater.data());
    });
    state->setSetupSheetFactory([]() -> QWidget * { return new SetupView; });
}

} // namespace settings
