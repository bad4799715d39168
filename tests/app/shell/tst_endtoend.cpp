// Starts the real application under a virtual X display, as a person would, and checks that its
// main window appears; a screenshot of the screen is kept as a test artifact.

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Both tests run against one Xvfb server, started by initTestCase(). environment() carries its
// display number to every child process, so it is of use only once m_display is set.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mainWindowAppearsUnderX();
    void smokeTestExitsCleanly();

private:
    QString tool(const QString &name);
    QProcessEnvironment environment() const;

    QProcess m_xvfb;
    QString m_display;
    QTemporaryDir m_home;
};

// Looks in PATH and returns an empty string when the program is not there; the callers then skip
// the test or leave out the step.
QString tst_EndToEnd::tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

QProcessEnvironment tst_EndToEnd::environment() const
{
    // The caller's environment is the base, so that PATH and the like still reach the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), m_home.path());
    // The XDG folders are set as well as HOME, because values inherited from the session would win
    // over it.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
    // Keeps the child from finding the session's own Wayland compositor.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

void tst_EndToEnd::initTestCase()
{
    const QString xvfb = tool(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    // Xvfb picks a free display and prints its number on the descriptor given.
    m_xvfb.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QVERIFY(m_xvfb.waitForStarted(10000));
    // The wait also ends when Xvfb quits. The line read is then empty, and the check below fails
    // at once instead of after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning, 20000);
    const QByteArray number = m_xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb did not start");
    // A printed 99 becomes the display name :99.
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
}

void tst_EndToEnd::cleanupTestCase()
{
    // There is nothing to stop when Xvfb was not found or has already ended.
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }
}

void tst_EndToEnd::mainWindowAppearsUnderX()
{
    QProcess app;
    app.setProcessEnvironment(environment());
    // One channel for both outputs, so that the failure message below can show all the application
    // said.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(QUORVANE_APP_PATH), {});
    QVERIFY(app.waitForStarted(10000));

    // Wait until the X server lists a top-level window titled "Quorvane".
    const QString xwininfo = tool(QStringLiteral("xwininfo"));
    // The application is already running, so it is ended before the skip leaves the function.
    if (xwininfo.isEmpty()) {
        app.kill();
        app.waitForFinished();
        QSKIP("xwininfo is not installed");
    }
    bool found = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QProcess probe;
            probe.setProcessEnvironment(environment());
            probe.start(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")});
            probe.waitForFinished(5000);
            found = probe.readAllStandardOutput().contains("\"Quorvane\"");
            // An application that has ended also stops the polling; found is still false then, and
            // the check after the loop fails with the application's output.
            return found || app.state() == QProcess::NotRunning;
        }(),
        30000);
    QVERIFY2(found, app.readAll().constData());

    // Keep a screenshot of the screen beside the build's test artifacts.
    const QString import = tool(QStringLiteral("import"));
    // The screenshot is an extra: without the import tool the test goes on.
    if (!import.isEmpty()) {
        const QString artifacts = QStringLiteral(QUORVANE_ARTIFACT_DIR);
        QDir().mkpath(artifacts);
        const QString shot = artifacts + QStringLiteral("/main-window.png");
        // A picture left by an earlier run could otherwise satisfy the wait below.
        QFile::remove(shot);
        // The window is listed before it has painted: wait for a non-black picture.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QProcess grab;
                grab.setProcessEnvironment(environment());
                grab.start(import, {QStringLiteral("-window"), QStringLiteral("root"), shot});
                grab.waitForFinished(20000);
                const QImage image(shot);
                // A null image means that the grab wrote nothing readable, so it is tried again.
                return !image.isNull() &&
                       image.pixelColor(image.width() / 2, image.height() / 2) != Qt::black;
            }(),
            20000);
        qInfo("screenshot kept at %s", qPrintable(shot));
    }

    app.terminate();
    QVERIFY(app.waitForFinished(10000));
}

void tst_EndToEnd::smokeTestExitsCleanly()
{
    QProcess app;
    app.setProcessEnvironment(environment());
    app.start(QStringLiteral(QUORVANE_APP_PATH), {QStringLiteral("--smoke-test")});
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

// This process shows no window itself, and QImage needs no display, so the test program runs
// without one.
QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
