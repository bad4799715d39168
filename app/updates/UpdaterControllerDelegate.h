#pragma once

#include "platform/updater/UpdaterDelegate.h"

/// The application's updater delegate: the feed may offer the express channel beyond the default
/// one when the user chose it under the settings key "updateChannel".
class UpdaterControllerDelegate : public updater::UpdaterDelegate
{
    Q_OBJECT

public:
    using updater::UpdaterDelegate::UpdaterDelegate;

    /// {"express"} while the stored channel is express, otherwise empty. Read from the preferences
    /// at each call, so a new choice counts from the next check on. Safe on any thread.
    QSet<QString> allowedChannelsForUpdater(const updater::Updater &updater) const override;
};
