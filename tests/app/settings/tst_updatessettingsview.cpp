/*
 * Drives the updates settings tab over a started Updater whose driver only records what it is
 * told, and reads results back from the widgets, the updater and that record. A test that needs an
 * updater builds an UpdaterRig first and the view after it, since the view is given a bare pointer
 * and must be gone before the rig is. Clicks and keys go in at the widgets, so the path from
 * control to stored setting is what gets tested. Preferences are shared by the whole process, and
 * the environment resets them before each test function and data row.
 */
#include "app/settings/UpdateCheckInterval.h"
#include "app/settings/UpdatesSettingsView.h"

#include "SettingsTestSupport.h"
#include "UpdaterTestSupport.h"

#include "app/updates/UpdaterControllerDelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using settings::UpdatesSettingsView;
using updater::Updater;

namespace {

// Members are destroyed in reverse order, so the updater goes first, while the delegate it points
// to and the directory it was configured with still exist. Keep it declared last. The log is
// shared because the driver holding it moves into the updater, yet tests must still read it.
struct UpdaterRig
{
    QTemporaryDir dir;
    std::shared_ptr<testsupport::DriverLog> log = std::make_shared<testsupport::DriverLog>();
    UpdaterControllerDelegate delegate;
    std::unique_ptr<Updater> updater;

    // An empty URL stands for a build without a feed. The updater is already started when the
    // constructor returns, so whatever a test sets on it afterwards reaches a running updater.
    explicit UpdaterRig(const QUrl &feed)
    {
        updater = std::make_unique<Updater>(testsupport::configuration(feed, dir),
                                            std::make_unique<testsupport::RecordingDriver>(log),
                                            &delegate);
        updater->startUpdater();
    }
};

} // namespace

class TestUpdatesSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    // The arrow calls the environment's own reset and keeps it alive between tests; the dot in
    // cleanupTestCase() resets the pointer and destroys it.
    void init() { m_environment->reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void intervals_data()
    {
        QTest::addColumn<UpdateCheckInterval>("interval");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("title");
        QTest::newRow("hourly") << UpdateCheckInterval::Hourly << 3600.0 << "Hourly";
        QTest::newRow("daily") << UpdateCheckInterval::Daily << 86400.0 << "Daily";
        QTest::newRow("weekly") << UpdateCheckInterval::Weekly << 604800.0 << "Weekly";
        // A year of 365.25 days over 12 months is 30.4375 days, and 30.4375 × 86400 s = 2629800 s.
        QTest::newRow("monthly is 30.4375 days")
            << UpdateCheckInterval::Monthly << 2629800.0 << "Monthly";
    }

    // Takes each interval to seconds and back, then through JSON and back, so a stored value and a
    // case can't drift apart.
    void intervals()
    {
        QFETCH(UpdateCheckInterval, interval);
        QFETCH(double, seconds);
        QFETCH(QString, title);
        QCOMPARE(UpdateCheckIntervals::rawValue(interval), seconds);
        QCOMPARE(UpdateCheckIntervals::fromRawValue(seconds), interval);
        QCOMPARE(UpdateCheckIntervals::title(interval), title);
        QCOMPARE(platform::decodeJson<UpdateCheckInterval>(
                     platform::encodeJson(interval).value_or(QByteArray())),
                 interval);
    }

    void onlyTheFourIntervalsExist()
    {
        QCOMPARE(UpdateCheckIntervals::allCases().size(), 4);
        // 30 × 86400 = 2592000, a 30-day month: near Monthly, but the match must be exact. Nor may
        // 3600.5 be cut down to Hourly, and 7200 is a well-formed JSON number that still matches
        // no case.
        QVERIFY(!UpdateCheckIntervals::fromRawValue(2592000));
        QVERIFY(!UpdateCheckIntervals::fromRawValue(3600.5));
        QVERIFY(!platform::decodeJson<UpdateCheckInterval>("7200"));
    }

    void automaticToggles()
    {
        // The braces matter: with parentheses, `UpdaterRig rig(QUrl())` would declare a function
        // instead of an object.
        UpdaterRig rig{QUrl()};
        UpdatesSettingsView view(rig.updater.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCheckBox *checks = view.automaticChecksToggle();
        QCheckBox *downloads = view.automaticDownloadsToggle();
        QVERIFY(!checks->isChecked());
        QVERIFY(!downloads->isEnabled());
        // The tab says what the download setting does here: nothing.
        QVERIFY(view.downloadsNote()->isVisible());
        QVERIFY(view.downloadsNote()->text().contains(QStringLiteral("no effect")));

        checks->click();
        QVERIFY(rig.updater->automaticallyChecksForUpdates());
        QVERIFY(downloads->isEnabled());
        downloads->click();
        QVERIFY(rig.updater->automaticallyDownloadsUpdates());
        // Turning checks off disables the download box without clearing what it stands for, so the
        // two flags stay independent in the updater.
        checks->click();
        QVERIFY(!rig.updater->automaticallyChecksForUpdates());
        QVERIFY(!downloads->isEnabled());
        // The stored download flag stays as it was.
        QVERIFY(rig.updater->automaticallyDownloadsUpdates());
    }

    // Both flags are set before the view exists, so its constructor has to read them; nothing is
    // shown or clicked here.
    void togglesStartFromTheUpdater()
    {
        UpdaterRig rig{QUrl()};
        rig.updater->setAutomaticallyChecksForUpdates(true);
        rig.updater->setAutomaticallyDownloadsUpdates(true);
        UpdatesSettingsView view(rig.updater.get());
        QVERIFY(view.automaticChecksToggle()->isChecked());
        QVERIFY(view.automaticDownloadsToggle()->isChecked());
        QVERIFY(view.automaticDownloadsToggle()->isEnabled());
    }

    void frequencyPicker_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("shownIndex");
        QTest::newRow("daily is shown") << 86400.0 << 1;
        // 7200 s is two hours, which none of the four choices means, so the picker stands at -1,
        // QComboBox's index for no selection, rather than at the nearest choice.
        QTest::newRow("an interval set elsewhere shows no choice") << 7200.0 << -1;
    }

    void frequencyPicker()
    {
        QFETCH(double, stored);
        QFETCH(int, shownIndex);
        UpdaterRig rig{QUrl()};
        rig.updater->setUpdateCheckInterval(stored);
        UpdatesSettingsView view(rig.updater.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QComboBox *picker = view.frequencyPicker();
        QCOMPARE(picker->count(), 4);
        QCOMPARE(picker->currentIndex(), shownIndex);
        // Showing the tab writes nothing.
        QCOMPARE(rig.updater->updateCheckInterval(), stored);

        // Picking "Monthly" from the keyboard.
        picker->setFocus();
        // End jumps to the last entry from index 1 and from -1 alike, so both rows finish at
        // Monthly.
        QTest::keyClick(picker, Qt::Key_End);
        QCOMPARE(picker->currentText(), QStringLiteral("Monthly"));
        QCOMPARE(rig.updater->updateCheckInterval(), 2629800.0);
    }

    // The stored preference links both ends: a key press in the picker writes it, the delegate
    // derives its allowed channels from it, and a change made directly to it comes back to the
    // picker. Standard appears to the updater as an empty set, not as a channel name.
    void channelPicker()
    {
        UpdaterRig rig{QUrl()};
        UpdatesSettingsView view(rig.updater.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QComboBox *picker = view.channelPicker();
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemText(0), QStringLiteral("Standard"));
        QCOMPARE(picker->itemText(1), QStringLiteral("Express"));
        QCOMPARE(picker->itemData(1, Qt::ToolTipRole).toString(),
                 QStringLiteral(
                     "You will receive new features faster, but the app may be more fragile."));
        QCOMPARE(picker->currentIndex(), 0);
        QVERIFY(rig.delegate.allowedChannelsForUpdater(*rig.updater).isEmpty());

        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(Prefs::Keys::updateChannel().get(), UpdateChannel::Express);
        QCOMPARE(rig.delegate.allowedChannelsForUpdater(*rig.updater),
                 QSet<QString>{QStringLiteral("express")});
        // A choice made elsewhere shows here.
        Prefs::Keys::updateChannel().set(UpdateChannel::Standard);
        // Retries instead of comparing once, so the test holds whether the change arrives at once
        // or through the event loop.
        QTRY_COMPARE(picker->currentIndex(), 0);
    }

    void lastCheckedLine_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("after a successful check") << testsupport::appcast({{"1.0"}}) << true;
        // Two elements are opened and neither is closed, so the feed can be read as a file but not
        // parsed as XML.
        QTest::newRow("not after a failed check") << QByteArray("<rss><channel>") << false;
    }

    // The feed is on disk before the rig is built, and its directory is declared earlier so that
    // it outlives the updater.
    void lastCheckedLine()
    {
        QFETCH(QByteArray, feed);
        QFETCH(bool, shown);
        QTemporaryDir feedDir;
        const QString path = feedDir.filePath(QStringLiteral("appcast.xml"));
        QVERIFY(testsupport::writeFile(path, feed));
        UpdaterRig rig{QUrl::fromLocalFile(path)};
        UpdatesSettingsView view(rig.updater.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.lastCheckedLabel()->isVisible());
        QVERIFY(!view.feedNote()->isVisible());

        // The spy has to be in place before the click, or a check that finished quickly would go
        // uncounted.
        QSignalSpy finished(rig.updater.get(), &Updater::checkFinished);
        QTest::mouseClick(view.checkButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(view.lastCheckedLabel()->isVisible(), shown);
        if (shown) {
            // Dereferenced only in this branch, where a successful check must have left a date.
            // The expected text comes from the view's own formatter;
            // lastCheckedTextUsesTheLocale() holds that to fixed strings.
            const QDateTime last = *rig.updater->lastUpdateCheckDate();
            QCOMPARE(view.lastCheckedLabel()->text(), UpdatesSettingsView::lastCheckedText(last));
            QVERIFY(view.lastCheckedLabel()->text().startsWith(QStringLiteral("Last checked: ")));
            QCOMPARE(rig.log->upToDate, 1);
        } else {
            QCOMPARE(rig.log->upToDate, 0);
            QCOMPARE(rig.log->errors.size(), 1);
        }
    }

    // With an updater but no feed the button stays enabled, and pressing it runs a check that
    // finishes with one error. It must not report "up to date", nor leave a last-checked date
    // showing.
    void withoutAFeedChecksAreOffAndNeverUpToDate()
    {
        UpdaterRig rig{QUrl()};
        UpdatesSettingsView view(rig.updater.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.feedNote()->isVisible());
        QCOMPARE(view.feedNote()->text(),
                 QStringLiteral("Update checks are off: no update feed is set for this build."));
        QVERIFY(view.checkButton()->isEnabled());
        QSignalSpy finished(rig.updater.get(), &Updater::checkFinished);
        QTest::mouseClick(view.checkButton(), Qt::LeftButton);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.log->upToDate, 0);
        QCOMPARE(rig.log->errors.size(), 1);
        QVERIFY(!view.lastCheckedLabel()->isVisible());
    }

    // A null updater is a valid argument: the view still shows, but with its button disabled and a
    // note that differs from the one for a missing feed.
    void withoutAnUpdaterNothingOffersACheck()
    {
        // As the application menu's command, which is disabled when there is no updater.
        UpdatesSettingsView view(nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.checkButton()->isEnabled());
        QVERIFY(view.feedNote()->isVisible());
        QCOMPARE(view.feedNote()->text(),
                 QStringLiteral("Update checks are off: there is no updater."));
        QVERIFY(!view.lastCheckedLabel()->isVisible());
    }

    void lastCheckedTextUsesTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        // Stored in UTC, shown in local time: 09:37 UTC is 15:07 in India (UTC+5:30 all year).
        const QDateTime checked(QDate(2024, 6, 4), QTime(9, 37), Qt::UTC);
        QTest::newRow("American English")
            << "en_US" << checked << "Last checked: Tuesday, June 4, 2024 at 3:07 PM";
        QTest::newRow("German") << "de_DE" << checked
                                << "Last checked: Dienstag, 4. Juni 2024 at 15:07";
        QTest::newRow("French") << "fr_FR" << checked << "Last checked: mardi 4 juin 2024 at 15:07";
        QTest::newRow("Japanese") << "ja_JP" << checked
                                  << QStringLiteral("Last checked: 2024年6月4日火曜日 at 15:07");
        // 20:00 UTC plus 5:30 is 01:30 the next morning, which here changes the weekday, month and
        // year as well.
        QTest::newRow("the next day in local time")
            << "en_GB" << QDateTime(QDate(2024, 12, 31), QTime(20, 0), Qt::UTC)
            << "Last checked: Wednesday, 1 January 2025 at 01:30";
    }

    // Only the date and time follow the locale; "Last checked:" and "at" stay English in every
    // row.
    void lastCheckedTextUsesTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        // A null result means TZ was unset, which differs from set but empty; the restoring code
        // below relies on that. In the POSIX form the sign is reversed, so IST-5:30 lies east of
        // Greenwich.
        const QByteArray savedZone = qgetenv("TZ");
        const QLocale savedLocale;
        qputenv("TZ", "IST-5:30"); // POSIX form: no time zone database needed
        ::tzset();
        QLocale::setDefault(QLocale(locale));
        const QString text = UpdatesSettingsView::lastCheckedText(date);
        QLocale::setDefault(savedLocale);
        if (savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        ::tzset();
        // Compared last because a failing QCOMPARE returns at once, which would leave the changed
        // zone and locale to later tests.
        QCOMPARE(text, expected);
    }
};

QTEST_MAIN(TestUpdatesSettingsView)
#include "tst_updatessettingsview.moc"
