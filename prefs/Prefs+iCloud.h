#pragma once

// Opt-in synchronisation of chosen keys between their local suite and the shared cloud key-value
// store. Each side keeps a timestamp per key; the later side wins. Work runs on one serial queue,
// and values copied from the remote side are written on the GUI thread.

#include "platform/foundation/Task.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/foundation/UbiquitousKeyValueStore.h"
#include "prefs/Key.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

namespace Prefs {

/// The four operations the synchroniser needs of a property-list store.
class PrefsKeyValueStore
{
public:
    virtual ~PrefsKeyValueStore() = default;
    /// The stored object, absent when the store holds nothing for the key.
    virtual std::optional<Object> object(const QString &key) const = 0;
    /// Stores the object; an absent one removes the key.
    virtual void set(const std::optional<Object> &value, const QString &key) = 0;
    virtual void removeObject(const QString &key) = 0;
    virtual bool synchronize() = 0;
};

/// The cloud key-value store as a `PrefsKeyValueStore`.
class UbiquitousStoreAdapter final : public PrefsKeyValueStore
{
public:
    explicit UbiquitousStoreAdapter(platform::UbiquitousKeyValueStore &store) : m_store(store) {}
    std::optional<Object> object(const QString &key) const override;
    void set(const std::optional<Object> &value, const QString &key) override;
    void removeObject(const QString &key) override;
    bool synchronize() override;

private:
    platform::UbiquitousKeyValueStore &m_store;
};

/// A user-defaults suite as a `PrefsKeyValueStore`.
class UserDefaultsStoreAdapter final : public PrefsKeyValueStore
{
public:
    explicit UserDefaultsStoreAdapter(SuitePtr suite) : m_suite(std::move(suite)) {}
    std::optional<Object> object(const QString &key) const override;
    void set(const std::optional<Object> &value, const QString &key) override;
    void removeObject(const QString &key) override;
    bool synchronize() override;

private:
    SuitePtr m_suite;
};

/// A change notification of the remote store, as it is posted.
struct RemoteChangeNotification
{
    QString name;
    std::optional<QVariantMap> userInfo;
};

namespace iCloud {
enum class DataSource
{
    local,
    remote
};

inline const QString didChangeExternallyNotification =
    QStringLiteral("NSUbiquitousKeyValueStoreDidChangeExternallyNotification");
inline const QString changedKeysKey = QStringLiteral("NSUbiquitousKeyValueStoreChangedKeysKey");
inline const QString changeReasonKey = QStringLiteral("NSUbiquitousKeyValueStoreChangeReasonKey");
} // namespace iCloud

namespace detail {
struct SyncState;
}

/// Synchronises keys with one remote store. `Prefs::iCloud` holds the process-wide one; tests make
/// their own over a store of their own.
class iCloudSynchronizer : public QObject
{
    Q_OBJECT

public:
    /// Synchronises with `remote`, taking its external-change signal. Asks it to synchronize.
    explicit iCloudSynchronizer(platform::UbiquitousKeyValueStore &remote,
                                QObject *parent = nullptr);
    /// Synchronises with any store; remote changes arrive through `handleRemoteChange()`.
    explicit iCloudSynchronizer(std::shared_ptr<PrefsKeyValueStore> remote,
                                QObject *parent = nullptr);
    ~iCloudSynchronizer() override;

    static inline const QString defaultsSyncKey =
        QStringLiteral("__DEFAULTS__synchronizeTimestamp");

    void add(const std::shared_ptr<_AnyKey> &key);
    void remove(const _AnyKey &key);
    void removeAll();
    QList<std::shared_ptr<_AnyKey>> keys() const;

    /// Finishes once every synchronisation queued before the call has run, GUI-thread writes
    /// included.
    platform::Task<void> waitUntilSynchronized();

    std::optional<iCloud::DataSource> latestDataSource(const _AnyKey &key) const;
    std::optional<QDateTime> timestamp(const _AnyKey &key, iCloud::DataSource source) const;

    void handleRemoteChange(const RemoteChangeNotification &notification);

private:
    std::shared_ptr<detail::SyncState> d;
};

namespace iCloud {
/// The process-wide synchroniser over the default cloud store, created on first use.
iCloudSynchronizer &synchronizer();

void add(const QList<std::shared_ptr<_AnyKey>> &keys);
template<typename... K> void add(const K &...keys)
{
    add(QList<std::shared_ptr<_AnyKey>>{keys.clone()...});
}
void remove(const QList<std::shared_ptr<_AnyKey>> &keys);
template<typename... K> void remove(const K &...keys)
{
    remove(QList<std::shared_ptr<_AnyKey>>{keys.clone()...});
}
void removeAll();
QList<std::shared_ptr<_AnyKey>> keys();
platform::Task<void> waitUntilSynchronized();

bool isDebugLoggingEnabled();
void setDebugLoggingEnabled(bool enabled);
} // namespace iCloud

} // namespace Prefs
