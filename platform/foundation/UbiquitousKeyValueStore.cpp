#include "platform/foundation/UbiquitousKeyValueStore.h"

#include "platform/foundation/PlistDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace platform {

using namespace plistdocument;

namespace {
constexpr int writeBehindMs = 100;
} // namespace

class UbiquitousKeyValueStorePrivate
{
public:
    explicit UbiquitousKeyValueStorePrivate(UbiquitousKeyValueStore *q) : q(q) {}

    UbiquitousKeyValueStore *q;
    QString filePath;
    mutable QMutex mutex;
    /// The file could not be read nor moved aside: it is not written until it can be read.
    bool writeBlocked = false;
    /// The file was moved aside after it was read here, and no write has succeeded since: the
    /// next write writes every value held here.
    bool truthInMemory = false;
    PlistValue::Dictionary values;
    QSet<QString> dirty;
    QFileSystemWatcher *watcher = nullptr;
    std::atomic<bool> flushScheduled{false};

    void load()
    {
        ReadResult read = loadFile(filePath, loadLockWaitMs);
        // A file unreadable only by its permissions stays as it is: writes fail until it can be
        // read again.
        if (read.status == ReadResult::Status::Loaded)
            values = std::move(read.values);
        else if (read.stuck)
            writeBlocked = true;
        noteSharedFolder(read.sharedFolder, read.sharedFolderReason);
    }

    void noteSharedFolder(const QString &folder, const QString &reason)
    {
        if (folder.isEmpty() || sharedFolderTold)
            return;
        sharedFolderTold = true;
        qCWarning(lcStore).noquote() << "Other users can change the folder" << folder << "of"
                                     << filePath << "(" + reason + ")";
    }
    bool sharedFolderTold = false;

    /// Takes in `disk` for every key not changed here; returns the keys whose value changed.
    QStringList adopt(const PlistValue::Dictionary &disk)
    {
        QSet<QString> keys;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            keys.insert(it.key());
        for (auto it = disk.cbegin(); it != disk.cend(); ++it)
            keys.insert(it.key());
        QStringList changed;
        for (const QString &key : std::as_const(keys)) {
            if (dirty.contains(key))
                continue;
            const PlistValue now = disk.value(key);
            if (values.value(key) == now)
                continue;
            if (now.isAbsent())
                values.remove(key);
            else
                values.insert(key, now);
            changed.append(key);
        }
        changed.sort();
        return changed;
    }

    void watch()
    {
        // An atomic save replaces the file, which drops its watch: watch the folder as well and
        // put the file back on the list whenever it exists again.
        const QString folder = QFileInfo(filePath).absolutePath();
        if (QFileInfo::exists(folder) && !watcher->directories().contains(folder))
            watcher->addPath(folder);
        if (QFileInfo::exists(filePath) && !watcher->files().contains(filePath))
            watcher->addPath(filePath);
    }

    void announce(const QStringList &changed)
    {
        if (changed.isEmpty())
            return;
        QMetaObject::invokeMethod(
            q,
            [q = q, changed] {
                Q_EMIT q->didChangeExternally(UbiquitousKeyValueStore::ChangeReason::ServerChange,
                                              changed);
            },
            Qt::AutoConnection);
    }

    void scheduleWrite()
    {
        if (flushScheduled.exchange(true))
            return;
        QMetaObject::invokeMethod(
            q, [q = q] { QTimer::singleShot(writeBehindMs, q, [q] { q->synchronize(); }); },
            Qt::QueuedConnection);
    }

    void onFileSystemChange()
    {
        QStringList changed;
        {
            QMutexLocker lock(&mutex);
            watch();
            const ReadResult read = readFile(filePath);
            // A file caught mid-write by a careless writer is left for the next synchronize.
            if (read.status == ReadResult::Status::Unreadable)
                return;
            changed = adopt(read.values);
        }
        announce(changed);
    }
};

UbiquitousKeyValueStore &UbiquitousKeyValueStore::defaultStore()
{
    static UbiquitousKeyValueStore *store = [] {
        const QString path =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/Quorvane/ubiquitous-store.json");
        auto *s = new UbiquitousKeyValueStore(path);
        if (QCoreApplication *app = QCoreApplication::instance()) {
            if (s->thread() != app->thread())
                s->moveToThread(app->thread());
            qAddPostRoutine([] {
                // Within the time the program waits at exit for all its stores together.
                plistdocument::endLockWaitsBy(QDeadlineTimer(plistdocument::exitWaitMs));
                defaultStore().synchronize();
            });
        }
        return s;
    }();
    return *store;
}

UbiquitousKeyValueStore::UbiquitousKeyValueStore(const QString &filePath, QObject *parent)
    : QObject(parent), d(std::make_unique<UbiquitousKeyValueStorePrivate>(this))
{
    d->filePath = QFileInfo(filePath).absoluteFilePath();
    QDir().mkpath(QFileInfo(d->filePath).absolutePath());
    d->load();
    d->watcher = new QFileSystemWatcher(this);
    connect(d->watcher, &QFileSystemWatcher::fileChanged, this,
            [this] { d->onFileSystemChange(); });
    connect(d->watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { d->onFileSystemChange(); });
    d->watch();
}

UbiquitousKeyValueStore::~UbiquitousKeyValueStore()
{
    synchronize();
}

QString UbiquitousKeyValueStore::filePath() const
{
    return d->filePath;
}

PlistValue UbiquitousKeyValueStore::object(const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    return d->values.value(key);
}

bool UbiquitousKeyValueStore::set(const PlistValue &value, const QString &key)
{
    if (value.isAbsent()) {
        removeObject(key);
        return true;
    }
    if (!checkStorable(value, key, d->filePath))
        return false;
    {
        QMutexLocker lock(&d->mutex);
        d->values.insert(key, value);
        d->dirty.insert(key);
    }
    d->scheduleWrite();
    return true;
}

void UbiquitousKeyValueStore::removeObject(const QString &key)
{
    {
        QMutexLocker lock(&d->mutex);
        d->values.remove(key);
        d->dirty.insert(key);
    }
    d->scheduleWrite();
}

PlistValue::Dictionary UbiquitousKeyValueStore::dictionaryRepresentation() const
{
    QMutexLocker lock(&d->mutex);
    return d->values;
}

bool UbiquitousKeyValueStore::synchronize()
{
    QStringList changed;
    bool ok = true;
    {
        QMutexLocker lock(&d->mutex);
        d->flushScheduled = false;
        if (d->writeBlocked) {
            // It could not be moved aside when it was read: written again once it can be read.
            if (readFile(d->filePath).status == ReadResult::Status::Unreadable) {
                qCWarning(lcStore).noquote()
                    << "Not writing" << d->filePath << ": it could not be read nor moved aside";
                return false;
            }
            d->writeBlocked = false;
        }
        QString error;
        std::optional<PlistValue::Dictionary> merged;
        if (d->dirty.isEmpty() && !d->truthInMemory) {
            // Nothing to write: only take in what others wrote, which needs no lock.
            ReadResult disk = readFile(d->filePath);
            if (disk.status != ReadResult::Status::Unreadable)
                merged = std::move(disk.values);
        }
        MergeReport report;
        if (!merged)
            merged = mergeAndWrite(d->filePath, d->values, d->dirty, &error, {},
                                   FileLock::defaultWaitMs, &report, d->truthInMemory);
        d->noteSharedFolder(report.sharedFolder, report.sharedFolderReason);
        if (merged) {
            // A change that could not be stored stays pending, and keeps its value here.
            d->truthInMemory = false;
            d->dirty.clear();
            for (auto it = report.refused.cbegin(); it != report.refused.cend(); ++it) {
                d->dirty.insert(it.key());
                qCWarning(lcStore).noquote()
                    << "Could not write" << d->filePath << ":" << it.value().reason;
                ok = false;
            }
            changed = d->adopt(*merged);
        } else {
            // Moved aside and not written: the values held here are in no file now.
            if (!report.movedTo.isEmpty())
                d->truthInMemory = true;
            qCWarning(lcStore).noquote() << "Could not write" << d->filePath << ":" << error;
            ok = false;
        }
    }
    // The watcher belongs to the store's thread; the cloud synchronisation calls from its queue.
    if (QThread::currentThread() == thread()) {
        QMutexLocker lock(&d->mutex);
        d->watch();
    } else {
        QMetaObject::invokeMethod(
            this,
            [this] {
                QMutexLocker lock(&d->mutex);
                d->watch();
            },
            Qt::QueuedConnection);
    }
    d->announce(changed);
    return ok;
}

} // namespace platform
