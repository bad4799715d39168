#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"
#include "tests/foundation/AccessLists.h"

#include "SvgFixtures.h"
#include "SvgoStopRows.h"
#include "SvgoTestSupport.h"
#include "TestSupport.h"

#include "platform/foundation/Output.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/fuse.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <ucontext.h>
#include <unistd.h>

using namespace testsupport;
using namespace svgotest;
using namespace std::chrono_literals;

namespace {

// What `svgo -i FILE -o - [--config CONFIG]` prints for each file, straight from the real
// program, one process per file as before batches existed.
QList<QByteArray> directSvgoOutputs(const QStringList &paths, const QString &config = {})
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QString &path : paths) {
        auto process = std::make_unique<QProcess>();
        process->setStandardInputFile(QProcess::nullDevice());
        QStringList arguments{QStringLiteral("-i"), path, QStringLiteral("-o"),
                              QStringLiteral("-")};
        if (!config.isEmpty())
            arguments << QStringLiteral("--config") << config;
        process->start(realSvgo(), arguments);
        processes.push_back(std::move(process));
    }
    QList<QByteArray> outputs;
    for (const auto &process : processes) {
        process->waitForFinished(300000);
        outputs.append(process->readAllStandardOutput());
    }
    return outputs;
}

// The contents of the file at `path`, given as the file system holds it.
QByteArray readRaw(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray();
    return file.readAll();
}

// A path as a failure shows it: the bytes that are not UTF-8 as "\xHH".
QString escapedForTest(const QByteArray &path)
{
    QString shown;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x80 ? QString(QChar(byte))
                             : QStringLiteral("\\x") + QString::number(byte, 16).toUpper();
    }
    return shown;
}

QByteArray directSvgoOutput(const QString &path)
{
    return directSvgoOutputs({path}).first();
}

QByteArray checksum(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

QList<QByteArray> checksums(const QStringList &paths)
{
    QList<QByteArray> sums;
    for (const QString &path : paths)
        sums.append(checksum(path));
    return sums;
}

// An icon whose optimized form depends on its file name: prefixIds takes the prefix from it.
QByteArray iconWithIds(int variant)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<defs><linearGradient id=\"g\"><stop offset=\"0\" "
                          "stop-color=\"#%1\"/></linearGradient></defs>"
                          "<style>.c{fill:url(#g)}</style>"
                          "<rect class=\"c\" x=\"%2\" width=\"10.000\" height=\"10\"/></svg>\n")
        .arg(variant * 1117 % 0x1000000, 6, 16, QLatin1Char('0'))
        .arg(variant)
        .toUtf8();
}

Profile textProfile()
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    return p;
}

// Text mode with a marker before every item, so that each item can be compared on its own.
Profile markedTextProfile()
{
    Profile p = textProfile();
    p.wrapIndividual = true;
    p.wrapIndividualPrefix = QStringLiteral("\u0001");
    p.wrapIndividualSuffix = QString();
    return p;
}

QStringList markedItems(const OptimizationResult &result)
{
    return result.text ? result.text->split(u'\u0001').mid(1) : QStringList();
}

// A folder that cannot be written into: read-only permissions, or, for the superuser, whom those
// do not stop, the immutable attribute. Writable again when it goes.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::geteuid() != 0) {
            m_done = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        m_done = setImmutable(true);
    }
    ~ReadOnlyFolder()
    {
        if (!m_done)
            return;
        if (::geteuid() != 0)
            ::chmod(m_path.constData(), 0755);
        else
            setImmutable(false);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool isReadOnly() const { return m_done; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    bool m_done = false;
};

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A generated drawing whose optimized form is well above 1 MiB.
QByteArray largeSvg()
{
    QRandomGenerator random(42);
    return svgfixtures::drawing(random, 24000);
}

// Another member of a team: a second user, played by a second uid, which only the superuser can
// take on. The team's shared folders belong to `teamGroup`.
constexpr uid_t otherUser = 2001;
constexpr uid_t teamMate = 2002;
constexpr gid_t teamGroup = 2002;

// The command line that runs `program` as `user` in the team's group and no other.
QStringList asUser(uid_t user, const QStringList &program)
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user),
                       QStringLiteral("--regid=%1").arg(teamGroup),
                       QStringLiteral("--clear-groups")} +
           program;
}

// The record of the private folders that runs of ours made, in the cache folder.
QString privateFoldersRecord()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/svgo/private-folders");
}

// The start of the name of a note in that record of the folder at `path`: its device and inode.
QString notePrefixOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return QStringLiteral("%1-%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
}

// The note in that record of the folder at `path`; empty when there is none.
QString noteOf(const QString &path)
{
    const QString prefix = notePrefixOf(path);
    const QStringList notes = QDir(privateFoldersRecord())
                                  .entryList({prefix, prefix + QStringLiteral("-*")},
                                             QDir::Files | QDir::Hidden | QDir::System);
    return notes.size() == 1 ? privateFoldersRecord() + u'/' + notes.first() : QString();
}

// Whether the file system at `path` tells a file from one that had its inode before: it tells
// when a file was made, or gives file handles (which hold a generation number).
bool tellsInodesUsedAgainApart(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct statx status = {};
    if (::statx(AT_FDCWD, encoded.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) == 0 &&
        (status.stx_mask & STATX_BTIME) != 0)
        return true;
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    auto *handle = reinterpret_cast<struct file_handle *>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    return ::name_to_handle_at(AT_FDCWD, encoded.constData(), handle, &mount, 0) == 0;
}

// Adds `place` to the record that earlier versions kept of where they made private folders: a
// path a line, and nothing that tells which folders there were theirs.
bool notedByAnEarlierVersion(const QString &place)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/svgo");
    QDir().mkpath(folder);
    QFile places(folder + QStringLiteral("/places"));
    return places.open(QIODevice::WriteOnly | QIODevice::Append) &&
           places.write(QFile::encodeName(place) + '\n') > 0;
}

// Every file under `folder`, links not followed, with its bytes (a link: its target), so that
// a test can tell that nothing there was written or removed.
QMap<QString, QByteArray> contentsUnder(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        contents.insert(path, info.isSymLink() ? info.symLinkTarget().toUtf8()
                              : info.isDir()   ? QByteArray("folder")
                                               : readAll(path));
    }
    return contents;
}

const auto acl = testsupport::accessList;
using testsupport::aclGroupObject;
using testsupport::aclMask;
using testsupport::aclNoId;
using testsupport::aclOther;
using testsupport::aclUser;
using testsupport::aclUserObject;

std::optional<QByteArray> attribute(const QString &path, const char *name)
{
    QByteArray value(65536, '\0');
    const ssize_t size =
        ::lgetxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    if (size < 0)
        return std::nullopt;
    value.resize(size);
    return value;
}

bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(),
                       size_t(value.size()), 0) == 0;
}

// The file flags of the file at `path` (FS_IOC_GETFLAGS, as lsattr shows them); no value where
// its file system keeps none.
std::optional<int> fileFlags(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return read ? std::make_optional(flags) : std::nullopt;
}

// Sets `flags` on the file at `path` besides those it has (as chattr +…); whether it could.
bool addFileFlags(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int current = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
    if (done) {
        current |= flags;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return done && (fileFlags(path).value_or(0) & flags) == flags;
}

// Set when the test executable is started again to run the optimizer on its own (as another
// user, or with a file system call refused): the files it optimizes, one path a line, and where it
// writes the kind and detail of each failure, one a line. With an output folder set, the results
// go there.
const char childFilesVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_FILES";
const char childReportVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_REPORT";
const char childOutputFolderVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_OUTPUT_FOLDER";
// Set: the child runs in text mode.
const char childTextModeVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_TEXT_MODE";
// Set: the child's file system refuses renames that must not replace (as NFS and some FUSE file
// systems do), and the first such rename finds that a file just appeared under its new name.
const char childNoReplaceRefusedVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_NO_REPLACE_REFUSED";

// Set: a comma-separated list of the file system calls that the child's file system refuses, each
// with the error such a file system gives: "no-replace" (a rename that must not replace, EINVAL),
// "link" (a hard link, EPERM), "fallocate" (EOPNOTSUPP), "fdatasync" and "fsync" (EIO).
const char childRefusedCallsVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_REFUSED_CALLS";

std::atomic<bool> fileAppeared{false};

// What the kernel would do for renameat2(…, RENAME_NOREPLACE) on such a file system, with a file
// made under the new name just before the first one.
void refuseNoReplace(int, siginfo_t *, void *context)
{
    greg_t *registers = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    if (!fileAppeared.exchange(true)) {
        const int fd =
            ::openat(int(registers[REG_RDX]), reinterpret_cast<const char *>(registers[REG_R10]),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "appeared", 8);
            ::close(fd);
        }
    }
    registers[REG_RAX] = -EINVAL;
}

bool refuseRenamesThatMustNotReplace()
{
    struct sigaction action = {};
    action.sa_sigaction = refuseNoReplace;
    action.sa_flags = SA_SIGINFO;
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) ==
               0;
}

// Makes the calls named in `names` (see childRefusedCallsVariable) fail as such a file system
// would, for this process and the svgo processes it starts.
bool refuseCalls(const QStringList &names)
{
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const QString &name : names) {
        int call = -1;
        int error = EIO;
        if (name == u"no-replace") {
            call = __NR_renameat2;
            error = EINVAL;
        } else if (name == u"link") {
            call = __NR_linkat;
            error = EPERM;
        } else if (name == u"fallocate") {
            call = __NR_fallocate;
            error = EOPNOTSUPP;
        } else if (name == u"fdatasync") {
            call = __NR_fdatasync;
        } else if (name == u"fsync") {
            call = __NR_fsync;
        } else {
            return false;
        }
        const auto refused = static_cast<__u32>(SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (call == __NR_renameat2) {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 3));
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1));
        } else {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call), 0, 1));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) ==
               0;
}

// Set when the test executable is started again as the application starting up: it starts the
// removal of what earlier runs left, waits until the file named here exists, runs the file mode
// and then the text mode over the files of `childFilesVariable`, writes how each ended to
// `childReportVariable` and quits as the application does. With `childWaitsForRemovalVariable`
// set, it also waits for its removal (a minute at most) before it quits, and reports whether it
// is over.
const char childStartsVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_STARTS";
const char childWaitsForRemovalVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_WAITS_FOR_REMOVAL";
// Set: the svgo that the application started so, or a child that runs the optimizer, runs
// instead of the real one.
const char childSvgoVariable[] = "QUORVANE_OPTIMIZER_TEST_CHILD_SVGO";

int startAsTheApplication(int argc, char **argv)
{
    // A library preloaded to stop this process (see StopAtCall.cpp) is loaded by now; the
    // programs it starts go without it.
    qunsetenv("LD_PRELOAD");
    QCoreApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Prefs::Keys::svgoExecutablePath().set(qEnvironmentVariableIsSet(childSvgoVariable)
                                              ? qEnvironmentVariable(childSvgoVariable)
                                              : realSvgo());
    Optimizer::shared();
    const platform::Task<void> removal = Optimizer::removeLeftoversOfEarlierRuns();
    const QString go = qEnvironmentVariable(childStartsVariable);
    for (QDeadlineTimer deadline(120000); !QFileInfo::exists(go) && !deadline.hasExpired();)
        QThread::msleep(10);
    const QStringList paths = qEnvironmentVariable(childFilesVariable).split(u'\n');
    QByteArray report;
    for (const Profile &profile : {Profile::makeDefault(), textProfile()}) {
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        report += (result.succeeded() ? QStringLiteral("succeeded") : result.errorDescription())
                      .toUtf8() +
                  '\n';
    }
    if (qEnvironmentVariableIsSet(childWaitsForRemovalVariable))
        report += removal.waitFor(60s) ? "removal over\n" : "removal not over\n";
    if (!writeFile(qEnvironmentVariable(childReportVariable), report))
        return 1;
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// The processes still there that were started as the application with `go` as the file it waits
// for (see `startAsTheApplication`), and those forked from them.
QList<pid_t> processesOfTheApplication(const QString &go)
{
    const QByteArray entry = QByteArray(childStartsVariable) + '=' + QFile::encodeName(go) + '\0';
    QList<pid_t> found;
    for (const ProcessStatus &process : allProcesses()) {
        if (process.state != 'Z' &&
            readAll(QStringLiteral("/proc/%1/environ").arg(process.pid)).contains(entry))
            found.append(process.pid);
    }
    return found;
}

// A file system that has stopped answering, as a network volume does when its server goes away:
// whatever looks into it waits until it is released, and then fails. A FUSE mount whose server
// answers the kernel's greeting and nothing after it. Only the superuser may mount it.
class UnansweringFileSystem
{
public:
    explicit UnansweringFileSystem(const QString &at) : m_at(QFile::encodeName(at))
    {
        m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_device < 0) {
            m_error = QStringLiteral("/dev/fuse cannot be opened: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QByteArray options =
            "fd=" + QByteArray::number(m_device) + ",rootmode=40000,user_id=0,group_id=0";
        if (::mount("unanswering", m_at.constData(), "fuse", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            m_error = QStringLiteral("a FUSE file system cannot be mounted: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
        m_server = std::thread([this] { serve(); });
    }
    // Released: every request still waiting ends with an error, and the mount goes.
    ~UnansweringFileSystem()
    {
        m_stop = true;
        if (m_server.joinable())
            m_server.join();
        if (m_device >= 0)
            ::close(m_device);
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    UnansweringFileSystem(const UnansweringFileSystem &) = delete;
    UnansweringFileSystem &operator=(const UnansweringFileSystem &) = delete;

    /// Why it could not be mounted; empty once it is.
    QString error() const { return m_error; }
    /// The requests it was sent and left unanswered.
    int unanswered() const { return m_unanswered.load(); }

private:
    void serve()
    {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 65536);
        while (!m_stop) {
            pollfd ready = {m_device, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t size = ::read(m_device, buffer.data(), buffer.size());
            fuse_in_header header = {};
            if (size < ssize_t(sizeof header))
                continue;
            std::memcpy(&header, buffer.data(), sizeof header);
            if (header.opcode != FUSE_INIT) {
                ++m_unanswered;
                continue;
            }
            fuse_init_in greeting = {};
            std::memcpy(&greeting, buffer.data() + sizeof header,
                        std::min(sizeof greeting, size_t(size) - sizeof header));
            struct
            {
                fuse_out_header header;
                fuse_init_out init;
            } reply = {};
            reply.header.len = sizeof reply;
            reply.header.unique = header.unique;
            reply.init.major = FUSE_KERNEL_VERSION;
            reply.init.minor = std::min<uint32_t>(greeting.minor, FUSE_KERNEL_MINOR_VERSION);
            reply.init.max_readahead = greeting.max_readahead;
            reply.init.max_write = 4096;
            (void)!::write(m_device, &reply, sizeof reply);
        }
    }

    QByteArray m_at;
    int m_device = -1;
    bool m_mounted = false;
    QString m_error;
    std::thread m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_unanswered{0};
};

// A small ext4 volume of its own, mounted at `at` from an image file beside it, so that a test
// can know which inode the next file gets: the lowest one free. `inodeSize` 128 makes one that
// does not tell when a file was made, as ext2 and ext3 volumes, small ext4 volumes of older
// systems and NFSv3 shares do not. Only the superuser may mount it.
class SmallVolume
{
public:
    SmallVolume(const QString &at, int inodeSize) : m_at(at)
    {
        const QString image = at + QStringLiteral(".image");
        QDir().mkpath(at);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 << 20)) {
            m_error = QStringLiteral("the volume's image cannot be made");
            return;
        }
        file.close();
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(QStringLiteral("mkfs.ext4"),
                   {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"),
                    QStringLiteral("4096"), QStringLiteral("-N"), QStringLiteral("64"),
                    QStringLiteral("-I"), QString::number(inodeSize), image});
        if (!make.waitForFinished(120000) || make.exitStatus() != QProcess::NormalExit ||
            make.exitCode() != 0) {
            m_error = QStringLiteral("mkfs.ext4 cannot make a volume: %1")
                          .arg(QString::fromLocal8Bit(make.readAll()));
            return;
        }
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-o"), QStringLiteral("loop"), image, at});
        if (!mount.waitForFinished(120000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            m_error = QStringLiteral("a volume cannot be mounted from an image file here: %1")
                          .arg(QString::fromLocal8Bit(mount.readAll()));
            return;
        }
        m_mounted = true;
    }
    ~SmallVolume()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
        QFile::remove(m_at + QStringLiteral(".image"));
    }
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    /// Why it could not be mounted; empty once it is.
    QString error() const { return m_error; }

    /// Takes inodes with files of its own until the lowest one free is `inode`, so that the next
    /// file or folder made on the volume gets it. Whether it is so.
    bool nextGets(ino_t inode)
    {
        for (int i = 0;; ++i) {
            const QByteArray path = QFile::encodeName(m_at + QStringLiteral("/.taken-%1").arg(i));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            struct stat status = {};
            const bool got = ::fstat(fd, &status) == 0 && status.st_ino == inode;
            ::close(fd);
            if (got)
                return ::unlink(path.constData()) == 0;
        }
    }

private:
    QString m_at;
    QString m_error;
    bool m_mounted = false;
};

int runAsChild(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const IsolatedHome home;
    Prefs::Keys::svgoExecutablePath().set(qEnvironmentVariableIsSet(childSvgoVariable)
                                              ? qEnvironmentVariable(childSvgoVariable)
                                              : realSvgo());
    if (qEnvironmentVariableIsSet(childNoReplaceRefusedVariable) &&
        !refuseRenamesThatMustNotReplace())
        return 2;
    if (const QString refused = qEnvironmentVariable(childRefusedCallsVariable);
        !refused.isEmpty() && !refuseCalls(refused.split(u',')))
        return 2;
    const QStringList paths = qEnvironmentVariable(childFilesVariable).split(u'\n');
    Profile profile = Profile::makeDefault();
    if (qEnvironmentVariableIsSet(childTextModeVariable))
        profile.mode = OperationMode::Text;
    if (const QString folder = qEnvironmentVariable(childOutputFolderVariable); !folder.isEmpty()) {
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(folder);
    }
    const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
    QByteArray report;
    for (const OptimizationFailure &failure : result.failures)
        report += QByteArray::number(int(failure.kind)) + '\t' + failure.detail.toUtf8() + '\n';
    return writeFile(qEnvironmentVariable(childReportVariable), report) ? 0 : 1;
}

} // namespace

Q_DECLARE_METATYPE(OptimizationFailure)

class TestOptimizer : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;
    QString m_work;
    QString m_temp;

    QString stub(const QString &name, const QByteArray &body)
    {
        return writeStub(m_work, name, body);
    }

    // A stub svgo that writes each argument on a line of its own into args-<pid> files.
    QString recordingStub()
    {
        QDir().mkpath(m_work + QStringLiteral("/args"));
        return stub(QStringLiteral("recording-svgo"),
                    recordArguments(m_work + QStringLiteral("/args")));
    }

    QList<QStringList> recordedRuns()
    {
        QList<QStringList> runs;
        QDirIterator it(m_work + QStringLiteral("/args"), QDir::Files);
        while (it.hasNext()) {
            QString text = QString::fromUtf8(readAll(it.next()));
            text.chop(1);
            runs.append(text.split(u'\n'));
        }
        return runs;
    }

    QString input(const QString &name, const QByteArray &content = "<svg/>")
    {
        const QString path = m_work + QStringLiteral("/in/") + name;
        writeFile(path, content);
        return path;
    }

    // A stub svgo that takes batches; see `batchStubBody`.
    QString batchStub(const QByteArray &beforeOutput = {})
    {
        QDir().mkpath(m_work + QStringLiteral("/args"));
        return stub(QStringLiteral("batch-svgo"),
                    batchStubBody(m_work + QStringLiteral("/args"), beforeOutput));
    }

    // The real svgo behind a stub that notes each command line first.
    QString recordingRealSvgo()
    {
        QDir().mkpath(m_work + QStringLiteral("/args"));
        return stub(QStringLiteral("recording-real-svgo"),
                    recordingRealSvgoBody(m_work + QStringLiteral("/args")));
    }

    // `count` generated drawings of `paths` paths each, named "drawing N.svg".
    QList<SVGFile> drawings(int count, int paths, quint32 seed, QStringList *written)
    {
        QRandomGenerator random(seed);
        QList<SVGFile> files;
        for (int i = 0; i < count; ++i) {
            written->append(input(QStringLiteral("drawing %1.svg").arg(i),
                                  svgfixtures::drawing(random, paths)));
            files.append(fileAt(written->last()));
        }
        return files;
    }

    QString sleepsFolder()
    {
        const QString folder = m_work + QStringLiteral("/sleeps");
        QDir().mkpath(folder);
        return folder;
    }

    // The inputs of each recorded run (the arguments between "-i" and the next option).
    QList<QStringList> recordedInputs()
    {
        QList<QStringList> inputs;
        for (const QStringList &run : recordedRuns()) {
            const qsizetype begin = run.indexOf(QStringLiteral("-i"));
            QStringList files;
            for (qsizetype i = begin + 1; i < run.size() && !run.at(i).startsWith(u'-'); ++i)
                files.append(run.at(i));
            inputs.append(files);
        }
        return inputs;
    }

    static void useSvgo(const QString &path) { Prefs::Keys::svgoExecutablePath().set(path); }

    // Runs the optimizer on `paths` in this test executable started again (see `runAsChild`),
    // with `variables` added to its environment and as `user` when given, started by `wrapper`
    // (a command that takes the program and its arguments after its own) when given; what it
    // reported.
    static QByteArray runChild(const QStringList &paths, const QString &report,
                               const QList<std::pair<QString, QString>> &variables,
                               std::optional<uid_t> user = std::nullopt,
                               const QStringList &wrapper = {})
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QString::fromLatin1(childFilesVariable), paths.join(u'\n'));
        environment.insert(QString::fromLatin1(childReportVariable), report);
        for (const auto &[name, value] : variables)
            environment.insert(name, value);
        child.setProcessEnvironment(environment);
        child.setStandardInputFile(QProcess::nullDevice());
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command =
            wrapper + (user ? asUser(*user, {QCoreApplication::applicationFilePath()})
                            : QStringList{QCoreApplication::applicationFilePath()});
        child.start(command.first(), command.mid(1));
        [&] {
            QVERIFY(child.waitForFinished(300000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
        }();
        return readAll(report);
    }

    static void addModeRows()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::newRow("file mode") << OperationMode::File;
        QTest::newRow("text mode") << OperationMode::Text;
    }

    // Leaves at `destination` a private folder that a run of ours made and could not remove:
    // someone moved it there while svgo ran (a file-mode run of a file in `place`, or a text-mode
    // run). Empty, as the run made it; whether it is there.
    bool leaveAFolderOfARun(const QString &place, const QString &destination, bool text = false)
    {
        useSvgo(batchStub(QStringLiteral("mv \"$(readlink \"${out_1%/*}\")\" '%1'\nexit 0\n")
                              .arg(destination)
                              .toUtf8()));
        const QStringList inputs = text ? QStringList{m_work + QStringLiteral("/left/a.svg"),
                                                      m_work + QStringLiteral("/left/b.svg")}
                                        : QStringList{place + QStringLiteral("/left by a run.svg")};
        for (const QString &path : inputs)
            writeFile(path, "<svg/>");
        {
            platform::Output::Capture output;
            (void)Optimizer::shared().run(filesAt(inputs),
                                          text ? textProfile() : Profile::makeDefault());
        }
        for (const QString &path : inputs)
            QFile::remove(path);
        useSvgo(batchStub());
        return QFileInfo(destination).isDir() && !QFileInfo(destination).isSymLink();
    }

    // The start-up removal of what earlier runs left, waited for.
    static bool removeLeftoversOfEarlierRuns()
    {
        const auto done = Optimizer::removeLeftoversOfEarlierRuns().waitFor(60s);
        return done && done->hasValue();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<IsolatedHome>();
        // The optimizer's temporary folders go here, where the tests can see what is left.
        m_temp = m_home->path() + QStringLiteral("/tmp");
        QDir().mkpath(m_temp);
        qputenv("TMPDIR", m_temp.toUtf8());
        // Text mode's private folders go to the user's runtime folder, private as it must be.
        QFile::setPermissions(m_temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_temp.toUtf8());
    }

    void cleanup()
    {
        Optimizer::setTimeLimits(Optimizer::TimeLimits());
        QCOMPARE(ourTemporaryFolders(m_temp), QStringList());
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());
        // Nothing a run started is still running.
        QTRY_COMPARE_WITH_TIMEOUT(svgoChildren(), QList<pid_t>(), 10000);
        for (const pid_t pid : notedPids(m_work + QStringLiteral("/sleeps")))
            QTRY_VERIFY_WITH_TIMEOUT(processIsGone(pid), 10000);
    }

    void init()
    {
        m_work = m_home->path() + QStringLiteral("/work-") +
                 QString::fromLatin1(QTest::currentTestFunction());
        if (const char *tag = QTest::currentDataTag())
            m_work += u'-' + QString::number(qHash(QString::fromUtf8(tag)));
        QDir(m_work).removeRecursively();
        QDir().mkpath(m_work);
        useSvgo(realSvgo());
    }

    // ---- argument lists ------------------------------------------------------------------------

    void fileModeArguments_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("withConfig");
        QTest::newRow("overwrite on with a folder set: results beside the inputs")
            << true << true << true;
        QTest::newRow("overwrite off without a folder: results beside the inputs")
            << false << false << false;
        QTest::newRow("overwrite off with a folder: results in the folder")
            << false << true << true;
        QTest::newRow("no configuration file: no --config") << false << true << false;
    }

    // svgo writes each result into a private folder beside its target, paired with its input,
    // and the result then replaces the target.
    void fileModeArguments()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, withFolder);
        QFETCH(bool, withConfig);
        // svgo is given the private folder through this process's descriptor of it.
        const QString where = m_work + QStringLiteral("/where");
        useSvgo(batchStub(QStringLiteral("readlink \"${out_1%/*}\" > '%1'\n").arg(where).toUtf8()));
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("my ícon b.svg"));
        const QString folder = m_work + QStringLiteral("/out");
        const QString config = m_work + QStringLiteral("/cfg/svgo.config.mjs");

        Profile profile = Profile::makeDefault();
        profile.overwrite = overwrite;
        if (withFolder)
            profile.outputFolder = QUrl::fromLocalFile(folder);
        if (withConfig)
            profile.svgoConfigFile = QUrl::fromLocalFile(config);

        const OptimizationResult result = Optimizer::shared().run({fileAt(a), fileAt(b)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QVERIFY(!result.text);

        const QList<QStringList> runs = recordedRuns();
        QCOMPARE(runs.size(), 1);
        const QStringList &run = runs.first();
        QCOMPARE(run.mid(0, 4), (QStringList{QStringLiteral("-i"), a, b, QStringLiteral("-o")}));
        const bool intoFolder = !overwrite && withFolder;
        const QString targetFolder = intoFolder ? folder : m_work + QStringLiteral("/in");
        const QString reached = QFileInfo(run.at(4)).absolutePath();
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^/proc/%1/fd/[0-9]+$").arg(QCoreApplication::applicationPid()))
                     .match(reached)
                     .hasMatch(),
                 qPrintable(reached));
        const QString privateFolder = QString::fromUtf8(readAll(where).trimmed());
        QCOMPARE(QFileInfo(privateFolder).absolutePath(), targetFolder);
        QVERIFY2(QFileInfo(privateFolder).fileName().startsWith(QStringLiteral(".quorvane-svgo-")),
                 qPrintable(privateFolder));
        QCOMPARE(run.mid(4, 2), (QStringList{reached + QStringLiteral("/0.svg"),
                                             reached + QStringLiteral("/1.svg")}));
        QCOMPARE(run.mid(6),
                 (withConfig ? QStringList{QStringLiteral("--config"), config} : QStringList()));
        QVERIFY(!QFileInfo::exists(privateFolder));

        // The stub's result for each file (its base name) is where svgo would have put it.
        QCOMPARE(readAll(targetFolder + QStringLiteral("/a.svg")), QByteArray("a"));
        QCOMPARE(readAll(targetFolder + QStringLiteral("/my ícon b.svg")),
                 QStringLiteral("my ícon b").toUtf8());
        if (intoFolder)
            QCOMPARE(readAll(a), QByteArray("<svg/>"));
    }

    void textModeArgumentsPerFile()
    {
        useSvgo(recordingStub());
        const QString a = input(QStringLiteral("a b ü.svg"));
        Profile profile = textProfile();
        profile.svgoConfigFile = QUrl::fromLocalFile(QStringLiteral("/cfg/x.js"));
        // In text mode the output folder plays no part.
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(m_work + QStringLiteral("/unused"));
        const OptimizationResult result = Optimizer::shared().run({fileAt(a)}, profile);
        QVERIFY(result.succeeded());
        const QStringList expected{"-i", a, "-o", "-", "--config", "/cfg/x.js"};
        QCOMPARE(recordedRuns(), QList<QStringList>{expected});
        QVERIFY(!QFileInfo::exists(m_work + QStringLiteral("/unused")));
    }

    void svgoPathIsReadAtEveryRun()
    {
        const QString first = batchStub();
        useSvgo(first);
        const QString a = input(QStringLiteral("a.svg"));
        QVERIFY(Optimizer::shared().run({fileAt(a)}, Profile::makeDefault()).succeeded());
        useSvgo(stub(QStringLiteral("failing"), "exit 9\n"));
        const OptimizationResult second =
            Optimizer::shared().run({fileAt(a)}, Profile::makeDefault());
        QCOMPARE(second.failures.size(), 1);
        QCOMPARE(second.failures.first().exitStatus, 9);
        QCOMPARE(recordedRuns().size(), 1);
    }

    void svgoRunsBelowTheApplicationsProcessorPriority_data()
    {
        QTest::addColumn<bool>("text");
        QTest::newRow("file mode") << false;
        QTest::newRow("text mode") << true;
    }

    // svgo may take every core: its processes run at a lower priority than the application, so
    // that the GUI thread still gets its turn at once.
    void svgoRunsBelowTheApplicationsProcessorPriority()
    {
        QFETCH(bool, text);
        const QString niceness = m_work + QStringLiteral("/niceness");
        // The nice value is the 19th field of /proc/PID/stat, the 17th after "PID (name) ".
        useSvgo(stub(QStringLiteral("noting-svgo"),
                     QStringLiteral("sed 's/.*) //' /proc/$$/stat | cut -d' ' -f17 >> '%1'\n"
                                    "exec '%2' \"$@\"\n")
                         .arg(niceness, realSvgo())
                         .toUtf8()));
        const QString a =
            input(QStringLiteral("a.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(a)}, text ? textProfile() : Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        const QByteArray expected = QByteArray::number(std::min(19, own + 10)) + '\n';
        QCOMPARE(readAll(niceness), expected);
    }

    // ---- text mode against the real svgo --------------------------------------------------------

    void textModeMatchesSvgo_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain icon") << "icon.svg" << true;
        QTest::newRow("space and non-ASCII letter in the name") << "my ícon.svg" << true;
        QTest::newRow("large file") << "large.svg" << true;
        QTest::newRow("invalid svg") << "invalid.svg" << false;
    }

    void textModeMatchesSvgo()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, valid);
        QString path;
        if (fixture == u"large.svg")
            path = input(fixture, largeSvg());
        else if (fixture == u"my ícon.svg")
            path = input(fixture, readAll(dataPath(QStringLiteral("icon.svg"))));
        else
            path = input(fixture, readAll(dataPath(fixture)));

        const QByteArray expected = directSvgoOutput(path);
        if (fixture == u"large.svg")
            QVERIFY2(expected.size() > 1024 * 1024, "the large fixture prints more than 1 MiB");
        QCOMPARE(expected.isEmpty(), !valid);

        const OptimizationResult result = Optimizer::shared().run({fileAt(path)}, textProfile());
        QVERIFY(result.text);
        QCOMPARE(result.text->toUtf8(), expected);
        if (valid) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        } else {
            QCOMPARE(result.failures.size(), 1);
            const OptimizationFailure &failure = result.failures.first();
            QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
            QCOMPARE(failure.exitStatus, 1);
            QCOMPARE(failure.position, std::optional<qint64>(0));
            QVERIFY2(failure.detail.contains(QStringLiteral("SvgoParserError")),
                     qPrintable(failure.detail));
        }
    }

    // svgo takes "-o -" for a folder when the working directory holds a folder named "-" (an
    // older version of this application made one there when given a folder in text mode): the
    // text would be svgo's progress report, and the result a file in that folder.
    void textModeIsNotMisledByAFolderNamedDash()
    {
        const QString icon =
            input(QStringLiteral("icon.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        const QByteArray expected = directSvgoOutput(icon);
        // The application's working folder: one of the test's own, which no other user can
        // change while the folder "-" is made and removed there.
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work));
        const auto restoreWorking = qScopeGuard([working] { QDir::setCurrent(working); });
        const QString dash = m_work + QStringLiteral("/-");
        QVERIFY(!QFileInfo::exists(dash));
        QVERIFY(QDir().mkpath(dash));
        const auto removeDash = qScopeGuard([dash] { QDir(dash).removeRecursively(); });
        const OptimizationResult result = Optimizer::shared().run({fileAt(icon)}, textProfile());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(result.text->toUtf8(), expected);
        QCOMPARE(QDir(dash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The same, where no private folder of the user can be had to take the text (the runtime
    // folder is not private, and the cache folder's place is taken by a file): svgo is not given
    // "-o -", which would write into the folder "-", and the file fails saying why.
    void textModeWithoutAPrivateFolderDoesNotWriteIntoAFolderNamedDash()
    {
        const QString icon =
            input(QStringLiteral("icon.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        // The application's working folder: one of the test's own, which no other user can
        // change while the folder "-" is made and removed there.
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work));
        const auto restoreWorking = qScopeGuard([working] { QDir::setCurrent(working); });
        const QString dash = m_work + QStringLiteral("/-");
        QVERIFY(!QFileInfo::exists(dash));
        QVERIFY(QDir().mkpath(dash));
        const auto removeDash = qScopeGuard([dash] { QDir(dash).removeRecursively(); });
        const QString open = m_work + QStringLiteral("/open runtime");
        QVERIFY(QDir().mkpath(open));
        QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                              QStringLiteral("/svgo");
        const QString aside = cache + QStringLiteral(" aside");
        const bool made = QFileInfo::exists(cache);
        QVERIFY(!made || QDir().rename(cache, aside));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", m_temp.toUtf8());
            QFile::remove(cache);
            if (made)
                QDir().rename(aside, cache);
        });
        QVERIFY(writeFile(cache, "not a folder"));

        useSvgo(recordingRealSvgo());
        const OptimizationResult result = Optimizer::shared().run({fileAt(icon)}, textProfile());
        QCOMPARE(QDir(dash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().kind, OptimizationFailure::Kind::Refused);
        QCOMPARE(result.failures.first().paths, QStringList{icon});
        QCOMPARE(result.failures.first().detail,
                 QStringLiteral("the working folder holds a folder named \"-\", into which svgo "
                                "would write instead of printing, and no private folder to take "
                                "its output could be made: no private folder of this user could "
                                "be found or made"));
        QCOMPARE(recordedRuns(), QList<QStringList>());
        QCOMPARE(result.text, QString());
    }

    void textModeJoinsResultsInInputOrder()
    {
        const QString icon =
            input(QStringLiteral("icon.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        const QString bad =
            input(QStringLiteral("invalid.svg"), readAll(dataPath(QStringLiteral("invalid.svg"))));
        Profile profile = textProfile();
        profile.prettyPrint = true;
        profile.wrapIndividual = true;
        profile.wrapIndividualPrefix = QStringLiteral("<item>");
        profile.wrapIndividualSuffix = QStringLiteral("</item>");
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(icon), fileAt(bad), fileAt(icon)}, profile);
        const QString one = QString::fromUtf8(directSvgoOutput(icon));
        const QString item = QStringLiteral("<item>\r\n\t") + one + QStringLiteral("\r\n</item>");
        const QString empty = QStringLiteral("<item>\r\n\t\r\n</item>");
        QCOMPARE(*result.text,
                 item + QStringLiteral("\r\n") + empty + QStringLiteral("\r\n") + item);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().position, std::optional<qint64>(1));
        QCOMPARE(result.failures.first().paths, QStringList{bad});
    }

    // ---- stubs that force the odd cases ---------------------------------------------------------

    void outOfOrderFinishKeepsInputOrder()
    {
        // The first file takes longest, the last one is quickest.
        useSvgo(stub(QStringLiteral("slow-svgo"),
                     "case \"$2\" in *one*) /bin/sleep 0.6;; *two*) /bin/sleep 0.3;; esac\n"
                     "printf '%s' \"$(basename \"$2\" .svg)\"\n"));
        const OptimizationResult result = Optimizer::shared().run(
            {fileAt(input(QStringLiteral("one.svg"))), fileAt(input(QStringLiteral("two.svg"))),
             fileAt(input(QStringLiteral("three.svg")))},
            textProfile());
        QCOMPARE(*result.text, QStringLiteral("onetwothree"));
    }

    void unusualOutput_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("invalid UTF-8 becomes replacement characters")
            << QByteArray("printf 'a\\377b\\300'\n") << QStringLiteral("a\uFFFDb\uFFFD") << true;
        QTest::newRow("prints nothing") << QByteArray("exit 0\n") << QString() << true;
        QTest::newRow("reads its standard input to the end")
            << QByteArray("/bin/cat\nprintf done\n") << QStringLiteral("done") << true;
        QTest::newRow("output is kept untrimmed")
            << QByteArray("printf ' x \\n\\n'\n") << QStringLiteral(" x \n\n") << true;
        QTest::newRow("prints then fails: the failed file contributes nothing")
            << QByteArray("printf 'partial'\necho boom >&2\nexit 3\n") << QString() << false;
    }

    void unusualOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, text);
        QFETCH(bool, succeeded);
        useSvgo(stub(QStringLiteral("odd-svgo"), script));
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(input(QStringLiteral("a.svg")))}, textProfile());
        QCOMPARE(*result.text, text);
        QCOMPARE(result.succeeded(), succeeded);
    }

    void realSvgosReasonSurvivesALineBreakInTheFileName_data() { addModeRows(); }

    // svgo names a file it cannot read as it is, a line break in its name included: what it says
    // went wrong comes after the name, and was lost with everything past the break.
    void realSvgosReasonSurvivesALineBreakInTheFileName()
    {
        QFETCH(OperationMode, mode);
        const QString broken = input(QStringLiteral("line\nbreak.svg"),
                                     "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
        useSvgo(recordingRealSvgo());
        Profile profile = markedTextProfile();
        profile.mode = mode;
        profile.overwrite = true;
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run({fileAt(broken)}, profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QVERIFY2(failure.detail.contains(broken), qPrintable(failure.detail));
        const QString shownName = m_work + QStringLiteral("/in/line\\nbreak.svg");
        QVERIFY2(failure.reason().contains(shownName + QStringLiteral(":1:")),
                 qPrintable(failure.reason()));
        QVERIFY2(failure.reason().endsWith(QStringLiteral("Unclosed root tag")),
                 qPrintable(failure.reason()));
        QVERIFY2(failure.message().endsWith(QStringLiteral("Unclosed root tag")),
                 qPrintable(failure.message()));
        QVERIFY(!failure.message().contains(u'\n'));
    }

    void failureIsReportedWithStatusAndStandardError_data() { addModeRows(); }

    void failureIsReportedWithStatusAndStandardError()
    {
        QFETCH(OperationMode, mode);
        useSvgo(
            stub(QStringLiteral("failing-svgo"), "echo 'Error: cannot read file' >&2\nexit 3\n"));
        const QString a = input(QStringLiteral("a.svg"));
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run({fileAt(a)}, profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 3);
        QCOMPARE(failure.detail, QStringLiteral("Error: cannot read file"));
        QCOMPARE(failure.paths, QStringList{a});
        QCOMPARE(failure.position, std::optional<qint64>(0));
        QVERIFY(failure.message().contains(QStringLiteral("status 3")));
        if (mode == OperationMode::File)
            QCOMPARE(readAll(a), QByteArray("<svg/>"));
        QCOMPARE(output.lines().size(), 1);
    }

    void launchFailureOfTheEmptyDefaultPath_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<int>("launches");
        QTest::newRow("file mode: one launch") << OperationMode::File << 1;
        QTest::newRow("text mode: one launch for the batch") << OperationMode::Text << 1;
    }

    void launchFailureOfTheEmptyDefaultPath()
    {
        QFETCH(OperationMode, mode);
        QFETCH(int, launches);
        Prefs::Keys::svgoExecutablePath().reset();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QString());
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        profile.wrapIndividual = true;
        profile.wrapIndividualPrefix = QStringLiteral("[");
        profile.wrapIndividualSuffix = QStringLiteral("]");

        platform::Output::Capture output;
        auto calls = std::make_shared<Calls>();
        const platform::Task<OptimizationResult> task = Optimizer::shared().optimize(
            {fileAt(input(QStringLiteral("a.svg"))), fileAt(input(QStringLiteral("b.svg")))},
            profile, recordInto(calls));
        const auto finished = task.waitFor(std::chrono::seconds(60));
        QVERIFY(finished && finished->hasValue());
        QCOMPARE(calls->count.load(), 1);
        QCOMPARE(calls->result.failures.size(), launches);
        qsizetype covered = 0;
        for (const OptimizationFailure &failure : calls->result.failures) {
            QCOMPARE(failure.kind, OptimizationFailure::Kind::LaunchFailed);
            covered += failure.paths.size();
        }
        QCOMPARE(covered, 2);
        QCOMPARE(output.lines().size(), launches);
        QCOMPARE(calls->result.text.has_value(), mode == OperationMode::Text);
        if (mode == OperationMode::Text)
            QCOMPARE(*calls->result.text, QStringLiteral("[][]"));
        QVERIFY(!calls->result.errorDescription().isEmpty());
    }

    void completionRunsOnceOffTheGuiThread()
    {
        useSvgo(recordingStub());
        auto calls = std::make_shared<Calls>();
        const platform::Task<OptimizationResult> task = Optimizer::shared().optimize(
            {fileAt(input(QStringLiteral("a.svg")))}, textProfile(),
            [calls](const OptimizationResult &result) {
                calls->result = result;
                calls->onGuiThread =
                    QThread::currentThread() == QCoreApplication::instance()->thread();
                ++calls->count;
            });
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 30000);
        QCOMPARE(calls->count.load(), 1);
        QVERIFY(!calls->onGuiThread.load());
        QCOMPARE(task.result()->value().text, calls->result.text);
    }

    void emptyListInFileModeStartsNoProcess()
    {
        useSvgo(recordingStub());
        auto calls = std::make_shared<Calls>();
        const auto task =
            Optimizer::shared().optimize({}, Profile::makeDefault(), recordInto(calls));
        QVERIFY(task.waitFor(std::chrono::seconds(30)));
        QCOMPARE(calls->count.load(), 1);
        QVERIFY(calls->result.succeeded());
        QVERIFY(!calls->result.text);
        QVERIFY(recordedRuns().isEmpty());
    }

    void emptyListInTextModeGivesOnlyTheWrapper()
    {
        useSvgo(recordingStub());
        Profile profile = textProfile();
        profile.prettyPrint = true;
        profile.wrapOutput = true;
        profile.wrapOutputPrefix = QStringLiteral("P");
        profile.wrapOutputSuffix = QStringLiteral("Q");
        const OptimizationResult result = Optimizer::shared().run({}, profile);
        QCOMPARE(*result.text, QStringLiteral("P\r\n\r\nQ"));
        QVERIFY(recordedRuns().isEmpty());
    }

    void textModeRunsBoundedButParallel_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("one run") << 1;
        QTest::newRow("two runs at once share the bound") << 2;
    }

    void textModeRunsBoundedButParallel()
    {
        QFETCH(int, runs);
        const int bound = Optimizer::maximumConcurrentProcesses();
        QCOMPARE(bound, std::max(1, QThread::idealThreadCount()));
        const QString running = m_work + QStringLiteral("/running");
        const QString log = m_work + QStringLiteral("/concurrency.log");
        QDir().mkpath(running);
        // Each process waits, within a bound, until it has seen another beside it (or one has
        // been seen already), so that batches meet however slowly the machine starts them.
        const QString seen = m_work + QStringLiteral("/seen");
        useSvgo(batchStub(QStringLiteral("mkdir '%1/'$$\n"
                                         "ls '%1' | wc -l >> '%2'\n"
                                         "i=0\n"
                                         "while [ ! -e '%3' ] && [ $(ls '%1' | wc -l) -lt %4 ] "
                                         "&& [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                                         "[ $(ls '%1' | wc -l) -ge %4 ] && : > '%3'\n"
                                         "/bin/sleep 0.2\n"
                                         "rmdir '%1/'$$\n")
                              .arg(running, log, seen)
                              .arg(std::min(2, bound))
                              .toUtf8()));
        // Files big enough that each is worth a process of its own: as many batches as the bound.
        QList<SVGFile> files;
        QString expected;
        const QByteArray content(1024 * 1024, ' ');
        for (int i = 0; i < 3 * bound + 1; ++i) {
            files.append(fileAt(input(QStringLiteral("f%1.svg").arg(i), content)));
            expected += QStringLiteral("f%1").arg(i);
        }

        QList<platform::Task<OptimizationResult>> tasks;
        for (int run = 0; run < runs; ++run)
            tasks.append(Optimizer::shared().optimize(files, textProfile()));
        for (const auto &task : tasks) {
            const auto result = task.waitFor(std::chrono::minutes(2));
            QVERIFY(result && result->hasValue());
            QVERIFY2(result->value().succeeded(), qPrintable(result->value().errorDescription()));
            QCOMPARE(*result->value().text, expected);
        }

        int peak = 0;
        const QList<QByteArray> counts = readAll(log).split('\n');
        for (const QByteArray &count : counts) {
            if (!count.trimmed().isEmpty())
                peak = std::max(peak, count.trimmed().toInt());
        }
        QVERIFY2(peak <= bound,
                 qPrintable(QStringLiteral("peak %1, bound %2").arg(peak).arg(bound)));
        if (bound > 1)
            QVERIFY2(peak > 1, "batches still run in parallel");
        // Every run spreads its files over the bound's worth of processes, no more.
        QCOMPARE(recordedRuns().size(), runs * bound);
    }

    // ---- the output folder in file mode ---------------------------------------------------------

    // Drawings of a few hundred kilobytes keep a warm svgo busy for about half a second each,
    // longer than a process takes to start beside the others: each gets a process of its own,
    // as far as the bound allows, while small icons share one.
    void textModeSpreadsDrawingsOverTheCores()
    {
        useSvgo(batchStub());
        const int bound = Optimizer::maximumConcurrentProcesses();
        QList<SVGFile> files;
        QString expected;
        const QByteArray drawing(300 * 1024, ' ');
        for (int i = 0; i < 6; ++i) {
            files.append(fileAt(input(QStringLiteral("d%1.svg").arg(i), drawing)));
            expected += QStringLiteral("d%1").arg(i);
        }
        for (int i = 0; i < 40; ++i) {
            files.append(fileAt(input(QStringLiteral("i%1.svg").arg(i), "<svg/>")));
            expected += QStringLiteral("i%1").arg(i);
        }
        const OptimizationResult result = Optimizer::shared().run(files, textProfile());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(*result.text, expected);
        QVERIFY2(recordedRuns().size() >= std::min(bound, 6) && recordedRuns().size() <= bound,
                 qPrintable(QString::number(recordedRuns().size())));
        // The icons alone: one process.
        QDir(m_work + QStringLiteral("/args")).removeRecursively();
        QDir().mkpath(m_work + QStringLiteral("/args"));
        QVERIFY(Optimizer::shared().run(files.mid(6), textProfile()).succeeded());
        QCOMPARE(recordedRuns().size(), 1);
    }

    void outputFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder that does not exist yet, no trailing slash") << "missing";
        QTest::newRow("symbolic link to a folder") << "link";
    }

    void outputFolder()
    {
        QFETCH(QString, kind);
        const QByteArray icon = readAll(dataPath(QStringLiteral("icon.svg")));
        const QString a = input(QStringLiteral("a.svg"), icon);
        const QString b = input(QStringLiteral("b.svg"), icon);
        QString folder;
        QString written;
        if (kind == u"missing") {
            folder = m_work + QStringLiteral("/deep/new/out");
            written = folder;
        } else {
            written = m_work + QStringLiteral("/real-out");
            QDir().mkpath(written);
            folder = m_work + QStringLiteral("/link-out");
            QVERIFY(QFile::link(written, folder));
        }
        Profile profile = Profile::makeDefault();
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(folder);

        const OptimizationResult result = Optimizer::shared().run({fileAt(a), fileAt(b)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        // The inputs are untouched; each result lands in the folder under its own name.
        QCOMPARE(readAll(a), icon);
        QCOMPARE(readAll(b), icon);
        QVERIFY(QFileInfo(written).isDir());
        const QByteArray optimized = directSvgoOutput(a);
        QCOMPARE(readAll(written + QStringLiteral("/a.svg")), optimized);
        QCOMPARE(readAll(written + QStringLiteral("/b.svg")), optimized);
        if (kind == u"link")
            QVERIFY(QFileInfo(folder).isSymLink());
    }

    void outputFolderThatCannotBeCreatedStartsNoSvgo()
    {
        useSvgo(recordingStub());
        const QString blocker = input(QStringLiteral("a-file"));
        const QString a = input(QStringLiteral("a.svg"));
        Profile profile = Profile::makeDefault();
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(blocker + QStringLiteral("/out"));
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run({fileAt(a)}, profile);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().kind, OptimizationFailure::Kind::OutputFolder);
        QVERIFY(recordedRuns().isEmpty());
        QCOMPARE(output.lines().size(), 1);
    }

    void fileModeOverwritesInPlace()
    {
        const QString a =
            input(QStringLiteral("in place ü.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        const QByteArray expected = directSvgoOutput(a);
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(a)}, Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(readAll(a), expected);
    }

    // svgo reports each file on its standard output ("Done in N ms"); a desktop application started
    // from a terminal must not print that there.
    void fileModePrintsNothingOnTheApplicationsOutput()
    {
        const QString a =
            input(QStringLiteral("quiet.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        QTemporaryFile captured;
        QVERIFY(captured.open());
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        QVERIFY(saved >= 0);
        QVERIFY(::dup2(captured.handle(), STDOUT_FILENO) >= 0);
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(a)}, Profile::makeDefault());
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(QFileInfo(captured.fileName()).size(), 0);
    }

    // ---- text mode in batches -------------------------------------------------------------------

    void textModeBatchPairsEveryInputWithItsOwnOutput()
    {
        useSvgo(batchStub());
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("b b.svg"));
        const QString c = input(QStringLiteral("c ü.svg"));
        const QString config = m_work + QStringLiteral("/cfg/svgo.config.mjs");
        Profile profile = textProfile();
        profile.svgoConfigFile = QUrl::fromLocalFile(config);

        const OptimizationResult result =
            Optimizer::shared().run({fileAt(a), fileAt(b), fileAt(c)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(*result.text, QStringLiteral("ab bc ü"));

        const QList<QStringList> runs = recordedRuns();
        QCOMPARE(runs.size(), 1);
        const QStringList &run = runs.first();
        QCOMPARE(run.size(), 10);
        QCOMPARE(run.mid(0, 5), (QStringList{QStringLiteral("-i"), a, b, c, QStringLiteral("-o")}));
        QCOMPARE(run.mid(8), (QStringList{QStringLiteral("--config"), config}));
        // One output per input, in the run's own private folder, reached through this process's
        // descriptor of it.
        const QString folder = QFileInfo(run.at(5)).absolutePath();
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^/proc/%1/fd/[0-9]+$").arg(QCoreApplication::applicationPid()))
                     .match(folder)
                     .hasMatch(),
                 qPrintable(folder));
        QCOMPARE(run.mid(5, 3),
                 (QStringList{folder + QStringLiteral("/0.svg"), folder + QStringLiteral("/1.svg"),
                              folder + QStringLiteral("/2.svg")}));
    }

    void textModeStagesInAPrivateFolderOfTheUser_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("the runtime folder") << "private" << true;
        QTest::newRow("no runtime folder: the cache folder") << "" << false;
        QTest::newRow("a runtime folder open to others: the cache folder") << "open" << false;
        QTest::newRow("a runtime folder of another user: the cache folder") << "other" << false;
    }

    // Never the shared temporary folder, where others may plant or swap what they like.
    void textModeStagesInAPrivateFolderOfTheUser()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);
        const QString where = m_work + QStringLiteral("/where");
        useSvgo(batchStub(QStringLiteral("readlink \"${out_1%/*}\" > '%1'\n").arg(where).toUtf8()));
        const QString folder = m_work + QStringLiteral("/runtime");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (runtime == u"open")
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        if (runtime == u"other") {
            if (::geteuid() != 0)
                QSKIP("Only the superuser can give a folder to another user.");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), otherUser, teamGroup), 0);
        }
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));

        const OptimizationResult result = Optimizer::shared().run(
            filesAt({input(QStringLiteral("a.svg")), input(QStringLiteral("b.svg"))}),
            textProfile());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(*result.text, QStringLiteral("ab"));
        const QString used = QFileInfo(QString::fromUtf8(readAll(where).trimmed())).absolutePath();
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                              QStringLiteral("/svgo");
        QCOMPARE(used, inRuntime ? folder : cache);
        if (!inRuntime)
            QCOMPARE(modeOf(cache), mode_t(0700));
        QCOMPARE(ourTemporaryFolders(used), QStringList());
    }

    void textModeBatchesMatchPerFileRuns_data()
    {
        QTest::addColumn<bool>("withConfig");
        QTest::newRow("svgo's defaults") << false;
        QTest::newRow("configuration file with prefixIds and pretty output") << true;
    }

    void textModeBatchesMatchPerFileRuns()
    {
        QFETCH(bool, withConfig);
        QString config;
        if (withConfig) {
            config = m_work + QStringLiteral("/cfg/svgo.config.mjs");
            writeFile(config, "export default { multipass: true, js2svg: { pretty: true, "
                              "indent: 3, eol: 'crlf', finalNewline: true }, plugins: "
                              "['preset-default', 'prefixIds'] };\n");
        }
        const QByteArray icon = readAll(dataPath(QStringLiteral("icon.svg")));
        QRandomGenerator random(11);
        QStringList paths{
            input(QStringLiteral("icon.svg"), icon),
            input(QStringLiteral("name with spaces.svg"), iconWithIds(1)),
            input(QStringLiteral("ícône ünïcødé 图标.svg"), iconWithIds(2)),
            input(QStringLiteral("large.svg"), svgfixtures::drawing(random, 6000)),
        };
        for (int i = 0; i < 8; ++i)
            paths.append(input(QStringLiteral("ids-%1.svg").arg(i), iconWithIds(10 + i)));
        paths.append(input(QStringLiteral("drawing.svg"), svgfixtures::drawing(random, 40)));
        const QList<QByteArray> before = checksums(paths);
        const QList<QByteArray> expected = directSvgoOutputs(paths, config);

        useSvgo(recordingRealSvgo());
        Profile profile = markedTextProfile();
        if (withConfig)
            profile.svgoConfigFile = QUrl::fromLocalFile(config);
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));

        const QStringList items = markedItems(result);
        QCOMPARE(items.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QVERIFY2(!expected.at(i).isEmpty(), qPrintable(paths.at(i)));
            QCOMPARE(items.at(i).toUtf8(), expected.at(i));
        }
        // Batches did the work: fewer processes than files, one of them for several files.
        const QList<QStringList> runs = recordedInputs();
        QVERIFY2(runs.size() < paths.size(), qPrintable(QString::number(runs.size())));
        qsizetype largest = 0;
        QStringList seen;
        for (const QStringList &inputs : runs) {
            largest = std::max(largest, inputs.size());
            seen += inputs;
        }
        QVERIFY(largest > 1);
        seen.sort();
        QStringList all = paths;
        all.sort();
        QCOMPARE(seen, all);
        QCOMPARE(checksums(paths), before);
    }

    void textModeBatchIsolatesTheFailedFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("launches");
        QTest::addColumn<OptimizationFailure::Kind>("failureKind");
        QTest::addColumn<QString>("error");
        // The batch fails at the file svgo names; that file then runs on its own, and what svgo
        // had not written yet runs as one batch.
        QTest::newRow("invalid file in the middle")
            << "invalid" << 3 << OptimizationFailure::Kind::ExitStatus << "SvgoParserError";
        // A missing file is refused before svgo starts.
        QTest::newRow("missing file in the middle")
            << "missing" << 1 << OptimizationFailure::Kind::Refused << "there is no such file";
    }

    void textModeBatchIsolatesTheFailedFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, launches);
        QFETCH(OptimizationFailure::Kind, failureKind);
        QFETCH(QString, error);
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("file-%1.svg").arg(i);
            if (i == 3 && kind == u"missing")
                paths.append(m_work + QStringLiteral("/in/") + name);
            else if (i == 3)
                paths.append(input(name, readAll(dataPath(QStringLiteral("invalid.svg")))));
            else
                paths.append(input(name, iconWithIds(i)));
        }
        const QList<QByteArray> before = checksums(paths);
        const QList<QByteArray> expected = directSvgoOutputs(paths);
        QVERIFY(expected.at(3).isEmpty());

        useSvgo(recordingRealSvgo());
        platform::Output::Capture output;
        const OptimizationResult result =
            Optimizer::shared().run(filesAt(paths), markedTextProfile());

        const QStringList items = markedItems(result);
        QCOMPARE(items.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            QCOMPARE(items.at(i).toUtf8(), expected.at(i));
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, failureKind);
        QCOMPARE(failure.exitStatus, failureKind == OptimizationFailure::Kind::ExitStatus ? 1 : -1);
        QCOMPARE(failure.position, std::optional<qint64>(3));
        QCOMPARE(failure.paths, QStringList{paths.at(3)});
        QVERIFY2(failure.detail.contains(error, Qt::CaseInsensitive), qPrintable(failure.detail));
        QCOMPARE(output.lines(), QStringList{failure.message()});
        // Fewer when svgo had written every other file before it came to the bad one.
        QVERIFY2(recordedRuns().size() <= launches,
                 qPrintable(QString::number(recordedRuns().size())));
        QCOMPARE(checksums(paths), before);
    }

    void stubFailingForOneFileIsReportedForThatFile()
    {
        useSvgo(batchStub(failWhenAnInputIsBad()));
        QStringList paths;
        QList<SVGFile> files;
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("bad"),
                                    QStringLiteral("c"), QStringLiteral("d")}) {
            paths.append(input(name + QStringLiteral(".svg")));
            files.append(fileAt(paths.last()));
        }
        const OptimizationResult result = Optimizer::shared().run(files, textProfile());
        QCOMPARE(*result.text, QStringLiteral("abcd"));
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 4);
        QCOMPARE(failure.position, std::optional<qint64>(2));
        QCOMPARE(failure.paths, QStringList{paths.at(2)});
        QCOMPARE(failure.detail, QStringLiteral("cannot optimize ") + paths.at(2));
        // The batch, then the file its error names with "-o -", and the others as a batch.
        const QList<QStringList> runs = recordedRuns();
        QCOMPARE(runs.size(), 3);
        int alone = 0;
        for (const QStringList &run : runs) {
            if (run.size() == 4) {
                QCOMPARE(run.at(2), QStringLiteral("-o"));
                QCOMPARE(run.at(3), QStringLiteral("-"));
                QCOMPARE(run.at(1), paths.at(2));
                ++alone;
            }
        }
        QCOMPARE(alone, 1);
    }

    void argumentListsStayWellUnderTheLimit_data() { addModeRows(); }

    void argumentListsStayWellUnderTheLimit()
    {
        QFETCH(OperationMode, mode);
        // The arguments as svgo got them.
        const QString raw = m_work + QStringLiteral("/raw");
        QDir().mkpath(raw);
        const QString program =
            batchStub(QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/'$$\n")
                          .arg(raw)
                          .toUtf8());
        useSvgo(program);
        // svgo is given each input through a descriptor of its folder, by its name: names of
        // about 200 bytes in a deep folder, 2,500 of them, are more than one argument list should
        // take.
        QString deep = m_work + QStringLiteral("/in");
        for (int level = 0; level < 3; ++level)
            deep += u'/' + QString(240, QChar(u'a' + level));
        QList<SVGFile> files;
        QStringList paths;
        QString expected;
        for (int i = 0; i < 2500; ++i) {
            const QString name = QString(200, u'n') + QStringLiteral("f%1").arg(i);
            paths.append(deep + u'/' + name + QStringLiteral(".svg"));
            QVERIFY(writeFile(paths.last(), "<svg/>"));
            files.append(fileAt(paths.last()));
            expected += name;
        }
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(files, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        if (mode == OperationMode::Text)
            QCOMPARE(*result.text, expected);

        QDirIterator given(raw, QDir::Files);
        int runs = 0;
        for (; given.hasNext(); ++runs) {
            QString run = QString::fromUtf8(readAll(given.next()));
            run.chop(1);
            qint64 bytes = program.toUtf8().size() + 1 + 8;
            for (const QString &argument : run.split(u'\n'))
                bytes += argument.toUtf8().size() + 1 + 8;
            QVERIFY2(bytes <= 256 * 1024, qPrintable(QString::number(bytes)));
        }
        QVERIFY(runs > 1);
        QStringList seen;
        for (const QStringList &inputs : recordedInputs())
            seen += inputs;
        QCOMPARE(seen.size(), paths.size());
        seen.sort();
        paths.sort();
        QCOMPARE(seen, paths);
    }

    // ---- file mode: a failed batch --------------------------------------------------------------

    void fileModeBatchWithOneInvalidFileWritesTheOthers_data()
    {
        QTest::addColumn<bool>("intoFolder");
        QTest::newRow("into an output folder") << true;
        QTest::newRow("over the inputs") << false;
    }

    void fileModeBatchWithOneInvalidFileWritesTheOthers()
    {
        QFETCH(bool, intoFolder);
        const QByteArray icon = readAll(dataPath(QStringLiteral("icon.svg")));
        const QByteArray invalid = readAll(dataPath(QStringLiteral("invalid.svg")));
        QStringList paths;
        QList<SVGFile> files;
        for (int i = 0; i < 5; ++i) {
            paths.append(input(QStringLiteral("icon %1.svg").arg(i), i == 2 ? invalid : icon));
            files.append(fileAt(paths.last()));
        }
        const QByteArray optimized = directSvgoOutput(paths.first());
        QVERIFY(!optimized.isEmpty());
        const QString folder = m_work + QStringLiteral("/out");
        Profile profile = Profile::makeDefault();
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(folder);
        }
        useSvgo(recordingRealSvgo());
        const OptimizationResult result = Optimizer::shared().run(files, profile);

        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 1);
        QCOMPARE(failure.paths, QStringList{paths.at(2)});
        QCOMPARE(failure.position, std::optional<qint64>(2));
        QVERIFY2(failure.detail.contains(QStringLiteral("SvgoParserError")),
                 qPrintable(failure.detail));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString name = QFileInfo(paths.at(i)).fileName();
            if (i == 2) {
                QCOMPARE(readAll(paths.at(i)), invalid);
                QVERIFY(!QFileInfo::exists(folder + u'/' + name));
            } else if (intoFolder) {
                QCOMPARE(readAll(paths.at(i)), icon);
                QCOMPARE(readAll(folder + u'/' + name), optimized);
            } else {
                QCOMPARE(readAll(paths.at(i)), optimized);
            }
        }
        // The batch, then the file svgo named on its own and, unless svgo had written them
        // all by then, the files it had not written as one batch.
        QVERIFY2(recordedRuns().size() <= 3, qPrintable(QString::number(recordedRuns().size())));
    }

    void failedBatchIsRunAgainOnlyAfterAnErrorStatus_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<OptimizationFailure::Kind>("kind");
        QTest::addColumn<int>("launches");
        // Only a batch (several inputs) crashes, so that a retry would show.
        const QByteArray crash = "[ $n -gt 1 ] && kill -9 $$\n";
        for (const OperationMode mode : {OperationMode::File, OperationMode::Text}) {
            const char *name = mode == OperationMode::File ? "file mode" : "text mode";
            // The named file alone, the two others together.
            QTest::addRow("%s, error status naming the file: it runs on its own", name)
                << mode << failWhenAnInputIsBad() << OptimizationFailure::Kind::ExitStatus << 3;
            // Halves: [a] and [bad, c], then [bad] and [c].
            QTest::addRow("%s, error status naming no file: the batch is halved", name)
                << mode << failWhenAnInputIsBad(false) << OptimizationFailure::Kind::ExitStatus
                << 5;
            QTest::addRow("%s, crash: not run again", name)
                << mode << crash << OptimizationFailure::Kind::Crashed << 1;
            QTest::addRow("%s, time limit: not run again", name)
                << mode << QByteArray() << OptimizationFailure::Kind::TimedOut << 1;
        }
    }

    void failedBatchIsRunAgainOnlyAfterAnErrorStatus()
    {
        QFETCH(OperationMode, mode);
        QFETCH(QByteArray, failure);
        QFETCH(OptimizationFailure::Kind, kind);
        QFETCH(int, launches);
        if (kind == OptimizationFailure::Kind::TimedOut) {
            failure = hang(sleepsFolder());
            Optimizer::setTimeLimits({500ms, 0ms, 0ms, 0ms});
        }
        useSvgo(batchStub(failure));
        QStringList paths{input(QStringLiteral("a.svg")), input(QStringLiteral("bad.svg")),
                          input(QStringLiteral("c.svg"))};
        const QList<SVGFile> files = filesAt(paths);
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(files, profile);

        QCOMPARE(recordedRuns().size(), launches);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &reported = result.failures.first();
        QCOMPARE(reported.kind, kind);
        if (kind == OptimizationFailure::Kind::ExitStatus) {
            QCOMPARE(reported.paths, QStringList{paths.at(1)});
            QCOMPARE(reported.position, std::optional<qint64>(1));
            // Its own run's status and standard error, not the batch's.
            QCOMPARE(reported.exitStatus, 4);
            QVERIFY2(reported.detail == QStringLiteral("cannot optimize ") + paths.at(1) ||
                         reported.detail == QStringLiteral("cannot optimize one of 1 files"),
                     qPrintable(reported.detail));
            if (mode == OperationMode::File) {
                QCOMPARE(readAll(paths.at(0)), QByteArray("a"));
                QCOMPARE(readAll(paths.at(1)), QByteArray("<svg/>"));
                QCOMPARE(readAll(paths.at(2)), QByteArray("c"));
            }
            if (mode == OperationMode::Text)
                QCOMPARE(*result.text, QStringLiteral("ac"));
        } else {
            // The whole batch failed, and is reported as one failure naming its files.
            QCOMPARE(reported.paths, paths);
            QCOMPARE(reported.position, std::nullopt);
            if (mode == OperationMode::Text)
                QCOMPARE(*result.text, QString());
        }
        if (kind == OptimizationFailure::Kind::Crashed) {
            QCOMPARE(reported.signal, int(SIGKILL));
            QVERIFY2(reported.message().startsWith(QStringLiteral("svgo was ended by signal 9")),
                     qPrintable(reported.message()));
        }
    }

    // ---- svgo that never ends -------------------------------------------------------------------

    void hangingSvgoIsStoppedAtItsTimeLimit_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<int>("fileCount");
        QTest::newRow("file mode") << OperationMode::File << 2;
        QTest::newRow("text mode, one file") << OperationMode::Text << 1;
        QTest::newRow("text mode, a batch") << OperationMode::Text << 3;
    }

    void hangingSvgoIsStoppedAtItsTimeLimit()
    {
        QFETCH(OperationMode, mode);
        QFETCH(int, fileCount);
        // Reads its standard input, then waits forever on a child of its own.
        useSvgo(stub(QStringLiteral("hanging-svgo"), hang(sleepsFolder())));
        // Long enough for the stub to start its child on a busy machine.
        Optimizer::setTimeLimits({2000ms, 0ms, 0ms, 0ms});
        QList<SVGFile> files;
        QStringList paths;
        for (int i = 0; i < fileCount; ++i) {
            paths.append(input(QStringLiteral("h%1.svg").arg(i)));
            files.append(fileAt(paths.last()));
        }
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        auto calls = std::make_shared<Calls>();
        QElapsedTimer clock;
        clock.start();
        const auto task = Optimizer::shared().optimize(files, profile, recordInto(calls));
        const auto finished = task.waitFor(60s);
        QVERIFY(finished && finished->hasValue());
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(calls->count.load(), 1);

        QCOMPARE(calls->result.failures.size(), 1);
        const OptimizationFailure &failure = calls->result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::TimedOut);
        QCOMPARE(failure.paths, paths);
        const QString expectedFiles = fileCount == 1 ? paths.first()
                                                     : QStringLiteral("%1 files (%2)")
                                                           .arg(fileCount)
                                                           .arg(paths.join(QStringLiteral(", ")));
        // What became of the files: in place, nothing; in text mode, no output.
        const QString left = mode == OperationMode::File
                                 ? QStringLiteral("they were left unchanged")
                             : fileCount == 1 ? QStringLiteral("the output has nothing for it")
                                              : QStringLiteral("the output has nothing for them");
        QCOMPARE(failure.message(),
                 QStringLiteral("svgo took too long and was stopped for %1: it did not finish "
                                "within its time limit of 2 s; %2")
                     .arg(expectedFiles, left));
        for (const QString &path : paths)
            QCOMPARE(readAll(path), QByteArray("<svg/>"));
        // The child it started went with it: the whole process group was killed.
        const QList<pid_t> sleeps = notedPids(sleepsFolder());
        QCOMPARE(sleeps.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(processIsGone(sleeps.first()), 10000);
    }

    void timeLimitGrowsWithTheInput_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("finishes");
        QTest::newRow("a small file gets the base limit and is stopped") << qint64(10) << false;
        QTest::newRow("a file of 1 MiB gets minutes more and finishes")
            << qint64(1024 * 1024) << true;
    }

    void timeLimitGrowsWithTheInput()
    {
        QFETCH(qint64, size);
        QFETCH(bool, finishes);
        useSvgo(stub(QStringLiteral("slow-svgo"), "/bin/sleep 1.5\nprintf done\n"));
        // Far more for a MiB than the stub takes on a busy machine.
        Optimizer::setTimeLimits({500ms, 0ms, 120000ms, 0ms});
        const QString path = input(QStringLiteral("a.svg"), QByteArray(size, ' '));
        const OptimizationResult result = Optimizer::shared().run({fileAt(path)}, textProfile());
        QCOMPARE(result.succeeded(), finishes);
        QCOMPARE(*result.text, finishes ? QStringLiteral("done") : QString());
        if (!finishes)
            QCOMPARE(result.failures.first().kind, OptimizationFailure::Kind::TimedOut);
    }

    void timeLimitsAreGenerous_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<qint64>("atLeastSeconds");
        QTest::addColumn<qint64>("atMostSeconds");
        QTest::newRow("one icon: minutes, not seconds")
            << QList<qint64>{600} << qint64(120) << qint64(180);
        QTest::newRow("200 icons in one batch")
            << QList<qint64>(200, 600) << qint64(300) << qint64(600);
        // svgo took 30 s for this size on a loaded machine.
        QTest::newRow("a 3.2 MB drawing") << QList<qint64>{3200000} << qint64(600) << qint64(1200);
        // svgo needs 13.6 s for it; the limit still ends a process that would never end.
        QTest::newRow("a 30.9 MB file: at most half an hour")
            << QList<qint64>{30900000} << qint64(1800) << qint64(1800);
        QTest::newRow("50,000 icons: at most half an hour")
            << QList<qint64>(50000, 600) << qint64(1800) << qint64(1800);
    }

    void timeLimitsAreGenerous()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(qint64, atLeastSeconds);
        QFETCH(qint64, atMostSeconds);
        const auto limit =
            std::chrono::duration_cast<std::chrono::seconds>(Optimizer::timeLimitFor(sizes))
                .count();
        QVERIFY2(limit >= atLeastSeconds && limit <= atMostSeconds,
                 qPrintable(QString::number(limit)));
    }

    // ---- failure messages -----------------------------------------------------------------------

    void failureMessageIsOneLine_data()
    {
        QTest::addColumn<OptimizationFailure>("failure");
        QTest::addColumn<QString>("message");
        OptimizationFailure one;
        one.kind = OptimizationFailure::Kind::ExitStatus;
        one.exitStatus = 1;
        one.paths = {QStringLiteral("/in/a.svg")};
        one.detail =
            QStringLiteral("SvgoParserError: /in/a.svg:1:56: Unclosed root tag\n\n> 1 | x");
        QTest::newRow("one file: its path and the first line of svgo's error")
            << one
            << QStringLiteral(
                   "svgo ended with status 1 for /in/a.svg: SvgoParserError: /in/a.svg:1:56: "
                   "Unclosed root tag");

        OptimizationFailure broken = one;
        broken.paths = {QStringLiteral("/in/line\nbreak\r\u2028\ttab.svg")};
        broken.detail.clear();
        QTest::newRow("line breaks in a file name are shown escaped")
            << broken
            << QStringLiteral("svgo ended with status 1 for /in/line\\nbreak\\r\\u2028\\ttab.svg");

        // svgo names such a file as it is, line break included: what went wrong, after it, is
        // still said.
        OptimizationFailure brokenNamed = one;
        brokenNamed.paths = {QStringLiteral("/in/line\nbreak.svg")};
        brokenNamed.detail =
            QStringLiteral("SvgoParserError: /in/line\nbreak.svg:1:45: Unclosed root tag\n\n"
                           "> 1 | <svg xmlns=\"http://www.w3.org/2000/svg\"><rect\n");
        QTest::newRow("a file name with a line break in svgo's error: the error stays whole")
            << brokenNamed
            << QStringLiteral("svgo ended with status 1 for /in/line\\nbreak.svg: "
                              "SvgoParserError: /in/line\\nbreak.svg:1:45: Unclosed root tag");

        OptimizationFailure many;
        many.kind = OptimizationFailure::Kind::Crashed;
        many.signal = SIGKILL;
        for (int i = 0; i < 2000; ++i)
            many.paths.append(QStringLiteral("/icons/icon-%1.svg").arg(i));
        QTest::newRow("2000 files: the count and the first three")
            << many
            << QStringLiteral("svgo was ended by signal 9 (Killed) for 2000 files "
                              "(/icons/icon-0.svg, /icons/icon-1.svg, /icons/icon-2.svg "
                              "and 1997 more)");

        OptimizationFailure two = many;
        two.kind = OptimizationFailure::Kind::Cancelled;
        two.paths = many.paths.mid(0, 2);
        QTest::newRow("two files: both named")
            << two
            << QStringLiteral("The optimization was cancelled for 2 files "
                              "(/icons/icon-0.svg, /icons/icon-1.svg)");

        OptimizationFailure longDetail = one;
        longDetail.detail = QString(5000, u'x');
        QTest::newRow("a long error line is cut")
            << longDetail
            << QStringLiteral("svgo ended with status 1 for /in/a.svg: ") + QString(300, u'x') +
                   QChar(0x2026);

        // svgo names the file in its message: a long path does not push what went wrong out.
        OptimizationFailure deep = one;
        const QString deepPath =
            QStringLiteral("/in/") +
            QStringLiteral("a-folder-of-forty-characters-or-so-0123/").repeated(8) +
            QStringLiteral("a.svg");
        deep.paths = {deepPath};
        deep.detail = QStringLiteral("SvgoParserError: %1:1:56: Unclosed root tag").arg(deepPath);
        QTest::newRow("a long path in svgo's error: the error stays whole")
            << deep
            << QStringLiteral("svgo ended with status 1 for %1: SvgoParserError: %1:1:56: "
                              "Unclosed root tag")
                   .arg(deepPath);

        // The cut falls between whole characters, never inside an emoji.
        const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
        OptimizationFailure emoji = one;
        emoji.detail = QStringLiteral("Error: ") + family.repeated(60);
        QTest::newRow("a long error line of emoji is cut between them")
            << emoji
            << QStringLiteral("svgo ended with status 1 for /in/a.svg: Error: ") +
                   family.repeated(36) + QChar(0x2026);

        OptimizationFailure doubled = one;
        doubled.detail = QStringLiteral("Error: Error: no such file or directory '/in/a.svg'.\n"
                                        "    at checkOptimizeFileError (coa.js:497:7)");
        QTest::newRow("svgo's doubled \"Error:\" is said once")
            << doubled
            << QStringLiteral("svgo ended with status 1 for /in/a.svg: Error: no such file or "
                              "directory '/in/a.svg'.");

        OptimizationFailure refused;
        refused.kind = OptimizationFailure::Kind::Refused;
        refused.position = 3;
        refused.paths = {QStringLiteral("/in/icons")};
        refused.detail = QStringLiteral("it is a folder, not a file");
        QTest::newRow("a refused input: why svgo was not started")
            << refused
            << QStringLiteral("svgo was not started for /in/icons: it is a folder, not a file");

        OptimizationFailure notSaved;
        notSaved.kind = OptimizationFailure::Kind::NotSaved;
        notSaved.paths = {QStringLiteral("/in/a.svg")};
        notSaved.detail =
            QStringLiteral("/in/a.svg changed while svgo ran, so it was left as it is");
        QTest::newRow("a result not saved: why")
            << notSaved
            << QStringLiteral("svgo's result could not be saved for /in/a.svg: /in/a.svg changed "
                              "while svgo ran, so it was left as it is");

        OptimizationFailure cancelled = two;
        cancelled.detail = QStringLiteral("they were left unchanged");
        QTest::newRow("a cancelled run: what became of the files")
            << cancelled
            << QStringLiteral("The optimization was cancelled for 2 files "
                              "(/icons/icon-0.svg, /icons/icon-1.svg): they were left unchanged");
    }

    void failureMessageIsOneLine()
    {
        QFETCH(OptimizationFailure, failure);
        QFETCH(QString, message);
        QCOMPARE(failure.message(), message);
        OptimizationResult result;
        result.failures = {failure, failure};
        QCOMPARE(result.errorDescription(), message + u'\n' + message);
    }

    // ---- inputs svgo is not given ---------------------------------------------------------------

    void inputsThatAreNotFilesAreRefused_data() { addModeRows(); }

    // svgo takes a folder for a folder of files to optimize (writing copies into a folder named
    // "-" in text mode, or over the folder's own files) and waits on a named pipe until the
    // time limit; neither reaches it, and each gets a failure of its own.
    void inputsThatAreNotFilesAreRefused()
    {
        QFETCH(OperationMode, mode);
        const QByteArray icon = readAll(dataPath(QStringLiteral("icon.svg")));
        const QString first = input(QStringLiteral("first.svg"), icon);
        const QString folder = m_work + QStringLiteral("/in/icons.svg");
        const QString inner = folder + QStringLiteral("/inner.svg");
        QVERIFY(writeFile(inner, icon));
        const QString pipe = m_work + QStringLiteral("/in/pipe.svg");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        const QString missing = m_work + QStringLiteral("/in/gone.svg");
        const QString dangling = m_work + QStringLiteral("/in/dangling.svg");
        QVERIFY(QFile::link(missing, dangling));
        const QString last = input(QStringLiteral("last.svg"), iconWithIds(3));
        const QStringList paths{first, folder, pipe, missing, dangling, last};
        const QList<QByteArray> expected = directSvgoOutputs({first, last});

        useSvgo(recordingRealSvgo());
        // Were the pipe given to svgo, the run would end at this limit, as timed out.
        Optimizer::setTimeLimits({60s, 0ms, 0ms, 0ms});
        Profile profile = markedTextProfile();
        profile.mode = mode;
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(m_work + QStringLiteral("/out"));
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);

        const QStringList reasons{QStringLiteral("it is a folder, not a file"),
                                  QStringLiteral("it is a named pipe (FIFO), not a file"),
                                  QStringLiteral("there is no such file"),
                                  QStringLiteral("it is a symbolic link to a file that does not "
                                                 "exist")};
        QCOMPARE(result.failures.size(), reasons.size());
        for (qsizetype k = 0; k < reasons.size(); ++k) {
            const OptimizationFailure &failure = result.failures.at(k);
            QCOMPARE(failure.kind, OptimizationFailure::Kind::Refused);
            QCOMPARE(failure.position, std::optional<qint64>(k + 1));
            QCOMPARE(failure.paths, QStringList{paths.at(k + 1)});
            QCOMPARE(failure.detail, reasons.at(k));
            QCOMPARE(failure.message(), QStringLiteral("svgo was not started for %1: %2")
                                            .arg(paths.at(k + 1), reasons.at(k)));
        }
        QCOMPARE(output.lines(), result.errorDescription().split(u'\n'));
        for (const QStringList &inputs : recordedInputs())
            QCOMPARE(inputs, (QStringList{first, last}));
        if (mode == OperationMode::Text) {
            QCOMPARE(markedItems(result),
                     (QStringList{QString::fromUtf8(expected.at(0)), QString(), QString(),
                                  QString(), QString(), QString::fromUtf8(expected.at(1))}));
        } else {
            QCOMPARE(QDir(m_work + QStringLiteral("/out")).entryList(QDir::Files),
                     (QStringList{QStringLiteral("first.svg"), QStringLiteral("last.svg")}));
            QCOMPARE(readAll(m_work + QStringLiteral("/out/first.svg")), expected.at(0));
            QCOMPARE(readAll(m_work + QStringLiteral("/out/last.svg")), expected.at(1));
        }
        QCOMPARE(readAll(inner), icon);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("inner.svg")});
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/-")));
    }

    void nameThatIsNotUtf8IsRefusedPlainly_data() { addModeRows(); }

    // Qt shows the byte 0xE9 of a Latin-1 name as U+FFFD, and no file has that name: svgo said
    // "Error: Error: no such file or directory" about a file that is there.
    void nameThatIsNotUtf8IsRefusedPlainly()
    {
        QFETCH(OperationMode, mode);
        QDir().mkpath(m_work + QStringLiteral("/in"));
        const QByteArray raw = QFile::encodeName(m_work) + "/in/latin1-\xE9.svg";
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "<svg/>", 6), ssize_t(6));
        ::close(fd);
        const QString shown = QFile::decodeName(raw);
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        const QString other = input(QStringLiteral("other.svg"));

        useSvgo(batchStub());
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(shown), fileAt(other)}, profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::Refused);
        QCOMPARE(failure.paths, QStringList{shown});
        const QString message = failure.message();
        QCOMPARE(message, QStringLiteral("svgo was not started for %1: its name is not valid "
                                         "UTF-8, so it cannot be passed to svgo (the file system "
                                         "holds it as %2/in/latin1-\\xE9.svg)")
                              .arg(shown, m_work));
        QVERIFY(!message.contains(QStringLiteral("Error:")));
        // svgo ran for the other file, and only for it, and its result is there.
        QCOMPARE(recordedInputs(), QList<QStringList>{QStringList{other}});
        if (mode == OperationMode::Text)
            QCOMPARE(*result.text, QStringLiteral("other"));
        else
            QCOMPARE(readAll(other), QByteArray("other"));
        // The file itself is as it was.
        QCOMPARE(readRaw(raw), QByteArray("<svg/>"));
        // Qt could not remove it by the name it shows.
        QCOMPARE(::unlink(raw.constData()), 0);
    }

    void linkToAPathThatIsNotUtf8_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<bool>("intoFolder");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("in place, a link into a folder whose name is Latin-1")
            << OperationMode::File << false << QByteArray("caf\xE9") << QByteArray("x.svg");
        QTest::newRow("in place, a link to a file whose name is Latin-1")
            << OperationMode::File << false << QByteArray("plain") << QByteArray("x-\xE9.svg");
        QTest::newRow("into a folder whose entry is a link into a Latin-1 folder")
            << OperationMode::File << true << QByteArray("caf\xE9") << QByteArray("x.svg");
        QTest::newRow("text mode: svgo reads through the link")
            << OperationMode::Text << false << QByteArray("caf\xE9") << QByteArray("x.svg");
    }

    // The link's own name is UTF-8, but the path it leads to comes back from Qt with U+FFFD in
    // it: a result put there would have gone to a new file of that wrong name, or failed with
    // "No such file or directory". It is refused, saying why; svgo reads the link itself fine.
    void linkToAPathThatIsNotUtf8()
    {
        QFETCH(OperationMode, mode);
        QFETCH(bool, intoFolder);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        const QByteArray rawFolder = QFile::encodeName(m_work) + '/' + folder;
        const QByteArray raw = rawFolder + '/' + name;
        QCOMPARE(::mkdir(rawFolder.constData(), 0755), 0);
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "<svg/>", 6), ssize_t(6));
        ::close(fd);
        // Qt could not remove them by the names it shows.
        const auto removeRaw = qScopeGuard([&] {
            ::unlink(raw.constData());
            ::rmdir(rawFolder.constData());
        });
        QDir().mkpath(m_work + QStringLiteral("/in"));
        const QString out = m_work + QStringLiteral("/out");
        QString link = m_work + QStringLiteral("/in/link.svg");
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        if (intoFolder) {
            // The input is plain; its output's name in the folder leads into the Latin-1 one.
            link = input(QStringLiteral("x.svg"));
            QDir().mkpath(out);
            QCOMPARE(::symlink(raw.constData(), QFile::encodeName(out + "/x.svg").constData()), 0);
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        } else {
            QCOMPARE(::symlink(raw.constData(), QFile::encodeName(link).constData()), 0);
        }
        const QString other = input(QStringLiteral("other.svg"));
        // The names in a folder, as the file system holds them.
        const auto names = [](const QByteArray &path) {
            QList<QByteArray> found;
            if (DIR *folder = ::opendir(path.constData())) {
                while (const dirent *entry = ::readdir(folder))
                    found.append(QByteArray(entry->d_name));
                ::closedir(folder);
            }
            std::sort(found.begin(), found.end());
            return found;
        };
        const QList<QByteArray> before = names(rawFolder);
        const QList<QByteArray> inBefore = names(QFile::encodeName(m_work + "/in"));

        useSvgo(batchStub());
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(link), fileAt(other)}, profile);
        if (mode == OperationMode::Text) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
            QCOMPARE(*result.text, QStringLiteral("linkother"));
            return;
        }
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::Refused);
        QCOMPARE(failure.paths, QStringList{link});
        QCOMPARE(failure.detail,
                 QStringLiteral("it leads to a path that is not valid UTF-8, so it cannot be "
                                "passed to svgo (the file system holds it as %1)")
                     .arg(escapedForTest(raw)));
        QVERIFY(!failure.message().contains(QStringLiteral("No such file")));
        QCOMPARE(recordedInputs(), QList<QStringList>{QStringList{other}});
        QCOMPARE(readAll(intoFolder ? out + QStringLiteral("/other.svg") : other),
                 QByteArray("other"));
        // The file the link leads to is as it was, and no file of a look-alike name appeared.
        QCOMPARE(readRaw(raw), QByteArray("<svg/>"));
        QCOMPARE(names(rawFolder), before);
        QCOMPARE(names(QFile::encodeName(m_work + "/in")), inBefore);
    }

    // A valid UTF-8 name may hold U+FFFD itself: that is no sign of bytes Qt could not read.
    void nameHoldingTheReplacementCharacterIsOptimized()
    {
        useSvgo(batchStub());
        const QString in = input(QStringLiteral("x\uFFFD.svg"));
        const QString out = m_work + QStringLiteral("/out");
        Profile profile = Profile::makeDefault();
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(out);
        OptimizationResult result = Optimizer::shared().run({fileAt(in)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(readAll(out + QStringLiteral("/x\uFFFD.svg")), QByteArray("x\xEF\xBF\xBD"));
        result = Optimizer::shared().run({fileAt(in)}, Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(readAll(in), QByteArray("x\xEF\xBF\xBD"));
    }

    // ---- results that would land on one file ----------------------------------------------------

    void inputsWithTheSameOutputAreNotBothRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("two inputs of one name into a folder") << "same name";
        QTest::newRow("two inputs of one name with a line break, an astral character and markup")
            << "odd name";
        QTest::newRow("an input listed twice, into a folder") << "twice into folder";
        QTest::newRow("an input listed twice, in place") << "twice in place";
        QTest::newRow("an input and a link to it, in place") << "link in place";
        QTest::newRow("an input and a hard link of it, in place") << "hard link in place";
        QTest::newRow("an input listed as x.svg and ./x.svg, in place") << "dot in place";
        QTest::newRow("an input listed as x.svg and sub/../x.svg, into a folder")
            << "dot dot into folder";
        QTest::newRow("an input whose own path is the output, listed second") << "own path second";
        QTest::newRow("an input whose own path is the output, listed first") << "own path first";
        QTest::newRow("an input whose own path, spelled with ./, is the output") << "own path dot";
        QTest::newRow("an output that is a link to another input") << "link to input";
        QTest::newRow("an output that is a hard link of another input") << "hard link to input";
        QTest::newRow("an output folder reached through a link to the inputs' folder")
            << "folder link to input";
    }

    // svgo wrote both at once: one output was lost, and now and then the file held the two
    // spliced together. A file that is an input of the run is that input's alone: the other
    // input that would write it fails, naming it. Otherwise the first input is run, and each
    // other one fails naming both inputs and the output.
    void inputsWithTheSameOutputAreNotBothRun()
    {
        QFETCH(QString, kind);
        const QString x = input(QStringLiteral("a/x.svg"), iconWithIds(1));
        const QString other = input(QStringLiteral("c.svg"), iconWithIds(2));
        QString out = m_work + QStringLiteral("/out");
        bool intoFolder = true;
        // The input whose result is written, the one refused, and every input in order.
        QString winner = x;
        QString loser;
        QStringList paths;
        QString target;
        QString detail;
        if (kind == u"same name") {
            loser = input(QStringLiteral("b/x.svg"), iconWithIds(3));
            paths = {x, loser, other};
            target = out + QStringLiteral("/x.svg");
            detail = QStringLiteral("its output %1 is also the output of %2, which is optimized "
                                    "instead")
                         .arg(target, x);
        } else if (kind == u"odd name") {
            const QString name = QStringLiteral("x\r\n\U0001F600<b>&amp;.svg");
            winner = input(QStringLiteral("a/") + name, iconWithIds(1));
            loser = input(QStringLiteral("b/") + name, iconWithIds(3));
            paths = {winner, loser, other};
            target = out + u'/' + name;
            detail = QStringLiteral("its output %1 is also the output of %2, which is optimized "
                                    "instead")
                         .arg(target, winner);
        } else if (kind == u"link in place" || kind == u"dot in place" ||
                   kind == u"hard link in place") {
            intoFolder = false;
            loser = kind == u"dot in place" ? m_work + QStringLiteral("/in/a/./x.svg")
                                            : m_work + QStringLiteral("/in/link.svg");
            if (kind == u"link in place")
                QVERIFY(QFile::link(x, loser));
            if (kind == u"hard link in place")
                QCOMPARE(
                    ::link(QFile::encodeName(x).constData(), QFile::encodeName(loser).constData()),
                    0);
            paths = {x, loser, other};
            target = x;
            detail = QStringLiteral("it is listed more than once (also as %1), and its output %2 "
                                    "is written once, from the first")
                         .arg(x, kind == u"hard link in place" ? loser : x);
        } else if (kind == u"dot dot into folder") {
            QDir().mkpath(m_work + QStringLiteral("/in/a/sub"));
            loser = m_work + QStringLiteral("/in/a/sub/../x.svg");
            paths = {x, other, loser};
            target = out + QStringLiteral("/x.svg");
            detail = QStringLiteral("it is listed more than once (also as %1), and its output %2 "
                                    "is written once, from the first")
                         .arg(x, target);
        } else if (kind.startsWith(QStringLiteral("own path"))) {
            // The output folder is the input's own: that input is optimized in place.
            out = m_work + QStringLiteral("/in/a");
            loser = input(QStringLiteral("b/x.svg"), iconWithIds(3));
            winner = kind == u"own path dot" ? m_work + QStringLiteral("/in/a/./x.svg") : x;
            paths = kind == u"own path first" ? QStringList{winner, other, loser}
                                              : QStringList{loser, other, winner};
            target = x;
            detail = QStringLiteral("its output %1 is also an input of this run, and is left to "
                                    "that input")
                         .arg(x);
        } else if (kind == u"link to input" || kind == u"hard link to input") {
            // out/x.svg leads to the input y.svg, which must not be lost to x.svg's result.
            winner = input(QStringLiteral("y.svg"), iconWithIds(4));
            loser = x;
            QDir().mkpath(out);
            const QString leading = out + QStringLiteral("/x.svg");
            if (kind == u"link to input")
                QVERIFY(QFile::link(winner, leading));
            else
                QCOMPARE(::link(QFile::encodeName(winner).constData(),
                                QFile::encodeName(leading).constData()),
                         0);
            paths = {loser, winner, other};
            target = out + QStringLiteral("/y.svg");
            const QString taken = kind == u"link to input" ? winner : leading;
            detail = QStringLiteral("its output %1 is also an input of this run").arg(taken);
            if (taken != winner)
                detail += QStringLiteral(", listed as %1").arg(winner);
            detail += QStringLiteral(", and is left to that input");
        } else if (kind == u"folder link to input") {
            out = m_work + QStringLiteral("/out-link");
            QVERIFY(QFile::link(m_work + QStringLiteral("/in/a"), out));
            loser = input(QStringLiteral("b/x.svg"), iconWithIds(3));
            paths = {loser, x, other};
            target = x;
            detail = QStringLiteral("its output %1 is also an input of this run, and is left to "
                                    "that input")
                         .arg(x);
        } else {
            loser = x;
            paths = {x, other, x};
            intoFolder = kind != u"twice in place";
            target = intoFolder ? out + QStringLiteral("/x.svg") : x;
            detail = QStringLiteral("it is listed more than once, and its output %1 is written "
                                    "once, from the first")
                         .arg(target);
        }
        Profile profile = Profile::makeDefault();
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const QByteArray loserBefore = readAll(loser);
        const QList<QByteArray> expected = directSvgoOutputs({winner, other});

        useSvgo(recordingRealSvgo());
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        // An input listed twice is refused the second time.
        const qint64 refused = loser == winner ? paths.lastIndexOf(loser) : paths.indexOf(loser);
        QCOMPARE(failure.kind, OptimizationFailure::Kind::Refused);
        QCOMPARE(failure.position, std::optional<qint64>(refused));
        QCOMPARE(failure.paths, QStringList{paths.at(refused)});
        QCOMPARE(failure.detail, detail);
        QVERIFY(!failure.message().contains(u'\n') && !failure.message().contains(u'\r'));
        // svgo was given each output once.
        if (kind == u"odd name") {
            // A line break in a name splits the recorded arguments.
            QCOMPARE(recordedRuns().size(), 1);
            const QString given = recordedRuns().first().join(u'\n');
            QVERIFY(given.contains(winner) && !given.contains(loser));
        } else {
            QStringList given;
            for (const QStringList &inputs : recordedInputs())
                given += inputs;
            given.sort();
            // svgo read the files themselves (see `recordArguments`).
            QStringList once{QFileInfo(winner).canonicalFilePath(),
                             QFileInfo(other).canonicalFilePath()};
            once.sort();
            QCOMPARE(given, once);
        }
        // The winning input's result is whole, the refused input is as it was, and the rest of
        // the run went on.
        QCOMPARE(readAll(target), expected.at(0));
        if (loser != winner && kind != u"hard link in place" &&
            QFileInfo(loser).canonicalFilePath() != QFileInfo(x).canonicalFilePath())
            QCOMPARE(readAll(loser), loserBefore);
        if (kind == u"hard link in place") {
            // Both names of the file hold the result, and are still one file.
            QCOMPARE(readAll(loser), expected.at(0));
            struct stat first;
            struct stat second;
            QCOMPARE(::stat(QFile::encodeName(x).constData(), &first), 0);
            QCOMPARE(::stat(QFile::encodeName(loser).constData(), &second), 0);
            QCOMPARE(second.st_ino, first.st_ino);
            QCOMPARE(first.st_nlink, nlink_t(2));
        }
        const QString otherTarget = intoFolder ? out + QStringLiteral("/c.svg") : other;
        QCOMPARE(readAll(otherTarget), expected.at(1));
        if (kind == u"link to input")
            QVERIFY(QFileInfo(out + QStringLiteral("/x.svg")).isSymLink());
        if (kind == u"link to input" || kind == u"hard link to input")
            QCOMPARE(readAll(out + QStringLiteral("/x.svg")), iconWithIds(4));
    }

    // ---- one bad file among many ----------------------------------------------------------------

    void oneInvalidFileAmongManyCostsFewRuns_data() { addModeRows(); }

    void oneInvalidFileAmongManyCostsFewRuns()
    {
        QFETCH(OperationMode, mode);
        // The outputs depend on the contents only: four kinds of icon, each run once directly.
        QStringList kinds;
        for (int k = 0; k < 4; ++k)
            kinds.append(input(QStringLiteral("kind-%1.svg").arg(k), iconWithIds(40 + k)));
        const QList<QByteArray> expected = directSvgoOutputs(kinds);
        const QByteArray invalid = readAll(dataPath(QStringLiteral("invalid.svg")));
        QStringList paths;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("many/icon-%1.svg").arg(i, 2, 10, QLatin1Char('0'));
            paths.append(input(name, i == 20 ? invalid : iconWithIds(40 + i % 4)));
        }
        useSvgo(recordingRealSvgo());
        Profile profile = markedTextProfile();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);

        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 1);
        QCOMPARE(failure.position, std::optional<qint64>(20));
        QCOMPARE(failure.paths, QStringList{paths.at(20)});
        QVERIFY2(failure.detail.contains(QStringLiteral("SvgoParserError")),
                 qPrintable(failure.detail));
        const QStringList items = markedItems(result);
        for (int i = 0; i < 40; ++i) {
            if (mode == OperationMode::Text)
                QCOMPARE(items.at(i).toUtf8(), i == 20 ? QByteArray() : expected.at(i % 4));
            else
                QCOMPARE(readAll(paths.at(i)), i == 20 ? invalid : expected.at(i % 4));
        }
        // The batch; the file svgo named, on its own; what svgo had not written, together.
        QVERIFY2(recordedRuns().size() <= 3, qPrintable(QString::number(recordedRuns().size())));
    }

    void oneBadFileCostsLogarithmicallyManyRuns_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<int>("bad");
        for (const OperationMode mode : {OperationMode::File, OperationMode::Text}) {
            const char *name = mode == OperationMode::File ? "file mode" : "text mode";
            QTest::addRow("%s, the first file", name) << mode << 0;
            QTest::addRow("%s, a file in the middle", name) << mode << 37;
            QTest::addRow("%s, the last file", name) << mode << 63;
        }
    }

    // svgo's error names no file here: the batch is halved until the bad file stands alone.
    void oneBadFileCostsLogarithmicallyManyRuns()
    {
        QFETCH(OperationMode, mode);
        QFETCH(int, bad);
        useSvgo(batchStub(failWhenAnInputIsBad(false)));
        QStringList paths;
        QString expected;
        for (int i = 0; i < 64; ++i) {
            const QString name = i == bad ? QStringLiteral("bad") : QStringLiteral("f%1").arg(i);
            paths.append(input(name + QStringLiteral(".svg")));
            if (i != bad)
                expected += name;
        }
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);

        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 4);
        QCOMPARE(failure.position, std::optional<qint64>(bad));
        // Its own run's error, not a batch's.
        QCOMPARE(failure.detail, QStringLiteral("cannot optimize one of 1 files"));
        if (mode == OperationMode::Text)
            QCOMPARE(*result.text, expected);
        else
            for (int i = 0; i < 64; ++i)
                QCOMPARE(readAll(paths.at(i)),
                         i == bad ? QByteArray("<svg/>") : QStringLiteral("f%1").arg(i).toUtf8());
        // The batch, then two halves at each of log2(64) levels.
        QVERIFY2(recordedRuns().size() <= 1 + 2 * 6,
                 qPrintable(QString::number(recordedRuns().size())));
    }

    void failureEveryFileSharesCostsAboutOneRunPerFile_data() { addModeRows(); }

    // A broken configuration fails every run alike: once both halves of a batch fail, their
    // files run one process each instead of being halved down to single files.
    void failureEveryFileSharesCostsAboutOneRunPerFile()
    {
        QFETCH(OperationMode, mode);
        useSvgo(batchStub("echo 'cannot load the configuration' >&2; exit 5\n"));
        QStringList paths;
        for (int i = 0; i < 16; ++i)
            paths.append(input(QStringLiteral("f%1.svg").arg(i)));
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QCOMPARE(result.failures.size(), 16);
        for (qsizetype i = 0; i < 16; ++i) {
            const OptimizationFailure &failure = result.failures.at(i);
            QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
            QCOMPARE(failure.exitStatus, 5);
            QCOMPARE(failure.paths, QStringList{paths.at(i)});
            QCOMPARE(failure.detail, QStringLiteral("cannot load the configuration"));
            QCOMPARE(readAll(paths.at(i)), QByteArray("<svg/>"));
        }
        QVERIFY2(recordedRuns().size() <= 16 + 2 * 4,
                 qPrintable(QString::number(recordedRuns().size())));
    }

    void twoBadFilesNotNamedAreFoundByHalving_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        for (const OperationMode mode : {OperationMode::File, OperationMode::Text}) {
            const char *name = mode == OperationMode::File ? "file mode" : "text mode";
            QTest::addRow("%s, the first and the last file", name) << mode << 0 << 1023;
            QTest::addRow("%s, the first file of each half", name) << mode << 0 << 512;
            QTest::addRow("%s, the last of one half and the first of the other", name)
                << mode << 511 << 512;
            QTest::addRow("%s, the second file of each half", name) << mode << 1 << 513;
            QTest::addRow("%s, two files side by side", name) << mode << 700 << 701;
            QTest::addRow("%s, anywhere", name) << mode << 300 << 871;
        }
    }

    // Both halves of the batch fail, and svgo's error names no file: that is no proof of a cause
    // they share. 1,024 files cost about 4 × log₂(n) runs, not one run per file of a half.
    void twoBadFilesNotNamedAreFoundByHalving()
    {
        QFETCH(OperationMode, mode);
        QFETCH(int, first);
        QFETCH(int, second);
        constexpr int count = 1024;
        useSvgo(batchStub(failWhenAnInputIsBad(false)));
        QStringList paths;
        QString expected;
        for (int i = 0; i < count; ++i) {
            const bool bad = i == first || i == second;
            const QString name =
                QStringLiteral("%1%2").arg(QLatin1String(bad ? "bad" : "f")).arg(i);
            paths.append(input(QStringLiteral("many/") + name + QStringLiteral(".svg")));
            if (!bad)
                expected += name;
        }
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);

        QCOMPARE(result.failures.size(), 2);
        for (qsizetype k = 0; k < 2; ++k) {
            const OptimizationFailure &failure = result.failures.at(k);
            QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
            QCOMPARE(failure.position, std::optional<qint64>(k == 0 ? first : second));
            QCOMPARE(failure.detail, QStringLiteral("cannot optimize one of 1 files"));
        }
        if (mode == OperationMode::Text) {
            QCOMPARE(*result.text, expected);
        } else {
            for (int i = 0; i < count; ++i) {
                const bool bad = i == first || i == second;
                QCOMPARE(readAll(paths.at(i)),
                         bad ? QByteArray("<svg/>") : QStringLiteral("f%1").arg(i).toUtf8());
            }
        }
        // The batches, then two halves at each of log₂(n/2) levels under each bad file, one or
        // two files tried on their own, and what they leave.
        const int batches =
            mode == OperationMode::Text ? Optimizer::maximumConcurrentProcesses() : 1;
        const int bound = batches + 2 + 4 * 9 + 3;
        qInfo("%lld runs", static_cast<long long>(recordedRuns().size()));
        QVERIFY2(recordedRuns().size() <= bound,
                 qPrintable(QStringLiteral("%1 runs").arg(recordedRuns().size())));
    }

    void twoBadFilesInEveryPositionAreEachFound_data() { addModeRows(); }

    // Every pair of positions among a dozen files: each bad file fails on its own with its own
    // error, every other file gets its result, and no file is given to svgo on its own more
    // often than the halving needs.
    void twoBadFilesInEveryPositionAreEachFound()
    {
        QFETCH(OperationMode, mode);
        constexpr int count = 12;
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        for (int first = 0; first < count; ++first) {
            for (int second = first + 1; second < count; ++second) {
                const QString tag = QStringLiteral("%1-%2").arg(first).arg(second);
                QDir(m_work + QStringLiteral("/args")).removeRecursively();
                useSvgo(batchStub(failWhenAnInputIsBad(false)));
                QStringList paths;
                for (int i = 0; i < count; ++i) {
                    const bool bad = i == first || i == second;
                    paths.append(input(QStringLiteral("%1/%2%3.svg")
                                           .arg(tag, QLatin1String(bad ? "bad" : "f"))
                                           .arg(i)));
                }
                const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
                QCOMPARE(result.failures.size(), 2);
                QCOMPARE(result.failures.at(0).position, std::optional<qint64>(first));
                QCOMPARE(result.failures.at(1).position, std::optional<qint64>(second));
                for (const OptimizationFailure &failure : result.failures)
                    QCOMPARE(failure.detail, QStringLiteral("cannot optimize one of 1 files"));
                QString expected;
                for (int i = 0; i < count; ++i) {
                    if (i == first || i == second)
                        continue;
                    expected += QStringLiteral("f%1").arg(i);
                    if (mode == OperationMode::File)
                        QCOMPARE(readAll(paths.at(i)), QStringLiteral("f%1").arg(i).toUtf8());
                }
                if (mode == OperationMode::Text)
                    QCOMPARE(*result.text, expected);
                int alone = 0;
                for (const QStringList &inputs : recordedInputs())
                    alone += inputs.size() == 1 ? 1 : 0;
                // Down to three of each bad file's neighbourhood, and two files tried alone.
                QVERIFY2(alone <= 2 * 3 + 2,
                         qPrintable(
                             QStringLiteral("%1: %2 files run on their own").arg(tag).arg(alone)));
            }
        }
    }

    void svgoFailingAfterWritingEveryFileIsReported_data() { addModeRows(); }

    // svgo reported every result written, then ended with an error status: its results are
    // used, but the status and what it said are reported, not a success.
    void svgoFailingAfterWritingEveryFileIsReported()
    {
        QFETCH(OperationMode, mode);
        useSvgo(batchStub("k=1\n"
                          "while [ $k -le $n ]; do\n"
                          "  eval \"in=\\$in_$k; out=\\$out_$k\"\n"
                          "  name=${in##*/}; printf '%s' \"${name%.svg}\" > \"$out\"\n"
                          "  printf '\\n%s:\\nDone in 1 ms!\\n1 KiB - 0%% = 1 KiB\\n' \"$name\"\n"
                          "  k=$((k+1))\n"
                          "done\n"
                          "echo 'Error: the cache could not be written' >&2\n"
                          "exit 3\n"));
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths.append(input(QStringLiteral("f%1.svg").arg(i)));
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);

        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 3);
        QCOMPARE(failure.paths, paths);
        QCOMPARE(failure.detail, QStringLiteral("Error: the cache could not be written"));
        QCOMPARE(output.lines(), QStringList{failure.message()});
        if (mode == OperationMode::Text)
            QCOMPARE(*result.text, QStringLiteral("f0f1f2"));
        else
            for (int i = 0; i < 3; ++i)
                QCOMPARE(readAll(paths.at(i)), QStringLiteral("f%1").arg(i).toUtf8());
        // Nothing was run again.
        QCOMPARE(recordedRuns().size(), 1);
    }

    // ---- the output folder and the targets ------------------------------------------------------

    void outputFolderThatCannotBeUsedStartsNoSvgo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a file where the folder should be") << "file"
                                                           << "%1 is not a folder.";
        QTest::newRow("a read-only folder") << "read-only"
                                            << "%1 is not writable.";
    }

    // One failure with one message, not one svgo process and one EACCES line per file.
    void outputFolderThatCannotBeUsedStartsNoSvgo()
    {
        QFETCH(QString, kind);
        QFETCH(QString, detail);
        useSvgo(recordingStub());
        QStringList paths;
        for (int i = 0; i < 30; ++i)
            paths.append(input(QStringLiteral("f%1.svg").arg(i)));
        const QString folder = m_work + QStringLiteral("/out");
        std::optional<ReadOnlyFolder> readOnly;
        if (kind == u"file") {
            QVERIFY(writeFile(folder, "not a folder"));
        } else {
            readOnly.emplace(folder);
            if (!readOnly->isReadOnly())
                QSKIP("This file system cannot make a folder read-only for this user.");
        }
        Profile profile = Profile::makeDefault();
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(folder);
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::OutputFolder);
        QCOMPARE(failure.paths, paths);
        QCOMPARE(failure.detail, detail.arg(folder));
        QCOMPARE(output.lines(), QStringList{failure.message()});
        QVERIFY(recordedRuns().isEmpty());
    }

    void resultKeepsPermissionsAndLinks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file in place keeps its permissions") << "mode in place";
        QTest::newRow("a file in the output folder keeps its permissions") << "mode in folder";
        QTest::newRow("a file in place keeps its owner and group") << "owner";
        QTest::newRow("a symbolic link in place is written through") << "link in place";
        QTest::newRow("a symbolic link in the output folder is written through")
            << "link in folder";
        QTest::newRow("a hard link in place: the other link keeps the old bytes") << "hard link";
        QTest::newRow("extended attributes are kept") << "attributes";
        QTest::newRow("an ACL is kept, its mask not taken for group bits") << "acl";
        QTest::newRow("a file without an ACL gets none from its folder") << "no acl";
        QTest::newRow("file flags (no dump, no access time) are kept in place") << "flags";
        QTest::newRow("file flags are kept in the output folder") << "flags in folder";
    }

    void resultKeepsPermissionsAndLinks()
    {
        QFETCH(QString, kind);
        useSvgo(batchStub());
        const QString a = input(QStringLiteral("a.svg"));
        const QString out = m_work + QStringLiteral("/out");
        Profile profile = Profile::makeDefault();
        if (kind.endsWith(QStringLiteral("in folder"))) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        QString given = a;
        QString written = a;
        if (kind == u"mode in place") {
            QCOMPARE(::chmod(QFile::encodeName(a).constData(), 0640), 0);
        } else if (kind == u"mode in folder") {
            written = out + QStringLiteral("/a.svg");
            QVERIFY(writeFile(written, "earlier"));
            QCOMPARE(::chmod(QFile::encodeName(written).constData(), 0604), 0);
        } else if (kind == u"owner") {
            if (::geteuid() != 0)
                QSKIP("Only the superuser can give a file to another user.");
            QCOMPARE(::chown(QFile::encodeName(a).constData(), 65534, 65534), 0);
        } else if (kind == u"link in place") {
            given = m_work + QStringLiteral("/in/link.svg");
            QVERIFY(QFile::link(a, given));
        } else if (kind == u"link in folder") {
            written = m_work + QStringLiteral("/elsewhere/a.svg");
            QVERIFY(writeFile(written, "earlier"));
            QDir().mkpath(out);
            QVERIFY(QFile::link(written, out + QStringLiteral("/a.svg")));
        } else if (kind == u"hard link") {
            QCOMPARE(::link(QFile::encodeName(a).constData(),
                            QFile::encodeName(m_work + QStringLiteral("/in/hard.svg")).constData()),
                     0);
        } else if (kind == u"attributes") {
            if (!setAttribute(a, "user.xdg.tags", "blue,icons"))
                QSKIP("This file system keeps no extended attributes.");
            QVERIFY(setAttribute(a, "user.xdg.origin.url", "https://example.org/a.svg"));
        } else if (kind == u"acl") {
            // user:2001:rw-, group::r--, mask::rw-: the mask shows as the group's bits.
            QCOMPARE(::chmod(QFile::encodeName(a).constData(), 0644), 0);
            if (!setAttribute(a, "system.posix_acl_access",
                              acl({{aclUserObject, 6, aclNoId},
                                   {aclUser, 6, otherUser},
                                   {aclGroupObject, 4, aclNoId},
                                   {aclMask, 6, aclNoId},
                                   {aclOther, 4, aclNoId}})))
                QSKIP("This file system keeps no ACL.");
            QCOMPARE(modeOf(a), mode_t(0664));
        } else if (kind == u"no acl") {
            // The folder passes an ACL to what is made in it (svgo's results in the private
            // folder too); the file has none.
            const QByteArray inherited = acl({{aclUserObject, 7, aclNoId},
                                              {aclUser, 7, otherUser},
                                              {aclGroupObject, 5, aclNoId},
                                              {aclMask, 7, aclNoId},
                                              {aclOther, 5, aclNoId}});
            if (!setAttribute(m_work + QStringLiteral("/in"), "system.posix_acl_default",
                              inherited))
                QSKIP("This file system keeps no ACL.");
            QCOMPARE(::chmod(QFile::encodeName(a).constData(), 0644), 0);
            QVERIFY(!attribute(a, "system.posix_acl_access"));
        }
        constexpr int keptFlags = FS_NODUMP_FL | FS_NOATIME_FL;
        if (kind.startsWith(QStringLiteral("flags"))) {
            if (kind == u"flags in folder") {
                written = out + QStringLiteral("/a.svg");
                QVERIFY(writeFile(written, "earlier"));
            }
            if (!addFileFlags(written, keptFlags))
                QSKIP("This file system keeps no file flags.");
        }
        const mode_t mode = modeOf(written);
        const std::optional<QByteArray> aclBefore = attribute(written, "system.posix_acl_access");

        const OptimizationResult result = Optimizer::shared().run({fileAt(given)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        // The stub's result is the input's base name.
        QCOMPARE(readAll(written), kind == u"link in place" ? QByteArray("link") : QByteArray("a"));
        if (kind.startsWith(QStringLiteral("mode")) || kind.contains(QStringLiteral("acl")))
            QCOMPARE(modeOf(written), mode);
        if (kind == u"attributes") {
            QCOMPARE(attribute(a, "user.xdg.tags"), std::optional<QByteArray>("blue,icons"));
            QCOMPARE(attribute(a, "user.xdg.origin.url"),
                     std::optional<QByteArray>("https://example.org/a.svg"));
        }
        if (kind.contains(QStringLiteral("acl")))
            QCOMPARE(attribute(a, "system.posix_acl_access"), aclBefore);
        if (kind.startsWith(QStringLiteral("flags")))
            QCOMPARE(fileFlags(written).value_or(0) & keptFlags, keptFlags);
        if (kind == u"owner") {
            struct stat status;
            QCOMPARE(::stat(QFile::encodeName(a).constData(), &status), 0);
            QCOMPARE(status.st_uid, uid_t(65534));
            QCOMPARE(status.st_gid, gid_t(65534));
        }
        if (kind == u"link in place")
            QCOMPARE(QFileInfo(given).symLinkTarget(), a);
        if (kind == u"link in folder")
            QCOMPARE(QFileInfo(out + QStringLiteral("/a.svg")).symLinkTarget(), written);
        if (kind == u"hard link")
            QCOMPARE(readAll(m_work + QStringLiteral("/in/hard.svg")), QByteArray("<svg/>"));
        if (kind.endsWith(QStringLiteral("in folder")))
            QCOMPARE(readAll(a), QByteArray("<svg/>"));
    }

    void anotherUsersFileInASharedFolder_data()
    {
        QTest::addColumn<bool>("sticky");
        QTest::newRow("a team folder: rewritten in place, it keeps its owner") << false;
        QTest::newRow("a sticky folder: refused before svgo starts") << true;
    }

    // A team mate optimizes a file of another member in a shared folder. A new file cannot be
    // given to another owner, so the file itself takes svgo's complete result and keeps its owner,
    // group, permissions and attributes; where the sticky bit lets only its owner replace it, it
    // is refused at once instead of failing after svgo ran.
    void anotherUsersFileInASharedFolder()
    {
        QFETCH(bool, sticky);
        if (::geteuid() != 0)
            QSKIP("Two users are played by second uids, which only the superuser can take.");
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        const QString team = m_work + QStringLiteral("/team");
        const QString theirs = team + QStringLiteral("/team.svg");
        const QString mine = team + QStringLiteral("/mine.svg");
        QVERIFY(writeFile(theirs, iconWithIds(3)));
        QVERIFY(writeFile(mine, iconWithIds(4)));
        const QList<QByteArray> expected = directSvgoOutputs({theirs, mine});
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), otherUser, teamGroup), 0);
        QCOMPARE(::chown(QFile::encodeName(mine).constData(), teamMate, teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 0664), 0);
        QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0640), 0);
        const bool attributes = setAttribute(theirs, "user.xdg.tags", "team");
        QCOMPARE(::chown(QFile::encodeName(team).constData(), 0, teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), sticky ? 01777 : 02775), 0);
        const QString reports = m_work + QStringLiteral("/reports");
        QDir().mkpath(reports);
        QCOMPARE(::chmod(QFile::encodeName(reports).constData(), 0777), 0);
        const QByteArray before = readAll(theirs);

        // The child makes its own home in the shared temporary folder.
        const QByteArray report =
            runChild({theirs, mine}, reports + QStringLiteral("/report"),
                     {{QStringLiteral("TMPDIR"), QStringLiteral("/tmp")}}, teamMate);
        QVERIFY(!QTest::currentTestFailed());

        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(theirs).constData(), &status), 0);
        QCOMPARE(status.st_uid, otherUser);
        QCOMPARE(status.st_gid, teamGroup);
        QCOMPARE(status.st_mode & 07777, mode_t(0664));
        if (attributes)
            QCOMPARE(attribute(theirs, "user.xdg.tags"), std::optional<QByteArray>("team"));
        if (sticky) {
            QCOMPARE(QString::fromUtf8(report),
                     QStringLiteral("%1\tit belongs to another user and lies in %2, a shared "
                                    "folder with the sticky bit set, where only its owner may "
                                    "replace it\n")
                         .arg(int(OptimizationFailure::Kind::Refused))
                         .arg(team));
            QCOMPARE(readAll(theirs), before);
        } else {
            QCOMPARE(report, QByteArray());
            QCOMPARE(readAll(theirs), expected.at(0));
        }
        // The team mate's own file is replaced as any other, and keeps what it had.
        QCOMPARE(readAll(mine), expected.at(1));
        QCOMPARE(::stat(QFile::encodeName(mine).constData(), &status), 0);
        QCOMPARE(status.st_uid, teamMate);
        QCOMPARE(status.st_gid, teamGroup);
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
    }

    // Where a rename cannot refuse to replace (NFS, some FUSE file systems), a file that appears
    // under a result's name just then is not replaced: a hard link refuses as well.
    void fileThatAppearsIsKeptWhereRenamesCannotRefuseToReplace()
    {
        const QString a = input(QStringLiteral("a.svg"), iconWithIds(5));
        const QString b = input(QStringLiteral("b.svg"), iconWithIds(6));
        const QString out = m_work + QStringLiteral("/out");
        const QList<QByteArray> expected = directSvgoOutputs({a, b});

        const QByteArray report =
            runChild({a, b}, m_work + QStringLiteral("/report"),
                     {{QString::fromLatin1(childOutputFolderVariable), out},
                      {QString::fromLatin1(childNoReplaceRefusedVariable), QStringLiteral("1")}});
        QVERIFY(!QTest::currentTestFailed());

        // Which file met the appearing one depends on the order the results are moved in.
        const QStringList outputs{out + QStringLiteral("/a.svg"), out + QStringLiteral("/b.svg")};
        const qsizetype appeared = readAll(outputs.at(0)) == "appeared" ? 0 : 1;
        QCOMPARE(readAll(outputs.at(appeared)), QByteArray("appeared"));
        QCOMPARE(readAll(outputs.at(1 - appeared)), expected.at(1 - appeared));
        QCOMPARE(QString::fromUtf8(report),
                 QStringLiteral("%1\t%2 appeared while svgo ran, so it was left as it is\n")
                     .arg(int(OptimizationFailure::Kind::NotSaved))
                     .arg(outputs.at(appeared)));
    }

    void targetChangedWhileSvgoRanIsLeftAsItIs_data()
    {
        QTest::addColumn<bool>("intoFolder");
        QTest::addColumn<bool>("keepingTimes");
        QTest::newRow("in place: the input was edited") << false << false;
        QTest::newRow("in place: rewritten keeping its size and modification time")
            << false << true;
        QTest::newRow("into a folder: a file appeared") << true << false;
    }

    void targetChangedWhileSvgoRanIsLeftAsItIs()
    {
        QFETCH(bool, intoFolder);
        QFETCH(bool, keepingTimes);
        const QString out = m_work + QStringLiteral("/out");
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("b.svg"));
        const QString changed = intoFolder ? out + QStringLiteral("/a.svg") : a;
        // While svgo runs, someone else writes the first target: as an edit, or as cp -p or an
        // archive restore would, with the same size and modification time.
        useSvgo(batchStub(
            keepingTimes
                ? QStringLiteral(
                      "t=$(stat -c %y '%1'); printf '<svG/>' > '%1'; touch -d \"$t\" '%1'\n")
                      .arg(changed)
                      .toUtf8()
                : QStringLiteral("printf ' edited' >> '%1'\n").arg(changed).toUtf8()));
        const QDateTime modified = QFileInfo(a).lastModified();
        Profile profile = Profile::makeDefault();
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const OptimizationResult result = Optimizer::shared().run(filesAt({a, b}), profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::NotSaved);
        QCOMPARE(failure.paths, QStringList{a});
        QCOMPARE(failure.detail, QStringLiteral("%1 %2 while svgo ran, so it was left as it is")
                                     .arg(changed, intoFolder ? QStringLiteral("appeared")
                                                              : QStringLiteral("changed")));
        QCOMPARE(readAll(changed), intoFolder     ? QByteArray(" edited")
                                   : keepingTimes ? QByteArray("<svG/>")
                                                  : QByteArray("<svg/> edited"));
        if (keepingTimes)
            QCOMPARE(QFileInfo(a).lastModified(), modified);
        QCOMPARE(readAll(intoFolder ? out + QStringLiteral("/b.svg") : b), QByteArray("b"));
    }

    void inputInAFolderThatCannotBeWrittenIsRefused_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one file") << 1;
        QTest::newRow("50 files: one failure for the folder") << 50;
    }

    // svgo could rewrite the files where they are, but no result could replace one in one step.
    // The folder is the cause, whatever the number of its files: it is said once.
    void inputInAFolderThatCannotBeWrittenIsRefused()
    {
        QFETCH(int, count);
        useSvgo(batchStub());
        QStringList locked;
        for (int i = 0; i < count; ++i)
            locked.append(input(QStringLiteral("locked/a%1.svg").arg(i)));
        const QString b = input(QStringLiteral("b.svg"));
        const QString folder = m_work + QStringLiteral("/in/locked");
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.isReadOnly())
            QSKIP("This file system cannot make a folder read-only for this user.");
        platform::Output::Capture output;
        const OptimizationResult result =
            Optimizer::shared().run(filesAt(QStringList{b} + locked), Profile::makeDefault());
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::Refused);
        QCOMPARE(failure.paths, locked);
        const QString start =
            count == 1 ? QStringLiteral("no private folder for svgo's result could be made in %1, "
                                        "so it cannot be replaced safely: ")
                             .arg(folder)
                       : QStringLiteral("no private folder for svgo's results could be made in "
                                        "%1, so the %2 files whose results go there cannot be "
                                        "replaced safely: ")
                             .arg(folder)
                             .arg(count);
        QVERIFY2(failure.detail.startsWith(start), qPrintable(failure.detail));
        QCOMPARE(failure.position, count == 1 ? std::optional<qint64>(1) : std::nullopt);
        QCOMPARE(output.lines(), QStringList{failure.message()});
        for (const QString &path : locked)
            QCOMPARE(readAll(path), QByteArray("<svg/>"));
        QCOMPARE(readAll(b), QByteArray("b"));
        QCOMPARE(recordedInputs(), QList<QStringList>{QStringList{b}});
    }

    void fileOnAReadOnlyFileSystemIsRefusedSayingSo_data()
    {
        QTest::addColumn<bool>("intoFolder");
        QTest::newRow("in place") << false;
        QTest::newRow("into an output folder") << true;
    }

    // A file, or an output folder, on a file system mounted read-only has permissions that let
    // the user write: the refusal names the read-only file system, not the permissions.
    void fileOnAReadOnlyFileSystemIsRefusedSayingSo()
    {
        QFETCH(bool, intoFolder);
        if (::geteuid() != 0)
            QSKIP("Only the superuser can mount a file system.");
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("unshare, which keeps the mount to one process, is not installed.");
        const QString mounted = m_work + QStringLiteral("/read-only");
        QDir().mkpath(mounted);
        const QString source = input(QStringLiteral("a.svg"), iconWithIds(1));
        const QString inside = mounted + QStringLiteral("/a.svg");
        const QString listed = intoFolder ? source : inside;

        QList<std::pair<QString, QString>> variables;
        if (intoFolder)
            variables.append({QString::fromLatin1(childOutputFolderVariable), mounted});
        const QByteArray report = runChild(
            {listed}, m_work + QStringLiteral("/report"), variables, std::nullopt,
            {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
             QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs tmpfs \"$1\" && cp \"$2\" \"$1\"/ && "
                            "mount -o remount,ro \"$1\" && shift 2 && exec \"$@\""),
             QStringLiteral("sh"), mounted, source});
        QVERIFY(!QTest::currentTestFailed());
        const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
        QCOMPARE(QString::fromUtf8(report),
                 intoFolder ? QStringLiteral("%1\t%2 cannot be written: %3.\n")
                                  .arg(int(OptimizationFailure::Kind::OutputFolder))
                                  .arg(mounted, readOnly)
                            : QStringLiteral("%1\tit cannot be written: %2\n")
                                  .arg(int(OptimizationFailure::Kind::Refused))
                                  .arg(readOnly));
        QCOMPARE(readAll(source), iconWithIds(1));
    }

    void timeLimitBoundsEveryProcess_data() { addModeRows(); }

    // Many files would add up to a limit of hours; they go to several processes instead, each
    // with a limit within the bound.
    void timeLimitBoundsEveryProcess()
    {
        QFETCH(OperationMode, mode);
        useSvgo(batchStub());
        Optimizer::TimeLimits limits{1000ms, 1000ms, 0ms, 0ms};
        limits.longest = 5000ms;
        Optimizer::setTimeLimits(limits);
        QCOMPARE(Optimizer::timeLimitFor(QList<qint64>(100, 10)).count(), qint64(5000));
        QStringList paths;
        QString expected;
        for (int i = 0; i < 12; ++i) {
            paths.append(input(QStringLiteral("f%1.svg").arg(i)));
            expected += QStringLiteral("f%1").arg(i);
        }
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        if (mode == OperationMode::Text)
            QCOMPARE(*result.text, expected);
        const QList<QStringList> runs = recordedInputs();
        QVERIFY(runs.size() >= 3);
        qsizetype given = 0;
        for (const QStringList &inputs : runs) {
            QVERIFY2(inputs.size() <= 4, qPrintable(inputs.join(u' ')));
            given += inputs.size();
        }
        QCOMPARE(given, 12);
    }

    // A run that could not remove its private folder (the application was killed, someone moved
    // the folder while svgo ran) leaves it; the next run in the same place removes it, unless a
    // running process still holds it or it is new.
    void abandonedPrivateFoldersAreRemoved()
    {
        const QString in = m_work + QStringLiteral("/in");
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("b.svg"));
        auto leave = [&](const QString &folder, bool text = false) {
            QVERIFY(leaveAFolderOfARun(in, folder, text));
            QVERIFY(writeFile(folder + QStringLiteral("/0.svg"), "<svg><path d=\"M0"));
            QVERIFY(writeFile(folder + QStringLiteral("/.lock"), QByteArray()));
        };
        const QString abandoned = in + QStringLiteral("/.quorvane-svgo-Abc123");
        const QString held = in + QStringLiteral("/.quorvane-svgo-Def456");
        const QString fresh = in + QStringLiteral("/.quorvane-svgo-Ghi789");
        const QString abandonedText = m_temp + QStringLiteral("/quorvane-svgo-Jkl012");
        leave(abandoned);
        leave(held);
        leave(fresh);
        leave(abandonedText, true);
        // Made old only now: each run that left one would have removed those left before.
        for (const QString &folder : {abandoned, held, abandonedText})
            setModified(folder, 7200);
        const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);

        QVERIFY(Optimizer::shared().run(filesAt({a, b}), Profile::makeDefault()).succeeded());
        QVERIFY(Optimizer::shared().run(filesAt({a, b}), textProfile()).succeeded());
        QVERIFY(!QFileInfo::exists(abandoned));
        QVERIFY(!QFileInfo::exists(abandonedText));
        QVERIFY(QFileInfo::exists(held + QStringLiteral("/0.svg")));
        QVERIFY(QFileInfo::exists(fresh + QStringLiteral("/0.svg")));
        ::close(holder);
        QVERIFY(QDir(held).removeRecursively());
        QVERIFY(QDir(fresh).removeRecursively());
    }

    void foldersLeftByAKilledRunAreRemoved_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<bool>("startUp");
        QTest::newRow("file mode, by the removal at start-up") << OperationMode::File << true;
        QTest::newRow("text mode, by the removal at start-up") << OperationMode::Text << true;
        QTest::newRow("text mode, by the next run") << OperationMode::Text << false;
    }

    // The application is killed while svgo runs over an input that is a link of another name,
    // which svgo reads through a link of ours in a private folder: that folder, with the link in
    // it, is removed later as every other private folder a killed run leaves; what the link led to
    // stays.
    void foldersLeftByAKilledRunAreRemoved()
    {
        QFETCH(OperationMode, mode);
        QFETCH(bool, startUp);
        const QString drawing = input(QStringLiteral("drawing.svg"), iconWithIds(1));
        const QString link = m_work + QStringLiteral("/in/named otherwise.svg");
        QVERIFY(QFile::link(drawing, link));
        const QByteArray optimized = directSvgoOutput(drawing);
        // svgo kills the application: in file mode at once, in text mode once file mode is over
        // (its outputs go into private folders beside the targets).
        const QString svgo = stub(
            QStringLiteral("killing-svgo"),
            QStringLiteral("for a; do [ \"$previous\" = -o ] && out=$a; previous=$a; done\n"
                           "%1case \"$(readlink \"${out%/*}\")\" in */.quorvane-svgo-*) exec '%2' "
                           "\"$@\";; esac\n"
                           "kill -KILL $PPID\nsleep 60\n")
                .arg(mode == OperationMode::File ? QStringLiteral("out=\n") : QString(), realSvgo())
                .toUtf8());

        // Started as the application, which runs file mode first, then text mode.
        const QString go = m_work + QStringLiteral("/go");
        QVERIFY(writeFile(go, QByteArray()));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childStartsVariable), go);
        environment.insert(QString::fromLatin1(childFilesVariable),
                           QStringLiteral("%1\n%2").arg(link, drawing));
        environment.insert(QString::fromLatin1(childReportVariable),
                           m_work + QStringLiteral("/report"));
        environment.insert(QString::fromLatin1(childSvgoVariable), svgo);
        child.setProcessEnvironment(environment);
        child.setStandardInputFile(QProcess::nullDevice());
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(300000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE_WITH_TIMEOUT(svgoChildren(), QList<pid_t>(), 30000);

        // What the killed run left: its private folders, each holding what it made there.
        QStringList left;
        for (const QString &place : {m_temp, m_work + QStringLiteral("/in")}) {
            for (const QString &name : QDir(place).entryList(
                     {QStringLiteral("quorvane-svgo-*"), QStringLiteral(".quorvane-svgo-*")},
                     QDir::Dirs | QDir::Hidden))
                left.append(place + u'/' + name);
        }
        const auto withTheLink = [&] {
            return std::count_if(left.cbegin(), left.cend(), [](const QString &folder) {
                return QFileInfo(folder + QStringLiteral("/named otherwise.svg")).isSymLink();
            });
        };
        QCOMPARE(withTheLink(), 1);
        for (const QString &folder : std::as_const(left))
            setModified(folder, 7200);

        if (startUp) {
            QVERIFY(removeLeftoversOfEarlierRuns());
        } else {
            useSvgo(realSvgo());
            const QString other = input(QStringLiteral("other.svg"), iconWithIds(2));
            QVERIFY(Optimizer::shared().run(filesAt({other, link}), textProfile()).succeeded());
        }
        for (const QString &folder : std::as_const(left))
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        // Optimized in place by the file mode that ran before the text mode was killed.
        QCOMPARE(readAll(drawing), mode == OperationMode::File ? iconWithIds(1) : optimized);
        QCOMPARE(QFileInfo(link).symLinkTarget(), drawing);
    }

    void foldersThatAreNotOursAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        const QString usual = QStringLiteral(".quorvane-svgo-Abc123");
        // Folders that no run of ours made.
        QTest::newRow("another user's, holding only a result and the lock")
            << "another user's" << usual;
        QTest::newRow("the user's own, holding only results") << "the user's" << usual;
        QTest::newRow("the user's own, renamed by another member of its group")
            << "renamed by a member" << usual;
        QTest::newRow("the user's own, under the note of a folder of ours that is gone")
            << "inode used again" << usual;
        QTest::newRow("a link to the user's folder") << "link to the user's" << usual;
        QTest::newRow("a link to a folder of ours") << "link to ours" << usual;
        // Folders that a run of ours made and left, changed since.
        QTest::newRow("ours, given to another user") << "ours: given away" << usual;
        QTest::newRow("ours, given to another user, its subfolder swapped with a link meanwhile")
            << "ours: given away, swapped" << usual;
        QTest::newRow("ours, another user's file inside") << "ours: another user's file" << usual;
        QTest::newRow("ours, a subfolder inside") << "ours: subfolder" << usual;
        QTest::newRow("ours, a file of another name inside") << "ours: other name" << usual;
        QTest::newRow("ours, a link inside") << "ours: link inside" << usual;
        QTest::newRow("ours, open to others") << "ours: open" << usual;
        QTest::newRow("ours, under a look-alike name: other case") << "ours"
                                                                   << ".Quorvane-svgo-Abc123";
        QTest::newRow("ours, under a look-alike name: longer") << "ours"
                                                               << ".quorvane-svgo-Abc1234";
        QTest::newRow("ours, under a look-alike name: other characters") << "ours"
                                                                         << ".quorvane-svgo-Ab.123";
        QTest::newRow("in the text folder: another user's") << "another user's text"
                                                            << "quorvane-svgo-Abc123";
        QTest::newRow("in the text folder: the user's own, holding only results")
            << "the user's text"
            << "quorvane-svgo-Abc123";
        QTest::newRow("in the text folder: ours, given to another user") << "ours: given away text"
                                                                         << "quorvane-svgo-Abc123";
        QTest::newRow("in the text folder: a link") << "link to the user's text"
                                                    << "quorvane-svgo-Abc123";
    }

    // Whoever made them, and however old they are, only folders that a run of ours made and left
    // exactly as such a run leaves them are removed; nothing else is, nor is anything inside them
    // or where their links lead. Neither the next run in the same place nor the removal at start-up
    // takes them, even with the place in the record of an earlier version.
    void foldersThatAreNotOursAreLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        const bool text = kind.endsWith(QStringLiteral(" text"));
        if (text)
            kind.chop(5);
        const bool anotherUser = kind.contains(QStringLiteral("another user")) ||
                                 kind.contains(QStringLiteral("given away")) ||
                                 kind == u"renamed by a member";
        if (anotherUser && ::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take.");
        if (anotherUser)
            QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        const QString in = m_work + QStringLiteral("/in");
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("b.svg"));
        const QString precious = m_work + QStringLiteral("/precious");
        QVERIFY(writeFile(precious + QStringLiteral("/0.svg"), "<svg>mine</svg>"));
        QVERIFY(writeFile(precious + QStringLiteral("/.lock"), QByteArray()));
        QVERIFY(writeFile(precious + QStringLiteral("/sub/1.svg"), "<svg>nested</svg>"));
        const QString place = text ? m_temp : in;
        const QString planted = place + u'/' + name;
        const QByteArray encoded = QFile::encodeName(planted);
        // What a run of ours leaves: numbered results and, from earlier versions, a lock file.
        auto fill = [](const QString &folder) {
            return writeFile(folder + QStringLiteral("/0.svg"), "<svg>planted</svg>") &&
                   writeFile(folder + QStringLiteral("/.lock"), QByteArray());
        };
        auto giveAway = [](const QString &path, bool withContents = true) {
            QStringList arguments{QStringLiteral("%1:%2").arg(otherUser).arg(teamGroup), path};
            if (withContents)
                arguments.prepend(QStringLiteral("-R"));
            return QProcess::execute(QStringLiteral("chown"), arguments) == 0;
        };
        // The folder the link leads to: one of ours that the user keeps under another name.
        const QString kept = m_work + QStringLiteral("/kept");
        QString linkTarget;
        if (kind == u"link to ours") {
            QVERIFY(leaveAFolderOfARun(place, kept, text));
            QVERIFY(fill(kept));
            QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0700), 0);
            linkTarget = kept;
        } else if (kind == u"link to the user's") {
            linkTarget = precious;
        }
        if (!linkTarget.isEmpty()) {
            QVERIFY(QFile::link(linkTarget, planted));
        } else if (kind.startsWith(QStringLiteral("ours"))) {
            QVERIFY(leaveAFolderOfARun(place, planted, text));
            QVERIFY(fill(planted));
            if (kind.contains(QStringLiteral("swapped")) || kind == u"ours: subfolder")
                QVERIFY(writeFile(planted + QStringLiteral("/1.svg/2.svg"), "<svg>deep</svg>"));
            if (kind == u"ours: other name")
                QVERIFY(writeFile(planted + QStringLiteral("/notes.txt"), "notes"));
            if (kind == u"ours: link inside")
                QVERIFY(QFile::link(precious + QStringLiteral("/0.svg"),
                                    planted + QStringLiteral("/1.svg")));
            if (kind == u"ours: another user's file") {
                QVERIFY(writeFile(planted + QStringLiteral("/1.svg"), "<svg>theirs</svg>"));
                QVERIFY(giveAway(planted + QStringLiteral("/1.svg")));
            }
            QCOMPARE(::chmod(encoded.constData(), kind == u"ours: open" ? 0755 : 0700), 0);
            // The folder alone; its subfolder too when the other user is to swap it.
            if (kind.contains(QStringLiteral("given away")))
                QVERIFY(giveAway(planted, kind.contains(QStringLiteral("swapped"))));
        } else if (kind == u"another user's") {
            QVERIFY(fill(planted));
            QCOMPARE(::chmod(encoded.constData(), 0700), 0);
            QVERIFY(giveAway(planted));
        } else if (kind == u"the user's" || kind == u"inode used again") {
            for (int i = 0; i < 3; ++i)
                QVERIFY(writeFile(planted + QStringLiteral("/%1.svg").arg(i),
                                  QStringLiteral("<svg>drawing %1</svg>").arg(i).toUtf8()));
            QCOMPARE(::chmod(encoded.constData(), 0700), 0);
        } else if (kind == u"renamed by a member") {
            // The team's folder, where each member may rename what is there; the user's own
            // drafts in it are private.
            QCOMPARE(::chown(QFile::encodeName(in).constData(), ::geteuid(), teamGroup), 0);
            QCOMPARE(::chmod(QFile::encodeName(in).constData(), 02775), 0);
            const QString drafts = in + QStringLiteral("/drafts");
            QVERIFY(writeFile(drafts + QStringLiteral("/1.svg"), "<svg>draft 1</svg>"));
            QVERIFY(writeFile(drafts + QStringLiteral("/2.svg"), "<svg>draft 2</svg>"));
            QCOMPARE(::chown(QFile::encodeName(drafts).constData(), ::geteuid(), teamGroup), 0);
            QCOMPARE(::chmod(QFile::encodeName(drafts).constData(), 02700), 0);
            for (const QString &path :
                 {drafts + QStringLiteral("/1.svg"), drafts + QStringLiteral("/2.svg"), drafts})
                setModified(path, 7200);
            const QStringList rename = asUser(teamMate, {QStringLiteral("mv"), drafts, planted});
            QCOMPARE(QProcess::execute(rename.first(), rename.mid(1)), 0);
        }
        if (kind == u"inode used again") {
            // A folder of ours went, its note stayed (the application ended in between), and the
            // file system gave its inode to the user's own folder.
            if (!tellsInodesUsedAgainApart(place))
                QSKIP("This file system tells no folder from one that had its inode before.");
            const QString gone = m_work + QStringLiteral("/gone");
            QVERIFY(leaveAFolderOfARun(place, gone, text));
            const QString note = noteOf(gone);
            const QString gonePrefix = notePrefixOf(gone);
            QVERIFY2(QFileInfo::exists(note), qPrintable(gonePrefix));
            QVERIFY(QDir().rmdir(gone));
            // Its name as it would be: the device and inode, then what told the folder apart.
            QVERIFY(QFile::rename(note, privateFoldersRecord() + u'/' + notePrefixOf(planted) +
                                            QFileInfo(note).fileName().mid(gonePrefix.size())));
        }
        std::unique_ptr<QProcess> swapper;
        const QString stopSwapping = m_work + QStringLiteral("/stop swapping");
        if (kind.contains(QStringLiteral("swapped"))) {
            // The other user keeps swapping the subfolder with a link to our files.
            swapper = std::make_unique<QProcess>();
            swapper->start(
                QStringLiteral("setpriv"),
                asUser(otherUser, {QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("cd '%1' || exit 1; i=0; while [ $i -lt 20000 ] "
                                                  "&& [ ! -e '%3' ]; do mv 1.svg x; ln -s '%2' "
                                                  "1.svg; rm 1.svg; mv x 1.svg; i=$((i+1)); done")
                                       .arg(planted, precious, stopSwapping)})
                    .mid(1));
            QVERIFY(swapper->waitForStarted());
        }
        // Old, everything in it too, as a folder of a run long gone.
        const QStringList folders = linkTarget.isEmpty() ? QStringList{planted, precious}
                                                         : QStringList{linkTarget, precious};
        for (const QString &folder : folders) {
            for (auto it =
                     QDirIterator(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDirIterator::Subdirectories);
                 it.hasNext();)
                setModified(it.next(), 7200);
            setModified(folder, 7200);
        }
        const QMap<QString, QByteArray> before = contentsUnder(precious);
        const QMap<QString, QByteArray> plantedBefore =
            contentsUnder(linkTarget.isEmpty() ? planted : linkTarget);
        QVERIFY(!plantedBefore.isEmpty());
        QVERIFY(notedByAnEarlierVersion(place));

        QVERIFY(removeLeftoversOfEarlierRuns());
        QVERIFY(Optimizer::shared()
                    .run(filesAt({a, b}), text ? textProfile() : Profile::makeDefault())
                    .succeeded());
        QVERIFY(removeLeftoversOfEarlierRuns());
        if (swapper) {
            // It stops after a whole swap, leaving the folder as it was.
            QVERIFY(writeFile(stopSwapping, QByteArray()));
            QVERIFY(swapper->waitForFinished(60000));
        }
        QCOMPARE(contentsUnder(precious), before);
        if (!linkTarget.isEmpty()) {
            QCOMPARE(QFileInfo(planted).symLinkTarget(), linkTarget);
            QCOMPARE(contentsUnder(linkTarget), plantedBefore);
            QVERIFY(QFile::remove(planted));
        } else {
            QCOMPARE(contentsUnder(planted), plantedBefore);
            QVERIFY(QDir(planted).removeRecursively());
        }
    }

    void folderGivenTheInodeOfOneOfOursIsLeftAlone_data()
    {
        QTest::addColumn<int>("inodeSize");
        QTest::newRow("a file system that tells when a folder was made") << 256;
        QTest::newRow("a file system that does not tell when a folder was made") << 128;
    }

    // A private folder of ours went while its note stayed (another member of the team removed it
    // once it was empty), and the file system gave its inode to a folder that the user made
    // later: the user's private drafts, which another member then renames to a name of ours.
    // Neither the next run there nor the removal at start-up takes it for ours.
    void folderGivenTheInodeOfOneOfOursIsLeftAlone()
    {
        QFETCH(int, inodeSize);
        if (::geteuid() != 0)
            QSKIP("A volume is mounted and another user is played by a second uid, which only the "
                  "superuser may do.");
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        SmallVolume volume(m_work + QStringLiteral("/volume"), inodeSize);
        if (!volume.error().isEmpty())
            QSKIP(qPrintable(volume.error()));
        const QString team = m_work + QStringLiteral("/volume/team");
        QVERIFY(QDir().mkpath(team));
        QCOMPARE(::chown(QFile::encodeName(team).constData(), ::geteuid(), teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), 02775), 0);
        const QString gone = team + QStringLiteral("/.quorvane-svgo-Gone01");
        QVERIFY(leaveAFolderOfARun(team, gone));
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(gone).constData(), &status), 0);
        const ino_t inode = status.st_ino;
        // Empty, it may be removed by any member of the team.
        const QStringList remove = asUser(teamMate, {QStringLiteral("rmdir"), gone});
        QCOMPARE(QProcess::execute(remove.first(), remove.mid(1)), 0);

        QVERIFY(volume.nextGets(inode));
        const QString drafts = team + QStringLiteral("/drafts");
        QVERIFY(QDir().mkdir(drafts));
        QCOMPARE(::stat(QFile::encodeName(drafts).constData(), &status), 0);
        QCOMPARE(status.st_ino, inode);
        QVERIFY(writeFile(drafts + QStringLiteral("/1.svg"), "<svg>draft 1</svg>"));
        QVERIFY(writeFile(drafts + QStringLiteral("/2.svg"), "<svg>draft 2</svg>"));
        QCOMPARE(::chmod(QFile::encodeName(drafts).constData(), 02700), 0);
        const QString planted = team + QStringLiteral("/.quorvane-svgo-Abc123");
        const QStringList rename = asUser(teamMate, {QStringLiteral("mv"), drafts, planted});
        QCOMPARE(QProcess::execute(rename.first(), rename.mid(1)), 0);
        for (const QString &path :
             {planted + QStringLiteral("/1.svg"), planted + QStringLiteral("/2.svg"), planted})
            setModified(path, 7200);
        const QMap<QString, QByteArray> before = contentsUnder(planted);
        const QString a = team + QStringLiteral("/a.svg");
        const QString b = team + QStringLiteral("/b.svg");
        QVERIFY(writeFile(a, "<svg/>"));
        QVERIFY(writeFile(b, "<svg/>"));

        QVERIFY(removeLeftoversOfEarlierRuns());
        const OptimizationResult result =
            Optimizer::shared().run(filesAt({a, b}), Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(readAll(a), QByteArray("a"));
        QVERIFY(removeLeftoversOfEarlierRuns());
        QCOMPARE(contentsUnder(planted), before);
    }

    // The environment of the application started again (see `startAsTheApplication`), stopping
    // itself (or a process forked from it) right before it removes a file whose name holds
    // `pathPart` (see StopAtCall.cpp).
    static QProcessEnvironment stoppingAtRemovalOf(const QString &pathPart)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_STOP_AT_CALL));
        environment.insert(QStringLiteral("QUORVANE_STOP_CALL"), QStringLiteral("unlinkat"));
        environment.insert(QStringLiteral("QUORVANE_STOP_PATH"), pathPart);
        // The preloaded library comes before the sanitizer's runtime in instrumented builds.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                               QStringLiteral("verify_asan_link_order=0"));
        return environment;
    }

    // A private folder of ours is gone and its note stayed (someone removed the folder). An
    // instance that starts finds it gone and removes its note; just before it does (the machine
    // is loaded, or the process was stopped), another instance makes a private folder, which the
    // file system gives the inode of the one that is gone, and notes it. That note stays, and the
    // new folder, left by its run, goes at a later start.
    void noteOfAFolderGivenTheInodeOfOneThatIsGoneStays()
    {
        if (::geteuid() != 0)
            QSKIP("A volume is mounted, which only the superuser may do.");
        SmallVolume volume(m_work + QStringLiteral("/volume"), 256);
        if (!volume.error().isEmpty())
            QSKIP(qPrintable(volume.error()));
        const QString place = m_work + QStringLiteral("/volume/icons");
        QVERIFY(QDir().mkpath(place));
        const QString gone = place + QStringLiteral("/.quorvane-svgo-Gone01");
        QVERIFY(leaveAFolderOfARun(place, gone));
        QVERIFY(!noteOf(gone).isEmpty());
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(gone).constData(), &status), 0);
        const ino_t inode = status.st_ino;
        const QString notePrefix = notePrefixOf(gone);
        QVERIFY(QDir().rmdir(gone));
        // The input of this instance's run, written now so that it takes no inode later.
        QVERIFY(writeFile(place + QStringLiteral("/left by a run.svg"), "<svg/>"));

        const QStringList paths{input(QStringLiteral("a.svg"), iconWithIds(1))};
        const QString go = m_work + QStringLiteral("/go");
        const QString report = m_work + QStringLiteral("/report");
        QProcess application;
        QProcessEnvironment environment = stoppingAtRemovalOf(notePrefix);
        environment.insert(QString::fromLatin1(childStartsVariable), go);
        environment.insert(QString::fromLatin1(childFilesVariable), paths.join(u'\n'));
        environment.insert(QString::fromLatin1(childReportVariable), report);
        application.setProcessEnvironment(environment);
        application.setStandardInputFile(QProcess::nullDevice());
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        application.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(application.waitForStarted(30000));
        const auto ended = qScopeGuard([&] {
            for (const ProcessStatus &process : allProcesses()) {
                if (process.parent == pid_t(application.processId()))
                    ::kill(process.pid, SIGCONT);
            }
            writeFile(go, QByteArray());
            application.waitForFinished(120000);
        });
        // Its removal has found the folder gone, and stopped right before it removes the note.
        pid_t remover = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ProcessStatus &process : allProcesses()) {
                    if (process.parent == pid_t(application.processId()) && process.state == 'T')
                        remover = process.pid;
                }
                return remover != 0;
            }(),
            60000);

        QVERIFY(volume.nextGets(inode));
        const QString left = place + QStringLiteral("/.quorvane-svgo-Left01");
        QVERIFY(leaveAFolderOfARun(place, left));
        QCOMPARE(::stat(QFile::encodeName(left).constData(), &status), 0);
        QCOMPARE(status.st_ino, inode);
        QCOMPARE(::kill(remover, SIGCONT), 0);
        QVERIFY(writeFile(go, QByteArray()));
        QVERIFY(application.waitForFinished(120000));
        QCOMPARE(application.exitStatus(), QProcess::NormalExit);
        QCOMPARE(application.exitCode(), 0);
        QCOMPARE(readAll(report), QByteArray("succeeded\nsucceeded\n"));
        QTRY_VERIFY_WITH_TIMEOUT(processIsGone(remover), 60000);
        QVERIFY2(!noteOf(left).isEmpty(), qPrintable(notePrefixOf(left)));

        setModified(left, 7200);
        QVERIFY(removeLeftoversOfEarlierRuns());
        QVERIFY(!QFileInfo::exists(left));
    }

    // A run over inputs in more folders than the descriptors it may have allow: where a private
    // folder was made and could then not be opened, it is removed again. Nothing is left beside
    // the user's files, and no file is changed that did not get its result.
    void privateFolderThatCannotBeOpenedIsNotLeft()
    {
        useSvgo(batchStub());
        constexpr rlim_t folders = 300;
        QStringList paths;
        for (rlim_t i = 0; i < folders; ++i)
            paths.append(input(QStringLiteral("folder %1/a.svg").arg(i)));
        struct rlimit limit = {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const auto open = rlim_t(
            QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size());
        struct rlimit lowered = limit;
        lowered.rlim_cur = open + folders / 2;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &limit); });
        OptimizationResult result;
        {
            platform::Output::Capture output;
            result = Optimizer::shared().run(filesAt(paths), Profile::makeDefault());
        }
        restore.dismiss();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        QVERIFY(!result.succeeded());
        // Held back for the true reason.
        QVERIFY2(result.errorDescription().contains(QStringLiteral("Too many open files")),
                 qPrintable(result.errorDescription().left(2000)));
        QVERIFY2(!result.errorDescription().contains(QStringLiteral("File exists")),
                 qPrintable(result.errorDescription().left(2000)));
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());
        for (const QString &path : std::as_const(paths)) {
            const QByteArray content = readAll(path);
            QVERIFY2(content == "a" || content == "<svg/>", qPrintable(path));
        }
    }

    // A run over inputs spread over many folders keeps a private folder open in each until it
    // ends: two descriptors each (the folder and its place), and none more for the record of them,
    // so that a run takes in as many folders as the descriptors it may have allow. Each folder's
    // note goes with it.
    void inputsInManyFoldersTakeTwoDescriptorsEach()
    {
        useSvgo(batchStub());
        constexpr rlim_t folders = 300;
        QStringList paths;
        for (rlim_t i = 0; i < folders; ++i)
            paths.append(input(QStringLiteral("folder %1/a.svg").arg(i)));
        const QStringList notesBefore = QDir(privateFoldersRecord()).entryList(QDir::Files);
        struct rlimit limit = {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const auto open = rlim_t(
            QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size());
        // A wide margin for svgo's pipes and what a run opens for a moment.
        struct rlimit lowered = limit;
        lowered.rlim_cur = open + 2 * folders + 150;
        if (lowered.rlim_cur > limit.rlim_max)
            QSKIP("This process may not have that many descriptors.");
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &limit); });
        const OptimizationResult result =
            Optimizer::shared().run(filesAt(paths), Profile::makeDefault());
        restore.dismiss();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription().left(2000)));
        for (const QString &path : std::as_const(paths))
            QCOMPARE(readAll(path), QByteArray("a"));
        QCOMPARE(QDir(privateFoldersRecord()).entryList(QDir::Files), notesBefore);
    }

    void runsKeepNoDescriptor_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<bool>("toOutputFolder");
        QTest::newRow("in place") << OperationMode::File << false;
        QTest::newRow("to an output folder") << OperationMode::File << true;
        QTest::newRow("text mode") << OperationMode::Text << false;
    }

    // Run after run in one process, over files, links of one name to files of another in other
    // folders, and a file that fails: each run gives back every descriptor it took.
    void runsKeepNoDescriptor()
    {
        QFETCH(OperationMode, mode);
        QFETCH(bool, toOutputFolder);
        useSvgo(realSvgo());
        Profile profile =
            mode == OperationMode::Text ? markedTextProfile() : Profile::makeDefault();
        if (toOutputFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(m_work + QStringLiteral("/out"));
        }
        auto runOnce = [&](int round) {
            QStringList paths;
            for (int i = 0; i < 3; ++i) {
                paths.append(input(QStringLiteral("folder %1/plain %1 %2.svg").arg(i).arg(round),
                                   iconWithIds(i)));
                input(QStringLiteral("folder %1/drawing.svg").arg(i), iconWithIds(i));
                const QString link =
                    m_work + QStringLiteral("/in/folder %1/icon %1 %2.svg").arg(i).arg(round);
                QFile::remove(link);
                QFile::link(QStringLiteral("drawing.svg"), link);
                paths.append(link);
            }
            paths.append(input(QStringLiteral("bad %1.svg").arg(round), "<svg><g></svg>"));
            platform::Output::Capture output;
            const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
            QVERIFY2(result.failures.size() == 1, qPrintable(result.errorDescription()));
        };
        auto openNow = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size();
        };
        // The first runs start what lives on (threads, the record of private folders).
        for (int round = 0; round < 3; ++round) {
            runOnce(round);
            if (QTest::currentTestFailed())
                return;
        }
        const qsizetype before = openNow();
        constexpr int rounds = 20;
        for (int round = 3; round < 3 + rounds; ++round) {
            runOnce(round);
            if (QTest::currentTestFailed())
                return;
        }
        // A descriptor a run keeps would add one for each run.
        QVERIFY2(openNow() < before + rounds / 2,
                 qPrintable(QStringLiteral("%1 open before, %2 after").arg(before).arg(openNow())));
    }

    void linksOfOneNameInManyFoldersTakeADescriptorEach_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<int>("perFolder");
        QTest::newRow("text mode") << OperationMode::Text << 2;
        QTest::newRow("in place") << OperationMode::File << 3;
    }

    // Links of one name in many folders, each to a file of another name: svgo reads each through a
    // link of its name in a private folder of its own. Those folders lie side by side and share the
    // descriptor of the place they lie in, which is looked into for what earlier runs left there
    // once per run, not once for each folder made: a descriptor for each link, beside those of its
    // folder (and of its private folder, in file mode).
    void linksOfOneNameInManyFoldersTakeADescriptorEach()
    {
        QFETCH(OperationMode, mode);
        QFETCH(int, perFolder);
        useSvgo(batchStub());
        constexpr rlim_t folders = 300;
        QStringList paths;
        for (rlim_t i = 0; i < folders; ++i) {
            input(QStringLiteral("folder %1/drawing.svg").arg(i));
            paths.append(m_work + QStringLiteral("/in/folder %1/icon.svg").arg(i));
            QVERIFY(QFile::link(QStringLiteral("drawing.svg"), paths.last()));
        }
        // Made first: the optimizer raises the limit as it is made.
        (void)Optimizer::shared();
        struct rlimit limit = {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const auto open = rlim_t(
            QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size());
        // A wide margin for the pipes of each svgo that may run at once, and what a run opens
        // for a moment.
        struct rlimit lowered = limit;
        lowered.rlim_cur = open + rlim_t(perFolder) * folders + 64 +
                           16 * rlim_t(Optimizer::maximumConcurrentProcesses());
        if (lowered.rlim_cur > limit.rlim_max)
            QSKIP("This process may not have that many descriptors.");
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &limit); });
        Profile profile = markedTextProfile();
        profile.mode = mode;
        OptimizationResult result;
        {
            platform::Output::Capture output;
            result = Optimizer::shared().run(filesAt(paths), profile);
        }
        restore.dismiss();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription().left(2000)));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QCOMPARE(QFileInfo(paths.at(i)).symLinkTarget(),
                     m_work + QStringLiteral("/in/folder %1/drawing.svg").arg(i));
            if (mode == OperationMode::Text)
                QCOMPARE(markedItems(result).at(i), QStringLiteral("icon"));
            else
                QCOMPARE(readAll(paths.at(i)), QByteArray("icon"));
        }
    }

    void descriptorsRunningOutStopNothingButTheFilesPastThem_data()
    {
        QTest::addColumn<OperationMode>("mode");
        // What each input is: the file itself (empty), or a link of one name in every folder,
        // holding this ("%1" for the folder's number).
        QTest::addColumn<QString>("link");
        // Whether the results go to an output folder (the files have names of their own there).
        QTest::addColumn<bool>("toOutputFolder");
        const QString beside = QStringLiteral("a %1.svg");
        const QString around = QStringLiteral("../folder %1/a %1.svg");
        QTest::newRow("file mode") << OperationMode::File << QString() << false;
        QTest::newRow("file mode, links of one name") << OperationMode::File << beside << false;
        QTest::newRow("file mode, links of one name through the folder above")
            << OperationMode::File << around << false;
        QTest::newRow("file mode, to an output folder") << OperationMode::File << QString() << true;
        QTest::newRow("text mode") << OperationMode::Text << QString() << false;
        QTest::newRow("text mode, links of one name") << OperationMode::Text << beside << false;
    }

    // The application may have no more descriptors open than a run over files in many folders
    // would keep (its hard limit is low): the run keeps a reserve for the rest of the application,
    // whose threads and pipes cannot do without (Qt stops the application when a thread cannot
    // get one). The files past what fits fail saying why, the others are optimized, and the
    // application goes on; in text mode, the files that fit still go to svgo in batches. On one
    // processor, so that one svgo runs at a time, with its pipes, whatever the machine.
    void descriptorsRunningOutStopNothingButTheFilesPastThem()
    {
        QFETCH(OperationMode, mode);
        QFETCH(QString, link);
        QFETCH(bool, toOutputFolder);
        constexpr int folders = 300;
        QStringList paths;
        for (int i = 0; i < folders; ++i) {
            const QString file = input(QStringLiteral("folder %1/a %1.svg").arg(i), iconWithIds(i));
            paths.append(file);
            if (!link.isEmpty()) {
                paths.last() = m_work + QStringLiteral("/in/folder %1/icon.svg").arg(i);
                QVERIFY(::symlink(QFile::encodeName(link.contains(u'%') ? link.arg(i) : link),
                                  QFile::encodeName(paths.last())) == 0);
            }
        }
        const QByteArray first = directSvgoOutput(paths.first());
        QList<std::pair<QString, QString>> variables{
            {QString::fromLatin1(childSvgoVariable), recordingRealSvgo()}};
        if (mode == OperationMode::Text)
            variables.append({QString::fromLatin1(childTextModeVariable), QStringLiteral("1")});
        const QString out = m_work + QStringLiteral("/out");
        if (toOutputFolder)
            variables.append({QString::fromLatin1(childOutputFolderVariable), out});
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        QCOMPARE(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int processor = 0;
        while (!CPU_ISSET(processor, &allowed))
            ++processor;
        const QByteArray report =
            runChild(paths, m_work + QStringLiteral("/report"), variables, std::nullopt,
                     {QStringLiteral("taskset"), QStringLiteral("-c"), QString::number(processor),
                      QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("ulimit -n 200 && exec \"$@\""), QStringLiteral("sh")});
        QVERIFY(!QTest::currentTestFailed());
        QList<QByteArray> lines = report.split('\n');
        lines.removeAll(QByteArray());
        QVERIFY2(lines.size() > 1 && lines.size() < folders, report.left(2000).constData());
        // The files past what fits fail before svgo starts: none that svgo optimized fails for
        // want of descriptors afterwards.
        const QByteArray refused = QByteArray::number(int(OptimizationFailure::Kind::Refused));
        for (const QByteArray &line : std::as_const(lines)) {
            QVERIFY2(line.startsWith(refused + '\t') &&
                         line.contains("Too many open files (this application may have 200 open "
                                       "at once)"),
                     line.constData());
        }
        // A file takes a few descriptors (its folder, the private folder for its result, and for
        // a link one more to read it through): of the 150 or so left to a run, dozens of files
        // fit, not one or none.
        const qsizetype optimized = folders - lines.size();
        QVERIFY2(optimized >= 20, report.left(2000).constData());
        if (mode == OperationMode::File) {
            const QString firstResult =
                toOutputFolder ? out + u'/' + QFileInfo(paths.first()).fileName() : paths.first();
            QCOMPARE(readAll(firstResult), first);
            // As many files as failed are left whole (all of them, with an output folder, which
            // holds a result for each of the others).
            int whole = 0;
            for (int i = 0; i < folders; ++i)
                whole += readAll(paths.at(i)) == iconWithIds(i) ? 1 : 0;
            QCOMPARE(whole, toOutputFolder ? folders : lines.size());
            if (toOutputFolder)
                QCOMPARE(QDir(out).entryList(QDir::Files).size(), optimized);
        }
        if (mode == OperationMode::Text) {
            QVERIFY2(recordedRuns().size() < optimized,
                     qPrintable(QStringLiteral("%1 svgo runs for %2 files")
                                    .arg(recordedRuns().size())
                                    .arg(optimized)));
        }
        QCOMPARE(ourTemporaryFolders(m_temp), QStringList());
    }

    // The application started with the soft limit on open files that most desktops give (1024,
    // lowered here further still), in place over files in more folders than two descriptors each
    // fit in: the optimizer raises the soft limit to the hard one as it is made, and every file
    // is optimized.
    void inputsInMoreFoldersThanTheSoftLimitFitsAreOptimized()
    {
        constexpr int folders = 300;
        struct rlimit limit = {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(4 * folders))
            QSKIP("The hard limit on open files here is too low for this test.");
        QStringList paths;
        for (int i = 0; i < folders; ++i)
            paths.append(input(QStringLiteral("folder %1/a.svg").arg(i), iconWithIds(i)));
        const QByteArray expected = directSvgoOutput(paths.first());

        const QByteArray report =
            runChild(paths, m_work + QStringLiteral("/report"), {}, std::nullopt,
                     {QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("ulimit -S -n 256 && exec \"$@\""), QStringLiteral("sh")});
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(QString::fromUtf8(report).left(2000), QString());
        QCOMPARE(readAll(paths.first()), expected);
        for (const QString &path : std::as_const(paths))
            QVERIFY2(readAll(path).size() < iconWithIds(0).size(), qPrintable(path));
    }

    // Runs that make private folders at once, in one place and in several, while processes remove
    // what earlier runs left: every folder is noted (none is lost to another's writing), so each
    // one these runs could not remove goes in the end.
    void foldersMadeAtOnceAreAllNoted()
    {
        // Each svgo moves its private folder aside under a name of ours made from its input's.
        useSvgo(batchStub("name=${in_1##*/}; mv \"$(readlink \"${out_1%/*}\")\" "
                          "\"${in_1%/*}/.quorvane-svgo-${name%.svg}\"\nexit 0\n"));
        QStringList left;
        QList<platform::Task<OptimizationResult>> runs;
        platform::Output::Capture output;
        for (int i = 0; i < 12; ++i) {
            const QString name = QStringLiteral("Run%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString place = m_work + QStringLiteral("/in/place %1").arg(i % 3);
            left.append(place + QStringLiteral("/.quorvane-svgo-") + name);
            runs.append(Optimizer::shared().optimize(
                {fileAt(input(QStringLiteral("place %1/%2.svg").arg(i % 3).arg(name)))},
                Profile::makeDefault()));
        }
        const auto removals = {Optimizer::removeLeftoversOfEarlierRuns(),
                               Optimizer::removeLeftoversOfEarlierRuns()};
        for (const auto &run : std::as_const(runs))
            QVERIFY(run.waitFor(120s));
        for (const auto &removal : removals)
            QVERIFY(removal.waitFor(60s));
        for (const QString &folder : std::as_const(left)) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            setModified(folder, 7200);
        }
        QVERIFY(removeLeftoversOfEarlierRuns());
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());
    }

    // Another user who may write into the user's cache folder made the application's folder there
    // first, with a note that claims a folder of the user's: that is no record of the user's,
    // nothing is removed for it, and runs go on without one.
    void aRecordMadeByAnotherUserIsNotUsed()
    {
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take.");
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                              QStringLiteral("/svgo");
        const QString aside = cache + QStringLiteral(" aside");
        const bool made = QFileInfo::exists(cache);
        QVERIFY(!made || QDir().rename(cache, aside));
        const auto restore = qScopeGuard([&] {
            QDir(cache).removeRecursively();
            if (made)
                QDir().rename(aside, cache);
        });
        useSvgo(batchStub());
        const QString in = m_work + QStringLiteral("/in");
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("b.svg"));
        const QString drafts = in + QStringLiteral("/.quorvane-svgo-Abc123");
        // A note that names the user's drafts just as a note of ours would (what it holds, anyone
        // who may look into the folder can learn): here the folder was made by a run, and the
        // user then kept drafts in it.
        QVERIFY(leaveAFolderOfARun(in, drafts));
        QVERIFY2(!noteOf(drafts).isEmpty(), qPrintable(notePrefixOf(drafts)));
        QVERIFY(writeFile(drafts + QStringLiteral("/0.svg"), "<svg>draft 0</svg>"));
        QVERIFY(writeFile(drafts + QStringLiteral("/1.svg"), "<svg>draft 1</svg>"));
        QCOMPARE(::chmod(QFile::encodeName(drafts).constData(), 0700), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                   {QStringLiteral("-R"),
                                    QStringLiteral("%1:%2").arg(otherUser).arg(teamGroup), cache}),
                 0);
        for (const QString &path :
             {drafts + QStringLiteral("/0.svg"), drafts + QStringLiteral("/1.svg"), drafts})
            setModified(path, 7200);
        const QMap<QString, QByteArray> before = contentsUnder(drafts);

        QVERIFY(removeLeftoversOfEarlierRuns());
        const OptimizationResult result =
            Optimizer::shared().run(filesAt({a, b}), Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(readAll(a), QByteArray("a"));
        QVERIFY(removeLeftoversOfEarlierRuns());
        QCOMPARE(contentsUnder(drafts), before);
        QVERIFY(QDir(drafts).removeRecursively());
    }

    void unreachablePlaceStaysRemembered_data()
    {
        QTest::addColumn<bool>("unmounted");
        QTest::newRow("its folder moved away for a while") << false;
        QTest::newRow("the volume it is on unmounted, its mount point left") << true;
    }

    // A place where runs of ours left folders, and that cannot be reached when the application
    // starts (a volume not mounted, a folder moved away for a while), is not forgotten: what was
    // left there goes at a later start, once it is back.
    void unreachablePlaceStaysRemembered()
    {
        QFETCH(bool, unmounted);
        const QString volume = m_work + QStringLiteral("/volume");
        const QString disk = m_work + QStringLiteral("/disk");
        const QByteArray encodedVolume = QFile::encodeName(volume);
        const QByteArray encodedDisk = QFile::encodeName(disk);
        QString place = volume + QStringLiteral("/icons");
        bool mounted = false;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(encodedVolume.constData(), MNT_DETACH);
        });
        if (unmounted) {
            if (::geteuid() != 0)
                QSKIP("Only the superuser may mount a volume.");
            QVERIFY(QDir().mkpath(disk));
            QVERIFY(QDir().mkpath(volume));
            mounted = ::mount(encodedDisk.constData(), encodedVolume.constData(), nullptr, MS_BIND,
                              nullptr) == 0;
            if (!mounted)
                QSKIP("A folder cannot be mounted here.");
            place = volume;
        }
        QVERIFY(QDir().mkpath(place));
        const QString left = place + QStringLiteral("/.quorvane-svgo-Abc123");
        QVERIFY(leaveAFolderOfARun(place, left));
        QVERIFY(writeFile(left + QStringLiteral("/0.svg"), "<svg/>"));
        setModified(left, 7200);

        if (unmounted) {
            QCOMPARE(::umount2(encodedVolume.constData(), 0), 0);
            mounted = false;
        } else {
            QVERIFY(QDir().rename(volume, volume + QStringLiteral(" away")));
        }
        QVERIFY(removeLeftoversOfEarlierRuns());
        if (unmounted) {
            mounted = ::mount(encodedDisk.constData(), encodedVolume.constData(), nullptr, MS_BIND,
                              nullptr) == 0;
            QVERIFY(mounted);
        } else {
            QVERIFY(QDir().rename(volume + QStringLiteral(" away"), volume));
        }
        QVERIFY(QFileInfo::exists(left + QStringLiteral("/0.svg")));
        QVERIFY(removeLeftoversOfEarlierRuns());
        QVERIFY(!QFileInfo::exists(left));
    }

    // A place in the record that does not answer (a network volume whose server went away): the
    // removal at start-up waits on it, but neither a run started meanwhile nor the application's
    // exit waits for the removal. What was left there goes once it answers again.
    void unansweringPlaceHoldsUpNoRunNorTheExit()
    {
        if (::geteuid() != 0)
            QSKIP("A file system that does not answer is mounted, which only the superuser may "
                  "do.");
        const QString hanging = m_work + QStringLiteral("/hanging");
        const QString place = hanging + QStringLiteral("/icons");
        QVERIFY(QDir().mkpath(place));
        const QString left = place + QStringLiteral("/.quorvane-svgo-Abc123");
        QVERIFY(leaveAFolderOfARun(place, left));
        QVERIFY(writeFile(left + QStringLiteral("/0.svg"), "<svg/>"));
        setModified(left, 7200);
        const QStringList paths{input(QStringLiteral("a.svg"), iconWithIds(1)),
                                input(QStringLiteral("b.svg"), iconWithIds(2))};
        const QString go = m_work + QStringLiteral("/go");
        const QString report = m_work + QStringLiteral("/report");
        {
            UnansweringFileSystem unanswering(hanging);
            if (!unanswering.error().isEmpty())
                QSKIP(qPrintable(unanswering.error()));
            QProcess application;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(childStartsVariable), go);
            environment.insert(QString::fromLatin1(childFilesVariable), paths.join(u'\n'));
            environment.insert(QString::fromLatin1(childReportVariable), report);
            application.setProcessEnvironment(environment);
            application.setStandardInputFile(QProcess::nullDevice());
            application.setProcessChannelMode(QProcess::ForwardedChannels);
            application.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(application.waitForStarted(30000));
            // The removal has come to the place and waits for it.
            QTRY_VERIFY_WITH_TIMEOUT(unanswering.unanswered() > 0, 60000);
            QVERIFY(writeFile(go, QByteArray()));
            QVERIFY2(application.waitForFinished(120000),
                     "a run or the exit waited for the place that does not answer");
            QCOMPARE(application.exitStatus(), QProcess::NormalExit);
            QCOMPARE(application.exitCode(), 0);
            QCOMPARE(readAll(report), QByteArray("succeeded\nsucceeded\n"));
        }
        // Released, the place fails at once, and the removal that waited on it ends.
        QTRY_COMPARE_WITH_TIMEOUT(processesOfTheApplication(go), QList<pid_t>(), 60000);
        QVERIFY(QFileInfo::exists(left + QStringLiteral("/0.svg")));
        QVERIFY(removeLeftoversOfEarlierRuns());
        QVERIFY(!QFileInfo::exists(left));
    }

    // Starts this test executable again as the application starting up (see
    // `startAsTheApplication`), waiting for `go` before it runs over `paths`, with `variables`
    // added to its environment and in `workingDirectory` when one is given.
    static void startTheApplication(QProcess &application, const QString &go,
                                    const QStringList &paths, const QString &report,
                                    const QList<std::pair<QString, QString>> &variables = {},
                                    const QString &workingDirectory = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childStartsVariable), go);
        environment.insert(QString::fromLatin1(childFilesVariable), paths.join(u'\n'));
        environment.insert(QString::fromLatin1(childReportVariable), report);
        for (const auto &[name, value] : variables)
            environment.insert(name, value);
        application.setProcessEnvironment(environment);
        application.setStandardInputFile(QProcess::nullDevice());
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!workingDirectory.isEmpty())
            application.setWorkingDirectory(workingDirectory);
        application.start(QCoreApplication::applicationFilePath(), {});
    }

    // Applications started one after the other while a remembered place does not answer: the
    // removal of the first waits on it; those of the later ones leave the places on its volume to
    // it (they would only wait there too, each a process that no signal may end, as long as the
    // volume does not answer), and remove what runs left on the volumes that do answer.
    void unansweringPlaceHoldsUpOneRemovalAtMost()
    {
        if (::geteuid() != 0)
            QSKIP("A file system that does not answer is mounted, which only the superuser may "
                  "do.");
        const QString hanging = m_work + QStringLiteral("/hanging");
        const QString place = hanging + QStringLiteral("/icons");
        QVERIFY(QDir().mkpath(place));
        const QString left = place + QStringLiteral("/.quorvane-svgo-Abc123");
        QVERIFY(leaveAFolderOfARun(place, left));
        QVERIFY(writeFile(left + QStringLiteral("/0.svg"), "<svg/>"));
        setModified(left, 7200);
        const QStringList paths{input(QStringLiteral("a.svg"), iconWithIds(1))};
        const QString go = m_work + QStringLiteral("/go");
        QVERIFY(writeFile(go, QByteArray()));
        {
            UnansweringFileSystem unanswering(hanging);
            if (!unanswering.error().isEmpty())
                QSKIP(qPrintable(unanswering.error()));
            QProcess first;
            startTheApplication(first, go, paths, m_work + QStringLiteral("/first"));
            QVERIFY(first.waitForStarted(30000));
            QTRY_VERIFY_WITH_TIMEOUT(unanswering.unanswered() > 0, 60000);
            QVERIFY(first.waitForFinished(120000));
            QCOMPARE(first.exitCode(), 0);

            // Left on a volume that answers once the first removal waits on the other.
            const QString answering = m_work + QStringLiteral("/answering");
            const QByteArray encodedAnswering = QFile::encodeName(answering);
            QVERIFY(QDir().mkpath(answering));
            QCOMPARE(::mount("tmpfs", encodedAnswering.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                             "size=1m"),
                     0);
            const auto unmount =
                qScopeGuard([&] { ::umount2(encodedAnswering.constData(), MNT_DETACH); });
            const QString leftThere = answering + QStringLiteral("/.quorvane-svgo-Def456");
            QVERIFY(leaveAFolderOfARun(answering, leftThere));
            setModified(leftThere, 7200);
            QProcess second;
            startTheApplication(second, go, paths, m_work + QStringLiteral("/second"),
                                {{QString::fromLatin1(childWaitsForRemovalVariable), "1"}});
            QVERIFY(second.waitForStarted(30000));
            QVERIFY(second.waitForFinished(180000));
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(readAll(m_work + QStringLiteral("/second")),
                     QByteArray("succeeded\nsucceeded\nremoval over\n"));
            QVERIFY(!QFileInfo::exists(leftThere));
            QCOMPARE(processesOfTheApplication(go).size(), 1);
        }
        // Released, the place fails at once, and the removal that waited on it ends.
        QTRY_COMPARE_WITH_TIMEOUT(processesOfTheApplication(go), QList<pid_t>(), 60000);
        QVERIFY(removeLeftoversOfEarlierRuns());
        QVERIFY(!QFileInfo::exists(left));
    }

    // The removal that waits on a place that does not answer keeps no volume busy but the one the
    // place is on: not the one the application was started in, which can be unmounted once the
    // application has ended. Nor does it hold any of the application's descriptors (a pipe or a
    // lock that someone waits on): only its own, in the application's private folder.
    void unansweringPlaceKeepsNoOtherVolumeBusy()
    {
        if (::geteuid() != 0)
            QSKIP("File systems are mounted, which only the superuser may do.");
        const QString hanging = m_work + QStringLiteral("/hanging");
        const QString place = hanging + QStringLiteral("/icons");
        QVERIFY(QDir().mkpath(place));
        const QString left = place + QStringLiteral("/.quorvane-svgo-Abc123");
        QVERIFY(leaveAFolderOfARun(place, left));
        const QString startedIn = m_work + QStringLiteral("/started in");
        const QByteArray encodedStartedIn = QFile::encodeName(startedIn);
        QVERIFY(QDir().mkpath(startedIn));
        QCOMPARE(::mount("tmpfs", encodedStartedIn.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=1m"),
                 0);
        bool mounted = true;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(encodedStartedIn.constData(), MNT_DETACH);
        });
        const QString go = m_work + QStringLiteral("/go");
        QVERIFY(writeFile(go, QByteArray()));
        {
            UnansweringFileSystem unanswering(hanging);
            if (!unanswering.error().isEmpty())
                QSKIP(qPrintable(unanswering.error()));
            QProcess application;
            startTheApplication(application, go, {input(QStringLiteral("a.svg"))},
                                m_work + QStringLiteral("/report"), {}, startedIn);
            QVERIFY(application.waitForStarted(30000));
            QTRY_VERIFY_WITH_TIMEOUT(unanswering.unanswered() > 0, 60000);
            QVERIFY(application.waitForFinished(120000));
            QCOMPARE(application.exitCode(), 0);
            const QList<pid_t> left = processesOfTheApplication(go);
            QCOMPARE(left.size(), 1);
            const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            QDirIterator descriptors(QStringLiteral("/proc/%1/fd").arg(left.first()),
                                     QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            int seen = 0;
            for (; descriptors.hasNext(); ++seen) {
                const QString fd = descriptors.next();
                const QString target = QFile::symLinkTarget(fd);
                QVERIFY2(target == u"/dev/null" || target.startsWith(cache + u'/'),
                         qPrintable(fd + QStringLiteral(" → ") + target));
            }
            // Standard input and outputs at least.
            QVERIFY(seen >= 3);
            QVERIFY2(::umount2(encodedStartedIn.constData(), 0) == 0, std::strerror(errno));
            mounted = false;
        }
        QTRY_COMPARE_WITH_TIMEOUT(processesOfTheApplication(go), QList<pid_t>(), 60000);
        setModified(left, 7200);
        QVERIFY(removeLeftoversOfEarlierRuns());
        QVERIFY(!QFileInfo::exists(left));
    }

    void privateFolderReplacedByALinkMidRun_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("svgo itself") << true;
        QTest::newRow("a svgo that writes through its output paths") << false;
    }

    // In a team's shared folder (set-group-ID, no sticky bit), another member renames the private
    // folder aside while svgo runs and puts a link to the user's files in its place: svgo still
    // writes into the private folder, nothing is written or removed through the link, the files
    // are left as they were and the run says why.
    void privateFolderReplacedByALinkMidRun()
    {
        QFETCH(bool, real);
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take.");
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        const QString team = m_work + QStringLiteral("/team");
        const QString precious = m_work + QStringLiteral("/precious");
        QVERIFY(writeFile(precious + QStringLiteral("/keep.svg"), "<svg>mine</svg>"));
        QVERIFY(writeFile(precious + QStringLiteral("/sub/nested.svg"), "<svg>nested</svg>"));
        const QStringList paths{team + QStringLiteral("/team.svg"),
                                team + QStringLiteral("/other.svg")};
        QVERIFY(writeFile(paths.at(0), iconWithIds(1)));
        QVERIFY(writeFile(paths.at(1), iconWithIds(2)));
        QCOMPARE(::chown(QFile::encodeName(team).constData(), 0, teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), 02775), 0);
        const QList<QByteArray> expected = directSvgoOutputs(paths);

        const QString attack = m_work + QStringLiteral("/attack.sh");
        QVERIFY(writeFile(attack, QStringLiteral("cd '%1' || exit 1\n"
                                                 "for d in .quorvane-svgo-*; do\n"
                                                 "  mv \"$d\" \"moved$d\" && ln -s '%2' \"$d\"\n"
                                                 "done\n")
                                      .arg(team, precious)
                                      .toUtf8()));
        const QByteArray asOther =
            asUser(otherUser, {QStringLiteral("/bin/sh"), attack}).join(u' ').toUtf8() + '\n';
        useSvgo(real ? stub(QStringLiteral("attacked-svgo"),
                            asOther + "exec '" + realSvgo().toUtf8() + "' \"$@\"\n")
                     : batchStub(asOther));
        const QMap<QString, QByteArray> before = contentsUnder(precious);
        const QList<QByteArray> sums = checksums(paths);

        const OptimizationResult result =
            Optimizer::shared().run(filesAt(paths), Profile::makeDefault());
        QCOMPARE(result.failures.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            const OptimizationFailure &failure = result.failures.at(i);
            QCOMPARE(failure.kind, OptimizationFailure::Kind::NotSaved);
            QCOMPARE(failure.paths, QStringList{paths.at(i)});
            QVERIFY2(failure.detail.contains(QStringLiteral("was changed by someone else")) &&
                         failure.detail.endsWith(
                             QStringLiteral("so %1 was left as it is").arg(paths.at(i))),
                     qPrintable(failure.detail));
        }
        QCOMPARE(checksums(paths), sums);
        QCOMPARE(contentsUnder(precious), before);
        // svgo wrote its results, exactly, into the folder that was moved aside, which is left.
        const QStringList moved = QDir(team).entryList({QStringLiteral("moved.quorvane-svgo-*")},
                                                       QDir::Dirs | QDir::Hidden);
        QCOMPARE(moved.size(), 1);
        const QString aside = team + u'/' + moved.first();
        QCOMPARE(readAll(aside + QStringLiteral("/0.svg")),
                 real ? expected.at(0) : QByteArray("team"));
        QCOMPARE(readAll(aside + QStringLiteral("/1.svg")),
                 real ? expected.at(1) : QByteArray("other"));
        const QString link = team + u'/' + moved.first().mid(5);
        QCOMPARE(QFileInfo(link).symLinkTarget(), precious);
        QVERIFY(QFile::remove(link));
        QVERIFY(QDir(aside).removeRecursively());
    }

    // ---- what svgo reads ------------------------------------------------------------------------

    void svgoReadsEachInputThroughItsFolder_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<bool>("intoFolder");
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("count");
        QTest::newRow("text mode, a file on its own") << OperationMode::Text << false << false << 1;
        QTest::newRow("text mode, a batch") << OperationMode::Text << false << false << 2;
        QTest::newRow("text mode, a link of another name on its own")
            << OperationMode::Text << false << true << 1;
        QTest::newRow("text mode, a link of another name in a batch")
            << OperationMode::Text << false << true << 2;
        QTest::newRow("in place") << OperationMode::File << false << false << 2;
        QTest::newRow("in place, a link of another name")
            << OperationMode::File << false << true << 2;
        QTest::newRow("into a folder") << OperationMode::File << true << false << 2;
        QTest::newRow("into a folder, a link of another name")
            << OperationMode::File << true << true << 2;
    }

    // svgo reads each input through this process's descriptor of the folder where it was checked,
    // under its own name, so that what svgo reads is what was checked wherever that folder is
    // moved meanwhile; outputs that depend on the name (prefixed ids) are those of svgo given the
    // path as listed.
    void svgoReadsEachInputThroughItsFolder()
    {
        QFETCH(OperationMode, mode);
        QFETCH(bool, intoFolder);
        QFETCH(bool, link);
        QFETCH(int, count);
        const QString config = m_work + QStringLiteral("/cfg/svgo.config.mjs");
        QVERIFY(
            writeFile(config, "export default { plugins: ['preset-default', 'prefixIds'] };\n"));
        const QString drawing = input(QStringLiteral("ids one.svg"), iconWithIds(1));
        QStringList paths{drawing};
        if (link) {
            paths.first() = m_work + QStringLiteral("/in/links/named ötherwise.svg");
            QDir().mkpath(m_work + QStringLiteral("/in/links"));
            QVERIFY(QFile::link(QStringLiteral("../ids one.svg"), paths.first()));
        }
        if (count == 2)
            paths.append(input(QStringLiteral("ids two.svg"), iconWithIds(2)));
        const QList<QByteArray> expected = directSvgoOutputs(paths, config);
        QVERIFY(!expected.first().isEmpty());

        const QString given = m_work + QStringLiteral("/given");
        useSvgo(stub(QStringLiteral("noting-svgo"),
                     QStringLiteral("printf '%s\\n' \"$@\" >> '%1'\nexec '%2' \"$@\"\n")
                         .arg(given, realSvgo())
                         .toUtf8()));
        Profile profile = markedTextProfile();
        profile.mode = mode;
        profile.svgoConfigFile = QUrl::fromLocalFile(config);
        const QString out = m_work + QStringLiteral("/out");
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));

        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (mode == OperationMode::Text)
                QCOMPARE(markedItems(result).at(i).toUtf8(), expected.at(i));
            else if (intoFolder)
                QCOMPARE(readAll(out + u'/' + QFileInfo(paths.at(i)).fileName()), expected.at(i));
            else
                QCOMPARE(readAll(i == 0 ? drawing : paths.at(i)), expected.at(i));
        }
        if (link)
            QCOMPARE(QFileInfo(paths.first()).symLinkTarget(), drawing);
        // Each input as svgo was given it: through a descriptor of this process, by its own name.
        const QStringList arguments = QString::fromUtf8(readAll(given)).split(u'\n');
        QStringList inputs;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments.at(i) != u"-i")
                continue;
            for (++i; i < arguments.size() && !arguments.at(i).startsWith(u'-'); ++i)
                inputs.append(arguments.at(i));
        }
        QCOMPARE(inputs.size(), paths.size());
        for (const QString &path : paths) {
            const QRegularExpression form(
                QStringLiteral("^/proc/%1/fd/[0-9]+/%2$")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QRegularExpression::escape(QFileInfo(path).fileName())));
            QVERIFY2(
                std::any_of(inputs.cbegin(), inputs.cend(),
                            [&](const QString &given) { return form.match(given).hasMatch(); }),
                qPrintable(inputs.join(u' ')));
        }
    }

    void svgoReadsTheFileThatItsResultReplaces_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("attack");
        QTest::newRow("in place: the folder holding the input is renamed aside") << "in place"
                                                                                 << "folder";
        QTest::newRow("into a folder: the folder holding the input is renamed aside")
            << "into a folder"
            << "folder";
        QTest::newRow("text mode: the folder holding the input is renamed aside") << "text"
                                                                                  << "folder";
        QTest::newRow("in place: a link to a text file is switched") << "in place"
                                                                     << "link to text";
        QTest::newRow("in place: a link to a drawing is switched") << "in place"
                                                                   << "link";
        QTest::newRow("in place: a link to a drawing of its own name is switched")
            << "in place"
            << "link of its name";
        QTest::newRow("into a folder: a link is switched") << "into a folder"
                                                           << "link";
        QTest::newRow("text mode: a link is switched") << "text"
                                                       << "link";
        QTest::newRow("in place: the file is renamed aside") << "in place"
                                                             << "file";
        QTest::newRow("into a folder: the file is renamed aside") << "into a folder"
                                                                  << "file";
        QTest::newRow("text mode: the file is renamed aside") << "text"
                                                              << "file";
        QTest::newRow("into a folder: the file a link leads to is renamed aside") << "into a folder"
                                                                                  << "linked file";
        QTest::newRow("text mode: the file a link leads to is renamed aside") << "text"
                                                                              << "linked file";
    }

    // In a team's folder (group-writable, set-group-ID), another member changes what the user's
    // input leads to the moment svgo starts, and puts everything back once svgo has ended: the
    // folder holding the user's drawing is renamed aside for one holding the member's own, the
    // member's link to a file of the user is switched to the member's drawing, or the user's
    // drawing itself (or the one the user's link leads to) is renamed aside for the member's. svgo
    // still reads the user's file, or its result is not used: a result never lands, nor is shown,
    // where the input led to something else meanwhile.
    void svgoReadsTheFileThatItsResultReplaces()
    {
        QFETCH(QString, where);
        QFETCH(QString, attack);
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take.");
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        const QString team = m_work + QStringLiteral("/team");
        const QString mine = m_work + QStringLiteral("/mine");
        QDir().mkpath(team);
        QDir().mkpath(mine);
        QCOMPARE(::chown(QFile::encodeName(team).constData(), 0, teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), 02775), 0);
        QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
        const QString theirs = m_work + QStringLiteral("/theirs.svg");
        QVERIFY(writeFile(theirs, iconWithIds(7)));

        // The path the user lists, and the user's file it leads to.
        QString listed;
        QString file;
        QString before;
        QString after;
        if (attack == u"folder") {
            listed = team + QStringLiteral("/sub/team.svg");
            file = listed;
            QVERIFY(writeFile(file, iconWithIds(1)));
            QCOMPARE(::chmod(QFile::encodeName(team + QStringLiteral("/sub")).constData(), 02755),
                     0);
            before = QStringLiteral("cd '%1' && mv sub sub-aside && mkdir sub && "
                                    "cp '%2' sub/team.svg\n")
                         .arg(team, theirs);
            after = QStringLiteral("cd '%1' && rm -r sub && mv sub-aside sub\n").arg(team);
        } else if (attack == u"file" || attack == u"linked file") {
            file = team +
                   (attack == u"file" ? QStringLiteral("/team.svg") : QStringLiteral("/art.svg"));
            QVERIFY(writeFile(file, iconWithIds(1)));
            listed = file;
            if (attack == u"linked file") {
                listed = mine + QStringLiteral("/logo.svg");
                QVERIFY(QFile::link(file, listed));
            }
            const QString name = QFileInfo(file).fileName();
            before = QStringLiteral("cd '%1' && mv '%2' .aside && cp '%3' '%2'\n")
                         .arg(team, name, theirs);
            after = QStringLiteral("cd '%1' && rm '%2' && mv .aside '%2'\n").arg(team, name);
        } else {
            file = mine + (attack == u"link to text"       ? QStringLiteral("/thesis.tex")
                           : attack == u"link of its name" ? QStringLiteral("/logo.svg")
                                                           : QStringLiteral("/art.svg"));
            QVERIFY(writeFile(file, attack == u"link to text"
                                        ? QByteArray("\\documentclass{article}\n")
                                        : iconWithIds(1)));
            listed = team + QStringLiteral("/logo.svg");
            QVERIFY(QFile::link(file, listed));
            QCOMPARE(::lchown(QFile::encodeName(listed).constData(), teamMate, teamGroup), 0);
            before = QStringLiteral("cd '%1' && mv logo.svg .logo && ln -s '%2' logo.svg\n")
                         .arg(team, theirs);
            after = QStringLiteral("cd '%1' && mv .logo logo.svg\n").arg(team);
        }
        const QByteArray original = readAll(file);
        const QByteArray expected = directSvgoOutput(listed);
        const QString beforeScript = m_work + QStringLiteral("/before.sh");
        const QString afterScript = m_work + QStringLiteral("/after.sh");
        QVERIFY(writeFile(beforeScript, before.toUtf8()));
        QVERIFY(writeFile(afterScript, after.toUtf8()));
        const auto asMember = [](const QString &script) {
            return asUser(teamMate, {QStringLiteral("/bin/sh"), script}).join(u' ').toUtf8();
        };
        useSvgo(stub(QStringLiteral("attacked-svgo"),
                     asMember(beforeScript) + " || exit 70\n'" + realSvgo().toUtf8() +
                         "' \"$@\"\nstatus=$?\n" + asMember(afterScript) +
                         " || exit 71\nexit $status\n"));

        Profile profile = Profile::makeDefault();
        const QString out = m_work + QStringLiteral("/out");
        if (where == u"text")
            profile = textProfile();
        if (where == u"into a folder") {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const OptimizationResult result = Optimizer::shared().run({fileAt(listed)}, profile);

        // Everything the member did was undone.
        QCOMPARE(readAll(theirs), iconWithIds(7));
        if (attack == u"folder") {
            QVERIFY(!QFileInfo::exists(team + QStringLiteral("/sub-aside")));
        } else if (attack == u"file" || attack == u"linked file") {
            QVERIFY(!QFileInfo::exists(team + QStringLiteral("/.aside")));
            if (attack == u"linked file")
                QCOMPARE(QFileInfo(listed).symLinkTarget(), file);
        } else {
            QCOMPARE(QFileInfo(listed).symLinkTarget(), file);
            QVERIFY(!QFileInfo::exists(team + QStringLiteral("/.logo")));
        }
        if (attack == u"file" || attack == u"linked file") {
            // svgo read the member's drawing: its result is neither written nor shown.
            QCOMPARE(readAll(file), original);
            QCOMPARE(result.failures.size(), 1);
            const OptimizationFailure &failure = result.failures.first();
            QCOMPARE(failure.kind, OptimizationFailure::Kind::NotSaved);
            QCOMPARE(failure.paths, QStringList{listed});
            const QString changed =
                attack == u"file" ? QStringLiteral("%1 changed while svgo ran").arg(listed)
                                  : QStringLiteral("%1, which %2 leads to, changed while svgo ran")
                                        .arg(file, listed);
            const QString output = out + u'/' + QFileInfo(listed).fileName();
            QCOMPARE(
                failure.detail,
                where == u"in place"
                    ? QStringLiteral("%1 changed while svgo ran, so it was left as it is").arg(file)
                : where == u"text"
                    ? QStringLiteral("%1, so the output has nothing for it").arg(changed)
                    : QStringLiteral("%1, so nothing was written to %2").arg(changed, output));
            if (where == u"text")
                QCOMPARE(result.text, QString());
            QVERIFY(!QFileInfo::exists(output));
            return;
        }
        if (attack == u"folder" || where == u"text") {
            // svgo read the user's drawing.
            QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
            if (where == u"text")
                QCOMPARE(result.text->toUtf8(), expected);
            else
                QCOMPARE(readAll(where == u"in place" ? file : out + QStringLiteral("/team.svg")),
                         expected);
            if (where != u"in place")
                QCOMPARE(readAll(file), original);
            return;
        }
        QCOMPARE(readAll(file), original);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.paths, QStringList{listed});
        if (attack == u"link to text") {
            // svgo read the text file itself, and said it is no SVG image.
            QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
            return;
        }
        QCOMPARE(failure.kind, OptimizationFailure::Kind::NotSaved);
        QCOMPARE(failure.detail,
                 where == u"in place"
                     ? QStringLiteral("%1 is a symbolic link that changed while svgo ran, so %2 "
                                      "was left as it is")
                           .arg(listed, file)
                     : QStringLiteral("%1 is a symbolic link that changed while svgo ran, so "
                                      "nothing was written to %2")
                           .arg(listed, out + QStringLiteral("/logo.svg")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/logo.svg")));
    }

    void fileALinkLeadsToSavedAnewWhileSvgoRuns_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("in place") << true;
        QTest::newRow("into a folder") << false;
    }

    // The user's link leads to a drawing that is saved anew (a new file renamed over it, as
    // editors save) while svgo reads it: the result is not used, and the failure says that the
    // drawing changed, not the link, which stayed as it was.
    void fileALinkLeadsToSavedAnewWhileSvgoRuns()
    {
        QFETCH(bool, inPlace);
        const QString file = input(QStringLiteral("drawing.svg"), iconWithIds(1));
        const QString listed = m_work + QStringLiteral("/in/icon.svg");
        QVERIFY(QFile::link(QStringLiteral("drawing.svg"), listed));
        const QString saved = m_work + QStringLiteral("/saved.svg");
        QVERIFY(writeFile(saved, iconWithIds(2)));
        useSvgo(stub(QStringLiteral("saving-svgo"),
                     QStringLiteral("cp '%1' '%2.new' && mv '%2.new' '%2' || exit 70\n"
                                    "exec '%3' \"$@\"\n")
                         .arg(saved, file, realSvgo())
                         .toUtf8()));
        Profile profile = Profile::makeDefault();
        const QString out = m_work + QStringLiteral("/out");
        if (!inPlace) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const OptimizationResult result = Optimizer::shared().run({fileAt(listed)}, profile);
        QCOMPARE(readAll(file), iconWithIds(2));
        QCOMPARE(QFileInfo(listed).symLinkTarget(), file);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/icon.svg")));
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::NotSaved);
        QCOMPARE(
            failure.detail,
            inPlace ? QStringLiteral("%1 changed while svgo ran, so it was left as it is").arg(file)
                    : QStringLiteral("%1, which %2 leads to, changed while svgo ran, so "
                                     "nothing was written to %3")
                          .arg(file, listed, out + QStringLiteral("/icon.svg")));
    }

    void linkIsFollowedOnlyWhereSvgoCouldFollowIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("followed");
        QTest::newRow("another user's link in a shared output folder") << "output" << false;
        QTest::newRow("the user's own link in a shared output folder") << "output own" << true;
        QTest::newRow("a link of the owner of a shared output folder")
            << "output folder owner" << true;
        QTest::newRow("another user's link in an output folder without the sticky bit")
            << "output not sticky" << true;
        QTest::newRow("another user's link as an input in place in a shared folder")
            << "in place" << false;
        QTest::newRow("another user's link on the way to the input") << "on the way" << false;
        QTest::newRow("another user's link as the output folder") << "output folder" << false;
        QTest::newRow("another user's link on the way to an output folder to be made")
            << "output folder below" << false;
    }

    // In a folder where everyone may write and the sticky bit is set (1777, as /tmp), the kernel
    // (fs.protected_symlinks) lets svgo follow a link only when it is the user's or the folder
    // owner's: another user's link planted there would have led svgo's result into a file of the
    // user's. Such a link is not followed here either, and its file fails saying why.
    void linkIsFollowedOnlyWhereSvgoCouldFollowIt()
    {
        QFETCH(QString, kind);
        QFETCH(bool, followed);
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take.");
        const QString shared = m_work + QStringLiteral("/shared");
        const QString mine = m_work + QStringLiteral("/mine");
        QDir().mkpath(shared);
        QDir().mkpath(mine);
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(),
                         kind == u"output not sticky" ? 0777 : 01777),
                 0);
        if (kind == u"output folder owner")
            QCOMPARE(::chown(QFile::encodeName(shared).constData(), otherUser, teamGroup), 0);
        const uid_t linkOwner = kind == u"output own" ? ::geteuid() : uid_t(otherUser);
        const QString star = input(QStringLiteral("star.svg"), iconWithIds(1));
        const QString other = input(QStringLiteral("other.svg"), iconWithIds(2));
        const QString notes = mine + QStringLiteral("/notes.svg");
        QVERIFY(writeFile(notes, "<svg>notes</svg>"));
        const QList<QByteArray> expected = directSvgoOutputs({star, other});
        auto plant = [&](const QString &target, const QString &at) {
            QVERIFY(QFile::link(target, at));
            QCOMPARE(::lchown(QFile::encodeName(at).constData(), linkOwner, teamGroup), 0);
        };

        QStringList paths{star, other};
        QString out = shared;
        QString link;
        QString linkTarget = notes;
        QString refusal;
        const QString unfollowed =
            QStringLiteral("a symbolic link of another user in %1, a shared folder with the "
                           "sticky bit set, which is not followed")
                .arg(shared);
        if (kind.startsWith(QStringLiteral("output"))) {
            const bool folder = kind == u"output folder" || kind == u"output folder below";
            link = shared + (folder ? QStringLiteral("/out") : QStringLiteral("/star.svg"));
            if (folder) {
                linkTarget = mine;
                out = kind == u"output folder" ? link : link + QStringLiteral("/new/sub");
            }
            plant(linkTarget, link);
            refusal = kind == u"output folder" ? QStringLiteral("%1 is %2.").arg(link, unfollowed)
                      : folder
                          ? QStringLiteral("%1 leads through %2, %3.").arg(out, link, unfollowed)
                          : QStringLiteral("its output %1 is %2").arg(link, unfollowed);
        } else if (kind == u"in place") {
            link = shared + QStringLiteral("/logo.svg");
            plant(notes, link);
            out.clear();
            paths.first() = link;
            refusal = QStringLiteral("it is %1").arg(unfollowed);
        } else {
            link = shared + QStringLiteral("/in");
            linkTarget = m_work + QStringLiteral("/in");
            plant(linkTarget, link);
            out.clear();
            paths.first() = link + QStringLiteral("/star.svg");
            refusal = QStringLiteral("it leads through %1, %2").arg(link, unfollowed);
        }
        const QByteArray starBefore = readAll(star);

        useSvgo(recordingRealSvgo());
        Profile profile = Profile::makeDefault();
        if (!out.isEmpty()) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        if (followed) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
            QCOMPARE(readAll(notes), expected.at(0));
            QCOMPARE(QFileInfo(link).symLinkTarget(), notes);
            return;
        }
        QCOMPARE(readAll(notes), QByteArray("<svg>notes</svg>"));
        QCOMPARE(readAll(star), starBefore);
        QCOMPARE(QFileInfo(link).symLinkTarget(), linkTarget);
        QCOMPARE(QDir(mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("notes.svg")});
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        if (kind == u"output folder" || kind == u"output folder below") {
            QCOMPARE(failure.kind, OptimizationFailure::Kind::OutputFolder);
            QCOMPARE(failure.paths, paths);
            QCOMPARE(failure.detail, refusal);
            QCOMPARE(recordedRuns(), QList<QStringList>());
            return;
        }
        QCOMPARE(failure.kind, OptimizationFailure::Kind::Refused);
        QCOMPARE(failure.paths, QStringList{paths.first()});
        QCOMPARE(failure.detail, refusal);
        // The rest of the run went on.
        QCOMPARE(recordedInputs(), QList<QStringList>{QStringList{other}});
        QCOMPARE(readAll(out.isEmpty() ? other : out + QStringLiteral("/other.svg")),
                 expected.at(1));
    }

    void rewriteInPlaceIsNotStartedWhereItCouldNotFinish_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("its file system cannot reserve space") << "no space";
        QTest::newRow("it has another hard link, which the run was not given") << "hard link";
    }

    // A team mate's file that no new file can replace (it has another owner) is rewritten in
    // place. That is not started where it could not be finished whole, nor where it would change
    // a file the run was not given: without room reserved for the result first, a full disk would
    // leave the file cut off; and another hard link of it, which keeps the old bytes where a
    // result replaces a file, would take the result too.
    void rewriteInPlaceIsNotStartedWhereItCouldNotFinish()
    {
        QFETCH(QString, kind);
        if (::geteuid() != 0)
            QSKIP("Two users are played by second uids, which only the superuser can take.");
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        const QString team = m_work + QStringLiteral("/team");
        const QString theirs = team + QStringLiteral("/team.svg");
        const QString copy = team + QStringLiteral("/copy.svg");
        const QString mine = team + QStringLiteral("/mine.svg");
        QVERIFY(writeFile(theirs, iconWithIds(3)));
        QVERIFY(writeFile(mine, iconWithIds(4)));
        const QByteArray expected = directSvgoOutput(mine);
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), otherUser, teamGroup), 0);
        QCOMPARE(::chown(QFile::encodeName(mine).constData(), teamMate, teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 0664), 0);
        if (kind == u"hard link")
            QCOMPARE(
                ::link(QFile::encodeName(theirs).constData(), QFile::encodeName(copy).constData()),
                0);
        QCOMPARE(::chown(QFile::encodeName(team).constData(), 0, teamGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), 02775), 0);
        const QString reports = m_work + QStringLiteral("/reports");
        QDir().mkpath(reports);
        QCOMPARE(::chmod(QFile::encodeName(reports).constData(), 0777), 0);

        QList<std::pair<QString, QString>> variables{
            {QStringLiteral("TMPDIR"), QStringLiteral("/tmp")}};
        if (kind == u"no space")
            variables.append(
                {QString::fromLatin1(childRefusedCallsVariable), QStringLiteral("fallocate")});
        const QByteArray report =
            runChild({theirs, mine}, reports + QStringLiteral("/report"), variables, teamMate);
        QVERIFY(!QTest::currentTestFailed());

        const QString detail =
            kind == u"no space"
                ? QStringLiteral("%1 was left as it is: room for svgo's result cannot be "
                                 "reserved on its file system (%2), and without it a full disk "
                                 "would leave the file cut off")
                      .arg(theirs, QString::fromLocal8Bit(std::strerror(EOPNOTSUPP)))
                : QStringLiteral("%1 has other hard links, which would take svgo's result too, "
                                 "so it was left as it is")
                      .arg(theirs);
        QCOMPARE(
            QString::fromUtf8(report),
            QStringLiteral("%1\t%2\n").arg(int(OptimizationFailure::Kind::NotSaved)).arg(detail));
        QCOMPARE(readAll(theirs), iconWithIds(3));
        if (kind == u"hard link")
            QCOMPARE(readAll(copy), iconWithIds(3));
        // The team mate's own file is replaced, which needs no room reserved.
        QCOMPARE(readAll(mine), expected);
    }

    // The same file under two paths, through a bind mount of its folder: svgo runs once, and the
    // other path is said to be listed twice. svgo ran for both, and the second failed as changed.
    void fileListedTwiceThroughABindMountRunsOnce()
    {
        if (::geteuid() != 0)
            QSKIP("Only the superuser can mount a folder elsewhere.");
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("unshare, which keeps the mount to one process, is not installed.");
        const QString x = input(QStringLiteral("a/x.svg"), iconWithIds(1));
        const QString other = input(QStringLiteral("c.svg"), iconWithIds(2));
        const QString mounted = m_work + QStringLiteral("/in/b");
        QDir().mkpath(mounted);
        const QString twice = mounted + QStringLiteral("/x.svg");
        const QList<QByteArray> expected = directSvgoOutputs({x, other});

        const QByteArray report = runChild(
            {x, twice, other}, m_work + QStringLiteral("/report"), {}, std::nullopt,
            {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
             QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
             QStringLiteral("sh"), m_work + QStringLiteral("/in/a"), mounted});
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(QString::fromUtf8(report),
                 QStringLiteral("%1\tit is listed more than once (also as %2), and its output %3 "
                                "is written once, from the first\n")
                     .arg(int(OptimizationFailure::Kind::Refused))
                     .arg(x, twice));
        QCOMPARE(readAll(x), expected.at(0));
        QCOMPARE(readAll(other), expected.at(1));
        QVERIFY(!QFileInfo::exists(twice));
    }

    void failedFlushFailsTheFilesItConcerns_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("svgo's results cannot be flushed") << "fdatasync";
        QTest::newRow("the folder cannot be flushed after the renames") << "fsync";
    }

    // A result is on disk before it replaces its target, and the replacement once the target's
    // folder is flushed too. Where either flush fails, so do the files it concerns, saying what
    // became of them.
    void failedFlushFailsTheFilesItConcerns()
    {
        QFETCH(QString, refused);
        const QString a = input(QStringLiteral("a.svg"), iconWithIds(5));
        const QString b = input(QStringLiteral("b.svg"), iconWithIds(6));
        const QList<QByteArray> expected = directSvgoOutputs({a, b});

        const QByteArray report =
            runChild({a, b}, m_work + QStringLiteral("/report"),
                     {{QString::fromLatin1(childRefusedCallsVariable), refused}});
        QVERIFY(!QTest::currentTestFailed());
        const QString error = QString::fromLocal8Bit(std::strerror(EIO));
        QString wanted;
        for (const QString &path : {a, b}) {
            wanted += QStringLiteral("%1\t").arg(int(OptimizationFailure::Kind::NotSaved));
            wanted += refused == u"fdatasync"
                          ? QStringLiteral("svgo's result could not be flushed to disk (%1), so "
                                           "%2 was left as it is\n")
                                .arg(error, path)
                          : QStringLiteral("%1 holds svgo's result, but its folder could not be "
                                           "flushed to disk (%2), so a power cut may still bring "
                                           "back its old bytes\n")
                                .arg(path, error);
        }
        QCOMPARE(QString::fromUtf8(report), wanted);
        if (refused == u"fdatasync") {
            QCOMPARE(readAll(a), iconWithIds(5));
            QCOMPARE(readAll(b), iconWithIds(6));
        } else {
            QCOMPARE(readAll(a), expected.at(0));
            QCOMPARE(readAll(b), expected.at(1));
        }
    }

    void resultIsCopiedWhereRenamesAndLinksCannotRefuseToReplace_data()
    {
        QTest::addColumn<bool>("appearing");
        QTest::newRow("new files are written") << false;
        QTest::newRow("a file that appears meanwhile is kept") << true;
    }

    // Some file systems (FUSE ones) can neither refuse to replace in a rename nor make hard
    // links: a new result is then copied into a file made for it, which refuses a file of that
    // name made meanwhile as well.
    void resultIsCopiedWhereRenamesAndLinksCannotRefuseToReplace()
    {
        QFETCH(bool, appearing);
        const QString a = input(QStringLiteral("a.svg"), iconWithIds(5));
        const QString b = input(QStringLiteral("b.svg"), iconWithIds(6));
        const QString out = m_work + QStringLiteral("/out");
        const QList<QByteArray> expected = directSvgoOutputs({a, b});

        QList<std::pair<QString, QString>> variables{
            {QString::fromLatin1(childOutputFolderVariable), out},
            {QString::fromLatin1(childRefusedCallsVariable), QStringLiteral("no-replace,link")}};
        if (appearing)
            variables.append(
                {QString::fromLatin1(childNoReplaceRefusedVariable), QStringLiteral("1")});
        const QByteArray report = runChild({a, b}, m_work + QStringLiteral("/report"), variables);
        QVERIFY(!QTest::currentTestFailed());

        const QStringList outputs{out + QStringLiteral("/a.svg"), out + QStringLiteral("/b.svg")};
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (!appearing) {
            QCOMPARE(report, QByteArray());
            for (qsizetype i = 0; i < 2; ++i) {
                QCOMPARE(readAll(outputs.at(i)), expected.at(i));
                QCOMPARE(modeOf(outputs.at(i)), mode_t(0666 & ~mask));
            }
            return;
        }
        const qsizetype appeared = readAll(outputs.at(0)) == "appeared" ? 0 : 1;
        QCOMPARE(readAll(outputs.at(appeared)), QByteArray("appeared"));
        QCOMPARE(readAll(outputs.at(1 - appeared)), expected.at(1 - appeared));
        QCOMPARE(QString::fromUtf8(report),
                 QStringLiteral("%1\t%2 appeared while svgo ran, so it was left as it is\n")
                     .arg(int(OptimizationFailure::Kind::NotSaved))
                     .arg(outputs.at(appeared)));
    }

    void folderThatCannotBeListedIsWrittenAsSvgoWouldWriteIt_data()
    {
        QTest::addColumn<bool>("intoFolder");
        QTest::newRow("in place") << false;
        QTest::newRow("into an output folder") << true;
    }

    // Folders that their owner may write into and pass through but not list (-wx): svgo reads
    // and writes the files there by name, and so does the optimizer.
    void folderThatCannotBeListedIsWrittenAsSvgoWouldWriteIt()
    {
        QFETCH(bool, intoFolder);
        if (::geteuid() != 0)
            QSKIP("Permissions bind another user, played by a second uid, which only the "
                  "superuser can take.");
        QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0711), 0);
        const QString folder = m_work + QStringLiteral("/unlisted");
        const QString out = m_work + QStringLiteral("/unlisted out");
        const QStringList paths{folder + QStringLiteral("/a.svg"),
                                folder + QStringLiteral("/b.svg")};
        QVERIFY(writeFile(paths.at(0), iconWithIds(5)));
        QVERIFY(writeFile(paths.at(1), iconWithIds(6)));
        const QList<QByteArray> expected = directSvgoOutputs(paths);
        QDir().mkpath(out);
        for (const QString &path : paths + QStringList{folder, out})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), otherUser, teamGroup), 0);
        for (const QString &path : {folder, out})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0300), 0);
        const QString reports = m_work + QStringLiteral("/reports");
        QDir().mkpath(reports);
        QCOMPARE(::chmod(QFile::encodeName(reports).constData(), 0777), 0);

        QList<std::pair<QString, QString>> variables{
            {QStringLiteral("TMPDIR"), QStringLiteral("/tmp")}};
        if (intoFolder)
            variables.append({QString::fromLatin1(childOutputFolderVariable), out});
        const QByteArray report =
            runChild(paths, reports + QStringLiteral("/report"), variables, otherUser);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(report, QByteArray());
        for (qsizetype i = 0; i < paths.size(); ++i)
            QCOMPARE(
                readAll(intoFolder ? out + u'/' + QFileInfo(paths.at(i)).fileName() : paths.at(i)),
                expected.at(i));
        for (const QString &path : {folder, out})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    }

    // ---- stopping runs --------------------------------------------------------------------------

    void stoppedWhileWritingLeavesEveryFileWhole_data() { addStopRows(); }

    // A svgo that writes its first result whole and reports it, as svgo does, then stops halfway
    // through writing the second: the first result is used, and nothing else changes.
    void stoppedWhileWritingLeavesEveryFileWhole()
    {
        QFETCH(QString, how);
        QFETCH(bool, intoFolder);
        QFETCH(OptimizationFailure::Kind, kind);
        const QString marker = m_work + QStringLiteral("/writing");
        useSvgo(
            batchStub(QStringLiteral(
                          "dir=\n"
                          "if [ $m -eq 1 ] && [ -d \"$out_1\" ]; then dir=$out_1; fi\n"
                          "target() {\n"
                          "  eval \"in=\\$in_$1; out=\\${out_$1:-}\"\n"
                          "  if [ -n \"$dir\" ]; then out=\"$dir/${in##*/}\"; "
                          "elif [ -z \"$out\" ]; then out=$in; fi\n"
                          "}\n"
                          "target 1; printf optimized > \"$out\"; "
                          "printf '\\n%s:\\nDone in 1 ms!\\n1 KiB - 0%% = 1 KiB\\n' \"${in##*/}\"\n"
                          "target 2; printf partial > \"$out\"\n"
                          "touch '%1'\n")
                          .arg(marker)
                          .toUtf8() +
                      hang(sleepsFolder())));
        const QString out = m_work + QStringLiteral("/out");
        QStringList paths;
        QStringList targets;
        QList<QByteArray> earlier;
        for (int i = 0; i < 3; ++i) {
            paths.append(input(QStringLiteral("f%1.svg").arg(i)));
            targets.append(intoFolder ? out + QStringLiteral("/f%1.svg").arg(i) : paths.last());
            earlier.append(intoFolder ? QStringLiteral("earlier %1").arg(i).toUtf8()
                                      : QByteArray("<svg/>"));
            QVERIFY(writeFile(targets.last(), earlier.last()));
        }
        Profile profile = Profile::makeDefault();
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        if (how == u"time limit")
            Optimizer::setTimeLimits({3000ms, 0ms, 0ms, 0ms});

        const auto task = Optimizer::shared().optimize(filesAt(paths), profile);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        if (how == u"cancel") {
            Optimizer::shared().cancelAll();
        } else if (how == u"kill") {
            const QList<pid_t> children = svgoChildren();
            QCOMPARE(children.size(), 1);
            QCOMPARE(::kill(-children.first(), SIGKILL), 0);
        }
        const auto finished = task.waitFor(60s);
        QVERIFY(finished && finished->hasValue());
        const OptimizationResult &result = finished->value();
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, kind);
        QCOMPARE(failure.paths, paths.mid(1));
        if (kind != OptimizationFailure::Kind::Crashed)
            QVERIFY2(failure.message().endsWith(
                         intoFolder ? QStringLiteral(" nothing was written for them")
                                    : QStringLiteral(" they were left unchanged")),
                     qPrintable(failure.message()));
        QCOMPARE(readAll(targets.at(0)), QByteArray("optimized"));
        QCOMPARE(readAll(targets.at(1)), earlier.at(1));
        QCOMPARE(readAll(targets.at(2)), earlier.at(2));
        if (intoFolder) {
            for (const QString &path : paths)
                QCOMPARE(readAll(path), QByteArray("<svg/>"));
        }
    }

    // ---- many files
    // ------------------------------------------------------------------------------

    void manyFilesInManyFoldersAreExactlySvgos_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("in place") << "in place";
        QTest::newRow("into a folder") << "into a folder";
        QTest::newRow("text mode") << "text";
    }

    // Two thousand icons over two hundred folders, read with prefixIds (whose ids come from the
    // file's name), some through links of other names, in place with the same names in every
    // folder: each result is byte for byte what svgo run directly on a copy of the file of that
    // name gives, every file not listed stays as it was, and nothing of the run's is left.
    void manyFilesInManyFoldersAreExactlySvgos()
    {
        QFETCH(QString, where);
        constexpr int folders = 200;
        constexpr int perFolder = 10;
        const QString config = m_work + QStringLiteral("/cfg/svgo.config.mjs");
        QVERIFY(
            writeFile(config, "export default { plugins: ['preset-default', 'prefixIds'] };\n"));
        const bool intoFolder = where == u"into a folder";
        const QString out = m_work + QStringLiteral("/out");
        // The paths listed; the file each result goes to; a copy of each under the listed name.
        QStringList paths;
        QStringList targets;
        QStringList copies;
        QStringList expectedPaths;
        for (int f = 0; f < folders; ++f) {
            const QString folder = m_work + QStringLiteral("/in/folder %1").arg(f);
            for (int k = 0; k < perFolder; ++k) {
                // Into one folder, names that are not shared, so that no two land on one output.
                const QString name = intoFolder ? QStringLiteral("icon %1-%2.svg").arg(f).arg(k)
                                                : QStringLiteral("icon %1.svg").arg(k);
                const QByteArray drawing = iconWithIds(f * perFolder + k);
                QString file = folder + u'/' + name;
                if (k == perFolder - 1) {
                    // A link of another name, to a file that is not listed.
                    file = folder + QStringLiteral("/art/drawing.svg");
                    QVERIFY(writeFile(file, drawing));
                    QVERIFY(QFile::link(QStringLiteral("art/drawing.svg"), folder + u'/' + name));
                } else {
                    QVERIFY(writeFile(file, drawing));
                }
                paths.append(folder + u'/' + name);
                targets.append(intoFolder ? out + u'/' + name : file);
                copies.append(m_work + QStringLiteral("/copy/%1/").arg(f) + name);
                QVERIFY(writeFile(copies.last(), drawing));
                expectedPaths.append(m_work + QStringLiteral("/expected/%1/").arg(f) + name);
                QDir().mkpath(QFileInfo(expectedPaths.last()).path());
            }
        }
        const QMap<QString, QByteArray> untouched = contentsUnder(m_work + QStringLiteral("/in"));
        // svgo itself, over the copies, a few processes at once.
        std::vector<std::unique_ptr<QProcess>> direct;
        constexpr int processes = 8;
        for (int p = 0; p < processes; ++p) {
            QStringList arguments{QStringLiteral("-i")};
            QStringList outputs{QStringLiteral("-o")};
            for (qsizetype i = p; i < copies.size(); i += processes) {
                arguments.append(copies.at(i));
                outputs.append(expectedPaths.at(i));
            }
            auto process = std::make_unique<QProcess>();
            process->setStandardInputFile(QProcess::nullDevice());
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->setStandardOutputFile(QProcess::nullDevice());
            process->start(realSvgo(),
                           arguments + outputs + QStringList{QStringLiteral("--config"), config});
            direct.push_back(std::move(process));
        }
        for (const auto &process : direct) {
            QVERIFY(process->waitForFinished(600000));
            QCOMPARE(process->exitCode(), 0);
        }
        const QStringList notesBefore = QDir(privateFoldersRecord()).entryList(QDir::Files);

        Profile profile = where == u"text" ? markedTextProfile() : Profile::makeDefault();
        profile.svgoConfigFile = QUrl::fromLocalFile(config);
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }
        const OptimizationResult result = Optimizer::shared().run(filesAt(paths), profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription().left(4000)));

        const QStringList items = markedItems(result);
        if (where == u"text")
            QCOMPARE(items.size(), paths.size());
        QMap<QString, QByteArray> now = contentsUnder(m_work + QStringLiteral("/in"));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QByteArray expected = readAll(expectedPaths.at(i));
            QVERIFY2(!expected.isEmpty(), qPrintable(expectedPaths.at(i)));
            if (where == u"text") {
                QCOMPARE(items.at(i).toUtf8(), expected);
                continue;
            }
            QCOMPARE(readAll(targets.at(i)), expected);
            if (!intoFolder)
                now.insert(targets.at(i), untouched.value(targets.at(i)));
        }
        // What the run was not given to change is as it was: the links stay links, and nothing
        // was added or removed.
        QCOMPARE(now, untouched);
        if (intoFolder)
            QCOMPARE(QDir(out)
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot)
                         .size(),
                     paths.size());
        QCOMPARE(QDir(privateFoldersRecord()).entryList(QDir::Files), notesBefore);
    }

    void cancelAllStopsEveryRunAndLeavesNothingBehind_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<bool>("real");
        QTest::newRow("text mode, real svgo") << OperationMode::Text << true;
        QTest::newRow("file mode, real svgo") << OperationMode::File << true;
        QTest::newRow("text mode, svgo whose child hangs") << OperationMode::Text << false;
        QTest::newRow("file mode, svgo whose child hangs") << OperationMode::File << false;
    }

    void cancelAllStopsEveryRunAndLeavesNothingBehind()
    {
        QFETCH(OperationMode, mode);
        QFETCH(bool, real);
        QStringList paths;
        const QList<SVGFile> files = drawings(12, 3000, 9, &paths);
        const QList<QByteArray> before = checksums(paths);
        const QString out = m_work + QStringLiteral("/out");
        const QList<QByteArray> optimized =
            real && mode == OperationMode::File ? directSvgoOutputs(paths) : QList<QByteArray>();
        if (!real)
            useSvgo(stub(QStringLiteral("hanging-svgo"), hang(sleepsFolder())));
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(out);

        auto calls = std::make_shared<Calls>();
        const auto task = Optimizer::shared().optimize(files, profile, recordInto(calls));
        // Under way: svgo at work, or the stub's child started.
        if (real)
            QTRY_VERIFY_WITH_TIMEOUT(busiestChild().second >= 0.5, 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!notedPids(sleepsFolder()).isEmpty(), 30000);
        const QList<pid_t> seen = svgoChildren();
        QElapsedTimer clock;
        clock.start();
        Optimizer::shared().cancelAll();
        const auto finished = task.waitFor(30s);
        QVERIFY(finished && finished->hasValue());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(calls->count.load(), 1);

        // Every file is accounted for, as cancelled (or done before the cancellation came).
        QVERIFY(!calls->result.failures.isEmpty());
        for (const OptimizationFailure &failure : calls->result.failures)
            QCOMPARE(failure.kind, OptimizationFailure::Kind::Cancelled);
        for (const pid_t pid : seen)
            QTRY_VERIFY_WITH_TIMEOUT(processIsGone(pid), 10000);
        for (const pid_t pid : notedPids(sleepsFolder()))
            QTRY_VERIFY_WITH_TIMEOUT(processIsGone(pid), 10000);
        QCOMPARE(svgoChildren(), QList<pid_t>());
        QCOMPARE(ourTemporaryFolders(m_temp), QStringList());
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());
        QCOMPARE(checksums(paths), before);
        // The output folder holds svgo's whole result for each file that was done, and nothing
        // for the others: no part of a file, nothing of svgo's or ours left over.
        QStringList stopped;
        for (const OptimizationFailure &failure : calls->result.failures)
            stopped += failure.paths;
        QStringList written;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString name = QFileInfo(paths.at(i)).fileName();
            const QString result = out + u'/' + name;
            if (mode == OperationMode::Text || stopped.contains(paths.at(i))) {
                QVERIFY2(!QFileInfo::exists(result), qPrintable(result));
                continue;
            }
            QVERIFY(real);
            QCOMPARE(readAll(result), optimized.at(i));
            written.append(name);
        }
        written.sort();
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot),
                 written);
        // The message says what became of the files.
        for (const OptimizationFailure &failure : calls->result.failures)
            QVERIFY2(failure.message().contains(mode == OperationMode::Text
                                                    ? QStringLiteral(": the output has nothing for")
                                                    : QStringLiteral(": nothing was written for")),
                     qPrintable(failure.message()));

        // The optimizer itself goes on working.
        useSvgo(realSvgo());
        const QString icon =
            input(QStringLiteral("icon.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        const OptimizationResult next = Optimizer::shared().run({fileAt(icon)}, textProfile());
        QVERIFY2(next.succeeded(), qPrintable(next.errorDescription()));
        QCOMPARE(next.text->toUtf8(), directSvgoOutput(icon));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childStartsVariable))
        return startAsTheApplication(argc, argv);
    if (qEnvironmentVariableIsSet(childFilesVariable))
        return runAsChild(argc, argv);
    QCoreApplication application(argc, argv);
    TestOptimizer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_optimizer.moc"
