// The preferences file against hostile files, stuck writers and failing disks.
//
// Full disks and read-only folders are real: the test program runs in a mount namespace of its
// own (when it may) and mounts small tmpfs folders there, which vanish with it. Without that
// right, a full disk is stood in for by a file size limit (the kernel then refuses writes with
// EFBIG), and a read-only folder by its permissions.
#include "platform/foundation/PlistDocument.h"
#include "platform/foundation/UserDefaults.h"

#include "StoreTestSupport.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

/// Where no file system can be mounted: the kernel refuses to let files grow past `bytes`.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

/// This test program again, as another program using the same store.
class Child
{
public:
    Child(const QByteArray &mode, const QMap<QString, QString> &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_FAULTS_CHILD"), QString::fromLatin1(mode));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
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

} // namespace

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
            << QStringLiteral("huge") << QStringLiteral("it is larger than 64 MB");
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

    // ---- stuck writers ---------------------------------------------------------------------

    void lockOfAStuckHolderIsTakenOver_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("stopped") << QStringLiteral("stopped")
                                 << QStringLiteral("its process %1 is stopped");
        QTest::newRow("hung past the stale limit")
            << QStringLiteral("hung") << QStringLiteral("it is 60 s old");
        QTest::newRow("gone") << QStringLiteral("gone") << QStringLiteral("its process %1 is gone");
    }
    void lockOfAStuckHolderIsTakenOver()
    {
        QFETCH(QString, holder);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("locked.json"));
        const QString lockFile = file + QStringLiteral(".lock");
        Child child("hold-lock", {{QStringLiteral("QUORVANE_FAULTS_FILE"), file}});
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

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                pattern(QStringLiteral("Took over the lock %1 "
                                       "because ")
                            .arg(lockFile) +
                        QString(reason).replace(QStringLiteral("%1"), QString::number(pid)))));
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
int runChild(int argc, char **argv, const QByteArray &mode)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("faults-child"));
    const QString file = qEnvironmentVariable("QUORVANE_FAULTS_FILE");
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
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        std::printf(lock.isStillHeld() ? "held\n" : "lost\n");
        return 0;
    }
    if (mode == "exit") {
        UserDefaults::standard()->set(PlistValue(QStringLiteral("exit")), QStringLiteral("mode"));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (mode == "unused") {
        // Suites that are made, even read, but never written.
        (void)UserDefaults::standard()->object(QStringLiteral("k"));
        (void)UserDefaults::suite(QStringLiteral("com.example.unused"));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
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
