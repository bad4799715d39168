/*
 * Mirrors registered keys between their suites and a remote store that holds each value as a
 * [date, value] array. Adding a key, a local write or an external-change notification picks a
 * direction and queues one operation; the operation then pushes the suite's current value or hands
 * the remote one to the GUI thread. Two thread-local markers tie the steps together: one gives the
 * running operation a single start time, the other lets the local observer recognise a write that
 * came from the remote side. The shared state is owned by the synchroniser, while queued
 * operations and callbacks hold it weakly and do nothing once it is gone.
 */
#include "prefs/Prefs+iCloud.h"

#include "platform/foundation/Executor.h"
#include "platform/foundation/Logging.h"
#include "prefs/Observation.h"

#include <atomic>
#include <mutex>

namespace Prefs {

// ---- store adapters ---------------------------------------------------------------------------

std::optional<Object> UbiquitousStoreAdapter::object(const QString &key) const
{
    return objects::present(m_store.object(key));
}

void UbiquitousStoreAdapter::set(const std::optional<Object> &value, const QString &key)
{
    // The store underneath takes a plain Object, so an absent value is passed on as a
    // default-constructed one. The removal promised by the interface rests on the store reading
    // that as no value.
    m_store.set(value.value_or(Object()), key);
}

void UbiquitousStoreAdapter::removeObject(const QString &key)
{
    m_store.removeObject(key);
}

bool UbiquitousStoreAdapter::synchronize()
{
    return m_store.synchronize();
}

std::optional<Object> UserDefaultsStoreAdapter::object(const QString &key) const
{
    return objects::present(m_suite->object(key));
}

void UserDefaultsStoreAdapter::set(const std::optional<Object> &value, const QString &key)
{
    m_suite->set(value.value_or(Object()), key);
}

void UserDefaultsStoreAdapter::removeObject(const QString &key)
{
    m_suite->removeObject(key);
}

bool UserDefaultsStoreAdapter::synchronize()
{
    return m_suite->synchronize();
}

// ---- the synchroniser -------------------------------------------------------------------------

namespace {
// One switch for all synchronisers in the process. It is atomic because the queue's operations and
// the GUI thread read it while another thread may change it.
std::atomic<bool> debugLoggingEnabled{false};

// The start time of the synchronisation running on this thread, while it runs.
thread_local std::optional<QDateTime> syncTimestamp;
// The key whose remote value this thread is writing into its suite right now.
thread_local const _AnyKey *writingFromRemote = nullptr;

// Takes a callable instead of a text, so the string is only built while logging is on. The flag is
// read again afterwards, so logging switched off during the formatting also suppresses this
// message.
template<typename F> void debugLog(F &&message)
{
    if (!debugLoggingEnabled.load())
        return;
    const QString text = std::forward<F>(message)();
    if (debugLoggingEnabled.load())
        qCDebug(lcPrefsCloud, "[Prefs.iCloud] %s", qUtf8Printable(text));
}

QString sourceText(iCloud::DataSource source)
{
    return source == iCloud::DataSource::local ? QStringLiteral("from local")
                                               : QStringLiteral("from remote");
}

// A task that is already complete, for paths with nothing to wait for, so that every queued
// operation can return a task.
platform::Task<void> finished()
{
    platform::TaskSource<void> source;
    source.setValue();
    return source.task();
}

// The local timestamp lives in the key's own suite beside the value: a key named "theme" uses
// "theme__DEFAULTS__synchronizeTimestamp".
QString localTimestampKey(const _AnyKey &key)
{
    return key.name() + iCloudSynchronizer::defaultsSyncKey;
}

// Compares the keys, not the pointers, so a clone equal to a registered key counts as already
// present.
bool containsKey(const QList<std::shared_ptr<_AnyKey>> &keys, const _AnyKey &key)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&](const auto &k) { return *k == key; });
}
} // namespace

namespace detail {

// Must be owned by a shared_ptr: the callbacks below get their weak pointers from
// weak_from_this(), which would be empty otherwise, and every queued operation would then finish
// without doing anything.
struct SyncState : std::enable_shared_from_this<SyncState>
{
    std::shared_ptr<PrefsKeyValueStore> remoteStorage;
    platform::TaskQueue backgroundQueue;
    _PrefsAtomic<QList<std::shared_ptr<_AnyKey>>> keys;
    _PrefsAtomic<QList<std::shared_ptr<_AnyKey>>> remoteSyncingKeys;
    // Guards the monitor pointer, which is created on demand and taken away by removeAll().
    std::mutex monitorMutex;
    std::shared_ptr<CompositePrefsObservation> monitor;

    // Creates the observation on first use and again after removeAll() has taken the old one. The
    // callback captures a weak pointer because this state owns the monitor; a strong one would
    // form a cycle and keep both alive.
    CompositePrefsObservation &localKeysMonitor()
    {
        std::lock_guard guard(monitorMutex);
        if (!monitor) {
            std::weak_ptr<SyncState> weak = weak_from_this();
            monitor = std::make_shared<CompositePrefsObservation>(
                [weak](const SuiteKeyPair &pair, const BaseChange &) {
                    if (auto self = weak.lock())
                        self->handleLocalChange(pair);
                });
        }
        return *monitor;
    }

    // A remote entry such as [10:00, "dark"] yields 10:00. A missing entry, one that is not an
    // array and an empty array all count as having no timestamp.
    std::optional<QDateTime> timestamp(const _AnyKey &key, iCloud::DataSource source) const
    {
        if (source == iCloud::DataSource::remote) {
            const std::optional<Object> entry = remoteStorage->object(key.name());
            if (!entry || !entry->isArray() || entry->array().isEmpty())
                return std::nullopt;
            return entry->array().first().asDate();
        }
        return key.suite()->object(localTimestampKey(key)).asDate();
    }

    std::optional<iCloud::DataSource> latestDataSource(const _AnyKey &key) const
    {
        const std::optional<QDateTime> remote = timestamp(key, iCloud::DataSource::remote);
        const std::optional<QDateTime> local = timestamp(key, iCloud::DataSource::local);
        if (!remote && !local)
            return std::nullopt;
        if (!remote)
            return iCloud::DataSource::local;
        if (!local)
            return iCloud::DataSource::remote;
        // The comparison is strict, so a tie goes to the remote side: local 10:05 against remote
        // 10:00 gives local, while 10:00 against 10:00 gives remote.
        return *local > *remote ? iCloud::DataSource::local : iCloud::DataSource::remote;
    }

    // Writes only while an operation is running on this thread; elsewhere there is no start time
    // and the call does nothing.
    void recordLocalTimestamp(const _AnyKey &key)
    {
        if (syncTimestamp)
            key.suite()->set(Object(*syncTimestamp), localTimestampKey(key));
    }

    // Appends an operation that sees the moment it starts as its sync timestamp.
    void enqueue(std::function<platform::Task<void>()> operation)
    {
        backgroundQueue.enqueue([operation = std::move(operation)] {
            syncTimestamp = QDateTime::currentDateTimeUtc();
            // Clears the start time when the operation returns or throws, so the next work on this
            // thread cannot inherit it. The operation's task may still be pending then, so later
            // continuations need their own copy of the time.
            struct Unbind
            {
                ~Unbind() { syncTimestamp.reset(); }
            } unbind;
            return operation();
        });
    }

    // Runs one key in one direction. A push is complete on return, whereas a remote copy returns a
    // task that finishes after the GUI-thread step, which keeps the queue waiting for it. The
    // local snapshot matters only for the remote direction.
    platform::Task<void> syncKey(const std::shared_ptr<_AnyKey> &key, iCloud::DataSource source,
                                 const std::optional<Object> &localAtDecision)
    {
        debugLog([&] {
            return QStringLiteral("Try synchronizing key '%1' %2")
                .arg(key->name(), sourceText(source));
        });
        const auto complete = [key, source] {
            debugLog([&] {
                return QStringLiteral("Complete synchronization key '%1' %2")
                    .arg(key->name(), sourceText(source));
            });
        };
        if (source == iCloud::DataSource::local) {
            syncFromLocal(*key);
            complete();
            return finished();
        }
        platform::TaskSource<void> done;
        syncFromRemote(key, localAtDecision).onFinishedInline([complete, done] {
            complete();
            done.setValue();
        });
        return done.task();
    }

    // Needs a running operation, since it dereferences the start time. The value is read now, not
    // when the operation was queued: if "a", "b" and "c" are written before the first push runs,
    // all three pushes send "c".
    void syncFromLocal(const _AnyKey &key)
    {
        const std::optional<Object> object = objects::present(key.suite()->object(key.name()));
        debugLog([&] {
            return QStringLiteral("Synchronizing key '%1' with value %2 from local")
                .arg(key.name(), object ? object->description() : QStringLiteral("nil"));
        });
        // The start time and the value go out as one array, so they cannot get out of step. An
        // absent value removes the whole entry, and its timestamp with it.
        if (object)
            remoteStorage->set(Object(ObjectList{Object(*syncTimestamp), *object}), key.name());
        else
            remoteStorage->removeObject(key.name());
        remoteStorage->synchronize();
    }

    platform::Task<void> syncFromRemote(const std::shared_ptr<_AnyKey> &key,
                                        const std::optional<Object> &localAtDecision)
    {
        remoteSyncingKeys.modify([&](auto &set) { set.append(key); });
        const auto leave = [weak = weak_from_this(), key] {
            if (auto self = weak.lock())
                self->remoteSyncingKeys.modify([&](auto &set) {
                    auto it = std::find(set.begin(), set.end(), key);
                    if (it != set.end())
                        set.erase(it);
                });
        };
        const std::optional<Object> entry = remoteStorage->object(key->name());
        // A usable entry needs both a date and a value. With [date] alone the suite stays
        // untouched and the task is complete at once.
        if (!entry || !entry->isArray() || entry->array().size() < 2) {
            leave();
            return finished();
        }
        const Object value = entry->array().at(1);
        // Copied here because the marker is thread-local and is cleared when the operation
        // returns, so the GUI-thread lambda could not read it.
        const QDateTime timestamp = *syncTimestamp;
        platform::TaskSource<void> done;
        platform::runOnMain([key, value, timestamp, localAtDecision] {
            debugLog([&] {
                return QStringLiteral("Synchronizing key '%1' with value %2 from remote")
                    .arg(key->name(), value.description());
            });
            // A local write made after this copy was decided is newer than the remote value:
            // keep it (its own push is queued behind this copy) instead of overwriting it.
            if (objects::present(key->suite()->object(key->name())) != localAtDecision)
                return;
            // Set just around the value write, so handleLocalChange(), when called on this thread
            // from within set(), does not push the value straight back. It has to be cleared
            // afterwards, or later local writes to this key on this thread would be ignored too.
            writingFromRemote = key.get();
            key->suite()->set(value, key->name());
            writingFromRemote = nullptr;
            // Records the start of the copy, not the remote date: an entry from 10:00 copied at
            // 10:02 leaves 10:02 locally, so the same entry no longer counts as newer. A copy
            // dropped by the check above leaves the old timestamp in place.
            key->suite()->set(Object(timestamp), localTimestampKey(*key));
        }).onFinishedInline([leave, done] {
            leave();
            done.setValue();
        });
        return done.task();
    }

    // A given source applies to the whole list; without one, each key's timestamps decide. The
    // direction is fixed here, before the operation runs.
    void scheduleSync(const QList<std::shared_ptr<_AnyKey>> &list,
                      std::optional<iCloud::DataSource> source)
    {
        for (const auto &key : list) {
            const std::optional<iCloud::DataSource> direction =
                source ? source : latestDataSource(*key);
            // Neither side has a timestamp, so there is no winner. The key stays registered and is
            // first pushed at its next local change.
            if (!direction) {
                debugLog([&] { return QStringLiteral("Aborting key '%1' ").arg(key->name()); });
                continue;
            }
            // Sampled together with the decision, not inside the operation, so that a later write
            // shows up as a difference. If this reads "a" and the suite holds "b" when the remote
            // copy arrives, the copy is dropped.
            const auto local = objects::present(key->suite()->object(key->name()));
            std::weak_ptr<SyncState> weak = weak_from_this();
            const iCloud::DataSource s = *direction;
            enqueue([weak, key, s, local] {
                auto self = weak.lock();
                return self ? self->syncKey(key, s, local) : finished();
            });
        }
    }

    void add(const std::shared_ptr<_AnyKey> &key)
    {
        // The check and the append share one modify() call, so of two simultaneous adds of equal
        // keys only one goes on to observe and schedule.
        const bool inserted = keys.modify([&](auto &set) {
            if (containsKey(set, *key))
                return false;
            set.append(key);
            return true;
        });
        if (!inserted)
            return;
        // Observation starts before the first synchronisation is scheduled, so a write made in
        // between is noticed and queued as a push.
        localKeysMonitor().add(*key);
        // A key at its default may receive a remote value but is not pushed, so registering it
        // cannot replace or remove what the remote store holds. With no timestamps on either side
        // nothing is scheduled.
        if (key->isDefaultValue()) {
            if (latestDataSource(*key) == iCloud::DataSource::remote)
                scheduleSync({key}, iCloud::DataSource::remote);
            return;
        }
        scheduleSync({key}, std::nullopt);
    }

    // Stops observing only if the key was registered. Operations already queued for it still run,
    // and its stored values and timestamps stay on both sides.
    void remove(const _AnyKey &key)
    {
        const bool removed = keys.modify([&](auto &set) {
            const auto before = set.size();
            set.removeIf([&](const auto &k) { return *k == key; });
            return set.size() != before;
        });
        if (removed)
            localKeysMonitor().remove(key.suite().get(), key.name());
    }

    void removeAll()
    {
        std::shared_ptr<CompositePrefsObservation> old;
        {
            // The monitor is only detached under the lock and is invalidated after release, so
            // anything invalidate() triggers can take the mutex again without deadlock.
            std::lock_guard guard(monitorMutex);
            old = std::move(monitor);
        }
        if (old)
            old->invalidate();
        keys.modify([](auto &set) { set.clear(); });
        remoteSyncingKeys.modify([](auto &set) { set.clear(); });
    }

    // Called for each observed write; turns it into a queued push. The suite is compared as well
    // as the name, because the same name in two suites means two keys.
    void handleLocalChange(const SuiteKeyPair &pair)
    {
        const auto suite = pair.suite.lock();
        if (!suite)
            return;
        const auto snapshot = keys.snapshot();
        auto it = std::find_if(snapshot.cbegin(), snapshot.cend(), [&](const auto &k) {
            return k->name() == pair.key && k->suite() == suite;
        });
        if (it == snapshot.cend())
            return;
        const std::shared_ptr<_AnyKey> key = *it;
        // Our own write of a remote value is not sent back; every other write is.
        if (writingFromRemote && *writingFromRemote == *key)
            return;
        std::weak_ptr<SyncState> weak = weak_from_this();
        enqueue([weak, key] {
            auto self = weak.lock();
            if (!self)
                return finished();
            // Comes before the push and in the same operation, so both sides get the identical
            // start time. A later notification about this very push then finds equal timestamps
            // and is ignored.
            self->recordLocalTimestamp(*key);
            return self->syncKey(key, iCloud::DataSource::local, std::nullopt);
        });
    }

    // Queues a copy for each registered key that is named in the notification and newer on the
    // remote side. Other notification names, missing info or a key list of another type are
    // ignored.
    void handleRemoteChange(const RemoteChangeNotification &notification)
    {
        if (notification.name != iCloud::didChangeExternallyNotification || !notification.userInfo)
            return;
        const QVariant changed = notification.userInfo->value(iCloud::changedKeysKey);
        if (changed.typeId() != QMetaType::QStringList)
            return;
        if (syncTimestamp)
            return; // posted from inside a running synchronisation
        const QStringList names = changed.toStringList();
        for (const auto &key : keys.snapshot()) {
            // The remote store knows keys by name alone, so registered keys of the same name in
            // different suites all match here.
            if (!names.contains(key->name()))
                continue;
            const auto remote = timestamp(*key, iCloud::DataSource::remote);
            // Without a remote date there is nothing to compare, so news of a removed entry leaves
            // the local value as it is.
            if (!remote)
                continue;
            const auto local = timestamp(*key, iCloud::DataSource::local);
            // Only a strictly newer remote entry is copied: local 10:00 with remote 10:00 is
            // skipped, remote 10:01 is taken. A key with no local timestamp accepts any dated
            // entry.
            if (local && !(*local < *remote))
                continue;
            const auto localObject = objects::present(key->suite()->object(key->name()));
            std::weak_ptr<SyncState> weak = weak_from_this();
            enqueue([weak, key, localObject] {
                auto self = weak.lock();
                return self ? self->syncKey(key, iCloud::DataSource::remote, localObject)
                            : finished();
            });
        }
    }
};

} // namespace detail

// The adapter keeps a reference to the store, so the store must outlive this object.
iCloudSynchronizer::iCloudSynchronizer(platform::UbiquitousKeyValueStore &remote, QObject *parent)
    : iCloudSynchronizer(std::make_shared<UbiquitousStoreAdapter>(remote), parent)
{
    std::weak_ptr<detail::SyncState> weak = d;
    connect(
        &remote, &platform::UbiquitousKeyValueStore::didChangeExternally, this,
        [weak](platform::UbiquitousKeyValueStore::ChangeReason reason, const QStringList &keys) {
            auto state = weak.lock();
            if (!state)
                return;
            // Packs the signal's arguments into the notification form, so signals and direct calls
            // to handleRemoteChange() pass the same checks.
            QVariantMap info;
            info.insert(iCloud::changedKeysKey, keys);
            info.insert(iCloud::changeReasonKey, int(reason));
            state->handleRemoteChange({iCloud::didChangeExternallyNotification, info});
        });
    // Requested after the connection is made, so changes reported as a result reach the handler.
    remote.synchronize();
}

iCloudSynchronizer::iCloudSynchronizer(std::shared_ptr<PrefsKeyValueStore> remote, QObject *parent)
    : QObject(parent), d(std::make_shared<detail::SyncState>())
{
    d->remoteStorage = std::move(remote);
}

iCloudSynchronizer::~iCloudSynchronizer()
{
    // Ends the observation first. Releasing the state afterwards turns operations that have not
    // started into empty ones, because their weak pointers no longer lock.
    d->removeAll();
}

void iCloudSynchronizer::add(const std::shared_ptr<_AnyKey> &key)
{
    d->add(key);
}

void iCloudSynchronizer::remove(const _AnyKey &key)
{
    d->remove(key);
}

void iCloudSynchronizer::removeAll()
{
    d->removeAll();
}

QList<std::shared_ptr<_AnyKey>> iCloudSynchronizer::keys() const
{
    return d->keys.snapshot();
}

platform::Task<void> iCloudSynchronizer::waitUntilSynchronized()
{
    return d->backgroundQueue.flush();
}

std::optional<iCloud::DataSource> iCloudSynchronizer::latestDataSource(const _AnyKey &key) const
{
    return d->latestDataSource(key);
}

std::optional<QDateTime> iCloudSynchronizer::timestamp(const _AnyKey &key,
                                                       iCloud::DataSource source) const
{
    return d->timestamp(key, source);
}

void iCloudSynchronizer::handleRemoteChange(const RemoteChangeNotification &notification)
{
    d->handleRemoteChange(notification);
}

namespace iCloud {

iCloudSynchronizer &synchronizer()
{
    // Initialised once even under simultaneous first calls. The object is never deleted, so its
    // destructor does not run at exit, and as a QObject it belongs to the thread that made the
    // first call.
    static iCloudSynchronizer *instance =
        new iCloudSynchronizer(platform::UbiquitousKeyValueStore::defaultStore());
    return *instance;
}

void add(const QList<std::shared_ptr<_AnyKey>> &keys)
{
    // An empty list does not create the process-wide synchroniser; the first key in a list does.
    for (const auto &key : keys)
        synchronizer().add(key);
}

void remove(const QList<std::shared_ptr<_AnyKey>> &keys)
{
    for (const auto &key : keys)
        synchronizer().remove(*key);
}

void removeAll()
{
    synchronizer().removeAll();
}

QList<std::shared_ptr<_AnyKey>> keys()
{
    return synchronizer().keys();
}

platform::Task<void> waitUntilSynchronized()
{
    return synchronizer().waitUntilSynchronized();
}

bool isDebugLoggingEnabled()
{
    return debugLoggingEnabled.load();
}

void setDebugLoggingEnabled(bool enabled)
{
    debugLoggingEnabled.store(enabled);
}

} // namespace iCloud
} // namespace Prefs
