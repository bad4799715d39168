/*
 * Tests the sheet that helps a user install svgo through Homebrew or enter the path of an existing
 * one. Most tests put stub programs in the shared environment, call present() to show the sheet
 * and wait for its lookups, then press a button and poll until its run ends. Outcomes are read
 * from the sheet's dismissed signal, the stored path, the log of brew calls, the failure text and
 * the alert. The order matters: stubs that the lookup is to find must be in place before
 * present(). The environment lasts for the whole run, while the host window and sheet are made and
 * removed per test.
 */
#include "app/settings/SetupView.h"
#include "app/settings/SvgoSetup.h"
#include "app/shell/CircularIndicator.h"

#include "SettingsTestSupport.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/MarkdownLabel.h"
#include "platform/ui/Sheet.h"
#include "tests/ui/AccessibleTree.h"
#include "tests/ui/DrawnContrast.h"
#include "tests/ui/Palettes.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

using quorvane::shell::CircularIndicator;
using settings::SetupView;

namespace {

// Generous: a check starts node twice, and the machine may be busy.
constexpr int lookupBound = 60000;

// Searches the top-level widgets, because the tests hold no pointer to the alert. Hidden boxes are
// passed over, so one that was dismissed but not yet deleted is not taken for a new one. Returns
// null when no alert is up, which is why the tests poll for it before they read it.
QMessageBox *visibleAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

// The host window, sheet and view are members so that cleanup() can remove them even when a test
// stops early at a failed check.
class TestSetupView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;
    std::unique_ptr<QWidget> m_host;
    // The sheet and its view can be deleted while a test still runs, so both are held by QPointer,
    // which turns null then. Tests that look at them after a dismissal accept either a deleted
    // sheet or a hidden one.
    QPointer<platform::ui::Sheet> m_sheet;
    QPointer<SetupView> m_view;

    /// Presents the sheet as a main window does and waits for its lookups.
    void present()
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(800, 600);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        m_view = new SetupView;
        m_sheet = new platform::ui::Sheet(m_host.get(), m_view);
        m_sheet->present();
        // Until the lookups end the install button is disabled and the status only says that it is
        // looking, so the tests may read the result or press the button only after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->hasLookedUp(), lookupBound);
    }

    /// The real svgo stands where the test's login shell looks; skips without it.
    bool needsRealSvgo() { return !m_environment->realSvgo().isEmpty(); }

    // Types the path key by key, as a user does. Each keystroke is stored, so the stored path
    // grows with the text and is complete when this returns, before anything presses Check.
    void typePath(const QString &path)
    {
        m_view->pathField()->clear();
        QTest::keyClicks(m_view->pathField(), path);
    }

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    // The brew log is compared as a whole by the install tests, so a line left by an earlier test
    // would make them fail.
    void init()
    {
        m_environment->reset();
        m_environment->clearBrewLog();
    }
    // Runs after failed tests too, when an alert may still be up; it is ended before the sheet
    // goes. Deleting a null QPointer does nothing, which covers tests whose sheet has already gone
    // and those that never made one.
    void cleanup()
    {
        if (QMessageBox *alert = visibleAlert())
            alert->done(0);
        delete m_sheet;
        m_host.reset();
    }
    void cleanupTestCase() { m_environment.reset(); }

    // The expected colours come from CircularIndicator itself, so the rows check which state the
    // light shows and do not pin an exact shade.
    void homebrewStatus_data()
    {
        QTest::addColumn<bool>("homebrew");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("light");
        QTest::newRow("Homebrew installed: green")
            << true << "Homebrew is installed" << CircularIndicator::colorFor(true, false);
        QTest::newRow("Homebrew missing: orange, not red")
            << false << "Homebrew was not installed" << CircularIndicator::colorFor(false, false);
    }

    void homebrewStatus()
    {
        QFETCH(bool, homebrew);
        QFETCH(QString, status);
        QFETCH(QColor, light);
        if (homebrew)
            QVERIFY(m_environment->installBrewStub());
        // The stub has to be installed by now, because the lookup for Homebrew runs as part of
        // presenting the sheet.
        present();
        QCOMPARE(m_view->homebrewPath().has_value(), homebrew);
        QCOMPARE(m_view->homebrewStatus()->text(), status);
        QVERIFY(m_view->homebrewLight()->isVisible());
        QCOMPARE(m_view->homebrewLight()->targetColor(), light);
        QVERIFY(!m_view->homebrewLight()->isCritical());
        QCOMPARE(m_view->installButtonLabel()->text(),
                 QStringLiteral("Install SVGO using Homebrew"));
        // Enabled in both rows: without Homebrew a press is still useful, since it looks for
        // Homebrew again and otherwise reports why it failed.
        QVERIFY(m_view->installButton()->isEnabled());
    }

    void lookupKeepsTheWindowResponsive()
    {
        // A login profile that waits until the test lets it go on: the sheet must paint and take
        // events meanwhile. Were the lookup run on the GUI thread, the test could not let it, and
        // the shell would only end, unanswered, at the lookup's bound.
        const QString started = m_environment->home() + QStringLiteral("/lookup-started");
        const QString release = m_environment->home() + QStringLiteral("/lookup-released");
        QFile::remove(started);
        QFile::remove(release);
        // The profile writes the shell's own process id to the first file, then sleeps in steps of
        // 20 ms until the second file exists. The id lets the test ask later whether that very
        // shell is still running.
        QVERIFY(m_environment->writeZprofile(
            QStringLiteral("echo $$ > '%1'\nwhile [ ! -e '%2' ]; do /bin/sleep 0.02; done\n")
                .arg(started, release)
                .toUtf8()));
        QVERIFY(m_environment->installBrewStub());
        // The steps of present() are repeated here without its final wait, which could not end
        // while the login shell is held.
        m_host = std::make_unique<QWidget>();
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        m_view = new SetupView;
        m_sheet = new platform::ui::Sheet(m_host.get(), m_view);
        m_sheet->present();
        // Checked right after presenting, with no event loop turn in between: the lookup is
        // pending, so the button is off and the status says so.
        QVERIFY(!m_view->hasLookedUp());
        QVERIFY(!m_view->installButton()->isEnabled());
        QCOMPARE(m_view->homebrewStatus()->text(), QStringLiteral("Looking for Homebrew\u2026"));
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        // Waits for content and not just for the file, because the shell's redirection creates the
        // file empty before echo writes the id. Trimming removes the line break, so that the
        // number parses.
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::readAll(started).trimmed().isEmpty(), lookupBound);
        const pid_t shell = testsupport::readAll(started).trimmed().toInt();
        QVERIFY(shell > 0);
        const int ticksWhenStarted = ticks;
        // Ten more ticks of a 20 ms timer mean at least about 200 ms in which the GUI thread
        // handled events while the shell was held. Counting from the value at the shell's start
        // leaves out ticks that came earlier.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksWhenStarted + 10, lookupBound);
        // Signal 0 delivers nothing and only reports whether the process exists. Together with the
        // missing result this proves that the ticks were counted during the lookup and not after
        // it.
        QVERIFY2(::kill(shell, 0) == 0 && !m_view->hasLookedUp(),
                 "the sheet waited for the login shell");

        // An empty file is enough, since the profile's loop tests only for existence.
        QVERIFY(testsupport::writeFile(release, {}));
        QTRY_VERIFY_WITH_TIMEOUT(m_view->hasLookedUp(), lookupBound);
        QVERIFY(m_view->installButton()->isEnabled());
        QCOMPARE(m_view->homebrewStatus()->text(), QStringLiteral("Homebrew is installed"));
    }

    void installStoresTheFoundPathAndCloses()
    {
        // needsRealSvgo() returns true when the real svgo was found, so the test is skipped on
        // false.
        if (!needsRealSvgo())
            QSKIP("svgo is not installed");
        // The argument is the status with which the stub's install ends; 0 stands for success, and
        // the failure test passes 1.
        QVERIFY(m_environment->installBrewStub(0));
        present();
        // The spy has to be connected before the press, or a quick dismissal could be missed.
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        m_view->installButton()->press();
        QTRY_COMPARE_WITH_TIMEOUT(dismissed.size(), 1, lookupBound);
        // The comparison is exact, so a second logged install would fail the test as well as a
        // missing one.
        QCOMPARE(m_environment->brewLog(), QByteArray("install svgo\n"));
        // The shell prints the location with a line break; the stored path has none.
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
        // The button's run ends with the sheet closed.
        QTRY_VERIFY(!m_view || !m_view->installButton()->isLoading());
    }

    // The custom column carries a script, or one of two special values: "svgo" puts the real
    // program at the stored path, and empty leaves nothing there.
    void installReplacesAStoredPathThatFailsTheCheck_data()
    {
        QTest::addColumn<QByteArray>("custom"); // empty: nothing at the stored path
        QTest::addColumn<bool>("replaced");
        QTest::newRow("working svgo is kept") << QByteArray("svgo") << false;
        QTest::newRow("path that names no file is replaced") << QByteArray() << true;
        QTest::newRow("program that exits 0 is replaced") << QByteArray("exit 0\n") << true;
        QTest::newRow("program that prints a version for anything is replaced")
            << QByteArray("echo 4.1.0\n") << true;
        // Mimics a script whose interpreter is missing: env writes the message to standard error
        // and ends with status 127. The file exists and can be started, so only running it shows
        // that it is unusable.
        QTest::newRow("npm svgo whose node is gone is replaced")
            << QByteArray("echo \"/usr/bin/env: 'node': No such file or directory\" >&2\n"
                          "exit 127\n")
            << true;
    }

    // After an installation the stored path names a working svgo, or the sheet stays: a stored
    // program that runs but is not svgo is what the sheet complained about.
    void installReplacesAStoredPathThatFailsTheCheck()
    {
        QFETCH(QByteArray, custom);
        QFETCH(bool, replaced);
        if (!needsRealSvgo())
            QSKIP("svgo is not installed");
        const QString path = m_environment->home() + QStringLiteral("/tools/svgo");
        // An earlier row may have left a program at this path, and the row for a path that names
        // no file depends on there being none.
        QFile::remove(path);
        if (custom == "svgo")
            QVERIFY(m_environment->writeRealSvgo(path));
        else if (!custom.isEmpty())
            QVERIFY(testsupport::writeScript(path, custom));
        // Stored before the sheet is presented, so the installation meets a path that is already
        // set and has to decide whether to keep it.
        Prefs::Keys::svgoExecutablePath().set(path);
        QVERIFY(m_environment->installBrewStub(0));
        present();
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        m_view->installButton()->press();
        QTRY_COMPARE_WITH_TIMEOUT(dismissed.size(), 1, lookupBound);
        // For example, the script "exit 0" must give way to the stub's location, while the row
        // with the real svgo must still show the path under tools, although brew has installed
        // another copy.
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(),
                 replaced ? m_environment->svgoStub() : path);
        QCOMPARE(m_view->installButton()->errorCount(), 0);
    }

    void installedProgramThatIsNotSvgoKeepsTheSheet()
    {
        // Homebrew "installs" a program that prints a version for any arguments.
        QVERIFY(m_environment->installBrewStub(0, "echo 4.1.0\n"));
        present();
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        asyncbuttons::AsyncButton *button = m_view->installButton();
        button->press();
        // No dismissal is expected here, so the end of the button's run is what the test waits
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), lookupBound);
        QCOMPARE(button->errorCount(), 1);
        QCOMPARE(dismissed.size(), 0);
        QVERIFY(m_sheet->isVisible());
        // The path that was found is stored only if its program passes the check, so a failed one
        // leaves the preference as empty as it was.
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
        QVERIFY2(m_view->installFailure()->text().contains(QStringLiteral("no SVG image")),
                 qPrintable(m_view->installFailure()->text()));
    }

    // The two reasons come from different stages: "status 1" is how the stub's install ends, and
    // the other text appears when there is no brew to start at all.
    void installFailure_data()
    {
        QTest::addColumn<bool>("homebrew");
        QTest::addColumn<QString>("reason");
        QTest::newRow("brew install fails") << true << "status 1";
        QTest::newRow("Homebrew missing") << false << "Homebrew was not found";
    }

    void installFailure()
    {
        QFETCH(bool, homebrew);
        QFETCH(QString, reason);
        if (homebrew)
            QVERIFY(m_environment->installBrewStub(1));
        present();
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        asyncbuttons::AsyncButton *button = m_view->installButton();
        button->press();
        // Loading must be visible as soon as press() returns, before the event loop turns. The
        // wait that follows relies on this: if loading began later, the wait would end before the
        // run had.
        QVERIFY(button->isLoading());
        // The run ends, fails visibly and says why; it never spins on.
        QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), lookupBound);
        QCOMPARE(button->errorCount(), 1);
        QVERIFY(m_view->installFailure()->isVisible());
        QVERIFY2(m_view->installFailure()->text().contains(reason),
                 qPrintable(m_view->installFailure()->text()));
        QCOMPARE(dismissed.size(), 0);
        QVERIFY(m_sheet->isVisible());
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
        // Without Homebrew the log must stay empty. With it there is one install line, so the
        // failed command was not tried a second time.
        QCOMPARE(m_environment->brewLog(), homebrew ? QByteArray("install svgo\n") : QByteArray());
    }

    void homebrewInstalledMeanwhileIsFoundOnPress()
    {
        if (!needsRealSvgo())
            QSKIP("svgo is not installed");
        present();
        QVERIFY(!m_view->homebrewPath());
        // The stub arrives only after the sheet's own lookup has found nothing. The press must
        // therefore search again and not rely on that first result, and the view's path must then
        // hold the new one.
        QVERIFY(m_environment->installBrewStub(0));
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        m_view->installButton()->press();
        QTRY_COMPARE_WITH_TIMEOUT(dismissed.size(), 1, lookupBound);
        QVERIFY(m_view->homebrewPath());
    }

    // A single character is enough to store a path and enable Check, and removing it empties the
    // preference and disables the button again. Whether the path is any good is left to the check
    // itself.
    void checkNeedsAPath()
    {
        present();
        QVERIFY(!m_view->checkButton()->isEnabled());
        QCOMPARE(m_view->pathField()->placeholderText(), QStringLiteral("/usr/local/bin/svgo"));
        QTest::keyClicks(m_view->pathField(), QStringLiteral("/"));
        QVERIFY(m_view->checkButton()->isEnabled());
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QStringLiteral("/"));
        QTest::keyClick(m_view->pathField(), Qt::Key_Backspace);
        QVERIFY(!m_view->checkButton()->isEnabled());
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
    }

    void everyWayOfSettingThePathStoresItForCheck_data()
    {
        // The rows are shared test support: each names a way, and showPathIn() takes that name to
        // put the path into the field.
        testsupport::SettingsEnvironment::addPathWayRows();
    }

    // Whichever way the field came to show a path, that path is stored and Check runs it: a
    // reader's text call showed the path, stored nothing, and Check said that no path was set.
    void everyWayOfSettingThePathStoresItForCheck()
    {
        QFETCH(QString, way);
        const QString path = m_environment->home() + QStringLiteral("/candidate/svgo");
        // A version for anything: not svgo, and the check says why.
        QVERIFY(testsupport::writeScript(path, "echo 4.1.0\n"));
        present();
        testsupport::SettingsEnvironment::showPathIn(m_view->pathField(), way, path);
        // The text is compared before the preference, so a way that failed to show the path can be
        // told from one that showed it without storing it.
        QCOMPARE(m_view->pathField()->text(), path);
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), path);
        QVERIFY(m_view->checkButton()->isEnabled());
        m_view->checkButton()->press();
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->checkButton()->isLoading(), lookupBound);
        // The alert may appear a little after the button stops loading, so it is polled for and
        // not read at once.
        QTRY_VERIFY(visibleAlert());
        const QString says = visibleAlert()->informativeText();
        QVERIFY2(says.contains(QStringLiteral("no SVG image")), qPrintable(says));
        visibleAlert()->buttons().first()->click();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), path);
    }

    // Two fields bound to the path: what is typed quickly into one stays as typed (an
    // announcement of an earlier keystroke shows the latest stored text, not its own), the other
    // follows, and a path stored elsewhere shows in both.
    void pathFieldsFollowTheStoredPathWithoutUndoingTyping()
    {
        settings::SvgoPathField typedInto;
        settings::SvgoPathField other;
        typedInto.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&typedInto));
        const QString path = QStringLiteral("/opt/tools/bin/svgo");
        // Every keystroke in one go, before any announcement is delivered.
        QTest::keyClicks(&typedInto, path);
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), path);
        // The other field changes only when the announcement reaches it, so it is polled. Once it
        // has followed, the field typed into is compared, at a point where a late announcement of
        // an earlier keystroke could have undone its text.
        QTRY_COMPARE(other.text(), path);
        QCOMPARE(typedInto.text(), path);
        // The cursor must be behind the last of the path's 19 characters, so that further typing
        // would go on at the end.
        QCOMPARE(typedInto.cursorPosition(), path.size());
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), path);

        const QString elsewhere = QStringLiteral("/usr/bin/svgo");
        // Set through the preference and not through a field, so both fields have to take it over,
        // including the one that was typed into.
        Prefs::Keys::svgoExecutablePath().set(elsewhere);
        QTRY_COMPARE(typedInto.text(), elsewhere);
        QTRY_COMPARE(other.text(), elsewhere);
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), elsewhere);
    }

    // Besides the expected title, the title column decides the outcome: when it is empty, check()
    // expects the sheet to close and no alert.
    void check_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no file at the path; "svgo": the real one
        QTest::addColumn<QString>("title");     // empty: it works and the sheet closes
        QTest::addColumn<QString>("says");
        const QString notFound = QStringLiteral("SVGO could not be found");
        const QString notWorking = QStringLiteral("SVGO does not work at this path");
        // Only a program that behaves as svgo passes: one that merely exits 0 (as /bin/true
        // does) would leave every run with empty output, and one that prints a version for any
        // arguments would give its version as the optimized text.
        QTest::newRow("the real svgo closes the sheet") << QByteArray("svgo") << QString() << "";
        QTest::newRow("program ending with status 0 and saying nothing is not svgo")
            << QByteArray("exit 0\n") << notWorking << "printed no version number";
        QTest::newRow("program printing a version for anything is not svgo")
            << QByteArray("echo 4.1.0\n") << notWorking << "no SVG image";
        // For arguments other than --version the bracket test fails, and its status 1 becomes that
        // of the script. The version step passes and the next run is the one reported.
        QTest::newRow("program answering only --version is not svgo")
            << QByteArray("[ \"$1\" = --version ] && echo 4.1.0\n") << notWorking
            << "exited with status 1";
        QTest::newRow("npm svgo whose node is gone says so")
            << QByteArray("echo \"/usr/bin/env: 'node': No such file or directory\" >&2\n"
                          "exit 127\n")
            << notWorking
            << "exited with status 127: /usr/bin/env: 'node': No such file or directory";
        QTest::newRow("nothing at the path") << QByteArray() << notFound << "could not be started";
        // exec replaces the shell with sleep, so the process that is stopped is the sleeping one
        // and no child is left behind. The "1 s" is the 1000 ms that check() sets for this row.
        QTest::newRow("program that never ends is given up")
            << QByteArray("exec /bin/sleep 60\n") << notWorking
            << "did not answer within 1 s and was stopped";
        // Answers --version properly and ends with status 0 for other arguments too, so neither
        // the version nor the status gives it away; only the printed text does.
        QTest::newRow("program printing garbage for an image")
            << QByteArray("[ \"$1\" = --version ] && echo 4.1.0 && exit 0\n"
                          "printf '<html><b>not svg</b>'\n")
            << notWorking << "no SVG image";
    }

    void check()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, title);
        QFETCH(QString, says);
        const bool works = title.isEmpty();
        if (script == "svgo" && !needsRealSvgo())
            QSKIP("svgo is not installed");
        // Short only where the bound is what is tested.
        const bool hangs = says.startsWith(QStringLiteral("did not answer"));
        // The other rows get 20 s, so that a busy machine does not turn their expected message
        // into one about a program that gave no answer.
        Utilities::setTimeouts(
            {std::chrono::milliseconds(20000), std::chrono::milliseconds(hangs ? 1000 : 20000)});
        const QString path = m_environment->home() + QStringLiteral("/candidate/svgo");
        // The rows share this path, so a program left by the row before must go, or the row
        // without a file would find one.
        QFile::remove(path);
        if (script == "svgo")
            QVERIFY(m_environment->writeRealSvgo(path));
        else if (!script.isEmpty())
            QVERIFY(testsupport::writeScript(path, script));
        present();
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        typePath(path);
        // Return in the field has to start the same check as the button, whose loading state is
        // then watched.
        QTest::keyClick(m_view->pathField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->checkButton()->isLoading(), lookupBound);
        // Compared at once and not polled: a sheet that closes must have been dismissed by the
        // time its button stops loading.
        QCOMPARE(dismissed.size(), works ? 1 : 0);
        QCOMPARE(m_view->presentInvalidInstallationAlert().get(), !works);
        // The typed path stays stored either way.
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), path);
        if (!works) {
            QTRY_VERIFY(visibleAlert());
            QMessageBox *alert = visibleAlert();
            QCOMPARE(alert->text(), title);
            // What happened, then what to do about it.
            QVERIFY2(alert->informativeText().contains(says), qPrintable(alert->informativeText()));
            QVERIFY(alert->informativeText().endsWith(
                QStringLiteral("Please check again or install SVGO using Homebrew.")));
            QVERIFY(m_sheet->isVisible());
            alert->buttons().first()->click();
            // Dismissing the box must also clear the view's flag, not just hide the box.
            QTRY_VERIFY(!m_view->presentInvalidInstallationAlert().get());
        }
    }

    void sheetsOfOtherWindowsCloseOnceThePathWorks_data()
    {
        QTest::addColumn<bool>("install"); // false: a path typed and checked
        QTest::newRow("checked path") << false;
        QTest::newRow("installation") << true;
    }

    // A path fixed in one window's sheet closes the other windows' sheets as well, without
    // running anything again for them.
    void sheetsOfOtherWindowsCloseOnceThePathWorks()
    {
        QFETCH(bool, install);
        if (!needsRealSvgo())
            QSKIP("svgo is not installed");
        // Installed before the sheets are presented, so that both lookups find Homebrew.
        if (install)
            QVERIFY(m_environment->installBrewStub(0));
        present();
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QPointer<SetupView> otherView = new SetupView;
        QPointer<platform::ui::Sheet> otherSheet = new platform::ui::Sheet(&other, otherView);
        otherSheet->present();
        QTRY_VERIFY_WITH_TIMEOUT(otherView->hasLookedUp(), lookupBound);
        QSignalSpy otherDismissed(otherSheet.data(), &platform::ui::Sheet::dismissed);

        // A path that does not work leaves both up.
        const QString broken = m_environment->home() + QStringLiteral("/broken/svgo");
        // Prints a version for any arguments, so it starts and ends well but is not svgo. The
        // stored path changes here without either sheet being allowed to close.
        QVERIFY(testsupport::writeScript(broken, "echo 4.1.0\n"));
        typePath(broken);
        m_view->checkButton()->press();
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->checkButton()->isLoading(), lookupBound);
        QTRY_VERIFY(visibleAlert());
        visibleAlert()->buttons().first()->click();
        QVERIFY(otherSheet->isVisible());
        QCOMPARE(otherDismissed.size(), 0);

        // In the installation row the broken path is still stored, so the installation has to
        // replace it before the sheets can close. In the other row typing replaces it.
        if (install) {
            m_view->installButton()->press();
        } else {
            const QString good = m_environment->home() + QStringLiteral("/good/svgo");
            QVERIFY(m_environment->writeRealSvgo(good));
            typePath(good);
            m_view->checkButton()->press();
        }
        // The sheet that was used may already be deleted or merely hidden; both count as closed.
        QTRY_VERIFY_WITH_TIMEOUT(!m_sheet || !m_sheet->isVisible(), lookupBound);
        QTRY_COMPARE_WITH_TIMEOUT(otherDismissed.size(), 1, lookupBound);
        // Removed here because cleanup() knows only the member sheet. It goes before its window
        // leaves scope, and the pointer is null if the sheet has already been deleted.
        delete otherSheet;
    }

    // With running false, the window goes in the same event loop turn as the press; with running
    // true, it goes once the started program has left its marker file.
    void closingTheWindowDuringACheckOrAnInstallIsSafe_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("running");
        QTest::newRow("Check, closed as it is pressed") << false << false;
        QTest::newRow("Check, closed while the program runs") << false << true;
        QTest::newRow("install, closed as it is pressed") << true << false;
        QTest::newRow("install, closed while brew runs") << true << true;
    }

    // The main window (and its sheet) goes while the button's work is pending or running: the
    // work ends on its own and nothing touches the closed sheet.
    void closingTheWindowDuringACheckOrAnInstallIsSafe()
    {
        QFETCH(bool, install);
        QFETCH(bool, running);
        const QString marker = m_environment->home() + QStringLiteral("/started");
        const QString release = m_environment->home() + QStringLiteral("/released");
        QFile::remove(marker);
        QFile::remove(release);
        // The program runs until the test lets it end, after the window has gone.
        const QString hold =
            QStringLiteral("while [ ! -e '%1' ]; do /bin/sleep 0.02; done\n").arg(release);
        // Touching the marker first tells the test that the program has begun. The loop then keeps
        // it running until the release file appears, and only after that does it print a version
        // and end.
        const QByteArray slow = (QStringLiteral("/usr/bin/touch '%1'\n").arg(marker) + hold +
                                 QStringLiteral("echo 4.1.0\n"))
                                    .toUtf8();
        const QString path = m_environment->home() + QStringLiteral("/candidate/svgo");
        QVERIFY(testsupport::writeScript(path, slow));
        if (install) {
            // Only the install command is held. Any other call of this brew ends at once with
            // status 0, so it cannot block on the release file.
            QVERIFY(testsupport::writeScript(
                m_environment->brewStub(),
                (QStringLiteral("if [ \"$1\" = install ]; then\n/usr/bin/touch '%1'\n")
                     .arg(marker) +
                 hold + QStringLiteral("fi\nexit 0\n"))
                    .toUtf8()));
        }
        present();
        if (!install)
            typePath(path);
        asyncbuttons::AsyncButton *button =
            install ? m_view->installButton() : m_view->checkButton();
        // The two buttons become enabled for different reasons: install once the lookup is done,
        // Check once there is a path.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), lookupBound);
        // Taken while the button still exists. The button goes with the view, and the core is what
        // can still tell afterwards when the work has ended.
        const auto core = button->core();
        button->press();
        // The marker proves that the program was really started, so this row closes the window
        // during a run and not before one.
        if (running)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), lookupBound);
        delete m_sheet;
        m_host.reset();
        // Confirms that the view has gone, so whatever the work does from here on happens without
        // it.
        QVERIFY(m_view.isNull());
        if (running)
            QVERIFY2(!QFileInfo::exists(release), "the program was let go before the window went");
        QVERIFY(testsupport::writeFile(release, {}));
        // Must end in the pending rows as well as in the running ones: work that was dropped
        // before it began may not leave the core loading.
        QTRY_VERIFY_WITH_TIMEOUT(!core->isLoading(), lookupBound);
        // Pressed and closed in one turn: the work never began.
        if (!running)
            QVERIFY(!QFileInfo::exists(marker));
    }

    void readersFindTheSheetAsShown()
    {
        QVERIFY(m_environment->installBrewStub());
        present();
        QAccessibleInterface *sheet = QAccessible::queryAccessibleInterface(m_sheet.data());
        QCOMPARE(sheet->role(), QAccessible::Dialog);
        QCOMPARE(sheet->text(QAccessible::Name), QStringLiteral("Wake up, Neo\u2026"));
        // The names of the controls found are joined into the failure message, so one run shows
        // them together.
        QVERIFY2(accessibletree::unnamedControls(m_sheet).isEmpty(),
                 qPrintable(accessibletree::unnamedControls(m_sheet).join(QStringLiteral("; "))));
        const QString first =
            QStringLiteral("Quorvane uses SVGO for processing and optimizing SVG files. It appears "
                           "that SVGO is either not installed or it could not be found.");
        const QString second = QStringLiteral(
            "You can either install SVGO automatically using the Homebrew package manager or "
            "install it in your preferred way and enter the path to the executable file below.");
        for (const QString &paragraph : {first, second}) {
            QAccessibleInterface *label =
                accessibletree::find(m_sheet, paragraph, QAccessible::StaticText);
            QVERIFY2(label, qPrintable(paragraph));
            // The paragraph's link must be a child element of its own, so that a reader can reach
            // it and not only hear it as part of the text.
            QCOMPARE(label->childCount(), 1);
            QCOMPARE(label->child(0)->role(), QAccessible::Link);
        }
        QAccessibleInterface *homebrew =
            accessibletree::find(m_sheet, QStringLiteral("Homebrew"), QAccessible::Link);
        QVERIFY(homebrew);
        // The link's visible name does not say where it leads, so its target is expected in the
        // description.
        QVERIFY(homebrew->text(QAccessible::Description).startsWith(QStringLiteral("https://")));
        // The light conveys its state by colour alone, so the same state has to be available as
        // text: "Available" here, because the brew stub is installed.
        QAccessibleInterface *light =
            accessibletree::find(m_sheet, QStringLiteral("Homebrew status"), QAccessible::Graphic);
        QVERIFY(light);
        QCOMPARE(light->text(QAccessible::Description), QStringLiteral("Available"));
        // The field is given text first, because the Clear button is looked for while there is
        // something to clear.
        m_view->pathField()->setText(QStringLiteral("/usr/local/bin/svgo"));
        QVERIFY(accessibletree::find(m_sheet, QStringLiteral("Clear"), QAccessible::PushButton));

        // Each card is a grouping named by its heading, around its own controls.
        const QList<std::pair<QString, QString>> cards{
            {QStringLiteral("Install using Homebrew"), QStringLiteral("Homebrew status")},
            {QStringLiteral("Custom Installation"), QStringLiteral("Check")}};
        for (const auto &[heading, control] : cards) {
            QAccessibleInterface *card =
                accessibletree::find(m_sheet, heading, QAccessible::Grouping);
            QVERIFY2(card, qPrintable(heading));
            QAccessibleInterface *inside = accessibletree::find(m_sheet, control);
            QVERIFY2(inside, qPrintable(control));
            // Climbs from the control towards the root and stops at the card or at null. For
            // "Check" the climb has to meet "Custom Installation"; reaching null means that the
            // control lies outside its card.
            while (inside && inside != card)
                inside = inside->parent();
            QVERIFY2(inside, qPrintable(control + QStringLiteral(" outside ") + heading));
        }
    }

    void everyTextReadsOnLightAndDark_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void everyTextReadsOnLightAndDark()
    {
        QFETCH(QString, palette);
        const QPalette before = QApplication::palette();
        // The application's palette is shared with later tests, and a failed QVERIFY returns
        // early, so the old one is restored by a guard and not by a last statement.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        // Set before the sheet is made, so that its widgets are built and drawn with this palette
        // from the start.
        QApplication::setPalette(palettes::named(palette));
        QVERIFY(m_environment->installBrewStub());
        present();
        const drawncontrast::Reading reading = drawncontrast::readAll(m_view);
        QVERIFY2(reading.unreadable.isEmpty(), qPrintable(reading.unreadable.join(u"; ")));
        // An empty list of unreadable texts would also result if nothing had been read, so at
        // least five texts must have been found.
        QVERIFY(reading.texts >= 5);
    }

    // The values are keys for the branches in the test; one that is neither "escape" nor "close"
    // falls through to clicking Continue.
    void userCanCloseTheSheet_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("the window's close button or Alt+F4") << "close";
        QTest::newRow("Continue") << "continue";
    }

    // The sheet never traps the window: however it is closed, the stored path stays.
    void userCanCloseTheSheet()
    {
        QFETCH(QString, how);
        // Nothing exists under this path as far as the test provides, so the sheet is closed with
        // the problem unsolved and the preference must come through unchanged.
        Prefs::Keys::svgoExecutablePath().set(QStringLiteral("/opt/broken/svgo"));
        present();
        QSignalSpy dismissed(m_sheet.data(), &platform::ui::Sheet::dismissed);
        QVERIFY(m_view->continueButton()->isVisible());
        // The key goes to the path field, where the focus is likely to be, so the field must not
        // swallow Escape before the sheet sees it.
        if (how == u"escape")
            QTest::keyClick(m_view->pathField(), Qt::Key_Escape);
        else if (how == u"close")
            m_sheet->close();
        else
            QTest::mouseClick(m_view->continueButton(), Qt::LeftButton);
        // Each way must announce the dismissal exactly once, as the buttons that close the sheet
        // after a successful run do.
        QTRY_COMPARE(dismissed.size(), 1);
        QVERIFY(!m_sheet || !m_sheet->isVisible());
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QStringLiteral("/opt/broken/svgo"));
    }
};

// Supplies a main() that constructs a QApplication, which the widgets need, before the test object
// runs.
QTEST_MAIN(TestSetupView)
#include "tst_setupview.moc"
