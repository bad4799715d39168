#pragma once

#include "platform/updater/Appcast.h"

#include <QMetaType>

namespace updater {

/// Whether a check that failed may succeed when asked again.
enum class CheckFailure
{
    /// The feed could not be fetched or read: the network, the server or the feed may mend.
    Transient,
    /// Nothing will change by asking again: this build has no usable feed address, say.
    Lasting,
};

/// Tells the user what a check found. The updater calls it on its own thread: after every check
/// the user asked for, and after a background check only when an update was found.
///
/// A driver never offers to download, install or relaunch: the updater does none of these.
class UserDriver
{
public:
    virtual ~UserDriver() = default;

    /// A newer release than the running one is on an allowed channel.
    virtual void showUpdateFound(const AppcastItem &item) = 0;
    /// The feed was read and holds nothing newer than the running version.
    virtual void showUpToDate() = 0;
    /// The check the user asked for could not be done; `reason` says why, in words for people.
    /// `failure` tells whether trying again later may help.
    virtual void showUpdaterError(const QString &reason, CheckFailure failure) = 0;
};

} // namespace updater

Q_DECLARE_METATYPE(updater::CheckFailure)
