#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace updater {

class Updater;

/// What the application tells the updater about itself. Every method is optional.
class UpdaterDelegate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// The channels beyond the default one that the feed may offer to this installation. Asked at
    /// the start of every check, on the updater's thread; items on other channels are ignored.
    virtual QSet<QString> allowedChannelsForUpdater(const Updater &updater) const;
};

} // namespace updater
