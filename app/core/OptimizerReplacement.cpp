// How svgo's results reach the user's files. A complete result is moved over its target in one
// step, so that at every moment the target holds its old bytes or svgo's whole output, also across
// a power cut: the result is flushed before the rename, and the target's folder after it. The
// result takes everything the user set on the target first (owner, group, permissions, extended
// attributes and the ACL among them), so that the rename widens no access and drops nothing.
//
// Where that cannot be done (the owner is another user, an attribute this user may not set), the
// target is rewritten in place from the complete result, as svgo itself writes it: it keeps what
// is set on it, but a crash during those few milliseconds of writing can leave it cut off. That is
// only started where room for the whole result can be reserved first, so that a full disk stops it
// before a byte is written, and where the file has no other hard links than the run's inputs,
// which a replacement would leave with their old bytes.
//
// The flushes are our results' own (fdatasync, then the folder's fsync): syncfs would wait for
// every other program's unwritten data on the file system too.

#include "app/core/OptimizerPrivate.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace optimizerdetail {

namespace {

// The file flags (chattr) that a replacement takes over from its target: those anyone may set on
// a file of their own. A target that is append-only or immutable cannot be replaced anyway.
constexpr int keptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                          FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOTAIL_FL | FS_NOCOW_FL;

// The file flags of the file open at `fd`; 0 where its file system keeps none.
std::optional<int> flagsOf(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        return flags;
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
        return 0;
    return std::nullopt;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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
    // The file flags last: one of them (synchronous writes) would slow the changes above.
    const std::optional<int> flags = flagsOf(target);
    const std::optional<int> ownFlags = flagsOf(result);
    if (!flags || !ownFlags)
        return false;
    if ((*ownFlags & keptFlags) != (*flags & keptFlags)) {
        int wanted = (*ownFlags & ~keptFlags) | (*flags & keptFlags);
        if (::ioctl(result, FS_IOC_SETFLAGS, &wanted) != 0)
            return false;
        const std::optional<int> set = flagsOf(result);
        if (!set || (*set & keptFlags) != (*flags & keptFlags))
            return false;
    }
    // Setting an ACL sets the permission bits, and the kernel may drop a set-group-ID bit.
    struct stat done;
    return ::fstat(result, &done) == 0 && done.st_uid == status.st_uid &&
           done.st_gid == status.st_gid && (done.st_mode & 07777) == (status.st_mode & 07777);
}

// The bytes of the result open at `result`; no value, and `error`, when they cannot be read.
std::optional<QByteArray> resultBytes(int result, QString *error)
{
    QFile from;
    if (!from.open(result, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        *error = QStringLiteral("svgo's result could not be read: %1").arg(from.errorString());
        return std::nullopt;
    }
    QByteArray bytes = from.readAll();
    if (from.error() != QFileDevice::NoError) {
        *error = QStringLiteral("svgo's result could not be read: %1").arg(from.errorString());
        return std::nullopt;
    }
    return bytes;
}

// Writes all of `bytes` at the start of the file open at `fd`; whether it could, and `errno` then.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + written, size_t(bytes.size() - written),
                                   off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        written += n;
    }
    return true;
}

// Writes the complete result open at `result` over the contents of the target open at `target`,
// flushed. Why it could not, when it could not.
std::optional<QString> rewriteInPlace(int result, int target, const QString &path)
{
    QString error;
    const std::optional<QByteArray> bytes = resultBytes(result, &error);
    if (!bytes)
        return error;
    // Room for the whole result first, so that a full disk stops it before a byte is written.
    // Where none can be reserved (ext4 without extents, NFSv3, copy-on-write file systems), the
    // rewrite is not started: a full disk halfway would leave svgo's output followed by the old
    // tail.
    if (::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, off_t(std::max<qsizetype>(bytes->size(), 1))) !=
        0) {
        const int cause = errno;
        if (cause == EOPNOTSUPP || cause == ENOSYS)
            return QStringLiteral("%1 was left as it is: room for svgo's result cannot be "
                                  "reserved on its file system (%2), and without it a full disk "
                                  "would leave the file cut off")
                .arg(path, errorText(cause));
        return QStringLiteral("%1 could not be rewritten, and was left as it is: %2")
            .arg(path, errorText(cause));
    }
    if (!writeAll(target, *bytes) || ::ftruncate(target, off_t(bytes->size())) != 0 ||
        ::fdatasync(target) != 0)
        return QStringLiteral("%1 could not be rewritten, and may be damaged: %2")
            .arg(path, errorText(errno));
    return std::nullopt;
}

// Where a rename cannot refuse to replace and no hard link can be made (some FUSE file systems):
// a new file made for the result, which refuses one that appeared meanwhile, takes a copy of it.
std::optional<QString> copyIntoNewFile(int result, int parent, const QByteArray &name,
                                       const QString &path, const QString &appeared)
{
    struct stat status;
    QString error;
    if (::fstat(result, &status) != 0)
        return QStringLiteral("svgo's result could not be read: %1").arg(errorText(errno));
    const std::optional<QByteArray> bytes = resultBytes(result, &error);
    if (!bytes)
        return error;
    // As svgo makes a file: the permissions its result got, with the folder's group.
    const Descriptor made(::openat(parent, name.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   status.st_mode & 0777));
    if (made.get() < 0)
        return errno == EEXIST
                   ? appeared
                   : QStringLiteral("%1 could not be written: %2").arg(path, errorText(errno));
    if (writeAll(made.get(), *bytes) && ::fdatasync(made.get()) == 0)
        return std::nullopt;
    const int cause = errno;
    // Removed again while it is still the file made here, so that no cut-off result is left.
    struct stat own;
    struct stat named;
    if (::fstat(made.get(), &own) == 0 &&
        ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        own.st_dev == named.st_dev && own.st_ino == named.st_ino)
        ::unlinkat(parent, name.constData(), 0);
    return QStringLiteral("%1 could not be written: %2").arg(path, errorText(cause));
}

// A result linked into the private folder of another name of the target, before it replaces the
// target, and then moved over that name.
struct OtherLink
{
    const OtherName *name = nullptr;
    bool linked = false;
};

} // namespace

bool FileStamp::operator==(const FileStamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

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

std::optional<Target> targetFor(const Inputs &inputs, qsizetype position,
                                const std::optional<Folder> &outputFolder, QString *refusal)
{
    const Input &input = inputs.at(position);
    Place place;
    if (outputFolder) {
        const QByteArray name = QFile::encodeName(QFileInfo(inputs.listed(position)).fileName());
        const QByteArray named = outputFolder->pathOf(name);
        const QString shown = QFile::decodeName(named);
        WalkFailure failure;
        std::optional<Place> reached = Walker::reachIn(*outputFolder, name, true, &failure);
        if (!reached) {
            const QString what = QStringLiteral("its output %1").arg(shown);
            if (!failure.unfollowedLink.isEmpty())
                *refusal = failure.refusal(what, named);
            else if (failure.error == ENOENT || failure.error == ENOTDIR || failure.error == ELOOP)
                *refusal = QStringLiteral("%1 is a symbolic link that leads nowhere a file can be "
                                          "written")
                               .arg(what);
            else
                *refusal = QStringLiteral("%1 cannot be reached: %2").arg(shown, failure.text());
            return std::nullopt;
        }
        place = std::move(*reached);
    } else {
        // The file the input is, or leads to: the one checked, which svgo reads.
        place = Place{input.fileFolder, input.fileName, input.file};
    }
    Target target;
    const QByteArray path = place.path();
    target.path = QFile::decodeName(path);
    target.folder = place.folder;
    target.name = place.name;
    // svgo is given the input by its own name, but a result put at a path that Qt shows with
    // U+FFFD could not be shown, nor found again by the user's next run.
    if (!path.isValidUtf8()) {
        *refusal = QStringLiteral("it leads to a path that is not valid UTF-8, so it cannot be "
                                  "passed to svgo (the file system holds it as %1)")
                       .arg(escapedFileName(path));
        return std::nullopt;
    }
    if (place.status) {
        const struct stat &status = *place.status;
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
        if (::faccessat(place.folder.fd(), place.name.constData(), W_OK, AT_SYMLINK_NOFOLLOW) !=
            0) {
            // Permissions, or what they do not show: a file system mounted read-only.
            *refusal = errno != EROFS
                           ? QStringLiteral("%1 is not writable").arg(what)
                           : QStringLiteral("%1 cannot be written: %2").arg(what, errorText(errno));
            return std::nullopt;
        }
        // In a folder with the sticky bit (a shared one, as /tmp), only the owner of a file or
        // of the folder may replace it.
        struct stat parent;
        if (::geteuid() != 0 && status.st_uid != ::geteuid() &&
            ::fstat(place.folder.fd(), &parent) == 0 && (parent.st_mode & S_ISVTX) &&
            parent.st_uid != ::geteuid()) {
            *refusal = QStringLiteral("%1 belongs to another user and lies in %2, a shared folder "
                                      "with the sticky bit set, where only its owner may replace "
                                      "it")
                           .arg(what, QFile::decodeName(place.folder.path));
            return std::nullopt;
        }
        target.before = stampOf(status);
    }
    return target;
}

std::optional<QString> moveResult(qint64 position, const Target &target, const Inputs &inputs)
{
    StagingFolder &staging = *target.staging;
    const QString leftAlone = target.before
                                  ? QStringLiteral("%1 was left as it is").arg(target.path)
                                  : QStringLiteral("nothing was written to %1").arg(target.path);
    if (const std::optional<QString> changed = staging.changedBySomeoneElse())
        return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
    if (const std::optional<QString> changed = inputs.linkChanged(position))
        return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
    // Where the target is the input's own file, it is checked below as the target.
    const struct stat &read = inputs.at(position).file;
    if (!(target.before && target.before->device == read.st_dev &&
          target.before->inode == read.st_ino)) {
        if (const std::optional<QString> changed = inputs.changedWhileRead(position))
            return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
    }
    QString unusable;
    const Descriptor result(staging.openResult(position, &unusable));
    if (result.get() < 0)
        return unusable;
    const int parent = staging.parentDescriptor();
    const QByteArray &name = target.name;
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
            // The other names of the file that are inputs too take the result as well: linked
            // into their private folders first, while each is still the file.
            QStringList missed;
            std::vector<OtherLink> others;
            for (const OtherName &other : target.otherNames) {
                OtherLink link{&other, false};
                struct stat named;
                if (::fstatat(other.folder.fd(), other.name.constData(), &named,
                              AT_SYMLINK_NOFOLLOW) != 0 ||
                    !(stampOf(named) == *target.before)) {
                    missed.append(QStringLiteral("%1 changed while svgo ran, so it was left as "
                                                 "it is")
                                      .arg(other.path));
                    continue;
                }
                // Handed out, so that it goes with the private folder if it is not used.
                other.staging->outputPath(other.position);
                link.linked =
                    ::linkat(staging.descriptor(), staged.constData(), other.staging->descriptor(),
                             StagingFolder::resultName(other.position).constData(), 0) == 0;
                if (!link.linked)
                    missed.append(QStringLiteral("%1 could not take it: %2")
                                      .arg(other.path, errorText(errno)));
                others.push_back(link);
            }
            if (const std::optional<QString> changed = staging.changedBySomeoneElse())
                return QStringLiteral("%1, so %2").arg(*changed, leftAlone);
            if (::renameat(staging.descriptor(), staged.constData(), parent, name.constData()) != 0)
                return QStringLiteral("%1 could not be replaced: %2")
                    .arg(target.path, errorText(errno));
            for (const OtherLink &link : others) {
                if (!link.linked)
                    continue;
                const OtherName &other = *link.name;
                const QByteArray otherStaged = StagingFolder::resultName(other.position);
                struct stat named;
                // Its link count, and so its change time, changed with the replacement above.
                const bool same = ::fstatat(other.folder.fd(), other.name.constData(), &named,
                                            AT_SYMLINK_NOFOLLOW) == 0 &&
                                  named.st_dev == target.before->device &&
                                  named.st_ino == target.before->inode;
                if (!same || ::renameat(other.staging->descriptor(), otherStaged.constData(),
                                        other.folder.fd(), other.name.constData()) != 0) {
                    missed.append(same ? QStringLiteral("%1 could not take it: %2")
                                             .arg(other.path, errorText(errno))
                                       : QStringLiteral("%1 changed while svgo ran, so it was "
                                                        "left as it is")
                                             .arg(other.path));
                    ::unlinkat(other.staging->descriptor(), otherStaged.constData(), 0);
                }
            }
            if (!missed.isEmpty())
                return QStringLiteral("%1 holds svgo's result, but its other name %2")
                    .arg(target.path, missed.join(QStringLiteral("; its other name ")));
            return std::nullopt;
        }
        // The owner or an attribute cannot be kept on a new file: the file itself takes the
        // result, and with it every other name of the file.
        if (status.st_nlink > nlink_t(1 + target.otherNames.size()))
            return QStringLiteral("%1 has other hard links, which would take svgo's result too, "
                                  "so it was left as it is")
                .arg(target.path);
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
                    RENAME_NOREPLACE) == 0)
        return std::nullopt;
    int error = errno;
    // A file system that cannot refuse to replace in a rename (NFS, some FUSE ones): a hard link
    // refuses to replace, and the private name then goes.
    if (error == EINVAL || error == ENOSYS) {
        if (::linkat(staging.descriptor(), staged.constData(), parent, name.constData(), 0) == 0) {
            ::unlinkat(staging.descriptor(), staged.constData(), 0);
            return std::nullopt;
        }
        error = errno;
        // Nor hard links.
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
            return copyIntoNewFile(result.get(), parent, name, target.path, appearedText);
    }
    if (error == EEXIST)
        return appearedText;
    return QStringLiteral("%1 could not be written: %2").arg(target.path, errorText(error));
}

QHash<qint64, QString> flushResults(const StagingFolder &folder, const QList<qint64> &positions)
{
    QHash<qint64, QString> failed;
    // A few hundred at a time, each started on its way to disk before any is waited for, so that
    // the waits overlap; fewer where the run keeps as many descriptors as it may (see `kept`).
    constexpr size_t chunk = 256;
    std::vector<std::pair<qint64, std::unique_ptr<Descriptor>>> open;
    auto waitForOpen = [&] {
        for (const auto &[position, result] : open) {
            if (::fdatasync(result->get()) != 0)
                failed.insert(position, errorText(errno));
        }
        open.clear();
    };
    for (const qint64 position : positions) {
        if (open.size() == chunk)
            waitForOpen();
        QString error;
        int fd = kept(folder.openResult(position, &error));
        if (fd < 0 && error.isEmpty()) {
            // Opened, but kept back for the rest of the application: the ones open go first,
            // and this one is opened alone, for a moment.
            waitForOpen();
            fd = folder.openResult(position, &error);
        }
        auto result = std::make_unique<Descriptor>(fd);
        if (result->get() < 0) {
            failed.insert(position, error);
            continue;
        }
        ::sync_file_range(result->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        open.emplace_back(position, std::move(result));
    }
    waitForOpen();
    return failed;
}

std::optional<QString> flushTargetFolder(const StagingFolder &folder)
{
    // The parent is held O_PATH, which cannot be flushed; a folder this user may not list (-wx)
    // cannot be opened otherwise, and then its whole file system is.
    const Descriptor parent(
        ::openat(folder.parentDescriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0 ? ::fsync(parent.get()) != 0 : ::syncfs(folder.descriptor()) != 0)
        return errorText(errno);
    return std::nullopt;
}

} // namespace optimizerdetail
