// Where svgo writes, and how its results reach the user's files. svgo writes a file by truncating
// it first: killed halfway (a quit, the time limit, the application dying), it would leave an
// input empty or cut off. So it writes into a private folder instead, beside each target and on
// its file system, and a result is moved over its target with a rename only once it is complete:
// at every moment a target holds its old bytes or svgo's whole output.

#include "app/core/OptimizerPrivate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optimizerdetail {

namespace {

const char lockName[] = "/.lock";
// A folder whose lock nobody holds is left alone this long after it was made: its maker may not
// have taken the lock yet.
constexpr qint64 staleAfterSeconds = 60;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<FileStamp> stampOf(const QByteArray &path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = qint64(status.st_size);
    stamp.modified = status.st_mtim;
    return stamp;
}

// Removes the folders named `prefix`… in `parent` that were left by runs that are gone: nobody
// holds their lock, and they are not new.
void removeAbandoned(const QString &parent, const QString &prefix)
{
    const QStringList names = QDir(parent).entryList(
        {prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString folder = parent + u'/' + name;
        const QByteArray lock = QFile::encodeName(folder) + lockName;
        const int fd = ::open(lock.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat status;
        const bool abandoned =
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &status) == 0 &&
            qint64(status.st_mtim.tv_sec) + staleAfterSeconds < QDateTime::currentSecsSinceEpoch();
        if (abandoned)
            QDir(folder).removeRecursively();
        ::close(fd);
    }
}

// Follows a symbolic link at `path` to the file it leads to, existing or not, as writing through
// it would. Empty when it leads nowhere a file could be made (a loop, a missing folder).
QString throughLinks(const QString &path)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink()) {
            const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
            if (folder.isEmpty())
                return {};
            return folder == u"/" ? folder + info.fileName() : folder + u'/' + info.fileName();
        }
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        current = info.symLinkTarget();
    }
    return {};
}

} // namespace

bool FileStamp::operator==(const FileStamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::unique_ptr<StagingFolder> StagingFolder::create(const QString &parent, const QString &prefix,
                                                     QString *error)
{
    removeAbandoned(parent, prefix);
    QByteArray pattern = QFile::encodeName(parent + u'/' + prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = errorText(errno);
        return nullptr;
    }
    const QByteArray lock = pattern + lockName;
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        const int cause = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(lock.constData());
        ::rmdir(pattern.constData());
        if (error)
            *error = errorText(cause);
        return nullptr;
    }
    return std::unique_ptr<StagingFolder>(new StagingFolder(QFile::decodeName(pattern), fd));
}

StagingFolder::~StagingFolder()
{
    // The lock goes last, so that no other run takes the folder for abandoned meanwhile.
    QDir(m_path).removeRecursively();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString StagingFolder::outputPath(qint64 position) const
{
    return m_path + QStringLiteral("/%1.svg").arg(position);
}

std::optional<Target> targetFor(const QString &input, const std::optional<QString> &outputFolder,
                                QString *refusal)
{
    Target target;
    if (outputFolder) {
        const QString named = *outputFolder + QFileInfo(input).fileName();
        target.path = throughLinks(named);
        if (target.path.isEmpty()) {
            *refusal = QStringLiteral("its output %1 is a symbolic link that leads nowhere a file "
                                      "can be written")
                           .arg(named);
            return std::nullopt;
        }
    } else {
        target.path = QFileInfo(input).canonicalFilePath();
        if (target.path.isEmpty()) {
            *refusal = QStringLiteral("there is no such file");
            return std::nullopt;
        }
    }
    const QByteArray encoded = QFile::encodeName(target.path);
    struct stat status;
    if (::lstat(encoded.constData(), &status) == 0) {
        const QString what =
            outputFolder ? QStringLiteral("its output %1").arg(target.path) : QStringLiteral("it");
        if (S_ISDIR(status.st_mode)) {
            *refusal = QStringLiteral("%1 is a folder").arg(what);
            return std::nullopt;
        }
        if (!S_ISREG(status.st_mode)) {
            *refusal = QStringLiteral("%1 is not a regular file").arg(what);
            return std::nullopt;
        }
        // svgo could not have written it; replacing it would go round its permissions.
        if (::access(encoded.constData(), W_OK) != 0) {
            *refusal = QStringLiteral("%1 is not writable").arg(what);
            return std::nullopt;
        }
        target.before = stampOf(encoded);
    } else if (const int error = errno; error != ENOENT) {
        *refusal = QStringLiteral("%1 cannot be reached: %2").arg(target.path, errorText(error));
        return std::nullopt;
    }
    return target;
}

std::optional<QString> moveResult(const QString &staged, const Target &target)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target.path);
    struct stat now;
    const bool exists = ::lstat(to.constData(), &now) == 0;
    if (target.before) {
        if (!exists || !(*stampOf(to) == *target.before))
            return QStringLiteral("%1 changed while svgo ran, so it was left as it is")
                .arg(target.path);
        // The owner first: changing it clears the set-id bits that the mode then restores. Only
        // the superuser may give a file away; anyone may set a group of their own.
        if (::chown(from.constData(), now.st_uid, now.st_gid) != 0)
            (void)::chown(from.constData(), uid_t(-1), now.st_gid);
        (void)::chmod(from.constData(), now.st_mode & 07777);
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            return QStringLiteral("%1 could not be replaced: %2")
                .arg(target.path, errorText(error));
        }
        return std::nullopt;
    }
    if (exists)
        return QStringLiteral("%1 appeared while svgo ran, so it was left as it is")
            .arg(target.path);
    // Atomically refuses a file that appears after the check above.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    int error = errno;
    if (error == EEXIST)
        return QStringLiteral("%1 appeared while svgo ran, so it was left as it is")
            .arg(target.path);
    // A file system that cannot refuse to replace: the check above has to do.
    if (error == EINVAL || error == ENOSYS) {
        if (::rename(from.constData(), to.constData()) == 0)
            return std::nullopt;
        error = errno;
    }
    return QStringLiteral("%1 could not be written: %2").arg(target.path, errorText(error));
}

} // namespace optimizerdetail
