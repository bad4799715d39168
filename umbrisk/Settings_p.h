#pragma once

#include "umbrisk/Handlers.h"

#include <QByteArray>

namespace umbrisk {

/// The three ways to the Settings window, by system version.
enum class SettingsWay
{
    /// Version 14 on: the settings action.
    SettingsAction,
    /// Version 13: the "showSettingsWindow:" message.
    ShowSettingsWindow,
    /// Before 13: the "showPreferencesWindow:" message.
    ShowPreferencesWindow,
};

/// The way for the handler's system version, decided through the platform traits.
SettingsWay settingsWay(const ActionHandler &handler);
/// The message of a message way.
QByteArray settingsSelector(SettingsWay way);
/// Opens the Settings window the way the handler's system version calls for.
void openSettingsBy(ActionHandler &handler);

} // namespace umbrisk
