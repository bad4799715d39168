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
// made. A folder left by an abrupt end counts as ours only when everything about it says so.

#include "app/core/OptimizerPrivate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optimizerdetail {

namespace {

// A folder whose lock nobody holds is left alone this long after it was last written: its maker
// may not have taken the lock yet.
constexpr qint64 staleAfterSeconds = 60;
// What mkdtemp puts after the prefix.
constexpr qsizetype randomLength = 6;

bool isRandomPart(const QByteArray &part)
{
    if (part.size() != randomLength)
        return false;
    for (const char c : part) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The names the optimizer makes in a private folder: numbered results, and the lock file that
// earlier versions kept there.
bool isOurName(const QByteArray &name)
{
    if (name == ".lock")
        return true;
    if (!name.endsWith(".svg") || name.size() == 4)
        return false;
    for (qsizetype i = 0; i < name.size() - 4; ++i) {
        if (name.at(i) < '0' || name.at(i) > '9')
            return false;
    }
    return true;
}

// The names in the folder open at `folder`, without "." and ".."; no value when it cannot be
// read.
std::optional<QList<QByteArray>> namesIn(int folder)
{
    // Opened anew: `folder` may be held O_PATH, which cannot be read.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return std::nullopt;
    DIR *listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(listing);
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(listing);
    return names;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder open at `folder`, named `name` in `parent`, is one a run of ours made: a
// real folder of this user, private, holding only regular files of the names the optimizer makes.
bool looksOurs(int parent, const QByteArray &name, int folder)
{
    struct stat status;
    struct stat named;
    if (::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777 & ~S_ISGID) != 0700 ||
        ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(status, named))
        return false;
    const std::optional<QList<QByteArray>> names = namesIn(folder);
    if (!names)
        return false;
    for (const QByteArray &inside : *names) {
        struct stat file;
        if (!isOurName(inside) ||
            ::fstatat(folder, inside.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
            return false;
    }
    return true;
}

// Removes the folders named `prefix`… in the folder open at `parent` that runs of ours left and
// that no running process holds. Whether folders of ours are still there afterwards.
bool removeAbandoned(int parent, const QByteArray &prefix)
{
    const std::optional<QList<QByteArray>> names = namesIn(parent);
    if (!names)
        return true;
    bool left = false;
    for (const QByteArray &name : *names) {
        if (!name.startsWith(prefix) || !isRandomPart(name.mid(prefix.size())))
            continue;
        const Descriptor folder(
            ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0)
            continue;
        struct stat status;
        if (::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())
            continue;
        const bool stale =
            qint64(status.st_mtim.tv_sec) + staleAfterSeconds < QDateTime::currentSecsSinceEpoch();
        if (!stale || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
            !looksOurs(parent, name, folder.get())) {
            left = true;
            continue;
        }
        // Checked again at the end: everything inside is ours, and the name is still the folder.
        for (const QByteArray &inside : namesIn(folder.get()).value_or(QList<QByteArray>()))
            ::unlinkat(folder.get(), inside.constData(), 0);
        struct stat named;
        if (::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(status, named) || ::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0)
            left = true;
    }
    return left;
}

// The application's own private folder in the user's cache folder, made 0700 when missing; empty
// when it is missing and cannot be made, or is not private to this user.
QString privateCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const QString folder = cache + QStringLiteral("/svgo");
    QDir().mkpath(cache);
    const QByteArray encoded = QFile::encodeName(folder);
    ::mkdir(encoded.constData(), 0700);
    struct stat status;
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return {};
    if ((status.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
        return {};
    return folder;
}

// The file where the folders that received private folders are noted, one path a line.
QByteArray placesFile()
{
    const QString folder = privateCacheFolder();
    return folder.isEmpty() ? QByteArray() : QFile::encodeName(folder) + "/places";
}

// Notes `parent` as a folder where a private folder was made.
void rememberPlace(const QByteArray &parent)
{
    static const QByteArray file = placesFile();
    if (file.isEmpty() || parent.contains('\n'))
        return;
    const Descriptor places(
        ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (places.get() < 0 || ::flock(places.get(), LOCK_EX) != 0)
        return;
    const QByteArray line = parent + '\n';
    (void)!::write(places.get(), line.constData(), size_t(line.size()));
}

} // namespace

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<StagingFolder> StagingFolder::create(const QString &parent, const QString &prefix,
                                                     QString *error, int parentFolderGiven)
{
    auto fail = [error](int cause) {
        if (error)
            *error = errorText(cause);
        return nullptr;
    };
    const QByteArray parentPath = QFile::encodeName(parent);
    // O_PATH: svgo may write into a folder it may not list (-wx), and so may we.
    Descriptor parentFolder(parentFolderGiven >= 0
                                ? ::fcntl(parentFolderGiven, F_DUPFD_CLOEXEC, 0)
                                : ::open(parentPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parentFolder.get() < 0)
        return fail(errno);
    const QByteArray encodedPrefix = QFile::encodeName(prefix);
    removeAbandoned(parentFolder.get(), encodedPrefix);

    // Noted first, so that an end at any moment from here on leaves no folder unnoted.
    rememberPlace(parentPath);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name;
    for (int attempt = 0;; ++attempt) {
        name = encodedPrefix;
        for (qsizetype i = 0; i < randomLength; ++i)
            name += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        if (::mkdirat(parentFolder.get(), name.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return fail(errno);
    }
    Descriptor folder(::openat(parentFolder.get(), name.constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0)
        return fail(errno);
    // Someone who may write into `parent` could have put a folder of their own in its place.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        !namesIn(folder.get()).value_or(QList<QByteArray>{".."}).isEmpty())
        return fail(EEXIST);
    std::unique_ptr<StagingFolder> made(new StagingFolder);
    made->m_name = name;
    made->m_path = parent + u'/' + QFile::decodeName(name);
    made->m_device = status.st_dev;
    made->m_inode = status.st_ino;
    made->m_parent = parentFolder.release();
    made->m_folder = folder.release();
    // From here on, a failure removes the folder again.
    // A umask that takes the owner's own bits; the set-group-ID bit a shared folder passes on
    // stays, so that results get the folder's group as svgo's own files there would.
    if (((status.st_mode & 0700) != 0700 &&
         ::fchmod(made->m_folder, 0700 | (status.st_mode & S_ISGID)) != 0) ||
        ::flock(made->m_folder, LOCK_EX) != 0)
        return fail(errno);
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
        if (!changedBySomeoneElse())
            ::unlinkat(m_parent, m_name.constData(), AT_REMOVEDIR);
    }
    // The lock goes with the descriptor, last, so that no other run takes the folder for
    // abandoned meanwhile.
    ::close(m_folder);
    ::close(m_parent);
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

const char textStagingPrefix[] = "quorvane-svgo-";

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

std::unique_ptr<StagingFolder> textStagingFolder(QString *error)
{
    const QString parent = textStagingParent(error);
    if (parent.isEmpty())
        return nullptr;
    return StagingFolder::create(parent, QString::fromLatin1(textStagingPrefix), error);
}

void removeAbandonedStagingFolders()
{
    const QByteArray file = placesFile();
    if (file.isEmpty())
        return;
    const Descriptor places(::open(file.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (places.get() < 0 || ::flock(places.get(), LOCK_EX) != 0)
        return;
    QFile list;
    if (!list.open(places.get(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        return;
    const QList<QByteArray> lines = list.readAll().split('\n');
    QSet<QByteArray> seen;
    QByteArray kept;
    for (const QByteArray &place : lines) {
        if (place.isEmpty() || seen.contains(place))
            continue;
        seen.insert(place);
        const Descriptor parent(::open(place.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0)
            continue;
        // Both kinds: text mode's folders have the other prefix.
        const bool left = removeAbandoned(parent.get(), fileStagingPrefix) |
                          removeAbandoned(parent.get(), textStagingPrefix);
        if (left)
            kept += place + '\n';
    }
    if (list.seek(0) && list.write(kept) == kept.size())
        list.resize(kept.size());
}

} // namespace optimizerdetail
