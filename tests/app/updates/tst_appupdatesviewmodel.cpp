/*
 * Follows an AppUpdatesViewModel through the states of its Updater: not started, idle, checking,
 * idle again, and with no feed. The view model takes the current value when it is built and
 * signals later changes, also when the updater lives in another thread. Tests that must catch a
 * check in progress put the FeedServer in Hold mode, wait until the request is held, and then call
 * release().
 */
#include "app/updates/AppUpdatesViewModel.h"
#include "platform/updater/Updater.h"

#include "UpdaterTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace testsupport;

class TestAppUpdatesViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<IsolatedHome>(); }

    void enabledAtOnceWhenTheUpdaterCanCheck()
    {
        FeedServer server;
        QTemporaryDir dir;
        updater::Updater updater(configuration(server.url(), dir), nullptr, nullptr);
        updater.startUpdater();
        AppUpdatesViewModel model(&updater);
        // No event-loop turn: the current value arrives with the view model.
        QVERIFY(model.canCheckForUpdates());
    }

    void disabledWhileACheckRuns()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        server.setMode(FeedServer::Mode::Hold);
        QTemporaryDir dir;
        updater::Updater updater(configuration(server.url(), dir), nullptr, nullptr);
        AppUpdatesViewModel model(&updater);
        QSignalSpy changes(&model, &AppUpdatesViewModel::canCheckForUpdatesChanged);
        QVERIFY(!model.canCheckForUpdates()); // not started yet

        updater.startUpdater();
        QVERIFY(model.canCheckForUpdates());
        updater.checkForUpdates();
        QVERIFY(!model.canCheckForUpdates());
        // The check stays in progress while the server holds its request, so release() has to wait
        // until that request has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, 10000);
        server.release();
        QTRY_VERIFY_WITH_TIMEOUT(model.canCheckForUpdates(), 10000);
        // Start gives true, the check false, its end true. The false read before startUpdater()
        // was there from the beginning and is not signalled.
        QCOMPARE(changes.size(), 3);
    }

    void withoutFeedStaysEnabledToSayWhy()
    {
        // The command answers that this build cannot check, as the settings page's button does.
        QTemporaryDir dir;
        updater::Updater updater(configuration(QUrl(), dir), nullptr, nullptr);
        updater.startUpdater();
        AppUpdatesViewModel model(&updater);
        QVERIFY(model.canCheckForUpdates());
    }

    void changesMadeOnAnotherThreadArriveOnTheGuiThread()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        server.setMode(FeedServer::Mode::Hold);
        QTemporaryDir dir;

        QThread worker;
        worker.start();
        auto *updater = new updater::Updater(configuration(server.url(), dir), nullptr, nullptr);
        updater->moveToThread(&worker);

        AppUpdatesViewModel model(updater);
        QList<bool> values;
        QList<QThread *> threads;
        // A direct connection runs the lambda in the thread that emits, so currentThread() tells
        // where the signal came from. An automatic connection would be queued to the model's
        // thread and hide an emission from the worker.
        connect(
            &model, &AppUpdatesViewModel::canCheckForUpdatesChanged, &model,
            [&](bool value) {
                values.append(value);
                threads.append(QThread::currentThread());
            },
            Qt::DirectConnection);

        // Blocking calls make the order certain: the updater has started before the check is
        // requested.
        QMetaObject::invokeMethod(updater, &updater::Updater::startUpdater,
                                  Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(updater, &updater::Updater::checkForUpdates,
                                  Qt::BlockingQueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, 10000);
        server.release();
        QTRY_COMPARE_WITH_TIMEOUT(values.size(), 3, 10000);

        QCOMPARE(values, (QList<bool>{true, false, true}));
        for (QThread *thread : std::as_const(threads))
            QCOMPARE(thread, QCoreApplication::instance()->thread());
        QVERIFY(model.canCheckForUpdates());

        // The updater is deleted in the thread it lives in, and before quit(): once the worker's
        // event loop has ended, a blocking call would wait forever.
        QMetaObject::invokeMethod(
            updater, [updater] { delete updater; }, Qt::BlockingQueuedConnection);
        worker.quit();
        QVERIFY(worker.wait(10000));
    }
};

QTEST_GUILESS_MAIN(TestAppUpdatesViewModel)
#include "tst_appupdatesviewmodel.moc"
