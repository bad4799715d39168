/*
 * Runs the application's helpers for naming, paths, clipboard, shell lookups, installation and
 * executable checks against real processes in a temporary home. Before each row, init() points
 * PATH and ZDOTDIR at private folders, so a test decides what the login shell finds by writing
 * stub scripts and a .zprofile; cleanup() puts the process-wide settings back. Slow work runs off
 * the test thread, and tests wait for it by spinning the event loop. Time limits are set far apart
 * from the waits, so that a pass shows which mechanism ended a program.
 */
#include "app/core/SvgoCheck.h"
#include "app/core/Utilities.h"

#include "TestSupport.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/Output.h"
#include "platform/ui/SeamDoubles.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>

using namespace testsupport;

namespace {

// What a completion saw; shared with the executor thread that calls it.
template<typename T> struct Received
{
    // Raised after value has been written, so a test that has seen 1 here can read value from its
    // own thread.
    std::atomic<int> calls{0};
    T value{};
};

QUrl localUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Gone, or at most a zombie until its new parent reaps it.
bool processIsGone(pid_t pid)
{
    // Signal 0 delivers nothing; the call just tells whether the process can still be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    // The state letter follows the command name in parentheses, as in "4711 (sleep) Z 1", so the
    // search text includes the closing parenthesis to avoid matching a Z elsewhere.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

} // namespace

class TestUtilities : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;
    QString m_bin; // the private PATH folder of stub executables
    // zsh takes its start-up files from ZDOTDIR, so a .zprofile written here is read by the login
    // shell in place of the user's own.
    QString m_zdotdir;
    // The PATH from before init() replaced it. cleanup() restores it, and the tests that want the
    // machine's real svgo search it.
    QByteArray m_savedPath;

    void writeZprofile(const QByteArray &body)
    {
        QVERIFY(writeFile(m_zdotdir + QStringLiteral("/.zprofile"), body));
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so each row starts with an
    // empty home and no stubs.
    void init()
    {
        m_home = std::make_unique<IsolatedHome>();
        m_bin = m_home->path() + QStringLiteral("/bin");
        m_zdotdir = m_home->path() + QStringLiteral("/zdot");
        QDir().mkpath(m_bin);
        QDir().mkpath(m_zdotdir);
        m_savedPath = qgetenv("PATH");
        qputenv("ZDOTDIR", m_zdotdir.toUtf8());
        // Only the stubs: the machine's own svgo must not be found.
        qputenv("PATH", m_bin.toUtf8());
        // Empty braces give the default limits, which matters after a row that shortened them.
        Utilities::setTimeouts({});
        Utilities::setLoginShellPath(QStringLiteral("/bin/zsh"));
    }

    void cleanup()
    {
        // Environment variables, time limits and the shell path belong to the whole process.
        // Without this a row's changes would reach the next one.
        qputenv("PATH", m_savedPath);
        qunsetenv("ZDOTDIR");
        Utilities::setTimeouts({});
        Utilities::setLoginShellPath(QStringLiteral("/bin/zsh"));
        m_home.reset();
    }

    // ---- duplicate naming ----------------------------------------------------------------------

    void numberedName_data()
    {
        // The rule behind the rows: if the part after the last space consists of digits, it is
        // raised by one; otherwise " 2" is appended to the whole name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("single word") << "Icons"
                                     << "Icons 2";
        QTest::newRow("two words") << "Web Icons"
                                   << "Web Icons 2";
        QTest::newRow("trailing number") << "Web Icons 2"
                                         << "Web Icons 3";
        // The part "09" is read as 9 and raised to 10, so the result is built from the number and
        // not from its digits.
        QTest::newRow("carry into two digits") << "Web 09"
                                               << "Web 10";
        QTest::newRow("leading zeros dropped") << "Web 007"
                                               << "Web 8";
        QTest::newRow("digits and letters") << "Web 2x"
                                            << "Web 2x 2";
        // Nothing follows the last space, so there is no number to raise. The suffix " 2" is added
        // after the space already there, which gives two spaces.
        QTest::newRow("ends with a space") << "Web "
                                           << "Web  2";
        // Split at spaces the name is "Web", "" and "5". The empty middle part must survive the
        // rejoining, or the two spaces would shrink to one.
        QTest::newRow("empty part between two spaces stays") << "Web  5"
                                                             << "Web  6";
        // The part after the space is the tab followed by 5. It is trimmed before it is read, so
        // the tab is gone from the result.
        QTest::newRow("tab before the number is trimmed") << "Web \t5"
                                                          << "Web 6";
        QTest::newRow("empty name") << ""
                                    << " 2";
        // U+0663 is the Arabic-Indic digit three. It passes the test for digits but is not
        // converted to a number, so 1 is used instead and raised to 2.
        QTest::newRow("non-Latin decimal digits count as digits but read as 1")
            << QString::fromUtf8("Web \u0663") << "Web 2";
        // Twenty digits do not fit in 64 bits. The failed conversion falls back to 1, which is
        // raised to 2.
        QTest::newRow("too large to read counts as 1") << "Web 99999999999999999999"
                                                       << "Web 2";
        // Adding one to 9223372036854775807 would overflow a signed 64-bit integer, so the number
        // is treated as part of the name and gets a suffix.
        QTest::newRow("largest 64-bit number gets a suffix instead of overflowing")
            << "Web 9223372036854775807"
            << "Web 9223372036854775807 2";
        // The last number that can still be raised: 9223372036854775806 plus one is exactly the
        // largest value.
        QTest::newRow("one below the largest still advances") << "Web 9223372036854775806"
                                                              << "Web 9223372036854775807";
        // The part is "-3", and the sign makes it fail the test for digits, so it is kept as a
        // word.
        QTest::newRow("negative sign is not a digit") << "Web -3"
                                                      << "Web -3 2";
        QTest::newRow("only a number after the space") << " 4"
                                                       << " 5";
    }

    void numberedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(Utilities::numberedName(name), expected);
    }

    // ---- path display --------------------------------------------------------------------------

    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("abbreviated");
        // The home folder is set per test, after the table is built: "HOME" stands for it.
        const QString home = QStringLiteral("HOME");
        QTest::newRow("file in the home folder") << home + "/Icons/a.svg" << home + "/Icons/a.svg"
                                                 << "~/Icons/a.svg";
        QTest::newRow("outside the home folder") << "/opt/a.svg"
                                                 << "/opt/a.svg"
                                                 << "/opt/a.svg";
        // The home path is shortened to "~" at the start of a path only, not wherever it occurs.
        QTest::newRow("home path further inside is left alone") << "/backup" + home + "/a.svg"
                                                                << "/backup" + home + "/a.svg"
                                                                << "/backup" + home + "/a.svg";
        QTest::newRow("line feed the shell printed is trimmed") << "/usr/bin/svgo\n"
                                                                << "/usr/bin/svgo"
                                                                << "/usr/bin/svgo";
        QTest::newRow("leading and trailing line breaks") << "\r\n/usr/bin/svgo\n"
                                                          << "/usr/bin/svgo"
                                                          << "/usr/bin/svgo";
        // A plain prefix comparison would turn "/home/ux/a.svg" into "~x/a.svg" for the home
        // "/home/u"; the match has to end at a slash.
        QTest::newRow("a folder named like the home folder without its slash")
            << home + "x/a.svg" << home + "x/a.svg" << home + "x/a.svg";
    }

    void paths()
    {
        QFETCH(QString, path);
        QFETCH(QString, trimmed);
        QFETCH(QString, abbreviated);
        const QString home = QDir::homePath();
        // QFETCH made local copies of the row's values, so replacing the marker leaves the table
        // itself unchanged.
        path.replace(QStringLiteral("HOME"), home);
        trimmed.replace(QStringLiteral("HOME"), home);
        abbreviated.replace(QStringLiteral("HOME"), home);
        QCOMPARE(Utilities::trimmedPath(localUrl(path)), trimmed);
        QCOMPARE(Utilities::abbreviatedPath(localUrl(path)), abbreviated);
    }

    void percentEncodedPaths()
    {
        const QUrl url = localUrl(QDir::homePath() + QStringLiteral("/my icons/ä.svg"));
        QCOMPARE(Utilities::trimmedPath(url, false),
                 QDir::homePath() + QStringLiteral("/my icons/ä.svg"));
        // With the second argument true the path is percent-encoded, the space as %20 and "ä" as
        // its two UTF-8 bytes. The home prefix must still be recognised and shortened.
        QCOMPARE(Utilities::abbreviatedPath(url, true), QStringLiteral("~/my%20icons/%C3%A4.svg"));
    }

    // ---- clipboard -----------------------------------------------------------------------------

    void copyPlainTextReplacesTheClipboard()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        auto *old = new QMimeData;
        old->setHtml(QStringLiteral("<b>old</b>"));
        // The clipboard takes ownership of the QMimeData, so the test must not delete it.
        clipboard->setMimeData(old);
        Utilities::copyToClipboard(QStringLiteral("<svg/>"));
        QCOMPARE(clipboard->text(), QStringLiteral("<svg/>"));
        // Rich text left over from the old content would be preferred by many paste targets, so
        // the old formats have to go and not just the text.
        QVERIFY(!clipboard->mimeData()->hasHtml());
    }

    void copyAttributedTextDropsTheAttributes()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(Qt::red);
        cursor.insertText(QStringLiteral("bold red"), format);
        cursor.insertText(QStringLiteral(" plain"));
        Utilities::copyToClipboard(document);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QStringLiteral("bold red plain"));
        // The document has bold red text, yet no HTML version may be offered: a paste then takes
        // on the style of its destination.
        QVERIFY(!data->hasHtml());
    }

    void copyGoesThroughTheInstalledClipboard()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        // Constructing the double is enough to put it in place of the system clipboard. Text is
        // set on the real one first, so that a copy going past the double would show.
        platform::ui::RecordingClipboard clipboard;
        Utilities::copyToClipboard(QStringLiteral("<svg/>"));
        QTextDocument document(QStringLiteral("<svg>2</svg>"));
        Utilities::copyToClipboard(document);
        QCOMPARE(clipboard.writes(),
                 QStringList({QStringLiteral("<svg/>"), QStringLiteral("<svg>2</svg>")}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    // ---- version ------------------------------------------------------------------------------

    void versionTextsComeFromTheBundle()
    {
        QCOMPARE(Utilities::appVersion(), platform::BundleInfo::shortVersionString());
        QCOMPARE(Utilities::appBuild(), platform::BundleInfo::bundleVersion());
        QVERIFY(!Utilities::appVersion().isEmpty());
    }

    // ---- login-shell lookups -------------------------------------------------------------------

    void lookup_data()
    {
        QTest::addColumn<QString>("stubFolder"); // relative to the home; empty: no svgo stub
        QTest::addColumn<QByteArray>("zprofile");
        QTest::addColumn<bool>("found");

        QTest::newRow("svgo on the path") << "bin" << QByteArray() << true;
        // No stub is written in this row, and PATH still names the private bin folder, so the
        // shell has nothing to find.
        QTest::newRow("svgo not installed") << "" << QByteArray() << false;
        // One greeting line has the very form of a shell's answer, "svgo is" and a path. The
        // lookup must tell it from the real answer, and the expected result is still the stub.
        QTest::newRow("noisy zprofile before the answer")
            << "bin"
            << QByteArray("echo 'Welcome back'\necho 'svgo is /etc/passwd'\necho 'svgo is here'\n")
            << true;
        // The stub is on the PATH here as well, but the shell resolves the name to the alias,
        // which is no file that could be run. The function in the next row hides it in the same
        // way.
        QTest::newRow("svgo shadowed by an alias")
            << "bin" << QByteArray("alias svgo='ls -l'\n") << false;
        QTest::newRow("svgo shadowed by a function")
            << "bin" << QByteArray("svgo() { echo hi; }\n") << false;
        // cat returns once its input ends. If the shell were left with an open standard input, the
        // profile would block until the time limit and nothing would be found.
        QTest::newRow("zprofile reads standard input to the end")
            << "bin" << QByteArray("/bin/cat > /dev/null\n") << true;
        // The profile ends the shell before the question is asked, so no answer comes even though
        // the stub exists.
        QTest::newRow("zprofile ends the shell with status 3")
            << "bin" << QByteArray("exit 3\n") << false;
        // A space and a quote make a shell quote the path it prints. The quoting has to be undone,
        // or the URL would name a file that does not exist.
        QTest::newRow("folder with a space and a quote is unquoted")
            << "my bin/it's" << QByteArray() << true;
    }

    void lookup()
    {
        QFETCH(QString, stubFolder);
        QFETCH(QByteArray, zprofile);
        QFETCH(bool, found);

        QString expected;
        if (!stubFolder.isEmpty()) {
            const QString folder = m_home->path() + u'/' + stubFolder;
            expected = folder + QStringLiteral("/svgo");
            QVERIFY(writeScript(expected, "exit 0\n"));
            // PATH is narrowed to this one folder, so the path that comes back can only be the
            // stub written above.
            qputenv("PATH", folder.toUtf8());
        }
        writeZprofile(zprofile);

        const std::optional<QUrl> url = Utilities::svgoExecutableURL();
        QCOMPARE(url.has_value(), found);
        if (found) {
            QCOMPARE(url->toLocalFile(), expected);
            // The lookup's URL carries no stray line break: trimming it gives the same path again.
            QCOMPARE(Utilities::trimmedPath(*url), expected);
        }
    }

    void brewLookupUsesItsOwnPrefix()
    {
        QVERIFY(writeScript(m_bin + QStringLiteral("/brew"), "exit 0\n"));
        const std::optional<QUrl> brew = Utilities::brewExecutableURL();
        QVERIFY(brew);
        QCOMPARE(brew->toLocalFile(), m_bin + QStringLiteral("/brew"));
        // A brew stub on the PATH must not count as an answer to the question for svgo.
        QVERIFY(!Utilities::svgoExecutableURL());
    }

    void lookupGivesUpOnAHangingShell()
    {
        // exec replaces the shell with sleep, so it never gets as far as answering.
        writeZprofile("exec /bin/sleep 60\n");
        Utilities::setTimeouts({std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!Utilities::svgoExecutableURL());
        // Far looser than the 500 ms limit to allow for a busy machine, yet well below the 60
        // seconds of the sleep, so waiting for the shell to end would fail here.
        QVERIFY2(timer.elapsed() < 20000, "the lookup is bounded");
    }

    void lookupReadsLittleOfWhatTheShellPrints_data()
    {
        QTest::addColumn<QByteArray>("zprofile"); // after noting a child it leaves running
        // 64 MB, far more than any profile's greeting: the lookup stops the shell for what it
        // printed, long before its bound of ten minutes.
        const QByteArray flood = "/usr/bin/head -c 64000000 /dev/zero";
        // The echo ends the run of zero bytes with a line break, so the answer would stand on a
        // line of its own. Nothing may be found all the same, because the output is already past
        // the limit.
        QTest::newRow("prints much, then lets the lookup answer") << flood + "\necho\n";
        QTest::newRow("prints much, then never ends") << flood + "\nexec /bin/sleep 600\n";
        // Error output has to count towards the limit too, or a profile could print there without
        // end.
        QTest::newRow("prints much as errors, then never ends")
            << flood + " >&2\nexec /bin/sleep 600\n";
    }

    // A profile that prints without end (or merely much) cannot fill the application's memory:
    // past what a profile's greeting and an answer need, the shell is stopped with what it started
    // and the lookup finds nothing.
    void lookupReadsLittleOfWhatTheShellPrints()
    {
        QFETCH(QByteArray, zprofile);
        QVERIFY(writeScript(m_bin + QStringLiteral("/svgo"), "exit 0\n"));
        const QString pids = m_home->path() + QStringLiteral("/children");
        // The child is started and its pid noted before the flood begins, so the pid is on disk by
        // the time the shell is stopped. Appending with >> shows a second run of the profile as a
        // second line.
        writeZprofile("/bin/sleep 600 &\necho $! >> '" + pids.toUtf8() + "'\n" + zprofile);
        // Reads the file anew on each call, so the guard below also sees pids noted later. The
        // blank piece after the last line break is skipped; as a number it would be 0, and kill()
        // with pid 0 signals the caller's own process group.
        const auto noted = [&pids] {
            QList<pid_t> list;
            for (const QByteArray &line : readAll(pids).split('\n')) {
                if (!line.trimmed().isEmpty())
                    list.append(pid_t(line.trimmed().toInt()));
            }
            return list;
        };
        // Runs on every way out of the function, including a failed check, so no sleep of ten
        // minutes is left on the machine.
        const auto cleanup = qScopeGuard([&noted] {
            for (const pid_t pid : noted())
                ::kill(pid, SIGKILL);
        });
        // Ten minutes is longer than the wait of two minutes below. A lookup that finishes in time
        // was therefore ended by its output and not by its time limit.
        Utilities::setTimeouts({std::chrono::minutes(10), std::chrono::minutes(10)});
        const auto lookup = platform::runAsync([] { return Utilities::svgoExecutableURL(); });
        QTRY_VERIFY_WITH_TIMEOUT(lookup.isFinished(), 120000);
        QVERIFY(!lookup.result()->value());
        const QList<pid_t> children = noted();
        // One pid means that the profile ran once, and that its child really existed before it is
        // looked for.
        QCOMPARE(children.size(), 1);
        QVERIFY2(processIsGone(children.first()),
                 qPrintable(QStringLiteral("%1 still runs").arg(children.first())));
    }

    void lookupReportsAShellThatCannotStart()
    {
        platform::Output::Capture output;
        Utilities::setLoginShellPath(m_home->path() + QStringLiteral("/no-such-shell"));
        QVERIFY(!Utilities::svgoExecutableURL());
        // A shell that cannot start is reported in one line, unlike an svgo that is merely not
        // installed. The capture has to exist before the lookup to see it.
        QCOMPARE(output.lines().size(), 1);
        QVERIFY(!output.lines().first().isEmpty());
    }

    // ---- installation -------------------------------------------------------------------------

    void install_data()
    {
        // brewStatus is the exit status of the stub and means nothing in the row without brew.
        QTest::addColumn<bool>("brewPresent");
        QTest::addColumn<int>("brewStatus");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("Homebrew not installed") << false << 0 << false;
        QTest::newRow("installation succeeds") << true << 0 << true;
        QTest::newRow("installation fails") << true << 1 << false;
    }

    void install()
    {
        QFETCH(bool, brewPresent);
        QFETCH(int, brewStatus);
        QFETCH(bool, succeeded);
        const QString log = m_home->path() + QStringLiteral("/brew.log");
        if (brewPresent) {
            // The stub appends its arguments to the log, so the log shows both what brew was asked
            // to do and how often.
            QVERIFY(writeScript(m_bin + QStringLiteral("/brew"),
                                QStringLiteral("echo \"$@\" >> '%1'\nexit %2\n")
                                    .arg(log)
                                    .arg(brewStatus)
                                    .toUtf8()));
        }
        // Shared with the completion, which may run on another thread and, if the wait below gives
        // up, after this function has returned.
        auto received = std::make_shared<Received<Utilities::InstallOutcome>>();
        Utilities::installSVGOWithBrew([received](const Utilities::InstallOutcome &outcome) {
            received->value = outcome;
            ++received->calls;
        });
        QTRY_COMPARE_WITH_TIMEOUT(received->calls.load(), 1, 30000);
        QCOMPARE(received->value.succeeded, succeeded);
        // A reason is given exactly when the installation failed.
        QCOMPARE(received->value.failureReason.isEmpty(), succeeded);
        // Only a present brew is asked to install, and only once.
        QCOMPARE(readAll(log), brewPresent ? QByteArray("install svgo\n") : QByteArray());
    }

    void installThatHangsIsStopped_data()
    {
        QTest::addColumn<bool>("byQuit");
        QTest::addColumn<QString>("reason");
        // Matches the limit of 1000 ms set in the test; the text uses the singular for one second.
        QTest::newRow("past the time limit") << false << "did not finish within 1 second";
        QTest::newRow("stopped as the application quits") << true << "because Quorvane quit";
    }

    // A brew that never ends must not outlive its time limit or the application: the shell,
    // brew and what brew started are stopped, and the failure says why.
    void installThatHangsIsStopped()
    {
        QFETCH(bool, byQuit);
        QFETCH(QString, reason);
        const QString pidFile = m_home->path() + QStringLiteral("/brew.pid");
        // Asked to install, the stub notes its pid and then becomes the sleep through exec, so the
        // noted pid is that of the hanging process. Any other call ends at once with status 0.
        QVERIFY(writeScript(m_bin + QStringLiteral("/brew"),
                            QStringLiteral("if [ \"$1\" = install ]; then echo $$ > '%1'; exec "
                                           "/bin/sleep 600; fi\nexit 0\n")
                                .arg(pidFile)
                                .toUtf8()));
        Utilities::Timeouts timeouts;
        // In the quit row the limit of 30 minutes is out of reach, so stopInstallations() is what
        // ends the task there.
        timeouts.install = byQuit ? std::chrono::milliseconds(std::chrono::minutes(30))
                                  : std::chrono::milliseconds(1000);
        Utilities::setTimeouts(timeouts);
        const auto task = Utilities::installSVGOWithBrew();
        // The pid file shows that brew is really running. Stopping earlier would test an
        // installation that had not got that far.
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(pidFile).trimmed().isEmpty(), 30000);
        const pid_t brew = pid_t(readAll(pidFile).trimmed().toLongLong());
        QVERIFY(brew > 0);
        if (byQuit)
            Utilities::stopInstallations();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 30000);
        const Utilities::InstallOutcome outcome = task.result()->value();
        QVERIFY(!outcome.succeeded);
        QVERIFY2(outcome.failureReason.contains(reason), qPrintable(outcome.failureReason));
        // Stricter than processIsGone(): a zombie still answers signal 0, so the process must have
        // been reaped as well, which may happen a moment after the task is finished.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(brew, 0) != 0, 10000);
    }

    // ---- executable check ---------------------------------------------------------------------

    void isVersionOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("isVersion");
        QTest::newRow("svgo's answer") << QByteArray("4.1.0\n") << true;
        QTest::newRow("two parts") << QByteArray("3.2") << true;
        // Both the leading "v" and the pre-release suffix are accepted.
        QTest::newRow("with a v and a pre-release") << QByteArray("v4.0.0-rc.1\n") << true;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("a word") << QByteArray("hello\n") << false;
        // The line has to be a version and not just contain one, or most command-line tools would
        // pass as svgo.
        QTest::newRow("a version in a sentence") << QByteArray("GNU coreutils 9.1\n") << false;
        // Later lines are not searched, so a warning in front hides the version.
        QTest::newRow("version on a later line") << QByteArray("warning\n4.1.0\n") << false;
    }

    void isVersionOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, isVersion);
        QCOMPARE(Utilities::isVersionOutput(output), isVersion);
    }

    void svgoCheck_data()
    {
        // Each script stands for a program that might be chosen as svgo. A check runs it once for
        // its version, with --version as the first argument, and once on a small image, and the
        // row names the first thing expected to be wrong.
        QTest::addColumn<QByteArray>("script"); // "svgo": the machine's; "node": /usr/bin/node
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("says");
        using Kind = SvgoCheckOutcome::Kind;
        QTest::newRow("the real svgo") << QByteArray("svgo") << int(Kind::Works) << "4.1";
        // Asking for the version succeeds with node, so the bad exit status comes from the run on
        // the image.
        QTest::newRow("node prints a version but is not svgo")
            << QByteArray("node") << int(Kind::ExitStatus) << "exited with status";
        QTest::newRow("exits 0 and says nothing, as /bin/true")
            << QByteArray("exit 0\n") << int(Kind::NoVersion) << "printed no version number";
        // The script ignores its arguments and answers the image with "4.1.0" as well, which is
        // why a version alone does not make a program work.
        QTest::newRow("prints a version for any arguments")
            << QByteArray("echo 4.1.0\n") << int(Kind::NoSvg) << "no SVG image";
        // Answers the version properly and fails on the image alone: "<svg" is never closed, so
        // looking for the start of a tag would not be enough.
        QTest::newRow("prints garbage for an image")
            << QByteArray("[ \"$1\" = --version ] && echo 4.1.0 && exit 0\necho '<svg'\n")
            << int(Kind::NoSvg) << "no SVG image";
        QTest::newRow("prints another document for an image")
            << QByteArray("[ \"$1\" = --version ] && echo 4.1.0 && exit 0\n"
                          "echo '<html><svg/></html>'\n")
            << int(Kind::NoSvg) << "no SVG image";
        // What the program wrote as an error is added after the status, so the user can see that
        // node is what is missing.
        QTest::newRow("npm svgo whose node is gone")
            << QByteArray("echo \"/usr/bin/env: 'node': No such file or directory\" >&2\n"
                          "exit 127\n")
            << int(Kind::ExitStatus)
            << "exited with status 127: /usr/bin/env: 'node': No such file or directory";
        // The status outweighs the version printed before it. With no error output the sentence
        // ends after the number.
        QTest::newRow("a version, then status 1")
            << QByteArray("echo 4.1.0\nexit 1\n") << int(Kind::ExitStatus)
            << "exited with status 1.";
        QTest::newRow("never ends") << QByteArray("exec /bin/sleep 60\n") << int(Kind::TimedOut)
                                    << "did not answer within 1 s";
        // The shell sends the signal to itself, so it ends without an exit status and is told
        // apart from a program that failed.
        QTest::newRow("killed by a signal")
            << QByteArray("kill -9 $$\n") << int(Kind::Crashed) << "signal 9";
        // An empty script makes the test write a proper script without the permission to run it,
        // so the start itself fails.
        QTest::newRow("not executable")
            << QByteArray() << int(Kind::CouldNotStart) << "could not be started";
    }

    void svgoCheck()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, kind);
        QFETCH(QString, says);
        QString path = m_home->path() + QStringLiteral("/candidate");
        if (script == "svgo") {
            // init() has cut PATH down to the stubs, so the machine's svgo is searched for in the
            // saved one.
            path = QStandardPaths::findExecutable(QStringLiteral("svgo"),
                                                  QString::fromUtf8(m_savedPath).split(u':'));
            if (path.isEmpty())
                QSKIP("svgo is not installed");
            // svgo starts through "env node": it needs the machine's PATH.
            qputenv("PATH", m_savedPath);
        } else if (script == "node") {
            path = QStringLiteral("/usr/bin/node");
            if (!QFileInfo(path).isExecutable())
                QSKIP("node is not installed");
        } else if (script.isEmpty()) {
            QVERIFY(writeFile(path, "#!/bin/sh\necho 4.1.0\n"));
        } else {
            QVERIFY(writeScript(path, script));
        }
        const bool works = kind == int(SvgoCheckOutcome::Kind::Works);
        // Short only where the bound is what is tested: node starts slowly on a busy machine.
        const bool hangs = kind == int(SvgoCheckOutcome::Kind::TimedOut);
        // The second value limits the check. In the row that hangs it is 1000 ms, which is the "1
        // s" that the description must mention.
        Utilities::setTimeouts(
            {std::chrono::milliseconds(20000), std::chrono::milliseconds(hangs ? 1000 : 30000)});
        const auto task = SvgoCheck::check(path);
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 30000);
        const SvgoCheckOutcome outcome = task.result()->value();
        QCOMPARE(int(outcome.kind), kind);
        QVERIFY2(outcome.description().contains(says), qPrintable(outcome.description()));
        QCOMPARE(outcome.works(), works);
    }

    void svgoCheckTakesThePathAsItIs()
    {
        const QString svgo = QStandardPaths::findExecutable(
            QStringLiteral("svgo"), QString::fromUtf8(m_savedPath).split(u':'));
        if (svgo.isEmpty())
            QSKIP("svgo is not installed");
        qputenv("PATH", m_savedPath);
        // A trailing blank names another file.
        QCOMPARE(int(SvgoCheck::checkNow(svgo + u' ').kind),
                 int(SvgoCheckOutcome::Kind::CouldNotStart));
        // An empty path is told apart from a file that cannot be started.
        QCOMPARE(int(SvgoCheck::checkNow(QString()).kind), int(SvgoCheckOutcome::Kind::NoPath));
    }

    // An answer is kept while the file is the same, and only then.
    void svgoCheckRemembersWhileTheFileStays()
    {
        // Remembered answers outlive a single test, so one from an earlier row has to be cleared
        // first.
        SvgoCheck::forgetAll();
        const QString folder = m_home->path() + QStringLiteral("/tools");
        const QString path = folder + QStringLiteral("/svgo");
        QVERIFY(writeScript(path, "echo 4.1.0\n"));
        QVERIFY(!SvgoCheck::remembered(path));
        const SvgoCheckOutcome first = SvgoCheck::checkNow(path);
        // The stub gives its version for the image too, so this is a failed check, and the next
        // line shows that failures are remembered as well.
        QCOMPARE(int(first.kind), int(SvgoCheckOutcome::Kind::NoSvg));
        QVERIFY(SvgoCheck::remembered(path) == first);

        // Rewritten in place, with the same size.
        QVERIFY(writeScript(path, "echo 4.1.1\n"));
        // The old and the new script are equally long, so comparing sizes would miss the change.
        QVERIFY(!SvgoCheck::remembered(path));
        SvgoCheck::checkNow(path);
        QVERIFY(SvgoCheck::remembered(path));

        // A link that is pointed elsewhere.
        const QString link = folder + QStringLiteral("/link");
        QVERIFY(QFile::link(path, link));
        // Checked through the link, whose own path stays the same below while its target changes.
        SvgoCheck::checkNow(link);
        QVERIFY(SvgoCheck::remembered(link));
        const QString other = folder + QStringLiteral("/other");
        QVERIFY(writeScript(other, "echo 4.1.0\n"));
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(other, link));
        // The path is the same as before, but it now leads to another file, so the old answer no
        // longer holds.
        QVERIFY(!SvgoCheck::remembered(link));

        // Made not executable.
        SvgoCheck::checkNow(path);
        // The content is untouched and just the permissions differ, which must be enough to drop
        // the answer: the program can no longer be started.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!SvgoCheck::remembered(path));

        // A timed-out answer is not kept: the next try may be luckier.
        QVERIFY(writeScript(path, "exec /bin/sleep 60\n"));
        // The short limit of 300 ms lets the sleeping script run into it quickly.
        Utilities::setTimeouts({std::chrono::milliseconds(20000), std::chrono::milliseconds(300)});
        QCOMPARE(int(SvgoCheck::checkNow(path).kind), int(SvgoCheckOutcome::Kind::TimedOut));
        QVERIFY(!SvgoCheck::remembered(path));
    }

    void svgoCheckStopsWhenCancelled()
    {
        Utilities::setTimeouts({std::chrono::minutes(1), std::chrono::minutes(10)});
        const QString path = m_home->path() + QStringLiteral("/hangs");
        const QString marker = m_home->path() + QStringLiteral("/started");
        QVERIFY(
            writeScript(path, "/usr/bin/touch '" + marker.toUtf8() + "'\nexec /bin/sleep 600\n"));
        platform::CancellationSource stop;
        const auto task = SvgoCheck::check(path, stop.token());
        // The marker shows that the program has started. Cancelling before that would not show
        // that a running one is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        stop.cancel();
        // Long before the check's own bound of ten minutes.
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 20000);
        QCOMPARE(int(task.result()->value().kind), int(SvgoCheckOutcome::Kind::Cancelled));
        // Like a timed-out answer, a cancelled one says nothing about the file and is not kept.
        QVERIFY(!SvgoCheck::remembered(path));
    }

    void svgoCheckReadsLittleOfWhatAProgramPrints_data()
    {
        QTest::addColumn<QByteArray>("script");
        // 64 MB, far more than a version and a tiny image take, then a wait: the check must stop
        // the program for what it printed, long before its bound.
        const QByteArray flood = "/usr/bin/head -c 64000000 /dev/zero";
        // This line lets a script answer the run for the version and leave, so that the flood
        // comes in the run on the image alone.
        const QByteArray answerVersion = "[ \"$1\" = --version ] && echo 4.1.0 && exit 0\n";
        QTest::newRow("floods its version") << flood + "\nexec /bin/sleep 600\n";
        QTest::newRow("answers its version, then floods the image")
            << answerVersion + flood + "\nexec /bin/sleep 600\n";
        // Error output is limited like standard output.
        QTest::newRow("floods its error output") << flood + " >&2\nexec /bin/sleep 600\n";
        // Prints 1,100,000 bytes and then ends by itself with status 0. The answer must not depend
        // on whether the program was still running when the limit was passed.
        QTest::newRow("prints a little past the bound and ends well")
            << QByteArray("/usr/bin/head -c 1100000 /dev/zero\nexit 0\n");
    }

    // A program that prints without end (or merely much) cannot fill the application's memory:
    // past what a version and a tiny image need, it is stopped and the check says why.
    void svgoCheckReadsLittleOfWhatAProgramPrints()
    {
        QFETCH(QByteArray, script);
        const QString path = m_home->path() + QStringLiteral("/floods");
        QVERIFY(writeScript(path, script));
        Utilities::setTimeouts({std::chrono::minutes(1), std::chrono::minutes(1)});
        const SvgoCheckOutcome outcome = SvgoCheck::checkNow(path);
        // A time-out would also end these scripts, after a minute. The kind shows that it was the
        // output that stopped them.
        QCOMPARE(int(outcome.kind), int(SvgoCheckOutcome::Kind::TooMuchOutput));
        QVERIFY(!outcome.works());
        QCOMPARE(outcome.description(),
                 QStringLiteral("It printed more than 1 MB and was stopped."));
    }

    void svgoCheckLeavesNothingOfTheProgramRunning_data()
    {
        QTest::addColumn<QByteArray>("answer"); // after starting a child of its own
        QTest::addColumn<int>("kind");
        using Kind = SvgoCheckOutcome::Kind;
        // In the run on the image the second argument is the input file. Printing it back gives a
        // valid SVG, so this simple script passes the check.
        QTest::newRow("it works")
            << QByteArray("[ \"$1\" = --version ] && echo 4.1.0 && exit 0\n/bin/cat \"$2\"\n")
            << int(Kind::Works);
        QTest::newRow("it fails") << QByteArray("echo broken >&2\nexit 1\n")
                                  << int(Kind::ExitStatus);
        QTest::newRow("it prints no version") << QByteArray("exit 0\n") << int(Kind::NoVersion);
        QTest::newRow("it prints too much")
            << QByteArray("exec /usr/bin/head -c 64000000 /dev/zero\n") << int(Kind::TooMuchOutput);
        // Both runs hang in this row, so it ends through cancellation well before the limit of ten
        // minutes.
        QTest::newRow("it hangs and the check is cancelled")
            << QByteArray("exec /bin/sleep 600\n") << int(Kind::Cancelled);
    }

    // Whichever way a check ends, whatever the program started ends with it: a "sleep" it left in
    // the background outlived the check.
    void svgoCheckLeavesNothingOfTheProgramRunning()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, kind);
        const QString pids = m_home->path() + QStringLiteral("/children");
        const QString path = m_home->path() + QStringLiteral("/starts-a-child");
        // The child goes to the background and its pid is noted before the answer part runs,
        // because some answers replace the shell or leave it. Each run appends its own line.
        QVERIFY(
            writeScript(path, "/bin/sleep 600 &\necho $! >> '" + pids.toUtf8() + "'\n" + answer));
        // Read again at each call, since the second run may add its pid after the first. Blank
        // pieces are skipped, as they would turn into pid 0.
        const auto noted = [&pids] {
            QList<pid_t> list;
            for (const QByteArray &line : readAll(pids).split('\n')) {
                if (!line.trimmed().isEmpty())
                    list.append(pid_t(line.trimmed().toInt()));
            }
            return list;
        };
        // Nothing is left behind by the test either, whatever the check did.
        const auto cleanup = qScopeGuard([&noted] {
            for (const pid_t pid : noted())
                ::kill(pid, SIGKILL);
        });
        Utilities::setTimeouts({std::chrono::minutes(1), std::chrono::minutes(10)});
        platform::CancellationSource stop;
        const auto task = SvgoCheck::check(path, stop.token());
        // The script hangs when asked for its version too, so two pids can appear only if the
        // check runs both programs side by side. Waiting for both makes sure that cancelling has
        // two to stop.
        if (kind == int(SvgoCheckOutcome::Kind::Cancelled)) {
            // Both runs, for the version and for the image, started their child.
            QTRY_COMPARE_WITH_TIMEOUT(noted().size(), 2, 60000);
            stop.cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(int(task.result()->value().kind), kind);
        const QList<pid_t> children = noted();
        // Without a noted child the loop below would pass without having checked anything.
        QVERIFY(!children.isEmpty());
        for (const pid_t pid : children)
            QVERIFY2(processIsGone(pid), qPrintable(QStringLiteral("%1 still runs").arg(pid)));
    }

    // The notifier that tells the GUI thread of new answers is made on the GUI thread, even when
    // the first answer is remembered on a worker, as a start-up check's is: made there, it was
    // handed to the application from the worker, which edited the application's children off
    // the GUI thread. Nothing may have asked for the notifier before, so a copy of this program
    // runs the row.
    void notifierIsMadeOnTheGuiThread()
    {
        // Outside a copy this starts one and leaves the work to it. In the copy the folder is set,
        // so the same function goes on below, in a process where no earlier test has touched the
        // notifier.
        if (testsupport::copyFolder().isEmpty()) {
            testsupport::runRowInACopy(m_home->path());
            return;
        }
        // Counts the changes to an object's children that are made from another thread. Such
        // events are sent directly, so the filter runs on the thread that made the change, which
        // is also why the count is atomic.
        struct ChildEventsOffTheGuiThread final : QObject
        {
            std::atomic<int> count{0};
            bool eventFilter(QObject *, QEvent *event) override
            {
                if ((event->type() == QEvent::ChildAdded ||
                     event->type() == QEvent::ChildRemoved) &&
                    QThread::currentThread() != qApp->thread())
                    ++count;
                // The event is only counted and goes on to its receiver.
                return false;
            }
        } watch;
        qApp->installEventFilter(&watch);
        const QString path = m_home->path() + QStringLiteral("/answers");
        QVERIFY(writeScript(path, "echo 4.1.0\n"));
        Utilities::setTimeouts({std::chrono::minutes(1), std::chrono::minutes(1)});
        const auto task = SvgoCheck::check(path);
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QVERIFY(SvgoCheck::remembered(path));
        // Looks among the application's children instead of calling notifier(), so the wait does
        // not itself ask for the object whose creation is being tested.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChild<SvgoCheck *>(), 60000);
        SvgoCheck *notifier = SvgoCheck::notifier();
        QCOMPARE(notifier, qApp->findChild<SvgoCheck *>());
        QCOMPARE(notifier->thread(), qApp->thread());
        QCOMPARE(watch.count.load(), 0);

        // The next answer comes through it.
        const QString other = m_home->path() + QStringLiteral("/answers too");
        QVERIFY(writeScript(other, "echo 4.1.1\n"));
        // Connected before the check starts, so the signal cannot be missed.
        QSignalSpy answered(notifier, &SvgoCheck::answered);
        (void)SvgoCheck::check(other).wait();
        // wait() blocked this thread, so the signal may still be due; the loop run here lets it
        // arrive. It is expected once and carries the checked path.
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 60000);
        QCOMPARE(answered.first().first().toString(), other);
        QCOMPARE(watch.count.load(), 0);
        // The filter is a local object, so it is taken out before the function ends.
        qApp->removeEventFilter(&watch);
    }

    void isSvgOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("isSvg");
        QTest::newRow("svgo's answer")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0h1\"/></svg>")
            << true;
        QTest::newRow("with a declaration and a line break")
            << QByteArray("<?xml version=\"1.0\"?>\n<svg/>\n") << true;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("a version") << QByteArray("4.1.0\n") << false;
        // The output has to be read to its end as XML, so a program that stopped halfway does not
        // pass.
        QTest::newRow("cut short") << QByteArray("<svg><path") << false;
        // An svg element inside another document is not enough; it has to be the root.
        QTest::newRow("another root") << QByteArray("<html><svg/></html>") << false;
        // One document is expected, so anything after the closing of the first root makes the
        // output invalid.
        QTest::newRow("two documents") << QByteArray("<svg/><svg/>") << false;
    }

    void isSvgOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, isSvg);
        QCOMPARE(SvgoCheck::isSvgOutput(output), isSvg);
    }

    void check_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: a file that is not executable
        QTest::addColumn<bool>("works");
        // Only a program that cannot be started leaves a line in the output. A bad status or a
        // time-out is reported through the result alone.
        QTest::addColumn<int>("printedLines");
        QTest::newRow("ends with status 0") << QByteArray("exit 0\n") << true << 0;
        QTest::newRow("ends with status 3") << QByteArray("exit 3\n") << false << 0;
        QTest::newRow("not executable") << QByteArray() << false << 1;
        QTest::newRow("never ends") << QByteArray("exec /bin/sleep 60\n") << false << 0;
    }

    void check()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, works);
        QFETCH(int, printedLines);
        const QString path = m_home->path() + QStringLiteral("/candidate");
        if (script.isEmpty())
            QVERIFY(writeFile(path, "#!/bin/sh\nexit 0\n"));
        else
            QVERIFY(writeScript(path, script));
        // The limit of one second ends the sleeping script long before its 60 seconds and before
        // the wait below gives up.
        Utilities::setTimeouts({std::chrono::milliseconds(20000), std::chrono::milliseconds(1000)});

        // In place before the check begins and kept until the lines are counted, since the report
        // is written while the check is running.
        platform::Output::Capture output;
        auto received = std::make_shared<Received<bool>>();
        Utilities::checkExecutable(localUrl(path), [received](bool ok) {
            // The value goes in before the count is raised, because the test reads it as soon as
            // it sees the count.
            received->value = ok;
            ++received->calls;
        });
        QTRY_COMPARE_WITH_TIMEOUT(received->calls.load(), 1, 20000);
        QCOMPARE(received->value, works);
        QCOMPARE(output.lines().size(), printedLines);
    }
};

// The clipboard tests and the waits on the event loop need an application object, so the variant
// without one would not do.
QTEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
