// The lock file between programs writing one store file.
//
// Kernel locks (flock, fcntl) cannot be used: a stopped process keeps them for as long as it stays
// stopped, so nobody could ever take its lock over. The lock is the file's existence instead,
// created exclusively, and a holder that is gone, stopped or hung is recognised from the file's
// contents and age.
#include "platform/foundation/PlistDocument.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::plistdocument {

namespace {

struct Holder
{
    qint64 pid = 0;
    QString host;
    QByteArray token;
};

QByteArray readSmallFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

Holder parseHolder(const QByteArray &content)
{
    Holder holder;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() >= 3) {
        holder.pid = lines.at(0).toLongLong();
        holder.host = QString::fromUtf8(lines.at(1));
        holder.token = lines.at(2);
    }
    return holder;
}

QString hostName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

/// The state letter of a process on this host ('R', 'S', 'T' for stopped, 'Z' for a zombie...),
/// or 0 when it does not exist.
char processState(qint64 pid)
{
    if (pid <= 0)
        return 0;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return 0;
    // The state follows the command name, which is in parentheses and may hold anything.
    const QByteArray stat = readSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return '?';
    return stat.at(close + 2);
}

qint64 ageMs(const struct stat &st)
{
    const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::currentMSecsSinceEpoch() - modified;
}

/// This host in the names of temporary files: a stable hash of its name (FNV-1a), in 8 hex digits,
/// since a host name may hold any character.
QByteArray hostId()
{
    static const QByteArray id = [] {
        quint32 hash = 2166136261u;
        for (const char c : hostName().toUtf8()) {
            hash ^= quint8(c);
            hash *= 16777619u;
        }
        return QByteArray::number(hash, 16).rightJustified(8, '0');
    }();
    return id;
}

bool isHex(QByteArrayView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// The writer of a temporary file, from the part of its name after ".new-":
/// "<pid>-<host id>-<token>". Earlier versions named it "<16 hex digits>" only; then `known` is
/// true and nothing else is set.
struct TemporaryFileWriter
{
    bool known = false;
    qint64 pid = 0;
    QByteArray host;
    QByteArray token;
};

TemporaryFileWriter parseTemporaryFileSuffix(const QByteArray &suffix)
{
    TemporaryFileWriter writer;
    if (isHex(suffix, 16)) {
        writer.known = true;
        return writer;
    }
    const QList<QByteArray> parts = suffix.split('-');
    bool numeric = false;
    if (parts.size() != 3 || !isHex(parts.at(1), 8) || !isHex(parts.at(2), 16))
        return writer;
    writer.pid = parts.at(0).toLongLong(&numeric);
    if (!numeric || writer.pid <= 0)
        return writer;
    writer.known = true;
    writer.host = parts.at(1);
    writer.token = parts.at(2);
    return writer;
}

bool hasEnded(char state)
{
    return state == 0 || state == 'Z' || state == 'X';
}

} // namespace

QString temporaryFilePath(const QString &target, const QByteArray &token)
{
    return target + QStringLiteral(".new-") + QString::number(qint64(::getpid())) +
           QLatin1Char('-') + QString::fromLatin1(hostId()) + QLatin1Char('-') +
           QString::fromLatin1(token);
}

FileLock::FileLock(const QString &lockFilePath) : m_path(lockFilePath)
{
    const quint64 random = QRandomGenerator::global()->generate64();
    m_token = QByteArray::number(random, 16).rightJustified(16, '0');
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::lock(int waitMs, QString *error)
{
    if (m_held)
        return true;
    QDeadlineTimer deadline(waitMs);
    int pauseMs = 2;
    for (;;) {
        switch (tryOnce(error)) {
        case Attempt::Taken:
            m_held = true;
            return true;
        case Attempt::Failed:
            return false;
        case Attempt::Busy:
            break;
        }
        if (takeOverIfStale())
            continue;
        if (deadline.hasExpired()) {
            const Holder holder = parseHolder(readSmallFile(QFile::encodeName(m_path)));
            if (error)
                *error = holder.pid > 0 ? QStringLiteral("another program (process %1 on %2) "
                                                         "holds its lock; will try again")
                                              .arg(holder.pid)
                                              .arg(holder.host)
                                        : QStringLiteral("another program holds its lock; will "
                                                         "try again");
            return false;
        }
        QThread::msleep(
            ulong(std::min<qint64>(pauseMs, std::max<qint64>(1, deadline.remainingTime()))));
        pauseMs = std::min(pauseMs * 2, 100);
    }
}

FileLock::Attempt FileLock::tryOnce(QString *error)
{
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return Attempt::Busy;
        if (error)
            *error = QStringLiteral("cannot create the lock file %1: %2")
                         .arg(m_path, qt_error_string(errno));
        return Attempt::Failed;
    }
    const QByteArray content =
        QByteArray::number(qint64(::getpid())) + '\n' + hostName().toUtf8() + '\n' + m_token + '\n';
    ssize_t n;
    do {
        n = ::write(fd, content.constData(), size_t(content.size()));
    } while (n < 0 && errno == EINTR);
    const int code = n < 0 ? errno : (n == content.size() ? 0 : ENOSPC);
    ::close(fd);
    if (code != 0) {
        ::unlink(native.constData());
        if (error)
            *error = QStringLiteral("cannot create the lock file %1: %2")
                         .arg(m_path, qt_error_string(code));
        return Attempt::Failed;
    }
    return Attempt::Taken;
}

bool FileLock::takeOverIfStale()
{
    const QByteArray native = QFile::encodeName(m_path);
    struct stat before;
    if (::lstat(native.constData(), &before) != 0)
        return errno == ENOENT; // released meanwhile: try again at once
    const Holder holder = parseHolder(readSmallFile(native));
    const qint64 age = ageMs(before);
    QString why;
    if (age > staleAfterMs) {
        why = QStringLiteral("it is %1 s old").arg(age / 1000);
    } else if (holder.pid > 0 && holder.host == hostName()) {
        // A process that is stopped cannot finish its write until someone continues it, which
        // may be never: waiting for it would only make this program hang as well. When it goes
        // on, it sees that its lock was taken over and writes nothing.
        switch (processState(holder.pid)) {
        case 0:
            why = QStringLiteral("its process %1 is gone").arg(holder.pid);
            break;
        case 'T':
        case 't':
            why = QStringLiteral("its process %1 is stopped").arg(holder.pid);
            break;
        case 'Z':
        case 'X':
            why = QStringLiteral("its process %1 has ended").arg(holder.pid);
            break;
        default:
            break;
        }
    }
    if (why.isEmpty())
        return false;

    // Move exactly the file that was judged out of the way: if a fresh lock replaced it
    // meanwhile, the rename catches that one instead, and it goes back.
    const QByteArray aside = native + ".stale-" + m_token;
    if (::rename(native.constData(), aside.constData()) != 0)
        return errno == ENOENT;
    struct stat moved;
    const bool same = ::lstat(aside.constData(), &moved) == 0 && moved.st_ino == before.st_ino &&
                      moved.st_dev == before.st_dev &&
                      parseHolder(readSmallFile(aside)).token == holder.token;
    if (!same) {
        // Put the fresh lock back; should yet another one exist by now, the fresh holder finds
        // out through isStillHeld() and does not write.
        (void)::link(aside.constData(), native.constData());
        ::unlink(aside.constData());
        return false;
    }
    ::unlink(aside.constData());
    qCWarning(lcStore).noquote() << "Took over the lock" << m_path << "because" << why;
    if (!holder.token.isEmpty())
        m_tookOverFrom.append(holder.token);
    return true;
}

void FileLock::removeLeftoverFiles(const QString &target) const
{
    if (!m_held)
        return;
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QStringLiteral(".new-");
    const QDir folder = info.dir();
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        const TemporaryFileWriter writer =
            parseTemporaryFileSuffix(name.mid(prefix.size()).toUtf8());
        if (!writer.known)
            continue; // not a file this store makes
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            continue;
        // Nobody else may write while this lock is held: a fresh file of a live writer belongs to
        // one that will find its lock lost, and removes it itself.
        // Earlier versions named their files without the token: any of them may be the one of
        // a holder this lock was taken over from.
        const bool tookOver = writer.token.isEmpty() ? !m_tookOverFrom.isEmpty()
                                                     : m_tookOverFrom.contains(writer.token);
        const bool gone =
            writer.host == hostId() && writer.pid > 0 && hasEnded(processState(writer.pid));
        if (tookOver || gone || ageMs(st) > staleAfterMs) {
            if (::unlink(native.constData()) == 0)
                qCDebug(lcStore).noquote() << "Removed the leftover temporary file" << name;
        }
    }
}

bool FileLock::isStillHeld() const
{
    return m_held && parseHolder(readSmallFile(QFile::encodeName(m_path))).token == m_token;
}

void FileLock::unlock()
{
    if (!m_held)
        return;
    m_held = false;
    if (parseHolder(readSmallFile(QFile::encodeName(m_path))).token == m_token)
        ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace platform::plistdocument
