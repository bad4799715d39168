#pragma once

#include "platform/updater/Appcast.h"
#include "platform/updater/FeedLoader.h"
#include "platform/updater/UpdaterDelegate.h"
#include "platform/updater/UserDriver.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {
class UserDefaults;
}

namespace updater {

/// How one check ended.
struct CheckResult
{
    enum class Outcome
    {
        UpdateFound, ///< `item` is the newest eligible release above the running one
        UpToDate,    ///< the feed was read and holds nothing newer on an allowed channel
        Failed,      ///< `error` says why; nothing is known about updates
    };
    Outcome outcome = Outcome::Failed;
    bool userInitiated = false;
    std::optional<AppcastItem> item;
    QString error;
    /// For a failed check: whether asking again may help.
    CheckFailure failure = CheckFailure::Transient;
};

/// Checks an appcast feed for a newer release of the running program.
///
/// The updater reads the feed, picks the newest release above the running build on the default
/// channel or a channel the delegate allows, and tells its user driver. It never downloads,
/// installs or relaunches anything. Checks run when asked (`checkForUpdates()`) and, when
/// automatic checks are on, on a timer: a check is due one interval after the last successful one.
///
/// Its settings live in a user-defaults suite under the keys of `Keys`; the last check date is
/// written only after a feed was fetched and read successfully.
///
/// An updater belongs to the thread it lives on: call it there. `canCheckForUpdates()` may be read
/// from any thread.
class Updater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    /// The shortest interval between automatic checks, in seconds; shorter ones are raised to it.
    static constexpr double minimumUpdateCheckInterval = 3600;
    /// The longest interval between automatic checks, in seconds (a year); longer ones, infinity
    /// among them, are lowered to it.
    static constexpr double maximumUpdateCheckInterval = 365.0 * 86400.0;
    /// The interval used until one is set: a day.
    static constexpr double defaultUpdateCheckInterval = 86400;

    /// The user-defaults keys of the updater's settings.
    struct Keys
    {
        static QString automaticallyChecksForUpdates();
        static QString automaticallyDownloadsUpdates();
        static QString updateCheckInterval();
        static QString lastUpdateCheckDate();
    };

    struct Configuration
    {
        /// The appcast's address: http, https or file. Empty: this build has no feed, and no check
        /// can run.
        QUrl feedUrl;
        /// The running build, compared with each item's version.
        QString hostVersion;
        /// Where the settings are kept.
        std::shared_ptr<platform::UserDefaults> defaults;
        FeedLoader::Options loadOptions;

        /// The build's own: the feed address it was configured with, the bundle's build number and
        /// the standard user-defaults suite.
        static Configuration fromBuild();
    };

    /// `delegate` is not owned and may go away before the updater.
    Updater(Configuration configuration, std::unique_ptr<UserDriver> userDriver,
            UpdaterDelegate *delegate, QObject *parent = nullptr);
    ~Updater() override;

    /// Lets checks run and schedules the automatic ones. Calling it again does nothing.
    void startUpdater();
    bool isStarted() const { return m_started; }

    /// True when a check may start now: the updater has started and no check is running. Without
    /// a usable feed a check still starts, and ends at once by saying why none can be made (a
    /// lasting failure), so every command that checks gives the same answer.
    bool canCheckForUpdates() const { return m_canCheck.load(); }
    /// True while a check is running.
    bool sessionInProgress() const { return m_session.has_value(); }

    /// Enabled automatic checks; default off.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);
    /// Kept for the settings page only: this updater never downloads updates. Default off.
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool enabled);
    /// Seconds between automatic checks, from `minimumUpdateCheckInterval` to
    /// `maximumUpdateCheckInterval`: a stored value outside is read as the nearer bound, one that
    /// is not a number as the default. Setting a value that is not a number is ignored.
    double updateCheckInterval() const;
    void setUpdateCheckInterval(double seconds);
    /// When a feed was last fetched and read successfully; nothing before the first such check.
    std::optional<QDateTime> lastUpdateCheckDate() const;
    /// When the next automatic check is due; nothing while automatic checks cannot run.
    std::optional<QDateTime> nextScheduledCheckDate() const { return m_nextCheck; }

    const QUrl &feedUrl() const { return m_configuration.feedUrl; }
    /// Why no check can run against the configured feed (none set, or not an http, https or file
    /// address), in words for people; nothing when one can.
    std::optional<QString> feedProblem() const;
    const QString &hostVersion() const { return m_configuration.hostVersion; }
    UserDriver *userDriver() const { return m_userDriver.get(); }

public Q_SLOTS:
    /// A check the user asked for: its result is always shown, including "up to date" and
    /// failures. While a check is running, that check's result is shown instead.
    void checkForUpdates();
    /// A check nobody is waiting for: only a found update is shown.
    void checkForUpdatesInBackground();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void lastUpdateCheckDateChanged();
    /// After every check, once the user driver has been told.
    void checkFinished(const updater::CheckResult &result);

private:
    struct Session
    {
        bool userInitiated = false;
        QSet<QString> allowedChannels;
    };

    void beginCheck(bool userInitiated);
    void finishCheck(platform::Result<QByteArray> document);
    void report(CheckResult result);
    void updateCanCheck();
    void scheduleNextCheck();
    void armTimer();
    void onTimer();

    Configuration m_configuration;
    std::unique_ptr<UserDriver> m_userDriver;
    QPointer<UpdaterDelegate> m_delegate;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    std::optional<Session> m_session;
    std::optional<QDateTime> m_nextCheck;
    /// After a failed check, automatic checks wait at least until then.
    std::optional<QDateTime> m_retryAfter;
    bool m_started = false;
    std::atomic<bool> m_canCheck{false};
};

} // namespace updater

Q_DECLARE_METATYPE(updater::CheckResult)
