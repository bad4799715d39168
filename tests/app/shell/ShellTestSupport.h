#pragma once

// Helpers shared by the application's view tests: an isolated home with a preferences store of
// its own, and a real svgo for the runs.

#include "TestSupport.h"

#include "app/core/SettingsKeys.h"

#include <QStandardPaths>
#include <QString>

namespace shelltest {

/// The svgo on the PATH, or empty when none is installed.
inline QString installedSvgo()
{
    return QStandardPaths::findExecutable(QStringLiteral("svgo"));
}

/// Forgets everything the previous test function stored, so each starts from the defaults.
inline void resetPreferences()
{
    Prefs::Keys::svgoExecutablePath().reset();
    Prefs::Keys::copyTextOutputAutomatically().reset();
    Prefs::Keys::defaultProfile().reset();
    Prefs::Keys::profiles().reset();
    Prefs::Keys::selectedProfile().reset();
    Prefs::Keys::updateChannel().reset();
}

} // namespace shelltest
