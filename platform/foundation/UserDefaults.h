#pragma once

#include "platform/foundation/PropertyList.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

class UserDefaultsPrivate;

/// A user-defaults suite: a tree of property-list values with a registration domain, per-key
/// observation and a file on disk.
///
/// Instances are shared: `standard()` is the application's suite and `suite(name)` gives the one
/// instance per name in this process (as long as someone holds it). All operations are
/// thread-safe.
///
/// Storage. Each suite is one file, `<GenericConfigLocation>/Quorvane/<suite>.json`, a typed JSON
/// document so that value kinds survive, written compactly on one line (shown spread out here):
///
///     {
///       "format": "com.talvenor.Quorvane.defaults",
///       "values": { "<key>": {"<kind>": <payload>}, ... },
///       "version": 1
///     }
///
/// where `<kind>` is one of "string", "bool", "int", "uint", "real" (a number, or "nan", "inf",
/// "-inf" as text), "date" (ISO 8601 UTC text with milliseconds), "data" (Base64 text), "array"
/// (a list of typed values) and "dict" (an object of typed values). Containers nest at most
/// `plistdocument::maxNestingDepth` levels, and dates lie in the years 1 to 9999; `set()` refuses
/// any other value, so that what is written always reads back.
///
/// The file is read on first use. A file that cannot be read or parsed (also one that is not a
/// regular file, is larger than `plistdocument::maxFileSize` or nests too deep) is moved aside to
/// "<file>.corrupt-<UTC timestamp>" with a logged warning, under the lock file described below and
/// only while it is still the file that was read, never replaced silently; a document without
/// values takes its place. One that another
/// program leaves so while the suite runs is moved aside by the next write, which writes every
/// value the suite holds in its place: from then on, what the suite holds is the truth. A file that
/// is unreadable only because of its permissions is left where it is and never written over: the
/// suite runs on its registered defaults, and its writes fail until the file can be read. All of
/// these are told to notice observers (`addNoticeObserver()`).
///
/// A symbolic link at the file's name is read and written through only when it is the user's own,
/// in a folder that only the user can write (a dotfile manager's link in the user's own folder);
/// any other link is a file that cannot be read, moved aside, and never followed. So is a file of
/// another user's in a folder that other users can write. A folder that other users can write is
/// told to notice observers: they could replace or remove the file.
///
/// Writes are
/// coalesced on a short timer and then done on a writer thread of the store's own, so that the GUI
/// thread never waits for the disk or for another program's lock (or at once by
/// `synchronize()`). They are atomic, and merged with the file on disk first: keys this instance
/// changed win (or are combined by the key's merge handler), the other keys on disk are kept
/// (and adopted, with observers told, on the writing thread). The read, merge and write happen
/// under a lock file ("<file>.lock", see `plistdocument::FileLock`), so programs writing at the
/// same time lose none of each other's keys, and a program that is stopped or hung while it holds
/// the lock is taken over instead of blocking everyone; its write can then no longer replace the
/// newer file.
///
/// A write that fails (a full disk, a read-only folder or file, a file size limit, or another
/// program's lock) leaves the file as it was and the changes pending in memory; its cause is
/// logged once, kept in `lastWriteError()` and told to notice observers, and the write is tried
/// again later. A change that alone cannot be stored (one that would make the file larger than
/// can be read back) fails alone: it stays pending and is reported with its key, and every other
/// change is written. Pending writes are flushed when the instance is destroyed and when the
/// application object goes away, with a few retries within a few seconds (about 3 s for all
/// suites and the shared key-value store together, waiting for other programs' locks included);
/// what still cannot be written then is reported on standard error with the keys it concerns. A
/// suite with nothing pending writes nothing at exit.
///
/// The standard suite's file name is "<reversed organization domain>.<application name>" when the
/// application object has both (the application sets them to give "com.talvenor.Quorvane"), the
/// application name alone when it has only that (so each test program has its own file), and
/// "com.talvenor.Quorvane" without an application object. It is fixed on first use.
class UserDefaults : public std::enable_shared_from_this<UserDefaults>
{
public:
    using Dictionary = PlistValue::Dictionary;

    enum class ObservationOption
    {
        /// Call the observer once at registration with the current effective value as new value.
        Initial = 0x1,
        /// Also call the observer before each change, with `Change::isPrior` set.
        Prior = 0x2,
    };
    Q_DECLARE_FLAGS(ObservationOptions, ObservationOption)

    /// One notification of a key's change. Values are effective values (stored, else registered,
    /// else absent). The prior notification carries the value being replaced as `oldValue` and the
    /// value about to be written as `newValue`. The initial notification has only `newValue`.
    struct Change
    {
        /// The platform's change kind; always 1 (a value was set).
        quint32 kind = 1;
        bool isPrior = false;
        bool isInitial = false;
        PlistValue oldValue;
        PlistValue newValue;
    };
    using Observer = std::function<void(const Change &)>;
    using ObserverToken = quint64; ///< 0 is never a valid token

    /// The application's suite. Lives for the rest of the process.
    static std::shared_ptr<UserDefaults> standard();
    /// The suite named `suiteName`, shared per name within the process; an empty name gives the
    /// standard suite. Names may hold any characters: unsafe ones are escaped in the file name.
    static std::shared_ptr<UserDefaults> suite(const QString &suiteName);
    /// An instance of its own over `filePath`, shared with nobody in this process. It behaves as a
    /// second program using the same file would; tests use it to show merging.
    static std::shared_ptr<UserDefaults> openFile(const QString &filePath);

    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString suiteName() const;
    QString filePath() const;

    /// The effective value: the stored one, else the registered default, else absent.
    PlistValue object(const QString &key) const;
    /// Stores `value`; an absent value removes the stored value (the registered one shows again).
    /// A container holding an absent entry is not a property list: it is refused with a logged
    /// warning, nothing changes, and the result is false.
    bool set(const PlistValue &value, const QString &key);
    void removeObject(const QString &key);

    /// Merges `defaults` into the registration domain (later registrations of a key win).
    /// Observers of keys whose effective value changes are told.
    void registerDefaults(const Dictionary &defaults);
    Dictionary registeredDefaults() const;
    /// Stored values only, without the registration domain.
    Dictionary persistentDomain() const;
    /// Registered values overlaid with stored values.
    Dictionary dictionaryRepresentation() const;

    /// Writes pending changes now (merged with the file), or with nothing pending takes in what
    /// other programs wrote. Returns false when the file could not be written, or a change could
    /// not be stored (the others are then written); what is not written stays pending and in
    /// memory, and `lastWriteError()` says why.
    bool synchronize();
    /// Why the last write failed ("No space left on device", "cannot create the lock file ...:
    /// Read-only file system"); empty when the last write succeeded or none was tried.
    QString lastWriteError() const;

    /// What the suite tells the application about its file, beyond the log: so that a user who
    /// never sees standard error still learns that settings are not being saved.
    struct FileNotice
    {
        enum class Kind
        {
            /// Changes could not be written. They stay pending in memory and are tried again;
            /// `keys` are the keys not saved, `reason` says why (as `lastWriteError()`). Sent
            /// again only when the reason or the keys change. A value that cannot be stored
            /// (it would make the file larger than can be read back) fails alone: `keys` then
            /// names it, and every other change is written. See `cause`.
            WriteFailed,
            /// A write succeeded after a `WriteFailed`: nothing that failed is pending any more.
            WriteSucceeded,
            /// The file could not be read (not a document of the store, too large, not a regular
            /// file, a link that is not followed) and was renamed to `movedTo`, as it was; the
            /// suite writes a new file, from its registered defaults when this happened at the
            /// start, else from the values it holds (see `whileRunning`). `reason` says why it
            /// could not be read.
            MovedAside,
            /// The file cannot be read only because of its permissions (or could not be moved
            /// aside): it is left where it is and never written over, and the suite runs on its
            /// registered defaults; changes stay pending (`WriteFailed` follows when one is
            /// written) until the file can be read again. `reason` is the system's ("Permission
            /// denied").
            LeftInPlace,
            /// The file left in place was read or written again: `LeftInPlace` no longer stands.
            ReadAgain,
            /// Other users can change the folder that holds the file (`folder`; `reason` says
            /// how): they could replace or remove the file, and links they could have put there
            /// are not followed. Told once, when found, until it no longer stands.
            SharedFolder,
            /// A read or a write found that only the user can change the folder (`folder`) again:
            /// `SharedFolder` no longer stands. Should others be let in again, that is told again.
            FolderPrivate,
        };
        Kind kind = Kind::WriteFailed;
        /// The suite's file (as `filePath()`).
        QString filePath;
        QString reason;
        /// Where the file went, for `MovedAside`.
        QString movedTo;
        /// For `WriteFailed`: the keys whose changes are not in the file, sorted.
        QStringList keys;
        /// For `WriteFailed`: what stays the same while the failure lasts, which `reason` may not
        /// (a value too large to store is refused with the size the file would have, which
        /// changes with every other change). The notice is sent again only when this or `keys`
        /// change, and keeps the `reason` it was first sent with.
        QString cause;
        /// For `MovedAside`: the file was found unreadable after the suite had read it (another
        /// program left it so), and the suite writes the values it holds in its place: nothing
        /// was reset. False when it was found so at the start, and the suite started from its
        /// registered defaults.
        bool whileRunning = false;
        /// For `SharedFolder` and `FolderPrivate`: the folder that others can change, or could.
        QString folder;

        friend bool operator==(const FileNotice &, const FileNotice &) = default;
    };
    using NoticeObserver = std::function<void(const FileNotice &)>;
    /// Calls `observer` for every notice of this suite from now on, and at once (on the calling
    /// thread, before this returns) with each notice that still stands (`notices()`). Later calls
    /// come on the thread that found out (the writer thread, a thread calling `synchronize()`, or
    /// the one that first read the file), outside any lock of the suite: queue to the GUI thread.
    /// Notices are not sent while the suite flushes at exit.
    ObserverToken addNoticeObserver(NoticeObserver observer);
    /// Once this returns, the observer is not called again from this thread.
    bool removeNoticeObserver(ObserverToken token);
    /// The notices that stand now: the last file moved aside, the file left in place while it
    /// cannot be read, a folder that others can change, and the last write's failure while it
    /// lasts (cleared by a write that succeeds). Reading the file first if it was not read yet.
    QList<FileNotice> notices() const;

    /// Calls `done` once the change of `key` made here is in the file: after the write that takes
    /// it there (also the one at exit), on the writing thread, outside any lock of the suite; at
    /// once when nothing of `key` is pending. Never while writing keeps failing.
    void whenSaved(const QString &key, std::function<void()> done);

    /// Combines a change of `key` made here with a change another program wrote to the file since
    /// this instance last read it. Without a handler the value set here wins whole.
    using MergeHandler = std::function<PlistValue(const PlistValue &base, const PlistValue &mine,
                                                  const PlistValue &theirs)>;
    /// `handler` gets the value both programs started from, the one set here and the one on disk
    /// (any may be absent), and gives the value to store (absent removes the key). It runs inside
    /// `synchronize()`, on the writing thread, while the suite writes, so it must not use the
    /// suite.
    void setMergeHandler(const QString &key, MergeHandler handler);

    /// Calls `observer` for every write of `key` in this suite (set or remove, also of an equal
    /// value) and for changes of its effective value through registration or merging.
    /// Observers run synchronously on the writing thread, outside any lock of the suite; they may
    /// write to the suite and may remove any observer, themselves included.
    ObserverToken addObserver(const QString &key, ObservationOptions options, Observer observer);
    ObserverToken addObserver(const QString &key, Observer observer)
    {
        return addObserver(key, {}, std::move(observer));
    }
    /// Once this returns, the observer is not called again from this thread; a call already
    /// running on another thread may still finish. Returns false for an unknown token.
    bool removeObserver(ObserverToken token);

private:
    struct PrivateTag
    {
    };

public:
    UserDefaults(PrivateTag, const QString &suiteName, const QString &filePath);

private:
    void scheduleWrite(int delayMs);
    bool synchronize(bool notifyObservers, int lockWaitMs);

    friend class UserDefaultsPrivate;
    std::unique_ptr<UserDefaultsPrivate> d;
};

} // namespace platform

Q_DECLARE_OPERATORS_FOR_FLAGS(platform::UserDefaults::ObservationOptions)
