/*
 * Drives the Advanced settings tab as a user would and compares what it shows with the stored svgo
 * path. Scripts written below the test environment's home play svgo and Homebrew, so a test
 * decides what a lookup or a path check will meet. A test prepares files and the stored path,
 * shows the tab, waits for the signal or state that ends the work, then looks at the field, the
 * store, the notes and the buttons. Files and stored values have to be in place before the tab
 * appears, because its appearance starts the lookups.
 */
#include "app/settings/AdvancedSettingsView.h"
#include "app/shell/CircularIndicator.h"

#include "SettingsTestSupport.h"

#include "asyncbuttons/AsyncButton.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using quorvane::shell::CircularIndicator;
using settings::AdvancedSettingsView;

namespace {

// Generous: a check starts node twice, and the machine may be busy.
constexpr int lookupBound = 60000;

} // namespace

class TestAdvancedSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;
    std::unique_ptr<AdvancedSettingsView> m_view;

    /// Shows the tab and waits for the lookups its appearance starts.
    void showTab()
    {
        if (!m_view)
            m_view = std::make_unique<AdvancedSettingsView>();
        // A new spy for each appearance starts counting at zero, so a second appearance has to
        // bring a lookupFinished of its own. It is connected before show(), since a signal sent
        // before the spy exists would be lost and the wait would run out.
        QSignalSpy answered(m_view.get(), &AdvancedSettingsView::lookupFinished);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, lookupBound);
        // The field follows the stored path when the store announces it, a loop turn later.
        QTRY_COMPARE(m_view->pathField()->text(), Prefs::Keys::svgoExecutablePath().get());
    }

    /// Hides the tab and shows it again, as switching tabs does.
    void showAgain()
    {
        m_view->hide();
        showTab();
    }

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    void init()
    {
        m_environment->reset();
        m_environment->clearBrewLog();
    }
    void cleanup() { m_view.reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void pathThatIsNotSvgoIsSaidSo_data()
    {
        // Two values are markers, not shell text: "svgo" asks for a working svgo and "not
        // executable" for a plain file. The others are the body of a script.
        QTest::addColumn<QByteArray>("script"); // empty: the stored path stays empty
        QTest::addColumn<QString>("problem");   // empty: no note
        QTest::newRow("a program that only exits 0")
            << QByteArray("exit 0\n") << "printed no version number";
        QTest::newRow("a program that prints a version for anything")
            << QByteArray("echo 4.1.0\n") << "no SVG image";
        QTest::newRow("an npm svgo whose node is gone")
            << QByteArray("echo \"/usr/bin/env: 'node': No such file or directory\" >&2\n"
                          "exit 127\n")
            << "exited with status 127: /usr/bin/env: 'node': No such file or directory";
        QTest::newRow("a file that is not executable")
            << QByteArray("not executable") << "No executable file is at this path.";
        QTest::newRow("svgo") << QByteArray("svgo") << "";
        QTest::newRow("no path") << QByteArray() << "";
    }

    // The tab says of the stored path what the setup sheet's "Check" would: both agree.
    void pathThatIsNotSvgoIsSaidSo()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, problem);
        if (m_environment->realSvgo().isEmpty())
            QSKIP("svgo is not installed");
        const QString path = m_environment->home() + QStringLiteral("/candidate/svgo");
        QFile::remove(path);
        if (script == "svgo")
            QVERIFY(m_environment->writeRealSvgo(path));
        else if (script == "not executable")
            QVERIFY(testsupport::writeFile(path, "#!/bin/sh\necho 4.1.0\n"));
        else if (!script.isEmpty())
            QVERIFY(testsupport::writeScript(path, script));
        if (!script.isEmpty())
            Prefs::Keys::svgoExecutablePath().set(path);
        m_view = std::make_unique<AdvancedSettingsView>();
        QSignalSpy checked(m_view.get(), &AdvancedSettingsView::pathChecked);
        showTab();
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), lookupBound);
        // With no stored path the check still reports, and it reports false: script is empty, so
        // false is expected here, while the next line expects no note. Not being svgo and having a
        // problem to show are two different things.
        QCOMPARE(checked.last().first().toBool(), script == "svgo");
        QCOMPARE(m_view->pathProblem()->isVisible(), !problem.isEmpty());
        QVERIFY2(m_view->pathProblem()->text().contains(problem),
                 qPrintable(m_view->pathProblem()->text()));
        // The note can hold what a program printed, as the row with status 127 shows. Plain text
        // keeps a character such as < from being read as markup.
        QCOMPARE(m_view->pathProblem()->textFormat(), Qt::PlainText);

        // Typing a path that is svgo clears the note, once typing pauses.
        if (!problem.isEmpty()) {
            const QString good = m_environment->home() + QStringLiteral("/good/svgo");
            QVERIFY(m_environment->writeRealSvgo(good));
            checked.clear();
            m_view->pathField()->selectAll();
            QTest::keyClicks(m_view->pathField(), good);
            // Waits for an answer of true, not for any answer, because a pause in typing may let
            // the tab report on a prefix of the path first.
            QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty() && checked.last().first().toBool(),
                                     lookupBound);
            QVERIFY(!m_view->pathProblem()->isVisible());
        }
    }

    // Typing runs nothing for the prefixes of a path, and a path is run once while its file
    // stays the same: the tab appearing again asks nothing new.
    void onlyAnExecutableFileIsRunAndOnlyOnce()
    {
        // The script below adds one line with its first argument per run, so the lines of this
        // file count the runs. It only appends, which is why an old log is removed first.
        const QString log = m_environment->home() + QStringLiteral("/runs.log");
        QFile::remove(log);
        const QString path = m_environment->home() + QStringLiteral("/logged/svgo");
        QVERIFY(testsupport::writeScript(
            path, QStringLiteral("echo \"$1\" >> '%1'\necho 4.1.0\n").arg(log).toUtf8()));
        m_view = std::make_unique<AdvancedSettingsView>();
        QSignalSpy checked(m_view.get(), &AdvancedSettingsView::pathChecked);
        showTab();
        // Typed one character at a time, with pauses longer than the tab waits.
        for (const QChar c : path) {
            QTest::keyClick(m_view->pathField(), c.toLatin1());
            // The pause follows each slash, when the field holds a directory: the tab gets time to
            // look at a path that exists but is no executable file. After other characters the
            // wait of 0 only lets pending events run.
            QTest::qWait(c == u'/' ? 450 : 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty() && m_view->pathProblem()->text().contains(
                                                           QStringLiteral("no SVG image")),
                                 lookupBound);
        const QByteArray runs = testsupport::readAll(log);
        // "--version" and the image, once each.
        QCOMPARE(runs.count('\n'), 2);
        // For example, the log holds "--version" on one line and the argument of the image run on
        // the other. A repeated check of the same path would give four lines, two of them
        // "--version".
        QCOMPARE(runs.count("--version\n"), 1);

        checked.clear();
        showAgain();
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), lookupBound);
        QVERIFY(m_view->pathProblem()->isVisible());
        QCOMPARE(testsupport::readAll(log), runs);

        // A changed file is asked again.
        QVERIFY(testsupport::writeScript(
            path, QStringLiteral("echo \"$1\" >> '%1'\necho 4.1.1\n").arg(log).toUtf8()));
        // The new script differs in one digit, 4.1.1 for 4.1.0, and has the same length, so
        // comparing sizes alone would miss the change. The two runs of the first check and two new
        // ones make the 4 lines expected below.
        checked.clear();
        showAgain();
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), lookupBound);
        QCOMPARE(testsupport::readAll(log).count('\n'), 4);
    }

    void everyWayOfSettingThePathStoresAndChecksIt_data()
    {
        testsupport::SettingsEnvironment::addPathWayRows();
    }

    // Whichever way the field came to show a path, that path is stored and checked as a typed
    // one is: a reader's text call showed another path, kept the stored one and checked nothing.
    void everyWayOfSettingThePathStoresAndChecksIt()
    {
        QFETCH(QString, way);
        const QString path = m_environment->home() + QStringLiteral("/candidate/svgo");
        // A version for anything: not svgo, and the check says why.
        QVERIFY(testsupport::writeScript(path, "echo 4.1.0\n"));
        m_view = std::make_unique<AdvancedSettingsView>();
        QSignalSpy checked(m_view.get(), &AdvancedSettingsView::pathChecked);
        showTab();
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), lookupBound);
        // The answer for the path shown at the start is waited for and dropped. Left in the spy,
        // it would be taken for the answer to the new path.
        checked.clear();
        testsupport::SettingsEnvironment::showPathIn(m_view->pathField(), way, path);
        QCOMPARE(m_view->pathField()->text(), path);
        // Field and store are compared without a wait, so the path has to be stored by the time
        // showPathIn() returns. Only the check may take longer.
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), path);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), lookupBound);
        QCOMPARE(checked.last().first().toBool(), false);
        QVERIFY(m_view->pathProblem()->isVisible());
        QVERIFY2(m_view->pathProblem()->text().contains(QStringLiteral("no SVG image")),
                 qPrintable(m_view->pathProblem()->text()));
    }

    void checkNoLongerWantedIsStopped_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("another path is typed") << false;
        QTest::newRow("the tab hides") << true;
    }

    // A program that hangs is stopped as soon as its answer is no longer wanted, not at the
    // check's bound.
    void checkNoLongerWantedIsStopped()
    {
        QFETCH(bool, hide);
        Utilities::setTimeouts({std::chrono::minutes(1), std::chrono::minutes(10)});
        const QString pidFile = m_environment->home() + QStringLiteral("/hung.pid");
        QFile::remove(pidFile);
        const QString path = m_environment->home() + QStringLiteral("/hung/svgo");
        // exec turns the shell into sleep under the same process id, so the number written by $$
        // is that of the hanging program. Without exec, sleep would be a child with another id and
        // the test would watch the shell instead.
        QVERIFY(testsupport::writeScript(
            path, QStringLiteral("echo $$ > '%1'\nexec /bin/sleep 600\n").arg(pidFile).toUtf8()));
        Prefs::Keys::svgoExecutablePath().set(path);
        m_view = std::make_unique<AdvancedSettingsView>();
        showTab();
        // The redirection creates the file before echo fills it, so the wait is for content and
        // not for the file.
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::readAll(pidFile).trimmed().isEmpty(), lookupBound);
        const QByteArray pid = testsupport::readAll(pidFile).trimmed();
        const QString proc = QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid));
        QVERIFY(testsupport::readAll(proc).contains("sleep"));
        if (hide) {
            m_view->hide();
        } else {
            m_view->pathField()->selectAll();
            QTest::keyClicks(m_view->pathField(), QStringLiteral("/opt/other/svgo"));
        }
        // On Linux a process that has ended but is not yet reaped has an empty cmdline, so this
        // wait does not depend on when the entry in /proc disappears.
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::readAll(proc).contains("sleep"), lookupBound);
    }

    void svgoFoundIsStoredIntoAnEmptyPath()
    {
        QVERIFY(m_environment->installSvgoStub());
        showTab();
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Installed"));
        QCOMPARE(m_view->svgoLight()->targetColor(), CircularIndicator::colorFor(true, true));
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
        QCOMPARE(m_view->pathField()->text(), m_environment->svgoStub());
        QVERIFY(m_view->useInstalledButton()->isVisible());
        // The stored path already is the one found, so there is nothing to restore: the button is
        // visible but off. In the next test the two differ and it is on.
        QVERIFY(!m_view->useInstalledButton()->isEnabled());
        QVERIFY(!m_view->installButton()->isVisible());
    }

    void customPathIsKeptAndUseInstalledRestoresTheFoundOne()
    {
        QVERIFY(m_environment->installSvgoStub());
        // No file is put at this path. It is kept because it is not empty, not because it works:
        // an appearance fills only an empty path, while an installation also replaces a path whose
        // program is not svgo.
        const QString custom = QStringLiteral("/opt/svgo-nightly/bin/svgo");
        Prefs::Keys::svgoExecutablePath().set(custom);
        showTab();
        // Showing the tab again does not replace it either.
        showAgain();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), custom);
        QCOMPARE(m_view->pathField()->text(), custom);
        QPushButton *useInstalled = m_view->useInstalledButton();
        QVERIFY(useInstalled->isEnabled());
        QTest::mouseClick(useInstalled, Qt::LeftButton);
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
        QVERIFY(!useInstalled->isEnabled());

        // Typing another path enables the button again.
        m_view->pathField()->selectAll();
        QTest::keyClicks(m_view->pathField(), QStringLiteral("/usr/bin/svgo"));
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QStringLiteral("/usr/bin/svgo"));
        QVERIFY(useInstalled->isEnabled());
    }

    void clearedPathIsFilledOnTheNextAppearance()
    {
        QVERIFY(m_environment->installSvgoStub());
        showTab();
        m_view->pathField()->selectAll();
        QTest::keyClick(m_view->pathField(), Qt::Key_Delete);
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
        showAgain();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), m_environment->svgoStub());
    }

    void svgoMissing_data()
    {
        QTest::addColumn<bool>("homebrew");
        QTest::newRow("with Homebrew an installation is offered") << true;
        QTest::newRow("without Homebrew nothing is offered") << false;
    }

    void svgoMissing()
    {
        QFETCH(bool, homebrew);
        if (homebrew)
            QVERIFY(m_environment->installBrewStub());
        showTab();
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Not found"));
        QCOMPARE(m_view->svgoLight()->targetColor(), CircularIndicator::colorFor(false, true));
        QVERIFY(!m_view->useInstalledButton()->isVisible());
        QCOMPARE(m_view->installButton()->isVisible(), homebrew);
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
        QCOMPARE(m_view->pathField()->placeholderText(), QStringLiteral("/usr/local/bin/svgo"));
    }

    void installSuccess_data()
    {
        QTest::addColumn<QByteArray>("stored"); // empty: nothing stored
        QTest::addColumn<bool>("replaced");
        QTest::newRow("nothing stored") << QByteArray() << true;
        QTest::newRow("a stored program that prints a version for anything is replaced")
            << QByteArray("echo 4.1.0\n") << true;
        QTest::newRow("a stored working svgo stays") << QByteArray("svgo") << false;
    }

    void installSuccess()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, replaced);
        if (m_environment->realSvgo().isEmpty())
            QSKIP("svgo is not installed");
        const QString custom = m_environment->home() + QStringLiteral("/custom/svgo");
        if (stored == "svgo")
            QVERIFY(m_environment->writeRealSvgo(custom));
        else if (!stored.isEmpty())
            QVERIFY(testsupport::writeScript(custom, stored));
        if (!stored.isEmpty())
            Prefs::Keys::svgoExecutablePath().set(custom);
        // The argument is the exit status of the brew stub; installFailure passes 1 and reads
        // "status 1" in the note. After a run that ends with 0, svgo is found at svgoStub().
        QVERIFY(m_environment->installBrewStub(0));
        showTab();
        asyncbuttons::AsyncButton *install = m_view->installButton();
        install->press();
        // press() has to set the loading state before it returns, or this wait would be over
        // before the installation had begun.
        QTRY_VERIFY_WITH_TIMEOUT(!install->isLoading(), lookupBound);
        QCOMPARE(install->errorCount(), 0);
        QCOMPARE(m_environment->brewLog(), QByteArray("install svgo\n"));
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Installed"));
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(),
                 replaced ? m_environment->svgoStub() : custom);
        QVERIFY(!install->isVisible());
        QVERIFY(m_view->useInstalledButton()->isVisible());
        // In the last row the custom path stays and differs from the one found, so the button is
        // on. In the other rows the stored path has become the found one and the button is off.
        QCOMPARE(m_view->useInstalledButton()->isEnabled(), !replaced);
    }

    void installFailure()
    {
        QVERIFY(m_environment->installBrewStub(1));
        showTab();
        asyncbuttons::AsyncButton *install = m_view->installButton();
        install->press();
        QTRY_VERIFY_WITH_TIMEOUT(!install->isLoading(), lookupBound);
        QCOMPARE(install->errorCount(), 1);
        QVERIFY(m_view->installFailure()->isVisible());
        QVERIFY2(m_view->installFailure()->text().contains(QStringLiteral("status 1")),
                 qPrintable(m_view->installFailure()->text()));
        QCOMPARE(m_view->svgoStatus()->text(), QStringLiteral("Not found"));
        QVERIFY(install->isVisible());
        QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());
    }

    void homebrewGoneBeforeThePressEndsTheRun()
    {
        QVERIFY(m_environment->installBrewStub(0));
        showTab();
        // Removed after the lookup has offered the installation, so the press meets a state that
        // no longer holds. The run must end as an error and not leave the button loading.
        QFile::remove(m_environment->brewStub());
        asyncbuttons::AsyncButton *install = m_view->installButton();
        install->press();
        QTRY_VERIFY_WITH_TIMEOUT(!install->isLoading(), lookupBound);
        QCOMPARE(install->errorCount(), 1);
        QVERIFY(
            m_view->installFailure()->text().contains(QStringLiteral("Homebrew was not found")));
        // The row follows: without Homebrew nothing more is offered.
        QVERIFY(!install->isVisible());
    }
};

QTEST_MAIN(TestAdvancedSettingsView)
#include "tst_advancedsettingsview.moc"
