/*
 * Gives the default answer, no extra channels, for delegates that do not override it.
 */
#include "platform/updater/UpdaterDelegate.h"

namespace updater {

QSet<QString> UpdaterDelegate::allowedChannelsForUpdater(const Updater &) const
{
    return {};
}

} // namespace updater
