/*
 * Tests the updater from its settings to the answer it gives, without showing a window. A typical
 * test sets up a loopback feed server, builds a Rig around a configuration for it, starts the
 * updater, asks for a check and waits until checkFinished has arrived. It then compares three
 * records: what the driver was told, the result in the signal, and the requests the server saw. An
 * updater has to be started before it will check, and settings meant to be found at start are
 * written into the configuration's defaults before the Rig takes it over.
 */
#include "platform/foundation/BundleInfo.h"
#include "platform/updater/StandardUpdaterController.h"
#include "platform/updater/Updater.h"

#include "UpdaterBuildConfig.h"
#include "UpdaterTestSupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace testsupport;
using updater::CheckResult;
using updater::Updater;

namespace {

// An upper limit and not a delay: the waiting macros return as soon as their condition holds, so a
// large value costs time only when a test fails.
constexpr int waitMs = 10000;

/// An updater with a recording driver, its log and its settings.
struct Rig
{
    // Shared with the driver, which the updater owns, so the record can still be read after the
    // updater has been destroyed.
    std::shared_ptr<DriverLog> log = std::make_shared<DriverLog>();
    // Declared before the updater, so it is destroyed after it. The updater is given its address,
    // which also means that a Rig has to stay where it was built.
    ChannelDelegate delegate;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<QSignalSpy> finished;

    explicit Rig(Updater::Configuration config)
    {
        updater = std::make_unique<Updater>(std::move(config),
                                            std::make_unique<RecordingDriver>(log), &delegate);
        // Connected before a test can start anything, because checkFinished may already be emitted
        // inside checkForUpdates(), as happens when no usable feed is set.
        finished = std::make_unique<QSignalSpy>(updater.get(), &Updater::checkFinished);
    }
    // Gives the argument of the latest checkFinished, or a default-made result when none has
    // arrived. Wait for the signal first, or that default is mistaken for an answer.
    CheckResult lastResult() const
    {
        return finished->isEmpty() ? CheckResult{} : finished->last().first().value<CheckResult>();
    }
};

// Returns an empty path when the file cannot be opened, which the caller has to check. The bytes
// are flushed when the QFile goes out of scope, so the feed is complete once the path is returned.
QString writeFeedFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("appcast.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(bytes);
    return path;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Created once before the first test and held by the test object, so it stays in force for
        // the whole run.
        m_home = std::make_unique<IsolatedHome>();
        // The signal spy keeps the signal's argument in a QVariant, for which the result type has
        // to be known to Qt's meta-type system.
        qRegisterMetaType<updater::CheckResult>();
    }

    void userCheckReportsTheNewestEligibleRelease_data()
    {
        QTest::addColumn<QList<FeedItem>>("items");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<QString>("expected"); // empty: up to date

        // One feed for three rows: the highest version, 1.5, is on a channel that none of them
        // allows, so choosing simply the highest version fails in each.
        const QList<FeedItem> channelled{{QStringLiteral("1.3"), QStringLiteral("1.3 (stable)")},
                                         {QStringLiteral("1.4b2"), {}, QStringLiteral("express")},
                                         {QStringLiteral("1.5"), {}, QStringLiteral("nightly")}};
        QTest::newRow("newer on the default channel")
            << channelled << "1.2" << QStringList() << "1.3";
        // Allowing a channel adds to the default one. Both 1.3 and 1.4b2 are now eligible and the
        // higher wins, while 1.5 on nightly stays out.
        QTest::newRow("express release once express is allowed")
            << channelled << "1.2" << QStringList{"express"} << "1.4b2";
        QTest::newRow("up to date on the default channel")
            << channelled << "1.3" << QStringList() << "";
        // The parts compare as numbers: 10 is above 9, although as text "1.10" sorts before
        // "1.9.4".
        QTest::newRow("dotted versions: 1.10 above 1.9")
            << QList<FeedItem>{{QStringLiteral("1.9.4")}, {QStringLiteral("1.10")}} << "1.9.3"
            << QStringList() << "1.10";
        // With 2.0b4 running, 2.0b1 is older and 2.0 is newer, so a suffix ranks a version below
        // the same number without one.
        QTest::newRow("suffixes: the release above a running beta")
            << QList<FeedItem>{{QStringLiteral("2.0")}, {QStringLiteral("2.0b1")}} << "2.0b4"
            << QStringList() << "2.0";
        QTest::newRow("suffixes: a beta is below its running release")
            << QList<FeedItem>{{QStringLiteral("2.0b1")}} << "2.0" << QStringList() << "";
    }

    void userCheckReportsTheNewestEligibleRelease()
    {
        QFETCH(QList<FeedItem>, items);
        QFETCH(QString, running);
        QFETCH(QStringList, channels);
        QFETCH(QString, expected);

        FeedServer server;
        QVERIFY(server.isListening());
        server.setResponse(appcast(items));
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir, running));
        // Set after the updater was built and still in time, since the delegate is asked during
        // the check and not at construction.
        rig.delegate.channels = QSet<QString>(channels.begin(), channels.end());
        rig.updater->startUpdater();
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);

        QVERIFY(rig.log->errors.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(rig.log->upToDate, 1);
            QVERIFY(rig.log->found.isEmpty());
            QCOMPARE(rig.lastResult().outcome, CheckResult::Outcome::UpToDate);
        } else {
            QCOMPARE(rig.log->upToDate, 0);
            QCOMPARE(rig.log->found.size(), 1);
            // Compares the version that decides the order, not the one for display: the first row
            // expects "1.3" although that item is displayed as "1.3 (stable)".
            QCOMPARE(rig.log->found.first().version, expected);
            QCOMPARE(rig.lastResult().outcome, CheckResult::Outcome::UpdateFound);
        }
        // One check asks the delegate once, whatever the number of items in the feed.
        QCOMPARE(rig.delegate.calls, 1);
    }

    void failuresAreReportedAndNeverUpToDate_data()
    {
        QTest::addColumn<QString>("setup");
        // Only a part of the message is given here; the test looks for it anywhere in the error
        // text.
        QTest::addColumn<QString>("reason");
        QTest::newRow("malformed XML") << "malformed"
                                       << "not well-formed XML";
        QTest::newRow("HTML page instead of a feed") << "html"
                                                     << "web page";
        QTest::newRow("unreachable server") << "unreachable"
                                            << "refused the connection";
        QTest::newRow("slow server") << "slow"
                                     << "did not answer within";
        QTest::newRow("HTTP 404") << "404"
                                  << "HTTP status 404 (Not Found)";
        // The body is a valid feed that would count as up to date, so this row fails if the body
        // is read without regard to the status.
        QTest::newRow("HTTP 500 with a feed body") << "500"
                                                   << "HTTP status 500";
        QTest::newRow("feed larger than the limit") << "large"
                                                    << "larger than";
        QTest::newRow("empty answer") << "empty"
                                      << "empty";
        QTest::newRow("missing feed file") << "missing file"
                                           << "does not exist";
        // A redirect's failure is the redirect's, not the status line of the answer that asked
        // for it ("HTTP status 302").
        QTest::newRow("redirect loop") << "redirect loop"
                                       << "the server redirected too many times";
        QTest::newRow("redirect to a local file")
            << "redirect to file"
            << "the server redirected to \u201cfile:///etc/passwd\u201d, which is not an http "
               "or https address";
        // The port is known only at run time, so %1 is replaced in the test with the address that
        // was really used.
        QTest::newRow("redirect to a closed port") << "redirect to closed port"
                                                   << "the server %1 refused the connection";
        QTest::newRow("redirect to a missing page") << "redirect to missing page"
                                                    << "HTTP status 404 (Not Found)";
    }

    void failuresAreReportedAndNeverUpToDate()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);

        FeedServer server;
        QTemporaryDir dir;
        QUrl feed = server.url();
        // Offers only 1.0, which an accepted check reports as up to date. A case that wrongly gets
        // through therefore shows as "up to date" and not as some other failure.
        const QByteArray goodFeed = appcast({{QStringLiteral("1.0")}});
        if (setup == u"malformed")
            server.setResponse(goodFeed.left(goodFeed.size() - 20));
        else if (setup == u"html")
            server.setResponse("<!DOCTYPE html><html><head><title>Not here</title></head>"
                               "<body><p>Moved<br></body></html>",
                               200, "text/html");
        else if (setup == u"unreachable")
            feed = FeedServer::unreachableUrl();
        else if (setup == u"slow")
            server.setMode(FeedServer::Mode::Silent);
        else if (setup == u"404")
            server.setResponse("<html>no</html>", 404, "text/html");
        else if (setup == u"500")
            server.setResponse(goodFeed, 500);
        else if (setup == u"large")
            server.setResponse(goodFeed + QByteArray(64 * 1024, ' '));
        else if (setup == u"empty")
            server.setResponse(QByteArray());
        else if (setup == u"missing file")
            feed = QUrl::fromLocalFile(dir.filePath(QStringLiteral("nowhere/appcast.xml")));
        else if (setup == u"redirect loop")
            server.setRedirect("/appcast.xml");
        else if (setup == u"redirect to file")
            server.setRedirect("file:///etc/passwd");
        else if (setup == u"redirect to closed port") {
            // Named by the address redirected to, not by the server that redirected.
            const QUrl closed = FeedServer::unreachableUrl();
            // The server sends this as the redirect's target, and the same address is then put
            // into the expected reason: QFETCH made a local copy, so changing it affects this row
            // only.
            server.setRedirect(closed.toEncoded());
            reason = reason.arg(closed.authority());
        }

        // A second server, so that the 404 comes from the target of the redirect while the first
        // server answers only with the redirect itself.
        FeedServer missingPage;
        missingPage.setResponse("<html>no</html>", 404, "text/html");
        if (setup == u"redirect to missing page")
            server.setRedirect(missingPage.url().toEncoded());

        Updater::Configuration config = configuration(feed, dir);
        // Short for the silent server, where the test has to sit out the whole timeout. Other
        // cases get ten seconds below, so a busy machine does not turn their failures into
        // timeouts.
        config.loadOptions.timeout = std::chrono::milliseconds(300);
        // The body is a good feed followed by 64 KiB of spaces, which leaves it well-formed.
        // Against a limit of 32 KiB only its size can make it fail.
        if (setup == u"large")
            config.loadOptions.maximumSize = 32 * 1024;
        if (setup != u"slow")
            config.loadOptions.timeout = std::chrono::seconds(10);
        Rig rig(std::move(config));
        rig.updater->startUpdater();
        QVERIFY(rig.updater->canCheckForUpdates());
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);

        QCOMPARE(rig.log->upToDate, 0);
        QVERIFY(rig.log->found.isEmpty());
        // Exactly one message, so a failure is neither swallowed nor reported twice, for instance
        // by the redirect and again by its target.
        QCOMPARE(rig.log->errors.size(), 1);
        QVERIFY2(rig.log->errors.first().contains(reason), qPrintable(rig.log->errors.first()));
        QCOMPARE(rig.lastResult().outcome, CheckResult::Outcome::Failed);
        // The server or the network may mend: asking again later may help.
        QCOMPARE(rig.log->failures, QList<updater::CheckFailure>{updater::CheckFailure::Transient});
        // A failed check leaves no date behind; otherwise the next automatic check would be put
        // off as if this one had succeeded.
        QVERIFY(!rig.updater->lastUpdateCheckDate());
        QVERIFY(rig.updater->canCheckForUpdates());
    }

    void fileFeed()
    {
        QTemporaryDir dir;
        // The fourth field of the item is its link, which has to come back as the release's
        // download link.
        const QString path = writeFeedFile(
            dir,
            appcast({{QStringLiteral("1.3"), {}, {}, QStringLiteral("https://example.org/")}}));
        QVERIFY(!path.isEmpty());
        Rig rig(configuration(QUrl::fromLocalFile(path), dir));
        rig.updater->startUpdater();
        QVERIFY(rig.updater->canCheckForUpdates());
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(rig.log->found.size(), 1);
        QCOMPARE(rig.log->found.first().downloadLink, QUrl(QStringLiteral("https://example.org/")));
        // A feed read from a file counts as a full check, with the date recorded just as for one
        // from a server.
        QVERIFY(rig.updater->lastUpdateCheckDate());
    }

    void withoutAUsableFeedEveryCheckSaysWhy_data()
    {
        QTest::addColumn<QUrl>("feed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no feed") << QUrl() << "no update feed";
        QTest::newRow("ftp feed") << QUrl("ftp://example.org/appcast.xml") << "not an http";
        QTest::newRow("relative address") << QUrl("appcast.xml") << "not an http";
        // The scheme is right but there is no host, since the slashes are missing: looking at the
        // scheme alone would let this address through.
        QTest::newRow("http without a host") << QUrl("http:appcast.xml") << "not an http";
    }

    void withoutAUsableFeedEveryCheckSaysWhy()
    {
        QFETCH(QUrl, feed);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        Rig rig(configuration(feed, dir));
        // Automatic checks are switched on to show that even then nothing is scheduled: without a
        // feed a timer would only fail again and again.
        rig.updater->setAutomaticallyChecksForUpdates(true);
        rig.updater->startUpdater();
        QVERIFY(!rig.updater->nextScheduledCheckDate());
        // The menu's command and the settings page's button both stay enabled, and both say why
        // no check can be made.
        QVERIFY(rig.updater->canCheckForUpdates());

        rig.updater->checkForUpdates();
        // Compared without waiting: when no request can be made, the check finishes before
        // checkForUpdates() returns.
        QCOMPARE(rig.finished->size(), 1);
        QCOMPARE(rig.log->upToDate, 0);
        QCOMPARE(rig.log->errors.size(), 1);
        QVERIFY2(rig.log->errors.first().contains(reason), qPrintable(rig.log->errors.first()));
        // Asking again cannot help: the build has no feed to ask.
        QCOMPARE(rig.log->failures, QList<updater::CheckFailure>{updater::CheckFailure::Lasting});
        QCOMPARE(rig.lastResult().failure, updater::CheckFailure::Lasting);
        QVERIFY(!rig.updater->lastUpdateCheckDate());
        QVERIFY(rig.updater->canCheckForUpdates());
    }

    void canCheckForUpdatesFollowsTheUpdater()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        // The server keeps its answer back until release(), which leaves time to look at the
        // updater in the middle of a check.
        server.setMode(FeedServer::Mode::Hold);
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        // Watches from before the start, so it records three changes: true at the start, false
        // when the check begins and true when it ends.
        QSignalSpy changes(rig.updater.get(), &Updater::canCheckForUpdatesChanged);

        QVERIFY(!rig.updater->canCheckForUpdates());
        // Read through the meta-object as well, since user interface code may bind to the property
        // and not to the getter.
        QVERIFY(!rig.updater->property("canCheckForUpdates").toBool());
        rig.updater->startUpdater();
        QVERIFY(rig.updater->canCheckForUpdates());
        rig.updater->checkForUpdates();
        QVERIFY(!rig.updater->canCheckForUpdates());
        QVERIFY(rig.updater->sessionInProgress());
        // Waits until the request is held before letting it go, so that the check is sure to be
        // waiting for its answer when the server is released.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, waitMs);
        server.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QVERIFY(rig.updater->canCheckForUpdates());

        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.at(0).first().toBool(), true);
        QCOMPARE(changes.at(1).first().toBool(), false);
        QCOMPARE(changes.at(2).first().toBool(), true);
    }

    // A user's request joins the background check already under way. The server sees one request,
    // but the answer is given as to a user: up to date is reported, where a background check alone
    // would stay silent.
    void userRequestDuringABackgroundCheckIsAnswered()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        server.setMode(FeedServer::Mode::Hold);
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        rig.updater->startUpdater();
        rig.updater->checkForUpdatesInBackground();
        // Without this wait the user's request might come before the first one has reached the
        // server, and the test would no longer cover a check that is truly in progress.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, waitMs);
        rig.updater->checkForUpdates();
        server.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(rig.log->upToDate, 1);
        QVERIFY(rig.lastResult().userInitiated);
    }

    void backgroundCheckSpeaksOnlyWhenAnUpdateIsFound_data()
    {
        QTest::addColumn<QByteArray>("feed");
        // The enum travels as an int, so the rows and the fetch below have to use the same
        // conversion.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("found");
        const QByteArray upToDate = appcast({{QStringLiteral("1.2")}});
        QTest::newRow("up to date: silent") << upToDate << int(CheckResult::Outcome::UpToDate) << 0;
        // Cut off after 40 bytes, the feed is no longer well-formed XML, and the check fails
        // without saying so on screen.
        QTest::newRow("failure: silent")
            << upToDate.left(40) << int(CheckResult::Outcome::Failed) << 0;
        QTest::newRow("update: shown")
            << appcast({{QStringLiteral("1.3")}}) << int(CheckResult::Outcome::UpdateFound) << 1;
    }

    void backgroundCheckSpeaksOnlyWhenAnUpdateIsFound()
    {
        QFETCH(QByteArray, feed);
        QFETCH(int, outcome);
        QFETCH(int, found);
        FeedServer server;
        server.setResponse(feed);
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        rig.updater->startUpdater();
        rig.updater->checkForUpdatesInBackground();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(int(rig.lastResult().outcome), outcome);
        QVERIFY(!rig.lastResult().userInitiated);
        QCOMPARE(rig.log->found.size(), found);
        // The total of the driver's calls equals the number of updates found, so in the silent
        // rows the driver heard nothing at all.
        QCOMPARE(rig.log->calls(), found);
    }

    // The same feed and the same updater give two answers, because the allowed channels change in
    // between. An updater that remembered the first reply would miss the express release.
    void delegateIsAskedAtEveryCheck()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.4"), {}, QStringLiteral("express")}}));
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        rig.updater->startUpdater();

        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(rig.log->upToDate, 1);

        rig.delegate.channels = {QStringLiteral("express")};
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 2, waitMs);
        QCOMPARE(rig.log->found.size(), 1);
        QCOMPARE(rig.delegate.calls, 2);
    }

    void delegateMayGoAwayFirst()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.4"), {}, QStringLiteral("express")}}));
        QTemporaryDir dir;
        auto log = std::make_shared<DriverLog>();
        auto delegate = std::make_unique<ChannelDelegate>();
        delegate->channels = {QStringLiteral("express")};
        Updater updater(configuration(server.url(), dir), std::make_unique<RecordingDriver>(log),
                        delegate.get());
        QSignalSpy finished(&updater, &Updater::checkFinished);
        // Destroyed after the updater has been given its address and before the first check, so
        // the updater has to notice that it is gone rather than call it.
        delegate.reset();
        updater.startUpdater();
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, waitMs);
        QCOMPARE(log->upToDate, 1); // only the default channel without a delegate
    }

    void lastCheckDateIsSetOnlyBySuccess()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        QSignalSpy dateChanges(rig.updater.get(), &Updater::lastUpdateCheckDateChanged);
        rig.updater->startUpdater();
        QVERIFY(!rig.updater->lastUpdateCheckDate());

        // A margin of one millisecond on each side, since the recorded date may be rounded to
        // whole milliseconds.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
        const std::optional<QDateTime> checked = rig.updater->lastUpdateCheckDate();
        QVERIFY(checked);
        QVERIFY(*checked >= before && *checked <= after);
        QCOMPARE(dateChanges.size(), 1);

        // The elements are never closed, so the second check fails on the same updater that has
        // just succeeded.
        server.setResponse("<rss><channel>");
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 2, waitMs);
        QCOMPARE(rig.lastResult().outcome, CheckResult::Outcome::Failed);
        QCOMPARE(rig.updater->lastUpdateCheckDate(), checked);
        // Still one change signal, from the first check: the failure neither clears the date nor
        // announces it anew.
        QCOMPARE(dateChanges.size(), 1);

        // Kept in the settings file.
        rig.updater.reset();
        // Read by a fresh defaults object from the same file once the updater is gone, so the
        // value comes from disk and not from the updater's memory.
        auto reread =
            platform::UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
        // An exact comparison: the date has to survive being written and read without losing its
        // milliseconds.
        QCOMPARE(reread->object(Updater::Keys::lastUpdateCheckDate()).asDate(), checked);
    }

    void automaticCheckRunsWhenDueAndStaysQuiet()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        // Allowed before the start: the setting is stored, but no timer and no request may follow
        // until startUpdater().
        rig.updater->setAutomaticallyChecksForUpdates(true);
        QCOMPARE(server.requestCount(), 0); // not before start
        rig.updater->startUpdater();
        // No earlier check is recorded, so the automatic check is due at once and runs without a
        // call from the test.
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(rig.log->calls(), 0);
        QVERIFY(!rig.lastResult().userInitiated);
        const std::optional<QDateTime> checked = rig.updater->lastUpdateCheckDate();
        QVERIFY(checked);
        // The next date counts from the recorded check and not from the moment of asking, so the
        // comparison can be exact.
        QCOMPARE(rig.updater->nextScheduledCheckDate(),
                 checked->addSecs(qint64(Updater::defaultUpdateCheckInterval)));
    }

    void automaticCheckWaitsForTheInterval()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        QTemporaryDir dir;
        Updater::Configuration config = configuration(server.url(), dir);
        // Places the last check 3,600,000 - 1,500 ms in the past. With the shortest interval of an
        // hour the next one is then due in about 1.5 seconds, which the test can afford to wait
        // for.
        const QDateTime last = QDateTime::currentDateTimeUtc().addMSecs(
            -qint64(Updater::minimumUpdateCheckInterval * 1000) + 1500);
        // Written before the Rig exists, as if left by an earlier run of the program; the updater
        // has to find these values when it starts.
        config.defaults->set(platform::PlistValue(last), Updater::Keys::lastUpdateCheckDate());
        config.defaults->set(platform::PlistValue(true),
                             Updater::Keys::automaticallyChecksForUpdates());
        config.defaults->set(platform::PlistValue(Updater::minimumUpdateCheckInterval),
                             Updater::Keys::updateCheckInterval());
        Rig rig(std::move(config));
        rig.updater->startUpdater();
        QCOMPARE(rig.updater->nextScheduledCheckDate(),
                 last.addSecs(qint64(Updater::minimumUpdateCheckInterval)));
        // Gives a check started too early the chance to send its request, so that the count of
        // zero means something.
        QCoreApplication::processEvents();
        QCOMPARE(server.requestCount(), 0);
        // This time the wait lasts until the timer fires. The limit of ten seconds leaves ample
        // room for the remaining 1.5.
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(*rig.updater->lastUpdateCheckDate() > last);
    }

    void schedule_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<qint64>("lastCheckAgo");    // seconds; negative: in the future
        QTest::addColumn<qint64>("expectedFromNow"); // seconds
        // Written to the settings by something else, not through the updater.
        QTest::addColumn<bool>("storedElsewhere");
        // In milliseconds this is 2,629,800,000, more than the 2,147,483,647 that fit in a 32-bit
        // int, so a timer that takes an int cannot be set to the whole wait in one go.
        QTest::newRow("monthly, just checked")
            << 2629800.0 << qint64(0) << qint64(2629800) << false;
        // Six days remain: 604800 - 86400 = 518400 seconds.
        QTest::newRow("weekly, checked a day ago")
            << 604800.0 << qint64(86400) << qint64(518400) << false;
        QTest::newRow("daily, overdue") << 86400.0 << qint64(3 * 86400) << qint64(0) << false;
        // The last check seems to lie ten days ahead. Adding the interval to it would give a wait
        // of eleven days, but the wait is held to a single day.
        QTest::newRow("clock set back: at most one interval")
            << 86400.0 << qint64(-10 * 86400) << qint64(86400) << false;
        // Goes through the setter, while the rows below with true in the last column write
        // straight to the settings.
        QTest::newRow("a minute is raised to an hour")
            << 60.0 << qint64(0) << qint64(3600) << false;
        // Stored by something else: read within bounds, so the wait neither overflows nor
        // turns negative.
        QTest::newRow("stored: 1e16 s waits a year")
            << 1e16 << qint64(0) << qint64(31536000) << true;
        QTest::newRow("stored: the largest double waits a year")
            << std::numeric_limits<double>::max() << qint64(0) << qint64(31536000) << true;
        QTest::newRow("stored: negative waits an hour")
            << -86400.0 << qint64(0) << qint64(3600) << true;
        QTest::newRow("stored: zero waits an hour") << 0.0 << qint64(0) << qint64(3600) << true;
    }

    void schedule()
    {
        QFETCH(double, interval);
        QFETCH(qint64, lastCheckAgo);
        QFETCH(qint64, expectedFromNow);
        QFETCH(bool, storedElsewhere);
        // A wait too long for a timer would only show as a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QTemporaryDir dir;
        // Nothing answers at this address, so a check that does start ends in an error and cannot
        // record a new date.
        Updater::Configuration config = configuration(FeedServer::unreachableUrl(), dir);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A negative age becomes a date in the future, which is how the row with the clock set
        // back gets its last check.
        config.defaults->set(platform::PlistValue(now.addSecs(-lastCheckAgo)),
                             Updater::Keys::lastUpdateCheckDate());
        if (storedElsewhere)
            config.defaults->set(platform::PlistValue(interval),
                                 Updater::Keys::updateCheckInterval());
        // The interval takes one of two ways in: stored before the updater is built, or given to
        // its setter afterwards. Each row uses exactly one.
        Rig rig(std::move(config));
        if (!storedElsewhere)
            rig.updater->setUpdateCheckInterval(interval);
        rig.updater->setAutomaticallyChecksForUpdates(true);
        QVERIFY(!rig.updater->nextScheduledCheckDate()); // nothing before start
        rig.updater->startUpdater();
        const std::optional<QDateTime> next = rig.updater->nextScheduledCheckDate();
        if (expectedFromNow == 0) {
            // Due now: the check starts at once (and fails: nothing listens there).
            QVERIFY(!next || *next <= QDateTime::currentDateTimeUtc());
            // The remaining steps look at a wait that is still to come, which an overdue check
            // does not have.
            return;
        }
        QVERIFY(next);
        const qint64 fromNow = now.secsTo(*next);
        // Two seconds are allowed because the updater works with its own, slightly later idea of
        // now, and secsTo() deals in whole seconds.
        QVERIFY2(std::abs(fromNow - expectedFromNow) <= 2,
                 qPrintable(QStringLiteral("%1 s from now").arg(fromNow)));

        // Switching automatic checks off has to cancel the pending one at once and not merely stop
        // the one after it.
        rig.updater->setAutomaticallyChecksForUpdates(false);
        QVERIFY(!rig.updater->nextScheduledCheckDate());
    }

    // A missing last date means that a check is due at once, and a failure leaves that date
    // missing. Without a wait of its own the updater would therefore ask the server again
    // immediately, over and over.
    void failedAutomaticCheckWaitsBeforeTryingAgain()
    {
        FeedServer server;
        server.setResponse("not a feed");
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        rig.updater->setAutomaticallyChecksForUpdates(true);
        rig.updater->startUpdater();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(rig.lastResult().outcome, CheckResult::Outcome::Failed);
        QCOMPARE(rig.log->calls(), 0);
        QVERIFY(!rig.updater->lastUpdateCheckDate());
        const std::optional<QDateTime> next = rig.updater->nextScheduledCheckDate();
        QVERIFY(next);
        // At least the shortest interval, less five seconds for the time that has passed between
        // the failure and this line.
        QVERIFY(QDateTime::currentDateTimeUtc().secsTo(*next) >=
                qint64(Updater::minimumUpdateCheckInterval) - 5);
        QCOMPARE(server.requestCount(), 1);
    }

    void settingsAreKeptUnderTheirKeys()
    {
        QTemporaryDir dir;
        const QUrl feed = FeedServer::unreachableUrl();
        {
            // The inner scope ends the first updater before the file is opened again, so that what
            // is read below is what it left on disk.
            Rig rig(configuration(feed, dir));
            QCOMPARE(rig.updater->automaticallyChecksForUpdates(), false);
            QCOMPARE(rig.updater->automaticallyDownloadsUpdates(), false);
            QCOMPARE(rig.updater->updateCheckInterval(), Updater::defaultUpdateCheckInterval);
            rig.updater->setAutomaticallyChecksForUpdates(true);
            rig.updater->setAutomaticallyDownloadsUpdates(true);
            rig.updater->setUpdateCheckInterval(2629800);
            // Not a number cannot be an interval: the setter has to ignore it and leave 2629800 in
            // place, as the stored value below confirms.
            rig.updater->setUpdateCheckInterval(std::nan(""));
        }
        auto defaults =
            platform::UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
        // The keys are spelled out instead of taken from Updater::Keys. Renaming one there then
        // fails here, where users would otherwise lose their stored settings unnoticed.
        QCOMPARE(defaults->object(QStringLiteral("automaticallyChecksForUpdates")).asBool(), true);
        QCOMPARE(defaults->object(QStringLiteral("automaticallyDownloadsUpdates")).asBool(), true);
        QCOMPARE(defaults->object(QStringLiteral("updateCheckInterval")).asDouble(), 2629800.0);

        // A second configuration over the same directory stands for the next start of the program,
        // which has to pick up the three stored values.
        Updater::Configuration config = configuration(feed, dir);
        Rig again(std::move(config));
        QCOMPARE(again.updater->automaticallyChecksForUpdates(), true);
        QCOMPARE(again.updater->automaticallyDownloadsUpdates(), true);
        QCOMPARE(again.updater->updateCheckInterval(), 2629800.0);
    }

    void unreadableSettingsReadAsDefaults()
    {
        QTemporaryDir dir;
        Updater::Configuration config = configuration(FeedServer::unreachableUrl(), dir);
        // Each setting gets text where a number, a truth value or a date belongs. Such text is not
        // interpreted: "yes" does not switch automatic checks on, and the interval falls back to
        // its default.
        config.defaults->set(platform::PlistValue(QStringLiteral("daily")),
                             Updater::Keys::updateCheckInterval());
        config.defaults->set(platform::PlistValue(QStringLiteral("yes")),
                             Updater::Keys::automaticallyChecksForUpdates());
        config.defaults->set(platform::PlistValue(QStringLiteral("yesterday")),
                             Updater::Keys::lastUpdateCheckDate());
        Rig rig(std::move(config));
        QCOMPARE(rig.updater->updateCheckInterval(), Updater::defaultUpdateCheckInterval);
        QCOMPARE(rig.updater->automaticallyChecksForUpdates(), false);
        QVERIFY(!rig.updater->lastUpdateCheckDate());
    }

    void storedIntervalIsReadWithinBounds_data()
    {
        // The column is a QVariant so that each row keeps its own number type, which the test uses
        // to choose how the value is stored.
        QTest::addColumn<QVariant>("stored"); // a double, a signed or an unsigned integer
        QTest::addColumn<double>("expected");
        const double year = 31536000;
        const double hour = 3600;
        QTest::newRow("monthly") << QVariant(2629800.0) << 2629800.0;
        QTest::newRow("a whole number of seconds") << QVariant(qlonglong(604800)) << 604800.0;
        QTest::newRow("a year") << QVariant(year) << year;
        // One second past the upper bound, next to the row that sits exactly on it, to pin down
        // where the limit begins.
        QTest::newRow("just over a year") << QVariant(year + 1) << year;
        QTest::newRow("1e16 s") << QVariant(1e16) << year;
        QTest::newRow("the largest double") << QVariant(std::numeric_limits<double>::max()) << year;
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << year;
        QTest::newRow("the largest integer")
            << QVariant(std::numeric_limits<qlonglong>::max()) << year;
        // All 64 bits are set here. Read as a signed integer that is -1, which would end at the
        // lower bound of an hour, so the row shows whether the unsigned type is respected.
        QTest::newRow("the largest unsigned integer")
            << QVariant(std::numeric_limits<qulonglong>::max()) << year;
        QTest::newRow("a minute") << QVariant(60.0) << hour;
        QTest::newRow("zero") << QVariant(0.0) << hour;
        QTest::newRow("negative") << QVariant(-86400.0) << hour;
        QTest::newRow("the smallest integer")
            << QVariant(std::numeric_limits<qlonglong>::min()) << hour;
        QTest::newRow("minus infinity")
            << QVariant(-std::numeric_limits<double>::infinity()) << hour;
        // Comparisons with this value are false, so it is neither above nor below a bound and
        // needs its own rule: a day, the default, and not one of the limits.
        QTest::newRow("not a number: the default")
            << QVariant(std::numeric_limits<double>::quiet_NaN()) << 86400.0;
    }

    void storedIntervalIsReadWithinBounds()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        QTemporaryDir dir;
        Updater::Configuration config = configuration(FeedServer::unreachableUrl(), dir);
        platform::PlistValue value;
        if (stored.typeId() == QMetaType::LongLong)
            value = platform::PlistValue::fromInt(stored.toLongLong());
        else if (stored.typeId() == QMetaType::ULongLong)
            value = platform::PlistValue::fromUInt(stored.toULongLong());
        else
            value = platform::PlistValue(stored.toDouble());
        config.defaults->set(value, Updater::Keys::updateCheckInterval());
        Rig rig(std::move(config));
        // QCOMPARE allows doubles a relative difference of about 1e-12. A single second in a year
        // is about 3e-8, so a missed limit still shows.
        QCOMPARE(rig.updater->updateCheckInterval(), expected);
    }

    void aCheckNeverFetchesTheRelease()
    {
        FeedServer server;
        FeedItem item{QStringLiteral("1.3")};
        // The item has an enclosure and no link, so the enclosure's address becomes the download
        // link. It points at the same test server, where an attempt to fetch it would be recorded.
        item.enclosureUrl = server.url(QStringLiteral("/Quorvane-1.3.tar.xz")).toString();
        server.setResponse(appcast({item}));
        QTemporaryDir dir;
        Rig rig(configuration(server.url(), dir));
        rig.updater->startUpdater();
        rig.updater->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished->size(), 1, waitMs);
        QCOMPARE(rig.log->found.size(), 1);
        QCOMPARE(rig.log->found.first().downloadLink, QUrl(item.enclosureUrl));
        // The complete list of requested paths: the feed was asked for once, and the archive was
        // reported but not requested.
        QCOMPARE(server.paths(), QList<QByteArray>{"/appcast.xml"});
    }

    void controllerStartsItsUpdaterWhenAsked()
    {
        FeedServer server;
        server.setResponse(appcast({{QStringLiteral("1.0")}}));
        QTemporaryDir dir;
        auto log = std::make_shared<DriverLog>();
        ChannelDelegate delegate;

        // With false as the first argument the updater exists but is not started, so it refuses
        // checks until somebody starts it.
        updater::StandardUpdaterController idle(false, &delegate, configuration(server.url(), dir),
                                                std::make_unique<RecordingDriver>(log));
        QVERIFY(!idle.updater()->isStarted());
        QVERIFY(!idle.updater()->canCheckForUpdates());

        // Shares the delegate and the log with the idle controller. The counts at the end still
        // belong to this one alone, since the other has made no check.
        updater::StandardUpdaterController started(true, &delegate,
                                                   configuration(server.url(), dir),
                                                   std::make_unique<RecordingDriver>(log));
        QVERIFY(started.updater()->canCheckForUpdates());
        QSignalSpy finished(started.updater(), &Updater::checkFinished);
        started.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, waitMs);
        QCOMPARE(log->upToDate, 1);
        QCOMPARE(delegate.calls, 1);
    }

    void buildWithoutFeedNeverClaimsUpToDate()
    {
        // The feed address is fixed when the program is built. With one configured the claims
        // below do not apply, so the test is skipped and not failed.
        if (!QStringLiteral(QUORVANE_UPDATE_FEED_URL).isEmpty())
            QSKIP("this build is configured with an update feed");
        // Takes the configuration that the program itself uses, not the one from the test support,
        // so it covers the values compiled in.
        const Updater::Configuration config = Updater::Configuration::fromBuild();
        QVERIFY(config.feedUrl.isEmpty());
        QCOMPARE(config.hostVersion, platform::BundleInfo::bundleVersion());

        auto log = std::make_shared<DriverLog>();
        updater::StandardUpdaterController controller(true, nullptr, config,
                                                      std::make_unique<RecordingDriver>(log));
        QVERIFY(controller.updater()->isStarted());
        QVERIFY(controller.updater()->canCheckForUpdates());
        controller.checkForUpdates();
        // Read right after the call, without waiting: with no feed the error is reported before
        // checkForUpdates() returns.
        QCOMPARE(log->upToDate, 0);
        QCOMPARE(log->errors.size(), 1);
        QVERIFY(log->errors.first().contains(u"no update feed"));
        QCOMPARE(log->failures, QList<updater::CheckFailure>{updater::CheckFailure::Lasting});
    }
};

// Timers and network replies need an event loop, which this form of main provides through a
// QCoreApplication, with no display required.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
