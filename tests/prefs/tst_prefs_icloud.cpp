// Cloud synchronisation between local suites and the shared cloud store stand-in.

#include "PrefsTestSupport.h"

#include "prefs/Prefs+iCloud.h"

#include <QLoggingCategory>
#include <QTest>

using namespace prefs_test;
using Prefs::iCloudSynchronizer;
using Prefs::Key;
using Prefs::Object;
using Prefs::ObjectList;
using Source = Prefs::iCloud::DataSource;

namespace {
/// Turns the cloud synchronisation's debug messages on and collects them while alive.
class CloudLog
{
public:
    CloudLog()
    {
        current = this;
        previous = qInstallMessageHandler(capture);
        QLoggingCategory::setFilterRules(QStringLiteral("Prefs.iCloud.debug=true"));
        Prefs::iCloud::setDebugLoggingEnabled(true);
    }
    ~CloudLog()
    {
        Prefs::iCloud::setDebugLoggingEnabled(false);
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard guard(mutex);
        return collected;
    }

private:
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (current && QByteArray(context.category) == "Prefs.iCloud") {
            std::lock_guard guard(current->mutex);
            current->collected.append(message);
        }
    }
    static inline CloudLog *current = nullptr;
    QtMessageHandler previous = nullptr;
    mutable std::mutex mutex;
    QStringList collected;
};

bool finishes(const platform::Task<void> &task)
{
    return QTest::qWaitFor([&] { return task.isFinished(); }, 5000);
}

QDateTime at(qint64 secondsFromNow)
{
    return QDateTime::currentDateTimeUtc().addSecs(secondsFromNow);
}
} // namespace

class TestPrefsICloud : public QObject
{
    Q_OBJECT

    PrivateHome home;
    QTemporaryDir files;
    std::shared_ptr<platform::UserDefaults> local;
    std::unique_ptr<platform::UbiquitousKeyValueStore> remote;
    std::unique_ptr<iCloudSynchronizer> sync;
    int sharedFiles = 0;

    QString newSharedFile()
    {
        return files.filePath(QStringLiteral("cloud-%1.json").arg(sharedFiles++));
    }

    void setRemote(const QString &name, const QDateTime &when, const Object &value)
    {
        remote->set(Object(ObjectList{Object(when), value}), name);
    }

private Q_SLOTS:
    void init()
    {
        local = freshSuite(files);
        remote = std::make_unique<platform::UbiquitousKeyValueStore>(newSharedFile());
        sync = std::make_unique<iCloudSynchronizer>(*remote);
    }
    void cleanup()
    {
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        sync.reset();
        remote.reset();
        Prefs::iCloud::setDebugLoggingEnabled(false);
    }

    void direction_data()
    {
        QTest::addColumn<int>("localOffset"); // seconds from now; 0 means absent
        QTest::addColumn<int>("remoteOffset");
        QTest::addColumn<int>("expected"); // -1 none, 0 local, 1 remote
        QTest::newRow("neither side has a timestamp") << 0 << 0 << -1;
        QTest::newRow("only local") << -10 << 0 << 0;
        QTest::newRow("only remote") << 0 << -10 << 1;
        QTest::newRow("equal timestamps choose remote") << -10 << -10 << 1;
        QTest::newRow("local later") << -5 << -10 << 0;
        QTest::newRow("remote later") << -10 << -5 << 1;
    }
    void direction()
    {
        QFETCH(int, localOffset);
        QFETCH(int, remoteOffset);
        QFETCH(int, expected);
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        Key<int> key(QStringLiteral("n"), 0, local);
        if (localOffset)
            local->set(Object(base.addSecs(localOffset)),
                       QStringLiteral("n__DEFAULTS__synchronizeTimestamp"));
        if (remoteOffset)
            setRemote(QStringLiteral("n"), base.addSecs(remoteOffset), Object(1));
        const auto source = sync->latestDataSource(key);
        QCOMPARE(source ? int(*source) : -1, expected);
    }

    void localChangeIsPushedInItsStoredForm()
    {
        Key<Record> key(QStringLiteral("profile"), Record{}, local);
        sync->add(key.clone());
        key.set(Record{3, QUrl(QStringLiteral("https://x")), std::nullopt, 0.5});
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        const Object entry = remote->object(QStringLiteral("profile"));
        QVERIFY(entry.isArray());
        QCOMPARE(entry.array().size(), 2);
        QVERIFY(entry.array().at(0).isDate());
        QCOMPARE(entry.array().at(1), Object(R"({"a":3,"ratio":0.5,"url":"https:\/\/x"})"));
        // The local timestamp is the push's own start time, the one the remote entry carries.
        QCOMPARE(local->object(QStringLiteral("profile__DEFAULTS__synchronizeTimestamp")),
                 entry.array().at(0));
    }

    void addingTwiceAddsOnce()
    {
        Key<int> key(QStringLiteral("n"), 0, local);
        sync->add(key.clone());
        sync->add(Key<int>(QStringLiteral("n"), 0, local).clone());
        QCOMPARE(sync->keys().size(), 1);
    }

    void addingADefaultValuedKeyCopiesANewerRemoteValue()
    {
        setRemote(QStringLiteral("n"), at(-5), Object(42));
        Key<int> key(QStringLiteral("n"), 0, local);
        sync->add(key.clone());
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(key.get(), 42);
    }

    void addingADefaultValuedKeyWithLaterLocalTimestampCopiesNothing()
    {
        setRemote(QStringLiteral("n"), at(-50), Object(42));
        local->set(Object(at(-5)), QStringLiteral("n__DEFAULTS__synchronizeTimestamp"));
        Key<int> key(QStringLiteral("n"), 0, local);
        sync->add(key.clone());
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(key.get(), 0);
        QCOMPARE(remote->object(QStringLiteral("n")).array().at(1), Object(42));
    }

    void keyWithoutTimestampsIsAbortedAndLogged()
    {
        CloudLog log;
        Key<int> key(QStringLiteral("lonely"), 0, local);
        key.set(3);
        sync->add(key.clone());
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("[Prefs.iCloud] Aborting key 'lonely' ")});
        QVERIFY(remote->object(QStringLiteral("lonely")).isAbsent());
    }

    void debugMessagesOfOnePush()
    {
        CloudLog log;
        Key<QString> key(QStringLiteral("s"), QString(), local);
        sync->add(key.clone());
        key.set(QStringLiteral("v"));
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(
            log.lines(),
            (QStringList{
                QStringLiteral("[Prefs.iCloud] Try synchronizing key 's' from local"),
                QStringLiteral("[Prefs.iCloud] Synchronizing key 's' with value \"v\" from local"),
                QStringLiteral("[Prefs.iCloud] Complete synchronization key 's' from local")}));
    }

    void removedKeyIsNoLongerPushed()
    {
        Key<int> key(QStringLiteral("n"), 0, local);
        sync->add(key.clone());
        key.set(1);
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        sync->remove(key);
        QVERIFY(sync->keys().isEmpty());
        key.set(2);
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(remote->object(QStringLiteral("n")).array().at(1), Object(1));
        sync->add(key.clone()); // observed again, exactly once
        key.set(3);
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(remote->object(QStringLiteral("n")).array().at(1), Object(3));
    }

    void removedLocalValueRemovesTheRemoteEntry()
    {
        Key<int> key(QStringLiteral("n"), local, false, [] { return 0; });
        sync->add(key.clone());
        key.set(1);
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QVERIFY(remote->object(QStringLiteral("n")).isArray());
        key.reset();
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QVERIFY(remote->object(QStringLiteral("n")).isAbsent());
    }

    void remoteChangeIsPulledAndNotSentBack()
    {
        Key<QString> key(QStringLiteral("s"), QString(), local);
        sync->add(key.clone());
        const QDateTime when = at(60);
        setRemote(QStringLiteral("s"), when, Object("remote"));
        sync->handleRemoteChange(
            {Prefs::iCloud::didChangeExternallyNotification,
             QVariantMap{{Prefs::iCloud::changedKeysKey, QStringList{QStringLiteral("s")}}}});
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(key.get(), QStringLiteral("remote"));
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(remote->object(QStringLiteral("s")).array().at(0),
                 Object(when));           // not pushed back
        key.set(QStringLiteral("later")); // the next local change is sent
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(remote->object(QStringLiteral("s")).array().at(1), Object("later"));
    }

    void ignoredRemoteNotifications_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("changedKeys");
        QTest::newRow("another notification")
            << QStringLiteral("SomethingElse") << QVariant(QStringList{QStringLiteral("s")});
        QTest::newRow("changed keys of another type")
            << Prefs::iCloud::didChangeExternallyNotification << QVariant(42);
        QTest::newRow("a name no added key has") << Prefs::iCloud::didChangeExternallyNotification
                                                 << QVariant(QStringList{QStringLiteral("other")});
    }
    void ignoredRemoteNotifications()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, changedKeys);
        Key<QString> key(QStringLiteral("s"), QStringLiteral("local"), local);
        sync->add(key.clone());
        setRemote(QStringLiteral("s"), at(60), Object("remote"));
        sync->handleRemoteChange({name, QVariantMap{{Prefs::iCloud::changedKeysKey, changedKeys}}});
        sync->handleRemoteChange({Prefs::iCloud::didChangeExternallyNotification, std::nullopt});
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(key.get(), QStringLiteral("local"));
    }

    void remoteEntryWithOnlyADateCopiesNothing()
    {
        Key<int> key(QStringLiteral("n"), 5, local);
        remote->set(Object(ObjectList{Object(at(-5))}), QStringLiteral("n"));
        QCOMPARE(sync->latestDataSource(key), std::optional(Source::remote));
        sync->add(key.clone());
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(key.get(), 5);
    }

    void localWriteDuringAPullIsKeptAndPushed()
    {
        Key<QString> key(QStringLiteral("s"), QStringLiteral("start"), local);
        sync->add(key.clone());
        setRemote(QStringLiteral("s"), at(3600), Object("remote"));
        sync->handleRemoteChange(
            {Prefs::iCloud::didChangeExternallyNotification,
             QVariantMap{{Prefs::iCloud::changedKeysKey, QStringList{QStringLiteral("s")}}}});
        // The user writes before the pulled value reaches the GUI thread.
        key.set(QStringLiteral("user"));
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QVERIFY(finishes(sync->waitUntilSynchronized()));
        QCOMPARE(key.get(), QStringLiteral("user"));
        QCOMPARE(remote->object(QStringLiteral("s")).array().at(1), Object("user"));
    }

    void twoMachinesOnOneSharedStoreConvergeOnTheLaterChange()
    {
        const QString shared = newSharedFile();
        platform::UbiquitousKeyValueStore cloudA(shared);
        platform::UbiquitousKeyValueStore cloudB(shared);
        auto localA = freshSuite(files);
        auto localB = freshSuite(files);
        iCloudSynchronizer syncA(cloudA);
        iCloudSynchronizer syncB(cloudB);
        Key<QString> keyA(QStringLiteral("theme"), QStringLiteral("light"), localA);
        Key<QString> keyB(QStringLiteral("theme"), QStringLiteral("light"), localB);
        syncA.add(keyA.clone());
        syncB.add(keyB.clone());

        keyA.set(QStringLiteral("dark"));
        QTRY_COMPARE_WITH_TIMEOUT(keyB.get(), QStringLiteral("dark"), 10000);

        keyB.set(QStringLiteral("sepia"));
        QTRY_COMPARE_WITH_TIMEOUT(keyA.get(), QStringLiteral("sepia"), 10000);
        QVERIFY(finishes(syncA.waitUntilSynchronized()));
        QVERIFY(finishes(syncB.waitUntilSynchronized()));
        QCOMPARE(keyB.get(), QStringLiteral("sepia"));
    }

    void keyWithCloudFlagJoinsTheSharedSynchroniser()
    {
        Key<int> key(QStringLiteral("cloudFlag"), 0, local, true);
        const auto keys = Prefs::iCloud::keys();
        QVERIFY(std::any_of(keys.cbegin(), keys.cend(), [&](const auto &k) { return *k == key; }));
        Prefs::iCloud::remove(key);
        QVERIFY(Prefs::iCloud::keys().isEmpty());
        QVERIFY(finishes(Prefs::iCloud::waitUntilSynchronized()));
    }
};

QTEST_GUILESS_MAIN(TestPrefsICloud)
#include "tst_prefs_icloud.moc"
