#pragma once

#include <QObject>

namespace updater {
class Updater;
}

/// Follows the updater's `canCheckForUpdates` for the "Check for Updates…" command.
///
/// The value is published on the GUI thread only: the updater may change its state on another
/// thread, and the command's widgets must not be touched there. Changes from other threads arrive
/// in the order they were made, one event-loop turn later.
class AppUpdatesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    /// Takes the updater's current value at once. The view model lives on the GUI thread whichever
    /// thread creates it (it must then have no parent).
    explicit AppUpdatesViewModel(updater::Updater *updater, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

Q_SIGNALS:
    /// Emitted on the GUI thread, on a change of value only.
    void canCheckForUpdatesChanged(bool canCheckForUpdates);

private:
    void publish(bool canCheckForUpdates);

    bool m_canCheckForUpdates = false;
};
