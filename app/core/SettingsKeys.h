#pragma once

#include "app/core/Profile.h"
#include "app/core/UpdateChannel.h"

#include "prefs/Key.h"

#include <QList>
#include <QString>

/// The application's six settings, in the standard suite, none synchronised through the cloud.
/// Each key is created on first use, which registers its default with the suite.
namespace Prefs::Keys {

/// Path of the svgo executable every optimization runs; default empty.
const Key<QString> &svgoExecutablePath();
/// Whether the text output window copies each output to the clipboard by itself; default off.
const Key<bool> &copyTextOutputAutomatically();
/// The default profile (identifier "DefaultProfile"); default `Profile::makeDefault()`.
const Key<Profile> &defaultProfile();
/// The saved profiles in the user's order; default empty. Programs writing the list at the same
/// time merge it profile by profile (by identifier), so neither loses the other's change.
const Key<QList<Profile>> &profiles();
/// Identifier of the selected profile; default "DefaultProfile".
const Key<QString> &selectedProfile();
/// The software update channel; default standard.
const Key<UpdateChannel> &updateChannel();

} // namespace Prefs::Keys
