// Starts the real application with the preferences a person may have: a large file within the
// store's limits, a file size limit (ulimit -f) that the next write would cross. Quitting while a
// lookup or a check hangs is tried in a copy of this program, where the test sets their bounds.

#include "ShellTestSupport.h"
#include "SvgoTestSupport.h"

#include "app/shell/MainCommands.h"

#include "app/core/Utilities.h"

#include "platform/foundation/PlistDocument.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using platform::PlistValue;

class tst_AppStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void applicationIgnoresTheFileSizeSignal();
    void fileSizeLimitFailsTheWriteInsteadOfEndingTheApplication();
    void largeFileWithinTheLimitStartsTheApplication();
    void quittingDoesNotWaitForALookupOrACheck_data();
    void quittingDoesNotWaitForALookupOrACheck();

private:
    /// The application's own preferences file in this test's home.
    QString suiteFile() const;
    QStringList filesBesideTheSuite() const;
    /// The application, started as a shell would start it: SIGXFSZ at its default action, which
    /// ends the program, and the file size limit given (none when 0).
    void start(QProcess &app, const QStringList &arguments, rlim_t fileSizeLimit = 0,
               const QProcessEnvironment &extra = {});

    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_AppStart::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

QString tst_AppStart::suiteFile() const
{
    return m_home->filePath(QStringLiteral("config/Quorvane/com.talvenor.Quorvane.json"));
}

QStringList tst_AppStart::filesBesideTheSuite() const
{
    const QFileInfo info(suiteFile());
    QStringList names =
        info.dir().entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeOne(info.fileName());
    return names;
}

void tst_AppStart::start(QProcess &app, const QStringList &arguments, rlim_t fileSizeLimit,
                         const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->filePath(QStringLiteral("cache")));
    app.setProcessEnvironment(env);
    app.setChildProcessModifier([fileSizeLimit] {
        std::signal(SIGXFSZ, SIG_DFL);
        if (fileSizeLimit > 0) {
            rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    app.start(QStringLiteral(QUORVANE_APP_PATH), arguments);
}

void tst_AppStart::applicationIgnoresTheFileSizeSignal()
{
    QProcess app;
    start(app, {});
    QVERIFY(app.waitForStarted(10000));
    const QString status = QStringLiteral("/proc/%1/status").arg(app.processId());
    const quint64 bit = quint64(1) << (SIGXFSZ - 1);
    auto ignored = [&] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("SigIgn:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ignored() || app.state() == QProcess::NotRunning, 30000);
    QVERIFY2(app.state() == QProcess::Running, app.readAllStandardError().constData());
    QVERIFY(ignored());
    app.kill();
    app.waitForFinished(10000);
}

void tst_AppStart::fileSizeLimitFailsTheWriteInsteadOfEndingTheApplication()
{
    // At start the application reads a default profile that no longer decodes; the backup it
    // makes of it would take the file past the limit.
    {
        auto suite = platform::UserDefaults::openFile(suiteFile());
        suite->set(PlistValue(QStringLiteral("{not json")), QStringLiteral("defaultProfile"));
        suite->set(PlistValue(QString(3000, QLatin1Char('x'))), QStringLiteral("notes"));
        QVERIFY(suite->synchronize());
    }
    QFile file(suiteFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const rlim_t limit = rlim_t(before.size()) + 16;

    QProcess app;
    start(app, {QStringLiteral("--smoke-test")}, limit);
    QVERIFY(app.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(app.readAllStandardError());
    const QString output = QString::fromLocal8Bit(app.readAllStandardOutput());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("Could not save the changes of ")) &&
                 errors.contains(QStringLiteral("defaultProfile.unreadable-backup")) &&
                 errors.contains(QStringLiteral("File too large")),
             qPrintable(errors));
    // Nothing said it was kept, since it was not.
    QVERIFY2(!output.contains(QStringLiteral("kept under")), qPrintable(output));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(filesBesideTheSuite(), QStringList());
}

void tst_AppStart::largeFileWithinTheLimitStartsTheApplication()
{
    // Filled to nine tenths of what the store reads, with the application's keys among others.
    {
        auto suite = platform::UserDefaults::openFile(suiteFile());
        suite->set(PlistValue(QStringLiteral("/usr/local/bin/svgo")),
                   QStringLiteral("svgoExecutablePath"));
        const qint64 target = platform::plistdocument::maxFileSize * 9 / 10;
        const QString text(1000, QLatin1Char('x'));
        for (int n = 0; n < target / 1024; ++n)
            suite->set(PlistValue(text), QStringLiteral("other%1").arg(n));
        QVERIFY(suite->synchronize());
    }
    const qint64 size = QFileInfo(suiteFile()).size();
    QVERIFY(size > platform::plistdocument::maxFileSize * 8 / 10);

    // A loose bound, far above the fraction of a second this takes, and far below the minute a
    // file within the earlier read limit took; bench/prefs measures the start itself.
    QElapsedTimer timer;
    timer.start();
    QProcess app;
    start(app, {QStringLiteral("--smoke-test")});
    QVERIFY(app.waitForFinished(60000));
    const qint64 startMs = timer.elapsed();
    QVERIFY2(startMs < 15000, qPrintable(QStringLiteral("started and quit in %1 ms").arg(startMs)));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QCOMPARE(filesBesideTheSuite(), QStringList());
    QCOMPARE(
        platform::UserDefaults::openFile(suiteFile())->object(QStringLiteral("svgoExecutablePath")),
        PlistValue(QStringLiteral("/usr/local/bin/svgo")));
}

void tst_AppStart::quittingDoesNotWaitForALookupOrACheck_data()
{
    QTest::addColumn<bool>("stored"); // false: no path stored, the login shell is asked
    QTest::newRow("the login shell's lookup hangs") << false;
    QTest::newRow("the stored svgo's check hangs") << true;
}

// The window starts a lookup through the login shell (with nothing stored) or a check of the
// stored svgo as it shows; either hangs here, bounded only after ten minutes. The application,
// told to quit while it hangs, ends without waiting for it, and the hung program goes with it.
// A quit cannot be taken back, so a copy of this program quits.
void tst_AppStart::quittingDoesNotWaitForALookupOrACheck()
{
    QFETCH(bool, stored);
    const QString copy = testsupport::copyFolder();
    const QString marker = (copy.isEmpty() ? m_home->path() : copy) + QStringLiteral("/hung");
    if (copy.isEmpty()) {
        // Far below the hang's bound, far above what a start and a quit take.
        testsupport::runRowInACopy(m_home->path(), 120000);
        if (QTest::currentTestFailed())
            return;
        const QByteArray hung = testsupport::readAll(marker).trimmed();
        QVERIFY2(!hung.isEmpty(), "nothing hung when the application quit");
        QTRY_VERIFY_WITH_TIMEOUT(svgotest::processIsGone(pid_t(hung.toInt())), 60000);
        return;
    }

    const testsupport::IsolatedHome home;
    Utilities::setTimeouts({std::chrono::minutes(10), std::chrono::minutes(10)});
    const QByteArray hang = "echo $$ > '" + marker.toUtf8() + "'\nexec /bin/sleep 600\n";
    const QString zdotdir = home.path() + QStringLiteral("/zdot");
    QVERIFY(testsupport::writeFile(zdotdir + QStringLiteral("/.zprofile"),
                                   stored ? QByteArray() : hang));
    qputenv("ZDOTDIR", zdotdir.toUtf8());
    const QString svgo = home.path() + QStringLiteral("/bin/svgo");
    QVERIFY(testsupport::writeScript(svgo, hang));
    shelltest::resetPreferences();
    Prefs::Keys::svgoExecutablePath().set(stored ? svgo : QString());

    shelltest::App app;
    QVERIFY(app.openMainWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!testsupport::readAll(marker).trimmed().isEmpty(), 60000);
    QTimer::singleShot(0, qApp, [] { quorvane::shell::MainCommands::quit(); });
    QCOMPARE(QApplication::exec(), 0);
}

QTEST_MAIN(tst_AppStart)
#include "tst_appstart.moc"
