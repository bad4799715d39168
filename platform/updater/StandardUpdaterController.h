#pragma once

#include "platform/updater/Updater.h"

#include <QObject>

#include <memory>

namespace updater {

/// The program's update controller: an updater with the standard user driver, configured from the
/// build (its feed address, build number and the standard settings suite).
class StandardUpdaterController : public QObject
{
    Q_OBJECT

public:
    /// With `startingUpdater`, the updater starts at once. `updaterDelegate` is not owned.
    StandardUpdaterController(bool startingUpdater, UpdaterDelegate *updaterDelegate,
                              QObject *parent = nullptr);
    /// The same over a configuration and a user driver of the caller's.
    StandardUpdaterController(bool startingUpdater, UpdaterDelegate *updaterDelegate,
                              Updater::Configuration configuration,
                              std::unique_ptr<UserDriver> userDriver, QObject *parent = nullptr);

    Updater *updater() const { return m_updater; }

    void startUpdater();

public Q_SLOTS:
    /// A check the user asked for (the menu command's action).
    void checkForUpdates();

private:
    Updater *m_updater;
};

} // namespace updater
