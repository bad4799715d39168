#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/PlistDocument.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {

namespace {

using namespace plistdocument;

/// How long writes are held back so that a burst of changes makes one file write.
constexpr int writeBehindMs = 100;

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

void flushQuietly(UserDefaults &defaults);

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

void flushAllAtExit()
{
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
        flushQuietly(*defaults);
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

} // namespace

class UserDefaultsPrivate
{
public:
    QString suiteName;
    QString filePath;

    mutable QMutex mutex;
    bool loaded = false;
    /// The file could not be read nor moved aside: it must never be overwritten.
    bool writeBlocked = false;
    PlistValue::Dictionary values;
    PlistValue::Dictionary registered;
    QSet<QString> dirty;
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
        ReadResult read = readFile(filePath);
        switch (read.status) {
        case ReadResult::Status::Missing:
            break;
        case ReadResult::Status::Loaded:
            self->values = std::move(read.values);
            break;
        case ReadResult::Status::Unreadable:
            if (!moveAside(filePath, read.error))
                self->writeBlocked = true;
            break;
        }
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
            after.change.newValue = effective(key);
        }
        if (!after.observers.empty())
            deliver({after});
    }

    /// Takes `merged` as the stored values and lists what observers must be told: every key whose
    /// value differs from before (only keys another program changed can).
    std::vector<PendingNotification> adopt(const PlistValue::Dictionary &merged)
    {
        QSet<QString> keys;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            keys.insert(it.key());
        for (auto it = merged.cbegin(); it != merged.cend(); ++it)
            keys.insert(it.key());
        const PlistValue::Dictionary before = std::exchange(values, merged);
        dirty.clear();
        std::vector<PendingNotification> notifications;
        for (const QString &key : std::as_const(keys)) {
            if (before.value(key) == merged.value(key))
                continue;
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

    static bool flushQuietly(UserDefaults &defaults) { return defaults.synchronize(false); }
};

namespace {
void flushQuietly(UserDefaults &defaults)
{
    // At exit, observers may belong to objects that are already gone: write, tell nobody.
    UserDefaultsPrivate::flushQuietly(defaults);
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
    flushQuietly(*this);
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
    QMutexLocker lock(&d->mutex);
    d->ensureLoaded();
    return d->effective(key);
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
    scheduleWrite();
    return true;
}

void UserDefaults::removeObject(const QString &key)
{
    d->write(key, PlistValue());
    scheduleWrite();
}

void UserDefaults::registerDefaults(const Dictionary &defaults)
{
    std::vector<PendingNotification> notifications;
    {
        QMutexLocker lock(&d->mutex);
        d->ensureLoaded();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (!it.value().isPropertyList()) {
                qCWarning(lcStore).noquote() << "Refusing to register" << it.value().description()
                                             << "under" << it.key() << ": not a property list";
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
    deliver(notifications);
}

UserDefaults::Dictionary UserDefaults::registeredDefaults() const
{
    QMutexLocker lock(&d->mutex);
    return d->registered;
}

UserDefaults::Dictionary UserDefaults::persistentDomain() const
{
    QMutexLocker lock(&d->mutex);
    d->ensureLoaded();
    return d->values;
}

UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&d->mutex);
    d->ensureLoaded();
    Dictionary all = d->registered;
    all.insert(d->values);
    return all;
}

bool UserDefaults::synchronize()
{
    return synchronize(true);
}

bool UserDefaults::synchronize(bool notifyObservers)
{
    std::vector<PendingNotification> notifications;
    {
        QMutexLocker lock(&d->mutex);
        d->flushScheduled = false;
        d->ensureLoaded();
        if (d->writeBlocked) {
            qCWarning(lcStore).noquote()
                << "Not writing" << d->filePath << ": it could not be read nor moved aside";
            return false;
        }

        const auto written = mergeAndWrite(d->filePath, d->values, d->dirty);
        if (!written)
            return false;
        notifications = d->adopt(*written);
    }
    if (notifyObservers)
        deliver(notifications);
    return true;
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

void UserDefaults::scheduleWrite()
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
        [weak] {
            QTimer::singleShot(writeBehindMs, QCoreApplication::instance(), [weak] {
                if (auto self = weak.lock())
                    self->synchronize();
            });
        },
        Qt::QueuedConnection);
}

} // namespace platform
