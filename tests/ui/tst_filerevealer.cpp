/*
 * Checks how files are shown to the user, either by a file manager over D-Bus or by opening their
 * folders. The test starts a private bus daemon and gives each test one connection for the service
 * and another for the client. A fake file manager is registered only in the tests that need one,
 * and it records or refuses the calls. A recording URL opener catches the folders opened instead,
 * and the finished signal tells which of the two ways was taken.
 */
#include "platform/ui/SeamDoubles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace platform::ui;

namespace {

// Used as the bus name here and, spelled out again, as the interface name of the fake, so the two
// must stay equal.
const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");

// Stands in for the file manager on the test's bus.
class FakeFileManager final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Set before a reveal to make the call arrive and be refused, which is a different case from
    // having no file manager at all.
    bool fails = false;
    // Holds one entry for each call, with all the URIs of that call, so the list also shows how
    // many calls were made.
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    // The slot is exported under its own name, so its name and parameter types form the D-Bus
    // method that callers see. Renaming it or changing its arguments breaks the call.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        if (fails) {
            // Sending an error reply also keeps QtDBus from sending the normal empty reply when
            // the slot returns.
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
            return;
        }
        shown.append(uris);
        startupIds.append(startupId);
    }
};

} // namespace

class TestFileRevealer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void fileManagerShowsTheFiles();
    void withoutFileManagerTheFoldersOpen();
    void failingFileManagerFallsBackToFolders();
    void withoutBusTheFoldersOpen();
    void onlyLocalFilesAreRevealed();
    void foldersAreDistinctAndInOrder();

private:
    bool registerFileManager();

    QProcess m_bus;
    QString m_address;
    QTemporaryDir m_dir;
    std::unique_ptr<FakeFileManager> m_fileManager;
    QString m_serviceConnection;
    QString m_clientConnection;
    // Makes the connection names differ from test to test, such as client-1 and then client-2, so
    // no test picks up a connection left from the one before.
    int m_round = 0;
};

void TestFileRevealer::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Skipping in initTestCase skips every test of the class, including those that need no bus.
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    // Without forking, the daemon stays the child process that cleanupTestCase can terminate. It
    // prints its address to standard output, where it is read below.
    m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForStarted(10000));
    // Waits for a whole line, as reading earlier could return only part of the address.
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestFileRevealer::cleanupTestCase()
{
    // The daemon was never started if the tests were skipped, so there may be nothing to stop.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

void TestFileRevealer::init()
{
    ++m_round;
    m_serviceConnection = QStringLiteral("service-%1").arg(m_round);
    m_clientConnection = QStringLiteral("client-%1").arg(m_round);
    // The temporary object may go away: QtDBus keeps the connection under its name until
    // disconnectFromBus, and later code gets it back by that name.
    QVERIFY(QDBusConnection::connectToBus(m_address, m_serviceConnection).isConnected());
    QVERIFY(QDBusConnection::connectToBus(m_address, m_clientConnection).isConnected());
    m_fileManager = std::make_unique<FakeFileManager>();
}

void TestFileRevealer::cleanup()
{
    QDBusConnection service(m_serviceConnection);
    // Runs after tests that registered nothing too, where it has no effect. The name and the
    // object are withdrawn before the fake is deleted, so no call can be directed to it
    // afterwards.
    service.unregisterService(serviceName);
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    m_fileManager.reset();
    QDBusConnection::disconnectFromBus(m_serviceConnection);
    QDBusConnection::disconnectFromBus(m_clientConnection);
}

// The object is registered before the name, so a client that finds the service also finds the
// object. Returns false if either step fails, and the name is then not tried without the object.
bool TestFileRevealer::registerFileManager()
{
    QDBusConnection service(m_serviceConnection);
    return service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                  m_fileManager.get(), QDBusConnection::ExportAllSlots) &&
           service.registerService(serviceName);
}

void TestFileRevealer::fileManagerShowsTheFiles()
{
    QVERIFY(registerFileManager());
    RecordingUrlOpener opener;
    DesktopFileRevealer revealer(m_clientConnection);
    QSignalSpy finished(&revealer, &DesktopFileRevealer::finished);
    // The space and the # must be percent-encoded in the URI, as %20 and %23. A bare # would begin
    // a fragment and cut the file name short.
    const QUrl file = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("icon #1.svg")));
    revealer.reveal({file});
    QVERIFY(finished.wait(10000));
    // The second argument of the signal is true when the file manager showed the files and false
    // when the folders were opened.
    QCOMPARE(finished.first().at(1).toBool(), true);
    QCOMPARE(m_fileManager->shown, QList<QStringList>{{file.toString(QUrl::FullyEncoded)}});
    QVERIFY(m_fileManager->shown.first().first().endsWith(QStringLiteral("icon%20%231.svg")));
    QVERIFY(opener.urls().isEmpty());
}

void TestFileRevealer::withoutFileManagerTheFoldersOpen()
{
    RecordingUrlOpener opener;
    DesktopFileRevealer revealer(m_clientConnection);
    QSignalSpy finished(&revealer, &DesktopFileRevealer::finished);
    const QUrl file = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("logo.svg")));
    // No service was registered on this bus, so the reveal has to fall back to the folder that
    // holds the file.
    revealer.reveal({file});
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(1).toBool(), false);
    QCOMPARE(opener.urls(), QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
}

void TestFileRevealer::failingFileManagerFallsBackToFolders()
{
    m_fileManager->fails = true;
    // The service is present and answers, but with an error, and the outcome must be the same as
    // without a service.
    QVERIFY(registerFileManager());
    RecordingUrlOpener opener;
    DesktopFileRevealer revealer(m_clientConnection);
    QSignalSpy finished(&revealer, &DesktopFileRevealer::finished);
    revealer.reveal({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("logo.svg")))});
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(1).toBool(), false);
    QCOMPARE(opener.urls(), QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
}

void TestFileRevealer::withoutBusTheFoldersOpen()
{
    RecordingUrlOpener opener;
    DesktopFileRevealer revealer(QStringLiteral("no-such-connection"));
    QSignalSpy finished(&revealer, &DesktopFileRevealer::finished);
    revealer.reveal({QUrl::fromLocalFile(QStringLiteral("/srv/icons/a.svg"))});
    // Checked without waiting: with no connection there is no reply to wait for, and the signal
    // has to come during reveal itself.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(opener.urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/icons"))});
}

void TestFileRevealer::onlyLocalFilesAreRevealed()
{
    RecordingUrlOpener opener;
    DesktopFileRevealer revealer(QStringLiteral("no-such-connection"));
    // Has to come before the call that warns. It also makes the test fail if no matching warning
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a local file")));
    revealer.reveal({QUrl(QStringLiteral("https://example.org/a.svg"))});
    QVERIFY(opener.urls().isEmpty());
}

void TestFileRevealer::foldersAreDistinctAndInOrder()
{
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/b/one.svg")),
                            QUrl::fromLocalFile(QStringLiteral("/a/two.svg")),
                            QUrl::fromLocalFile(QStringLiteral("/b/three.svg"))};
    // Three files in two folders give two entries. /b comes first because its file does, so the
    // result is not sorted, and the third file adds nothing.
    QCOMPARE(DesktopFileRevealer::folders(files),
             (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/b")),
                          QUrl::fromLocalFile(QStringLiteral("/a"))}));
}

QTEST_MAIN(TestFileRevealer)
#include "tst_filerevealer.moc"
