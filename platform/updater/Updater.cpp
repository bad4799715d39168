/*
 * Runs update checks against an appcast feed, one at a time, and keeps a timer armed for the next
 * automatic one. User requests and timer expiries meet in beginCheck(), which opens a session and
 * starts the load; finishCheck() parses the document, closes the session, passes the result to
 * report() and plans the next check. While a session is set, further requests join it and nothing
 * new is scheduled. Settings are read from user defaults when needed, so a change that affects the
 * plan has to be followed by scheduleNextCheck().
 */
#include "platform/updater/Updater.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/UserDefaults.h"

#include "UpdaterBuildConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>

namespace updater {

namespace {

/// Timers are re-armed at least this often, so that time spent suspended (which a timer does not
/// count) still makes a due check run soon after waking.
constexpr qint64 longestTimerWaitMs = 3600 * 1000;

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// The result needs 64 bits: the longest interval, 31,536,000 seconds, becomes 31,536,000,000 ms,
// beyond a 32-bit integer.
qint64 toMs(double seconds)
{
    return static_cast<qint64>(std::llround(seconds * 1000.0));
}

} // namespace

QString Updater::Keys::automaticallyChecksForUpdates()
{
    return QStringLiteral("automaticallyChecksForUpdates");
}

QString Updater::Keys::automaticallyDownloadsUpdates()
{
    return QStringLiteral("automaticallyDownloadsUpdates");
}

QString Updater::Keys::updateCheckInterval()
{
    return QStringLiteral("updateCheckInterval");
}

QString Updater::Keys::lastUpdateCheckDate()
{
    return QStringLiteral("lastUpdateCheckDate");
}

Updater::Configuration Updater::Configuration::fromBuild()
{
    Configuration configuration;
    const QString feed = QStringLiteral(QUORVANE_UPDATE_FEED_URL).trimmed();
    if (!feed.isEmpty())
        configuration.feedUrl = QUrl(feed, QUrl::StrictMode);
    configuration.hostVersion = platform::BundleInfo::bundleVersion();
    configuration.defaults = platform::UserDefaults::standard();
    return configuration;
}

Updater::Updater(Configuration configuration, std::unique_ptr<UserDriver> userDriver,
                 UpdaterDelegate *delegate, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration)),
      m_userDriver(std::move(userDriver)), m_delegate(delegate),
      m_network(new QNetworkAccessManager(this)), m_timer(this)
{
    qRegisterMetaType<updater::CheckResult>();
    // The getters and setters dereference the defaults without a test, so a null pointer is
    // replaced here.
    if (!m_configuration.defaults)
        m_configuration.defaults = platform::UserDefaults::standard();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Updater::onTimer);
}

Updater::~Updater()
{
    if (m_reply)
        m_reply->abort();
}

void Updater::startUpdater()
{
    if (m_started)
        return;
    // Set first, because updateCanCheck() and scheduleNextCheck() both read it.
    m_started = true;
    if (const std::optional<QString> problem = feedProblem())
        qCDebug(lcUpdater) << "Update checks are off:" << *problem;
    updateCanCheck();
    scheduleNextCheck();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_configuration.defaults->object(Keys::automaticallyChecksForUpdates())
        .asBool()
        .value_or(false);
}

void Updater::setAutomaticallyChecksForUpdates(bool enabled)
{
    m_configuration.defaults->set(platform::PlistValue(enabled),
                                  Keys::automaticallyChecksForUpdates());
    // Switching off clears the pending date and timer. Switching on with no earlier check on
    // record makes one due at once, unless a recent failure delays it. During a check this arms
    // nothing; finishCheck() plans with the new setting.
    scheduleNextCheck();
}

bool Updater::automaticallyDownloadsUpdates() const
{
    return m_configuration.defaults->object(Keys::automaticallyDownloadsUpdates())
        .asBool()
        .value_or(false);
}

void Updater::setAutomaticallyDownloadsUpdates(bool enabled)
{
    m_configuration.defaults->set(platform::PlistValue(enabled),
                                  Keys::automaticallyDownloadsUpdates());
}

double Updater::updateCheckInterval() const
{
    const platform::PlistValue stored =
        m_configuration.defaults->object(Keys::updateCheckInterval());
    std::optional<double> seconds = stored.asDouble();
    if (!seconds) {
        if (const std::optional<qint64> whole = stored.asInt())
            seconds = static_cast<double>(*whole);
        else if (const std::optional<quint64> unsignedWhole = stored.asUInt())
            seconds = static_cast<double>(*unsignedWhole);
    }
    // NaN has to be caught before std::clamp, whose comparisons would let it through. A stored 60
    // is read as 3600.
    if (!seconds || std::isnan(*seconds))
        return defaultUpdateCheckInterval;
    // Whoever wrote it, the value becomes a wait in milliseconds: bounded, it can neither overflow
    // nor turn negative.
    return std::clamp(*seconds, minimumUpdateCheckInterval, maximumUpdateCheckInterval);
}

void Updater::setUpdateCheckInterval(double seconds)
{
    if (std::isnan(seconds))
        return;
    // Infinity would never come due and cannot be stored as a time span; a year stands for it.
    const double clamped =
        std::clamp(seconds, minimumUpdateCheckInterval, maximumUpdateCheckInterval);
    m_configuration.defaults->set(platform::PlistValue(clamped), Keys::updateCheckInterval());
    // A shorter interval acts at once: with a last check five hours ago, going from a day to one
    // hour makes the check overdue, and the timer is armed with no wait.
    scheduleNextCheck();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const
{
    return m_configuration.defaults->object(Keys::lastUpdateCheckDate()).asDate();
}

std::optional<QString> Updater::feedProblem() const
{
    const QUrl &feed = m_configuration.feedUrl;
    if (feed.isEmpty())
        return tr("no update feed is set for this build");
    const QString scheme = feed.scheme();
    const bool web = (scheme == u"http" || scheme == u"https") && !feed.host().isEmpty();
    if (!feed.isValid() || (!web && !feed.isLocalFile()))
        return tr("the update feed address \u201c%1\u201d is not an http, https or file address")
            .arg(feed.toDisplayString());
    return std::nullopt;
}

// Has to be called after each change to m_started or m_session. The new value is stored before the
// signal, so a slot reading canCheckForUpdates() sees it; an unchanged value is not announced.
void Updater::updateCanCheck()
{
    const bool canCheck = m_started && !m_session;
    if (m_canCheck.exchange(canCheck) != canCheck)
        Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void Updater::checkForUpdates()
{
    beginCheck(true);
}

void Updater::checkForUpdatesInBackground()
{
    beginCheck(false);
}

void Updater::beginCheck(bool userInitiated)
{
    // The flag is only raised here: a background request that arrives during a user's check does
    // not silence it. finishCheck() reads it at the end, so a late user request still counts.
    if (m_session) {
        // The running check answers the user who asks now.
        if (userInitiated)
            m_session->userInitiated = true;
        return;
    }
    // Asking again cannot mend either of these: the answer says so.
    if (!m_started) {
        // No session is opened on this path, so the timer and the retry delay stay as they are.
        report({CheckResult::Outcome::Failed, userInitiated, std::nullopt,
                tr("the updater has not been started"), CheckFailure::Lasting});
        return;
    }
    if (const std::optional<QString> problem = feedProblem()) {
        report({CheckResult::Outcome::Failed, userInitiated, std::nullopt, *problem,
                CheckFailure::Lasting});
        return;
    }

    Session session;
    session.userInitiated = userInitiated;
    if (m_delegate)
        session.allowedChannels = m_delegate->allowedChannelsForUpdater(*this);
    // The session has to exist before the load starts, because finishCheck() asserts it and takes
    // the flag and the channels from it.
    m_session = std::move(session);
    m_timer.stop();
    updateCanCheck();

    qCDebug(lcUpdater) << "Checking" << m_configuration.feedUrl.toDisplayString()
                       << (userInitiated ? "for the user" : "in the background");
    m_reply = FeedLoader::load(
        *m_network, m_configuration.feedUrl, m_configuration.loadOptions,
        [this](platform::Result<QByteArray> document) { finishCheck(std::move(document)); });
}

void Updater::finishCheck(platform::Result<QByteArray> document)
{
    Q_ASSERT(m_session);
    const Session session = *m_session;
    m_reply = nullptr;

    // Starts out as a transient failure, so the error branches below only fill in the text.
    CheckResult result;
    result.userInitiated = session.userInitiated;
    if (!document) {
        result.error = document.error().localizedDescription();
    } else {
        const platform::Result<Appcast> appcast =
            Appcast::parse(document.value(), m_configuration.feedUrl);
        if (!appcast) {
            result.error = appcast.error().localizedDescription();
        } else {
            m_configuration.defaults->set(platform::PlistValue(now()), Keys::lastUpdateCheckDate());
            result.item = appcast->bestItem(m_configuration.hostVersion, session.allowedChannels);
            result.outcome =
                result.item ? CheckResult::Outcome::UpdateFound : CheckResult::Outcome::UpToDate;
        }
    }

    // A failure leaves the last check date alone, so an overdue check would be due again at once
    // and repeat without pause. The delay of an hour prevents that, and a success lifts it.
    if (result.outcome == CheckResult::Outcome::Failed)
        m_retryAfter = now().addMSecs(toMs(minimumUpdateCheckInterval));
    else
        m_retryAfter.reset();

    // Closed before the signals and the driver call, so that code reacting to the result can start
    // another check. scheduleNextCheck() then finds the new session and leaves the planning to its
    // end.
    m_session.reset();
    updateCanCheck();
    if (result.outcome != CheckResult::Outcome::Failed)
        Q_EMIT lastUpdateCheckDateChanged();
    report(std::move(result));
    scheduleNextCheck();
}

void Updater::report(CheckResult result)
{
    switch (result.outcome) {
    case CheckResult::Outcome::UpdateFound:
        qCDebug(lcUpdater) << "Version" << result.item->version << "is available";
        if (m_userDriver)
            m_userDriver->showUpdateFound(*result.item);
        break;
    case CheckResult::Outcome::UpToDate:
        qCDebug(lcUpdater) << "Up to date at" << m_configuration.hostVersion;
        if (m_userDriver && result.userInitiated)
            m_userDriver->showUpToDate();
        break;
    case CheckResult::Outcome::Failed:
        qCDebug(lcUpdater) << "Could not check:" << result.error;
        if (m_userDriver && result.userInitiated)
            m_userDriver->showUpdaterError(result.error, result.failure);
        break;
    }
    Q_EMIT checkFinished(result);
}

// Plans from scratch: the old timer and date are dropped first, so an early return leaves no stale
// check behind.
void Updater::scheduleNextCheck()
{
    m_timer.stop();
    m_nextCheck.reset();
    if (!m_started || m_session || !automaticallyChecksForUpdates() || feedProblem())
        return;

    const QDateTime current = now();
    const qint64 intervalMs = toMs(updateCheckInterval());
    QDateTime due = current;
    // With a daily interval and a last check 10 hours ago, the next is due in 14 hours. With no
    // date on record it is due now.
    if (const std::optional<QDateTime> last = lastUpdateCheckDate()) {
        due = last->addMSecs(intervalMs);
        // A last check "in the future" means the clock was set back: wait one interval at most.
        const QDateTime latest = current.addMSecs(intervalMs);
        if (due > latest)
            due = latest;
    }
    // The retry delay can only push the check later, so it does not shorten a normal interval.
    if (m_retryAfter && *m_retryAfter > due)
        due = *m_retryAfter;
    m_nextCheck = due;
    armTimer();
}

void Updater::armTimer()
{
    Q_ASSERT(m_nextCheck);
    // An overdue check gives a negative distance, which is raised to 0. The upper bound also keeps
    // the wait within the int that start() takes.
    const qint64 wait = std::clamp<qint64>(now().msecsTo(*m_nextCheck), 0, longestTimerWaitMs);
    m_timer.start(static_cast<int>(wait));
}

void Updater::onTimer()
{
    if (!m_nextCheck)
        return;
    // Waking early is normal: a check due in two and a half hours takes waits of 60, 60 and 30
    // minutes, with the clock compared after each one.
    if (now() < *m_nextCheck) {
        armTimer();
        return;
    }
    checkForUpdatesInBackground();
}

} // namespace updater
