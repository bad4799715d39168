#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/PlistDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {

namespace {

using namespace plistdocument;

/// How long writes are held back so that a burst of changes makes one file write.
constexpr int writeBehindMs = 100;
/// After a failed write, the next try waits this long, four times longer after each further
/// failure, up to `retryMaxMs`.
constexpr int retryFirstMs = 2000;
constexpr int retryMaxMs = 120000;
/// At exit there is no later: a failed write is tried this many more times, after these pauses,
/// all of it (waiting for another program's lock included) within `exitWaitMs`.
constexpr int exitRetryPausesMs[] = {100, 500};

struct NoticeEntry
{
    UserDefaults::ObserverToken token = 0;
    UserDefaults::NoticeObserver callback;
    std::atomic<bool> active{true};
};

struct ObserverEntry
{
    UserDefaults::ObserverToken token = 0;
    QString key;
    UserDefaults::ObservationOptions options;
    UserDefaults::Observer callback;
    std::atomic<bool> active{true};
};
using ObserverList = std::vector<std::shared_ptr<ObserverEntry>>;

struct PendingNotification
{
    ObserverList observers;
    UserDefaults::Change change;
};

void deliver(const std::vector<PendingNotification> &notifications)
{
    for (const PendingNotification &n : notifications) {
        for (const auto &entry : n.observers) {
            if (!entry->active.load())
                continue;
            if (n.change.isPrior && !(entry->options & UserDefaults::ObservationOption::Prior))
                continue;
            entry->callback(n.change);
        }
    }
}

QString escapedFileName(const QString &suiteName)
{
    QString out;
    const QByteArray utf8 = suiteName.toUtf8();
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || (c == '.' && i > 0);
        if (safe)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString fileForSuite(const QString &suiteName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvane/") + escapedFileName(suiteName) + QStringLiteral(".json");
}

QString standardSuiteName()
{
    const QString fallback = QStringLiteral("com.talvenor.Quorvane");
    if (!QCoreApplication::instance())
        return fallback;
    const QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        return fallback;
    const QString domain = QCoreApplication::organizationDomain();
    if (domain.isEmpty())
        return app;
    QStringList parts = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    return parts.join(QLatin1Char('.')) + QLatin1Char('.') + app;
}

void flushAtExit(UserDefaults &defaults, const QDeadlineTimer &budget);

/// A notice of `kind` about `filePath`, for `reason`; its other fields are set where they apply.
UserDefaults::FileNotice makeNotice(UserDefaults::FileNotice::Kind kind, const QString &filePath,
                                    const QString &reason = {})
{
    UserDefaults::FileNotice notice;
    notice.kind = kind;
    notice.filePath = filePath;
    notice.reason = reason;
    return notice;
}

/// Every live instance, so that pending writes are flushed when the application object goes.
struct LiveInstances
{
    QMutex mutex;
    std::vector<std::weak_ptr<UserDefaults>> instances;
    bool postRoutineInstalled = false;
};

LiveInstances &liveInstances()
{
    static LiveInstances live;
    return live;
}

/// While the application object goes away: a write behind that fails then is not tried again, as
/// the flush at exit tried what it holds and told what is lost.
std::atomic<bool> flushingAtExit{false};

QThreadPool &writerThread();

void flushAllAtExit()
{
    flushingAtExit = true;
    // A write behind that waits for another program's lock on the writer thread, which the
    // program waits for at the very end, must give up as soon as this flush does.
    // One budget for all suites: the program waits no longer with several than with one.
    const QDeadlineTimer budget(exitWaitMs);
    endLockWaitsBy(budget);
    std::vector<std::shared_ptr<UserDefaults>> alive;
    {
        LiveInstances &live = liveInstances();
        QMutexLocker lock(&live.mutex);
        live.postRoutineInstalled = false;
        for (const auto &weak : live.instances)
            if (auto strong = weak.lock())
                alive.push_back(std::move(strong));
    }
    for (const auto &defaults : alive)
        flushAtExit(*defaults, budget);
    // A write behind still under way ends now, within the same budget for the lock: after the
    // application object, the program's statics go, which nothing on that thread may outlive.
    writerThread().waitForDone();
    flushingAtExit = false;
}

void installExitFlushLocked(LiveInstances &live)
{
    if (!live.postRoutineInstalled && QCoreApplication::instance()) {
        live.postRoutineInstalled = true;
        qAddPostRoutine(flushAllAtExit);
    }
}

/// An instance made before the application object gets its exit flush at its first write.
void installExitFlush()
{
    LiveInstances &live = liveInstances();
    QMutexLocker lock(&live.mutex);
    installExitFlushLocked(live);
}

void track(const std::shared_ptr<UserDefaults> &defaults)
{
    LiveInstances &live = liveInstances();
    QMutexLocker lock(&live.mutex);
    std::erase_if(live.instances, [](const auto &weak) { return weak.expired(); });
    live.instances.push_back(defaults);
    installExitFlushLocked(live);
}

struct SuiteRegistry
{
    QMutex mutex;
    QHash<QString, std::weak_ptr<UserDefaults>> suites;
};

SuiteRegistry &suiteRegistry()
{
    static SuiteRegistry registry;
    return registry;
}

/// Where writes behind run: the lock file, reading and merging a large file and writing it take
/// time that the GUI thread must never wait for. One thread, so that suites take turns.
/// Destroyed with the program's other statics, after waiting for a write in progress.
QThreadPool &writerThread()
{
    struct WriterThread : QThreadPool
    {
        WriterThread()
        {
            setMaxThreadCount(1);
            setObjectName(QStringLiteral("UserDefaults writer"));
        }
    };
    static WriterThread pool;
    return pool;
}

} // namespace

class UserDefaultsPrivate
{
public:
    QString suiteName;
    QString filePath;

    mutable QMutex mutex;
    /// Held for a whole write (lock file, read, merge, write), without `mutex`: reads and changes
    /// in memory never wait for the disk, and writes of one instance never overlap.
    QMutex writeMutex;
    /// While a write is under way: the keys changed since it took its snapshot, which stay
    /// pending after it.
    bool writing = false;
    QSet<QString> changedDuringWrite;
    /// Callbacks waiting until the change of their key is in the file.
    std::vector<std::pair<QString, std::function<void()>>> whenSavedCallbacks;
    bool loaded = false;
    /// The file could not be read nor moved aside: it must never be overwritten, until it can be
    /// read again.
    bool writeBlocked = false;
    /// The file could not be read at the first use and was left for the first write to move
    /// aside: when that happens, it resets nothing that this instance had read.
    bool startedUnreadable = false;
    /// The file was moved aside after this instance had read it, and no write has succeeded since:
    /// what this instance holds is in no file, and the next write writes all of it.
    bool truthInMemory = false;
    bool sharedFolderTold = false;
    /// What was found when the file was first read (moved aside, left in place), and the failure
    /// of the last write while it lasts.
    QList<UserDefaults::FileNotice> loadNotices;
    std::optional<UserDefaults::FileNotice> failureNotice;
    /// Notices found under `mutex`, told once it is let go.
    std::vector<UserDefaults::FileNotice> queuedNotices;
    std::atomic<bool> noticesQueued{false};
    std::vector<std::shared_ptr<NoticeEntry>> noticeObservers;
    PlistValue::Dictionary values;
    /// What the file held when this instance last read or wrote it: the common ancestor of a
    /// change made here and one another program wrote since.
    PlistValue::Dictionary base;
    PlistValue::Dictionary registered;
    QSet<QString> dirty;
    QHash<QString, UserDefaults::MergeHandler> mergeHandlers;
    /// Counts writes, so that a failure reported at exit is not reported again for the same state.
    quint64 changeCount = 0;
    quint64 reportedLostAt = 0;
    QString lastWriteError;
    /// The cause of the last failure that was logged, so that retries do not repeat it.
    QString loggedFailure;
    int failedWrites = 0;
    QHash<QString, ObserverList> observers;
    QHash<UserDefaults::ObserverToken, std::shared_ptr<ObserverEntry>> observersByToken;
    UserDefaults::ObserverToken nextToken = 1;
    std::atomic<bool> flushScheduled{false};

    void ensureLoaded() const
    {
        if (loaded)
            return;
        auto *self = const_cast<UserDefaultsPrivate *>(this);
        self->loaded = true;
        ReadResult read = loadFile(filePath, loadLockWaitMs);
        self->noteSharedFolder(read.sharedFolder, read.sharedFolderReason);
        switch (read.status) {
        case ReadResult::Status::Missing:
            break;
        case ReadResult::Status::Loaded:
            self->values = std::move(read.values);
            self->base = self->values;
            break;
        case ReadResult::Status::Unreadable:
            if (read.forbidden) {
                // Nothing is wrong with it but its permissions: the user's settings are all there.
                qCWarning(lcStore).noquote()
                    << "Could not read" << filePath << "(" + read.error + ");"
                    << "using the defaults, and leaving the file as it is";
                self->noteLoad(
                    makeNotice(UserDefaults::FileNotice::Kind::LeftInPlace, filePath, read.error));
            } else if (!read.movedTo.isEmpty()) {
                UserDefaults::FileNotice moved =
                    makeNotice(UserDefaults::FileNotice::Kind::MovedAside, filePath, read.error);
                moved.movedTo = read.movedTo;
                self->noteLoad(moved);
            } else if (read.stuck) {
                // It could not be moved aside either: it stays where it is, never written over.
                self->writeBlocked = true;
                self->noteLoad(
                    makeNotice(UserDefaults::FileNotice::Kind::LeftInPlace, filePath, read.error));
            } else {
                // Another program holds the lock, or there is no room for one now: the first
                // write moves it aside.
                self->startedUnreadable = true;
            }
            break;
        }
    }

    /// Tells once that other users can change the file's folder, and once that they no longer
    /// can when a read or a write (`checked`) found no such folder.
    void noteSharedFolder(const QString &folder, const QString &reason, bool checked = false)
    {
        if (folder.isEmpty() && checked && sharedFolderTold) {
            sharedFolderTold = false;
            QString was;
            loadNotices.removeIf([&was](const UserDefaults::FileNotice &n) {
                if (n.kind != UserDefaults::FileNotice::Kind::SharedFolder)
                    return false;
                was = n.folder;
                return true;
            });
            UserDefaults::FileNotice notice =
                makeNotice(UserDefaults::FileNotice::Kind::FolderPrivate, filePath);
            notice.folder = was;
            queue(notice);
            return;
        }
        if (folder.isEmpty() || sharedFolderTold)
            return;
        sharedFolderTold = true;
        qCWarning(lcStore).noquote() << "Other users can change the folder" << folder << "of"
                                     << filePath << "(" + reason + ")";
        UserDefaults::FileNotice notice =
            makeNotice(UserDefaults::FileNotice::Kind::SharedFolder, filePath, reason);
        notice.folder = folder;
        noteLoad(notice);
    }

    /// The file was read or written: a file left in place as unreadable is no longer.
    void noteReadAgain()
    {
        const qsizetype removed = loadNotices.removeIf([](const UserDefaults::FileNotice &n) {
            return n.kind == UserDefaults::FileNotice::Kind::LeftInPlace;
        });
        if (removed > 0)
            queue(makeNotice(UserDefaults::FileNotice::Kind::ReadAgain, filePath));
    }

    /// Keeps a notice of what was found of the file, to tell observers now and later ones when
    /// they come. Of files moved aside, the last one stands.
    void noteLoad(const UserDefaults::FileNotice &notice)
    {
        if (notice.kind == UserDefaults::FileNotice::Kind::MovedAside)
            loadNotices.removeIf([](const UserDefaults::FileNotice &n) {
                return n.kind == UserDefaults::FileNotice::Kind::MovedAside;
            });
        loadNotices.append(notice);
        queue(notice);
    }

    void queue(const UserDefaults::FileNotice &notice)
    {
        queuedNotices.push_back(notice);
        noticesQueued = true;
    }

    /// Tells the notice observers what was queued. Called without `mutex`.
    void deliverNotices()
    {
        if (!noticesQueued.load())
            return;
        std::vector<UserDefaults::FileNotice> notices;
        std::vector<std::shared_ptr<NoticeEntry>> observers;
        {
            QMutexLocker lock(&mutex);
            notices = std::exchange(queuedNotices, {});
            noticesQueued = false;
            observers = noticeObservers;
        }
        for (const auto &notice : notices)
            for (const auto &entry : observers)
                if (entry->active.load())
                    entry->callback(notice);
    }

    QStringList dirtyKeys() const
    {
        QStringList keys(dirty.cbegin(), dirty.cend());
        keys.sort();
        return keys;
    }

    PlistValue effective(const QString &key) const
    {
        const auto it = values.constFind(key);
        if (it != values.cend())
            return *it;
        return registered.value(key);
    }

    ObserverList observersOf(const QString &key) const { return observers.value(key); }

    /// Stores `value` under `key` (absent removes it), telling prior observers first and the others
    /// after, each time outside the lock.
    void write(const QString &key, const PlistValue &value)
    {
        PendingNotification after;
        {
            QMutexLocker lock(&mutex);
            ensureLoaded();
            after.observers = observersOf(key);
            const bool anyPrior =
                std::any_of(after.observers.cbegin(), after.observers.cend(), [](const auto &o) {
                    return o->options.testFlag(UserDefaults::ObservationOption::Prior);
                });
            if (anyPrior) {
                // The prior notification must go out before the value changes, outside the lock.
                PendingNotification prior{after.observers, {}};
                prior.change.isPrior = true;
                prior.change.oldValue = effective(key);
                prior.change.newValue = value.isAbsent() ? registered.value(key) : value;
                lock.unlock();
                deliver({prior});
                lock.relock();
                after.observers = observersOf(key);
            }
            after.change.oldValue = effective(key);
            if (value.isAbsent())
                values.remove(key);
            else
                values.insert(key, value);
            dirty.insert(key);
            if (writing)
                changedDuringWrite.insert(key);
            ++changeCount;
            after.change.newValue = effective(key);
        }
        deliverNotices();
        if (!after.observers.empty())
            deliver({after});
    }

    /// The keys whose value differs between `a` and `b`, in one walk over both.
    static QStringList differingKeys(const PlistValue::Dictionary &a,
                                     const PlistValue::Dictionary &b)
    {
        QStringList keys;
        auto x = a.cbegin();
        auto y = b.cbegin();
        while (x != a.cend() || y != b.cend()) {
            if (y == b.cend() || (x != a.cend() && x.key() < y.key())) {
                keys.append(x.key());
                ++x;
            } else if (x == a.cend() || y.key() < x.key()) {
                keys.append(y.key());
                ++y;
            } else {
                if (!(x.value() == y.value()))
                    keys.append(x.key());
                ++x;
                ++y;
            }
        }
        return keys;
    }

    /// The notifications for `keys`, whose stored value went from `before` to what `values`
    /// holds now. Under `mutex`.
    std::vector<PendingNotification> changesOf(const QStringList &keys,
                                               const PlistValue::Dictionary &before) const
    {
        std::vector<PendingNotification> notifications;
        for (const QString &key : keys) {
            const ObserverList list = observersOf(key);
            if (list.empty())
                continue;
            const PlistValue oldValue =
                before.contains(key) ? before.value(key) : registered.value(key);
            const PlistValue newValue = effective(key);
            notifications.push_back(
                {list, UserDefaults::Change{1, true, false, oldValue, newValue}});
            notifications.push_back(
                {list, UserDefaults::Change{1, false, false, oldValue, newValue}});
        }
        return notifications;
    }

    /// The callbacks whose key has nothing pending any more.
    std::vector<std::function<void()>> takeSavedCallbacks()
    {
        std::vector<std::function<void()>> due;
        std::erase_if(whenSavedCallbacks, [&](auto &entry) {
            if (dirty.contains(entry.first))
                return false;
            due.push_back(std::move(entry.second));
            return true;
        });
        return due;
    }

    /// The value to write for a key changed here, given what another program may have written
    /// since `base`, the file as this instance last saw it.
    static PlistValue resolve(const PlistValue::Dictionary &base,
                              const QHash<QString, UserDefaults::MergeHandler> &handlers,
                              const QString &key, const PlistValue &mine, const PlistValue &theirs)
    {
        const PlistValue ancestor = base.value(key);
        if (theirs == ancestor || theirs == mine)
            return mine;
        const auto handler = handlers.constFind(key);
        if (handler == handlers.cend())
            return mine;
        return (*handler)(ancestor, mine, theirs);
    }

    /// Logs a failed write once per cause, however often it is tried again, and tells notice
    /// observers when the cause or the keys not saved change. The cause is what stays the same
    /// of `error` while the failure lasts (`error` itself when not given).
    void noteFailure(const QString &error, const QStringList &keys, const QString &cause = {})
    {
        lastWriteError = error;
        ++failedWrites;
        const QString stable = cause.isEmpty() ? error : cause;
        if (!failureNotice || failureNotice->cause != stable || failureNotice->keys != keys) {
            failureNotice =
                makeNotice(UserDefaults::FileNotice::Kind::WriteFailed, filePath, error);
            failureNotice->keys = keys;
            failureNotice->cause = stable;
            queue(*failureNotice);
        }
        if (stable == loggedFailure)
            return;
        loggedFailure = stable;
        qCWarning(lcStore).noquote() << "Could not write" << filePath << ":" << error;
    }

    void noteSuccess()
    {
        lastWriteError.clear();
        loggedFailure.clear();
        failedWrites = 0;
        if (failureNotice) {
            failureNotice.reset();
            queue(makeNotice(UserDefaults::FileNotice::Kind::WriteSucceeded, filePath));
        }
    }

    /// Writes what is pending when the suite or the program goes away. Observers may belong to
    /// objects that are already gone, so nobody is told. A write that fails is tried again a few
    /// times; what still cannot be written is reported once, with its keys.
    static void flushAtExit(UserDefaults &defaults, const QDeadlineTimer &budget)
    {
        UserDefaultsPrivate &d = *defaults.d;
        for (int attempt = 0;; ++attempt) {
            {
                QMutexLocker lock(&d.mutex);
                // Nothing pending, or a suite never used: nothing to write, nothing to report.
                if (d.dirty.isEmpty() || d.reportedLostAt == d.changeCount)
                    return;
            }
            if (defaults.synchronize(false, int(std::max<qint64>(0, budget.remainingTime()))))
                return;
            bool blocked = false;
            {
                QMutexLocker lock(&d.mutex);
                blocked = d.writeBlocked; // no retry can change that
            }
            if (blocked || attempt == int(std::size(exitRetryPausesMs)) ||
                budget.remainingTime() < exitRetryPausesMs[attempt])
                break;
            QThread::msleep(ulong(exitRetryPausesMs[attempt]));
        }
        QMutexLocker lock(&d.mutex);
        QStringList keys(d.dirty.cbegin(), d.dirty.cend());
        keys.sort();
        d.reportedLostAt = d.changeCount;
        qCCritical(lcStore).noquote()
            << "Could not save the changes of" << keys.join(QStringLiteral(", ")) << "to"
            << d.filePath << ":" << d.lastWriteError;
    }
};

namespace {
void flushAtExit(UserDefaults &defaults, const QDeadlineTimer &budget)
{
    UserDefaultsPrivate::flushAtExit(defaults, budget);
}
} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    static const std::shared_ptr<UserDefaults> instance = [] {
        const QString name = standardSuiteName();
        auto defaults = std::make_shared<UserDefaults>(PrivateTag{}, name, fileForSuite(name));
        track(defaults);
        SuiteRegistry &registry = suiteRegistry();
        QMutexLocker lock(&registry.mutex);
        registry.suites.insert(name, defaults);
        return defaults;
    }();
    return instance;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString &suiteName)
{
    if (suiteName.isEmpty())
        return standard();
    // Let the standard suite claim its name first, so that asking for it by name finds it.
    standard();
    SuiteRegistry &registry = suiteRegistry();
    QMutexLocker lock(&registry.mutex);
    if (auto existing = registry.suites.value(suiteName).lock())
        return existing;
    auto defaults =
        std::make_shared<UserDefaults>(PrivateTag{}, suiteName, fileForSuite(suiteName));
    registry.suites.insert(suiteName, defaults);
    lock.unlock();
    track(defaults);
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::openFile(const QString &filePath)
{
    auto defaults = std::make_shared<UserDefaults>(PrivateTag{}, QString(), filePath);
    track(defaults);
    return defaults;
}

UserDefaults::UserDefaults(PrivateTag, const QString &suiteName, const QString &filePath)
    : d(std::make_unique<UserDefaultsPrivate>())
{
    d->suiteName = suiteName;
    d->filePath = filePath;
}

UserDefaults::~UserDefaults()
{
    flushAtExit(*this, QDeadlineTimer(exitWaitMs));
}

QString UserDefaults::suiteName() const
{
    return d->suiteName;
}

QString UserDefaults::filePath() const
{
    return d->filePath;
}

PlistValue UserDefaults::object(const QString &key) const
{
    PlistValue value;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        value = d->effective(key);
    }
    d->deliverNotices();
    return value;
}

bool UserDefaults::set(const PlistValue &value, const QString &key)
{
    if (value.isAbsent()) {
        removeObject(key);
        return true;
    }
    if (!checkStorable(value, key, d->filePath))
        return false;

    d->write(key, value);
    scheduleWrite(writeBehindMs);
    return true;
}

void UserDefaults::removeObject(const QString &key)
{
    d->write(key, PlistValue());
    scheduleWrite(writeBehindMs);
}

void UserDefaults::registerDefaults(const Dictionary &defaults)
{
    std::vector<PendingNotification> notifications;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (nestsTooDeep(it.value()) || !it.value().isPropertyList()) {
                qCWarning(lcStore).noquote() << "Refusing to register a value under" << it.key()
                                             << ": not a property list, or nested too deep";
                continue;
            }
            const PlistValue before = d->effective(it.key());
            d->registered.insert(it.key(), it.value());
            const PlistValue now = d->effective(it.key());
            if (before != now) {
                const ObserverList observers = d->observersOf(it.key());
                if (observers.empty())
                    continue;
                PendingNotification prior{observers, Change{1, true, false, before, now}};
                PendingNotification after{observers, Change{1, false, false, before, now}};
                notifications.push_back(std::move(prior));
                notifications.push_back(std::move(after));
            }
        }
    }
    d->deliverNotices();
    deliver(notifications);
}

UserDefaults::Dictionary UserDefaults::registeredDefaults() const
{
    QMutexLocker lock(&d->mutex);
    return d->registered;
}

UserDefaults::Dictionary UserDefaults::persistentDomain() const
{
    Dictionary values;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        values = d->values;
    }
    d->deliverNotices();
    return values;
}

UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const
{
    Dictionary all;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        all = d->registered;
        all.insert(d->values);
    }
    d->deliverNotices();
    return all;
}

bool UserDefaults::synchronize()
{
    return synchronize(true, FileLock::defaultWaitMs);
}

QString UserDefaults::lastWriteError() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastWriteError;
}

UserDefaults::ObserverToken UserDefaults::addNoticeObserver(NoticeObserver observer)
{
    auto entry = std::make_shared<NoticeEntry>();
    entry->callback = std::move(observer);
    (void)notices(); // reads the file first, and tells the others what that found
    QList<FileNotice> standing;
    {
        QMutexLocker lock(&d->mutex);
        entry->token = d->nextToken++;
        d->noticeObservers.push_back(entry);
        standing = d->loadNotices;
        if (d->failureNotice)
            standing.append(*d->failureNotice);
    }
    for (const FileNotice &notice : std::as_const(standing))
        if (entry->active.load())
            entry->callback(notice);
    return entry->token;
}

bool UserDefaults::removeNoticeObserver(ObserverToken token)
{
    QMutexLocker lock(&d->mutex);
    const auto it = std::find_if(d->noticeObservers.begin(), d->noticeObservers.end(),
                                 [token](const auto &entry) { return entry->token == token; });
    if (it == d->noticeObservers.end())
        return false;
    (*it)->active = false;
    d->noticeObservers.erase(it);
    return true;
}

QList<UserDefaults::FileNotice> UserDefaults::notices() const
{
    QList<FileNotice> standing;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        standing = d->loadNotices;
        if (d->failureNotice)
            standing.append(*d->failureNotice);
    }
    d->deliverNotices();
    return standing;
}

void UserDefaults::setMergeHandler(const QString &key, MergeHandler handler)
{
    QMutexLocker lock(&d->mutex);
    if (handler)
        d->mergeHandlers.insert(key, std::move(handler));
    else
        d->mergeHandlers.remove(key);
}

bool UserDefaults::synchronize(bool notifyObservers, int lockWaitMs)
{
    QMutexLocker writeLock(&d->writeMutex);
    PlistValue::Dictionary known;
    PlistValue::Dictionary base;
    QSet<QString> changed;
    QHash<QString, MergeHandler> handlers;
    bool truthInMemory = false;
    bool blocked = false;
    {
        QMutexLocker lock(&d->mutex);
        d->flushScheduled = false;
        d->ensureLoaded();
        blocked = d->writeBlocked;
    }
    if (blocked) {
        // It could not be moved aside when it was read: it is written again once it can be read.
        const bool readable = readFile(d->filePath).status != ReadResult::Status::Unreadable;
        QMutexLocker lock(&d->mutex);
        if (!readable) {
            d->noteFailure(QStringLiteral("it could not be read nor moved aside"), d->dirtyKeys());
            lock.unlock();
            if (notifyObservers)
                d->deliverNotices();
            return false;
        }
        d->writeBlocked = false;
    }
    {
        QMutexLocker lock(&d->mutex);
        known = d->values;
        base = d->base;
        changed = d->dirty;
        handlers = d->mergeHandlers;
        truthInMemory = d->truthInMemory;
        d->writing = true;
    }

    // The file is read, merged and written without the suite's lock: reads and changes go on
    // meanwhile, and what changes is written next time.
    std::optional<Dictionary> merged;
    QString error;
    MergeReport report;
    if (changed.isEmpty() && !truthInMemory) {
        // Nothing to write: take in what other programs wrote. No lock is needed to read, since
        // every writer replaces the file whole.
        ReadResult disk = readFile(d->filePath);
        if (disk.status != ReadResult::Status::Unreadable) {
            merged = std::move(disk.values);
            report.sharedFolder = disk.sharedFolder;
            report.sharedFolderReason = disk.sharedFolderReason;
        }
    }
    if (!merged) {
        merged = mergeAndWrite(
            d->filePath, known, changed, &error,
            [&base, &handlers](const QString &key, const PlistValue &mine,
                               const PlistValue &theirs) {
                return UserDefaultsPrivate::resolve(base, handlers, key, mine, theirs);
            },
            lockWaitMs, &report, truthInMemory);
    }

    // What the store holds next: the file as merged, except for the keys changed here meanwhile
    // and those whose change was refused, which keep their value and stay pending. Worked out
    // without the suite's lock, since a large file takes a while to compare.
    const QList<QString> refusedKeys = report.refused.keys();
    PlistValue::Dictionary current;
    QSet<QString> kept;
    if (merged) {
        QMutexLocker lock(&d->mutex);
        current = d->values;
        kept = d->changedDuringWrite;
        for (const QString &key : refusedKeys)
            kept.insert(key);
    }
    PlistValue::Dictionary next;
    QStringList differing;
    if (merged) {
        next = *merged;
        for (const QString &key : std::as_const(kept)) {
            const auto mine = current.constFind(key);
            if (mine != current.cend())
                next.insert(key, *mine);
            else
                next.remove(key);
        }
        differing = UserDefaultsPrivate::differingKeys(current, next);
    }

    std::vector<PendingNotification> notifications;
    std::vector<std::function<void()>> saved;
    PlistValue::Dictionary replaced; // let go of outside the lock
    PlistValue::Dictionary replacedBase;
    bool ok = true;
    {
        QMutexLocker lock(&d->mutex);
        d->writing = false;
        // Only a read or a write that happened tells who can change the folder now.
        d->noteSharedFolder(report.sharedFolder, report.sharedFolderReason, merged.has_value());
        if (!report.movedTo.isEmpty()) {
            FileNotice moved =
                makeNotice(FileNotice::Kind::MovedAside, d->filePath, report.movedReason);
            moved.movedTo = report.movedTo;
            moved.whileRunning = !d->startedUnreadable;
            d->noteLoad(moved);
        }
        if (!merged) {
            d->changedDuringWrite.clear();
            d->noteFailure(error, d->dirtyKeys());
            // The file is gone, and what this instance holds is not yet in another.
            if (!report.movedTo.isEmpty())
                d->truthInMemory = true;
            ok = false;
        } else {
            d->truthInMemory = false;
            d->startedUnreadable = false;
            d->noteReadAgain();
            // Keys changed while the above was worked out keep their value too, untold.
            for (const QString &key : std::as_const(d->changedDuringWrite)) {
                if (kept.contains(key))
                    continue;
                kept.insert(key);
                differing.removeOne(key);
                const auto mine = d->values.constFind(key);
                if (mine != d->values.cend())
                    next.insert(key, *mine);
                else
                    next.remove(key);
            }
            replaced = std::exchange(d->values, std::move(next));
            replacedBase = std::exchange(d->base, *merged);
            d->dirty = std::exchange(d->changedDuringWrite, {});
            for (const QString &key : refusedKeys)
                d->dirty.insert(key);
            notifications = d->changesOf(differing, current);
            saved = d->takeSavedCallbacks();
            if (refusedKeys.isEmpty()) {
                d->noteSuccess();
            } else {
                QStringList reasons;
                QStringList causes;
                for (const Refusal &refusal : std::as_const(report.refused)) {
                    reasons.append(refusal.reason);
                    causes.append(refusal.cause);
                }
                d->noteFailure(reasons.join(QStringLiteral("; ")), refusedKeys,
                               causes.join(QStringLiteral("; ")));
                ok = false;
            }
        }
        if (!notifyObservers) {
            d->queuedNotices.clear();
            d->noticesQueued = false;
        }
    }
    writeLock.unlock();
    current = {};
    replaced = {};
    replacedBase = {};
    if (notifyObservers) {
        d->deliverNotices();
        deliver(notifications);
    }
    for (const auto &callback : saved)
        callback();
    return ok;
}

void UserDefaults::whenSaved(const QString &key, std::function<void()> done)
{
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        if (d->dirty.contains(key)) {
            d->whenSavedCallbacks.emplace_back(key, std::move(done));
            return;
        }
    }
    done();
}

UserDefaults::ObserverToken UserDefaults::addObserver(const QString &key,
                                                      ObservationOptions options, Observer observer)
{
    auto entry = std::make_shared<ObserverEntry>();
    entry->key = key;
    entry->options = options;
    entry->callback = std::move(observer);
    PlistValue current;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        entry->token = d->nextToken++;
        d->observers[key].push_back(entry);
        d->observersByToken.insert(entry->token, entry);
        current = d->effective(key);
    }
    if (options & ObservationOption::Initial) {
        Change initial;
        initial.isInitial = true;
        initial.newValue = current;
        entry->callback(initial);
    }
    return entry->token;
}

bool UserDefaults::removeObserver(ObserverToken token)
{
    QMutexLocker lock(&d->mutex);
    const auto entry = d->observersByToken.take(token);
    if (!entry)
        return false;
    entry->active = false;
    ObserverList &list = d->observers[entry->key];
    std::erase(list, entry);
    if (list.empty())
        d->observers.remove(entry->key);
    return true;
}

void UserDefaults::scheduleWrite(int delayMs)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // No event loop to hold the write back: write now rather than risk losing it.
        synchronize();
        return;
    }
    if (d->flushScheduled.exchange(true))
        return;
    installExitFlush();
    std::weak_ptr<UserDefaults> weak = weak_from_this();
    QMetaObject::invokeMethod(
        app,
        [weak, delayMs] {
            QTimer::singleShot(delayMs, QCoreApplication::instance(), [weak] {
                writerThread().start([weak] {
                    auto self = weak.lock();
                    if (!self || self->synchronize() || flushingAtExit.load())
                        return;
                    // Kept in memory, tried again later: a full disk may have room again by then.
                    int failures = 0;
                    {
                        QMutexLocker lock(&self->d->mutex);
                        failures = self->d->failedWrites;
                    }
                    qint64 delay = retryFirstMs;
                    for (int i = 1; i < failures && delay < retryMaxMs; ++i)
                        delay *= 4;
                    self->scheduleWrite(int(std::min<qint64>(delay, retryMaxMs)));
                });
            });
        },
        Qt::QueuedConnection);
}

} // namespace platform
