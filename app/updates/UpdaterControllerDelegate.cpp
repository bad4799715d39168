/*
 * Turns the stored update channel into the set of extra channel names that the updater asks for.
 */
#include "app/updates/UpdaterControllerDelegate.h"

#include "app/core/SettingsKeys.h"

QSet<QString> UpdaterControllerDelegate::allowedChannelsForUpdater(const updater::Updater &) const
{
    QSet<QString> channels;
    if (Prefs::Keys::updateChannel().get() == UpdateChannel::Express)
        channels.insert(UpdateChannels::rawValue(UpdateChannel::Express));
    return channels;
}
