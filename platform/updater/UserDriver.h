#pragma once

#include "platform/updater/Appcast.h"

namespace updater {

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
    virtual void showUpdaterError(const QString &reason) = 0;
};

} // namespace updater
