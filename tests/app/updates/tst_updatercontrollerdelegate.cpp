/*
 * Checks how UpdaterControllerDelegate turns the stored update channel into the set of channels an
 * updater may use. Express gives a set holding "express", while Standard, an unset value or an
 * unreadable one gives an empty set. The first tests ask the delegate directly; the last one runs
 * two real checks on a local feed and reads the versions found from the driver's log.
 */
#include "app/core/SettingsKeys.h"
#include "app/updates/UpdaterControllerDelegate.h"
#include "platform/updater/Updater.h"

#include "UpdaterTestSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace testsupport;

class TestUpdaterControllerDelegate : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Before the store is first touched, so that it lives in the private home.
        m_home = std::make_unique<IsolatedHome>();
    }

    // The store is shared by the test functions, so a channel left behind by one would change what
    // the next one sees.
    void cleanup() { Prefs::Keys::updateChannel().reset(); }

    void allowedChannelsFollowTheStoredChannel()
    {
        QTemporaryDir dir;
        updater::Updater updater(configuration(QUrl(), dir), nullptr, nullptr);
        UpdaterControllerDelegate delegate;

        QCOMPARE(delegate.allowedChannelsForUpdater(updater), QSet<QString>());
        Prefs::Keys::updateChannel().set(UpdateChannel::Express);
        QCOMPARE(delegate.allowedChannelsForUpdater(updater),
                 QSet<QString>{QStringLiteral("express")});
        Prefs::Keys::updateChannel().set(UpdateChannel::Standard);
        QCOMPARE(delegate.allowedChannelsForUpdater(updater), QSet<QString>());
    }

    void unreadableStoredChannelMeansStandard()
    {
        QTemporaryDir dir;
        updater::Updater updater(configuration(QUrl(), dir), nullptr, nullptr);
        UpdaterControllerDelegate delegate;
        // Goes past the typed key and writes to its suite directly, because the typed set() takes
        // an UpdateChannel and could not store this text, which has quotation marks inside it.
        Prefs::Keys::updateChannel().suite()->set(
            platform::PlistValue(QStringLiteral("\"Express\"")), QStringLiteral("updateChannel"));
        QCOMPARE(delegate.allowedChannelsForUpdater(updater), QSet<QString>());
    }

    void choosingExpressCountsFromTheNextCheck()
    {
        QTemporaryDir dir;
        const QString feedPath = dir.filePath(QStringLiteral("appcast.xml"));
        QFile feed(feedPath);
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write(appcast(
            {{QStringLiteral("1.3")}, {QStringLiteral("1.4b1"), {}, QStringLiteral("express")}}));
        feed.close();

        auto log = std::make_shared<DriverLog>();
        UpdaterControllerDelegate delegate;
        updater::Updater updater(configuration(QUrl::fromLocalFile(feedPath), dir),
                                 std::make_unique<RecordingDriver>(log), &delegate);
        QSignalSpy finished(&updater, &updater::Updater::checkFinished);
        updater.startUpdater();

        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        Prefs::Keys::updateChannel().set(UpdateChannel::Express);
        // Same updater and same delegate as in the first check: the new channel has to be picked
        // up without rebuilding either. The first check finds 1.3 although 1.4b1 is in the feed,
        // the second finds 1.4b1.
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);

        QCOMPARE(log->found.size(), 2);
        QCOMPARE(log->found.at(0).version, QStringLiteral("1.3"));
        QCOMPARE(log->found.at(1).version, QStringLiteral("1.4b1"));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterControllerDelegate)
#include "tst_updatercontrollerdelegate.moc"
