/*
 * Points two stores at one JSON file and checks that they converge: a write saved by one must show
 * up in the other's values and in its didChangeExternally signal. Further tests cover saving
 * without an explicit synchronize(), from a worker thread and on destruction, and what happens
 * when the file is broken or a value is too large. init() sets up a new home before each test, so
 * sharedFile() starts from a new directory. External changes arrive through the event loop, so
 * tests that expect them poll with the QTRY macros.
 */
#include "platform/foundation/UbiquitousKeyValueStore.h"

#include "StoreTestSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using platform::PlistValue;
using Store = platform::UbiquitousKeyValueStore;

class TestUbiquitousKeyValueStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString sharedFile() const { return m_dir->filePath(QStringLiteral("cloud/shared.json")); }

    // The signal carries the change reason as argument 0 and the list of changed keys as argument
    // 1.
    static QStringList keysOf(const QSignalSpy &spy, int index)
    {
        return spy.at(index).at(1).toStringList();
    }

private Q_SLOTS:
    // Test mode moves the QStandardPaths writable locations away from the user's real ones. It
    // must be on before defaultStore() is first asked for.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_dir = storetest::freshHome();
        QVERIFY(m_dir->isValid());
    }

    // Takes the two stores through three rounds of writing, alternating the writer, with a value
    // check and a signal check in each.
    void twoStoresConvergeAndTheOtherIsTold()
    {
        Store first(sharedFile());
        Store second(sharedFile());
        // Both spies are attached before the first write, so no signal can slip past them.
        QSignalSpy secondSpy(&second, &Store::didChangeExternally);
        QSignalSpy firstSpy(&first, &Store::didChangeExternally);

        first.set(PlistValue(QStringLiteral("blue")), QStringLiteral("colour"));
        first.set(PlistValue(3), QStringLiteral("count"));
        QVERIFY(first.synchronize());

        // The macro runs the event loop while it waits, up to 5 seconds, which gives second the
        // chance to notice the file.
        QTRY_VERIFY_WITH_TIMEOUT(secondSpy.size() >= 1, 5000);
        const QVariantList args = secondSpy.takeFirst();
        QCOMPARE(args.at(0).value<Store::ChangeReason>(), Store::ChangeReason::ServerChange);
        // Both writes were saved by one synchronize(), so one signal names both keys. The list
        // comparison also fixes their order.
        QCOMPARE(args.at(1).toStringList(),
                 (QStringList{QStringLiteral("colour"), QStringLiteral("count")}));
        QCOMPARE(second.object(QStringLiteral("colour")), PlistValue(QStringLiteral("blue")));
        QCOMPARE(second.object(QStringLiteral("count")), PlistValue(3));

        // The writer is not told about its own change.
        QCOMPARE(firstSpy.size(), 0);

        // And back the other way, including a removal, after the file was replaced atomically
        // (the watch on the replaced file must have been renewed).
        second.removeObject(QStringLiteral("count"));
        second.set(PlistValue(true), QStringLiteral("flag"));
        QVERIFY(second.synchronize());
        QTRY_VERIFY_WITH_TIMEOUT(firstSpy.size() >= 1, 5000);
        // firstSpy was still empty after the first round, so index 0 is the signal for this one. A
        // removed key is reported just like a new one.
        QCOMPARE(keysOf(firstSpy, 0),
                 (QStringList{QStringLiteral("count"), QStringLiteral("flag")}));
        QCOMPARE(first.dictionaryRepresentation(), second.dictionaryRepresentation());
        // An absent key reads as a default-constructed PlistValue.
        QCOMPARE(first.object(QStringLiteral("count")), PlistValue());

        // A third round proves the watch survives more than one replacement.
        secondSpy.clear();
        // The second round removed count, so this write adds it anew. Clearing the spy first makes
        // index 0 below this round's signal.
        first.set(PlistValue(4u), QStringLiteral("count"));
        QVERIFY(first.synchronize());
        QTRY_VERIFY_WITH_TIMEOUT(secondSpy.size() >= 1, 5000);
        QCOMPARE(keysOf(secondSpy, 0), QStringList{QStringLiteral("count")});
        QCOMPARE(second.object(QStringLiteral("count")), PlistValue(4u));
    }

    // Both stores set k before either has saved. first saves 2, yet second keeps reading its own
    // 1, and its later save replaces the 2 in the file.
    void localChangesWinOverPendingExternalOnes()
    {
        Store first(sharedFile());
        Store second(sharedFile());
        second.set(PlistValue(1), QStringLiteral("k"));
        first.set(PlistValue(2), QStringLiteral("k"));
        QVERIFY(first.synchronize());
        // The watcher of `second` may fire now; its own unsaved value must stay.
        QCoreApplication::processEvents();
        QCOMPARE(second.object(QStringLiteral("k")), PlistValue(1));
        QVERIFY(second.synchronize());
        // first has nothing unsaved for k any more, so it must accept the 1 from the file.
        QTRY_COMPARE_WITH_TIMEOUT(first.object(QStringLiteral("k")), PlistValue(1), 5000);
    }

    // Nobody calls synchronize() here, so the store has to save by itself. The wait below runs the
    // event loop for both the saving and the watching side.
    void writesFollowWithoutAnExplicitSynchronize()
    {
        Store first(sharedFile());
        Store second(sharedFile());
        QSignalSpy spy(&second, &Store::didChangeExternally);
        first.set(PlistValue(QStringLiteral("later")), QStringLiteral("k"));
        QTRY_COMPARE_WITH_TIMEOUT(second.object(QStringLiteral("k")),
                                  PlistValue(QStringLiteral("later")), 5000);
        QVERIFY(spy.size() >= 1);
    }

    // Calls set() and synchronize() on a thread other than the one that created the store.
    void writesFromAnotherThreadReachTheOtherStore()
    {
        Store first(sharedFile());
        Store second(sharedFile());
        QSignalSpy spy(&second, &Store::didChangeExternally);
        // The lambda holds first by reference, so the thread must end before first goes out of
        // scope. The test's own thread is blocked in wait() meanwhile, so synchronize() must
        // finish without help from its event loop.
        std::unique_ptr<QThread> worker(QThread::create([&first] {
            for (int i = 0; i < 100; ++i)
                first.set(PlistValue(i), QStringLiteral("k%1").arg(i % 10));
            // As the cloud synchronisation does from its background queue.
            first.synchronize();
        }));
        worker->start();
        QVERIFY(worker->wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(second.dictionaryRepresentation().size(), 10, 5000);
        // i % 10 spreads the 100 writes over k0 to k9. k9 is written at 9, 19 and so on up to 99,
        // so 99 must be what remains.
        QCOMPARE(second.object(QStringLiteral("k9")), PlistValue(99));
        QVERIFY(spy.size() >= 1);
    }

    void pendingWritesReachTheFileWhenTheStoreGoes()
    {
        {
            // No event loop runs between set() and the end of the block, so a delayed save would
            // get no turn. The value has to be in the file once the destructor is done.
            Store store(sharedFile());
            store.set(PlistValue(9), QStringLiteral("k"));
        }
        Store reader(sharedFile());
        QCOMPARE(reader.object(QStringLiteral("k")), PlistValue(9));
    }

    void unreadableSharedFileIsMovedAside()
    {
        // QFile::open() does not create missing parent directories, so the folder is made first.
        QDir().mkpath(QFileInfo(sharedFile()).absolutePath());
        {
            // The inner block closes the file, so the text is on disk before the store opens it.
            QFile f(sharedFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a store");
        }
        // The expected warning must be announced before the call that prints it. The test also
        // fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        Store store(sharedFile());
        QCOMPARE(store.dictionaryRepresentation(), PlistValue::Dictionary{});
        const QFileInfo info(sharedFile());
        // The broken file is kept under its old name plus a .corrupt- suffix, so its content is
        // not lost. Exactly one copy may appear.
        const QStringList copies =
            info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        store.set(PlistValue(1), QStringLiteral("k"));
        QVERIFY(store.synchronize());
        QCOMPARE(Store(sharedFile()).object(QStringLiteral("k")), PlistValue(1));
    }

    void valueTooLargeToStoreStaysAndHoldsBackNoOther()
    {
        Store store(sharedFile());
        // Over 9.4 million characters, which is above the size the store accepts for one value.
        const PlistValue huge(QString(9 * 1024 * 1024, QLatin1Char('x')));
        store.set(huge, QStringLiteral("huge"));
        store.set(PlistValue(1), QStringLiteral("small"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("storing \"huge\" .* more than")));
        // The result is false because huge was left out, although small was written in the same
        // call. The new stores below read the file itself to show both.
        QVERIFY(!store.synchronize());
        QCOMPARE(Store(sharedFile()).object(QStringLiteral("small")), PlistValue(1));
        QCOMPARE(Store(sharedFile()).object(QStringLiteral("huge")), PlistValue());
        // Kept here, and still pending.
        QCOMPARE(store.object(QStringLiteral("huge")), huge);
        // Setting a default PlistValue removes the key. With huge gone nothing is held back, so
        // the next synchronize() succeeds.
        store.set(PlistValue(), QStringLiteral("huge"));
        QVERIFY(store.synchronize());
        QCOMPARE(store.object(QStringLiteral("huge")), PlistValue());
    }

    void fileBrokenUnderARunningStoreLosesNoValue()
    {
        // Another program leaves a broken file while a value too large to store is pending: the
        // write moves it aside and writes every other value held here, which all stay.
        Store store(sharedFile());
        // a and b are saved here and so no longer pending. They can only return to the file later
        // from the copy this store holds in memory.
        store.set(PlistValue(1), QStringLiteral("a"));
        store.set(PlistValue(2), QStringLiteral("b"));
        QVERIFY(store.synchronize());
        {
            QFile f(sharedFile());
            // Overwrites the file in place. No event loop runs before synchronize(), so it is the
            // save that comes upon the broken content.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("broken by another program");
        }
        const PlistValue huge(QString(9 * 1024 * 1024, QLatin1Char('x')));
        store.set(huge, QStringLiteral("huge"));
        store.set(PlistValue(3), QStringLiteral("c"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("storing \"huge\" .* more than")));
        QVERIFY(!store.synchronize());
        const PlistValue::Dictionary expected{{QStringLiteral("a"), PlistValue(1)},
                                              {QStringLiteral("b"), PlistValue(2)},
                                              {QStringLiteral("c"), PlistValue(3)}};
        // a and b come from memory, c from the pending writes, and huge is missing because it was
        // refused.
        QCOMPARE(Store(sharedFile()).dictionaryRepresentation(), expected);
        QCOMPARE(store.object(QStringLiteral("huge")), huge);

        store.set(PlistValue(), QStringLiteral("huge"));
        QVERIFY(store.synchronize());
        QCOMPARE(store.dictionaryRepresentation(), expected);
        QCOMPARE(Store(sharedFile()).dictionaryRepresentation(), expected);
    }

    // Repeated calls must return the same object, hence the comparison of addresses.
    void defaultStoreLivesUnderTheConfigLocation()
    {
        Store &store = Store::defaultStore();
        QCOMPARE(&store, &Store::defaultStore());
        QVERIFY(store.filePath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    }
};

// Creates a QCoreApplication, which supplies the event loop without needing a display. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUbiquitousKeyValueStore)
#include "tst_ubiquitouskeyvaluestore.moc"
