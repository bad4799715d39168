// Which inputs svgo may be given, and how. svgo takes a folder for a folder of files to optimize
// and waits on a named pipe until something writes into it; neither is an SVG file, and both would
// hold up or disturb the whole batch, so they are refused before svgo starts, as are missing files.
//
// svgo resolves the path it is given when it starts, and by then another user who may write into
// a folder on the way could have renamed it, or switched a link, to have svgo read a drawing of
// theirs whose result then replaces the user's file. So svgo is given each input through our
// descriptor of the folder where it was checked, by its own name; and a link of another name than
// its file through a private link of ours, of the link's name, to the file it led to.
//
// File names reach us as UTF-16: Qt decodes the bytes the file system holds as UTF-8 and puts
// U+FFFD in place of any that are not. Such a path names no file any more, and svgo, which takes
// its arguments as UTF-8 too, could not be given the real name either; the message shows the
// name as the file system holds it.

#include "app/core/OptimizerPrivate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optimizerdetail {

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes there are not one.
qsizetype utf8SequenceLength(const QByteArray &bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes.at(at));
    qsizetype length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > bytes.size())
        return 0;
    // Overlong forms and surrogates are caught by the full check.
    return bytes.mid(at, length).isValidUtf8() ? length : 0;
}

// Finds, component by component, the bytes of the file that Qt shows as `path`: a component that
// does not exist as it is encoded is looked up among the names of its folder that are not UTF-8
// but read as it. No value when no such file is found.
std::optional<QByteArray> nameOnDisk(const QString &path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    QByteArray found = "/";
    bool changed = false;
    for (const QString &component : path.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray prefix = found.endsWith('/') ? found : found + '/';
        const QByteArray encoded = QFile::encodeName(component);
        struct stat status;
        if (::lstat((prefix + encoded).constData(), &status) == 0) {
            found = prefix + encoded;
            continue;
        }
        DIR *folder = ::opendir(found.constData());
        if (!folder)
            return std::nullopt;
        std::optional<QByteArray> match;
        while (const dirent *entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (!name.isValidUtf8() && QString::fromUtf8(name) == component) {
                match = name;
                break;
            }
        }
        ::closedir(folder);
        if (!match)
            return std::nullopt;
        found = prefix + *match;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return found;
}

} // namespace

QString escapedFileName(const QByteArray &name)
{
    QString shown;
    qsizetype at = 0;
    while (at < name.size()) {
        const qsizetype length = utf8SequenceLength(name, at);
        const auto byte = static_cast<unsigned char>(name.at(at));
        if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F))) {
            shown +=
                QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
            ++at;
            continue;
        }
        shown += QString::fromUtf8(name.mid(at, length));
        at += length;
    }
    return shown;
}

namespace {

// Why there is nothing at the listed `path` svgo could be given.
QString missingText(const QString &path)
{
    if (path.contains(QChar::ReplacementCharacter)) {
        if (const std::optional<QByteArray> onDisk = nameOnDisk(path))
            return QStringLiteral(
                       "its name is not valid UTF-8, so it cannot be passed to svgo (the "
                       "file system holds it as %1)")
                .arg(escapedFileName(*onDisk));
    }
    return QStringLiteral("there is no such file");
}

bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

Inputs::Inputs(QStringList paths)
    : m_paths(std::move(paths)), m_inputs(static_cast<size_t>(m_paths.size()))
{
}

Inputs::~Inputs()
{
    for (size_t k = 0; k < m_linkFolders.size(); ++k) {
        for (const QByteArray &name : std::as_const(m_linkNames[qsizetype(k)]))
            ::unlinkat(m_linkFolders[k]->descriptor(), name.constData(), 0);
    }
}

std::optional<QString> Inputs::check(qsizetype position, qint64 *size)
{
    const QString &path = m_paths.at(position);
    if (path.isEmpty())
        return QStringLiteral("there is no such file");
    WalkFailure failure;
    const std::optional<Place> place = m_walker.reach(QFile::encodeName(path), false, &failure);
    if (!place) {
        if (!failure.unfollowedLink.isEmpty())
            return failure.refusal(QStringLiteral("it"), QByteArray());
        if (isMissing(failure.error))
            return missingText(path);
        return QStringLiteral("it cannot be read: %1").arg(failure.text());
    }
    if (!place->status)
        return missingText(path);
    Input input;
    input.folder = place->folder;
    input.name = place->name;
    Place file = *place;
    if (S_ISLNK(place->status->st_mode)) {
        input.link = stampOf(*place->status);
        const std::optional<Place> followed =
            Walker::reachIn(place->folder, place->name, true, &failure);
        if (!followed && !failure.unfollowedLink.isEmpty())
            return failure.refusal(QStringLiteral("it"), place->path());
        if (!followed && !isMissing(failure.error))
            return QStringLiteral("it cannot be read: %1").arg(failure.text());
        if (!followed || !followed->status)
            return QStringLiteral("it is a symbolic link to a file that does not exist");
        file = *followed;
    }
    const struct stat &status = *file.status;
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("it is a named pipe (FIFO), not a file");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    input.fileFolder = file.folder;
    input.fileName = file.name;
    input.file = status;
    // The folder svgo reads it through.
    int through = input.folder.fd();
    if (!input.link) {
        input.given = input.folder.reachedAt(input.name);
    } else if (input.fileName == input.name) {
        through = input.fileFolder.fd();
        input.given = input.fileFolder.reachedAt(input.fileName);
    } else {
        QString error;
        if (const std::optional<QString> refusal = linkThrough(input, &through, &error))
            return refusal;
    }
    const QByteArray givenFolder =
        QFile::encodeName(input.given.left(input.given.lastIndexOf(u'/') + 1));
    if (!m_byGivenFolder.contains(givenFolder)) {
        // svgo reaches the folder through our descriptor: it must lead there.
        struct stat held;
        struct stat reached;
        if (::fstat(through, &held) != 0 || ::stat(givenFolder.constData(), &reached) != 0 ||
            held.st_dev != reached.st_dev || held.st_ino != reached.st_ino)
            return QStringLiteral("this process's descriptors cannot be reached under /proc, "
                                  "where svgo would read it");
    }
    m_byGivenFolder[givenFolder].append(position);
    m_inputs[size_t(position)] = std::move(input);
    if (size)
        *size = qint64(status.st_size);
    return std::nullopt;
}

// svgo takes the name of a file from the path it is given: a link of another name than its file is
// read through a link of ours of its name, in a private folder, to the file it led to when checked.
std::optional<QString> Inputs::linkThrough(Input &input, int *through, QString *error)
{
    size_t k = 0;
    while (k < m_linkFolders.size() && m_linkNames.at(qsizetype(k)).contains(input.name))
        ++k;
    if (k == m_linkFolders.size()) {
        std::unique_ptr<StagingFolder> folder =
            textStagingFolder(error, m_linkFolders.empty() ? nullptr : m_linkFolders.front().get());
        if (!folder)
            return QStringLiteral("it is a symbolic link, and no private folder to read it "
                                  "through could be made: %1")
                .arg(*error);
        m_linkFolders.push_back(std::move(folder));
        m_linkNames.append(QSet<QByteArray>());
    }
    const QByteArray target =
        QFile::encodeName(
            QStringLiteral("/proc/%1/fd/%2/").arg(::getpid()).arg(input.fileFolder.fd())) +
        input.fileName;
    const int folder = m_linkFolders[k]->descriptor();
    if (::symlinkat(target.constData(), folder, input.name.constData()) != 0)
        return QStringLiteral("it is a symbolic link, and no link to read it through could be "
                              "made in %1: %2")
            .arg(m_linkFolders[k]->path(), errorText(errno));
    m_linkNames[qsizetype(k)].insert(input.name);
    *through = folder;
    input.given = QStringLiteral("/proc/%1/fd/%2/").arg(::getpid()).arg(folder) +
                  QFile::decodeName(input.name);
    return std::nullopt;
}

std::optional<QString> Inputs::linkChanged(qsizetype position) const
{
    const Input &input = at(position);
    if (!input.link)
        return std::nullopt;
    const QString changed =
        QStringLiteral("%1 is a symbolic link that changed while svgo ran").arg(listed(position));
    struct stat now;
    if (::fstatat(input.folder.fd(), input.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(stampOf(now) == *input.link))
        return changed;
    WalkFailure failure;
    std::optional<Place> followed;
    {
        // The run may keep as many descriptors as it may have: this look needs a few more.
        const BriefDescriptors brief;
        followed = Walker::reachIn(input.folder, input.name, true, &failure);
    }
    // What keeps it from being followed says nothing of the link.
    if (!followed &&
        (failure.error == EMFILE || failure.error == ENFILE || failure.error == ENOMEM))
        return QStringLiteral("where %1 leads could not be looked at again after svgo ran: %2")
            .arg(listed(position), failure.text());
    if (!followed)
        return changed;
    if (followed->status && followed->status->st_dev == input.file.st_dev &&
        followed->status->st_ino == input.file.st_ino)
        return std::nullopt;
    // Where it still leads to the place it led to, the file there changed, not the link (saved
    // anew, as editors save): the checks of that file say so.
    struct stat reached;
    struct stat checked;
    if (followed->name == input.fileName && ::fstat(followed->folder.fd(), &reached) == 0 &&
        ::fstat(input.fileFolder.fd(), &checked) == 0 && reached.st_dev == checked.st_dev &&
        reached.st_ino == checked.st_ino)
        return std::nullopt;
    return changed;
}

std::optional<QString> Inputs::changedWhileRead(qsizetype position) const
{
    const Input &input = at(position);
    struct stat now;
    if (::fstatat(input.fileFolder.fd(), input.fileName.constData(), &now, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        stampOf(now) == stampOf(input.file))
        return std::nullopt;
    if (!input.link)
        return QStringLiteral("%1 changed while svgo ran").arg(listed(position));
    return QStringLiteral("%1, which %2 leads to, changed while svgo ran")
        .arg(QFile::decodeName(input.fileFolder.pathOf(input.fileName)), listed(position));
}

QByteArray Inputs::asListed(const QByteArray &text) const
{
    static const QByteArray proc = "/proc/";
    if (!text.contains(proc))
        return text;
    QByteArray shown;
    qsizetype from = 0;
    for (qsizetype found = text.indexOf(proc); found >= 0; found = text.indexOf(proc, found)) {
        // "/proc/<pid>/fd/<n>/": the folder part of the paths svgo was given.
        const qsizetype slash = text.indexOf('/', text.indexOf("/fd/", found) + 4);
        const auto inputs = slash < 0
                                ? m_byGivenFolder.cend()
                                : m_byGivenFolder.constFind(text.mid(found, slash + 1 - found));
        qsizetype matched = -1;
        qsizetype length = 0;
        if (inputs != m_byGivenFolder.cend()) {
            for (const qsizetype position : *inputs) {
                const QByteArray given = QFile::encodeName(at(position).given);
                if (given.size() > length && text.mid(found, given.size()) == given) {
                    matched = position;
                    length = given.size();
                }
            }
        }
        if (matched < 0) {
            found += proc.size();
            continue;
        }
        shown += text.mid(from, found - from) + QFile::encodeName(listed(matched));
        found += length;
        from = found;
    }
    return shown + text.mid(from);
}

struct OutputClaims::State
{
    // A file: its device and inode.
    using Identity = std::pair<quint64, quint64>;

    QStringList inputs;
    // The file each checked input reads.
    QHash<qsizetype, Identity> identities;
    // The first input of each file.
    QHash<Identity, qsizetype> inputOf;
    // The first input whose output each file (by identity) or new file (by path) is.
    QHash<Identity, qsizetype> claimedFiles;
    QHash<QString, qsizetype> claimedPaths;
};

OutputClaims::OutputClaims(const Inputs &inputs, const QList<qint64> &positions)
    : m_state(std::make_shared<State>())
{
    for (const qint64 position : positions) {
        const struct stat &file = inputs.at(position).file;
        const State::Identity identity(file.st_dev, file.st_ino);
        m_state->identities.insert(position, identity);
        if (!m_state->inputOf.contains(identity))
            m_state->inputOf.insert(identity, position);
    }
    for (qsizetype i = 0; i < inputs.listedCount(); ++i)
        m_state->inputs.append(inputs.listed(i));
}

std::optional<QString> OutputClaims::claim(qsizetype position, const Target &target,
                                           std::optional<qsizetype> *sameFileAs)
{
    const QString &input = m_state->inputs.at(position);
    const std::optional<State::Identity> own =
        m_state->identities.contains(position)
            ? std::make_optional(m_state->identities.value(position))
            : std::nullopt;
    std::optional<State::Identity> at;
    if (target.before) {
        at = State::Identity(target.before->device, target.before->inode);
        if (const auto owner = m_state->inputOf.constFind(*at);
            owner != m_state->inputOf.cend() && !(own && *own == *at)) {
            const QString &ownerInput = m_state->inputs.at(*owner);
            QString refusal =
                QStringLiteral("its output %1 is also an input of this run").arg(target.path);
            if (QDir::cleanPath(ownerInput) != target.path)
                refusal += QStringLiteral(", listed as %1").arg(ownerInput);
            return refusal + QStringLiteral(", and is left to that input");
        }
    }
    // An output that is there is known by its device and inode, so that a hard link or a bind
    // mount of it is the same output; a new one by its path.
    const auto first = at ? m_state->claimedFiles.constFind(*at) : m_state->claimedFiles.cend();
    const auto firstByPath =
        at ? m_state->claimedPaths.cend() : m_state->claimedPaths.constFind(target.path);
    if (first != m_state->claimedFiles.cend() || firstByPath != m_state->claimedPaths.cend()) {
        const qsizetype firstPosition =
            first != m_state->claimedFiles.cend() ? *first : *firstByPath;
        const QString &firstInput = m_state->inputs.at(firstPosition);
        if (firstInput == input)
            return QStringLiteral("it is listed more than once, and its output %1 is written "
                                  "once, from the first")
                .arg(target.path);
        if (own && m_state->identities.value(firstPosition) == *own) {
            if (sameFileAs)
                *sameFileAs = firstPosition;
            return QStringLiteral("it is listed more than once (also as %1), and its output %2 "
                                  "is written once, from the first")
                .arg(firstInput, target.path);
        }
        return QStringLiteral("its output %1 is also the output of %2, which is optimized "
                              "instead")
            .arg(target.path, firstInput);
    }
    if (at)
        m_state->claimedFiles.insert(*at, position);
    else
        m_state->claimedPaths.insert(target.path, position);
    return std::nullopt;
}

} // namespace optimizerdetail
