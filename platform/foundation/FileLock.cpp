// The lock file between programs writing one store file.
//
// Kernel locks (flock, fcntl) cannot be used: a stopped process keeps them for as long as it stays
// stopped, so nobody could ever take its lock over. The lock is the file's existence instead,
// created exclusively, and a holder that is gone, stopped or hung is recognised from the file's
// contents and age.
#include "platform/foundation/PlistDocument.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::plistdocument {

namespace {

struct Holder
{
    qint64 pid = 0;
    QString host;
    QByteArray token;
    /// Where `pid` means something ("<boot id>/<pid namespace>"); empty in locks of earlier
    /// versions.
    QByteArray space;
};

/// The first bytes of `name` in the folder `dir` (or of the path `name` for `AT_FDCWD`), never
/// through a link at that name, and without waiting for a FIFO's writer.
QByteArray readSmallFile(int dir, const QByteArray &name)
{
    const int fd =
        ::openat(dir, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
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

Holder parseHolder(const QByteArray &content)
{
    Holder holder;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() >= 3) {
        holder.pid = lines.at(0).toLongLong();
        holder.host = QString::fromUtf8(lines.at(1));
        holder.token = lines.at(2);
    }
    if (lines.size() >= 4)
        holder.space = lines.at(3);
    return holder;
}

/// This host's name as the lock file holds it: on a line of its own, so without line breaks
/// (or any other control character), which a host name may hold.
QString hostName()
{
    static const QString name = [] {
        QString text = QSysInfo::machineHostName();
        for (QChar &c : text) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char('?');
        }
        return text;
    }();
    return name;
}

/// Where this process's id means something: the boot of this machine (two machines that share a
/// host name, and a home folder over the network, differ in it) and the process-id namespace
/// (a sandbox or container sharing the configuration folder has its own). Empty when either
/// cannot be told; then no lock's process id is ever trusted.
QByteArray processSpace()
{
    static const QByteArray space = []() -> QByteArray {
        const QByteArray boot =
            readSmallFile(AT_FDCWD, "/proc/sys/kernel/random/boot_id").trimmed();
        char link[256];
        const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
        if (boot.isEmpty() || n <= 0)
            return {};
        return boot + '/' + QByteArray(link, n);
    }();
    return space;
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
    const QByteArray stat = readSmallFile(AT_FDCWD, "/proc/" + QByteArray::number(pid) + "/stat");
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
QByteArray hostIdOf(const QString &host)
{
    quint32 hash = 2166136261u;
    for (const char c : host.toUtf8()) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return QByteArray::number(hash, 16).rightJustified(8, '0');
}

QByteArray hostId()
{
    static const QByteArray id = hostIdOf(hostName());
    return id;
}

bool isHex(QByteArrayView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// True when the part of a temporary file's name after ".new-" is one this store gives:
/// "<pid>-<host id>-<token>", or "<16 hex digits>" in earlier versions.
bool isTemporaryFileSuffix(const QByteArray &suffix)
{
    if (isHex(suffix, 16))
        return true;
    const QList<QByteArray> parts = suffix.split('-');
    if (parts.size() != 3 || !isHex(parts.at(1), 8) || !isHex(parts.at(2), 16))
        return false;
    bool numeric = false;
    return parts.at(0).toLongLong(&numeric) > 0 && numeric;
}

/// The name under which a lock is moved out of the way (`kind` "stale" by a waiter taking it
/// over, "released" by its holder letting it go) by the program of `token`: like a temporary
/// file's, "<lock>.<kind>-<pid>-<host id>-<token>", so that one left by a program that was killed
/// on its way can be told and removed.
QByteArray asideName(const QByteArray &lock, const char *kind, const QByteArray &token)
{
    return lock + '.' + kind + '-' + QByteArray::number(qint64(::getpid())) + '-' + hostId() + '-' +
           token;
}

/// True when the part of such a name after "<kind>-" names a program of this host that is gone.
bool isLeftByAGoneProgram(const QByteArray &suffix)
{
    const QList<QByteArray> parts = suffix.split('-');
    if (parts.size() != 3 || parts.at(1) != hostId() || !isHex(parts.at(2), 16))
        return false;
    bool numeric = false;
    const qint64 pid = parts.at(0).toLongLong(&numeric);
    return numeric && pid > 0 && processState(pid) == 0;
}

/// The lines a holder writes into its lock file (see `tryOnce()`).
constexpr qsizetype holderLines = 4;

/// The line added to a lock file that was moved out of the way and put back.
constexpr char disturbedLine[] = "moved";

/// True when this process may make a file `size` bytes long. Past its file size limit the kernel
/// raises SIGXFSZ, which ends a program that does not ignore it, lock and all.
bool withinSizeLimit(qint64 size)
{
    struct rlimit limit;
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           rlim_t(size) <= limit.rlim_cur;
}

/// True when the lock file `st`, of `holder` and to be put back at `name` in `dir`, has its
/// second name only because its holder is making it: its temporary file, linked to the lock's name
/// a moment ago and not yet removed.
bool isInTheMaking(int dir, const QByteArray &name, const Holder &holder, const struct stat &st)
{
    if (st.st_nlink != 2 || holder.pid <= 0 || !isHex(holder.token, 16))
        return false;
    const QByteArray temporary = name + ".new-" + QByteArray::number(holder.pid) + '-' +
                                 hostIdOf(holder.host) + '-' + holder.token;
    return entryAt(dir, temporary) == identityOf(st);
}

/// Puts back at `name` in `dir` a lock file that was moved to `aside` by mistake (it turned out
/// not to be the one meant). While it was away another program may have taken the lock and
/// written: its holder may no longer trust it, so it is marked first (see `isStillHeld()`).
/// Should another lock have taken the place meanwhile, that one stays and the one moved aside is
/// gone: its holder finds that out as well. So it is when the mark cannot be written (a full
/// disk, a file size limit): a lock put back without it would be trusted.
void putBack(int dir, const QByteArray &aside, const QByteArray &name)
{
    // Not necessarily a lock: opening a FIFO that nobody reads must not wait for a reader, and
    // only a lock gets the mark, not another file that another user put in its place.
    const int fd = ::openat(dir, aside.constData(),
                            O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool unmarked = false;
    if (fd >= 0) {
        struct stat st;
        char buffer[1024];
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const ssize_t n = regular && st.st_size < 1024 ? ::read(fd, buffer, sizeof buffer) : -1;
        const Holder holder = n > 0 ? parseHolder(QByteArray(buffer, n)) : Holder();
        if (regular && st.st_nlink > 1 && !isInTheMaking(dir, name, holder, st)) {
            // A lock has no other name: this is a file that has, such as a document of the
            // user's that someone linked there. It is neither marked nor put back.
            unmarked = true;
        } else if (isHex(holder.token, 16)) {
            const QByteArray line = QByteArray(disturbedLine) + '\n';
            unmarked = !withinSizeLimit(st.st_size + line.size()) ||
                       ::write(fd, line.constData(), size_t(line.size())) != line.size();
        }
        ::close(fd);
    }
    if (!unmarked)
        (void)::linkat(dir, aside.constData(), dir, name.constData(), 0);
    ::unlinkat(dir, aside.constData(), 0);
}

/// When every wait for a lock ends, in `QDeadlineTimer::deadline()` terms.
std::atomic<qint64> lockWaitsEndBy{std::numeric_limits<qint64>::max()};

} // namespace

void endLockWaitsBy(const QDeadlineTimer &deadline)
{
    const qint64 by = deadline.deadline();
    qint64 current = lockWaitsEndBy.load();
    while (by < current && !lockWaitsEndBy.compare_exchange_weak(current, by)) {
    }
}

QByteArray temporaryFileName(const QByteArray &name, const QByteArray &token)
{
    return name + ".new-" + QByteArray::number(qint64(::getpid())) + '-' + hostId() + '-' + token;
}

QString temporaryFilePath(const QString &target, const QByteArray &token)
{
    return target + QStringLiteral(".new-") + QString::number(qint64(::getpid())) +
           QLatin1Char('-') + QString::fromLatin1(hostId()) + QLatin1Char('-') +
           QString::fromLatin1(token);
}

/// Touches the held lock file now and then, so that others see its holder at work.
struct FileLock::Refresher
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

FileLock::FileLock(const QString &lockFilePath)
    : m_folder(QFileInfo(lockFilePath).absolutePath()),
      m_name(QFile::encodeName(QFileInfo(lockFilePath).fileName())), m_path(lockFilePath)
{
    const quint64 random = QRandomGenerator::global()->generate64();
    m_token = QByteArray::number(random, 16).rightJustified(16, '0');
}

FileLock::FileLock(const Folder &folder, const QString &name)
    : m_folder(folder.duplicate()), m_name(QFile::encodeName(name)),
      m_path(folder.path() + QLatin1Char('/') + name)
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
    m_busy = false;
    m_wantedRoom = false;
    QDeadlineTimer deadline(waitMs);
    int pauseMs = 2;
    // A lock that looks stale is taken over, and the lock tried again at once; but a takeover
    // only once between two pauses, so that locks that keep coming cost the wait, not a loop.
    int takeovers = 0;
    bool retryingAfterTakeover = false;
    const auto tellTakeovers = [this, &takeovers] {
        if (takeovers > 1)
            qCWarning(lcStore).noquote() << "Took over the lock" << m_path << takeovers - 1
                                         << "more times while waiting for it";
    };
    for (;;) {
        if (lockWaitsEndBy.load() < deadline.deadline())
            deadline.setDeadline(lockWaitsEndBy.load());
        switch (tryOnce(error)) {
        case Attempt::Taken:
            m_held = true;
            startRefreshing();
            tellTakeovers();
            return true;
        case Attempt::Failed:
            tellTakeovers();
            return false;
        case Attempt::Busy:
            break;
        }
        if (!retryingAfterTakeover) {
            const Takeover takeover = takeOverIfStale(takeovers == 0);
            if (takeover == Takeover::TookOver)
                ++takeovers;
            if (takeover != Takeover::None) {
                retryingAfterTakeover = true;
                continue;
            }
        }
        retryingAfterTakeover = false;
        if (deadline.hasExpired()) {
            const Holder holder = parseHolder(readSmallFile(m_folder.fd(), m_name));
            if (error)
                *error = holder.pid > 0 ? QStringLiteral("another program (process %1 on %2) "
                                                         "holds its lock")
                                              .arg(holder.pid)
                                              .arg(holder.host)
                                        : QStringLiteral("another program holds its lock");
            m_busy = true;
            tellTakeovers();
            return false;
        }
        QThread::msleep(
            ulong(std::min<qint64>(pauseMs, std::max<qint64>(1, deadline.remainingTime()))));
        pauseMs = std::min(pauseMs * 2, 100);
    }
}

FileLock::Attempt FileLock::tryOnce(QString *error)
{
    const auto failed = [this, error](int code) {
        m_wantedRoom = code == ENOSPC || code == EDQUOT;
        if (error)
            *error = QStringLiteral("cannot create the lock file %1: %2")
                         .arg(m_path, qt_error_string(code));
        return Attempt::Failed;
    };
    if (!m_folder.isOpen())
        return failed(m_folder.openError());
    const int dir = m_folder.fd();
    const QByteArray content = QByteArray::number(qint64(::getpid())) + '\n' + hostName().toUtf8() +
                               '\n' + m_token + '\n' + processSpace() + '\n';
    if (!withinSizeLimit(content.size()))
        return failed(EFBIG);
    // The lock appears whole: its lines go into a file of its own first, which is then linked to
    // the lock's name. A link never replaces what is there, and never follows a link there.
    const QByteArray temporary = temporaryFileName(m_name, m_token);
    const int fd = ::openat(dir, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(errno);
    ssize_t n;
    do {
        n = ::write(fd, content.constData(), size_t(content.size()));
    } while (n < 0 && errno == EINTR);
    int code = n < 0 ? errno : (n == content.size() ? 0 : ENOSPC);
    struct stat st;
    if (code == 0 && ::fstat(fd, &st) != 0)
        code = errno;
    if (code != 0) {
        ::close(fd);
        ::unlinkat(dir, temporary.constData(), 0);
        return failed(code);
    }
    const FileIdentity own = identityOf(st);
    bool linked = ::linkat(dir, temporary.constData(), dir, m_name.constData(), 0) == 0;
    code = linked ? 0 : errno;
    if (code == EPERM || code == EOPNOTSUPP || code == ENOSYS) {
        // A file system without hard links: a rename that replaces nothing does as well.
        linked =
            ::renameat2(dir, temporary.constData(), dir, m_name.constData(), RENAME_NOREPLACE) == 0;
        code = linked ? 0 : errno;
    }
    // Over NFS a link may be made and still be reported as failed: what is there tells. (Made,
    // it is this object's from then on, even should it be moved away at once: `isStillHeld()`
    // tells the rest.)
    const bool taken = linked || entryAt(dir, m_name) == own;
    ::unlinkat(dir, temporary.constData(), 0);
    if (taken) {
        m_fd = fd;
        m_identity = own;
        return Attempt::Taken;
    }
    ::close(fd);
    // Taken by another, or the temporary file removed by a holder clearing its folder.
    if (code == EEXIST || code == ENOENT)
        return Attempt::Busy;
    return failed(code);
}

FileLock::Takeover FileLock::takeOverIfStale(bool log)
{
    const int dir = m_folder.fd();
    struct stat before;
    if (::fstatat(dir, m_name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Takeover::Released : Takeover::None;
    const Holder holder = parseHolder(readSmallFile(dir, m_name));
    const qint64 age = ageMs(before);
    // A holder at work touches its lock every `refreshEveryMs`; the wall clock may have been set
    // back meanwhile, so how long the lock stays untouched is also measured here, monotonically.
    const std::array<qint64, 4> seen{qint64(before.st_dev), qint64(before.st_ino),
                                     qint64(before.st_mtim.tv_sec) * 1000000000 +
                                         before.st_mtim.tv_nsec,
                                     qint64(before.st_size)};
    if (!m_watchedSince.isValid() || seen != m_watched) {
        m_watched = seen;
        m_watchedSince.start();
    }
    QString why;
    if (age > staleAfterMs) {
        why = QStringLiteral("it is %1 s old").arg(age / 1000);
    } else if (m_watchedSince.elapsed() > staleAfterMs) {
        why = QStringLiteral("it has not changed for %1 s").arg(m_watchedSince.elapsed() / 1000);
    } else if (holder.pid > 0 && holder.host == hostName() && !holder.space.isEmpty() &&
               holder.space == processSpace()) {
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
        return Takeover::None;

    // Move exactly the file that was judged out of the way: if a fresh lock replaced it
    // meanwhile, the rename catches that one instead, and it goes back, marked. Another waiter
    // that judged the same lock may have taken it over already: a last look spares its lock that.
    const QByteArray aside = asideName(m_name, "stale", m_token);
    const FileIdentity now = entryAt(dir, m_name);
    if (!now.isValid())
        return Takeover::Released;
    if (now != identityOf(before))
        return Takeover::None;
    if (::renameat(dir, m_name.constData(), dir, aside.constData()) != 0)
        return errno == ENOENT ? Takeover::Released : Takeover::None;
    const bool same = entryAt(dir, aside) == identityOf(before) &&
                      parseHolder(readSmallFile(dir, aside)).token == holder.token;
    if (!same) {
        putBack(dir, aside, m_name);
        return Takeover::None;
    }
    ::unlinkat(dir, aside.constData(), 0);
    if (log)
        qCWarning(lcStore).noquote() << "Took over the lock" << m_path << "because" << why;
    return Takeover::TookOver;
}

void FileLock::removeLeftoverFiles(const Folder &folder, const QByteArray &name) const
{
    if (!m_held)
        return;
    // Whoever made one lost the lock, or it would not be held here: whether that writer is gone,
    // stopped, or about to rename the file, the rename must fail, so that it cannot put an older
    // merge in place of what is written under this lock. A waiter whose lock file goes only
    // tries again.
    // Besides, in the lock's folder: a lock moved out of the way by a program that was killed
    // before it removed it or put it back, whose name stays in nobody's way but for good.
    const auto clear = [](const Folder &in, const QList<QByteArray> &prefixes,
                          const QList<QByteArray> &ofGone) {
        if (!in.isOpen())
            return;
        const int fd = ::openat(in.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR *listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return;
        }
        std::vector<QByteArray> found;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray entryName(entry->d_name);
            for (const QByteArray &prefix : prefixes) {
                if (entryName.startsWith(prefix) &&
                    isTemporaryFileSuffix(entryName.mid(prefix.size())))
                    found.push_back(entryName);
            }
            for (const QByteArray &prefix : ofGone) {
                if (entryName.startsWith(prefix) &&
                    isLeftByAGoneProgram(entryName.mid(prefix.size())))
                    found.push_back(entryName);
            }
        }
        for (const QByteArray &entryName : found) {
            if (::unlinkat(in.fd(), entryName.constData(), 0) == 0)
                qCDebug(lcStore).noquote() << "Removed the leftover file" << entryName;
        }
        ::closedir(listing);
    };
    const QByteArray ofFile = name + ".new-";
    const QByteArray ofLock = m_name + ".new-";
    struct stat here;
    struct stat there;
    const bool sameFolder = ::fstat(m_folder.fd(), &here) == 0 &&
                            ::fstat(folder.fd(), &there) == 0 &&
                            identityOf(here) == identityOf(there);
    const QList<QByteArray> movedAside{m_name + ".stale-", m_name + ".released-"};
    if (sameFolder) {
        clear(folder, {ofFile, ofLock}, movedAside);
    } else {
        clear(folder, {ofFile}, {});
        clear(m_folder, {ofLock}, movedAside);
    }
}

bool FileLock::isOwn(const QByteArray &name) const
{
    return entryAt(m_folder.fd(), name) == m_identity;
}

bool FileLock::isStillHeld() const
{
    if (!m_held)
        return false;
    const int fd = ::openat(m_folder.fd(), m_name.constData(),
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    const bool same = ::fstat(fd, &st) == 0 && identityOf(st) == m_identity;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    const QByteArray content = n > 0 ? QByteArray(buffer, n) : QByteArray();
    // The mark follows the holder's own lines, one of which is the host name, which may be
    // anything, also the mark.
    return same && parseHolder(content).token == m_token &&
           !content.split('\n').mid(holderLines).contains(QByteArray(disturbedLine));
}

void FileLock::unlock()
{
    if (!m_held)
        return;
    m_held = false;
    stopRefreshing();
    const int dir = m_folder.fd();
    // Unlinking by name could hit a successor's lock that replaced this one a moment before.
    // Moving whatever is there aside first takes it out of everyone's way in one step; only then
    // is it looked at, and a lock that turns out not to be this one goes back.
    if (isOwn(m_name)) {
        const QByteArray aside = asideName(m_name, "released", m_token);
        if (::renameat(dir, m_name.constData(), dir, aside.constData()) == 0) {
            if (isOwn(aside))
                ::unlinkat(dir, aside.constData(), 0);
            else
                putBack(dir, aside, m_name);
        }
    }
    ::close(std::exchange(m_fd, -1));
}

void FileLock::startRefreshing()
{
    m_refresher = std::make_unique<Refresher>();
    Refresher *r = m_refresher.get();
    const int fd = m_fd;
    r->thread = std::thread([r, fd] {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(keepFreshForMs);
        std::unique_lock<std::mutex> lock(r->mutex);
        while (!r->stop && std::chrono::steady_clock::now() < until) {
            if (r->wake.wait_for(lock, std::chrono::milliseconds(refreshEveryMs),
                                 [r] { return r->stop; }))
                break;
            // Through the descriptor: this lock, even when it was moved aside, never another.
            (void)::futimens(fd, nullptr);
        }
    });
}

void FileLock::stopRefreshing()
{
    if (!m_refresher)
        return;
    {
        std::lock_guard<std::mutex> lock(m_refresher->mutex);
        m_refresher->stop = true;
    }
    m_refresher->wake.notify_all();
    m_refresher->thread.join();
    m_refresher.reset();
}

} // namespace platform::plistdocument
