// How the optimizer finds the files it works on. A path is walked one name at a time, each name
// opened (O_PATH, O_NOFOLLOW) relative to the folder before it, so that the folders reached stay
// the ones that were checked: svgo reads through them, private folders are made in them and
// results are moved into them, whatever another user renames meanwhile in a folder both may write
// into. Symbolic links are followed here, one by one, under the rule the kernel applies to svgo
// when fs.protected_symlinks is on.

#include "app/core/OptimizerPrivate.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optimizerdetail {

namespace {

// As the kernel: a path that takes more links than this is a loop.
constexpr int mostLinks = 40;

std::deque<QByteArray> namesOf(const QByteArray &path)
{
    std::deque<QByteArray> names;
    for (const QByteArray &name : path.split('/')) {
        if (!name.isEmpty() && name != ".")
            names.push_back(name);
    }
    return names;
}

QByteArray parentPath(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

std::optional<Folder> openFolder(const char *path, const QByteArray &shown, int *error)
{
    const int fd = kept(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    return Folder{std::make_shared<Descriptor>(fd), shown};
}

std::optional<Folder> rootFolder(int *error)
{
    return openFolder("/", "/", error);
}

std::optional<Folder> workingFolder(int *error)
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) {
        *error = errno;
        return std::nullopt;
    }
    return openFolder(".", QByteArray(buffer), error);
}

// Whether the kernel (fs.protected_symlinks) lets this user follow the link of `link` status in
// the folder open at `folder`.
bool mayFollow(int folder, const struct stat &link)
{
    struct stat status;
    if (::fstat(folder, &status) != 0)
        return false;
    const bool shared = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

// What the link open at `link` holds; no value, and `error`, when it cannot be read.
std::optional<QByteArray> linkText(int link, int *error)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link, "", text.data(), size_t(text.size()));
    if (size < 0 || size >= text.size()) {
        *error = size < 0 ? errno : ENAMETOOLONG;
        return std::nullopt;
    }
    text.resize(size);
    return text;
}

// Walks `names` from `start`. The last name's link is followed when `followLast`; the place is
// then what the link leads to. With `make`, a folder missing on the way, or at its end, is made.
std::optional<Place> walk(Folder start, std::deque<QByteArray> names, bool followLast,
                          WalkFailure *failure, bool make = false)
{
    auto fail = [failure](int error) -> std::optional<Place> {
        failure->error = error;
        return std::nullopt;
    };
    Folder current = std::move(start);
    int links = 0;
    while (!names.empty()) {
        const QByteArray name = names.front();
        names.pop_front();
        if (name == "..") {
            const int fd = kept(::openat(current.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (fd < 0)
                return fail(errno);
            current = Folder{std::make_shared<Descriptor>(fd), parentPath(current.path)};
            continue;
        }
        auto opened = std::make_shared<Descriptor>(
            kept(::openat(current.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
        if (opened->get() < 0 && errno == ENOENT && make) {
            if (::mkdirat(current.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
                return fail(errno);
            opened = std::make_shared<Descriptor>(
                kept(::openat(current.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
        }
        struct stat status;
        if (opened->get() < 0) {
            const int error = errno;
            if (error == ENOENT && names.empty())
                return Place{current, name, std::nullopt};
            return fail(error);
        }
        if (::fstat(opened->get(), &status) != 0)
            return fail(errno);
        const bool last = names.empty();
        if (S_ISLNK(status.st_mode) && (!last || followLast)) {
            if (!mayFollow(current.fd(), status)) {
                failure->error = EACCES;
                failure->unfollowedLink = current.pathOf(name);
                failure->linkFolder = current.path;
                return std::nullopt;
            }
            if (++links > mostLinks)
                return fail(ELOOP);
            int error = 0;
            const std::optional<QByteArray> text = linkText(opened->get(), &error);
            if (!text)
                return fail(error);
            if (text->isEmpty())
                return fail(ENOENT);
            if (text->startsWith('/')) {
                std::optional<Folder> root = rootFolder(&error);
                if (!root)
                    return fail(error);
                current = std::move(*root);
            }
            const std::deque<QByteArray> inner = namesOf(*text);
            names.insert(names.begin(), inner.begin(), inner.end());
            continue;
        }
        if (last)
            return Place{current, name, status};
        if (!S_ISDIR(status.st_mode))
            return fail(ENOTDIR);
        current = Folder{std::move(opened), current.pathOf(name)};
    }
    // No name at all: the starting folder itself.
    struct stat status;
    if (::fstat(current.fd(), &status) != 0)
        return fail(errno);
    return Place{current, ".", status};
}

// The folder that `place`, a folder reached by a walk, is.
std::optional<Folder> folderAt(const Place &place, WalkFailure *failure)
{
    if (!place.status) {
        failure->error = ENOENT;
        return std::nullopt;
    }
    if (!S_ISDIR(place.status->st_mode)) {
        failure->error = ENOTDIR;
        return std::nullopt;
    }
    if (place.name == ".")
        return place.folder;
    const int fd = kept(::openat(place.folder.fd(), place.name.constData(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) {
        failure->error = errno;
        return std::nullopt;
    }
    return Folder{std::make_shared<Descriptor>(fd), place.path()};
}

} // namespace

QByteArray Folder::pathOf(const QByteArray &name) const
{
    if (name == ".")
        return path;
    return path.endsWith('/') ? path + name : path + '/' + name;
}

QString Folder::reachedAt(const QByteArray &name) const
{
    return QStringLiteral("/proc/%1/fd/%2/").arg(::getpid()).arg(fd()) + QFile::decodeName(name);
}

QString WalkFailure::text() const
{
    if (unfollowedLink.isEmpty())
        return errorText(error);
    return QStringLiteral("a symbolic link of another user in %1, a shared folder with the sticky "
                          "bit set, which is not followed")
        .arg(QFile::decodeName(linkFolder));
}

QString WalkFailure::refusal(const QString &what, const QByteArray &path) const
{
    if (unfollowedLink.isEmpty() || unfollowedLink == path)
        return QStringLiteral("%1 is %2").arg(what, text());
    return QStringLiteral("%1 leads through %2, %3")
        .arg(what, QFile::decodeName(unfollowedLink), text());
}

std::optional<Place> Walker::reach(const QByteArray &path, bool followLast, WalkFailure *failure)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    // "a/b/" and "a/." name the folder itself; walked whole.
    if (name.isEmpty() || name == "." || name == "..") {
        const std::optional<Folder> folder = reachFolder(path, failure);
        if (!folder)
            return std::nullopt;
        struct stat status;
        if (::fstat(folder->fd(), &status) != 0) {
            failure->error = errno;
            return std::nullopt;
        }
        return Place{*folder, ".", status};
    }
    const QByteArray folderPath =
        slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1));
    const std::optional<Folder> folder = reachFolder(folderPath, failure);
    if (!folder)
        return std::nullopt;
    return reachIn(*folder, name, followLast, failure);
}

std::optional<Folder> Walker::reachFolder(const QByteArray &path, WalkFailure *failure, bool make)
{
    if (const auto known = m_folders.constFind(path); known != m_folders.cend())
        return *known;
    int error = 0;
    std::optional<Folder> start = path.startsWith('/') ? rootFolder(&error) : workingFolder(&error);
    if (!start) {
        failure->error = error;
        return std::nullopt;
    }
    const std::optional<Place> place = walk(std::move(*start), namesOf(path), true, failure, make);
    if (!place)
        return std::nullopt;
    std::optional<Folder> folder = folderAt(*place, failure);
    if (folder)
        m_folders.insert(path, *folder);
    return folder;
}

std::optional<Place> Walker::reachIn(const Folder &folder, const QByteArray &relative,
                                     bool followLast, WalkFailure *failure)
{
    return walk(folder, namesOf(relative), followLast, failure);
}

} // namespace optimizerdetail
