#pragma once

#include "platform/foundation/PropertyList.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class UbiquitousKeyValueStorePrivate;

/// A key-value store shared between programs through one file, standing in for the cloud
/// key-value store. Every instance over the same file sees the others' changes: writes are merged
/// into the file (keys changed here win), and when another instance or program changes the file,
/// this instance adopts the new values and emits `didChangeExternally` with the changed keys.
///
/// The file uses the same typed JSON form as `UserDefaults`. A file that cannot be read is moved
/// aside ("<file>.corrupt-<UTC timestamp>") with a logged warning, never replaced silently.
///
/// Thread-safe; the signal is emitted on the thread the object lives in.
class UbiquitousKeyValueStore : public QObject
{
    Q_OBJECT

public:
    /// The platform's change reasons, with its numbering.
    enum class ChangeReason
    {
        ServerChange = 0,
        InitialSyncChange = 1,
        QuotaViolationChange = 2,
        AccountChange = 3,
    };
    Q_ENUM(ChangeReason)

    /// The process-wide store over `<GenericConfigLocation>/Quorvane/ubiquitous-store.json`.
    /// Created on first use, on the application's thread.
    static UbiquitousKeyValueStore &defaultStore();

    /// A store over `filePath` (created on the first write; its folder too).
    explicit UbiquitousKeyValueStore(const QString &filePath, QObject *parent = nullptr);
    ~UbiquitousKeyValueStore() override;

    QString filePath() const;

    PlistValue object(const QString &key) const;
    /// Stores `value`; an absent value removes the key. A container holding an absent entry is
    /// refused with a logged warning and the result is false.
    bool set(const PlistValue &value, const QString &key);
    void removeObject(const QString &key);
    PlistValue::Dictionary dictionaryRepresentation() const;

    /// Writes local changes to the shared file (merged with it) and takes in changes made by
    /// others, emitting `didChangeExternally` for them. Returns false when the file could not be
    /// written; local changes then stay pending.
    bool synchronize();

Q_SIGNALS:
    /// Another instance or program changed `changedKeys` (added, changed or removed them).
    void didChangeExternally(platform::UbiquitousKeyValueStore::ChangeReason reason,
                             const QStringList &changedKeys);

private:
    std::unique_ptr<UbiquitousKeyValueStorePrivate> d;
    friend class UbiquitousKeyValueStorePrivate;
};

} // namespace platform
