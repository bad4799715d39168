#pragma once

#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

/// The typed JSON document in which `UserDefaults` and `UbiquitousKeyValueStore` keep their
/// values on disk, and the file handling both share (a lock between programs, atomic writes,
/// moving unreadable files aside). The layout is described on `UserDefaults`.
///
/// The files live in the user's home and are read at every start, so they are treated as hostile:
/// only regular files up to `maxFileSize` are read, and documents whose containers nest deeper
/// than `maxNestingDepth` are unreadable (moved aside like any other corrupt file).
namespace platform::plistdocument {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

/// How deep arrays and dictionaries may nest in a stored value. Real settings nest a few levels;
/// the limit keeps every recursive walk over a value (reading, writing, comparing) far from the
/// end of the stack.
inline constexpr int maxNestingDepth = 200;
/// The largest file that is read: far above any real preferences file, far below what would
/// exhaust memory.
inline constexpr qint64 maxFileSize = qint64(64) * 1024 * 1024;

/// True when arrays and dictionaries in `value` nest deeper than `maxNestingDepth` (a scalar has
/// no depth, an array of scalars a depth of one). Stops looking at the limit, so it is cheap and
/// safe on values of any depth.
bool nestsTooDeep(const PlistValue &value);

/// The document for `values`: stable text (sorted keys, two-space indentation, final newline).
/// Values nested deeper than a few levels are written on one line, so that indentation never
/// multiplies the size of the file. Every value must satisfy `PlistValue::isPropertyList()` and
/// stay within `maxNestingDepth`.
QByteArray encode(const PlistValue::Dictionary &values);
/// The values of a document; nothing (with `*error`) when the text is not such a document.
std::optional<PlistValue::Dictionary> decode(QByteArrayView text, QString *error = nullptr);

/// One typed value in the document's form, and back.
QByteArray encodeValue(const PlistValue &value);
std::optional<PlistValue> decodeValue(QByteArrayView text, QString *error = nullptr);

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
};

/// Reads the document at `filePath`. A symbolic link is followed, but what it leads to must be a
/// regular file of at most `maxFileSize` bytes: a FIFO, a device or a folder is unreadable, and
/// opening one never blocks.
ReadResult readFile(const QString &filePath);

/// Renames an unreadable file to "<file>.corrupt-<UTC timestamp>" (with a counter when taken)
/// and logs a warning that names both paths and `reason`. Returns the new path, or nothing when
/// the file could not be moved (also logged).
std::optional<QString> moveAside(const QString &filePath, const QString &reason);

/// Writes atomically (a temporary file in the same folder, flushed to disk, then renamed over the
/// old one), creating the folder. A symbolic link is written through to its target. Returns false
/// and sets `*error` to the operating system's own cause ("No space left on device", "Permission
/// denied", "Read-only file system") on failure; the old file is then left as it was, and no
/// temporary file stays behind. `beforeCommit`, when given, is asked just before the rename and
/// cancels the write by returning false (with its own `*error`).
bool writeFile(const QString &filePath, const PlistValue::Dictionary &values, QString *error,
               const std::function<bool(QString *error)> &beforeCommit = {});

/// True when `value` can be stored (see `PlistValue::isPropertyList()` and `nestsTooDeep`);
/// otherwise logs why `key` of the store at `filePath` is refused.
bool checkStorable(const PlistValue &value, const QString &key, const QString &filePath);

/// The lock file "<file>.lock" that keeps the read, merge and write of one program from
/// interleaving with another's.
///
/// The file holds the holder's process id, host name and a random token. A lock is taken over
/// when its holder is gone (a process id that no longer exists on this host) or when it is older
/// than `staleAfterMs`: a merge takes milliseconds, so such a holder hung or was stopped. A holder
/// that comes back after a takeover finds out through `isStillHeld()` and must not write.
class FileLock
{
public:
    static constexpr int staleAfterMs = 10000;
    static constexpr int defaultWaitMs = 15000;

    explicit FileLock(const QString &lockFilePath);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    /// Waits up to `waitMs` for the lock. On failure `*error` names the cause: another program
    /// holding it, or why the lock file cannot be created (a read-only folder, a full disk).
    bool lock(int waitMs, QString *error);
    /// True while the lock file is still the one this object created.
    bool isStillHeld() const;
    /// Removes the lock file, unless another program took it over meanwhile.
    void unlock();

    QString filePath() const { return m_path; }

private:
    enum class Attempt
    {
        Taken,
        Busy,
        Failed
    };
    Attempt tryOnce(QString *error);
    bool takeOverIfStale();

    QString m_path;
    QByteArray m_token;
    bool m_held = false;
};

/// Decides the value of a key that this program changed while another program wrote it too:
/// gets the key, this program's value and the value now on disk (either may be absent), and
/// gives the value to write (absent removes the key).
using MergeResolver =
    std::function<PlistValue(const QString &key, const PlistValue &mine, const PlistValue &theirs)>;

/// The write step both stores share. Under the lock file, reads the file (an unreadable one is
/// moved aside and `known` stands in for it), lays the `dirty` keys of `known` over it (present
/// ones replace, absent ones remove; through `resolve` when given) and writes the result when it
/// differs from the file. Gives the merged values, or nothing when the lock could not be had or
/// the file could not be moved aside or written: then `*error` names the cause (the caller logs
/// it), and the file is left as it was.
std::optional<PlistValue::Dictionary>
mergeAndWrite(const QString &filePath, const PlistValue::Dictionary &known,
              const QSet<QString> &dirty, QString *error = nullptr,
              const MergeResolver &resolve = {}, int lockWaitMs = FileLock::defaultWaitMs);

} // namespace platform::plistdocument
