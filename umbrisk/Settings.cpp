#include "umbrisk/Settings_p.h"

// Only the inline part of the traits is used: the library does not link the application's
// libraries, and the version itself comes from the installed handler.
#include "platform/foundation/PlatformTraits.h"

namespace umbrisk {

SettingsWay settingsWay(const ActionHandler &handler)
{
    const QVersionNumber version = handler.systemVersion();
    const platform::PlatformTraits traits =
        version.isNull() ? platform::PlatformTraits()
                         : platform::PlatformTraits(platform::SystemVersion{
                               version.majorVersion(), version.minorVersion()});
    if (traits.atLeast(14))
        return SettingsWay::SettingsAction;
    if (traits.atLeast(13))
        return SettingsWay::ShowSettingsWindow;
    return SettingsWay::ShowPreferencesWindow;
}

QByteArray settingsSelector(SettingsWay way)
{
    return way == SettingsWay::ShowSettingsWindow ? QByteArrayLiteral("showSettingsWindow:")
                                                  : QByteArrayLiteral("showPreferencesWindow:");
}

void openSettingsBy(ActionHandler &handler)
{
    const SettingsWay way = settingsWay(handler);
    if (way == SettingsWay::SettingsAction)
        handler.openSettings();
    else
        handler.sendAction(settingsSelector(way));
}

} // namespace umbrisk
