// The private folders svgo writes into. svgo writes a file by truncating it first: killed halfway
// (a quit, the time limit, the application dying), it would leave an input empty or cut off. So
// it writes into a private folder instead, beside each target and on its file system, and a
// result is moved over its target only once it is complete (see OptimizerReplacement.cpp).
//
// The folders sit in folders that others may write into (a team's shared folder, the temporary
// folder), where anyone may rename them or put a link in their place. So a folder is worked on
// only through the descriptors opened when it was made: svgo writes through
// /proc/<our pid>/fd/<descriptor>/, which leads into the folder itself wherever it has been
// moved, only names the optimizer made are removed (unlinkat, never a recursive removal of what
// is found on disk), and before each step the folder is checked to still be the one that was
// made. A folder left by an abrupt end is removed only when the record of the folders that runs
// of ours made names it, and everything else about it says it is ours too: a name, an owner or
// contents are easily given to another folder, a device and inode are not.

#include "app/core/OptimizerPrivate.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace optimizerdetail {

namespace {

// What follows, up to the record's writing, also runs in the process that removes what earlier
// runs left, forked from this threaded one: it allocates no memory and calls only what may be
// called after such a fork (system calls, no locks).

// A folder whose lock nobody holds is left alone this long after it was last written: its maker
// may not have taken the lock yet.
constexpr long staleAfterSeconds = 60;
// What mkdtemp puts after the prefix.
constexpr size_t randomLength = 6;

const char textStagingPrefix[] = "quorvane-svgo-";

// Calls `visit(name)` for each name in the folder open at `folder` (which may be open as a path
// only), but "." and "..", until it returns false. Whether the folder could be read.
template<class Visit> bool forEachName(int folder, Visit visit)
{
    // A description of its own, so that no other reader's position moves.
    const Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0)
        return false;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const long size = ::syscall(SYS_getdents64, listing.get(), buffer, sizeof buffer);
        if (size <= 0)
            return size == 0;
        for (long offset = 0; offset < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
                !visit(static_cast<const char *>(entry->d_name)))
                return true;
        }
    }
}

// Whether the folder open at `folder` is empty; no value, and errno set, when it cannot be read.
std::optional<bool> isEmpty(int folder)
{
    bool empty = true;
    if (!forEachName(folder, [&](const char *) { return empty = false; }))
        return std::nullopt;
    return empty;
}

// Whether `name` is `prefix` followed by what mkdtemp puts there.
bool isNamedAs(const char *name, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0 || std::strlen(name) != length + randomLength)
        return false;
    for (const char *c = name + length; *c; ++c) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    }
    return true;
}

// The names the optimizer makes in a private folder: numbered results, and the lock file that
// earlier versions kept there.
bool isOurName(const char *name)
{
    if (std::strcmp(name, ".lock") == 0)
        return true;
    const size_t length = std::strlen(name);
    if (length <= 4 || std::strcmp(name + length - 4, ".svg") != 0)
        return false;
    for (size_t i = 0; i < length - 4; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

// Whether `name` in the folder open at `folder` is a link such as the optimizer makes there to read
// an input through (see OptimizerInputs.cpp): this user's, into this process's descriptors under
// /proc. Removing one never touches what it leads to.
bool isOurLink(int folder, const char *name)
{
    struct stat status;
    char text[16];
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode) &&
           status.st_uid == ::geteuid() && ::readlinkat(folder, name, text, sizeof text) >= 6 &&
           std::strncmp(text, "/proc/", 6) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- the record of the private folders that runs of ours made -----------------------------------
//
// A folder of its own in the application's private cache folder, with one note per private
// folder, named by the folder's identity: made when the folder is made, removed when it is
// removed. A note is made whole or not at all (O_EXCL, one write that ends the text), and no
// two instances of the application ever write the same note, so nothing needs a lock: no run
// waits for a removal, nor a removal for a run, and no note is lost to another's rewrite.
//
// An inode is given again once its file is gone, so a folder's device and inode alone do not
// tell it from one made later with the same inode (the user's own, which another member of a
// shared folder then renames to one of our names). A note holds what does: when the folder was
// made, where the file system tells, and the file system's handle of it, where it gives one,
// which holds a number that a later file of the same inode does not share (ext2 and ext3
// volumes, and NFSv3 shares, tell no birth but give such handles). A folder that neither tells
// apart is not noted, and never removed. The note's name holds a digest of both after the
// device and inode, so that the note of a folder that is gone and the note of a folder that has
// its inode now never share a name: whoever removes the one never removes the other. A note
// also holds the folder's place: the folder it was made in, by device and inode and by path (a
// path that leads to another folder for a while, the mount point of a volume not mounted, is
// not the place).
//
//     born 1797222446.614494804
//     handle 1 0c000000709bec17
//     place 65024 10953076 /home/user/icons
//
// Earlier versions kept only the places, one path a line, in the file "places" beside it. That
// tells nothing about which folders there were theirs, so it is neither read nor written: no
// folder is removed for its sake.

const char recordName[] = "private-folders";

// What tells a folder from every other, and from those that had its inode before.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    // When it was made, where the file system tells.
    bool knowsBirth = false;
    long long bornSeconds = 0;
    unsigned bornNanoseconds = 0;
    // The file system's handle of it, where it gives one (no bytes otherwise).
    int handleType = 0;
    unsigned handleBytes = 0;
    unsigned char handle[MAX_HANDLE_SZ] = {};

    // Whether it tells this folder from one that had its inode before.
    bool tellsReuse() const { return knowsBirth || handleBytes > 0; }
};

// The identity of the file open at `fd`, with its status in `status`; false when it cannot be
// read.
bool identityOf(int fd, struct stat *status, Identity *identity)
{
    if (::fstat(fd, status) != 0)
        return false;
    *identity = Identity{};
    identity->device = status->st_dev;
    identity->inode = status->st_ino;
    struct statx extended = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME) != 0) {
        identity->knowsBirth = true;
        identity->bornSeconds = extended.stx_btime.tv_sec;
        identity->bornNanoseconds = extended.stx_btime.tv_nsec;
    }
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    auto *handle = reinterpret_cast<struct file_handle *>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) == 0 &&
        handle->handle_bytes <= MAX_HANDLE_SZ) {
        identity->handleType = handle->handle_type;
        identity->handleBytes = handle->handle_bytes;
        std::memcpy(identity->handle, storage + sizeof(struct file_handle), handle->handle_bytes);
    }
    return true;
}

// A digest of what tells the folder `identity` from those that had its inode before (FNV-1a).
unsigned long long reuseDigest(const Identity &identity)
{
    unsigned long long digest = 14695981039346656037ULL;
    auto add = [&](const void *data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            digest ^= static_cast<const unsigned char *>(data)[i];
            digest *= 1099511628211ULL;
        }
    };
    const unsigned char knowsBirth = identity.knowsBirth ? 1 : 0;
    add(&knowsBirth, sizeof knowsBirth);
    add(&identity.bornSeconds, sizeof identity.bornSeconds);
    add(&identity.bornNanoseconds, sizeof identity.bornNanoseconds);
    add(&identity.handleType, sizeof identity.handleType);
    add(&identity.handleBytes, sizeof identity.handleBytes);
    add(identity.handle, identity.handleBytes);
    return digest;
}

// Appends the digits of `value` in `base` (10 or 16) at `out`, at least `width` of them; past
// the end.
char *putNumber(char *out, unsigned long long value, unsigned base = 10, int width = 1)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 || count < width);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// The name of the note of the folder `identity`: its device, inode and reuse digest.
struct NoteName
{
    NoteName() = default;
    explicit NoteName(const Identity &identity)
    {
        char *end = putNumber(text, identity.device);
        *end++ = '-';
        end = putNumber(end, identity.inode);
        *end++ = '-';
        *putNumber(end, reuseDigest(identity), 16, 16) = '\0';
    }
    char text[64] = {};
};

// Reads a decimal number at `*at` that ends with `end`, and moves past both; false when there is
// none.
bool takeNumber(const char **at, char end, unsigned long long *value)
{
    const char *c = *at;
    *value = 0;
    if (*c < '0' || *c > '9')
        return false;
    for (; *c >= '0' && *c <= '9'; ++c) {
        if (*value > (ULLONG_MAX - 9) / 10)
            return false;
        *value = *value * 10 + unsigned(*c - '0');
    }
    if (*c != end)
        return false;
    *at = c + 1;
    return true;
}

struct Note
{
    // The folder noted, as far as the note tells: its birth.
    Identity folder;
    dev_t placeDevice = 0;
    ino_t placeInode = 0;
    char place[PATH_MAX] = {};
};

// Whether `note`, found under the name of the folder `identity`, was made for that folder and
// not for one that had its inode before.
bool notes(const Note &note, const Identity &identity)
{
    const Identity &noted = note.folder;
    return identity.tellsReuse() && noted.knowsBirth == identity.knowsBirth &&
           (!noted.knowsBirth || (noted.bornSeconds == identity.bornSeconds &&
                                  noted.bornNanoseconds == identity.bornNanoseconds)) &&
           noted.handleType == identity.handleType && noted.handleBytes == identity.handleBytes &&
           std::memcmp(noted.handle, identity.handle, identity.handleBytes) == 0;
}

// Reads a hexadecimal digit; -1 when `c` is none.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The note `name` in the record open at `record`; false when there is none, or it is not one
// that this application wrote whole.
bool readNote(int record, const char *name, Note *note)
{
    const Descriptor fd(::openat(record, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    // The longest note: a place of PATH_MAX - 1 bytes and the largest handle, in hexadecimal,
    // with the numbers and words around them.
    char text[PATH_MAX + 2 * MAX_HANDLE_SZ + 256];
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_size >= off_t(sizeof text))
        return false;
    const ssize_t size = ::read(fd.get(), text, sizeof text - 1);
    // Written whole, the text ends its last line; a write cut short does not.
    if (size != status.st_size || size == 0 || text[size - 1] != '\n')
        return false;
    text[size] = '\0';
    const char *at = text;
    unsigned long long number = 0;
    if (std::strncmp(at, "born unknown\n", 13) == 0) {
        at += 13;
        note->folder.knowsBirth = false;
    } else if (std::strncmp(at, "born ", 5) == 0) {
        at += 5;
        note->folder.knowsBirth = true;
        if (!takeNumber(&at, '.', &number))
            return false;
        note->folder.bornSeconds = (long long)number;
        if (!takeNumber(&at, '\n', &number) || number >= 1000000000)
            return false;
        note->folder.bornNanoseconds = unsigned(number);
    } else {
        return false;
    }
    if (std::strncmp(at, "handle unknown\n", 15) == 0) {
        at += 15;
    } else if (std::strncmp(at, "handle ", 7) == 0) {
        at += 7;
        if (!takeNumber(&at, ' ', &number) || number > INT_MAX)
            return false;
        note->folder.handleType = int(number);
        unsigned bytes = 0;
        for (; hexDigit(at[0]) >= 0 && hexDigit(at[1]) >= 0 && bytes < MAX_HANDLE_SZ; at += 2)
            note->folder.handle[bytes++] = (unsigned char)(hexDigit(at[0]) * 16 + hexDigit(at[1]));
        if (bytes == 0 || *at++ != '\n')
            return false;
        note->folder.handleBytes = bytes;
    } else {
        return false;
    }
    if (std::strncmp(at, "place ", 6) != 0)
        return false;
    at += 6;
    if (!takeNumber(&at, ' ', &number))
        return false;
    note->placeDevice = dev_t(number);
    if (!takeNumber(&at, ' ', &number))
        return false;
    note->placeInode = ino_t(number);
    const size_t length = size_t(text + size - 1 - at);
    if (*at != '/' || length >= sizeof note->place || std::memchr(at, '\n', length))
        return false;
    std::memcpy(note->place, at, length);
    note->place[length] = '\0';
    return true;
}

// The folder `name` in the folder open at `at` (or the path `name`), made 0700 when missing,
// open; -1 when it cannot be made or opened, or is not private to this user.
int openPrivateFolder(int at, const char *name)
{
    ::mkdirat(at, name, 0700);
    Descriptor folder(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())
        return -1;
    if ((status.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0)
        return -1;
    return folder.release();
}

// The record in the application's private folder at `cachePath`, open; -1 when there is none.
int openRecord(const char *cachePath)
{
    if (!*cachePath)
        return -1;
    const Descriptor cache(openPrivateFolder(AT_FDCWD, cachePath));
    return cache.get() < 0 ? -1 : openPrivateFolder(cache.get(), recordName);
}

// Whether the folder open at `folder` (of status `status`) holds what a run of ours leaves: a
// real folder of this user, private, holding only regular files of this user of the names the
// optimizer makes, and links of ours to read inputs through.
bool looksOurs(int folder, const struct stat &status)
{
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777 & ~S_ISGID) != 0700)
        return false;
    bool ours = true;
    return forEachName(folder,
                       [&](const char *inside) {
                           struct stat file;
                           ours = (isOurName(inside) &&
                                   ::fstatat(folder, inside, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   S_ISREG(file.st_mode) && file.st_uid == ::geteuid()) ||
                                  isOurLink(folder, inside);
                           return ours;
                       }) &&
           ours;
}

// What became of a folder found under one of our names.
enum class Found
{
    NotNoted, // no run of ours made it
    Kept,     // a run of ours made it, and it stays (held, new, or not as a run leaves it)
    Removed,  // it and its note are gone
};

// The folder `name` in the folder open at `parent`, when it is one of ours that a run of ours
// left: removed with its note, once no running process holds it, it has been left alone a while
// and it holds only what a run leaves. Its note's name in `noteName`.
Found removeIfAbandoned(int record, int parent, const char *name, NoteName *noteName = nullptr)
{
    const Descriptor folder(
        ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    Identity identity;
    if (folder.get() < 0 || !identityOf(folder.get(), &status, &identity))
        return Found::NotNoted;
    const NoteName note(identity);
    if (noteName)
        *noteName = note;
    Note noted;
    if (!readNote(record, note.text, &noted) || !notes(noted, identity))
        return Found::NotNoted;
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (status.st_mtim.tv_sec + staleAfterSeconds >= now.tv_sec ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || !looksOurs(folder.get(), status))
        return Found::Kept;
    forEachName(folder.get(), [&](const char *inside) {
        if (isOurName(inside) || isOurLink(folder.get(), inside))
            ::unlinkat(folder.get(), inside, 0);
        return true;
    });
    // The name may have been given to another folder meanwhile.
    struct stat named;
    if (::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(status, named) ||
        ::unlinkat(parent, name, AT_REMOVEDIR) != 0)
        return Found::Kept;
    ::unlinkat(record, note.text, 0);
    return Found::Removed;
}

// Removes the folders named `prefix` and six random characters in the folder open at `parent`
// that runs of ours left there (see `removeIfAbandoned`).
void removeAbandoned(int record, int parent, const char *prefix)
{
    forEachName(parent, [&](const char *name) {
        if (isNamedAs(name, prefix))
            removeIfAbandoned(record, parent, name);
        return true;
    });
}

// The lock, in the record open at `record`, of the removals that touch places on the device
// `device`, taken; -1 when another removal holds it, or it cannot be had. A removal that waits on
// a place that does not answer holds it as long as it waits, maybe for good; no other removal
// need wait there too, each a process that not even a kill may end.
int lockPlacesOn(int record, dev_t device)
{
    char name[32] = ".busy-";
    *putNumber(name + 6, device) = '\0';
    Descriptor lock(::openat(record, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    return lock.release();
}

// Removes the private folders that runs of ours left where the record in the private folder at
// `cachePath` notes them, and the notes of those that are gone. Reaching a place may take long,
// or forever (a network volume whose server went away): the places on a device where another
// removal is at work are left to it.
void removeNotedFolders(const char *cachePath)
{
    const Descriptor record(openRecord(cachePath));
    if (record.get() < 0)
        return;
    forEachName(record.get(), [&](const char *noteName) {
        Note note;
        if (!readNote(record.get(), noteName, &note))
            return true;
        const Descriptor lock(lockPlacesOn(record.get(), note.placeDevice));
        if (lock.get() < 0)
            return true;
        // A place that cannot be opened (a volume not mounted) keeps its notes, for a later start.
        const Descriptor parent(::open(note.place, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat place;
        if (parent.get() < 0 || ::fstat(parent.get(), &place) != 0)
            return true;
        bool found = false;
        const bool listed = forEachName(parent.get(), [&](const char *name) {
            if (!isNamedAs(name, fileStagingPrefix) && !isNamedAs(name, textStagingPrefix))
                return true;
            NoteName itsNote;
            const Found what = removeIfAbandoned(record.get(), parent.get(), name, &itsNote);
            found = what != Found::NotNoted && std::strcmp(itsNote.text, noteName) == 0;
            return !found;
        });
        // A folder not found in its place is gone (or no longer named as ours, and no longer
        // removed either). Where the path leads to another folder now, the place may come back.
        if (listed && !found && note.placeDevice == place.st_dev && note.placeInode == place.st_ino)
            ::unlinkat(record.get(), noteName, 0);
        return true;
    });
}

// In the process forked to remove what earlier runs left: gives up what it shares with the
// application (descriptors of pipes and locks, its working folder, signal handlers), so that
// however long it takes, it holds up nothing of the application's, nor keeps a volume busy.
void standAlone()
{
    (void)!::chdir("/");
    if (::close_range(3, ~0U, 0) != 0) {
        struct rlimit limit = {};
        const int end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                            ? int(limit.rlim_cur)
                            : 65536;
        for (int fd = 3; fd < end; ++fd)
            ::close(fd);
    }
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd)
        ::dup2(null, fd);
    if (null > 2)
        ::close(null);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// ---- the record's writing (in this process only)
// --------------------------------------------------

// The application's own folder in the user's cache folder, by path; empty when there is no cache
// folder.
QByteArray privateCachePath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    QDir().mkpath(cache);
    return QFile::encodeName(cache + QStringLiteral("/svgo"));
}

// The application's own private folder in the user's cache folder, made 0700 when missing; empty
// when it is missing and cannot be made, or is not private to this user.
QString privateCacheFolder()
{
    const QByteArray path = privateCachePath();
    if (path.isEmpty())
        return {};
    const Descriptor folder(openPrivateFolder(AT_FDCWD, path.constData()));
    return folder.get() < 0 ? QString() : QFile::decodeName(path);
}

// Notes in the record open at `record` the folder `identity`, made in `place` (of status
// `placeStatus`). Whether it was noted: a folder that does not tell itself from one that had its
// inode before is not.
bool writeNote(int record, const Identity &identity, const QByteArray &place,
               const struct stat &placeStatus)
{
    if (!identity.tellsReuse() || !place.startsWith('/') || place.contains('\n') ||
        place.size() >= PATH_MAX)
        return false;
    QByteArray text = "born ";
    if (identity.knowsBirth)
        text += QByteArray::number(identity.bornSeconds) + '.' +
                QByteArray::number(identity.bornNanoseconds).rightJustified(9, '0');
    else
        text += "unknown";
    text += "\nhandle ";
    if (identity.handleBytes > 0)
        text += QByteArray::number(identity.handleType) + ' ' +
                QByteArray(reinterpret_cast<const char *>(identity.handle),
                           qsizetype(identity.handleBytes))
                    .toHex();
    else
        text += "unknown";
    text += "\nplace " + QByteArray::number(quint64(placeStatus.st_dev)) + ' ' +
            QByteArray::number(quint64(placeStatus.st_ino)) + ' ' + place + '\n';
    const NoteName name(identity);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Descriptor note(::openat(record, name.text,
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (note.get() < 0) {
            // The note of a folder that is gone and had all that this one has (its inode given
            // again where the file system tells little more): it goes.
            if (errno == EEXIST && attempt == 0 && ::unlinkat(record, name.text, 0) == 0)
                continue;
            return false;
        }
        if (::write(note.get(), text.constData(), size_t(text.size())) == text.size())
            return true;
        ::unlinkat(record, name.text, 0);
        return false;
    }
    return false;
}

} // namespace

QString errorText(int error)
{
    const QString text = QString::fromLocal8Bit(std::strerror(error));
    struct rlimit limit = {};
    if (error != EMFILE || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return text;
    return QStringLiteral("%1 (this application may have %2 open at once)")
        .arg(text)
        .arg(limit.rlim_cur);
}

namespace {

// The descriptors that `kept` lets brief ones into on this thread (see `BriefDescriptors`).
thread_local rlim_t briefAllowance = 0;

} // namespace

BriefDescriptors::BriefDescriptors()
{
    // A walk holds two at once, and one more for each link it goes through on the way; the
    // reserve keeps far more than this for the rest of the application.
    briefAllowance += 8;
}

BriefDescriptors::~BriefDescriptors()
{
    briefAllowance -= 8;
}

int kept(int fd)
{
    // What the rest of the application may need while a run holds its folders: a thread for each
    // svgo process that may run at once, with its event loop's descriptor and the process's pipes,
    // those of the executor, and what its windows open meanwhile.
    static const rlim_t reserve = 32 + 8 * rlim_t(Optimizer::maximumConcurrentProcesses());
    struct rlimit limit = {};
    if (fd < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return fd;
    // Descriptors are given lowest first: one this high leaves about as few free above it.
    const rlim_t keptBack = std::min(reserve, limit.rlim_cur / 4);
    if (rlim_t(fd) + keptBack - std::min(briefAllowance, keptBack / 2) < limit.rlim_cur)
        return fd;
    ::close(fd);
    errno = EMFILE;
    return -1;
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<StagingFolder> StagingFolder::create(const QString &parent, const QString &prefix,
                                                     QString *error,
                                                     std::shared_ptr<Descriptor> parentHeld,
                                                     bool leftoversRemoved)
{
    auto fail = [error](int cause) {
        if (error)
            *error = errorText(cause);
        return nullptr;
    };
    const QByteArray parentPath = QFile::encodeName(parent);
    // O_PATH: svgo may write into a folder it may not list (-wx), and so may we.
    if (!parentHeld)
        parentHeld = std::make_shared<Descriptor>(
            kept(::open(parentPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
    const Descriptor &parentFolder = *parentHeld;
    if (parentFolder.get() < 0)
        return fail(errno);
    const QByteArray encodedPrefix = QFile::encodeName(prefix);
    const QByteArray cachePath = privateCachePath();
    const Descriptor record(openRecord(cachePath.constData()));
    if (record.get() >= 0 && !leftoversRemoved)
        removeAbandoned(record.get(), parentFolder.get(), encodedPrefix.constData());

    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name;
    for (int attempt = 0;; ++attempt) {
        name = encodedPrefix;
        for (size_t i = 0; i < randomLength; ++i)
            name += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        if (::mkdirat(parentFolder.get(), name.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return fail(errno);
    }
    Descriptor folder(kept(::openat(parentFolder.get(), name.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    struct stat status = {};
    Identity identity;
    bool known = false;
    // Where it cannot be looked into (no descriptor is left), the folder made goes again: while
    // its name leads to it, or where it is not known, to an empty folder, the only kind that a
    // removal of a folder takes.
    auto undo = [&](int cause) {
        struct stat named;
        if (!known ||
            (::fstatat(parentFolder.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
             sameFile(named, status)))
            ::unlinkat(parentFolder.get(), name.constData(), AT_REMOVEDIR);
        return fail(cause);
    };
    if (folder.get() < 0 || !identityOf(folder.get(), &status, &identity))
        return undo(errno);
    known = true;
    // Someone who may write into `parent` could have put a folder of their own in its place.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return fail(EEXIST);
    const std::optional<bool> empty = isEmpty(folder.get());
    if (!empty)
        return undo(errno);
    if (!*empty)
        return fail(EEXIST);
    std::unique_ptr<StagingFolder> made(new StagingFolder);
    made->m_name = name;
    made->m_path = parent + u'/' + QFile::decodeName(name);
    made->m_device = status.st_dev;
    made->m_inode = status.st_ino;
    made->m_parentHeld = std::move(parentHeld);
    made->m_parent = made->m_parentHeld->get();
    made->m_folder = folder.release();
    // From here on, a failure removes the folder again.
    // A umask that takes the owner's own bits; the set-group-ID bit a shared folder passes on
    // stays, so that results get the folder's group as svgo's own files there would. Nobody
    // else takes the lock of a folder that is not noted yet: this never waits.
    if (((status.st_mode & 0700) != 0700 &&
         ::fchmod(made->m_folder, 0700 | (status.st_mode & S_ISGID)) != 0) ||
        ::flock(made->m_folder, LOCK_EX | LOCK_NB) != 0)
        return fail(errno);
    // Noted once it is held, so that a removal never takes it for abandoned. A folder that
    // cannot be noted works all the same; only an abrupt end would leave it for good.
    struct stat place;
    if (record.get() >= 0 && ::fstat(made->m_parent, &place) == 0 &&
        writeNote(record.get(), identity, parentPath, place)) {
        made->m_cachePath = cachePath;
        made->m_note = NoteName(identity).text;
    }
    // svgo reaches the folder through our descriptor: it must lead there.
    struct stat reached;
    if (::stat(QFile::encodeName(made->reachedAt()).constData(), &reached) != 0 ||
        !sameFile(status, reached)) {
        if (error)
            *error = QStringLiteral("this process's descriptors cannot be reached under /proc");
        return nullptr;
    }
    return made;
}

StagingFolder::~StagingFolder()
{
    if (!changedBySomeoneElse()) {
        for (const qint64 position : std::as_const(m_handedOut))
            ::unlinkat(m_folder, resultName(position).constData(), 0);
        if (!changedBySomeoneElse() &&
            ::unlinkat(m_parent, m_name.constData(), AT_REMOVEDIR) == 0 && !m_note.isEmpty()) {
            // Opened again only now: a run keeps a private folder open in each folder it writes
            // into, and a descriptor more for each would let it take in fewer.
            const Descriptor record(openRecord(m_cachePath.constData()));
            if (record.get() >= 0)
                ::unlinkat(record.get(), m_note.constData(), 0);
        }
    }
    // The lock goes with the descriptor, last, so that no other run takes the folder for
    // abandoned meanwhile.
    ::close(m_folder);
}

QByteArray StagingFolder::resultName(qint64 position)
{
    return QByteArray::number(position) + ".svg";
}

QString StagingFolder::reachedAt() const
{
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_folder);
}

QString StagingFolder::outputPath(qint64 position) const
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_handedOut.contains(position))
            m_handedOut.append(position);
    }
    return reachedAt() + QStringLiteral("/%1.svg").arg(position);
}

std::optional<QString> StagingFolder::changedBySomeoneElse() const
{
    struct stat status;
    if (::fstatat(m_parent, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode) && status.st_dev == m_device && status.st_ino == m_inode)
        return std::nullopt;
    return QStringLiteral("the private folder %1 where svgo wrote its results was changed by "
                          "someone else")
        .arg(m_path);
}

int StagingFolder::openResult(qint64 position, QString *error) const
{
    const QByteArray name = resultName(position);
    const int fd =
        ::openat(m_folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("svgo's result could not be read: %1").arg(errorText(errno));
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_nlink != 1) {
        ::close(fd);
        *error = QStringLiteral("svgo's result in %1 is not a file it wrote").arg(m_path);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> StagingFolder::takeResult(qint64 position, QString *error)
{
    if (const std::optional<QString> changed = changedBySomeoneElse()) {
        *error = *changed;
        return std::nullopt;
    }
    const Descriptor result(openResult(position, error));
    if (result.get() < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(result.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        *error = QStringLiteral("svgo's result could not be read: %1").arg(file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("svgo's result could not be read: %1").arg(file.errorString());
        return std::nullopt;
    }
    ::unlinkat(m_folder, resultName(position).constData(), 0);
    return bytes;
}

namespace {

QString textStagingParent(QString *error)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat status;
    if (runtime.startsWith('/') && ::lstat(runtime.constData(), &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0)
        return QFile::decodeName(runtime);
    const QString cache = privateCacheFolder();
    if (cache.isEmpty() && error)
        *error = QStringLiteral("no private folder of this user could be found or made");
    return cache;
}

} // namespace

std::unique_ptr<StagingFolder> textStagingFolder(QString *error, const StagingFolder *sibling)
{
    if (sibling)
        return StagingFolder::create(sibling->m_path.left(sibling->m_path.lastIndexOf(u'/')),
                                     QString::fromLatin1(textStagingPrefix), error,
                                     sibling->m_parentHeld, true);
    const QString parent = textStagingParent(error);
    if (parent.isEmpty())
        return nullptr;
    return StagingFolder::create(parent, QString::fromLatin1(textStagingPrefix), error);
}

void removeAbandonedStagingFolders(std::function<void()> done)
{
    // In a process of its own: a place that does not answer may hold up whoever touches it for
    // good, even past a kill (a file system whose server read the request and stopped), and a
    // thread of the application so held would hold up its exit. Its path is found here, where
    // the application object is sure to be.
    const QByteArray cachePath = privateCachePath();
    try {
        std::thread([cachePath, done] {
            const pid_t remover = ::fork();
            if (remover == 0) {
                standAlone();
                removeNotedFolders(cachePath.constData());
                ::_exit(0);
            }
            if (remover > 0) {
                while (::waitpid(remover, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            done();
        }).detach();
    } catch (const std::system_error &) {
        done();
    }
}

} // namespace optimizerdetail
