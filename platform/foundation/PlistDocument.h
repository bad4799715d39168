#pragma once

#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <QMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>

/// The typed JSON document in which `UserDefaults` and `UbiquitousKeyValueStore` keep their
/// values on disk, and the file handling both share (a lock between programs, atomic writes,
/// moving unreadable files aside). The layout is described on `UserDefaults`.
///
/// The files live in the user's home and are read at every start, so they are treated as hostile:
/// only regular files up to `maxFileSize` are read, and documents whose containers nest deeper
/// than `maxNestingDepth` are unreadable (moved aside like any other corrupt file). No file is
/// written that would not be read back: a write that would exceed `maxFileSize` fails instead.
namespace platform::plistdocument {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

/// How deep arrays and dictionaries may nest in a stored value. Real settings nest a few levels;
/// the limit keeps every recursive walk over a value (reading, writing, comparing) far from the
/// end of the stack.
inline constexpr int maxNestingDepth = 200;
/// The largest file that is read, and so the largest that is written. Real preferences files hold
/// kilobytes; this leaves room for thousands of profiles while a file of this size still loads in
/// a fraction of a second at start, on the GUI thread, without much memory.
inline constexpr qint64 maxFileSize = qint64(8) * 1024 * 1024;

/// The document's "format" and "version".
inline constexpr char documentFormat[] = "com.talvenor.Quorvane.defaults";
inline constexpr int documentVersion = 1;

/// True when arrays and dictionaries in `value` nest deeper than `maxNestingDepth` (a scalar has
/// no depth, an array of scalars a depth of one). Stops looking at the limit, so it is cheap and
/// safe on values of any depth.
bool nestsTooDeep(const PlistValue &value);

/// The document for `values`: stable, compact text (sorted keys, no spaces, one line and a final
/// newline). Compact, so that re-writing any readable document after a small change gives a file
/// of about the same size, never one that indentation makes larger than `maxFileSize`. Earlier
/// versions indented the document; `decode` reads any layout. Every value must satisfy
/// `PlistValue::isPropertyList()` and stay within `maxNestingDepth`.
QByteArray encode(const PlistValue::Dictionary &values);
/// The values of a document; nothing (with `*error`) when the text is not such a document.
std::optional<PlistValue::Dictionary> decode(QByteArrayView text, QString *error = nullptr);

/// One typed value in the document's form, and back.
QByteArray encodeValue(const PlistValue &value);
std::optional<PlistValue> decodeValue(QByteArrayView text, QString *error = nullptr);

/// A folder of a store, open for as long as a store works in it: its entries are read, made,
/// renamed and removed through its descriptor, so that every step lands in the one folder that was
/// opened and checked, however its path changes meanwhile.
class Folder
{
public:
    /// Opens the folder at `path` (links on the way to it are followed); see `isOpen()`.
    explicit Folder(const QString &path);
    /// Opens the folder at `relative` from `base`, or at `relative` when it is absolute, one
    /// folder at a time: a link on the way is followed only when nobody but the user or the
    /// superuser could have put it there (see `notFollowed()`). With `make`, a folder missing on
    /// the way is made there, never at the end of a link it has not followed.
    Folder(const Folder &base, const QByteArray &relative, bool make = false);
    ~Folder();
    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    /// Why it could not be opened: the system's error number.
    int openError() const { return m_error; }
    /// Why a link on the way to it was not followed, when that is why it is not open.
    QString notFollowed() const { return m_notFollowed; }
    int fd() const { return m_fd; }
    QString path() const { return m_path; }
    QString filePath(const QByteArray &name) const;
    /// The same folder, open once more.
    Folder duplicate() const;
    /// Who else may add, rename or remove its entries, as a clause ("every user can write to
    /// it"); empty when only this process's user can. A group that holds only the user (the
    /// user's own group) counts as the user, any other group as other users.
    QString othersWhoCanWrite() const;

private:
    Folder() = default;
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    QString m_notFollowed;
};

/// Which file an entry is: its device and inode, as long as nobody removes it.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool isValid() const { return inode != 0; }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

struct ReadResult
{
    enum class Status
    {
        Missing,
        Loaded,
        Unreadable
    };
    Status status = Status::Missing;
    PlistValue::Dictionary values;
    QString error; ///< why the file is unreadable
    /// Unreadable only because of its permissions (or its folder's), or because this process or
    /// the system had no file descriptor or memory to spare: nothing is wrong with the file
    /// itself, so it is neither moved aside nor written over.
    bool forbidden = false;
    /// The entry at the file's name that was read: the file, or the link at its name. Invalid
    /// when there was none.
    FileIdentity entry;
    /// Who else may change the entries of the file's folder (see `Folder::othersWhoCanWrite()`),
    /// and that folder; empty when only the user may.
    QString sharedFolder;
    QString sharedFolderReason;
    /// For `loadFile()`: where the unreadable file was moved aside, when it was.
    QString movedTo;
    /// For `loadFile()`: the unreadable file could not be moved aside (logged), and must not be
    /// written over.
    bool stuck = false;
};

/// Reads the document at `filePath`, without a lock: every writer replaces the file whole. Only
/// a regular file of at most `maxFileSize` bytes is read: a FIFO, a device or a folder is
/// unreadable, and opening one never blocks. In a folder that others can write, so is a file that
/// belongs to another user, whatever it holds. A symbolic link at the file's name is followed only
/// when it is the user's own, in a folder that only the user can write (as a dotfile manager
/// makes them), and so on along the links; any other link is read as what it is, a file that is
/// not the document, and unreadable.
ReadResult readFile(const QString &filePath);

/// Reads the document at `filePath` for a store's first use. A file that is unreadable (other than
/// by its permissions) is read again under the lock file, waiting up to `lockWaitMs`, and moved
/// aside to "<file>.corrupt-<UTC timestamp>" (with a counter when taken) only when it is still
/// the same file then, leaving an empty document in its place (where hard links cannot be made,
/// nothing): what it was moved to is in `movedTo`. When it could not be moved aside,
/// `stuck` says so. Without the lock (another program's, or none that can be made now, as on a
/// full disk), the file is left for the first write to move aside. Each of these is logged.
ReadResult loadFile(const QString &filePath, int lockWaitMs);

/// How long a store's first use waits for the lock to move an unreadable file aside: briefly, as
/// it runs on the thread that uses the store first; the first write moves it otherwise.
inline constexpr int loadLockWaitMs = 1000;

/// The temporary file in which the writer holding the lock with `token` prepares the next
/// `target`: "<target>.new-<process id>-<host id>-<token>", so that others can tell when the
/// writer is gone (see `FileLock`).
QString temporaryFilePath(const QString &target, const QByteArray &token);
/// The name of that file beside the file `name`, in the same folder.
QByteArray temporaryFileName(const QByteArray &name, const QByteArray &token);

/// Why `value` cannot be stored (it is not a property list, nests deeper than `maxNestingDepth`,
/// or holds a date that would not read back: invalid, or outside the years 1 to 9999); empty when
/// it can.
QString unstorableReason(const PlistValue &value);
/// True when `value` can be stored (see `unstorableReason`); otherwise logs why `key` of the store
/// at `filePath` is refused.
bool checkStorable(const PlistValue &value, const QString &key, const QString &filePath);

/// The bytes that `key` with `value` takes in the document's "values" object, with its separator.
qint64 encodedEntrySize(const QString &key, const PlistValue &value);

/// A size as it appears in messages: exact bytes, so that any two compare.
QString sizeText(qint64 bytes);

/// The lock file "<file>.lock" that keeps the read, merge and write of one program from
/// interleaving with another's.
///
/// The file holds the holder's process id, host name, a random token and where its process id
/// means something: the boot of the machine and the process-id namespace ("<boot id>/<pid
/// namespace>"). It appears with these lines whole: they are written to a temporary file first,
/// which is then linked to the lock's name (as lock files that work over NFS are made), so that
/// nobody ever finds, marks or takes over an empty lock. A lock is taken over when it is older
/// than `staleAfterMs`, or when its holder is gone or stopped (judged by its process id only when
/// it was written on this machine, in this boot and in this process-id namespace; any other lock,
/// also one of an earlier version without that line, is judged by its age alone). A lock that
/// stays untouched for `staleAfterMs` while a program waits for it is taken over as well, also
/// when the clock was set back and its time lies ahead. A holder keeps its lock fresh while it
/// holds it (for at most `keepFreshForMs`), so that a slow write is not taken for a hung one. A
/// holder that comes back after a takeover finds out through `isStillHeld()` and must not write.
/// One that was stopped after that check, right before its rename, cannot tell: every new holder
/// removes all temporary files it finds (`removeLeftoverFiles()`), so that such a rename fails
/// instead of replacing a newer file.
///
/// Every step works in the lock's folder through its descriptor, and never follows a link at the
/// lock's name or at the name of its temporary file.
class FileLock
{
public:
    static constexpr int staleAfterMs = 10000;
    static constexpr int defaultWaitMs = 15000;
    /// How often a holder touches its lock, and for how long at most: a holder that still holds
    /// it after that hung, and is taken over `staleAfterMs` later.
    static constexpr int refreshEveryMs = 2000;
    static constexpr int keepFreshForMs = 60000;

    explicit FileLock(const QString &lockFilePath);
    /// The lock file `name` in `folder`.
    FileLock(const Folder &folder, const QString &name);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    /// Waits up to `waitMs` for the lock. On failure `*error` names the cause: another program
    /// holding it (then `isBusy()`), or why the lock file cannot be created (a read-only folder,
    /// a full disk, a file size limit too small for its lines). Locks that look stale are taken
    /// over meanwhile, each one counted against the wait, so that a program that keeps putting them
    /// there cannot keep this one waiting longer; the first takeover is logged, the others together
    /// when the wait ends.
    bool lock(int waitMs, QString *error);
    /// After a `lock()` that failed: true when another program held the lock.
    bool isBusy() const { return m_busy; }
    /// After a `lock()` that failed for want of room for the lock file (a full disk or quota),
    /// which may be there again later.
    bool wantedRoom() const { return m_wantedRoom; }
    /// True while the lock file is still the one this object created, and was never moved out of
    /// the way meanwhile (another program may then have held the lock for a moment).
    bool isStillHeld() const;
    /// Removes the lock file, unless another program took it over meanwhile. Never removes a lock
    /// file that is not this object's own, however late it runs.
    void unlock();

    QString filePath() const { return m_path; }
    /// The random token that names this holder, also in its temporary files.
    QByteArray token() const { return m_token; }

    /// While the lock is held: removes every temporary file of the file `name` in `folder` (in
    /// the names this store gives them, also those of earlier versions), every temporary file
    /// of the lock, and every lock that a program of this host moved out of the way and never
    /// removed nor put back, as it was killed on its way. Nobody else may write while this lock is
    /// held, so each belongs to a writer that lost its lock, however alive or recent: its rename
    /// then fails and it merges again (or it tries again for the lock). Failures are ignored: a
    /// file that stays is only tried again at the next write.
    void removeLeftoverFiles(const Folder &folder, const QByteArray &name) const;

private:
    enum class Attempt
    {
        Taken,
        Busy,
        Failed
    };
    enum class Takeover
    {
        None,
        TookOver,
        Released,
    };
    Attempt tryOnce(QString *error);
    Takeover takeOverIfStale(bool log);
    void startRefreshing();
    void stopRefreshing();
    bool isOwn(const QByteArray &name) const;

    Folder m_folder;
    QByteArray m_name;
    QString m_path;
    QByteArray m_token;
    bool m_held = false;
    bool m_busy = false;
    bool m_wantedRoom = false;
    /// The lock file this object created, open for as long as it is held: its identity (which
    /// cannot be reused while it is open) tells it from a successor's, and touching it through the
    /// descriptor can never touch another holder's lock.
    int m_fd = -1;
    FileIdentity m_identity;
    struct Refresher;
    std::unique_ptr<Refresher> m_refresher;
    /// The other holder's lock file as last seen while waiting (device, inode, modification time
    /// in nanoseconds, size), and since when it has looked so on the monotonic clock: a lock
    /// that nobody touches while it is watched is stale, whatever the wall clock says of its age.
    std::array<qint64, 4> m_watched{};
    QElapsedTimer m_watchedSince;
};

/// How long a program waits at exit for all its stores together, however many there are and
/// whatever holds their locks: long enough for a write, short enough that a program whose windows
/// are gone does not linger.
inline constexpr int exitWaitMs = 3000;

/// From now on, every wait for a lock file in this process, on any thread, ends by `deadline` at
/// the latest (a later call can only bring it closer). Used at exit, so that a write behind that
/// waits for another program's lock does not keep the program from ending.
void endLockWaitsBy(const QDeadlineTimer &deadline);

/// Decides the value of a key that this program changed while another program wrote it too:
/// gets the key, this program's value and the value now on disk (either may be absent), and
/// gives the value to write (absent removes the key).
using MergeResolver =
    std::function<PlistValue(const QString &key, const PlistValue &mine, const PlistValue &theirs)>;

/// A change a merge did not write, and why.
struct Refusal
{
    /// Why, as it is told: with the size the file would have had, say.
    QString reason;
    /// What stays the same while it lasts: the key and the kind of reason, without the sizes,
    /// which change with every other change.
    QString cause;
    friend bool operator==(const Refusal &, const Refusal &) = default;
};

/// What a merge did besides writing: changes it could not store, a file it moved aside, and a
/// folder that others may change.
struct MergeReport
{
    /// The dirty keys whose change was not written, with why (a value that cannot be stored, or
    /// one that would make the file larger than `maxFileSize`). The file keeps its own value of
    /// them, and so do the merged values returned; every other change is written.
    QMap<QString, Refusal> refused;
    /// Where an unreadable file was moved aside, and why it was unreadable; empty when none was.
    QString movedTo;
    QString movedReason;
    /// The file's folder (or, when a link of the user's own leads elsewhere, the folder it leads
    /// to) when others may change it, and how; empty when only the user may.
    QString sharedFolder;
    QString sharedFolderReason;
};

/// The write step both stores share. Under the lock file, removes leftover temporary files, reads
/// the file (an unreadable one is moved aside, when it is still the file that was read, and
/// `known` stands in for it; one unreadable only by its permissions is left as it is, and the
/// write fails), lays the `dirty` keys of `known` over it (present ones replace, absent ones
/// remove; through `resolve` when given) and writes the result when it differs from the file.
/// When `knownIsTheTruth` (the file was moved aside since `known` was read, so the file holds
/// none of it), the other values of `known` are written too wherever the file lacks them. A
/// change that cannot be stored, or that would make the file larger than `maxFileSize` (the
/// largest growth first, until the rest fits), is left out and listed in `report->refused` with
/// the size it would give; the others are written. Gives the merged values, or nothing when the
/// lock could not be had or the file could not be read, moved aside or written: then `*error`
/// names the cause (the caller logs it), and the file is left as it was (or moved aside, as
/// `report->movedTo` says). Links are followed as `readFile()` follows them.
std::optional<PlistValue::Dictionary>
mergeAndWrite(const QString &filePath, const PlistValue::Dictionary &known,
              const QSet<QString> &dirty, QString *error = nullptr,
              const MergeResolver &resolve = {}, int lockWaitMs = FileLock::defaultWaitMs,
              MergeReport *report = nullptr, bool knownIsTheTruth = false);

} // namespace platform::plistdocument
