// The file side of the typed JSON document: reading only what is safe to read, writing atomically
// with the operating system's own cause on failure, and the locked read-merge-write cycle.
#include "platform/foundation/PlistDocument.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform::plistdocument {

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

/// The system's text for `code`, as in "No space left on device".
QString cause(int code)
{
    return qt_error_string(code);
}

class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    /// Closes now and gives the error of close(2), 0 when it succeeded.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

QString fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

/// Creates `folder` and its missing parents; on failure `*error` names the folder and the cause.
bool makePath(const QString &folder, QString *error)
{
    const QByteArray native = nativePath(folder);
    if (::mkdir(native.constData(), 0777) == 0)
        return true;
    int code = errno;
    if (code == ENOENT) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent != folder && makePath(parent, error)) {
            if (::mkdir(native.constData(), 0777) == 0)
                return true;
            code = errno;
        } else if (parent != folder) {
            return false;
        }
    }
    struct stat st;
    if (code == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (code == EEXIST)
        code = ENOTDIR;
    if (error)
        *error = QStringLiteral("cannot create the folder %1: %2").arg(folder, cause(code));
    return false;
}

bool writeAllBytes(int fd, const QByteArray &bytes, int *code)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        done += n;
    }
    return true;
}

QString limitText()
{
    return QStringLiteral("more than the %1 that can be read back").arg(sizeText(maxFileSize));
}

/// Why `key` with `value` is not written: the file would be `size` bytes with it.
QString tooLargeError(const QString &key, const PlistValue &value, qint64 size)
{
    return QStringLiteral("storing \"%1\" (a value of %2) would make the file %3, %4")
        .arg(key, sizeText(encodeValue(value).size()), sizeText(size), limitText());
}

/// A date whose text reads back as the same moment.
bool dateReadsBack(const QDateTime &date)
{
    if (!date.isValid())
        return false;
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    if (day.year() < 1 || day.year() > 9999)
        return false;
    return QDateTime::fromString(utc.toString(Qt::ISODateWithMs), Qt::ISODateWithMs) == utc;
}

bool allDatesReadBack(const PlistValue &value)
{
    if (value.isArray())
        return std::all_of(value.array().cbegin(), value.array().cend(), allDatesReadBack);
    if (value.isDictionary())
        return std::all_of(value.dictionary().cbegin(), value.dictionary().cend(),
                           allDatesReadBack);
    if (const auto date = value.asDate())
        return dateReadsBack(*date);
    return true;
}

} // namespace

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

qint64 encodedEntrySize(const QString &key, const PlistValue &value)
{
    // The key as JSON text, the colon, the value and the comma between members.
    return encodeValue(PlistValue(key)).size() - qint64(sizeof("{\"string\":}") - 1) + 1 +
           encodeValue(value).size() + 1;
}

QString writeTarget(const QString &filePath)
{
    QFileInfo info(filePath);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? filePath : info.filePath();
}

ReadResult readFile(const QString &filePath)
{
    ReadResult result;
    const QByteArray native = nativePath(filePath);
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) {
            result.status = ReadResult::Status::Unreadable;
            result.forbidden = errno == EACCES || errno == EPERM;
            result.error = cause(errno);
        }
        return result;
    }
    FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        result.status = ReadResult::Status::Unreadable;
        result.error = cause(errno);
        return result;
    }
    auto unreadable = [&result](const QString &why) {
        result.status = ReadResult::Status::Unreadable;
        result.error = why;
        return result;
    };
    if (!S_ISREG(st.st_mode))
        return unreadable(QStringLiteral("it is %1, not a regular file").arg(fileKind(st.st_mode)));
    const QString tooLarge =
        QStringLiteral("it is larger than %1 MB").arg(maxFileSize / (1024 * 1024));
    if (st.st_size > maxFileSize)
        return unreadable(tooLarge);

    // Read up to one byte past the limit, so that a file that grows while it is read is caught.
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxFileSize)
                return unreadable(tooLarge);
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxFileSize + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(cause(errno));
        }
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    auto values = decode(bytes, &result.error);
    if (!values) {
        result.status = ReadResult::Status::Unreadable;
        return result;
    }
    result.status = ReadResult::Status::Loaded;
    result.values = std::move(*values);
    return result;
}

std::optional<QString> moveAside(const QString &filePath, const QString &reason)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    const QString base = filePath + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    struct stat st;
    for (int n = 1; ::lstat(nativePath(target).constData(), &st) == 0; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // rename(2) moves whatever is there, a link, a FIFO or a folder, without opening it.
    if (::rename(nativePath(filePath).constData(), nativePath(target).constData()) == 0) {
        qCWarning(lcStore).noquote() << "Could not read" << filePath << "(" + reason + ");"
                                     << "moved it aside to" << target;
        return target;
    }
    const int code = errno;
    if (code == ENOENT) {
        // Another program moved it aside first: there is nothing left to protect.
        return QString();
    }
    qCWarning(lcStore).noquote() << "Could not read" << filePath << "(" + reason + ")"
                                 << "and could not move it aside (" + cause(code) + ");"
                                 << "it will not be overwritten";
    return std::nullopt;
}

bool writeFile(const QString &filePath, const QByteArray &bytes, const QByteArray &token,
               QString *error, const std::function<bool(QString *error)> &beforeCommit)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString target = writeTarget(filePath);
    const QString folder = QFileInfo(target).absolutePath();
    if (!makePath(folder, error))
        return false;
    const QByteArray nativeTarget = nativePath(target);

    // The rename would replace a file whatever its mode: a file the user made read-only stays as
    // it is. (The mode bits decide, since access(2) lets the superuser write anything.)
    struct stat old;
    const bool exists = ::stat(nativeTarget.constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (exists && (old.st_mode & 0222) == 0)
        return refuse(QStringLiteral("%1 is read-only").arg(target));
    if (exists && ::access(nativeTarget.constData(), W_OK) != 0 && errno == EACCES)
        return refuse(QStringLiteral("%1 is read-only: %2").arg(target, cause(EACCES)));
    // Past the file size limit the kernel raises SIGXFSZ, which ends a program that does not
    // ignore it, half-written temporary file, lock and all.
    struct rlimit sizeLimit;
    if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
        rlim_t(bytes.size()) > sizeLimit.rlim_cur)
        return refuse(cause(EFBIG));

    const QByteArray nativeTemp = nativePath(temporaryFilePath(target, token));
    const int fd = ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return refuse(cause(errno));
    FdCloser closer(fd);
    auto fail = [&](int code) {
        closer.close();
        ::unlink(nativeTemp.constData());
        return refuse(cause(code));
    };
    // A file the user made private stays private.
    if (exists)
        (void)::fchmod(fd, old.st_mode & 07777);
    int code = 0;
    if (!writeAllBytes(fd, bytes, &code))
        return fail(code);
    // A full disk may only show when the data reaches it: on flush, or even on close.
    if (::fsync(fd) != 0)
        return fail(errno);
    if ((code = closer.close()) != 0) {
        ::unlink(nativeTemp.constData());
        return refuse(cause(code));
    }
    if (beforeCommit && !beforeCommit(error)) {
        ::unlink(nativeTemp.constData());
        return false;
    }
    // Fails with ENOENT when another program took the lock over and removed the temporary file:
    // then its newer file stays.
    if (::rename(nativeTemp.constData(), nativeTarget.constData()) != 0) {
        code = errno;
        ::unlink(nativeTemp.constData());
        if (code == ENOENT)
            return refuse(QStringLiteral("another program took over its lock during the write"));
        return refuse(cause(code));
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

QString unstorableReason(const PlistValue &value)
{
    if (nestsTooDeep(value))
        return QStringLiteral("its containers nest deeper than %1 levels").arg(maxNestingDepth);
    if (!value.isPropertyList())
        return QStringLiteral("a container holds an absent value");
    if (!allDatesReadBack(value))
        return QStringLiteral("it holds a date outside the years 1 to 9999, which cannot be read "
                              "back");
    return {};
}

bool checkStorable(const PlistValue &value, const QString &key, const QString &filePath)
{
    const QString why = unstorableReason(value);
    if (why.isEmpty())
        return true;
    if (nestsTooDeep(value))
        qCWarning(lcStore).noquote()
            << "Refusing to store a value under" << key << "in" << filePath << ":" << why;
    else
        qCWarning(lcStore).noquote() << "Refusing to store" << value.description() << "under" << key
                                     << "in" << filePath << ":" << why;
    return false;
}

std::optional<PlistValue::Dictionary> mergeAndWrite(const QString &filePath,
                                                    const PlistValue::Dictionary &known,
                                                    const QSet<QString> &dirty, QString *error,
                                                    const MergeResolver &resolve, int lockWaitMs,
                                                    MergeReport *report)
{
    auto failed = [&](const QString &why) -> std::optional<PlistValue::Dictionary> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    MergeReport ownReport;
    MergeReport &out = report ? *report : ownReport;
    out = {};
    // Other programs merge into the same file: reading, merging and writing must not interleave
    // with theirs, or the keys one of them adds between another's read and write are lost.
    QString why;
    if (!makePath(QFileInfo(filePath).absolutePath(), &why))
        return failed(why);
    FileLock lock(filePath + QStringLiteral(".lock"));
    if (!lock.lock(lockWaitMs, &why))
        return failed(why);
    lock.removeLeftoverFiles(writeTarget(filePath));
    ReadResult disk = readFile(filePath);
    if (disk.status == ReadResult::Status::Unreadable && disk.forbidden)
        return failed(QStringLiteral("it cannot be read (%1); it is left as it is and not written "
                                     "over")
                          .arg(disk.error));
    if (disk.status == ReadResult::Status::Unreadable) {
        const std::optional<QString> movedTo = moveAside(filePath, disk.error);
        if (!movedTo)
            return failed(
                QStringLiteral("it could not be read (%1) nor moved aside").arg(disk.error));
        if (!movedTo->isEmpty()) {
            out.movedTo = *movedTo;
            out.movedReason = disk.error;
        }
        // The file is gone; what this instance last knew is the best base to rewrite it from.
        disk.values = known;
        disk.status = ReadResult::Status::Missing;
    }
    // Keys changed here win (or are resolved with the other program's value); everything else
    // on disk is kept. A change that cannot be stored is refused alone.
    PlistValue::Dictionary merged = disk.values;
    QStringList changedKeys;
    for (const QString &key : dirty) {
        const PlistValue theirs = disk.values.value(key);
        const PlistValue mine = known.value(key);
        const PlistValue value = resolve ? resolve(key, mine, theirs) : mine;
        if (!value.isAbsent()) {
            const QString unstorable = unstorableReason(value);
            if (!unstorable.isEmpty()) {
                out.refused.insert(
                    key, QStringLiteral("\"%1\" cannot be stored: %2").arg(key, unstorable));
                continue;
            }
        }
        if (value == theirs)
            continue;
        if (value.isAbsent())
            merged.remove(key);
        else
            merged.insert(key, value);
        changedKeys.append(key);
    }
    if (merged != disk.values || (disk.status != ReadResult::Status::Loaded && !merged.isEmpty())) {
        QByteArray bytes = encode(merged);
        if (bytes.size() > maxFileSize) {
            // Leave out the changes that grow the file most until the rest fits; each one left
            // out is reported with the size the file would have with it.
            struct Growth
            {
                QString key;
                qint64 bytes;
            };
            std::vector<Growth> growths;
            for (const QString &key : std::as_const(changedKeys)) {
                const PlistValue theirs = disk.values.value(key);
                const PlistValue mine = merged.value(key);
                const qint64 before = theirs.isAbsent() ? 0 : encodedEntrySize(key, theirs);
                const qint64 after = mine.isAbsent() ? 0 : encodedEntrySize(key, mine);
                if (after > before)
                    growths.push_back({key, after - before});
            }
            std::sort(growths.begin(), growths.end(), [](const Growth &a, const Growth &b) {
                return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
            });
            std::vector<std::pair<Growth, PlistValue>> left;
            qint64 size = bytes.size();
            for (const Growth &growth : growths) {
                if (size <= maxFileSize)
                    break;
                left.emplace_back(growth, merged.value(growth.key));
                const PlistValue theirs = disk.values.value(growth.key);
                if (theirs.isAbsent())
                    merged.remove(growth.key);
                else
                    merged.insert(growth.key, theirs);
                size -= growth.bytes;
                if (size <= maxFileSize) {
                    // The estimate leaves separators aside: the real size decides.
                    bytes = encode(merged);
                    size = bytes.size();
                }
            }
            if (size > maxFileSize || bytes.size() > maxFileSize)
                return failed(QStringLiteral("the file would be %1, %2")
                                  .arg(sizeText(bytes.size()), limitText()));
            for (const auto &[growth, value] : left)
                out.refused.insert(growth.key,
                                   tooLargeError(growth.key, value, size + growth.bytes));
        }
        if (merged != disk.values ||
            (disk.status != ReadResult::Status::Loaded && !merged.isEmpty())) {
            const bool written =
                writeFile(filePath, bytes, lock.token(), &why, [&lock](QString *e) {
                    if (lock.isStillHeld())
                        return true;
                    if (e)
                        *e = QStringLiteral("another program took over its lock during the "
                                            "write");
                    return false;
                });
            if (!written)
                return failed(why);
        }
    }
    return merged;
}

} // namespace platform::plistdocument
