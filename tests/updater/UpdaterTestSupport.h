#pragma once

// What the updater's tests share (beside the private home of TestSupport.h): a user driver that
// records what it was asked to show, a delegate with settable channels and an updater configuration
// over a settings file of the test's own.

#include "platform/foundation/UserDefaults.h"
#include "platform/updater/Updater.h"
#include "platform/updater/UserDriver.h"

#include "FeedServer.h"
#include "tests/app/core/TestSupport.h"

#include <QTemporaryDir>

namespace testsupport {

/// What a `RecordingDriver` was asked to show, in order.
struct DriverLog
{
    QList<updater::AppcastItem> found;
    int upToDate = 0;
    QStringList errors;
    QList<updater::CheckFailure> failures; ///< the kind of each error, in the same order
    int calls() const { return static_cast<int>(found.size()) + upToDate + errors.size(); }
};

class RecordingDriver : public updater::UserDriver
{
public:
    explicit RecordingDriver(std::shared_ptr<DriverLog> log) : m_log(std::move(log)) {}
    void showUpdateFound(const updater::AppcastItem &item) override { m_log->found.append(item); }
    void showUpToDate() override { ++m_log->upToDate; }
    void showUpdaterError(const QString &reason, updater::CheckFailure failure) override
    {
        m_log->errors.append(reason);
        m_log->failures.append(failure);
    }

private:
    std::shared_ptr<DriverLog> m_log;
};

class ChannelDelegate : public updater::UpdaterDelegate
{
public:
    QSet<QString> channels;
    mutable int calls = 0;
    QSet<QString> allowedChannelsForUpdater(const updater::Updater &) const override
    {
        ++calls;
        return channels;
    }
};

/// An updater configuration for `feed` with the running build `hostVersion`, keeping its settings
/// in a file of `dir`.
inline updater::Updater::Configuration
configuration(const QUrl &feed, const QTemporaryDir &dir,
              const QString &hostVersion = QStringLiteral("1.2"))
{
    updater::Updater::Configuration config;
    config.feedUrl = feed;
    config.hostVersion = hostVersion;
    config.defaults =
        platform::UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
    config.loadOptions.timeout = std::chrono::seconds(10);
    return config;
}

} // namespace testsupport
