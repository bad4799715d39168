/*
 * Ties an Updater to a user driver and passes the program's start and check requests on to it. The
 * short constructor supplies the build's configuration and the standard dialogs, and the longer
 * one does the actual setup.
 */
#include "platform/updater/StandardUpdaterController.h"

#include "platform/updater/StandardUserDriver.h"

namespace updater {

StandardUpdaterController::StandardUpdaterController(bool startingUpdater,
                                                     UpdaterDelegate *updaterDelegate,
                                                     QObject *parent)
    : StandardUpdaterController(startingUpdater, updaterDelegate,
                                Updater::Configuration::fromBuild(),
                                std::make_unique<StandardUserDriver>(), parent)
{
}

// Takes over the driver and hands it to the updater, which is a child of this object and is
// deleted with it.
StandardUpdaterController::StandardUpdaterController(bool startingUpdater,
                                                     UpdaterDelegate *updaterDelegate,
                                                     Updater::Configuration configuration,
                                                     std::unique_ptr<UserDriver> userDriver,
                                                     QObject *parent)
    : QObject(parent),
      m_updater(new Updater(std::move(configuration), std::move(userDriver), updaterDelegate, this))
{
    // The initialiser list has already created m_updater, which startUpdater() needs.
    if (startingUpdater)
        startUpdater();
}

void StandardUpdaterController::startUpdater()
{
    m_updater->startUpdater();
}

void StandardUpdaterController::checkForUpdates()
{
    m_updater->checkForUpdates();
}

} // namespace updater
