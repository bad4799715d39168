// The preferences file against hostile files, stuck writers and failing disks.
//
// Full disks and read-only folders are real: the test program runs in a mount namespace of its
// own (when it may) and mounts small tmpfs folders there, which vanish with it. Without that
// right, a full disk is stood in for by a file size limit (the kernel then refuses writes with
// EFBIG), and a read-only folder by its permissions.
#include "platform/foundation/PlistDocument.h"
#include "platform/foundation/UbiquitousKeyValueStore.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/foundation/AccessLists.h"

#include "StoreTestSupport.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using platform::PlistValue;
using platform::UserDefaults;
using platform::plistdocument::FileLock;
using platform::plistdocument::maxNestingDepth;
using namespace storetest;

namespace {

/// Set by main() once the program runs in a mount namespace of its own.
bool privateMounts = false;

QString pattern(const QString &text)
{
    return QRegularExpression::escape(text);
}

/// A preferences document whose one value nests `depth` containers deep.
QByteArray nestedDocument(int depth, bool dictionaries)
{
    const QByteArray open = dictionaries ? R"({"dict":{"k":)" : R"({"array":[)";
    const QByteArray close = dictionaries ? "}}" : "]}";
    return R"({"format":"com.talvenor.Quorvane.defaults","version":1,"values":{"deep":)" +
           open.repeated(depth) + R"({"int":1})" + close.repeated(depth) + "}}";
}

PlistValue nestedValue(int depth)
{
    PlistValue value(1);
    for (int i = 0; i < depth; ++i)
        value = PlistValue(PlistValue::Array{value});
    return value;
}

char processState(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

/// A small tmpfs folder in the program's own mount namespace; unmounted when it goes.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &path, int kilobytes) : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        m_mounted = privateMounts && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs",
                                             0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        return m_mounted && ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
                                    MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

/// Where no file system can be mounted: the kernel refuses to let files grow past `bytes`. The
/// signal it raises then (SIGXFSZ) is left as it is: the store must not provoke it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

/// Why descriptors cannot be used up in this build, empty when they can: the undefined-behaviour
/// sanitizer (built together with the address sanitizer) opens a pipe to check each virtual call
/// and reports every one as invalid when it cannot.
QString whyDescriptorsCannotRunOut()
{
#if defined(__SANITIZE_ADDRESS__)
    return QStringLiteral("The sanitizers need descriptors of their own to check each call.");
#else
    return {};
#endif
}

/// While it lives, the process has no more than `left` file descriptors free: the rest are taken
/// up to a lower limit on open files, as in a program that opened as many files as it may.
class DescriptorsUsedUp
{
public:
    explicit DescriptorsUsedUp(int left)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_taken.push_back(fd);
        }
        for (int i = 0; i < left && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorsUsedUp()
    {
        for (const int fd : m_taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp &) = delete;
    DescriptorsUsedUp &operator=(const DescriptorsUsedUp &) = delete;

private:
    rlimit m_old{};
    std::vector<int> m_taken;
};

/// What is left beside `file` in its folder: temporary files, locks, copies moved aside.
QStringList filesBeside(const QString &file)
{
    const QFileInfo info(file);
    QStringList names;
    const QStringList all =
        info.dir().entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : all) {
        if (name.startsWith(info.fileName() + QLatin1Char('.')))
            names.append(name);
    }
    return names;
}

/// A document of the store holding `values`, in the indented layout that earlier versions wrote.
QByteArray indentedDocument(const QList<std::pair<QByteArray, qint64>> &values)
{
    QByteArray out = "{\n  \"format\": \"com.talvenor.Quorvane.defaults\",\n  \"values\": {\n";
    for (qsizetype i = 0; i < values.size(); ++i) {
        out += "    \"" + values.at(i).first +
               "\": {\n      \"int\": " + QByteArray::number(values.at(i).second) + "\n    }";
        out += i + 1 < values.size() ? ",\n" : "\n";
    }
    out += "  },\n  \"version\": 1\n}\n";
    return out;
}

/// A document of the store, written compactly, whose "values" object holds `members`.
QByteArray compactDocument(const QByteArray &members)
{
    return "{\"format\":\"com.talvenor.Quorvane.defaults\",\"values\":{" + members +
           "},\"version\":1}\n";
}

/// A text value of `length` ASCII letters, which the document keeps byte for byte.
PlistValue letters(qsizetype length)
{
    return PlistValue(QString(length, QLatin1Char('x')));
}

/// Another local user: a second uid, in a group of its own, which only the superuser can take on.
constexpr uid_t otherUser = 2001;
constexpr gid_t otherGroup = 2002;

/// Who runs a child.
enum class As
{
    ThisUser,
    OtherUser,
};

/// Who else may write to a settings folder, besides what its mode says.
enum class Access
{
    /// Its mode alone.
    Mode,
    /// Its group is another user's.
    GroupWithAnotherUser,
    /// Its group is the user's own, named after the user and listing nobody else, but is also
    /// another user's primary group.
    PrimaryGroupOfAnotherUser,
    /// An access control list names another user, who may write to it.
    ListWithAnotherUserWriting,
    /// An access control list names another user, who may only read it.
    ListWithAnotherUserReading,
};

using testsupport::accessList;
using testsupport::aclGroupObject;
using testsupport::aclMask;
using testsupport::aclNoId;
using testsupport::aclOther;
using testsupport::aclUser;
using testsupport::aclUserObject;

/// The user database of this program's mount namespace with `line` added, while it lives.
class UserDatabase
{
public:
    explicit UserDatabase(const QByteArray &line)
    {
        if (!privateMounts || !m_file.open())
            return;
        m_file.write(readAll(QStringLiteral("/etc/passwd")) + line + '\n');
        m_file.flush();
        m_inPlace = ::mount(QFile::encodeName(m_file.fileName()).constData(), "/etc/passwd",
                            nullptr, MS_BIND, nullptr) == 0;
    }
    ~UserDatabase()
    {
        if (m_inPlace)
            ::umount2("/etc/passwd", MNT_DETACH);
    }
    bool isInPlace() const { return m_inPlace; }

private:
    QTemporaryFile m_file;
    bool m_inPlace = false;
};

/// This test program again, as another program using the same store.
class Child
{
public:
    Child(const QByteArray &mode, const QMap<QString, QString> &environment = {},
          As as = As::ThisUser)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The file size signal as a program gets it by default, whatever this one does with it.
        process.setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_DFL); });
        env.insert(QStringLiteral("QUORVANE_FAULTS_CHILD"), QString::fromLatin1(mode));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        if (as == As::OtherUser)
            process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(otherUser),
                                                      QStringLiteral("--regid=%1").arg(otherGroup),
                                                      QStringLiteral("--clear-groups"),
                                                      QCoreApplication::applicationFilePath()});
        else
            process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            ::kill(pid_t(process.processId()), SIGCONT);
            process.waitForFinished(5000);
        }
    }
    /// The next line the child prints, waiting up to 30 s.
    QByteArray line()
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < 30000)
            process.waitForReadyRead(100);
        return process.readLine().trimmed();
    }
    qint64 pid() const { return process.processId(); }

    QProcess process;
};

/// Runs this program again in `mode`, which quits at once, with `environment`; gives what it wrote
/// on standard error, or nothing (and says why) when it did not end normally, or took longer than
/// twice the promised wait to end once it quit: however often and for however many files it waits
/// for a lock, it ends in about 3 s (`exitWaitMs`), and a machine under load still does well within
/// twice that. Its start does not count.
std::optional<QString> errorsOfExit(const QByteArray &mode,
                                    const QMap<QString, QString> &environment)
{
    Child writer(mode, environment);
    if (writer.line() != "quitting") {
        qWarning("The program did not start");
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    constexpr int promisedMs = 3000;
    static_assert(platform::plistdocument::exitWaitMs <= promisedMs);
    constexpr int limitMs = 2 * promisedMs;
    const bool ended = writer.process.waitForFinished(limitMs);
    if (!ended || timer.elapsed() > limitMs) {
        qWarning("The program took %lld ms to end, more than %d ms", qint64(timer.elapsed()),
                 limitMs);
        return std::nullopt;
    }
    if (writer.process.exitStatus() != QProcess::NormalExit || writer.process.exitCode() != 0) {
        qWarning("The program did not end normally");
        return std::nullopt;
    }
    return QString::fromLocal8Bit(writer.process.readAllStandardError());
}

/// Has the program quit, saying so first, once its event loop turns after `ms`.
void quitAfter(QCoreApplication &app, int ms)
{
    QTimer::singleShot(ms, &app, [] {
        std::printf("quitting\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

/// True when a "hold-lock" child still holds its lock.
bool stillHolds(Child &holder)
{
    holder.process.write("check\n");
    return holder.line() == "held";
}

/// The environment of a child that stops itself once, right before the system call `call` on a
/// path holding `pathPart`, after `skip` such calls went by (see StopAtCall.cpp).
QMap<QString, QString> stoppingAt(const QString &file, const QString &call, const QString &pathPart,
                                  int skip = 0)
{
    // The preloaded library comes before the sanitizer's runtime in instrumented builds.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    return {
        {QStringLiteral("QUORVANE_FAULTS_FILE"), file},
        {QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_STOP_AT_CALL)},
        {QStringLiteral("QUORVANE_STOP_CALL"), call},
        {QStringLiteral("QUORVANE_STOP_PATH"), pathPart},
        {QStringLiteral("QUORVANE_STOP_SKIP"), QString::number(skip)},
        {QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                                             QStringLiteral("verify_asan_link_order=0")}};
}

/// A child that stops itself right before it renames its temporary file over the store's file,
/// after its last look at the lock.
QMap<QString, QString> stoppingBeforeRename(const QString &file)
{
    return stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".new-"));
}

/// `environment` with the key and value that a "write-twice" child writes.
QMap<QString, QString> writing(QMap<QString, QString> environment, const QString &key,
                               const QString &value)
{
    environment.insert(QStringLiteral("QUORVANE_FAULTS_KEY"), key);
    environment.insert(QStringLiteral("QUORVANE_FAULTS_VALUE"), value);
    return environment;
}

/// Waits until `pid` has stopped itself.
bool waitUntilStopped(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (processState(pid) != 'T') {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

/// While @p late is stopped, two more writers write "x" and "y", and this process writes
/// "here" as @p here; then @p late goes on, and all of them are waited for. @p acknowledged
/// gets each key whose write its writer was told is done.
void writeBesideAStoppedWriter(const QString &file, Child &late, const PlistValue &here,
                               QStringList &acknowledged)
{
    std::vector<std::unique_ptr<Child>> others;
    for (const char *key : {"x", "y"})
        others.push_back(std::make_unique<Child>(
            "write-twice", writing({{QStringLiteral("QUORVANE_FAULTS_FILE"), file}},
                                   QString::fromLatin1(key), QStringLiteral("1"))));
    {
        // Warnings of takeovers may come or not, as the writers meet.
        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(here, QStringLiteral("here"));
        // As each writer does, it writes again when another disturbed its lock, as one may
        // that takes over the stopped holder's lock at the same time.
        if (defaults->synchronize() || defaults->synchronize())
            acknowledged.append(QStringLiteral("here"));
        QLoggingCategory::setFilterRules(QString());
    }
    const auto collect = [&acknowledged](Child &child, const QString &key) {
        for (QByteArray line = child.line(); !line.isEmpty(); line = child.line()) {
            if (line.endsWith(": written"))
                acknowledged.append(key);
            if (!line.startsWith("first: failed"))
                break;
        }
    };
    collect(*others[0], QStringLiteral("x"));
    collect(*others[1], QStringLiteral("y"));
    QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
    collect(late, QStringLiteral("late"));
    QVERIFY(late.process.waitForFinished(30000));
    for (const auto &other : others)
        QVERIFY(other->process.waitForFinished(30000));
}

class TestUserDefaultsFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_dir = freshHome();
        QVERIFY(m_dir->isValid());
    }

    // ---- hostile files ---------------------------------------------------------------------

    void deeplyNestedFileIsMovedAsideNotRead_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("dictionaries");
        QTest::newRow("arrays 40,000 deep") << 40000 << false;
        QTest::newRow("dictionaries 40,000 deep") << 40000 << true;
        QTest::newRow("one level past the limit") << maxNestingDepth + 1 << false;
    }
    void deeplyNestedFileIsMovedAsideNotRead()
    {
        QFETCH(int, depth);
        QFETCH(bool, dictionaries);
        const QString file = path(QStringLiteral("deep.json"));
        const QByteArray document = nestedDocument(depth, dictionaries);
        QVERIFY(writeAll(file, document));

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(pattern(QStringLiteral("(values nest deeper than %1 levels); "
                                                      "moved it aside")
                                           .arg(maxNestingDepth)) +
                               QStringLiteral(" to .*")));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("deep")), PlistValue());
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(path(copies.first())), document);

        defaults->set(PlistValue(1), QStringLiteral("k"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")), PlistValue(1));
    }

    void valuesUpToTheLimitAreKeptAndWrittenCompactly()
    {
        const QString file = path(QStringLiteral("limit.json"));
        const PlistValue deepest = nestedValue(maxNestingDepth);
        {
            auto defaults = UserDefaults::openFile(file);
            QVERIFY(defaults->set(deepest, QStringLiteral("deep")));
            QVERIFY(defaults->synchronize());
        }
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("deep")), deepest);
        // Indented level by level, the file would hold 2 + 4 + ... + 800 spaces of indentation.
        const qsizetype compact = platform::plistdocument::encodeValue(deepest).size();
        QVERIFY2(QFileInfo(file).size() < 2 * compact,
                 qPrintable(QStringLiteral("%1 bytes for a value of %2")
                                .arg(QFileInfo(file).size())
                                .arg(compact)));
    }

    void deeperValuesAreRefused_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("one level past the limit") << maxNestingDepth + 1;
        QTest::newRow("10,000 levels") << 10000;
    }
    void deeperValuesAreRefused()
    {
        QFETCH(int, depth);
        const QString file = path(QStringLiteral("refuse.json"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("before")), QStringLiteral("deep"));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("Refusing to store a value under deep .*nest "
                                              "deeper than %1 levels")
                                   .arg(maxNestingDepth)));
        QVERIFY(!defaults->set(nestedValue(depth), QStringLiteral("deep")));
        QCOMPARE(defaults->object(QStringLiteral("deep")), PlistValue(QStringLiteral("before")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Refusing to register")));
        defaults->registerDefaults({{QStringLiteral("registered"), nestedValue(depth)}});
        QCOMPARE(defaults->object(QStringLiteral("registered")), PlistValue());
    }

    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to /dev/zero")
            << QStringLiteral("zero") << QStringLiteral("it is a device, not a regular file");
        QTest::newRow("FIFO") << QStringLiteral("fifo")
                              << QStringLiteral("it is a FIFO, not a regular file");
        QTest::newRow("folder") << QStringLiteral("folder")
                                << QStringLiteral("it is a folder, not a regular file");
        QTest::newRow("file past the size limit")
            << QStringLiteral("huge")
            << QStringLiteral("it is larger than %1 MB")
                   .arg(platform::plistdocument::maxFileSize / (1024 * 1024));
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("odd.json"));
        const QByteArray native = QFile::encodeName(file);
        if (kind == QLatin1String("zero")) {
            QVERIFY(::symlink("/dev/zero", native.constData()) == 0);
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(native.constData(), 0644) == 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
        } else {
            // Sparse: nothing is written, only the size is set.
            QFile huge(file);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(platform::plistdocument::maxFileSize + 1));
        }

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(pattern(QStringLiteral("Could not read %1 (%2); "
                                                                       "moved it aside to ")
                                                            .arg(file, reason))));
        // A FIFO would block a reader that opens it plainly, here for good: nobody writes to it.
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue());
        QCOMPARE(corruptCopies(file).size(), 1);

        defaults->set(PlistValue(2), QStringLiteral("k"));
        QVERIFY(defaults->synchronize());
        QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")), PlistValue(2));
    }

    void fileUpToTheSizeLimitIsRead()
    {
        // One line of text makes the document exactly as large as a file may be.
        const QString file = path(QStringLiteral("largest.json"));
        const qsizetype length = platform::plistdocument::maxFileSize -
                                 compactDocument("\"text\":{\"string\":\"\"}").size();
        QVERIFY(writeAll(
            file, compactDocument("\"text\":{\"string\":\"" + QByteArray(length, 'x') + "\"}")));
        QCOMPARE(QFileInfo(file).size(), platform::plistdocument::maxFileSize);

        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("text")), letters(length));
        QCOMPARE(corruptCopies(file), QStringList());
    }

    // ---- writing only what can be read back -------------------------------------------------

    void writeThatWouldNotBeReadBackFailsAndKeepsTheFile_data()
    {
        QTest::addColumn<qint64>("fileBefore");
        QTest::addColumn<qint64>("valueSize");
        const qint64 limit = platform::plistdocument::maxFileSize;
        QTest::newRow("small value on a file near the limit") << limit - 1000 << qint64(2000);
        QTest::newRow("one value past the limit") << qint64(0) << limit + 1;
    }
    void writeThatWouldNotBeReadBackFailsAndKeepsTheFile()
    {
        QFETCH(qint64, fileBefore);
        QFETCH(qint64, valueSize);
        const QString file = path(QStringLiteral("full.json"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("small"));
        QVERIFY(defaults->synchronize());
        if (fileBefore > 0) {
            // Grow one value until the file is `fileBefore` bytes long.
            const qint64 base = QFileInfo(file).size();
            defaults->set(letters(0), QStringLiteral("bulk"));
            QVERIFY(defaults->synchronize());
            const qint64 overhead = QFileInfo(file).size() - base;
            defaults->set(letters(fileBefore - base - overhead), QStringLiteral("bulk"));
            QVERIFY(defaults->synchronize());
            QCOMPARE(QFileInfo(file).size(), fileBefore);
        }
        const QByteArray before = readAll(file);

        const PlistValue extra = letters(valueSize);
        defaults->set(extra, QStringLiteral("extra"));
        const QString expected = QStringLiteral("storing \"extra\" (a value of %1 bytes")
                                     .arg(platform::plistdocument::encodeValue(extra).size());
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                pattern(QStringLiteral("Could not write %1 : ").arg(file) + expected) +
                QStringLiteral(
                    "\\) would make the file \\d+ bytes, more than the %1 bytes that can "
                    "be read back")
                    .arg(platform::plistdocument::maxFileSize)));
        QVERIFY(!defaults->synchronize());
        QVERIFY2(defaults->lastWriteError().startsWith(expected),
                 qPrintable(defaults->lastWriteError()));

        // The file is as it was, still read whole, and nothing is left beside it.
        QCOMPARE(readAll(file), before);
        QCOMPARE(filesBeside(file), QStringList());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("small")), PlistValue(1));
        QCOMPARE(defaults->object(QStringLiteral("extra")), extra);

        // Without the value, what else is pending is written.
        defaults->removeObject(QStringLiteral("extra"));
        defaults->set(PlistValue(2), QStringLiteral("small"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("small")), PlistValue(2));
    }

    void valueThatCannotBeStoredHoldsBackNoOther()
    {
        const QString file = path(QStringLiteral("settings.json"));
        auto defaults = UserDefaults::openFile(file);
        QList<UserDefaults::FileNotice> told;
        defaults->addNoticeObserver([&told](const UserDefaults::FileNotice &n) { told.append(n); });
        defaults->set(PlistValue(1), QStringLiteral("theme"));
        QVERIFY(defaults->synchronize());

        const PlistValue profiles = letters(9 * 1024 * 1024);
        defaults->set(profiles, QStringLiteral("profiles"));
        defaults->set(PlistValue(2), QStringLiteral("theme"));
        defaults->set(PlistValue(QStringLiteral("/opt/svgo")),
                      QStringLiteral("svgoExecutablePath"));
        const QString expected =
            QStringLiteral("storing \"profiles\" (a value of %1 bytes) would make the file ")
                .arg(platform::plistdocument::encodeValue(profiles).size());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern(expected)));
        QVERIFY(!defaults->synchronize());
        QVERIFY2(defaults->lastWriteError().startsWith(expected),
                 qPrintable(defaults->lastWriteError()));

        // Every other change is in the file; the refused one stays in memory, pending.
        const PlistValue::Dictionary onDisk = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(onDisk.value(QStringLiteral("theme")), PlistValue(2));
        QCOMPARE(onDisk.value(QStringLiteral("svgoExecutablePath")),
                 PlistValue(QStringLiteral("/opt/svgo")));
        QVERIFY(!onDisk.contains(QStringLiteral("profiles")));
        QCOMPARE(defaults->object(QStringLiteral("profiles")), profiles);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().kind, UserDefaults::FileNotice::Kind::WriteFailed);
        QCOMPARE(told.first().keys, QStringList{QStringLiteral("profiles")});
        QCOMPARE(told.first().reason, defaults->lastWriteError());

        // Tried again, it fails the same way, unannounced, also when other changes make the file
        // it would give larger; once it is taken back, all is well.
        defaults->set(PlistValue(3), QStringLiteral("theme"));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("theme")), PlistValue(3));
        QCOMPARE(told.size(), 1);
        for (const int length : {10, 2000, 70000}) {
            defaults->set(letters(length), QStringLiteral("recent"));
            QVERIFY(!defaults->synchronize());
            QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("recent")),
                     letters(length));
        }
        QCOMPARE(told.size(), 1);
        QCOMPARE(defaults->notices(), QList{told.first()});
        defaults->removeObject(QStringLiteral("profiles"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.last().kind, UserDefaults::FileNotice::Kind::WriteSucceeded);
        QCOMPARE(defaults->notices(), QList<UserDefaults::FileNotice>());
    }

    void changeBesideAFullSharedFileIsWrittenWhenItFits_data()
    {
        QTest::addColumn<qint64>("filledTo");
        QTest::addColumn<bool>("fits");
        QTest::newRow("room for it") << qint64(8200000) << true;
        QTest::newRow("no room for it") << qint64(8310000) << false;
    }
    void changeBesideAFullSharedFileIsWrittenWhenItFits()
    {
        QFETCH(qint64, filledTo);
        QFETCH(bool, fits);
        const QString file = path(QStringLiteral("shared.json"));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("theme")), PlistValue());
        // Another program fills the file.
        const QByteArray empty = compactDocument("\"filler\":{\"string\":\"\"}");
        QVERIFY(writeAll(file, compactDocument("\"filler\":{\"string\":\"" +
                                               QByteArray(filledTo - empty.size(), 'f') + "\"}")));
        QCOMPARE(QFileInfo(file).size(), filledTo);

        const PlistValue change = letters(100 * 1000);
        defaults->set(change, QStringLiteral("wrapPrefix"));
        defaults->set(PlistValue(true), QStringLiteral("copyAutomatically"));
        if (!fits)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("wrapPrefix")));
        QCOMPARE(defaults->synchronize(), fits);

        const PlistValue::Dictionary onDisk = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(onDisk.value(QStringLiteral("copyAutomatically")), PlistValue(true));
        QCOMPARE(onDisk.value(QStringLiteral("filler")).asString()->size(),
                 filledTo - empty.size());
        QCOMPARE(onDisk.value(QStringLiteral("wrapPrefix")), fits ? change : PlistValue());
        if (!fits) {
            // The sizes it names compare: the file as written, with the change added.
            const qint64 would = QFileInfo(file).size() + platform::plistdocument::encodedEntrySize(
                                                              QStringLiteral("wrapPrefix"), change);
            QCOMPARE(defaults->lastWriteError(),
                     QStringLiteral("storing \"wrapPrefix\" (a value of %1 bytes) would make the "
                                    "file %2 bytes, more than the %3 bytes that can be read back")
                         .arg(platform::plistdocument::encodeValue(change).size())
                         .arg(would)
                         .arg(platform::plistdocument::maxFileSize));
            QVERIFY(would > platform::plistdocument::maxFileSize);
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("Could not save the changes of "
                                                                   "wrapPrefix to ")));
        }
    }

    void datesAreStoredOnlyWhenTheyReadBack_data()
    {
        QTest::addColumn<PlistValue>("value");
        QTest::addColumn<bool>("stored");
        const auto utc = [](int year) {
            return PlistValue(QDateTime(QDate(year, 6, 1), QTime(12, 0, 0, 250), Qt::UTC));
        };
        QTest::newRow("year 1") << utc(1) << true;
        QTest::newRow("year 9999") << utc(9999) << true;
        QTest::newRow("year 10000") << utc(10000) << false;
        QTest::newRow("year -1") << utc(-1) << false;
        QTest::newRow("year 12000 in a list")
            << PlistValue(PlistValue::Array{PlistValue(1), utc(12000)}) << false;
    }
    void datesAreStoredOnlyWhenTheyReadBack()
    {
        QFETCH(PlistValue, value);
        QFETCH(bool, stored);
        const QString file = path(QStringLiteral("dates.json"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("other"));
        if (!stored)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Refusing to store .* under "
                                                                   "when .*cannot be read back")));
        QCOMPARE(defaults->set(value, QStringLiteral("when")), stored);
        QVERIFY(defaults->synchronize());
        // What was written reads back, whole, at the next start.
        auto next = UserDefaults::openFile(file);
        QCOMPARE(next->object(QStringLiteral("when")), stored ? value : PlistValue());
        QCOMPARE(next->object(QStringLiteral("other")), PlistValue(1));
        QCOMPARE(corruptCopies(file), QStringList());
    }

    void dateThatWouldNotReadBackFromAMergeIsRefusedAlone()
    {
        const QString file = path(QStringLiteral("merged-dates.json"));
        {
            auto other = UserDefaults::openFile(file);
            other->set(PlistValue(1), QStringLiteral("when"));
            QVERIFY(other->synchronize());
        }
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("when")), PlistValue(1));
        {
            auto other = UserDefaults::openFile(file);
            other->set(PlistValue(2), QStringLiteral("when"));
            QVERIFY(other->synchronize());
        }
        defaults->setMergeHandler(
            QStringLiteral("when"), [](const PlistValue &, const PlistValue &, const PlistValue &) {
                return PlistValue(QDateTime(QDate(10001, 1, 1), QTime(0, 0), Qt::UTC));
            });
        defaults->set(PlistValue(3), QStringLiteral("when"));
        defaults->set(PlistValue(1), QStringLiteral("also"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("\"when\" cannot be stored: .*date")));
        QVERIFY(!defaults->synchronize());
        auto next = UserDefaults::openFile(file);
        QCOMPARE(next->object(QStringLiteral("when")), PlistValue(2));
        QCOMPARE(next->object(QStringLiteral("also")), PlistValue(1));
        QCOMPARE(corruptCopies(file), QStringList());
    }

    void rewrittenFileKeepsItsSize_data()
    {
        QTest::addColumn<QByteArray>("document");
        QList<std::pair<QByteArray, qint64>> values;
        QByteArray members;
        for (int i = 0; i < 2000; ++i) {
            const QByteArray key = "key" + QByteArray::number(i).rightJustified(4, '0');
            values.append({key, i});
            members += (i ? "," : "") + ("\"" + key + "\":{\"int\":") + QByteArray::number(i) + "}";
        }
        QTest::newRow("compact document") << compactDocument(members);
        QTest::newRow("indented document of earlier versions") << indentedDocument(values);
    }
    void rewrittenFileKeepsItsSize()
    {
        // A file within the size limit must stay within it after a small change: the layout
        // written may not add to what any readable document takes.
        QFETCH(QByteArray, document);
        const QString file = path(QStringLiteral("layout.json"));
        QVERIFY(writeAll(file, document));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->persistentDomain().size(), 2000);
        defaults->set(PlistValue(1), QStringLiteral("added"));
        QVERIFY(defaults->synchronize());
        const qint64 added = qint64(QByteArray(",\"added\":{\"int\":1}").size());
        QVERIFY2(QFileInfo(file).size() <= document.size() + added + 1,
                 qPrintable(QStringLiteral("%1 bytes, from %2")
                                .arg(QFileInfo(file).size())
                                .arg(document.size())));
        const PlistValue::Dictionary reread = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(reread.size(), 2001);
        QCOMPARE(reread.value(QStringLiteral("key1999")), PlistValue(1999));
    }

    void readOnlyFileIsKeptAndNamed_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("read-only file") << false;
        QTest::newRow("link to a read-only file") << true;
    }
    void readOnlyFileIsKeptAndNamed()
    {
        QFETCH(bool, throughLink);
        const QString target = path(QStringLiteral("kept/prefs.json"));
        const QString file = throughLink ? path(QStringLiteral("prefs.json")) : target;
        {
            auto earlier = UserDefaults::openFile(target);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        if (throughLink)
            QVERIFY(QFile::link(target, file));
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = readAll(target);
        const struct stat modeBefore = [&] {
            struct stat st;
            ::stat(QFile::encodeName(target).constData(), &st);
            return st;
        }();

        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(2), QStringLiteral("a"));
        const QString expected = QStringLiteral("%1 is read-only").arg(target);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(pattern(
                                 QStringLiteral("Could not write %1 : %2").arg(file, expected))));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(defaults->lastWriteError(), expected);
        QCOMPARE(readAll(target), before);
        struct stat modeAfter;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &modeAfter), 0);
        QCOMPARE(modeAfter.st_ino, modeBefore.st_ino);
        QCOMPARE(modeAfter.st_mode, modeBefore.st_mode);
        QCOMPARE(filesBeside(target), QStringList());
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(2));

        // Made writable again by its owner, the file takes the pending change.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(target)->object(QStringLiteral("a")), PlistValue(2));
    }

    void fileSizeLimitFailsTheWriteAndEndsNothing_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("failure");
        QTest::newRow("below the file") << 4096 << QString();
        // Below even the lines of the lock file.
        QTest::newRow("below the lock file")
            << 16 << QStringLiteral("cannot create the lock file %1.lock: ");
    }
    void fileSizeLimitFailsTheWriteAndEndsNothing()
    {
        QFETCH(int, limit);
        QFETCH(QString, failure);
        const QString file = path(QStringLiteral("limited.json"));
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        const QByteArray before = readAll(file);
        Child child("size-limit",
                    {{QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                     {QStringLiteral("QUORVANE_FAULTS_COUNT"), QString::number(limit)}});
        QVERIFY(child.process.waitForFinished(30000));
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.readAllStandardOutput().trimmed(),
                 QByteArray("failed: ") +
                     (failure.isEmpty() ? QString() : failure.arg(file)).toUtf8() +
                     qt_error_string(EFBIG).toUtf8());
        QCOMPARE(child.process.exitCode(), 0);
        QCOMPARE(readAll(file), before);
        QCOMPARE(filesBeside(file), QStringList());
    }

    void linkToARegularFileIsReadAndWrittenThrough()
    {
        const QString target = path(QStringLiteral("dotfiles/settings.json"));
        const QString link = path(QStringLiteral("settings.json"));
        {
            auto original = UserDefaults::openFile(target);
            original->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(original->synchronize());
        }
        QVERIFY(QFile::link(target, link));
        auto defaults = UserDefaults::openFile(link);
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(1));
        defaults->set(PlistValue(2), QStringLiteral("b"));
        QVERIFY(defaults->synchronize());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(UserDefaults::openFile(target)->object(QStringLiteral("b")), PlistValue(2));
        QCOMPARE(QDir(path(QStringLiteral("dotfiles"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("settings.json")});
    }

    // ---- links and other users ------------------------------------------------------------

    void linkIsFollowedOnlyWhenTheUsersOwnInAFolderOnlyTheUserCanWrite_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("linkOfAnotherUser");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("othersCan");
        QTest::newRow("the user's own link, in a folder only the user can write")
            << 0700 << int(Access::Mode) << false << true << QString();
        QTest::newRow("the user's own link, in a folder everyone can write")
            << 0777 << int(Access::Mode) << false << false
            << QStringLiteral("every user can write to it");
        QTest::newRow("the user's own link, in a folder everyone can write, sticky")
            << 01777 << int(Access::Mode) << false << false
            << QStringLiteral("every user can write to it");
        QTest::newRow("the user's own link, in a folder a group with another user can write")
            << 0770 << int(Access::GroupWithAnotherUser) << false << false
            << QStringLiteral("the group %1 can write to it").arg(otherGroup);
        QTest::newRow("another user's link, in a folder only the user can write")
            << 0700 << int(Access::Mode) << true << false << QString();
        // The superuser's group is its own: named after it, holding nobody else.
        QTest::newRow("the superuser's own link, in a folder its own group can write")
            << 0770 << int(Access::Mode) << false << true << QString();
        // A user whose primary group it is belongs to a group, whether it lists them or not.
        QTest::newRow("the superuser's own link, in a folder of a group that is another user's")
            << 0770 << int(Access::PrimaryGroupOfAnotherUser) << false << false
            << QStringLiteral("the group root can write to it");
        QTest::newRow("the user's own link, in a folder whose access list lets another user write")
            << 0770 << int(Access::ListWithAnotherUserWriting) << false << false
            << QStringLiteral("its access control list lets other users write to it");
        QTest::newRow("the user's own link, in a folder whose access list lets another user read")
            << 0770 << int(Access::ListWithAnotherUserReading) << false << true << QString();
    }
    void linkIsFollowedOnlyWhenTheUsersOwnInAFolderOnlyTheUserCanWrite()
    {
        // The link leads to settings of the user's own, which a followed link reads and writes
        // through. A link that is not followed is read as what it is, moved aside like any file
        // that cannot be read, and replaced: what it leads to stays as it was.
        QFETCH(int, folderMode);
        QFETCH(int, access);
        QFETCH(bool, linkOfAnotherUser);
        QFETCH(bool, followed);
        QFETCH(QString, othersCan);
        if ((access != int(Access::Mode) || linkOfAnotherUser) && ::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        if (folderMode == 0770 && ::geteuid() != 0)
            QSKIP("A user's own group is the superuser's here: other users' groups vary.");
        std::unique_ptr<UserDatabase> users;
        if (access == int(Access::PrimaryGroupOfAnotherUser)) {
            users = std::make_unique<UserDatabase>(QByteArray("other:x:") +
                                                   QByteArray::number(otherUser) +
                                                   ":0::/nonexistent:/bin/sh");
            if (!users->isInPlace())
                QSKIP("needs a mount namespace of its own");
        }
        const QString target = path(QStringLiteral("dotfiles/prefs.json"));
        {
            auto original = UserDefaults::openFile(target);
            original->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(original->synchronize());
        }
        const QByteArray before = readAll(target);
        const QString folder = path(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (access == int(Access::GroupWithAnotherUser))
            QCOMPARE(::chown(nativeFolder.constData(), uid_t(-1), otherGroup), 0);
        QCOMPARE(::chmod(nativeFolder.constData(), mode_t(folderMode)), 0);
        if (access == int(Access::ListWithAnotherUserWriting) ||
            access == int(Access::ListWithAnotherUserReading)) {
            const quint16 other = access == int(Access::ListWithAnotherUserWriting) ? 07 : 05;
            const QByteArray list = accessList({{aclUserObject, 07, aclNoId},
                                                {aclUser, other, otherUser},
                                                {aclGroupObject, 07, aclNoId},
                                                {aclMask, 07, aclNoId},
                                                {aclOther, 0, aclNoId}});
            if (::setxattr(nativeFolder.constData(), "system.posix_acl_access", list.constData(),
                           size_t(list.size()), 0) != 0)
                QSKIP("The file system keeps no access control lists.");
        }
        const QString file = folder + QStringLiteral("/prefs.json");
        QVERIFY(QFile::link(target, file));
        if (linkOfAnotherUser)
            QCOMPARE(::lchown(QFile::encodeName(file).constData(), otherUser, otherGroup), 0);

        if (!othersCan.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Other users can change")));
        if (!followed)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("is a symbolic link .*moved "
                                                                   "it aside")));
        auto defaults = UserDefaults::openFile(file);
        // Other users who can change the folder are told of, with the folder and how.
        QList<UserDefaults::FileNotice> shared = defaults->notices();
        shared.removeIf([](const UserDefaults::FileNotice &n) {
            return n.kind != UserDefaults::FileNotice::Kind::SharedFolder;
        });
        QCOMPARE(shared.size(), othersCan.isEmpty() ? 0 : 1);
        if (!shared.isEmpty()) {
            QCOMPARE(shared.first().folder, folder);
            QCOMPARE(shared.first().reason, othersCan);
        }
        QCOMPARE(defaults->object(QStringLiteral("a")), followed ? PlistValue(1) : PlistValue());
        defaults->set(PlistValue(2), QStringLiteral("b"));
        QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("b")), PlistValue(2));
        QCOMPARE(QFileInfo(file).isSymLink(), followed);
        if (followed) {
            QCOMPARE(UserDefaults::openFile(target)->object(QStringLiteral("b")), PlistValue(2));
        } else {
            QCOMPARE(readAll(target), before);
            const QStringList copies = corruptCopies(file);
            QCOMPARE(copies.size(), 1);
            QVERIFY(QFileInfo(folder + QLatin1Char('/') + copies.first()).isSymLink());
        }
    }

    void linkOfTheUsersOwnIsKeptWhileDescriptorsRunOut_data()
    {
        QTest::addColumn<bool>("firstUse");
        QTest::addColumn<int>("left");
        for (int left = 0; left <= 12; ++left) {
            QTest::addRow("first use, %d descriptors left", left) << true << left;
            QTest::addRow("a write, %d descriptors left", left) << false << left;
        }
    }
    void linkOfTheUsersOwnIsKeptWhileDescriptorsRunOut()
    {
        // Whether the folder's group is the user's own cannot be told while the program has as
        // many files open as it may: that is no reason to tell of a folder open to others, nor to
        // move aside the user's own link there, nor to write past it.
        QFETCH(bool, firstUse);
        QFETCH(int, left);
        if (const QString why = whyDescriptorsCannotRunOut(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (::geteuid() != 0)
            QSKIP("A user's own group is the superuser's here: other users' groups vary.");
        const QString target = path(QStringLiteral("dotfiles/prefs.json"));
        {
            auto original = UserDefaults::openFile(target);
            original->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(original->synchronize());
        }
        const QString folder = path(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
        const QString file = folder + QStringLiteral("/prefs.json");
        QVERIFY(QFile::link(target, file));
        QList<UserDefaults::FileNotice> told;
        std::shared_ptr<UserDefaults> defaults;
        const auto open = [&] {
            defaults = UserDefaults::openFile(file);
            defaults->addNoticeObserver(
                [&told](const UserDefaults::FileNotice &n) { told.append(n); });
        };
        if (!firstUse) {
            open();
            QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(1));
        }
        {
            DescriptorsUsedUp usedUp(left);
            if (firstUse)
                open();
            defaults->set(PlistValue(QStringLiteral("dark")), QStringLiteral("theme"));
            (void)defaults->synchronize();
        }
        QVERIFY(QFileInfo(file).isSymLink());
        QCOMPARE(corruptCopies(file), QStringList());
        QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));
        QVERIFY(QFileInfo(file).isSymLink());
        const PlistValue::Dictionary expected{
            {QStringLiteral("a"), PlistValue(1)},
            {QStringLiteral("theme"), PlistValue(QStringLiteral("dark"))}};
        QCOMPARE(UserDefaults::openFile(target)->persistentDomain(), expected);
        for (const UserDefaults::FileNotice &notice : std::as_const(told))
            QVERIFY2(notice.kind != UserDefaults::FileNotice::Kind::SharedFolder &&
                         notice.kind != UserDefaults::FileNotice::Kind::MovedAside,
                     qPrintable(notice.folder + notice.reason));
    }

    void linkOfTheUsersOwnLeadsOnlyThroughLinksNobodyElseCouldPut_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("linkOfAnotherUser");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("beyond");
        QTest::newRow("another user's link, in a folder everyone can write")
            << 0777 << true << false << QString();
        QTest::newRow("another user's link, in a folder everyone can write, sticky")
            << 01777 << true << false << QString();
        QTest::newRow("another user's link, on the way to a folder not made yet")
            << 01777 << true << false << QStringLiteral("/new/newer");
        QTest::newRow("the user's own link, in a folder everyone can write")
            << 0777 << false << false << QString();
        QTest::newRow("the user's own link, in a folder only the user can write")
            << 0700 << false << true << QString();
    }
    void linkOfTheUsersOwnLeadsOnlyThroughLinksNobodyElseCouldPut()
    {
        // The user's own link to the settings leads through a folder that may hold a link of
        // another user's, there to lead the way to a folder of the user's documents holding a
        // file of the same name. Such a link is not followed, and the document stays as it was;
        // a link that only the user could have put there is followed.
        QFETCH(int, folderMode);
        QFETCH(bool, linkOfAnotherUser);
        QFETCH(bool, followed);
        QFETCH(QString, beyond);
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        const QString documents = path(QStringLiteral("documents"));
        const QString document = documents + QStringLiteral("/prefs.json");
        {
            auto original = UserDefaults::openFile(document);
            original->set(PlistValue(QStringLiteral("the user's own")), QStringLiteral("doc"));
            QVERIFY(original->synchronize());
        }
        QCOMPARE(::chmod(QFile::encodeName(documents).constData(), 0700), 0);
        const QByteArray before = readAll(document);
        const QString between = path(QStringLiteral("between"));
        QVERIFY(QDir().mkpath(between));
        QCOMPARE(::chmod(QFile::encodeName(between).constData(), mode_t(folderMode)), 0);
        const QString onTheWay = between + QStringLiteral("/mine");
        QVERIFY(QFile::link(documents, onTheWay));
        if (linkOfAnotherUser)
            QCOMPARE(::lchown(QFile::encodeName(onTheWay).constData(), otherUser, otherGroup), 0);
        const QString folder = path(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const QString file = folder + QStringLiteral("/prefs.json");
        QVERIFY(QFile::link(onTheWay + beyond + QStringLiteral("/prefs.json"), file));

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("doc")),
                 followed ? PlistValue(QStringLiteral("the user's own")) : PlistValue());
        defaults->set(PlistValue(QStringLiteral("dark")), QStringLiteral("theme"));
        const bool written = defaults->synchronize();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(written, qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("theme")),
                 PlistValue(QStringLiteral("dark")));
        QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("prefs.json")});
        QCOMPARE(QFileInfo(file).isSymLink(), followed);
        if (followed)
            QCOMPARE(UserDefaults::openFile(document)->object(QStringLiteral("theme")),
                     PlistValue(QStringLiteral("dark")));
        else
            QCOMPARE(readAll(document), before);
    }

    void linkOfTheUsersOwnIntoAFolderNotMadeYetMakesItAndWritesThere()
    {
        // A dotfile manager's link whose folders are not made yet: the first write makes them,
        // and the settings go where the link leads.
        const QString target = path(QStringLiteral("dotfiles/new/newer/prefs.json"));
        const QString folder = path(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const QString file = folder + QStringLiteral("/prefs.json");
        QVERIFY(QFile::link(target, file));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("dark")), QStringLiteral("theme"));
        QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));
        QVERIFY(QFileInfo(file).isSymLink());
        QCOMPARE(UserDefaults::openFile(target)->object(QStringLiteral("theme")),
                 PlistValue(QStringLiteral("dark")));
    }

    void linkOfTheUsersOwnIntoAFolderNotMadeYetLeadsNoWriteElsewhere_data()
    {
        QTest::addColumn<QString>("beyond");
        QTest::newRow("the folder of the file") << QString();
        QTest::newRow("a folder on the way to it") << QStringLiteral("/deeper");
    }
    void linkOfTheUsersOwnIntoAFolderNotMadeYetLeadsNoWriteElsewhere()
    {
        QFETCH(QString, beyond);
        // The user's own link leads into a folder not made yet, in a folder that everyone can
        // write. The writer makes it; right then another user moves it away and puts a link of
        // theirs in its place, to a folder of the user's documents holding a file of the same
        // name. The write lands elsewhere or fails; the document stays as it was.
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        const QString documents = path(QStringLiteral("documents"));
        const QString document = documents + QStringLiteral("/prefs.json");
        {
            auto original = UserDefaults::openFile(document);
            original->set(PlistValue(QStringLiteral("the user's own")), QStringLiteral("doc"));
            QVERIFY(original->synchronize());
        }
        QCOMPARE(::chmod(QFile::encodeName(documents).constData(), 0700), 0);
        const QByteArray before = readAll(document);
        const QString between = path(QStringLiteral("between"));
        QVERIFY(QDir().mkpath(between));
        QCOMPARE(::chmod(QFile::encodeName(between).constData(), 0777), 0);
        const QString notMadeYet = between + QStringLiteral("/sub");
        const QString folder = path(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const QString file = folder + QStringLiteral("/prefs.json");
        QVERIFY(QFile::link(notMadeYet + beyond + QStringLiteral("/prefs.json"), file));

        QMap<QString, QString> environment =
            stoppingAt(file, QStringLiteral("mkdir"), QStringLiteral("sub$"));
        environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        Child writer("write-twice", environment);
        QVERIFY(waitUntilStopped(writer.pid()));
        QVERIFY(QDir().rename(notMadeYet, between + QStringLiteral("/moved")));
        QVERIFY(QFile::link(documents, notMadeYet));
        QCOMPARE(::lchown(QFile::encodeName(notMadeYet).constData(), otherUser, otherGroup), 0);
        QVERIFY(::kill(pid_t(writer.pid()), SIGCONT) == 0);
        QVERIFY(writer.process.waitForFinished(30000));

        QCOMPARE(readAll(document), before);
        QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("prefs.json")});
    }

    void linkPlantedByAnotherUserNeverLeadsAWrite()
    {
        // The settings folder is open to everyone. Another user keeps a link to the user's
        // document at the settings file's name whenever that name is free; the user's settings
        // are read and written all the same, and the document stays as it was.
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        const QString documents = path(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(documents));
        const QString document = documents + QStringLiteral("/letter.txt");
        const QByteArray letter = "Dear reader,\nthis letter is the only copy.\n";
        QVERIFY(writeAll(document, letter));
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        const QString file = shared + QStringLiteral("/prefs.json");
        Child other("occupy",
                    {{QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                     {QStringLiteral("QUORVANE_FAULTS_LINK_TO"), document}},
                    As::OtherUser);
        QCOMPARE(other.line(), QByteArray("occupying"));

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        for (int round = 0; round < 20; ++round) {
            // The user's file is gone (another program removed it): the other user's link takes
            // its place, before the next start and before the next write.
            QFile::remove(file);
            QTRY_VERIFY(QFileInfo(file).isSymLink());
            auto defaults = UserDefaults::openFile(file);
            QCOMPARE(defaults->object(QStringLiteral("round")), PlistValue());
            defaults->set(PlistValue(round), QStringLiteral("round"));
            const bool written = defaults->synchronize();
            QCOMPARE(readAll(document), letter);
            QVERIFY2(written, qPrintable(defaults->lastWriteError()));
            QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("round")),
                     PlistValue(round));
            QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
        }
        QLoggingCategory::setFilterRules(QString());
        other.process.write("stop\n");
        QVERIFY(other.process.waitForFinished(30000));
        QCOMPARE(readAll(document), letter);
        QCOMPARE(QFileInfo(documents).dir().entryList({QStringLiteral("documents")}, QDir::Dirs),
                 QStringList{QStringLiteral("documents")});
        QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("letter.txt")});
    }

    void fileOfAnotherUserInASharedFolderIsNotTheUsers_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("groupWithAnotherUser");
        QTest::addColumn<bool>("read");
        QTest::newRow("a folder everyone can write") << 0777 << false << false;
        QTest::newRow("a folder everyone can write, sticky") << 01777 << false << false;
        QTest::newRow("a folder a group with another user can write") << 0770 << true << false;
        // Only the user, or the superuser, could have put it there.
        QTest::newRow("a folder only the user can write") << 0700 << false << true;
    }
    void fileOfAnotherUserInASharedFolderIsNotTheUsers()
    {
        // Where the settings file's name was free, another user put a document of the store's
        // own there, open for everyone to write: settings of their choosing, such as the program
        // that the application runs. They are not the user's, and are not read. Nor does the
        // user's new file take their permissions, which would let anyone change it from then on.
        QFETCH(int, folderMode);
        QFETCH(bool, groupWithAnotherUser);
        QFETCH(bool, read);
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        const mode_t umaskBefore = ::umask(022);
        const QString folder = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (groupWithAnotherUser)
            QCOMPARE(::chown(nativeFolder.constData(), uid_t(-1), otherGroup), 0);
        QCOMPARE(::chmod(nativeFolder.constData(), mode_t(folderMode)), 0);
        const QString file = folder + QStringLiteral("/prefs.json");
        const QByteArray native = QFile::encodeName(file);
        QVERIFY(writeAll(file, compactDocument(R"("svgo":{"string":"/home/other/not-svgo"})")));
        QCOMPARE(::chown(native.constData(), otherUser, otherGroup), 0);
        QCOMPARE(::chmod(native.constData(), 06666), 0);

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        auto defaults = UserDefaults::openFile(file);
        const PlistValue svgo = defaults->object(QStringLiteral("svgo"));
        defaults->set(PlistValue(1), QStringLiteral("a"));
        const bool written = defaults->synchronize();
        QLoggingCategory::setFilterRules(QString());
        ::umask(umaskBefore);
        QCOMPARE(svgo, read ? PlistValue(QStringLiteral("/home/other/not-svgo")) : PlistValue());
        QVERIFY2(written, qPrintable(defaults->lastWriteError()));
        struct stat st;
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")), PlistValue(1));
        if (!read) {
            const QStringList copies = corruptCopies(file);
            QCOMPARE(copies.size(), 1);
            QVERIFY(readAll(folder + QLatin1Char('/') + copies.first()).contains("not-svgo"));
        }
    }

    void privateFileIsNeverOpenToOthersWhileItIsWritten()
    {
        // The user made the settings file private. The temporary file that takes its place is
        // private from the moment it exists: in between, another user could open it and read it
        // for as long as they like.
        const mode_t umaskBefore = ::umask(022);
        const QString file = path(QStringLiteral("private.json"));
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(QStringLiteral("secret")), QStringLiteral("token"));
            QVERIFY(earlier->synchronize());
        }
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        QMap<QString, QString> environment =
            stoppingAt(file, QStringLiteral("create"), QStringLiteral(".json.new-"));
        environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        Child writer("write-twice", environment);
        const bool stopped = waitUntilStopped(writer.pid());
        ::umask(umaskBefore);
        QVERIFY(stopped);
        const QStringList beside = filesBeside(file).filter(QStringLiteral(".json.new-"));
        QCOMPARE(beside.size(), 1);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path(beside.first())).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0077, mode_t(0));
        QVERIFY(::kill(pid_t(writer.pid()), SIGCONT) == 0);
        QCOMPARE(writer.line(), QByteArray("first: written"));
        QVERIFY(writer.process.waitForFinished(30000));
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    void hardLinksToTheUsersDocumentAreNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("at the settings file's name") << QString();
        QTest::newRow("at the lock's name") << QStringLiteral(".lock");
        QTest::newRow("at a temporary file's name") << QStringLiteral(".new-%1");
        QTest::newRow("at the lock's temporary file's name") << QStringLiteral(".lock.new-%1");
        QTest::newRow("at the name of a lock moved aside") << QStringLiteral(".lock.stale-%1");
        QTest::newRow("at the name of a copy moved aside")
            << QStringLiteral(".corrupt-20200101T000000.000Z");
    }
    void hardLinksToTheUsersDocumentAreNeverWrittenThrough()
    {
        // In a folder that everyone can write, another user put a hard link to a document of the
        // user's at a name that the store reads, writes, renames or removes (as a system that
        // does not protect hard links lets them; made here by this program). Settings are
        // written, and the document stays as it was: its text, its mode, its time.
        QFETCH(QString, suffix);
        const QString documents = path(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(documents));
        const QString document = documents + QStringLiteral("/letter.txt");
        const QByteArray letter = "1\nDear reader,\n0123456789abcdef\nthe only copy.\n";
        QVERIFY(writeAll(document, letter));
        const QByteArray nativeDocument = QFile::encodeName(document);
        QCOMPARE(::chmod(nativeDocument.constData(), 0600), 0);
        const timespec written[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, nativeDocument.constData(), written, 0), 0);
        struct stat before;
        QCOMPARE(::stat(nativeDocument.constData(), &before), 0);
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        const QString file = shared + QStringLiteral("/prefs.json");
        // "<pid>-<host id>-<token>" as this host names them, of a program that is gone.
        const QString ours = platform::plistdocument::temporaryFilePath(file, "0123456789abcdef");
        const QString gone = ours.mid(ours.lastIndexOf(QStringLiteral(".new-")) + 5)
                                 .replace(QRegularExpression(QStringLiteral("^\\d+-")),
                                          QStringLiteral("999999999-"));
        const QString planted =
            file + (suffix.contains(QLatin1String("%1")) ? suffix.arg(gone) : suffix);
        QCOMPARE(::link(nativeDocument.constData(), QFile::encodeName(planted).constData()), 0);

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        for (int round = 0; round < 3; ++round) {
            auto defaults = UserDefaults::openFile(file);
            defaults->set(PlistValue(round), QStringLiteral("round"));
            const bool saved = defaults->synchronize();
            QVERIFY2(saved, qPrintable(defaults->lastWriteError()));
            QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("round")),
                     PlistValue(round));
        }
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(readAll(document), letter);
        struct stat after;
        QCOMPARE(::stat(nativeDocument.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }

    void hardLinkSwappedInForALockIsNeverMarked()
    {
        // A writer lets its lock go and is stopped right before it moves it out of the way. In
        // the moment, another user puts a hard link to a document of the user's in the lock's
        // place, a document whose lines read like a lock's. The writer moves it aside, sees that
        // it is not its lock, and would mark it as moved and put it back: the document may not
        // be changed for that, and is not a lock to put anywhere.
        const QString documents = path(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(documents));
        const QString document = documents + QStringLiteral("/letter.txt");
        const QByteArray letter = "1\nDear reader,\n0123456789abcdef\nthe only copy.\n";
        QVERIFY(writeAll(document, letter));
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        const QString file = shared + QStringLiteral("/prefs.json");
        const QByteArray lockFile = QFile::encodeName(file + QStringLiteral(".lock"));
        Child late("write-twice",
                   stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".lock$")));
        QVERIFY(waitUntilStopped(late.pid()));
        QCOMPARE(::unlink(lockFile.constData()), 0);
        QCOMPARE(::link(QFile::encodeName(document).constData(), lockFile.constData()), 0);
        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QCOMPARE(late.line(), QByteArray("first: written"));
        QVERIFY(late.process.waitForFinished(30000));
        QCOMPARE(readAll(document), letter);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Other users can change")));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")),
                 PlistValue(QStringLiteral("first")));
    }

    void settingsAreReadWhateverLockAnotherUserKeeps()
    {
        // Another user keeps a lock of a live program of theirs at the lock's name of a settings
        // folder open to everyone. The settings are read all the same, without as much as a
        // look at the lock: a program that did would be stopped here.
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString file = shared + QStringLiteral("/prefs.json");
        {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Other users can change")));
            auto defaults = UserDefaults::openFile(file);
            defaults->set(PlistValue(QStringLiteral("mine")), QStringLiteral("k"));
            QVERIFY(defaults->synchronize());
        }
        Child holder("hold-lock", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}}, As::OtherUser);
        QCOMPARE(holder.line(), QByteArray("held"));
        QMap<QString, QString> environment =
            stoppingAt(file, QStringLiteral("open"), QStringLiteral(".lock"));
        environment.insert(QStringLiteral("QUORVANE_FAULTS_KEY"), QStringLiteral("k"));
        Child reader("read", environment);
        QCOMPARE(reader.line(), PlistValue(QStringLiteral("mine")).description().toUtf8());
        QVERIFY(reader.process.waitForFinished(30000));
        QVERIFY(stillHolds(holder));
    }

    void userFolderSwappedForALinkMidWriteLeadsNoWriteElsewhere_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pathPart");
        QTest::newRow("before it clears leftovers") << QStringLiteral("opendir") << QString();
        QTest::newRow("before it makes its temporary file")
            << QStringLiteral("create") << QStringLiteral(".json.new-");
        QTest::newRow("before it renames its temporary file")
            << QStringLiteral("rename") << QStringLiteral(".json.new-");
    }
    void userFolderSwappedForALinkMidWriteLeadsNoWriteElsewhere()
    {
        // A writer is stopped in the middle of its write. Meanwhile the settings folder is
        // renamed, and a link to a folder of the user's documents takes its name (as another
        // user could do where they can write to its parent). The writer goes on in the folder it
        // opened; nothing is written, moved or removed among the documents.
        QFETCH(QString, call);
        QFETCH(QString, pathPart);
        const QString documents = path(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(writeAll(documents + QStringLiteral("/prefs.json"), "my own notes"));
        QVERIFY(writeAll(documents + QStringLiteral("/prefs.json.lock"), "more notes"));
        const QString folder = path(QStringLiteral("settings"));
        const QString file = folder + QStringLiteral("/prefs.json");
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        Child writer("write-twice", stoppingAt(file, call, pathPart.isEmpty() ? folder : pathPart));
        QVERIFY(waitUntilStopped(writer.pid()));
        const QString moved = path(QStringLiteral("settings.moved"));
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(QFile::link(documents, folder));
        QVERIFY(::kill(pid_t(writer.pid()), SIGCONT) == 0);
        QCOMPARE(writer.line(), QByteArray("first: written"));
        QVERIFY(writer.process.waitForFinished(30000));

        QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("prefs.json"), QStringLiteral("prefs.json.lock")}));
        QCOMPARE(readAll(documents + QStringLiteral("/prefs.json")), QByteArray("my own notes"));
        QCOMPARE(readAll(documents + QStringLiteral("/prefs.json.lock")), QByteArray("more notes"));
        const PlistValue::Dictionary kept =
            UserDefaults::openFile(moved + QStringLiteral("/prefs.json"))->persistentDomain();
        QCOMPARE(kept.value(QStringLiteral("a")), PlistValue(QStringLiteral("first")));
    }

    void linkOfTheUsersOwnIntoAFolderOthersCanWriteIsFollowedAndTold()
    {
        // The user's own link, in the user's own folder, leads into a folder that everyone can
        // write. It is followed, that folder is told as the one that others can change, and a
        // file that another user puts at the name it leads to is not read.
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString target = shared + QStringLiteral("/prefs.json");
        const QString file = path(QStringLiteral("settings/prefs.json"));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(QFile::link(target, file));
        const QRegularExpression told(QStringLiteral("Other users can change the folder"));
        {
            QTest::ignoreMessage(QtWarningMsg, told);
            auto defaults = UserDefaults::openFile(file);
            QList<UserDefaults::FileNotice> notices = defaults->notices();
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().kind, UserDefaults::FileNotice::Kind::SharedFolder);
            QCOMPARE(notices.first().folder, shared);
            defaults->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(defaults->synchronize());
        }
        QVERIFY(QFileInfo(file).isSymLink());
        QVERIFY(readAll(target).contains("\"a\""));

        // Another user's file in its place.
        QVERIFY(QFile::remove(target));
        QVERIFY(writeAll(target, compactDocument(R"("a":{"int":666})")));
        QCOMPARE(::chown(QFile::encodeName(target).constData(), otherUser, otherGroup), 0);
        QTest::ignoreMessage(QtWarningMsg, told);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("belongs to another user")));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue());
    }

    void takeoversOfPlantedLocksEndWithTheWait()
    {
        // Another user keeps a lock that looks an hour old at the lock's name whenever it is
        // free. Each is taken over, but the wait for the lock still ends when it should, and the
        // log is not flooded.
        if (::geteuid() != 0)
            QSKIP("Another user is played by a second uid, which only the superuser can take on.");
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        const QString shared = path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        const QString file = shared + QStringLiteral("/prefs.json");
        Child other("occupy",
                    {{QStringLiteral("QUORVANE_FAULTS_FILE"), file + QStringLiteral(".lock")}},
                    As::OtherUser);
        QCOMPARE(other.line(), QByteArray("occupying"));

        static QAtomicInt takeovers;
        takeovers = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                if (text.contains(QStringLiteral("Took over the lock")))
                    takeovers.ref();
            });
        constexpr int waitMs = 1000;
        FileLock lock(file + QStringLiteral(".lock"));
        QString error;
        QElapsedTimer timer;
        timer.start();
        const bool taken = lock.lock(waitMs, &error);
        const qint64 waited = timer.elapsed();
        qInstallMessageHandler(previous);
        other.process.write("stop\n");
        QVERIFY(other.process.waitForFinished(30000));
        const int planted = other.line().toInt();
        QVERIFY2(waited < waitMs + FileLock::staleAfterMs / 2,
                 qPrintable(QStringLiteral("%1 ms, %2 locks planted").arg(waited).arg(planted)));
        QVERIFY2(takeovers.loadRelaxed() <= 2,
                 qPrintable(QStringLiteral("%1 takeovers logged").arg(takeovers.loadRelaxed())));
        if (taken)
            lock.unlock();
    }

    // ---- stuck writers ---------------------------------------------------------------------

    void lockOfAStuckHolderIsTakenOver_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("stopped") << QStringLiteral("stopped")
                                 << QStringLiteral("its process %1 is stopped");
        QTest::newRow("hung past the stale limit")
            << QStringLiteral("hung") << QStringLiteral("it is %2 s old");
        QTest::newRow("gone") << QStringLiteral("gone") << QStringLiteral("its process %1 is gone");
    }
    void lockOfAStuckHolderIsTakenOver()
    {
        QFETCH(QString, holder);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("locked.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        // A holder at work keeps its lock fresh: one that hangs is one that stopped doing so.
        Child child(holder == QLatin1String("hung") ? "hold-lock-by-hand" : "hold-lock",
                    {{QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                     {QStringLiteral("QUORVANE_FAULTS_SPACE"), QStringLiteral("here")}});
        QCOMPARE(child.line(), QByteArray("held"));
        const qint64 pid = child.pid();
        if (holder == QLatin1String("stopped")) {
            QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
            QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 5000);
        } else if (holder == QLatin1String("hung")) {
            const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), old, 0) == 0);
        } else {
            ::kill(pid_t(pid), SIGKILL);
            QVERIFY(child.process.waitForFinished(5000));
            QVERIFY(QFileInfo::exists(lockFile));
        }

        // Its age as it is when it is judged: 60 s, or more on a slow machine.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                pattern(QStringLiteral("Took over the lock %1 "
                                       "because ")
                            .arg(lockFile) +
                        QString(reason).replace(QStringLiteral("%1"), QString::number(pid)))
                    .replace(pattern(QStringLiteral("%2")), QStringLiteral("\\d+"))));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("mine")), QStringLiteral("k"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(defaults->synchronize());
        QVERIFY2(timer.elapsed() < FileLock::staleAfterMs / 2, "taken over without waiting");
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")),
                 PlistValue(QStringLiteral("mine")));
        QVERIFY(!QFileInfo::exists(lockFile));

        if (holder != QLatin1String("gone")) {
            // The old holder, going on, learns that its lock is no longer its own.
            ::kill(pid_t(pid), SIGCONT);
            child.process.write("check\n");
            QCOMPARE(child.line(), QByteArray("lost"));
            QVERIFY(child.process.waitForFinished(10000));
            QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")),
                     PlistValue(QStringLiteral("mine")));
        }
    }

    void holderStoppedBeforeItsRenameCannotReplaceANewerWrite()
    {
        const QString file = path(QStringLiteral("rename.json"));
        Child stopped("write-twice", stoppingBeforeRename(file));
        QTRY_COMPARE_WITH_TIMEOUT(processState(stopped.pid()), 'T', 30000);

        // This program takes the lock over, writes and is told its write is done.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(pattern(QStringLiteral("because its process %1 is "
                                                                       "stopped")
                                                            .arg(stopped.pid()))));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("newer")), QStringLiteral("b"));
        QVERIFY(defaults->synchronize());

        // Going on, the stopped writer may not put its older merge in place of that file.
        QVERIFY(::kill(pid_t(stopped.pid()), SIGCONT) == 0);
        QCOMPARE(stopped.line(),
                 QByteArray("first: failed: another program took over its lock during the write"));
        QCOMPARE(stopped.line(), QByteArray("then: written"));
        QVERIFY(stopped.process.waitForFinished(30000));
        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(all.value(QStringLiteral("b")), PlistValue(QStringLiteral("newer")));
        QCOMPARE(all.value(QStringLiteral("a")), PlistValue(QStringLiteral("first")));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void temporaryFilesOfEveryOtherWriterAreRemoved()
    {
        const QString file = path(QStringLiteral("leftovers.json"));
        // A writer killed right before its rename leaves its lock and its temporary file.
        Child killed("write-twice", stoppingBeforeRename(file));
        QTRY_COMPARE_WITH_TIMEOUT(processState(killed.pid()), 'T', 30000);
        const qint64 killedPid = killed.pid();
        ::kill(pid_t(killedPid), SIGKILL);
        QVERIFY(killed.process.waitForFinished(10000));
        const QStringList leftByKilled = filesBeside(file);
        QCOMPARE(leftByKilled.size(), 2); // the lock and the temporary file

        // Written by an earlier version, long ago.
        const QString old = file + QStringLiteral(".new-00c0ffee00c0ffee");
        QVERIFY(writeAll(old, "{}"));
        const timespec past[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), past, 0) == 0);
        // Written just now by an earlier version, which names no holder: that may be the one
        // whose lock is taken over below.
        QVERIFY(writeAll(file + QStringLiteral(".new-0123456789abcdef"), "{}"));
        // Of another writer on this host that is gone, whose lock was not taken over from it
        // here (an earlier version took it over and left the file).
        const QString ours = QStringLiteral(".new-%1-").arg(::getpid());
        const QString goneWriter =
            platform::plistdocument::temporaryFilePath(file, QByteArray("00000000000000bb"))
                .replace(ours, QStringLiteral(".new-%1-").arg(killedPid));
        QVERIFY(goneWriter.contains(QStringLiteral(".new-%1-").arg(killedPid)));
        QVERIFY(writeAll(goneWriter, "{}"));
        // Of a writer that is alive and fresh: while this program holds the lock, that writer lost
        // it, and must not be able to rename its file into place.
        const QString alive =
            platform::plistdocument::temporaryFilePath(file, QByteArray("00000000000000aa"));
        QVERIFY(writeAll(alive, "{}"));
        // Not a file of the store at all.
        const QString foreign = file + QStringLiteral(".new-notes");
        QVERIFY(writeAll(foreign, "mine"));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(pattern(QStringLiteral("because its process %1 is "
                                                                       "gone")
                                                            .arg(killedPid))));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("k"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(filesBeside(file), QStringList{QFileInfo(foreign).fileName()});
        QCOMPARE(readAll(foreign), QByteArray("mine"));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")), PlistValue(1));
    }

    void takeoverFallingToAnotherWaiterLosesNoWrite_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pathPart");
        QTest::addColumn<bool>("takenFromSecond");
        // The second writer moved the stopped first one's lock aside and is held up before it
        // makes its own: this program finds no lock at all and takes it as usual.
        QTest::newRow("second held before it makes its lock")
            << QStringLiteral("unlink") << QStringLiteral(".lock.stale-") << false;
        // The second writer took the lock over and is stopped before it clears the folder: this
        // program takes the lock over from the second, not from the first.
        QTest::newRow("second stopped before it clears leftovers")
            << QStringLiteral("opendir") << QString() << true;
    }
    void takeoverFallingToAnotherWaiterLosesNoWrite()
    {
        QFETCH(QString, call);
        QFETCH(QString, pathPart);
        QFETCH(bool, takenFromSecond);
        const QString file = path(QStringLiteral("race.json"));
        Child first("write-twice", stoppingBeforeRename(file));
        QVERIFY(waitUntilStopped(first.pid()));
        Child second("write-twice",
                     writing(stoppingAt(file, call, pathPart.isEmpty() ? m_dir->path() : pathPart),
                             QStringLiteral("c"), QStringLiteral("second")));
        QVERIFY(waitUntilStopped(second.pid()));

        if (takenFromSecond)
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(pattern(
                    QStringLiteral("because its process %1 is stopped").arg(second.pid()))));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("newer")), QStringLiteral("b"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("b")),
                 PlistValue(QStringLiteral("newer")));

        // The first writer's rename, going on, may not put its older merge in place.
        QVERIFY(::kill(pid_t(first.pid()), SIGCONT) == 0);
        QCOMPARE(first.line(),
                 QByteArray("first: failed: another program took over its lock during the write"));
        QCOMPARE(first.line(), QByteArray("then: written"));
        QVERIFY(::kill(pid_t(second.pid()), SIGCONT) == 0);
        const QByteArray secondSays = second.line();
        if (secondSays != "first: written") {
            QCOMPARE(secondSays, QByteArray("first: failed: another program took over its lock "
                                            "during the write"));
            QCOMPARE(second.line(), QByteArray("then: written"));
        }
        QVERIFY(first.process.waitForFinished(30000));
        QVERIFY(second.process.waitForFinished(30000));
        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(all.value(QStringLiteral("a")), PlistValue(QStringLiteral("first")));
        QCOMPARE(all.value(QStringLiteral("b")), PlistValue(QStringLiteral("newer")));
        QCOMPARE(all.value(QStringLiteral("c")), PlistValue(QStringLiteral("second")));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void unlockNeverRemovesASuccessorsLock_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pathPart");
        QTest::newRow("stopped before it removes its lock")
            << QStringLiteral("unlink") << QStringLiteral(".lock.released-");
        QTest::newRow("stopped before it moves its lock away")
            << QStringLiteral("rename") << QStringLiteral(".lock$");
    }
    void unlockNeverRemovesASuccessorsLock()
    {
        // A writer stopped while it lets its lock go is taken over; when it goes on, the lock it
        // finds is this program's, which it must leave alone.
        QFETCH(QString, call);
        QFETCH(QString, pathPart);
        const QString file = path(QStringLiteral("unlock.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        Child late("write-twice", stoppingAt(file, call, pathPart));
        QVERIFY(waitUntilStopped(late.pid()));

        // Taken over when the writer stopped before its lock was out of the way.
        if (call == QLatin1String("rename"))
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    pattern(QStringLiteral("because its process %1 is stopped").arg(late.pid()))));
        FileLock mine(lockFile);
        QString error;
        QVERIFY2(mine.lock(5000, &error), qPrintable(error));
        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QCOMPARE(late.line(), QByteArray("first: written"));
        QVERIFY(late.process.waitForFinished(30000));
        // The lock is still this program's. Had the writer taken it out of the way for a moment,
        // another program may have written meanwhile: this one then no longer trusts it.
        QVERIFY(readAll(lockFile).contains(mine.token()));
        QCOMPARE(mine.isStillHeld(), call == QLatin1String("unlink"));
        // Nobody else gets in while this program holds it.
        FileLock other(lockFile);
        QVERIFY(!other.lock(300, &error));
        mine.unlock();
        QVERIFY(!QFileInfo::exists(lockFile));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void lockSwappedForAFifoWhileReleasedKeepsNoWriterWaiting()
    {
        // Another user of a shared folder puts a FIFO where a writer's lock was, right before the
        // writer moves it out of the way to let go: the writer finds out it is not its own lock,
        // and puts it back without waiting for a reader that never comes.
        const QString file = path(QStringLiteral("fifo.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        Child late("write-twice",
                   stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".lock$")));
        QVERIFY(waitUntilStopped(late.pid()));
        QVERIFY(::unlink(QFile::encodeName(lockFile).constData()) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(lockFile).constData(), 0644) == 0);
        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QCOMPARE(late.line(), QByteArray("first: written"));
        QVERIFY(late.process.waitForFinished(30000));
        QCOMPARE(late.process.exitCode(), 0);
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(lockFile).constData(), &st) == 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(filesBeside(file), QStringList{QFileInfo(lockFile).fileName()});
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")),
                 PlistValue(QStringLiteral("first")));
    }

    void lockPutBackByALateWriterIsNotTrustedByItsHolder()
    {
        // A late writer moves this program's lock out of the way, sees it is not its own, and is
        // stopped before it puts it back. Another program writes in the moment without a lock.
        // The lock put back may not let this program write as if nothing had happened.
        const QString file = path(QStringLiteral("putback.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        QMap<QString, QString> environment =
            stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".lock$"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_CALL"), QStringLiteral("link"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_PATH"), QStringLiteral(".lock$"));
        Child late("write-twice", environment);
        QVERIFY(waitUntilStopped(late.pid()));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(pattern(QStringLiteral("because its process %1 is "
                                                                       "stopped")
                                                            .arg(late.pid()))));
        FileLock mine(lockFile);
        QString error;
        QVERIFY2(mine.lock(5000, &error), qPrintable(error));

        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(lockFile) && processState(late.pid()) == 'T',
                                 30000);
        auto other = UserDefaults::openFile(file);
        other->set(PlistValue(QStringLiteral("newer")), QStringLiteral("b"));
        QVERIFY(other->synchronize());

        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QCOMPARE(late.line(), QByteArray("first: written"));
        QVERIFY(late.process.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(lockFile));
        QVERIFY(!mine.isStillHeld());
        mine.unlock();
        QVERIFY(!QFileInfo::exists(lockFile));
        QCOMPARE(filesBeside(file), QStringList());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("b")),
                 PlistValue(QStringLiteral("newer")));
    }

    void markOnAFreshLockReachesItsHolder_data()
    {
        QTest::addColumn<bool>("afterTakeover");
        QTest::addColumn<bool>("withoutHardLinks");
        QTest::addColumn<bool>("roomForTheMark");
        // The writer took over the lock of one that was letting it go; that one goes on.
        QTest::newRow("after a takeover") << true << false << true;
        // The writer took the lock once its holder let it go; another program that had judged
        // that holder stopped goes on.
        QTest::newRow("after an unlock") << false << false << true;
        // Where there are no hard links, a lock appears by a rename that replaces nothing, and
        // one moved out of the way by mistake cannot be put back: it is gone, marked.
        QTest::newRow("after a takeover, without hard links") << true << true << true;
        QTest::newRow("after an unlock, without hard links") << false << true << true;
        // The late program may not make the lock any larger (a file size limit): a lock that
        // cannot be marked is not put back.
        QTest::newRow("after a takeover, no room for the mark") << true << false << false;
    }
    void markOnAFreshLockReachesItsHolder()
    {
        // A writer is stopped right after its lock appears. A late program moves that lock out of
        // the way (taking it for the one it saw before), marks it and is stopped before it puts
        // it back; meanwhile the writer reads the file, and this program writes and is told its
        // write is done. The writer, going on, may not trust its lock: it would rename its older
        // merge over that write.
        QFETCH(bool, afterTakeover);
        QFETCH(bool, withoutHardLinks);
        QFETCH(bool, roomForTheMark);
        const QString file = path(QStringLiteral("fresh.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        const auto linkless = [withoutHardLinks](QMap<QString, QString> environment) {
            if (withoutHardLinks)
                environment.insert(QStringLiteral("QUORVANE_FAULTS_NO_LINKS"), QStringLiteral("1"));
            return environment;
        };
        const auto marking = [&linkless](QMap<QString, QString> environment) {
            environment.insert(QStringLiteral("QUORVANE_STOP_THEN_CALL"), QStringLiteral("link"));
            environment.insert(QStringLiteral("QUORVANE_STOP_THEN_PATH"), QStringLiteral(".lock$"));
            return linkless(environment);
        };
        std::unique_ptr<Child> marker;
        if (afterTakeover) {
            // It wrote, and is stopped as it lets its lock go, before it moves it out of the way.
            marker = std::make_unique<Child>(
                "write-twice",
                marking(stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".lock$"))));
            QVERIFY(waitUntilStopped(marker->pid()));
        } else {
            // It judged a stopped holder's lock stale and is stopped before it moves it aside;
            // the holder goes on and lets its lock go.
            Child holder("hold-lock", linkless({{QStringLiteral("QUORVANE_FAULTS_FILE"), file}}));
            QCOMPARE(holder.line(), QByteArray("held"));
            QVERIFY(::kill(pid_t(holder.pid()), SIGSTOP) == 0);
            QVERIFY(waitUntilStopped(holder.pid()));
            marker = std::make_unique<Child>(
                "lock-once",
                marking(stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".lock$"))));
            QVERIFY(waitUntilStopped(marker->pid()));
            QVERIFY(::kill(pid_t(holder.pid()), SIGCONT) == 0);
            QVERIFY(stillHolds(holder));
            QVERIFY(holder.process.waitForFinished(30000));
            QVERIFY(!QFileInfo::exists(lockFile));
        }

        QMap<QString, QString> environment =
            writing(stoppingAt(file, QStringLiteral("create"), QStringLiteral(".lock$")),
                    QStringLiteral("w"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_CALL"), QStringLiteral("open"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_PATH"), QStringLiteral(".json.new-"));
        Child writer("write-twice", linkless(environment));
        QVERIFY(waitUntilStopped(writer.pid()));

        if (!roomForTheMark) {
            // Its files may grow no larger than the writer's lock is.
            const rlimit limit{rlim_t(QFileInfo(lockFile).size()), RLIM_INFINITY};
            QCOMPARE(::prlimit(pid_t(marker->pid()), RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        QVERIFY(::kill(pid_t(marker->pid()), SIGCONT) == 0);
        if (roomForTheMark) {
            QTRY_VERIFY_WITH_TIMEOUT(
                !QFileInfo::exists(lockFile) && processState(marker->pid()) == 'T', 30000);
        } else {
            QVERIFY(marker->process.waitForFinished(30000));
            QCOMPARE(marker->process.exitStatus(), QProcess::NormalExit);
            QVERIFY(!QFileInfo::exists(lockFile));
        }
        QVERIFY(::kill(pid_t(writer.pid()), SIGCONT) == 0);
        QVERIFY(waitUntilStopped(writer.pid()));
        {
            QLoggingCategory::setFilterRules(
                QStringLiteral("Foundation.UserDefaults.warning=false"));
            auto other = UserDefaults::openFile(file);
            other->set(PlistValue(1), QStringLiteral("x"));
            const bool written = other->synchronize();
            QLoggingCategory::setFilterRules(QString());
            QVERIFY(written);
        }
        if (roomForTheMark) {
            QVERIFY(::kill(pid_t(marker->pid()), SIGCONT) == 0);
            QVERIFY(marker->process.waitForFinished(30000));
        }
        QCOMPARE(QFileInfo::exists(lockFile), !withoutHardLinks && roomForTheMark);

        QVERIFY(::kill(pid_t(writer.pid()), SIGCONT) == 0);
        QCOMPARE(writer.line(),
                 QByteArray("first: failed: another program took over its lock during the write"));
        QCOMPARE(writer.line(), QByteArray("then: written"));
        QVERIFY(writer.process.waitForFinished(30000));
        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(all.value(QStringLiteral("x")), PlistValue(1));
        QCOMPARE(all.value(QStringLiteral("w")), PlistValue(QStringLiteral("1")));
        if (afterTakeover)
            QCOMPARE(all.value(QStringLiteral("a")), PlistValue(QStringLiteral("first")));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void concurrentWritersStoppedAtRandomLoseNoAcknowledgedWrite_data()
    {
        QTest::addColumn<bool>("withoutHardLinks");
        QTest::newRow("with hard links") << false;
        QTest::newRow("without hard links") << true;
    }
    void concurrentWritersStoppedAtRandomLoseNoAcknowledgedWrite()
    {
        // Three programs write values of their own one by one, while this one stops and
        // continues them at random: every write one of them was told is done stays in the file.
        QFETCH(bool, withoutHardLinks);
        const QString file = path(QStringLiteral("many.json"));
        constexpr int writers = 3;
        constexpr int count = 40;
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < writers; ++i)
            children.push_back(std::make_unique<Child>(
                "write-many",
                QMap<QString, QString>{
                    {QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                    {QStringLiteral("QUORVANE_FAULTS_KEY"), QStringLiteral("w%1-").arg(i)},
                    {QStringLiteral("QUORVANE_FAULTS_COUNT"), QString::number(count)},
                    {QStringLiteral("QUORVANE_FAULTS_NO_LINKS"),
                     withoutHardLinks ? QStringLiteral("1") : QString()}}));
        QStringList acknowledged;
        QSet<int> done;
        QElapsedTimer timer;
        timer.start();
        while (done.size() < writers && timer.elapsed() < 120000) {
            const int which = int(QRandomGenerator::global()->bounded(writers));
            Child &child = *children[size_t(which)];
            if (!done.contains(which)) {
                ::kill(pid_t(child.pid()), SIGSTOP);
                QThread::msleep(QRandomGenerator::global()->bounded(1, 15));
                ::kill(pid_t(child.pid()), SIGCONT);
            }
            QThread::msleep(QRandomGenerator::global()->bounded(1, 10));
            for (int i = 0; i < writers; ++i) {
                QProcess &process = children[size_t(i)]->process;
                process.waitForReadyRead(0);
                while (process.canReadLine()) {
                    const QString line = QString::fromUtf8(process.readLine().trimmed());
                    if (line == QLatin1String("done"))
                        done.insert(i);
                    else
                        acknowledged.append(line);
                }
            }
        }
        QCOMPARE(done.size(), writers);
        QVERIFY(acknowledged.size() > 0);
        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        QStringList lost;
        for (const QString &key : std::as_const(acknowledged))
            if (all.value(key).isAbsent())
                lost.append(key);
        QCOMPARE(lost, QStringList());
    }

    void writerStoppedAtAnyCallLosesNoWrite_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pathPart");
        QTest::addColumn<bool>("after");
        QTest::addColumn<bool>("takesOver");
        QTest::addColumn<QString>("atLockPath");
        // Where the writer stops, and whose lock is at the lock's path then: its own ("late"),
        // the stopped holder's, or none. Stopped holding its lock, the writer is taken over by
        // the others; stopped holding none, it is simply late.
        const auto row = [](const char *name, const char *call, const char *part, bool after,
                            bool takesOver, const char *atLockPath) {
            QTest::newRow(name) << QString::fromLatin1(call) << QString::fromLatin1(part) << after
                                << takesOver << QString::fromLatin1(atLockPath);
        };
        row("create: its lock, just made", "create", ".lock$", true, false, "late");
        row("opendir: clearing leftovers", "opendir", "", false, false, "late");
        row("open: making its temporary file", "open", ".json.new-", false, false, "late");
        row("fsync: its temporary file", "fsync", ".json.new-", false, false, "late");
        row("open: its last look at the lock", "open", ".lock$", false, false, "late");
        row("rename: its temporary file", "rename", ".json.new-", false, false, "late");
        row("rename: its temporary file, done", "rename", ".json.new-", true, false, "late");
        row("rename: its lock out of the way", "rename", ".lock$", false, false, "late");
        row("rename: a stopped holder's lock aside", "rename", ".lock$", false, true, "holder");
        row("unlink: a stopped holder's lock", "unlink", ".lock.stale-", false, true, "none");
        row("open: reading a stopped holder's lock", "open", ".lock$", false, true, "holder");
        row("create: its lock after a takeover", "create", ".lock$", true, true, "late");
    }
    void writerStoppedAtAnyCallLosesNoWrite()
    {
        // One writer stops at a call of its write; two more write meanwhile, and so does this
        // program; then it goes on, late. Every write that any of them was told is done is in
        // the file, and nothing is left beside it.
        QFETCH(QString, call);
        QFETCH(QString, pathPart);
        QFETCH(bool, after);
        QFETCH(bool, takesOver);
        QFETCH(QString, atLockPath);
        const QString file = path(QStringLiteral("attack.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        std::unique_ptr<Child> holder;
        if (takesOver) {
            holder = std::make_unique<Child>(
                "hold-lock",
                QMap<QString, QString>{{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
            QCOMPARE(holder->line(), QByteArray("held"));
            QVERIFY(::kill(pid_t(holder->pid()), SIGSTOP) == 0);
            QVERIFY(waitUntilStopped(holder->pid()));
        }
        QMap<QString, QString> environment =
            writing(stoppingAt(file, call, pathPart.isEmpty() ? m_dir->path() : pathPart),
                    QStringLiteral("late"), QStringLiteral("1"));
        if (after)
            environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        Child late("write-twice", environment);
        QVERIFY(waitUntilStopped(late.pid()));
        // Whatever lock is there is whole, and is the one this row stops at.
        const QByteArray atStop = readAll(lockFile);
        if (atLockPath == QLatin1String("none"))
            QVERIFY2(!QFileInfo::exists(lockFile), atStop.constData());
        else
            QCOMPARE(atStop.left(atStop.indexOf('\n') + 1),
                     QByteArray::number(atLockPath == QLatin1String("late") ? late.pid()
                                                                            : holder->pid()) +
                         '\n');

        QStringList acknowledged;
        writeBesideAStoppedWriter(file, late, PlistValue(1), acknowledged);
        if (QTest::currentTestFailed())
            return;

        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        for (const QString &key : std::as_const(acknowledged))
            QVERIFY2(all.value(key) == PlistValue(key == QLatin1String("here")
                                                      ? PlistValue(1)
                                                      : PlistValue(QStringLiteral("1"))),
                     qPrintable(key));
        QCOMPARE(acknowledged.size(), 4);
        QStringList beside = filesBeside(file);
        if (takesOver) // the stopped holder still holds a lock that is no longer in the folder
            beside.removeAll(QFileInfo(file).fileName() + QStringLiteral(".lock"));
        QCOMPARE(beside, QStringList());
    }

    void writerKilledAtAnyCallLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pathPart");
        QTest::addColumn<bool>("after");
        QTest::addColumn<bool>("takesOver");
        const auto row = [](const char *name, const char *call, const char *part, bool after,
                            bool takesOver) {
            QTest::newRow(name) << QString::fromLatin1(call) << QString::fromLatin1(part) << after
                                << takesOver;
        };
        row("link: its lock's lines, not yet its lock", "link", ".lock.new-", false, false);
        row("create: its lock, just made", "create", ".lock$", true, false);
        row("rename: its temporary file", "rename", ".json.new-", false, false);
        row("rename: its lock out of the way", "rename", ".lock$", false, false);
        row("unlink: its lock, out of the way", "unlink", ".lock.released-", false, false);
        row("unlink: a stopped holder's lock, out of the way", "unlink", ".lock.stale-", false,
            true);
    }
    void writerKilledAtAnyCallLeavesNothingBehind()
    {
        // A writer is killed at a call of its write. The next writer writes, and nothing the
        // killed one left stays beside the file: neither in anyone's way, nor for good.
        QFETCH(QString, call);
        QFETCH(QString, pathPart);
        QFETCH(bool, after);
        QFETCH(bool, takesOver);
        const QString file = path(QStringLiteral("killed.json"));
        std::unique_ptr<Child> holder;
        if (takesOver) {
            holder = std::make_unique<Child>(
                "hold-lock",
                QMap<QString, QString>{{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
            QCOMPARE(holder->line(), QByteArray("held"));
            QVERIFY(::kill(pid_t(holder->pid()), SIGSTOP) == 0);
            QVERIFY(waitUntilStopped(holder->pid()));
        }
        QMap<QString, QString> environment = stoppingAt(file, call, pathPart);
        if (after)
            environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        Child killed("write-twice", environment);
        QVERIFY(waitUntilStopped(killed.pid()));
        ::kill(pid_t(killed.pid()), SIGKILL);
        QVERIFY(killed.process.waitForFinished(30000));
        if (holder) {
            ::kill(pid_t(holder->pid()), SIGKILL);
            QVERIFY(holder->process.waitForFinished(30000));
        }
        QVERIFY(!filesBeside(file).isEmpty());

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("next"));
        const bool written = defaults->synchronize();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(written, qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("next")), PlistValue(1));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void slowHolderAtWorkKeepsItsLock()
    {
        // The store's own writer, slow under its lock (a merge that takes its time, as a large
        // write on a busy disk would), keeps its lock fresh: it is not taken for hung.
        const QString file = path(QStringLiteral("slow.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        Child slow("slow-merge", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
        QCOMPARE(slow.line(), QByteArray("ready"));
        {
            auto other = UserDefaults::openFile(file);
            other->set(PlistValue(QStringLiteral("theirs")), QStringLiteral("k"));
            QVERIFY(other->synchronize());
        }
        slow.process.write("go\n");
        QCOMPARE(slow.line(), QByteArray("merging"));

        // As if the holder had worked for a minute already.
        const QByteArray native = QFile::encodeName(lockFile);
        const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), old, 0) == 0);
        const auto age = [&native] {
            struct stat st;
            return ::stat(native.constData(), &st) == 0 ? ::time(nullptr) - st.st_mtim.tv_sec
                                                        : qint64(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(age() >= 0 && age() < 10, 3 * FileLock::refreshEveryMs);
        FileLock probe(lockFile);
        QString error;
        QVERIFY(!probe.lock(300, &error));
        QVERIFY2(error.contains(QStringLiteral("process %1").arg(slow.pid())), qPrintable(error));

        slow.process.write("\n");
        QCOMPARE(slow.line(), QByteArray("written"));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")),
                 PlistValue(QStringLiteral("mine")));
    }

    void processIdsAreTrustedOnlyWhereTheyMeanSomething_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("this machine and namespace") << QStringLiteral("here") << true;
        QTest::newRow("another machine of the same host name")
            << QStringLiteral("00000000-0000-0000-0000-000000000000/pid:[4026531836]") << false;
        QTest::newRow("another process-id namespace") << QStringLiteral("other-namespace") << false;
        QTest::newRow("an earlier version, which does not say") << QString() << false;
    }
    void processIdsAreTrustedOnlyWhereTheyMeanSomething()
    {
        QFETCH(QString, space);
        QFETCH(bool, trusted);
        const QString file = path(QStringLiteral("space.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        Child holder("hold-lock-by-hand", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                                           {QStringLiteral("QUORVANE_FAULTS_SPACE"), space}});
        QCOMPARE(holder.line(), QByteArray("held"));
        // Stopped: its process id, where it means this process, says it can be taken over.
        QVERIFY(::kill(pid_t(holder.pid()), SIGSTOP) == 0);
        QVERIFY(waitUntilStopped(holder.pid()));
        FileLock probe(lockFile);
        QString error;
        if (trusted) {
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(pattern(
                    QStringLiteral("because its process %1 is stopped").arg(holder.pid()))));
            QVERIFY(probe.lock(300, &error));
            return;
        }
        // Elsewhere the same number may be any process: only the lock's age counts.
        QVERIFY(!probe.lock(300, &error));
        const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), old, 0) == 0);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("because it is \\d+ s old")));
        QVERIFY2(probe.lock(300, &error), qPrintable(error));
    }

    void lockDatedAheadIsTakenOverOnceItStopsChanging()
    {
        // A program in another process-id namespace, whose process id means nothing here, left
        // its lock behind; then the clock was set back an hour, so the lock seems to come from
        // the future. Its age never grows past the limit: it must not keep every write out until
        // the clock catches up.
        const QString file = path(QStringLiteral("ahead.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        {
            Child holder("hold-lock-by-hand", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                                               {QStringLiteral("QUORVANE_FAULTS_SPACE"),
                                                QStringLiteral("other-namespace")}});
            QCOMPARE(holder.line(), QByteArray("held"));
        }
        QVERIFY(QFileInfo::exists(lockFile));
        const timespec ahead[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), ahead, 0) == 0);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("because it has not changed for "
                                                               "\\d+ s")));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("k"));
        QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")), PlistValue(1));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void anyHostNameLetsItsWritesThrough_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("the word that marks a lock put back") << QStringLiteral("moved");
        QTest::newRow("a line break") << QStringLiteral("first\nsecond");
        QTest::newRow("a carriage return") << QStringLiteral("host\r");
    }
    void anyHostNameLetsItsWritesThrough()
    {
        // The host name is written into the lock file, a line of its own; whatever it holds, its
        // holder must still recognise the lock as its own.
        QFETCH(QString, host);
        const QString file = path(QStringLiteral("host.json"));
        Child writer("write-twice", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file},
                                     {QStringLiteral("QUORVANE_FAULTS_HOST"), host}});
        const QByteArray line = writer.line();
        if (line == "no host of its own")
            QSKIP("This system lets no program have a host name of its own.");
        QCOMPARE(line, QByteArray("first: written"));
        QVERIFY(writer.process.waitForFinished(30000));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")),
                 PlistValue(QStringLiteral("first")));
        QCOMPARE(filesBeside(file), QStringList());
    }

    void writesBehindLetTheEventLoopTurnWhileAnotherProgramHoldsTheLock()
    {
        const QString file = path(QStringLiteral("waiting.json"));
        Child holder("hold-lock", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
        QCOMPARE(holder.line(), QByteArray("held"));

        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("pending")), QStringLiteral("k"));
        // The write behind starts, and waits for the lock, well before the 50th turn; every turn
        // also reads and changes the suite meanwhile.
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            defaults->set(PlistValue(turns), QStringLiteral("turns"));
            if (defaults->object(QStringLiteral("k")) == PlistValue(QStringLiteral("pending")))
                ++turns;
        });
        ticker.start();
        QTRY_VERIFY_WITH_TIMEOUT(turns >= 50, 5000);
        ticker.stop();
        // Had the write waited on this thread, it would have given up by now ("another program
        // holds its lock"), since the holder keeps the lock until it is told.
        QCOMPARE(defaults->lastWriteError(), QString());

        holder.process.write("check\n");
        QCOMPARE(holder.line(), QByteArray("held"));
        QVERIFY(holder.process.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(UserDefaults::openFile(file)->object(QStringLiteral("k")),
                                  PlistValue(QStringLiteral("pending")), 30000);
    }

    void liveHolderIsWaitedFor()
    {
        const QString file = path(QStringLiteral("busy.json"));
        Child child("hold-briefly", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
        QCOMPARE(child.line(), QByteArray("held"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("k"));
        QVERIFY(defaults->synchronize());
        // The holder let go by itself: its lock was not taken from it.
        QCOMPARE(child.line(), QByteArray("released"));
        QVERIFY(child.process.waitForFinished(10000));
        QCOMPARE(child.process.exitCode(), 0);
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("k")), PlistValue(1));
    }

    void pendingValueIsWrittenAtExitDespiteAStoppedHolder()
    {
        const QString config = path(QStringLiteral("exit-config"));
        const QString file = config + QStringLiteral("/Quorvane/faults-child.json");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        Child holder("hold-lock", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
        QCOMPARE(holder.line(), QByteArray("held"));
        QVERIFY(::kill(pid_t(holder.pid()), SIGSTOP) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(holder.pid()), 'T', 5000);

        Child writer("exit", {{QStringLiteral("XDG_CONFIG_HOME"), config}});
        QVERIFY(writer.process.waitForFinished(30000));
        QCOMPARE(writer.process.exitCode(), 0);
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("mode")),
                 PlistValue(QStringLiteral("exit")));
    }

    void unwritableValueAtExitIsReportedOnce()
    {
        const QString config = path(QStringLiteral("ro-config"));
        SmallFileSystem folder(config, 256);
        if (!folder.isMounted())
            QSKIP("needs a mount namespace of its own");
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Quorvane")));
        QVERIFY(folder.makeReadOnly());

        Child writer("exit", {{QStringLiteral("XDG_CONFIG_HOME"), config}});
        QVERIFY(writer.process.waitForFinished(30000));
        QCOMPARE(writer.process.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(writer.process.readAllStandardError());
        const QString cause = qt_error_string(EROFS);
        QCOMPARE(errors.count(QStringLiteral("Could not write")), 1);
        QCOMPARE(errors.count(QStringLiteral("Could not save the changes of mode to")), 1);
        QVERIFY2(errors.contains(QStringLiteral("cannot create the lock file")) &&
                     errors.contains(cause),
                 qPrintable(errors));
    }

    void unusedSuitesWriteNothingAtExit_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable folder") << false;
        QTest::newRow("read-only folder") << true;
    }
    void unusedSuitesWriteNothingAtExit()
    {
        QFETCH(bool, readOnly);
        const QString config = path(QStringLiteral("unused-config"));
        SmallFileSystem folder(config, 256);
        if (readOnly && !folder.makeReadOnly())
            QSKIP("needs a mount namespace of its own");
        Child child("unused", {{QStringLiteral("XDG_CONFIG_HOME"), config}});
        QVERIFY(child.process.waitForFinished(30000));
        QCOMPARE(child.process.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(child.process.readAllStandardError()), QString());
        QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void fileUnreadableByItsPermissionsIsLeftInPlace()
    {
        const QString file = path(QStringLiteral("private.json"));
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            earlier->set(PlistValue(1), QStringLiteral("b"));
            QVERIFY(earlier->synchronize());
        }
        const QByteArray before = readAll(file);
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        const QString cause = qt_error_string(EACCES);
        std::shared_ptr<UserDefaults> defaults;
        QList<UserDefaults::FileNotice> told;
        {
            WithoutFileOverride asAUser;
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(pattern(
                                     QStringLiteral("Could not read %1 (%2); using the defaults, "
                                                    "and leaving the file as it is")
                                         .arg(file, cause))));
            defaults = UserDefaults::openFile(file);
            defaults->registerDefaults({{QStringLiteral("a"), PlistValue(0)}});
            QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(0));
            defaults->addNoticeObserver(
                [&told](const UserDefaults::FileNotice &n) { told.append(n); });
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.first().kind, UserDefaults::FileNotice::Kind::LeftInPlace);
            QCOMPARE(told.first().filePath, file);
            QCOMPARE(told.first().reason, cause);

            // Changes are not written over it.
            defaults->set(PlistValue(2), QStringLiteral("a"));
            const QString expected =
                QStringLiteral("it cannot be read (%1); it is left as it is and not written over")
                    .arg(cause);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern(expected)));
            QVERIFY(!defaults->synchronize());
            QCOMPARE(defaults->lastWriteError(), expected);
            QCOMPARE(told.size(), 2);
            QCOMPARE(told.last().kind, UserDefaults::FileNotice::Kind::WriteFailed);
            QCOMPARE(told.last().keys, QStringList{QStringLiteral("a")});
        }
        QCOMPARE(readAll(file), before);
        QCOMPARE(corruptCopies(file), QStringList());
        QCOMPARE(filesBeside(file), QStringList());

        // Readable again, the file takes the change and keeps the rest.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
        QCOMPARE(told.last().kind, UserDefaults::FileNotice::Kind::WriteSucceeded);
        const PlistValue::Dictionary onDisk = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(onDisk.value(QStringLiteral("a")), PlistValue(2));
        QCOMPARE(onDisk.value(QStringLiteral("b")), PlistValue(1));
        QCOMPARE(defaults->object(QStringLiteral("b")), PlistValue(1));
    }

    void readableFileIsNeverMovedAsideWhileDescriptorsRunOut_data()
    {
        QTest::addColumn<bool>("firstUse");
        QTest::addColumn<int>("left");
        for (int left = 0; left <= 12; ++left) {
            QTest::addRow("first use, %d descriptors left", left) << true << left;
            QTest::addRow("a write, %d descriptors left", left) << false << left;
        }
    }
    void readableFileIsNeverMovedAsideWhileDescriptorsRunOut()
    {
        // A program that has as many files open as it may cannot open the settings file either:
        // that says nothing of the file, which is neither moved aside nor written over, and
        // keeps every value, also those another program wrote.
        QFETCH(bool, firstUse);
        QFETCH(int, left);
        if (const QString why = whyDescriptorsCannotRunOut(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString file = path(QStringLiteral("settings.json"));
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            earlier->set(PlistValue(QStringLiteral("keep me")), QStringLiteral("svgo"));
            QVERIFY(earlier->synchronize());
        }
        std::shared_ptr<UserDefaults> defaults;
        if (!firstUse) {
            defaults = UserDefaults::openFile(file);
            QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(1));
        }
        {
            auto other = UserDefaults::openFile(file);
            other->set(PlistValue(3), QStringLiteral("c"));
            QVERIFY(other->synchronize());
        }
        const QByteArray before = readAll(file);
        {
            DescriptorsUsedUp usedUp(left);
            if (firstUse)
                defaults = UserDefaults::openFile(file);
            defaults->set(PlistValue(QStringLiteral("dark")), QStringLiteral("theme"));
            (void)defaults->synchronize();
        }
        QCOMPARE(corruptCopies(file), QStringList());
        const PlistValue::Dictionary onDisk = UserDefaults::openFile(file)->persistentDomain();
        if (onDisk.contains(QStringLiteral("theme")))
            QCOMPARE(onDisk.size(), 4);
        else
            QCOMPARE(readAll(file), before);

        // With descriptors again, the change is written beside every value.
        QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));
        const PlistValue::Dictionary expected{
            {QStringLiteral("a"), PlistValue(1)},
            {QStringLiteral("svgo"), PlistValue(QStringLiteral("keep me"))},
            {QStringLiteral("c"), PlistValue(3)},
            {QStringLiteral("theme"), PlistValue(QStringLiteral("dark"))}};
        QCOMPARE(UserDefaults::openFile(file)->persistentDomain(), expected);
        QCOMPARE(defaults->object(QStringLiteral("svgo")), PlistValue(QStringLiteral("keep me")));
        QCOMPARE(corruptCopies(file), QStringList());
        QCOMPARE(filesBeside(file), QStringList());
    }

    void brokenFileFoundWhileDescriptorsRunOutIsMovedAsideOnceThereAreSome_data()
    {
        QTest::addColumn<int>("left");
        for (int left = 0; left <= 12; ++left)
            QTest::addRow("%d descriptors left", left) << left;
    }
    void brokenFileFoundWhileDescriptorsRunOutIsMovedAsideOnceThereAreSome()
    {
        // A broken file that cannot be moved aside at first use only because the program has as
        // many files open as it may is moved aside by a write once it can be: the settings are
        // not left unsaved for as long as the program runs.
        QFETCH(int, left);
        if (const QString why = whyDescriptorsCannotRunOut(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString file = path(QStringLiteral("broken.json"));
        const QByteArray broken = "{ broken";
        QVERIFY(writeAll(file, broken));
        std::shared_ptr<UserDefaults> defaults;
        {
            DescriptorsUsedUp usedUp(left);
            defaults = UserDefaults::openFile(file);
            QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue());
        }
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->persistentDomain(),
                 (PlistValue::Dictionary{{QStringLiteral("a"), PlistValue(1)}}));
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(path(copies.first())), broken);
        QCOMPARE(filesBeside(file), copies);
    }

    void fileMovedAsideIsToldAlsoToLateObservers()
    {
        const QString file = path(QStringLiteral("broken.json"));
        QVERIFY(writeAll(file, "{not json"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue());
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);

        // Asked after the fact, as a window made later would.
        QList<UserDefaults::FileNotice> told;
        defaults->addNoticeObserver([&told](const UserDefaults::FileNotice &n) { told.append(n); });
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().kind, UserDefaults::FileNotice::Kind::MovedAside);
        QCOMPARE(told.first().filePath, file);
        QCOMPARE(told.first().movedTo, path(copies.first()));
        QVERIFY(!told.first().reason.isEmpty());
        QVERIFY(!told.first().whileRunning);
        QCOMPARE(defaults->notices().size(), 1);
    }

    void corruptFileIsMovedAsideOnlyWhileItIsTheOneRead()
    {
        // Two programs start on a corrupt file. One is stopped right before it moves the file
        // aside (exchanging it for an empty document); the other moves it aside, writes, and is
        // told its write is done. The first, going on, may not move that new file aside.
        const QString file = path(QStringLiteral("corrupt.json"));
        QVERIFY(writeAll(file, "{ corrupt"));
        Child late("write-twice",
                   writing(stoppingAt(file, QStringLiteral("rename"), QStringLiteral(".json.new-")),
                           QStringLiteral("b"), QStringLiteral("late")));
        QVERIFY(waitUntilStopped(late.pid()));
        {
            QLoggingCategory::setFilterRules(
                QStringLiteral("Foundation.UserDefaults.warning=false"));
            auto defaults = UserDefaults::openFile(file);
            defaults->set(PlistValue(QStringLiteral("first")), QStringLiteral("a"));
            const bool written = defaults->synchronize();
            QLoggingCategory::setFilterRules(QString());
            QVERIFY(written);
        }
        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QCOMPARE(late.line(), QByteArray("first: written"));
        QVERIFY(late.process.waitForFinished(30000));

        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(all.value(QStringLiteral("a")), PlistValue(QStringLiteral("first")));
        QCOMPARE(all.value(QStringLiteral("b")), PlistValue(QStringLiteral("late")));
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(path(copies.first())), QByteArray("{ corrupt"));
    }

    void writeOfATakeoverIsNeverMovedAsideByTheHolderItTookOver_data()
    {
        QTest::addColumn<int>("look");
        QTest::newRow("stopped after its first look at the lock") << 0;
        QTest::newRow("stopped after its last look at the lock") << 1;
    }
    void writeOfATakeoverIsNeverMovedAsideByTheHolderItTookOver()
    {
        // Two programs start on a corrupt file. One looks whether it still holds the lock and is
        // stopped right then, before it moves the file aside. This program takes its lock over,
        // moves the file aside, writes, and is told its write is done. The late one goes on;
        // should it move a file aside after all, it is stopped right after, and a third program
        // writes meanwhile. Every write that any of them was told is done is in the file.
        QFETCH(int, look);
        const QString file = path(QStringLiteral("late-move.json"));
        QVERIFY(writeAll(file, "{ corrupt"));
        QMap<QString, QString> environment =
            writing(stoppingAt(file, QStringLiteral("open"), QStringLiteral(".lock$"), look),
                    QStringLiteral("b"), QStringLiteral("late"));
        environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_CALL"), QStringLiteral("rename"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_PATH"), QStringLiteral(".corrupt-"));
        environment.insert(QStringLiteral("QUORVANE_STOP_THEN_WHEN"), QStringLiteral("after"));
        Child late("write-twice", environment);
        QVERIFY(waitUntilStopped(late.pid()));
        const auto write = [&file](const QString &key) {
            QLoggingCategory::setFilterRules(
                QStringLiteral("Foundation.UserDefaults.warning=false"));
            auto defaults = UserDefaults::openFile(file);
            defaults->set(PlistValue(QStringLiteral("first")), key);
            const bool written = defaults->synchronize();
            QLoggingCategory::setFilterRules(QString());
            return written;
        };
        QVERIFY(write(QStringLiteral("a")));

        QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(processState(late.pid()) == 'T' || late.process.canReadLine(),
                                 30000);
        const bool stoppedAgain = processState(late.pid()) == 'T';
        if (stoppedAgain) {
            QVERIFY(write(QStringLiteral("c")));
            QVERIFY(::kill(pid_t(late.pid()), SIGCONT) == 0);
        }
        const QByteArray says = late.line();
        if (says != "first: written") {
            QCOMPARE(says, QByteArray("first: failed: another program took over its lock during "
                                      "the write"));
            QCOMPARE(late.line(), QByteArray("then: written"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(late.process.state(), QProcess::NotRunning, 30000);
        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(all.value(QStringLiteral("a")), PlistValue(QStringLiteral("first")));
        if (stoppedAgain)
            QCOMPARE(all.value(QStringLiteral("c")), PlistValue(QStringLiteral("first")));
        QCOMPARE(all.value(QStringLiteral("b")), PlistValue(QStringLiteral("late")));
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(path(copies.first())), QByteArray("{ corrupt"));
    }

    void moverStoppedAtAnyCallLosesNoWrite_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pathPart");
        QTest::addColumn<bool>("after");
        QTest::addColumn<int>("skip");
        const auto row = [](const char *name, const char *call, const char *part, bool after,
                            int skip) {
            QTest::newRow(name) << QString::fromLatin1(call) << QString::fromLatin1(part) << after
                                << skip;
        };
        row("link: the file's second name", "link", ".corrupt-", false, 0);
        row("link: the file's second name, made", "link", ".corrupt-", true, 0);
        row("create: the empty document, made", "create", ".json.new-", true, 0);
        row("fsync: the empty document", "fsync", ".json.new-", false, 0);
        row("open: its last look at the lock", "open", ".lock$", true, 1);
        row("rename: the empty document for the file", "rename", ".json.new-", false, 0);
        row("rename: the empty document for the file, done", "rename", ".json.new-", true, 0);
        row("unlink: the file's first name", "unlink", ".json.new-", false, 0);
    }
    void moverStoppedAtAnyCallLosesNoWrite()
    {
        // Programs start on a corrupt file. One is stopped at a call of its move aside; two more
        // write meanwhile, and so does this program; then it goes on. Every write that any of
        // them was told is done is in the file, the corrupt file is kept aside once, and
        // nothing else is left beside it.
        QFETCH(QString, call);
        QFETCH(QString, pathPart);
        QFETCH(bool, after);
        QFETCH(int, skip);
        const QString file = path(QStringLiteral("mover.json"));
        QVERIFY(writeAll(file, "{ corrupt"));
        QMap<QString, QString> environment = writing(stoppingAt(file, call, pathPart, skip),
                                                     QStringLiteral("late"), QStringLiteral("1"));
        if (after)
            environment.insert(QStringLiteral("QUORVANE_STOP_WHEN"), QStringLiteral("after"));
        Child late("write-twice", environment);
        QVERIFY(waitUntilStopped(late.pid()));

        QStringList acknowledged;
        writeBesideAStoppedWriter(file, late, PlistValue(QStringLiteral("1")), acknowledged);
        if (QTest::currentTestFailed())
            return;

        const PlistValue::Dictionary all = UserDefaults::openFile(file)->persistentDomain();
        for (const QString &key : std::as_const(acknowledged))
            QVERIFY2(all.value(key) == PlistValue(QStringLiteral("1")), qPrintable(key));
        QCOMPARE(acknowledged.size(), 4);
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(path(copies.first())), QByteArray("{ corrupt"));
        QCOMPARE(filesBeside(file), copies);
    }

    void writeAfterAMoveAsideKeepsEveryValue_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("the write that moves it aside fails") << true;
        QTest::newRow("a value too large to store is pending") << false;
    }
    void writeAfterAMoveAsideKeepsEveryValue()
    {
        // Another program leaves a broken file under a running instance. The write that finds it
        // moves it aside. From then on what the instance holds is the truth: every value it holds
        // is written, none is dropped from memory, and a value too large to store is refused
        // alone.
        QFETCH(bool, sizeLimit);
        const QString file = path(QStringLiteral("truth.json"));
        auto defaults = UserDefaults::openFile(file);
        // Larger than the file size limit below, with the rest.
        const PlistValue keep(QStringLiteral("keep me ") + QString(300, QLatin1Char('k')));
        defaults->set(PlistValue(1), QStringLiteral("a"));
        defaults->set(PlistValue(2), QStringLiteral("b"));
        defaults->set(keep, QStringLiteral("svgo"));
        QVERIFY(defaults->synchronize());
        const QByteArray broken = "{ broken by another program";
        QVERIFY(writeAll(file, broken));
        QList<UserDefaults::FileNotice> told;
        defaults->addNoticeObserver([&told](const UserDefaults::FileNotice &n) { told.append(n); });

        defaults->set(PlistValue(QStringLiteral("dark")), QStringLiteral("theme"));
        const PlistValue big = letters(9 * 1024 * 1024);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        if (sizeLimit) {
            FileSizeLimit limit(256);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern(qt_error_string(EFBIG))));
            QVERIFY(!defaults->synchronize());
            // The broken file's name holds no value now.
            QCOMPARE(UserDefaults::openFile(file)->persistentDomain(), PlistValue::Dictionary());
        } else {
            defaults->set(big, QStringLiteral("profiles"));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("storing \"profiles\"")));
            QVERIFY(!defaults->synchronize());
            QVERIFY2(defaults->lastWriteError().startsWith(QStringLiteral("storing \"profiles\"")),
                     qPrintable(defaults->lastWriteError()));
        }
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(path(copies.first())), broken);
        if (sizeLimit) // the next write, with room again
            QVERIFY2(defaults->synchronize(), qPrintable(defaults->lastWriteError()));

        const PlistValue::Dictionary expected{
            {QStringLiteral("a"), PlistValue(1)},
            {QStringLiteral("b"), PlistValue(2)},
            {QStringLiteral("svgo"), keep},
            {QStringLiteral("theme"), PlistValue(QStringLiteral("dark"))}};
        QCOMPARE(UserDefaults::openFile(file)->persistentDomain(), expected);
        PlistValue::Dictionary held = expected;
        if (!sizeLimit)
            held.insert(QStringLiteral("profiles"), big);
        QCOMPARE(defaults->persistentDomain(), held);
        // Written again, nothing changes.
        defaults->set(PlistValue(3), QStringLiteral("c"));
        QCOMPARE(defaults->synchronize(), sizeLimit);
        held.insert(QStringLiteral("c"), PlistValue(3));
        QCOMPARE(defaults->persistentDomain(), held);
        QCOMPARE(UserDefaults::openFile(file)->persistentDomain().size(), expected.size() + 1);
        if (!sizeLimit)
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("Could not save the changes "
                                                                   "of profiles")));

        // What was told names the moved file.
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.first().kind, UserDefaults::FileNotice::Kind::MovedAside);
        QCOMPARE(told.first().movedTo, path(copies.first()));
        QVERIFY(told.first().whileRunning);
    }

    void exitWithALiveHolderWaitsBrieflyAndSaysWhatIsLost_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("nothing written yet") << QByteArray("exit");
        QTest::newRow("a write behind waiting for the lock") << QByteArray("exit-while-writing");
    }
    void exitWithALiveHolderWaitsBrieflyAndSaysWhatIsLost()
    {
        QFETCH(QByteArray, mode);
        const QString config = path(QStringLiteral("busy-config"));
        const QString file = config + QStringLiteral("/Quorvane/faults-child.json");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        Child holder("hold-lock", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
        QCOMPARE(holder.line(), QByteArray("held"));

        const auto errors = errorsOfExit(mode, {{QStringLiteral("XDG_CONFIG_HOME"), config}});
        QVERIFY(errors);
        QVERIFY2(
            errors->contains(QStringLiteral("Could not save the changes of mode to %1 : another "
                                            "program (process %2 on ")
                                 .arg(file)
                                 .arg(holder.pid())),
            qPrintable(*errors));
        QVERIFY(stillHolds(holder));
    }

    void exitWithSeveralSuitesWaitsNoLongerThanWithOne()
    {
        // Every suite's file is locked by a live program: the exit waits once for all of them,
        // not once for each.
        const QString config = path(QStringLiteral("suites-config"));
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Quorvane")));
        constexpr int suites = 16;
        QStringList files;
        for (int i = 0; i < suites; ++i)
            files.append(config + QStringLiteral("/Quorvane/s%1.json").arg(i));
        Child holder("hold-locks",
                     {{QStringLiteral("QUORVANE_FAULTS_FILES"), files.join(QLatin1Char(':'))}});
        QCOMPARE(holder.line(), QByteArray("held"));

        const auto errors = errorsOfExit(
            "exit-suites", {{QStringLiteral("XDG_CONFIG_HOME"), config},
                            {QStringLiteral("QUORVANE_FAULTS_COUNT"), QString::number(suites)}});
        QVERIFY(errors);
        for (const QString &file : std::as_const(files))
            QVERIFY2(errors->contains(
                         QStringLiteral("Could not save the changes of k to %1 : ").arg(file)),
                     qPrintable(*errors));
        QVERIFY(stillHolds(holder));
    }

    void exitWithTheSharedStoreLockedWaitsBriefly()
    {
        // The shared key-value store is written at exit as well: a live program holding its lock
        // keeps this one no longer than the preferences would.
        const QString config = path(QStringLiteral("shared-config"));
        const QString file = config + QStringLiteral("/Quorvane/ubiquitous-store.json");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        Child holder("hold-lock", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
        QCOMPARE(holder.line(), QByteArray("held"));

        const auto errors =
            errorsOfExit("exit-shared", {{QStringLiteral("XDG_CONFIG_HOME"), config}});
        QVERIFY(errors);
        QVERIFY2(errors->contains(QStringLiteral("Could not write %1 : another program").arg(file)),
                 qPrintable(*errors));
        QVERIFY(stillHolds(holder));
    }

    // ---- failing disks ---------------------------------------------------------------------

    void fullDiskKeepsThePreviousFileAndEverythingStored()
    {
        const QString folder = path(QStringLiteral("small"));
        SmallFileSystem small(folder, 64);
        std::unique_ptr<FileSizeLimit> limit;
        const QString cause = qt_error_string(small.isMounted() ? ENOSPC : EFBIG);
        const QString file = folder + QStringLiteral("/prefs.json");
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QStringLiteral("kept")), QStringLiteral("a"));
        defaults->set(PlistValue(1), QStringLiteral("b"));
        QVERIFY(defaults->synchronize());
        const QByteArray before = readAll(file);
        if (!small.isMounted())
            limit = std::make_unique<FileSizeLimit>(8192);

        // Random bytes, so that nothing can make them smaller than the free space.
        QByteArray big(256 * 1024, Qt::Uninitialized);
        for (char &c : big)
            c = char(QRandomGenerator::global()->generate());
        defaults->set(PlistValue(big), QStringLiteral("big"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(
                              pattern(QStringLiteral("Could not write %1 : %2").arg(file, cause))));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(defaults->lastWriteError(), cause);

        // The file is as it was, nothing half written stays behind, and nothing is forgotten.
        QCOMPARE(readAll(file), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("prefs.json")});
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(QStringLiteral("kept")));
        QCOMPARE(defaults->object(QStringLiteral("big")), PlistValue(big));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("b")), PlistValue(1));

        // With room again, what is pending is written.
        defaults->removeObject(QStringLiteral("big"));
        defaults->set(PlistValue(2), QStringLiteral("c"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(defaults->lastWriteError(), QString());
        limit.reset();
        const auto reread = UserDefaults::openFile(file)->persistentDomain();
        QCOMPARE(reread,
                 (PlistValue::Dictionary{{QStringLiteral("a"), PlistValue(QStringLiteral("kept"))},
                                         {QStringLiteral("b"), PlistValue(1)},
                                         {QStringLiteral("c"), PlistValue(2)}}));
    }

    void diskWithoutRoomForTheLockNamesItsCause()
    {
        const QString folder = path(QStringLiteral("full"));
        SmallFileSystem full(folder, 64);
        if (!full.isMounted())
            QSKIP("needs a mount namespace of its own");
        const QString file = folder + QStringLiteral("/prefs.json");
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        // Fill every last block.
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();

        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(2), QStringLiteral("a"));
        const QString expected = QStringLiteral("cannot create the lock file %1.lock: %2")
                                     .arg(file, qt_error_string(ENOSPC));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern(expected)));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(defaults->lastWriteError(), expected);
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")), PlistValue(1));
        QVERIFY(QFile::remove(filler.fileName()));
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")), PlistValue(2));
    }

    void fileThatCouldNotBeMovedAsideForWantOfRoomIsMovedOnceThereIsRoom()
    {
        // The disk is full when the program starts on an unreadable file: no lock can be made to
        // move it aside. Once there is room again, a write moves it aside and writes; the
        // settings do not go unsaved for as long as the program runs.
        const QString folder = path(QStringLiteral("full-at-start"));
        SmallFileSystem full(folder, 64);
        if (!full.isMounted())
            QSKIP("needs a mount namespace of its own");
        const QString file = folder + QStringLiteral("/prefs.json");
        QVERIFY(writeAll(file, "{ broken"));
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue());
        defaults->set(PlistValue(1), QStringLiteral("a"));
        const bool writtenWhileFull = defaults->synchronize();
        const QByteArray whileFull = readAll(file);
        QVERIFY(QFile::remove(filler.fileName()));
        const bool written = defaults->synchronize();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!writtenWhileFull);
        QCOMPARE(whileFull, QByteArray("{ broken"));
        QVERIFY2(written, qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("a")), PlistValue(1));
        const QStringList copies = corruptCopies(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(folder + QLatin1Char('/') + copies.first()), QByteArray("{ broken"));
    }

    void unreadableFileIsMovedAsideOnADiskWithRoomForTheLockAlone()
    {
        // The disk has room for the lock file and nothing more: the empty document that takes
        // the place of a file moved aside does not fit, so the file is renamed aside instead.
        // What the program holds is written once there is room.
        const QString folder = path(QStringLiteral("nearly-full"));
        SmallFileSystem disk(folder, 64);
        if (!disk.isMounted())
            QSKIP("needs a mount namespace of its own");
        const QString file = folder + QStringLiteral("/prefs.json");
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        QVERIFY(writeAll(file, "{ broken by another program"));
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        // One block free again: the lock's.
        QVERIFY(filler.resize(filler.size() - filler.size() % 4096 - 4096));
        filler.close();

        QLoggingCategory::setFilterRules(QStringLiteral("Foundation.UserDefaults.warning=false"));
        defaults->set(PlistValue(2), QStringLiteral("b"));
        const bool writtenWhileFull = defaults->synchronize();
        const QStringList copies = corruptCopies(file);
        QVERIFY(QFile::remove(filler.fileName()));
        const bool written = defaults->synchronize();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!writtenWhileFull);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(folder + QLatin1Char('/') + copies.first()),
                 QByteArray("{ broken by another program"));
        QVERIFY2(written, qPrintable(defaults->lastWriteError()));
        QCOMPARE(UserDefaults::openFile(file)->persistentDomain(),
                 (PlistValue::Dictionary{{QStringLiteral("a"), PlistValue(1)},
                                         {QStringLiteral("b"), PlistValue(2)}}));
        QCOMPARE(filesBeside(file), copies);
    }

    void readOnlyFolderNamesItsCause()
    {
        const QString folder = path(QStringLiteral("readonly"));
        SmallFileSystem mount(folder, 64);
        const QString file = folder + QStringLiteral("/prefs.json");
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        const QByteArray before = readAll(file);
        QString cause;
        if (mount.makeReadOnly()) {
            cause = qt_error_string(EROFS);
        } else if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            cause = qt_error_string(EACCES);
        } else {
            QSKIP("a read-only folder needs a mount namespace of its own, or a user who is not "
                  "root");
        }
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(2), QStringLiteral("a"));
        const QString expected =
            QStringLiteral("cannot create the lock file %1.lock: %2").arg(file, cause);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern(expected)));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(defaults->lastWriteError(), expected);
        QCOMPARE(readAll(file), before);
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(2));
        // Going away with the change still pending, the suite says so, naming the key.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(pattern(QStringLiteral("Could not save the changes "
                                                                       "of a to %1 : %2")
                                                            .arg(file, expected))));
        defaults.reset();
        QCOMPARE(readAll(file), before);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

namespace {

/// The other programs the tests start: this program again, in the mode named by
/// QUORVANE_FAULTS_CHILD.
/// Has the kernel refuse hard links to this program, as file systems without them do (EPERM).
bool refuseHardLinks()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

int runChild(int argc, char **argv, const QByteArray &mode)
{
    // On a file system without hard links, when `QUORVANE_FAULTS_NO_LINKS` is set. Before any
    // thread starts, which then has the filter as well.
    if (!qEnvironmentVariableIsEmpty("QUORVANE_FAULTS_NO_LINKS") && !refuseHardLinks())
        return 4;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("faults-child"));
    const QString file = qEnvironmentVariable("QUORVANE_FAULTS_FILE");
    if (qEnvironmentVariableIsSet("QUORVANE_FAULTS_HOST")) {
        // On a host of its own, named `QUORVANE_FAULTS_HOST`.
        const QByteArray host = qgetenv("QUORVANE_FAULTS_HOST");
        if (::unshare(CLONE_NEWUTS) != 0 ||
            ::sethostname(host.constData(), size_t(host.size())) != 0) {
            std::printf("no host of its own\n");
            return 0;
        }
    }
    if (mode == "hold-lock" || mode == "hold-briefly") {
        FileLock lock(file + QStringLiteral(".lock"));
        QString error;
        if (!lock.lock(10000, &error))
            return 2;
        std::printf("held\n");
        std::fflush(stdout);
        if (mode == "hold-briefly") {
            QThread::msleep(300);
            lock.unlock();
            std::printf("released\n");
            return 0;
        }
        // Stopped here, or left to hang, until the test lets it go on.
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr)
            return 3;
        std::printf(lock.isStillHeld() ? "held\n" : "lost\n");
        return 0;
    }
    if (mode == "lock-once") {
        // Tries once for the lock, taking it over if it looks stale, and lets it go.
        FileLock lock(file + QStringLiteral(".lock"));
        QString error;
        std::printf(lock.lock(0, &error) ? "taken\n" : "busy\n");
        return 0;
    }
    if (mode == "occupy") {
        // Another user's program that puts something at the name `file` whenever it is free: a
        // symbolic link to `QUORVANE_FAULTS_LINK_TO`, or else a lock that looks an hour old.
        // Until a line comes on its input, for 30 s at most; then it says how often it did.
        const QByteArray name = QFile::encodeName(file);
        const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
        const QByteArray linkTo = qgetenv("QUORVANE_FAULTS_LINK_TO");
        const QByteArray planted = folder + "/planted-lock";
        if (linkTo.isEmpty()) {
            const int fd = ::open(planted.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const QByteArray content = "1\nelsewhere\n00000000000000dd\n";
            const bool written = fd >= 0 && ::write(fd, content.constData(),
                                                    size_t(content.size())) == content.size();
            const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            if (!written || ::futimens(fd, old) != 0)
                return 2;
            ::close(fd);
        }
        const auto plant = [&] {
            return linkTo.isEmpty() ? ::link(planted.constData(), name.constData()) == 0
                                    : ::symlink(linkTo.constData(), name.constData()) == 0;
        };
        int count = plant() ? 1 : 0;
        std::printf("occupying\n");
        std::fflush(stdout);
        // As fast as it can: a name that is free for a moment is taken within microseconds.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        QElapsedTimer timer;
        timer.start();
        for (int round = 1; timer.elapsed() < 30000; ++round) {
            if (plant())
                ++count;
            if (round % 1000 == 0 && ::poll(&input, 1, 0) != 0)
                break;
        }
        std::printf("%d\n", count);
        return 0;
    }
    if (mode == "exit-shared") {
        // A change in the preferences and one in the shared key-value store, made in this order.
        UserDefaults::standard()->set(PlistValue(QStringLiteral("exit")), QStringLiteral("mode"));
        platform::UbiquitousKeyValueStore::defaultStore().set(PlistValue(1), QStringLiteral("k"));
        quitAfter(app, 0);
        return app.exec();
    }
    if (mode == "hold-locks") {
        // Holds the locks of every file in `QUORVANE_FAULTS_FILES` (separated by colons) until
        // the test lets it go on.
        std::vector<std::unique_ptr<FileLock>> locks;
        const QStringList files =
            qEnvironmentVariable("QUORVANE_FAULTS_FILES").split(QLatin1Char(':'));
        for (const QString &each : files) {
            locks.push_back(std::make_unique<FileLock>(each + QStringLiteral(".lock")));
            QString error;
            if (!locks.back()->lock(10000, &error))
                return 2;
        }
        std::printf("held\n");
        std::fflush(stdout);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr)
            return 3;
        const bool all = std::all_of(locks.cbegin(), locks.cend(),
                                     [](const auto &lock) { return lock->isStillHeld(); });
        std::printf(all ? "held\n" : "lost\n");
        return 0;
    }
    if (mode == "exit-suites") {
        // One pending change in each of `QUORVANE_FAULTS_COUNT` suites, which live on until the
        // program ends, as suites that windows keep.
        static std::vector<std::shared_ptr<UserDefaults>> suites;
        const int count = qEnvironmentVariableIntValue("QUORVANE_FAULTS_COUNT");
        for (int i = 0; i < count; ++i) {
            suites.push_back(UserDefaults::suite(QStringLiteral("s%1").arg(i)));
            suites.back()->set(PlistValue(i), QStringLiteral("k"));
        }
        quitAfter(app, 0);
        return app.exec();
    }
    if (mode == "hold-lock-by-hand") {
        // A holder that never touches its lock (an earlier version, or one hung for good), as
        // process `QUORVANE_FAULTS_SPACE` would write it ("here" for this one's own).
        const QByteArray native = QFile::encodeName(file + QStringLiteral(".lock"));
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return 2;
        QByteArray content = QByteArray::number(qint64(::getpid())) + '\n' +
                             QSysInfo::machineHostName().toUtf8() + "\n00000000000000cc\n";
        // "here": where this process's id means something; "other-namespace": this boot, but
        // another process-id namespace.
        QByteArray space = qgetenv("QUORVANE_FAULTS_SPACE");
        const QByteArray boot =
            readAll(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
        char ns[256];
        const ssize_t nsLength = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
        if (space == "here" && nsLength > 0)
            space = boot + '/' + QByteArray(ns, nsLength);
        else if (space == "other-namespace")
            space = boot + "/pid:[1]";
        if (!space.isEmpty())
            content += space + '\n';
        const bool written =
            ::write(fd, content.constData(), size_t(content.size())) == content.size();
        ::close(fd);
        if (!written)
            return 2;
        std::printf("held\n");
        std::fflush(stdout);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr)
            return 3;
        std::printf(readAll(file + QStringLiteral(".lock")).contains("\n00000000000000cc\n")
                        ? "held\n"
                        : "lost\n");
        return 0;
    }
    if (mode == "slow-merge") {
        // A real writer of the store that takes its time under the lock: its merge of "k" waits
        // for a line on its input.
        auto defaults = UserDefaults::openFile(file);
        defaults->setMergeHandler(
            QStringLiteral("k"),
            [](const PlistValue &, const PlistValue &mine, const PlistValue &) {
                std::printf("merging\n");
                std::fflush(stdout);
                char line[64];
                (void)std::fgets(line, sizeof line, stdin);
                return mine;
            });
        defaults->set(PlistValue(QStringLiteral("mine")), QStringLiteral("k"));
        std::printf("ready\n");
        std::fflush(stdout);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr)
            return 3;
        const bool written = defaults->synchronize();
        std::printf("%s\n",
                    written ? "written"
                            : qPrintable(QStringLiteral("failed: ") + defaults->lastWriteError()));
        return 0;
    }
    if (mode == "write-many") {
        // Writes `QUORVANE_FAULTS_COUNT` values of its own one by one, saying which are written.
        auto defaults = UserDefaults::openFile(file);
        const QString prefix = qEnvironmentVariable("QUORVANE_FAULTS_KEY");
        const int count = qEnvironmentVariableIntValue("QUORVANE_FAULTS_COUNT");
        for (int i = 0; i < count; ++i) {
            const QString key = prefix + QString::number(i);
            defaults->set(PlistValue(i), key);
            if (defaults->synchronize())
                std::printf("%s\n", qPrintable(key));
            std::fflush(stdout);
        }
        std::printf("done\n");
        return 0;
    }
    if (mode == "write-twice") {
        // Writes one key (`QUORVANE_FAULTS_KEY`, else "a", as `QUORVANE_FAULTS_VALUE`, else
        // "first"), and once more if that fails.
        auto defaults = UserDefaults::openFile(file);
        const QString key = qEnvironmentVariable("QUORVANE_FAULTS_KEY", QStringLiteral("a"));
        const QString value =
            qEnvironmentVariable("QUORVANE_FAULTS_VALUE", QStringLiteral("first"));
        defaults->set(PlistValue(value), key);
        const auto report = [&defaults](const char *which, bool written) {
            std::printf("%s: %s\n", which,
                        written
                            ? "written"
                            : qPrintable(QStringLiteral("failed: ") + defaults->lastWriteError()));
            std::fflush(stdout);
        };
        if (defaults->synchronize()) {
            report("first", true);
            return 0;
        }
        report("first", false);
        report("then", defaults->synchronize());
        return 0;
    }
    if (mode == "size-limit") {
        // With files limited to `QUORVANE_FAULTS_COUNT` bytes. SIGXFSZ keeps its default action
        // here: raised, it ends the program.
        rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(qEnvironmentVariableIntValue("QUORVANE_FAULTS_COUNT"));
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(QByteArray(64 * 1024, 'x')), QStringLiteral("big"));
        const bool written = defaults->synchronize();
        std::printf("%s\n",
                    written ? "written"
                            : qPrintable(QStringLiteral("failed: ") + defaults->lastWriteError()));
        std::fflush(stdout);
        // Nothing is left pending to try again at exit.
        defaults->removeObject(QStringLiteral("big"));
        return 0;
    }
    if (mode == "exit" || mode == "exit-while-writing") {
        UserDefaults::standard()->set(PlistValue(QStringLiteral("exit")), QStringLiteral("mode"));
        // Later, the write behind has started and waits for the lock on its own thread.
        quitAfter(app, mode == "exit" ? 0 : 1000);
        return app.exec();
    }
    if (mode == "read") {
        // Reads the value of `QUORVANE_FAULTS_KEY` and says it.
        auto defaults = UserDefaults::openFile(file);
        const PlistValue value = defaults->object(qEnvironmentVariable("QUORVANE_FAULTS_KEY"));
        std::printf("%s\n", qPrintable(value.description()));
        return 0;
    }
    if (mode == "unused") {
        // Suites that are made, even read, but never written.
        (void)UserDefaults::standard()->object(QStringLiteral("k"));
        (void)UserDefaults::suite(QStringLiteral("com.example.unused"));
        quitAfter(app, 0);
        return app.exec();
    }
    return 1;
}

/// Gives the program a mount namespace of its own, so that the folders the tests mount are seen
/// by nobody else and vanish with it. Must run while the program has one thread.
bool enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray childMode = qgetenv("QUORVANE_FAULTS_CHILD");
    if (!childMode.isEmpty())
        return runChild(argc, argv, childMode);
    privateMounts = enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestUserDefaultsFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaultsfaults.moc"
