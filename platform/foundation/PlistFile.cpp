// The file side of the typed JSON document: reading only what is safe to read, writing atomically
// with the operating system's own cause on failure, and the locked read-merge-write cycle.
//
// Every step works in the file's folder through the folder's descriptor, and never follows a link
// at the file's name, or at the names of its temporary and lock files, unless nobody but the user
// could have put it there: the user's own link, in a folder that only the user can write. In a
// folder that others can write, another user could otherwise lead a read, a write or a move
// aside to any file of the user's.
#include "platform/foundation/PlistDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

FileIdentity identityOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

/// The entry `name` in the folder `dir` itself, a link as a link; invalid when there is none.
FileIdentity entryAt(int dir, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? identityOf(st)
                                                                           : FileIdentity();
}

/// Room for what getpwuid_r() and getgrgid_r() give.
std::vector<char> lookupBuffer()
{
    const long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    return std::vector<char>(size_t(std::max(size, 16384L)));
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer = lookupBuffer();
    group entry;
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

/// True when a user other than this process's has `gid` as their primary group, or when that
/// cannot be told: they are in the group, whether it lists them or not.
bool isAnotherUsersPrimaryGroup(gid_t gid)
{
    // getpwent() walks one list for the whole process.
    static std::mutex walking;
    const std::lock_guard<std::mutex> lock(walking);
    std::vector<char> buffer = lookupBuffer();
    bool found = false;
    ::setpwent();
    for (;;) {
        passwd entry;
        passwd *next = nullptr;
        const int code = ::getpwent_r(&entry, buffer.data(), buffer.size(), &next);
        if (code == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0 || !next) {
            found = code != 0 && code != ENOENT; // a list that cannot be read to its end
            break;
        }
        if (next->pw_gid == gid && next->pw_uid != ::geteuid()) {
            found = true;
            break;
        }
    }
    ::endpwent();
    return found;
}

/// True when `gid` is the user's own group: the user's primary group, named after the user,
/// holding nobody else (as systems that give each user a group of their own make them), neither
/// in its list of members nor as another user's primary group.
bool isOwnGroup(gid_t gid)
{
    std::vector<char> userBuffer = lookupBuffer();
    passwd user;
    passwd *foundUser = nullptr;
    if (::getpwuid_r(::geteuid(), &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0 ||
        !foundUser || foundUser->pw_gid != gid)
        return false;
    std::vector<char> groupBuffer = lookupBuffer();
    group entry;
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found ||
        std::strcmp(found->gr_name, foundUser->pw_name) != 0)
        return false;
    for (char **member = found->gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, foundUser->pw_name) != 0)
            return false;
    }
    return !isAnotherUsersPrimaryGroup(gid);
}

/// The access control list of the folder open as `fd`, as the kernel keeps it; nothing when it
/// has none beyond its mode.
std::optional<QByteArray> accessListOf(int fd)
{
    constexpr char name[] = "system.posix_acl_access";
    // Open only as a path (its mode lets the user search it, not read it), it is asked by path.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const auto get = [&](void *into, size_t size) {
        const ssize_t n = ::fgetxattr(fd, name, into, size);
        return n < 0 && errno == EBADF ? ::getxattr(path.constData(), name, into, size) : n;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size <= 0)
            return std::nullopt;
        QByteArray list(size, Qt::Uninitialized);
        const ssize_t read = get(list.data(), size_t(list.size()));
        if (read >= 0) {
            list.truncate(read);
            return list;
        }
        if (errno != ERANGE) // else it grew meanwhile
            break;
    }
    return QByteArray(); // there, but not to be read: taken as letting anyone in
}

/// Who else the access control list `list` of a folder of the user's, whose group is `gid`, lets
/// write to it, as a clause; empty when nobody. Set, the group's bits of the folder's mode are
/// the most that any entry but the owner's may do (the list's mask): they let write here.
QString othersInAccessList(const QByteArray &list, gid_t gid)
{
    const QString anyone = QStringLiteral("its access control list lets other users write to it");
    // A version, then entries of a tag (2 bytes), permissions (2) and an id (4), little-endian.
    constexpr quint32 version = 2;
    constexpr quint16 namedUser = 0x02, owningGroup = 0x04, namedGroup = 0x08, write = 0x02;
    const char *bytes = list.constData();
    if (list.size() < 4 || (list.size() - 4) % 8 != 0 ||
        qFromLittleEndian<quint32>(bytes) != version)
        return anyone;
    for (qsizetype at = 4; at < list.size(); at += 8) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes + at);
        const quint16 permissions = qFromLittleEndian<quint16>(bytes + at + 2);
        const quint32 id = qFromLittleEndian<quint32>(bytes + at + 4);
        if (!(permissions & write))
            continue;
        if ((tag == namedUser && id != ::geteuid()) ||
            (tag == namedGroup && !isOwnGroup(gid_t(id))))
            return anyone;
        if (tag == owningGroup && !isOwnGroup(gid))
            return QStringLiteral("the group %1 can write to it").arg(groupName(gid));
    }
    return {};
}

/// Who else may add, rename or remove the entries of the folder open as `fd` (see
/// `Folder::othersWhoCanWrite()`); with `superuserToo`, a folder of the superuser's that only the
/// superuser can write counts as the user's own as well.
QString othersWhoCanWriteTo(int fd, bool superuserToo)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    if (st.st_uid != ::geteuid() && !(superuserToo && st.st_uid == 0))
        return QStringLiteral("it belongs to another user");
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("every user can write to it");
    // With an access control list, the group's bits are the most any entry of it may do.
    if (!(st.st_mode & S_IWGRP))
        return {};
    if (const std::optional<QByteArray> list = accessListOf(fd))
        return othersInAccessList(*list, st.st_gid);
    if (!isOwnGroup(st.st_gid))
        return QStringLiteral("the group %1 can write to it").arg(groupName(st.st_gid));
    return {};
}

/// True when a read that failed with `code` says nothing of the file itself: its permissions (or
/// its folder's) keep the user out, or this process or the system has no descriptor or memory to
/// spare right now. Such a file is neither moved aside nor written over.
bool isNotTheFilesFault(int code)
{
    return code == EACCES || code == EPERM || code == EMFILE || code == ENFILE || code == ENOMEM;
}

/// Opens the folder `relative` from `dir`: to read it when the user may, else only as a path.
int openFolder(int dir, const QByteArray &relative)
{
    int fd = ::openat(dir, relative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dir, relative.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

/// Where the document of a name in a folder is: at the name, or where links of the user's own
/// lead from it.
struct Place
{
    /// The folder the document is in; not open when it does not exist (yet).
    Folder folder;
    QByteArray name;
    /// Why a link at the name is not followed, when there is one.
    QString notFollowed;
    /// A link was followed to get here.
    bool followed = false;

    QString path() const { return folder.filePath(name); }
};

/// The place of `name` in `start`, following a link only when it is the user's own in a folder
/// that nobody else can write: nobody else can have put it there, nor change it. With
/// `makeFolders`, the folders missing on the way to it are made.
Place locate(const Folder &start, const QByteArray &name, bool makeFolders = false)
{
    Place place{start.duplicate(), name, {}, false};
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (!place.folder.isOpen() ||
            ::fstatat(place.folder.fd(), place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return place;
        if (st.st_uid != ::geteuid()) {
            place.notFollowed =
                QStringLiteral("it is a symbolic link that belongs to another user");
            return place;
        }
        if (!place.folder.othersWhoCanWrite().isEmpty()) {
            place.notFollowed =
                QStringLiteral("it is a symbolic link in a folder that other users can write");
            return place;
        }
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4095) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(place.folder.fd(), place.name.constData(),
                                            target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return place; // changed meanwhile: read as what it is now
        target.truncate(length);
        const qsizetype slash = target.lastIndexOf('/');
        const QByteArray leaf = target.mid(slash + 1);
        if (leaf.isEmpty() || leaf == "." || leaf == "..") {
            place.notFollowed = QStringLiteral("it is a symbolic link to a folder");
            return place;
        }
        Folder next = slash < 0
                          ? place.folder.duplicate()
                          : Folder(place.folder, slash == 0 ? QByteArray("/") : target.left(slash),
                                   makeFolders);
        if (!next.notFollowed().isEmpty()) {
            place.notFollowed = next.notFollowed();
            return place;
        }
        place.folder = std::move(next);
        place.name = leaf;
        place.followed = true;
    }
    place.notFollowed = qt_error_string(ELOOP);
    return place;
}

/// What the one who reads or writes `place`, found from `folder`, should know of who else can
/// change them: the first of the two folders that others can write.
void noteSharedFolder(const Folder &folder, const Place &place, QString *shared, QString *reason)
{
    *reason = folder.othersWhoCanWrite();
    *shared = reason->isEmpty() ? QString() : folder.path();
    if (shared->isEmpty() && place.followed && place.folder.isOpen()) {
        *reason = place.folder.othersWhoCanWrite();
        *shared = reason->isEmpty() ? QString() : place.folder.path();
    }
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

/// True when this process may make a file `size` bytes long. Past its file size limit the kernel
/// raises SIGXFSZ, which ends a program that does not ignore it, half-written file, lock and all.
bool withinSizeLimit(qint64 size)
{
    struct rlimit limit;
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           rlim_t(size) <= limit.rlim_cur;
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

/// What stays the same of `tooLargeError()` while its cause lasts: the key, without the sizes.
QString tooLargeCause(const QString &key)
{
    return QStringLiteral("storing \"%1\" would make the file %2").arg(key, limitText());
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

Folder::Folder(const QString &path) : m_path(path)
{
    m_fd = openFolder(AT_FDCWD, nativePath(path));
    if (m_fd < 0)
        m_error = errno;
}

Folder::Folder(const Folder &base, const QByteArray &relative, bool make)
    : m_path(relative.startsWith('/')
                 ? QFile::decodeName(relative)
                 : QDir::cleanPath(base.m_path + QLatin1Char('/') + QFile::decodeName(relative)))
{
    if (!base.isOpen() && !relative.startsWith('/')) {
        m_error = base.m_error;
        return;
    }
    // One folder at a time, each opened from the one before without following a link: a link
    // on the way is read and followed here, and only when the user or the superuser put it in a
    // folder that nobody else can write. Another user could otherwise lead the way anywhere, to
    // a folder of the user's documents say, by a link in a folder they can write.
    int fd = relative.startsWith('/') ? ::openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                      : ::fcntl(base.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    const auto fail = [this, &fd](int code, const QString &why = {}) {
        ::close(fd);
        m_error = code;
        m_notFollowed = why;
    };
    QList<QByteArray> pending = relative.split('/');
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        struct stat st;
        if (part != ".." && ::fstatat(fd, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            if (++links > 40) {
                fail(ELOOP, qt_error_string(ELOOP));
                return;
            }
            if (st.st_uid != ::geteuid() && st.st_uid != 0) {
                fail(ELOOP, QStringLiteral("a symbolic link on its way belongs to another "
                                           "user"));
                return;
            }
            if (!othersWhoCanWriteTo(fd, true).isEmpty()) {
                fail(ELOOP, QStringLiteral("a symbolic link on its way is in a folder that "
                                           "other users can write"));
                return;
            }
            QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4095) + 1, Qt::Uninitialized);
            const ssize_t length =
                ::readlinkat(fd, part.constData(), target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size()) {
                fail(length < 0 ? errno : ELOOP);
                return;
            }
            target.truncate(length);
            if (target.startsWith('/')) {
                const int root = ::openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) {
                    fail(errno);
                    return;
                }
                ::close(std::exchange(fd, root));
            }
            pending = target.split('/') + pending;
            continue;
        }
        int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make && part != ".." &&
            (::mkdirat(fd, part.constData(), 0777) == 0 || errno == EEXIST))
            next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == EACCES)
            next = ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            fail(errno); // ELOOP for a link put there since the look: never followed
            return;
        }
        ::close(std::exchange(fd, next));
    }
    // The folder itself: to read it when the user may, as `openFolder()` opens it.
    const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0)
        ::close(std::exchange(fd, readable));
    m_fd = fd;
}

Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Folder::Folder(Folder &&other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error)
{
}

Folder &Folder::operator=(Folder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
    }
    return *this;
}

QString Folder::filePath(const QByteArray &name) const
{
    const QString leaf = QFile::decodeName(name);
    return m_path.endsWith(QLatin1Char('/')) ? m_path + leaf : m_path + QLatin1Char('/') + leaf;
}

Folder Folder::duplicate() const
{
    Folder copy;
    copy.m_path = m_path;
    copy.m_error = m_error;
    if (m_fd >= 0) {
        copy.m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (copy.m_fd < 0)
            copy.m_error = errno;
    }
    return copy;
}

QString Folder::othersWhoCanWrite() const
{
    return othersWhoCanWriteTo(m_fd, false);
}

namespace {

/// Reads the document of `name` in `folder` (see `readFile()`).
ReadResult readIn(const Folder &folder, const QByteArray &name)
{
    ReadResult result;
    auto unreadable = [&result](const QString &why) {
        result.status = ReadResult::Status::Unreadable;
        result.error = why;
        return result;
    };
    // A link that appears between the look at the name and the open is looked at again.
    std::optional<Place> place;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        result.entry = entryAt(folder.fd(), name);
        place.emplace(locate(folder, name));
        noteSharedFolder(folder, *place, &result.sharedFolder, &result.sharedFolderReason);
        if (!place->notFollowed.isEmpty())
            return unreadable(place->notFollowed);
        if (!place->folder.isOpen()) {
            const int code = place->folder.openError();
            if (code == ENOENT)
                return result; // a link of the user's own into a folder not made yet
            result.forbidden = isNotTheFilesFault(code);
            return unreadable(cause(code));
        }
        // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
        fd = ::openat(place->folder.fd(), place->name.constData(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno != ELOOP) {
            const int code = errno;
            if (code == ENOENT)
                return result;
            result.forbidden = isNotTheFilesFault(code);
            return unreadable(cause(code));
        }
    }
    if (fd < 0)
        return unreadable(cause(ELOOP));
    FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        result.forbidden = isNotTheFilesFault(code);
        return unreadable(cause(code));
    }
    if (!place->followed)
        result.entry = identityOf(st); // exactly the file read
    if (!S_ISREG(st.st_mode))
        return unreadable(QStringLiteral("it is %1, not a regular file").arg(fileKind(st.st_mode)));
    // Where others can write, another user's file is whatever they chose to put there: settings
    // of their choosing (the program that the application runs, say) are not the user's.
    if (st.st_uid != ::geteuid() && !place->folder.othersWhoCanWrite().isEmpty())
        return unreadable(QStringLiteral("it is a file that belongs to another user"));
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
            const int code = errno;
            if (code == EINTR)
                continue;
            result.forbidden = isNotTheFilesFault(code);
            return unreadable(cause(code));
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

/// Logs that `filePath`, unreadable for `reason`, could not be moved aside, for `why`.
void logCannotMoveAside(const QString &filePath, const QString &reason, const QString &why)
{
    qCWarning(lcStore).noquote() << "Could not read" << filePath << "(" + reason + ")"
                                 << "and could not move it aside (" + why + ");"
                                 << "it will not be overwritten";
}

/// Renames `from` to `to` in `dir`, never replacing what is at `to`.
bool renameWithoutReplacing(int dir, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system that cannot promise it: a look first leaves only a moment for a race.
    if (entryAt(dir, to).isValid()) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(dir, from.constData(), dir, to.constData()) == 0;
}

struct MoveAside
{
    enum class Outcome
    {
        /// The file read is now at `movedTo`.
        Moved,
        /// Nothing was there any more: another program moved it first.
        Gone,
        /// Another file was there by then: it stays (or went back), and is to be read again.
        Changed,
        /// It could not be moved (logged).
        Failed,
        /// The lock was taken over: another program may be writing a new file in its place.
        LockLost,
    };
    Outcome outcome = Outcome::Failed;
    QString movedTo;
};

/// Moves aside by renaming, where hard links or exchanging renames are not to be had: the rename
/// of `name` to `aside` in `dir` (never over another file), after which it is looked at, and
/// put back when it turns out not to be `read`. Should this holder have lost its lock right
/// before the rename, the rename may take a newer file, which then goes back.
MoveAside moveAsideByRenaming(const Folder &folder, const QByteArray &name,
                              const FileIdentity &read, const QString &reason,
                              const QByteArray &base)
{
    const QString path = folder.filePath(name);
    const int dir = folder.fd();
    QByteArray aside = base;
    int code = 0;
    // rename(2) moves whatever is there, a link, a FIFO or a folder, without opening it.
    for (int n = 1; !renameWithoutReplacing(dir, name, aside); ++n) {
        code = errno;
        if (code != EEXIST || n > 1000)
            break;
        aside = base + '-' + QByteArray::number(n);
        code = 0;
    }
    if (code == ENOENT) {
        // Another program moved it aside first: there is nothing left to protect.
        return {MoveAside::Outcome::Gone, {}};
    }
    if (code != 0) {
        logCannotMoveAside(path, reason, cause(code));
        return {MoveAside::Outcome::Failed, {}};
    }
    const QString movedTo = folder.filePath(aside);
    if (entryAt(dir, aside) != read) {
        // Not the file that was read: another program wrote a new one meanwhile, which goes back.
        if (!renameWithoutReplacing(dir, aside, name))
            qCWarning(lcStore).noquote()
                << "Moved" << path << "aside to" << movedTo
                << "although it was no longer the file that could not be read, and could not put "
                   "it back (" +
                       cause(errno) + ")";
        return {MoveAside::Outcome::Changed, {}};
    }
    qCWarning(lcStore).noquote() << "Could not read" << path << "(" + reason + ");"
                                 << "moved it aside to" << movedTo;
    return {MoveAside::Outcome::Moved, movedTo};
}

/// Moves the unreadable entry `name` of `folder`, which was `read` under `lock`, aside to
/// "<name>.corrupt-<UTC timestamp>" (with a counter when taken): only that very entry, never a
/// file that took its place since, and never over another file. An empty document takes its
/// place. Logs a warning that names both paths and `reason`.
///
/// A holder that is stopped after its last look at the lock and taken over may go on at any
/// moment, and must then move nothing: not the file that the new holder wrote meanwhile, which
/// would be lost once a third program wrote in its empty place. So the entry is not renamed by
/// its name, which any file may hold by then. It gets its second name first (a hard link, which
/// never replaces anything), and is then exchanged, in one step, with this holder's temporary
/// file holding the empty document: a new holder removes every temporary file before it reads,
/// so that a late exchange finds nothing to exchange, as a late write finds nothing to rename.
MoveAside moveAsideIn(const Folder &folder, const QByteArray &name, const FileIdentity &read,
                      const QString &reason, const FileLock &lock)
{
    const QString path = folder.filePath(name);
    const int dir = folder.fd();
    if (!read.isValid())
        return {MoveAside::Outcome::Gone, {}};
    // Taken over meanwhile, another program may have written a new file in its place.
    if (!lock.isStillHeld())
        return {MoveAside::Outcome::LockLost, {}};
    const QByteArray base = name + ".corrupt-" +
                            QDateTime::currentDateTimeUtc()
                                .toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"))
                                .toLatin1();
    QByteArray aside = base;
    int code = 0;
    // A link to whatever is there, a link, a FIFO or a device, without opening it.
    for (int n = 1; ::linkat(dir, name.constData(), dir, aside.constData(), 0) != 0; ++n) {
        code = errno;
        if (code != EEXIST || n > 1000)
            break;
        aside = base + '-' + QByteArray::number(n);
        code = 0;
    }
    if (code == ENOENT)
        return {MoveAside::Outcome::Gone, {}}; // another program moved it aside first
    if (code == EEXIST || code == EACCES || code == EROFS) {
        logCannotMoveAside(path, reason, cause(code));
        return {MoveAside::Outcome::Failed, {}};
    }
    if (code != 0) {
        // No hard links here (or not to a folder, or no more of them, or no room for one more
        // name): renamed, as well as that can be done.
        return moveAsideByRenaming(folder, name, read, reason, base);
    }
    struct stat moved;
    if (::fstatat(dir, aside.constData(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(moved) != read) {
        // Not the file that was read: another program wrote a new one meanwhile, which stays.
        ::unlinkat(dir, aside.constData(), 0);
        return {MoveAside::Outcome::Changed, {}};
    }

    // The empty document, private when the file was the user's own and private.
    const bool own = S_ISREG(moved.st_mode) && moved.st_uid == ::geteuid();
    const mode_t mode = own ? (moved.st_mode & 0777) : 0666;
    const QByteArray empty = encode({});
    const QByteArray temporary = temporaryFileName(name, lock.token());
    code = EFBIG;
    if (withinSizeLimit(empty.size())) {
        const int fd = ::openat(dir, temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        code = fd < 0 ? errno : 0;
        if (fd >= 0) {
            FdCloser closer(fd);
            if (own)
                (void)::fchmod(fd, mode);
            if (writeAllBytes(fd, empty, &code) && ::fsync(fd) != 0)
                code = errno;
            const int closed = closer.close();
            if (code == 0)
                code = closed;
            if (code != 0)
                ::unlinkat(dir, temporary.constData(), 0);
        }
    }
    if (code != 0) {
        // No room for it (a full disk, a file size limit): renamed instead.
        ::unlinkat(dir, aside.constData(), 0);
        return moveAsideByRenaming(folder, name, read, reason, base);
    }
    const auto undo = [&] {
        ::unlinkat(dir, temporary.constData(), 0);
        ::unlinkat(dir, aside.constData(), 0);
    };
    if (!lock.isStillHeld()) {
        undo();
        return {MoveAside::Outcome::LockLost, {}};
    }
    if (::renameat2(dir, temporary.constData(), dir, name.constData(), RENAME_EXCHANGE) != 0) {
        code = errno;
        const bool temporaryThere = entryAt(dir, temporary).isValid();
        undo();
        if (code == ENOENT)
            return {temporaryThere ? MoveAside::Outcome::Gone : MoveAside::Outcome::LockLost, {}};
        if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP)
            return moveAsideByRenaming(folder, name, read, reason, base);
        logCannotMoveAside(path, reason, cause(code));
        return {MoveAside::Outcome::Failed, {}};
    }
    // The temporary file's name now holds what was at the file's name.
    if (entryAt(dir, temporary) != read) {
        // Another program's file, written in the moment without the lock: it goes back.
        if (::renameat2(dir, temporary.constData(), dir, name.constData(), RENAME_EXCHANGE) != 0)
            qCWarning(lcStore).noquote()
                << "Moved" << path << "aside to" << folder.filePath(temporary)
                << "although it was no longer the file that could not be read, and could not put "
                   "it back (" +
                       cause(errno) + ")";
        else
            undo();
        return {MoveAside::Outcome::Changed, {}};
    }
    ::unlinkat(dir, temporary.constData(), 0);
    const QString movedTo = folder.filePath(aside);
    qCWarning(lcStore).noquote() << "Could not read" << path << "(" + reason + ");"
                                 << "moved it aside to" << movedTo;
    return {MoveAside::Outcome::Moved, movedTo};
}

/// Writes `bytes` atomically to `place` (the temporary file of `token`, flushed to disk, then
/// renamed over the old one), in its folder, which is open. Refuses, without writing anything, a
/// file that is read-only by its own mode ("<file> is read-only") or that the process's file size
/// limit would cut short ("File too large", so that the kernel's SIGXFSZ is never raised). Returns
/// false and sets `*error` to the cause (the operating system's own for a failed call: "No space
/// left on device", "Permission denied", "Read-only file system") on failure; the old file is then
/// left as it was, and no temporary file stays behind. `beforeCommit`, when given, is asked just
/// before the rename and cancels the write by returning false (with its own `*error`). Only the
/// file written here is renamed into place, and the rename replaces what is at the name, a link as
/// a link: it never writes through one.
bool writeAt(Place &place, const QByteArray &bytes, const QByteArray &token, QString *error,
             const std::function<bool(QString *error)> &beforeCommit)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!place.folder.isOpen())
        return refuse(QStringLiteral("cannot open the folder %1: %2")
                          .arg(place.folder.path(), cause(place.folder.openError())));
    const int dir = place.folder.fd();
    const QString target = place.path();
    const QByteArray name = place.name;

    // The rename would replace a file whatever its mode: a file the user made read-only stays as
    // it is. (The mode bits decide, since access(2) lets the superuser write anything.)
    struct stat old;
    const bool exists =
        ::fstatat(dir, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    if (exists && (old.st_mode & 0222) == 0)
        return refuse(QStringLiteral("%1 is read-only").arg(target));
    if (exists && ::faccessat(dir, name.constData(), W_OK, 0) != 0 && errno == EACCES)
        return refuse(QStringLiteral("%1 is read-only: %2").arg(target, cause(EACCES)));
    if (!withinSizeLimit(bytes.size()))
        return refuse(cause(EFBIG));

    // A file the user made private stays private, from the moment the file that replaces it
    // exists. Only the user's own file tells: another user's (in a folder that others can write)
    // would leave the user's settings open to them, and no set-id bits carry over.
    const bool keepMode = exists && old.st_uid == ::geteuid();
    const mode_t mode = keepMode ? (old.st_mode & 0777) : 0666;
    const QByteArray temporary = temporaryFileName(name, token);
    const int fd = ::openat(dir, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return refuse(cause(errno));
    FdCloser closer(fd);
    auto fail = [&](int code) {
        closer.close();
        ::unlinkat(dir, temporary.constData(), 0);
        return refuse(cause(code));
    };
    if (keepMode)
        (void)::fchmod(fd, mode); // past the umask, as it was
    int code = 0;
    if (!writeAllBytes(fd, bytes, &code))
        return fail(code);
    // A full disk may only show when the data reaches it: on flush, or even on close.
    if (::fsync(fd) != 0)
        return fail(errno);
    struct stat written;
    if (::fstat(fd, &written) != 0)
        return fail(errno);
    if ((code = closer.close()) != 0) {
        ::unlinkat(dir, temporary.constData(), 0);
        return refuse(cause(code));
    }
    if (beforeCommit && !beforeCommit(error)) {
        ::unlinkat(dir, temporary.constData(), 0);
        return false;
    }
    // Gone when another program took over the lock and removed the temporary file: then its
    // newer file stays. Another file in its place (another user's, in a folder others can write)
    // is not this write's to put in place.
    const FileIdentity present = entryAt(dir, temporary);
    if (!present.isValid())
        return refuse(QStringLiteral("another program took over its lock during the write"));
    if (present != identityOf(written))
        return refuse(QStringLiteral("its temporary file was replaced during the write"));
    if (::renameat(dir, temporary.constData(), dir, name.constData()) != 0) {
        code = errno;
        ::unlinkat(dir, temporary.constData(), 0);
        if (code == ENOENT)
            return refuse(QStringLiteral("another program took over its lock during the write"));
        return refuse(cause(code));
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace

ReadResult readFile(const QString &filePath)
{
    const QFileInfo info(filePath);
    const Folder folder(info.absolutePath());
    if (!folder.isOpen()) {
        ReadResult result;
        const int code = folder.openError();
        if (code != ENOENT) {
            result.status = ReadResult::Status::Unreadable;
            result.forbidden = isNotTheFilesFault(code);
            result.error = cause(code);
        }
        return result;
    }
    return readIn(folder, nativePath(info.fileName()));
}

ReadResult loadFile(const QString &filePath, int lockWaitMs)
{
    ReadResult first = readFile(filePath);
    if (first.status != ReadResult::Status::Unreadable || first.forbidden)
        return first;
    // Only under the lock: another program may be moving it aside and writing a new file right
    // now, which must stay.
    const QFileInfo info(filePath);
    const Folder folder(info.absolutePath());
    const QByteArray name = nativePath(info.fileName());
    const auto stuck = [&filePath](ReadResult result, const QString &why) {
        logCannotMoveAside(filePath, result.error, why);
        result.stuck = true;
        return result;
    };
    if (!folder.isOpen())
        return stuck(first, cause(folder.openError()));
    FileLock lock(folder, info.fileName() + QStringLiteral(".lock"));
    QString why;
    if (!lock.lock(lockWaitMs, &why)) {
        if (!lock.isBusy() && !lock.wantedRoom())
            return stuck(first, why);
        // Another program's lock, or none to be made now (a full disk): a write takes the lock
        // as well, and moves the file aside once it can.
        qCWarning(lcStore).noquote() << "Could not read" << filePath << "(" + first.error + ");"
                                     << "it is moved aside at the next write, as it cannot be now"
                                     << "(" + why + ")";
        return first;
    }
    ReadResult read = first;
    for (int attempt = 0; attempt < 3; ++attempt) {
        read = readIn(folder, name);
        if (read.status != ReadResult::Status::Unreadable || read.forbidden)
            return read;
        const MoveAside moved = moveAsideIn(folder, name, read.entry, read.error, lock);
        switch (moved.outcome) {
        case MoveAside::Outcome::Moved:
            read.movedTo = moved.movedTo;
            return read;
        case MoveAside::Outcome::Failed:
            read.stuck = true;
            return read;
        case MoveAside::Outcome::LockLost:
            return read; // left for the first write
        case MoveAside::Outcome::Gone:
        case MoveAside::Outcome::Changed:
            break;
        }
    }
    return read;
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
                                                    MergeReport *report, bool knownIsTheTruth)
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
    const QFileInfo info(filePath);
    QString why;
    if (!makePath(info.absolutePath(), &why))
        return failed(why);
    const Folder folder(info.absolutePath());
    if (!folder.isOpen())
        return failed(QStringLiteral("cannot open the folder %1: %2")
                          .arg(folder.path(), cause(folder.openError())));
    const QByteArray name = nativePath(info.fileName());
    FileLock lock(folder, info.fileName() + QStringLiteral(".lock"));
    if (!lock.lock(lockWaitMs, &why))
        return failed(why);
    {
        const Place place = locate(folder, name);
        lock.removeLeftoverFiles(place.folder.isOpen() ? place.folder : folder, place.name);
    }
    ReadResult disk;
    for (int attempt = 1;; ++attempt) {
        disk = readIn(folder, name);
        out.sharedFolder = disk.sharedFolder;
        out.sharedFolderReason = disk.sharedFolderReason;
        if (disk.status != ReadResult::Status::Unreadable || disk.forbidden)
            break;
        const MoveAside moved = moveAsideIn(folder, name, disk.entry, disk.error, lock);
        if (moved.outcome == MoveAside::Outcome::Moved) {
            out.movedTo = moved.movedTo;
            out.movedReason = disk.error;
            // The file read is gone (an empty document stands in its place); what this instance
            // holds is the best there is to rewrite it.
            knownIsTheTruth = true;
            disk.status = ReadResult::Status::Missing;
            disk.values.clear();
            break;
        }
        if (moved.outcome == MoveAside::Outcome::Failed)
            return failed(
                QStringLiteral("it could not be read (%1) nor moved aside").arg(disk.error));
        if (moved.outcome == MoveAside::Outcome::LockLost)
            return failed(QStringLiteral("another program took over its lock during the write"));
        if (attempt == 3)
            return failed(QStringLiteral("it could not be read (%1), and changed whenever it was "
                                         "to be moved aside")
                              .arg(disk.error));
    }
    if (disk.status == ReadResult::Status::Unreadable)
        return failed(QStringLiteral("it cannot be read (%1); it is left as it is and not written "
                                     "over")
                          .arg(disk.error));
    // What the changes are laid over: the file, and where the file was lost, whatever this
    // instance holds that the file lacks (the changes themselves come next, so that each can be
    // refused alone).
    PlistValue::Dictionary start = disk.values;
    if (knownIsTheTruth) {
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (!dirty.contains(it.key()) && !start.contains(it.key()))
                start.insert(it.key(), it.value());
        }
    }
    // Keys changed here win (or are resolved with the other program's value); everything else
    // on disk is kept. A change that cannot be stored is refused alone.
    PlistValue::Dictionary merged = start;
    QStringList changedKeys;
    for (const QString &key : dirty) {
        const PlistValue theirs = start.value(key);
        const PlistValue mine = known.value(key);
        const PlistValue value = resolve ? resolve(key, mine, theirs) : mine;
        if (!value.isAbsent()) {
            const QString unstorable = unstorableReason(value);
            if (!unstorable.isEmpty()) {
                const QString reason =
                    QStringLiteral("\"%1\" cannot be stored: %2").arg(key, unstorable);
                out.refused.insert(key, Refusal{reason, reason});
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
                const PlistValue theirs = start.value(key);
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
                const PlistValue theirs = start.value(growth.key);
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
                                   Refusal{tooLargeError(growth.key, value, size + growth.bytes),
                                           tooLargeCause(growth.key)});
        }
        if (merged != disk.values ||
            (disk.status != ReadResult::Status::Loaded && !merged.isEmpty())) {
            // Where the file is now: a link put at its name since it was read is replaced.
            Place place = locate(folder, name);
            if (!place.notFollowed.isEmpty())
                place = Place{folder.duplicate(), name, {}, false};
            if (!place.folder.isOpen() && place.folder.openError() == ENOENT) {
                // A link of the user's own into a folder not made yet: the way to it is walked
                // again, making each folder missing on it from the one before, so that a link
                // that takes the place of one of them is never followed.
                place = locate(folder, name, true);
                if (!place.notFollowed.isEmpty())
                    place = Place{folder.duplicate(), name, {}, false};
            }
            const bool written = writeAt(place, bytes, lock.token(), &why, [&lock](QString *e) {
                if (lock.isStillHeld())
                    return true;
                if (e)
                    *e = QStringLiteral("another program took over its lock during the write");
                return false;
            });
            if (!written)
                return failed(why);
        }
    }
    return merged;
}

} // namespace platform::plistdocument
