// Which inputs svgo may be given. svgo takes a folder for a folder of files to optimize and waits
// on a named pipe until something writes into it; neither is an SVG file, and both would hold up
// or disturb the whole batch, so they are refused before svgo starts, as are missing files.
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
#include <sys/stat.h>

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

std::optional<QString> inputRefusal(const QString &path, qint64 *size)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    if (path.isEmpty() || ::stat(encoded.constData(), &status) != 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        if (error != ENOENT && error != ENOTDIR)
            return QStringLiteral("it cannot be read: %1")
                .arg(QString::fromLocal8Bit(std::strerror(error)));
        if (path.contains(QChar::ReplacementCharacter)) {
            if (const std::optional<QByteArray> onDisk = nameOnDisk(path))
                return QStringLiteral("its name is not valid UTF-8, so it cannot be passed to "
                                      "svgo (the file system holds it as %1)")
                    .arg(escapedFileName(*onDisk));
        }
        struct stat link;
        if (!path.isEmpty() && ::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("it is a symbolic link to a file that does not exist");
        return QStringLiteral("there is no such file");
    }
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("it is a named pipe (FIFO), not a file");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (size)
        *size = qint64(status.st_size);
    return std::nullopt;
}

struct OutputClaims::State
{
    // A file: its device and inode.
    using Identity = std::pair<quint64, quint64>;

    QStringList inputs;
    // The file each input names, when it is a regular file.
    QList<std::optional<Identity>> identities;
    // The first input of each file.
    QHash<Identity, qsizetype> inputOf;
    // The first input whose output each path is.
    QHash<QString, qsizetype> claimed;
};

OutputClaims::OutputClaims(const QStringList &inputs) : m_state(std::make_shared<State>())
{
    m_state->inputs = inputs;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        struct stat status;
        std::optional<State::Identity> identity;
        if (::stat(QFile::encodeName(inputs.at(i)).constData(), &status) == 0 &&
            S_ISREG(status.st_mode)) {
            identity = State::Identity(status.st_dev, status.st_ino);
            if (!m_state->inputOf.contains(*identity))
                m_state->inputOf.insert(*identity, i);
        }
        m_state->identities.append(identity);
    }
}

std::optional<QString> OutputClaims::claim(qsizetype position, const Target &target)
{
    const QString &input = m_state->inputs.at(position);
    // Reached through a link, a name that is not UTF-8 comes back with U+FFFD in it: it names
    // another file, or none, and the result would be written beside the real one, or nowhere.
    if (target.path.contains(QChar::ReplacementCharacter) && !target.before) {
        const QString folder = QFileInfo(target.path).path();
        std::optional<QByteArray> onDisk = nameOnDisk(target.path);
        struct stat status;
        const bool folderIsThere = ::stat(QFile::encodeName(folder).constData(), &status) == 0;
        if (!onDisk && !folderIsThere) {
            if (const std::optional<QByteArray> folderOnDisk = nameOnDisk(folder))
                onDisk = *folderOnDisk + '/' + QFile::encodeName(QFileInfo(target.path).fileName());
        }
        if (onDisk || !folderIsThere) {
            QString refusal = QStringLiteral("it leads to a path that is not valid UTF-8, so it "
                                             "cannot be passed to svgo");
            if (onDisk)
                refusal += QStringLiteral(" (the file system holds it as %1)")
                               .arg(escapedFileName(*onDisk));
            return refusal;
        }
    }
    const std::optional<State::Identity> &own = m_state->identities.at(position);
    if (target.before) {
        const State::Identity at(target.before->device, target.before->inode);
        if (const auto owner = m_state->inputOf.constFind(at);
            owner != m_state->inputOf.cend() && !(own && *own == at)) {
            const QString &ownerInput = m_state->inputs.at(*owner);
            QString refusal =
                QStringLiteral("its output %1 is also an input of this run").arg(target.path);
            if (QDir::cleanPath(ownerInput) != target.path)
                refusal += QStringLiteral(", listed as %1").arg(ownerInput);
            return refusal + QStringLiteral(", and is left to that input");
        }
    }
    if (const auto first = m_state->claimed.constFind(target.path);
        first != m_state->claimed.cend()) {
        const QString &firstInput = m_state->inputs.at(*first);
        if (firstInput == input)
            return QStringLiteral("it is listed more than once, and its output %1 is written "
                                  "once, from the first")
                .arg(target.path);
        if (own && m_state->identities.at(*first) == own)
            return QStringLiteral("it is listed more than once (also as %1), and its output %2 "
                                  "is written once, from the first")
                .arg(firstInput, target.path);
        return QStringLiteral("its output %1 is also the output of %2, which is optimized "
                              "instead")
            .arg(target.path, firstInput);
    }
    m_state->claimed.insert(target.path, position);
    return std::nullopt;
}

} // namespace optimizerdetail
