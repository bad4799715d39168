// What a suite tells a program about its file, for the program to show its user: why writes fail,
// when they work again, and what became of a file it could not read.
#include "platform/foundation/UserDefaults.h"

#include "StoreTestSupport.h"

#include <QtTest>

#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <sys/stat.h>

using platform::PlistValue;
using platform::UserDefaults;
using Notice = platform::UserDefaults::FileNotice;
using namespace storetest;

namespace {

/// The notices an observer got, from any thread.
class Recorder
{
public:
    // The returned callable captures `this`, so the recorder must stay alive for as long as a
    // notice can still reach it. The lock guards each append because a notice may come from
    // another thread than the test's.
    UserDefaults::NoticeObserver observer()
    {
        return [this](const Notice &notice) {
            QMutexLocker lock(&m_mutex);
            m_seen.append(notice);
        };
    }
    QList<Notice> seen() const
    {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }
    QList<Notice::Kind> kinds() const
    {
        // Goes through seen(), which locks and unlocks by itself. Locking m_mutex here as well
        // would deadlock, since a QMutex is not recursive.
        QList<Notice::Kind> kinds;
        for (const Notice &notice : seen())
            kinds.append(notice.kind);
        return kinds;
    }

private:
    mutable QMutex m_mutex;
    QList<Notice> m_seen;
};

} // namespace

class tst_UserDefaultsNotices : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;

    QString path(const QString &name) const { return m_home->filePath(name); }

private Q_SLOTS:
    // QtTest runs init() before and cleanup() after each test function and each data row, so tests
    // can reuse the name settings.json without meeting one another's files.
    void init() { m_home = freshHome(); }
    void cleanup() { m_home.reset(); }

    void readOnlyFileIsToldOnceAndClearedBySuccess()
    {
        const QString file = path(QStringLiteral("settings.json"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        // Takes the write permission away without telling the suite, which finds out by trying to
        // write. The empty lists below show that registering an observer does not itself report
        // the change.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));

        Recorder recorder;
        const auto token = defaults->addNoticeObserver(recorder.observer());
        QVERIFY(recorder.seen().isEmpty());
        QVERIFY(defaults->notices().isEmpty());

        // ignoreMessage() has to come before the call that logs, and QtTest fails the test if the
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        defaults->set(PlistValue(2), QStringLiteral("b"));
        defaults->set(PlistValue(2), QStringLiteral("a"));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(recorder.kinds(), QList{Notice::Kind::WriteFailed});
        const Notice failed = recorder.seen().constFirst();
        QCOMPARE(failed.reason, defaults->lastWriteError());
        QVERIFY2(failed.reason.contains(QStringLiteral("read-only")), qPrintable(failed.reason));
        QCOMPARE(failed.filePath, file);
        // The keys come sorted, not in the order they were set: b was set first, then a, and a, b
        // is expected.
        QCOMPARE(failed.keys, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(defaults->notices(), QList{failed});

        // Tried again for the same cause and keys: nothing new to tell.
        QVERIFY(!defaults->synchronize());
        QVERIFY(!defaults->synchronize());
        QCOMPARE(recorder.seen().size(), 1);

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        // Nothing is set again here: the values from the failed attempts are still pending, so
        // this call has something to write, and its success ends the standing failure.
        QVERIFY(defaults->synchronize());
        QCOMPARE(recorder.kinds(),
                 (QList{Notice::Kind::WriteFailed, Notice::Kind::WriteSucceeded}));
        QVERIFY(defaults->notices().isEmpty());

        // A successful write after a successful write is no news.
        defaults->set(PlistValue(3), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(recorder.seen().size(), 2);

        QVERIFY(defaults->removeNoticeObserver(token));
        QVERIFY(!defaults->removeNoticeObserver(token));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        defaults->set(PlistValue(4), QStringLiteral("a"));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(recorder.seen().size(), 2);
        // The value 4 is still pending, so the file is made writable before the suite is destroyed
        // at the end of the test.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    }

    void fileLeftInPlaceIsNoLongerToldOnceReadAgain_data()
    {
        // With `pending` the suite has a change to save when the file becomes readable, so a write
        // takes the file in. Without it, synchronize() must read the file again though it has
        // nothing to write.
        QTest::addColumn<bool>("pending");
        QTest::newRow("taken in by a write") << true;
        QTest::newRow("read with nothing to write") << false;
    }
    void fileLeftInPlaceIsNoLongerToldOnceReadAgain()
    {
        // A file that its permissions keep from being read is left in place, and nothing is
        // written while it is. Once it can be read again and is, that no longer stands, and a
        // later failure is told on its own.
        QFETCH(bool, pending);
        const QString file = path(QStringLiteral("settings.json"));
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        // Permission bits do not stop a privileged process from reading, so this has to be in
        // place before the open, and it stays to the end of the function.
        WithoutFileOverride asAUser;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("leaving the file as it is")));
        auto defaults = UserDefaults::openFile(file);
        Recorder recorder;
        defaults->addNoticeObserver(recorder.observer());
        // The file was left in place during openFile(), before there was an observer, so the
        // notice is handed over on registration.
        QCOMPARE(recorder.kinds(), QList{Notice::Kind::LeftInPlace});
        if (pending) {
            defaults->set(PlistValue(2), QStringLiteral("b"));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("it cannot be read")));
            QVERIFY(!defaults->synchronize());
        }

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
        QCOMPARE(defaults->notices(), QList<Notice>());
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(1));
        // In the first row b was set while the file could not be read and must survive until the
        // write succeeds, beside a = 1 from the file. In the second it was never set, so an empty
        // value is expected.
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("b")),
                 pending ? PlistValue(2) : PlistValue());
        const qsizetype toldSoFar = recorder.seen().size();
        // So far the first row has been told LeftInPlace and WriteFailed, the second LeftInPlace
        // alone; more than 2 or 1 means that the recovery was told too. The exact count is left
        // open, so the later check starts from toldSoFar.
        QVERIFY(toldSoFar > (pending ? 2 : 1));

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        defaults->set(PlistValue(3), QStringLiteral("c"));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(recorder.seen().size(), toldSoFar + 1);
        QCOMPARE(recorder.kinds().constLast(), Notice::Kind::WriteFailed);
        // The new failure stands alone, which shows that LeftInPlace was dropped and does not come
        // back with a later failure.
        QCOMPARE(defaults->notices(), QList{recorder.seen().constLast()});
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
    }

    void sharedFolderIsNoLongerToldOnceOnlyTheUserCanChangeIt_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::newRow("found by a write") << true;
        QTest::newRow("found by a read with nothing to write") << false;
    }
    void sharedFolderIsNoLongerToldOnceOnlyTheUserCanChangeIt()
    {
        // Other users can change the settings folder; the user, told so, makes it their own
        // alone. Once the suite finds that, it no longer says otherwise, and should the folder be
        // opened to others again, that is told again.
        QFETCH(bool, pending);
        const QString folder = path(QStringLiteral("shared"));
        const QString file = folder + QStringLiteral("/settings.json");
        {
            auto earlier = UserDefaults::openFile(file);
            earlier->set(PlistValue(1), QStringLiteral("a"));
            QVERIFY(earlier->synchronize());
        }
        const QByteArray native = QFile::encodeName(folder);
        QCOMPARE(::chmod(native.constData(), 0777), 0);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Other users can change the folder")));
        auto defaults = UserDefaults::openFile(file);
        Recorder recorder;
        defaults->addNoticeObserver(recorder.observer());
        QCOMPARE(recorder.kinds(), QList{Notice::Kind::SharedFolder});

        QCOMPARE(::chmod(native.constData(), 0700), 0);
        if (pending)
            defaults->set(PlistValue(2), QStringLiteral("b"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(defaults->notices(), QList<Notice>());
        // Two notices in both rows: SharedFolder, then FolderPrivate. The write in the first row
        // adds no WriteSucceeded, since no failure came before it.
        QCOMPARE(recorder.seen().size(), 2);
        QCOMPARE(recorder.kinds().constLast(), Notice::Kind::FolderPrivate);
        QCOMPARE(recorder.seen().constLast().folder, folder);
        QVERIFY(defaults->synchronize());
        QCOMPARE(recorder.seen().size(), 2);

        QCOMPARE(::chmod(native.constData(), 0777), 0);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Other users can change the folder")));
        defaults->set(PlistValue(3), QStringLiteral("c"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(recorder.kinds().constLast(), Notice::Kind::SharedFolder);
        QCOMPARE(defaults->notices().size(), 1);
        QCOMPARE(::chmod(native.constData(), 0700), 0);
    }

    void corruptFileMovedAsideIsToldToEveryLaterObserver()
    {
        const QString file = path(QStringLiteral("settings.json"));
        QVERIFY(writeAll(file, "{ not a settings file"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside to")));
        auto defaults = UserDefaults::openFile(file);
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue());

        // It happened before anyone listened; each observer hears it as it comes.
        Recorder recorder;
        defaults->addNoticeObserver(recorder.observer());
        QCOMPARE(recorder.kinds(), QList{Notice::Kind::MovedAside});
        const Notice moved = recorder.seen().constFirst();
        QVERIFY(!moved.reason.isEmpty());
        QCOMPARE(moved.filePath, file);
        QCOMPARE(corruptCopies(file).size(), 1);
        // corruptCopies() gives names within the folder, hence the filePath() call before
        // comparing with the full path in movedTo.
        QCOMPARE(moved.movedTo, m_home->filePath(corruptCopies(file).first()));
        QCOMPARE(readAll(moved.movedTo), QByteArray("{ not a settings file"));

        // Writing again does not make it untrue.
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        // Unlike WriteFailed, which a successful write ends, MovedAside goes on standing and is
        // not told a second time.
        QCOMPARE(defaults->notices(), QList{moved});
        QCOMPARE(recorder.seen().size(), 1);
    }

    void unreadableFileLeftInPlaceIsTold()
    {
        // A name so long that the ".corrupt-<timestamp>" name exceeds the file system's limit:
        // the file stays where it is.
        const QString file = path(QString(236, QLatin1Char('x')) + QStringLiteral(".json"));
        QVERIFY(writeAll(file, "precious but unreadable"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not move it aside")));
        auto defaults = UserDefaults::openFile(file);
        Recorder recorder;
        defaults->addNoticeObserver(recorder.observer());
        QCOMPARE(recorder.kinds(), QList{Notice::Kind::LeftInPlace});
        QVERIFY(!recorder.seen().constFirst().reason.isEmpty());
        QVERIFY(recorder.seen().constFirst().movedTo.isEmpty());

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read nor moved")));
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(recorder.kinds(), (QList{Notice::Kind::LeftInPlace, Notice::Kind::WriteFailed}));
        // At exit nobody is told: the observers' owners may be gone.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Could not save")));
        defaults->set(PlistValue(2), QStringLiteral("b"));
        // Destroying the suite with values still pending makes a last attempt to save, which logs
        // the critical message. The recorder is still alive here, so its unchanged count proves
        // the silence.
        defaults.reset();
        QCOMPARE(recorder.seen().size(), 2);
        QCOMPARE(readAll(file), QByteArray("precious but unreadable"));
    }

    void observerMayRemoveItselfWhileWritesFail()
    {
        const QString file = path(QStringLiteral("settings.json"));
        auto defaults = UserDefaults::openFile(file);
        defaults->set(PlistValue(0), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        int calls = 0;
        // The lambda captures token by reference because its value is known only after
        // addNoticeObserver() returns. That works since no notice stands yet: the file is already
        // read-only, but no write has been tried, so the observer is not called during
        // registration.
        UserDefaults::ObserverToken token = 0;
        token = defaults->addNoticeObserver([&](const Notice &) {
            ++calls;
            defaults->removeNoticeObserver(token);
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only")));
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY(!defaults->synchronize());
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(defaults->synchronize());
        // Without the removal the successful write would be told as a second call, as in the first
        // test.
        QCOMPARE(calls, 1);
    }
};

// The tests need no windows, so a QCoreApplication is enough. The moc file is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(tst_UserDefaultsNotices)
#include "tst_userdefaultsnotices.moc"
