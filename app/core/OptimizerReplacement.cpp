// How svgo's results reach the user's files. A complete result is moved over its target in one
// step, so that at every moment the target holds its old bytes or svgo's whole output, also across
// a power cut: the result is flushed before the rename, and the target's folder after it. The
// result takes everything the user set on the target first (owner, group, permissions, extended
// attributes and the ACL among them), so that the rename widens no access and drops nothing.
//
// Where that cannot be done (the owner is another user, an attribute this user may not set), the
// target is rewritten in place from the complete result, as svgo itself writes it: it keeps what
// is set on it, but a crash during those few milliseconds of writing can leave it cut off.

#include "app/core/OptimizerPrivate.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace optimizerdetail {

namespace {

FileStamp stampOf(const struct stat &status)
{
    FileStamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = qint64(status.st_size);
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return stamp;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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

// The extended attributes of the file open at `fd`, names and values; no value when they cannot
// be read.
std::optional<QList<std::pair<QByteArray, QByteArray>>> attributesOf(int fd)
{
    QByteArray names;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::make_optional(QList<std::pair<QByteArray, QByteArray>>())
                                    : std::nullopt;
        names.resize(size);
        const ssize_t got = ::flistxattr(fd, names.data(), size_t(names.size()));
        if (got >= 0) {
            names.resize(got);
            break;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    QList<std::pair<QByteArray, QByteArray>> attributes;
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value;
        for (;;) {
            const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
            if (size < 0)
                return std::nullopt;
            value.resize(size);
            const ssize_t got = ::fgetxattr(fd, name.constData(), value.data(), size_t(size));
            if (got >= 0) {
                value.resize(got);
                break;
            }
            if (errno != ERANGE)
                return std::nullopt;
        }
        attributes.append({name, value});
    }
    return attributes;
}

// Gives the result open at `result` the owner, group, permissions and extended attributes of the
// target (`target`, open, with `status`). Whether everything could be kept.
bool takeOver(int result, int target, const struct stat &status)
{
    struct stat own;
    if (::fstat(result, &own) != 0)
        return false;
    // The owner first: changing it clears the set-id bits that the mode then restores. Only the
    // superuser may give a file away; anyone may set a group of their own.
    if ((own.st_uid != status.st_uid || own.st_gid != status.st_gid) &&
        ::fchown(result, status.st_uid, status.st_gid) != 0)
        return false;
    if (::fchmod(result, status.st_mode & 07777) != 0)
        return false;
    const auto wanted = attributesOf(target);
    const auto present = attributesOf(result);
    if (!wanted || !present)
        return false;
    // What the result got from its folder (an inherited ACL) and the target lacks goes.
    for (const auto &[name, value] : *present) {
        const bool kept = std::any_of(wanted->cbegin(), wanted->cend(), [&](const auto &attribute) {
            return attribute.first == name;
        });
        if (!kept && ::fremovexattr(result, name.constData()) != 0)
            return false;
    }
    for (const auto &attribute : *wanted) {
        if (present->contains(attribute))
            continue;
        if (::fsetxattr(result, attribute.first.constData(), attribute.second.constData(),
                        size_t(attribute.second.size()), 0) != 0)
            return false;
    }
    // Setting an ACL sets the permission bits, and the kernel may drop a set-group-ID bit.
    struct stat done;
    return ::fstat(result, &done) == 0 && done.st_uid == status.st_uid &&
           done.st_gid == status.st_gid && (done.st_mode & 07777) == (status.st_mode & 07777);
}

// Writes the complete result open at `result` over the contents of the target open at `target`,
// flushed. Why it could not, when it could not.
std::optional<QString> rewriteInPlace(int result, int target, const QString &path)
{
    QFile from;
    if (!from.open(result, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return QStringLiteral("svgo's result could not be read: %1").arg(from.errorString());
    const QByteArray bytes = from.readAll();
    if (from.error() != QFileDevice::NoError)
        return QStringLiteral("svgo's result could not be read: %1").arg(from.errorString());
    // Room for the whole result first, so that a full disk stops it before a byte is written.
    if (::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, off_t(std::max<qsizetype>(bytes.size(), 1))) !=
            0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return QStringLiteral("%1 could not be rewritten, and was left as it is: %2")
            .arg(path, errorText(errno));
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(target, bytes.constData() + written,
                                   size_t(bytes.size() - written), off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QStringLiteral("%1 could not be rewritten, and may be damaged: %2")
                .arg(path, errorText(n < 0 ? errno : ENOSPC));
        written += n;
    }
    if (::ftruncate(target, off_t(bytes.size())) != 0 || ::fdatasync(target) != 0)
        return QStringLiteral("%1 could not be rewritten, and may be damaged: %2")
            .arg(path, errorText(errno));
    return std::nullopt;
}

} // namespace

bool FileStamp::operator==(const FileStamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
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
        // In a folder with the sticky bit (a shared one, as /tmp), only the owner of a file or
        // of the folder may replace it.
        const QString folder = QFileInfo(target.path).absolutePath();
        struct stat parent;
        if (::geteuid() != 0 && status.st_uid != ::geteuid() &&
            ::stat(QFile::encodeName(folder).constData(), &parent) == 0 &&
            (parent.st_mode & S_ISVTX) && parent.st_uid != ::geteuid()) {
            *refusal = QStringLiteral("%1 belongs to another user and lies in %2, a shared folder "
                                      "with the sticky bit set, where only its owner may replace "
                                      "it")
                           .arg(what, folder);
            return std::nullopt;
        }
        target.before = stampOf(status);
    } else if (const int error = errno; error != ENOENT) {
        *refusal = QStringLiteral("%1 cannot be reached: %2").arg(target.path, errorText(error));
        return std::nullopt;
    }
    return target;
}

std::optional<QString> moveResult(qint64 position, const Target &target)
{
    StagingFolder &staging = *target.staging;
    const QString leftAlone = target.before
                                  ? QStringLiteral("%1 was left as it is").arg(target.path)
                                  : QStringLiteral("nothing was written to %1").arg(target.path);
    if (const std::optional<QString> changed = staging.changedBySomeoneElse())
        return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
    QString unusable;
    const Descriptor result(staging.openResult(position, &unusable));
    if (result.get() < 0)
        return unusable;
    const int parent = staging.parentDescriptor();
    const QByteArray name = QFile::encodeName(QFileInfo(target.path).fileName());
    const QByteArray staged = StagingFolder::resultName(position);
    const QString changedText =
        QStringLiteral("%1 changed while svgo ran, so it was left as it is").arg(target.path);
    const QString appearedText =
        QStringLiteral("%1 appeared while svgo ran, so it was left as it is").arg(target.path);

    if (target.before) {
        const Descriptor existing(
            ::openat(parent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        const bool readable = existing.get() >= 0;
        if (readable ? ::fstat(existing.get(), &status) != 0
                     : ::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return changedText;
        if (!(stampOf(status) == *target.before))
            return changedText;
        if (readable && takeOver(result.get(), existing.get(), status)) {
            struct stat now;
            if (::fstatat(parent, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !(stampOf(now) == *target.before))
                return changedText;
            if (const std::optional<QString> changed = staging.changedBySomeoneElse())
                return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
            if (::renameat(staging.descriptor(), staged.constData(), parent, name.constData()) != 0)
                return QStringLiteral("%1 could not be replaced: %2")
                    .arg(target.path, errorText(errno));
            staging.noteMoved();
            return std::nullopt;
        }
        // The owner or an attribute cannot be kept on a new file: the file itself takes the
        // result.
        const Descriptor writable(
            ::openat(parent, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now;
        if (writable.get() < 0)
            return QStringLiteral("%1 could not be rewritten: %2")
                .arg(target.path, errorText(errno));
        if (::fstat(writable.get(), &now) != 0 || !(stampOf(now) == *target.before))
            return changedText;
        return rewriteInPlace(result.get(), writable.get(), target.path);
    }

    struct stat status;
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return appearedText;
    if (const std::optional<QString> changed = staging.changedBySomeoneElse())
        return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
    // Atomically refuses a file that appears after the check above.
    if (::renameat2(staging.descriptor(), staged.constData(), parent, name.constData(),
                    RENAME_NOREPLACE) == 0) {
        staging.noteMoved();
        return std::nullopt;
    }
    int error = errno;
    // A file system that cannot refuse to replace in a rename (NFS, some FUSE ones): a hard link
    // refuses to replace, and the private name then goes.
    if (error == EINVAL || error == ENOSYS) {
        if (::linkat(staging.descriptor(), staged.constData(), parent, name.constData(), 0) == 0) {
            ::unlinkat(staging.descriptor(), staged.constData(), 0);
            staging.noteMoved();
            return std::nullopt;
        }
        error = errno;
    }
    if (error == EEXIST)
        return appearedText;
    return QStringLiteral("%1 could not be written: %2").arg(target.path, errorText(error));
}

} // namespace optimizerdetail
