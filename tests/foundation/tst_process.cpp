/*
 * Checks how programs are started, watched and stopped, with /bin/sh scripts as the children.
 * runProcess blocks until the child is done, while startProcess gives a Task that can be waited
 * for or cancelled. An exit status or a crash comes back as a ProcessResult, whereas a failed
 * launch or, by default, a forced stop is an Error. Tests that need a separate parent start this
 * same binary with an environment variable set, and main() then plays that part instead of running
 * the tests. Processes started in the background note their pid in a file so that their end can be
 * checked.
 */
#include "platform/foundation/Executor.h"
#include "platform/foundation/Process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Gives an empty path if the file cannot be opened. The body needs no first line of its own, since
// the interpreter line is added here.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body,
                    bool executable = true)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    // These permissions replace the file's own, so leaving out the execute bit reliably makes a
    // file that exists but cannot be run.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
    return path;
}

// Gone, or at most a zombie until its new parent reaps it.
bool processIsGone(pid_t pid)
{
    // Signal 0 sends nothing and only asks whether the pid can be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    // The state letter follows the program name in parentheses, so ") Z " marks a zombie. If the
    // file cannot be opened the answer is false, and callers that poll simply ask again.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Gives 0 when the file is missing or holds no number, so callers must check for a positive pid
// before they signal or probe it: kill() gives 0 a meaning of its own.
qint64 notedPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// main() looks at the first two of these to choose a part to play; the third only adjusts the
// orphan part.
const char forwardVariable[] = "QUORVANE_PROCESS_TEST_FORWARD";
const char orphanVariable[] = "QUORVANE_PROCESS_TEST_ORPHAN";
const char orphanKillVariable[] = "QUORVANE_PROCESS_TEST_ORPHAN_KILL";

int runForwardingChild()
{
    ProcessOptions options;
    options.standardOutput = OutputMode::Forward;
    options.standardError = OutputMode::Forward;
    const Result<ProcessResult> result = runProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo to stdout; echo to stderr >&2")}, options);
    if (!result)
        return 2;
    // Printed after the child has ended, so it follows the child's own text. The two sizes show
    // the parent that forwarded streams leave nothing captured.
    std::printf("captured %d %d\n", int(result->standardOutput.size()),
                int(result->standardError.size()));
    return 0;
}

// Starts a long sleep that notes its pid in the file the variable names, then waits for it; the
// test kills this process meanwhile.
int runOrphaningChild()
{
    const QString pidFile = qEnvironmentVariable(orphanVariable);
    // In the script below, exec replaces the shell by sleep, so the pid noted from $$ is that of
    // the sleeping process itself.
    ProcessOptions options;
    // An unset or non-numeric variable reads as 0, so the child is tied to its parent only on an
    // explicit "1".
    options.killWithParent = qEnvironmentVariableIntValue(orphanKillVariable) == 1;
    (void)runProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile)},
        options);
    return 0;
}

} // namespace

// QtTest calls the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one named without it.
class TestProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void capturesOutputAndStatus_data();
    void capturesOutputAndStatus();
    void argumentsAreNeverSplitOrInterpreted();
    void bigOutputOnBothStreamsDoesNotDeadlock();
    void childReadingStdinGetsEndOfFile();
    void timeoutKillsChildAndReportsIt();
    void timeoutAlsoStopsWhatTheChildStarted_data();
    void timeoutAlsoStopsWhatTheChildStarted();
    void stoppedChildGivesWhatItWrote_data();
    void stoppedChildGivesWhatItWrote();
    void outputLimitStopsTheChildAndWhatItStarted_data();
    void outputLimitStopsTheChildAndWhatItStarted();
    void endedChildTakesItsProcessGroupWhenAsked();
    void launchFailuresAreReported_data();
    void launchFailuresAreReported();
    void crashIsReportedAsCrash();
    void workingDirectoryAndEnvironmentApply();
    void discardedOutputIsNotCaptured();
    void forwardedOutputGoesToOurOwnStreams();
    void cancellingTaskKillsChild();
    void childEndsWithItsParentWhenAsked_data();
    void childEndsWithItsParentWhenAsked();
    void taskFormKeepsEventLoopTurning();
    void failureDescribesExit();
    void openFileLimitIsRaisedForThisProcessOnly_data();
    void openFileLimitIsRaisedForThisProcessOnly();
    void programNotStartedForWantOfDescriptorsSaysSo();
};

void TestProcess::capturesOutputAndStatus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("success") << "printf 'hello\\n'" << 0 << QByteArray("hello\n") << QByteArray();
    QTest::newRow("exit 3 with both streams")
        << "printf out; printf err >&2; exit 3" << 3 << QByteArray("out") << QByteArray("err");
    QTest::newRow("no output") << "true" << 0 << QByteArray() << QByteArray();
    // The octal escapes give the bytes FF FE. They must arrive unchanged, so output has to be
    // handled as raw bytes and not passed through text decoding.
    QTest::newRow("bytes that are not UTF-8")
        << "printf '\\377\\376'" << 0 << QByteArray("\xff\xfe") << QByteArray();
}

void TestProcess::capturesOutputAndStatus()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Result<ProcessResult> result =
        runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    // The message asks for error() only when there is one.
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().fullDescription()));
    QCOMPARE(result->exitKind, ExitKind::Normal);
    // A status other than 0 is still a result and not an Error: the caller learns of it from
    // exitCode and succeeded().
    QCOMPARE(result->exitCode, exitCode);
    QCOMPARE(result->standardOutput, out);
    QCOMPARE(result->standardError, err);
    QCOMPARE(result->succeeded(), exitCode == 0);
}

void TestProcess::argumentsAreNeverSplitOrInterpreted()
{
    // Spaces, shell syntax, non-ASCII text and an empty argument: each would change if a shell or
    // a joined command line came between.
    const QStringList arguments{QStringLiteral("a file with spaces.svg"),
                                QStringLiteral("$HOME; rm -rf x"), QStringLiteral("Grüße ✓"),
                                QString()};
    const Result<ProcessResult> result =
        runProcess(QStringLiteral("/bin/sh"),
                   QStringList{QStringLiteral("-c"),
                               QStringLiteral("for a in \"$@\"; do printf '[%s]' \"$a\"; done"),
                               QStringLiteral("sh")} +
                       arguments);
    QVERIFY(result.hasValue());
    // The script prints each argument in brackets, which shows where one ends. The "sh" before
    // them becomes $0, so "$@" starts with the first real argument, and the empty one appears as
    // [].
    QCOMPARE(QString::fromUtf8(result->standardOutput),
             QStringLiteral("[a file with spaces.svg][$HOME; rm -rf x][Grüße ✓][]"));
}

// The script writes all of stderr before stdout. A reader that drained stdout to its end first
// would leave the child stuck on a full stderr pipe, with both sides waiting.
void TestProcess::bigOutputOnBothStreamsDoesNotDeadlock()
{
    // 10 MB on stdout and 2 MB on stderr, far beyond what a pipe holds.
    const Result<ProcessResult> result = runProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("head -c 2097152 /dev/zero >&2; head -c 10485760 /dev/zero; echo end")},
        ProcessOptions{{}, {}, 60s, OutputMode::Capture, OutputMode::Capture, {}});
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().fullDescription()));
    // The 4 extra bytes are "end" and its newline.
    QCOMPARE(result->standardOutput.size(), 10485760 + 4);
    QVERIFY(result->standardOutput.endsWith("end\n"));
    QCOMPARE(result->standardError.size(), 2097152);
}

// cat ends only when its input does. If stdin were left open, the run would hit the ten-second
// timeout and fail instead of printing "done".
void TestProcess::childReadingStdinGetsEndOfFile()
{
    ProcessOptions options;
    options.timeout = 10s;
    const Result<ProcessResult> result =
        runProcess(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("cat; echo done")}, options);
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().fullDescription()));
    QCOMPARE(result->standardOutput, QByteArray("done\n"));
}

void TestProcess::timeoutKillsChildAndReportsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("survived"));
    ProcessOptions options;
    options.timeout = 200ms;
    QElapsedTimer clock;
    clock.start();
    const Result<ProcessResult> result = runProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 3; touch '%1'").arg(marker)}, options);
    QVERIFY(result.hasError());
    QCOMPARE(result.error().domain(), processErrorDomain());
    QCOMPARE(result.error().code(), int(ProcessError::TimedOut));
    // Well below the script's three-second sleep, so the call must have returned because of the
    // timeout and not because the child finished.
    QVERIFY(clock.elapsed() < 2500);
    QVERIFY(!QFile::exists(marker));
}

void TestProcess::timeoutAlsoStopsWhatTheChildStarted_data()
{
    // Both rows stop the same script, one by its time limit and one through the cancellation
    // token.
    QTest::addColumn<bool>("viaCancel");
    QTest::newRow("timeout") << false;
    QTest::newRow("cancellation") << true;
}

void TestProcess::timeoutAlsoStopsWhatTheChildStarted()
{
    QFETCH(bool, viaCancel);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("grandchild.pid"));
    // The shell starts a long sleep in the background, notes its pid, and waits for it.
    const QStringList arguments{QStringLiteral("-c"),
                                QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pidFile)};
    ProcessOptions options;
    // Declared outside the branch so that cancel() can be called on it once the background process
    // is running.
    CancellationSource cancel;
    if (viaCancel)
        options.cancellation = cancel.token();
    else
        // Long enough for the shell to start its child and note the pid on a loaded machine.
        options.timeout = 3s;
    // runProcess blocks, so it runs as a task while this thread watches the pid file and cancels.
    Task<ProcessResult> run = runAsync(
        [arguments, options] { return runProcess(QStringLiteral("/bin/sh"), arguments, options); });
    // The size is tested and not mere existence, because the shell creates the file before echo
    // writes the pid into it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 5000);
    if (viaCancel)
        cancel.cancel();
    const auto finished = run.waitFor(10s);
    QVERIFY(finished.has_value());
    // stoppedChildGivesResult is not set here, so either kind of stop is an Error.
    QVERIFY(finished->hasError());

    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = pid_t(file.readAll().trimmed().toLongLong());
    QVERIFY(grandchild > 0);
    // The sleep is not a child of this process and cannot be waited for, so its end is found by
    // polling.
    QTRY_VERIFY_WITH_TIMEOUT(processIsGone(grandchild), 5000);
}

void TestProcess::stoppedChildGivesWhatItWrote_data()
{
    QTest::addColumn<bool>("viaCancel");
    QTest::newRow("timeout") << false;
    QTest::newRow("cancellation") << true;
}

// A caller that asks for it learns how far a stopped child got, instead of only that it failed.
void TestProcess::stoppedChildGivesWhatItWrote()
{
    QFETCH(bool, viaCancel);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString started = dir.filePath(QStringLiteral("started"));
    ProcessOptions options;
    // Turns a stop from an Error into a ProcessResult that holds the output so far and the reason
    // in stoppedBy.
    options.stoppedChildGivesResult = true;
    CancellationSource cancel;
    if (viaCancel)
        options.cancellation = cancel.token();
    else
        options.timeout = 5s;
    // Both lines are written before the file is touched, so once it exists the expected output has
    // left the shell. The last echo comes after the long sleep and must not appear.
    const QStringList arguments{
        QStringLiteral("-c"),
        QStringLiteral("echo first; echo oops >&2; touch '%1'; sleep 30; echo never").arg(started)};
    Task<ProcessResult> run = runAsync(
        [arguments, options] { return runProcess(QStringLiteral("/bin/sh"), arguments, options); });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
    if (viaCancel)
        cancel.cancel();
    const auto finished = run.waitFor(30s);
    QVERIFY(finished.has_value());
    QVERIFY(finished->hasValue());
    const ProcessResult &result = finished->value();
    QCOMPARE(result.stoppedBy, viaCancel ? StopReason::Cancelled : StopReason::TimedOut);
    QVERIFY(!result.succeeded());
    // The stop ends the child by a signal, which counts as a crash in exitKind; only stoppedBy
    // tells it from a crash of the child's own.
    QCOMPARE(result.exitKind, ExitKind::Crashed);
    QCOMPARE(result.standardOutput, QByteArray("first\n"));
    QCOMPARE(result.standardError, QByteArray("oops\n"));
    // failure() turns the result back into the Error that the caller would have got without the
    // option.
    const Error error = result.failure(QStringLiteral("/bin/sh"));
    if (viaCancel)
        QVERIFY(error.isCancellation());
    else
        QCOMPARE(error.code(), int(ProcessError::TimedOut));
}

void TestProcess::outputLimitStopsTheChildAndWhatItStarted_data()
{
    // The value is put into the script as a redirection; an empty one leaves the flood on stdout.
    QTest::addColumn<QString>("stream"); // where the child writes without end
    QTest::addColumn<bool>("givesResult");
    QTest::newRow("standard output") << QStringLiteral("") << true;
    QTest::newRow("standard error") << QStringLiteral(">&2") << true;
    QTest::newRow("standard output, failing the run") << QStringLiteral("") << false;
}

// A child that writes without end is stopped once it passes the limit, with the process it
// started, and no more than the limit is kept: memory stays bounded.
void TestProcess::outputLimitStopsTheChildAndWhatItStarted()
{
    QFETCH(QString, stream);
    QFETCH(bool, givesResult);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("background.pid"));
    ProcessOptions options;
    // Counted in bytes. yes repeats its line without end, so the limit is certain to be passed,
    // and no timeout is set to stop the run instead.
    options.outputLimit = 100000;
    options.stoppedChildGivesResult = givesResult;
    const Result<ProcessResult> result = runProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $! > '%1'; echo start; exec yes %2")
                                   .arg(pidFile, stream)},
        options);
    if (givesResult) {
        QVERIFY(result.hasValue());
        QCOMPARE(result->stoppedBy, StopReason::OutputLimit);
        QVERIFY(!result->succeeded());
        const QByteArray &flooded =
            stream.isEmpty() ? result->standardOutput : result->standardError;
        // Exactly the limit is kept, so what was read beyond it in the last piece has to be cut
        // off.
        QCOMPARE(flooded.size(), 100000);
        // "start" goes to stdout in each row, even when the flood is on stderr.
        QVERIFY(result->standardOutput.startsWith("start\n"));
        QCOMPARE(result->failure(QStringLiteral("sh")).code(), int(ProcessError::OutputLimit));
    } else {
        QVERIFY(result.hasError());
        QCOMPARE(result.error().code(), int(ProcessError::OutputLimit));
    }
    // The background sleep would go on for ten minutes, so its early end shows that the stop
    // reached more than the direct child.
    const pid_t background = pid_t(notedPid(pidFile));
    QVERIFY(background > 0);
    QTRY_VERIFY_WITH_TIMEOUT(processIsGone(background), 30000);
}

// A child that ends by itself leaves nothing it started running, when the caller asks so.
void TestProcess::endedChildTakesItsProcessGroupWhenAsked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("background.pid"));
    ProcessOptions options;
    // The shell exits at once while its background sleep still runs and holds the inherited output
    // streams. With this option the sleep is ended as well.
    options.endProcessGroup = true;
    const Result<ProcessResult> result =
        runProcess(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("sleep 600 & echo $! > '%1'; echo done").arg(pidFile)},
                   options);
    QVERIFY(result.hasValue());
    // Ending the leftover processes must not change the outcome of the child, which had already
    // finished with status 0.
    QVERIFY(result->succeeded());
    QCOMPARE(result->standardOutput, QByteArray("done\n"));
    const pid_t background = pid_t(notedPid(pidFile));
    QVERIFY(background > 0);
    QTRY_VERIFY_WITH_TIMEOUT(processIsGone(background), 30000);
}

void TestProcess::launchFailuresAreReported_data()
{
    // A name for the case and not a path, since the files are made in a temporary directory that
    // exists only while the slot runs.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("missing absolute path") << "missing" << int(ProcessError::NotFound);
    QTest::newRow("not on the search path") << "unknown name" << int(ProcessError::NotFound);
    QTest::newRow("empty program") << "empty" << int(ProcessError::NotFound);
    QTest::newRow("file without execute permission")
        << "not executable" << int(ProcessError::NotExecutable);
    QTest::newRow("directory") << "directory" << int(ProcessError::NotExecutable);
    // The file exists and has its execute bit, so checks on the path pass and the failure comes
    // only when the system tries to run it. It must not be reported as NotFound.
    QTest::newRow("script with a missing interpreter")
        << "bad interpreter" << int(ProcessError::FailedToStart);
}

void TestProcess::launchFailuresAreReported()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Stays empty for the "empty" row, which matches no branch below.
    QString program;
    if (kind == QLatin1String("missing"))
        program = dir.filePath(QStringLiteral("svgo"));
    else if (kind == QLatin1String("unknown name"))
        program = QStringLiteral("quorvane-no-such-program-here");
    else if (kind == QLatin1String("not executable"))
        program = writeScript(dir, QStringLiteral("plain"), "exit 0", false);
    else if (kind == QLatin1String("directory"))
        program = dir.path();
    else if (kind == QLatin1String("bad interpreter")) {
        // Written by hand because writeScript would put its own valid interpreter line first.
        program = dir.filePath(QStringLiteral("badshebang"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/nonexistent/interpreter\nexit 0\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const Result<ProcessResult> result = runProcess(program, {});
    QVERIFY(result.hasError());
    QCOMPARE(result.error().domain(), processErrorDomain());
    QCOMPARE(result.error().code(), code);
    QVERIFY(!result.error().localizedDescription().isEmpty());
    // The code also appears in the full description, so a log line is enough to tell the cases
    // apart.
    QVERIFY(result.error().fullDescription().contains(QStringLiteral("Code=%1").arg(code)));

    // The task form reports the same failure.
    const Result<ProcessResult> viaTask = startProcess(program, {}).wait();
    QCOMPARE(viaTask.error(), result.error());
}

void TestProcess::crashIsReportedAsCrash()
{
    const Result<ProcessResult> result =
        runProcess(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("printf partial; kill -SEGV $$")});
    // The program did start, so a crash is a result with whatever was written before it, here
    // "partial".
    QVERIFY(result.hasValue());
    QCOMPARE(result->exitKind, ExitKind::Crashed);
    // The exit code of a crash is the signal that ended the child.
    QCOMPARE(result->exitCode, int(SIGSEGV));
    QVERIFY(!result->succeeded());
    QCOMPARE(result->standardOutput, QByteArray("partial"));
    QCOMPARE(result->failure(QStringLiteral("sh")).code(), int(ProcessError::Crashed));
}

void TestProcess::workingDirectoryAndEnvironmentApply()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tool = writeScript(dir, QStringLiteral("tool"),
                                     "printf \"%s|%s\" \"$(pwd -P)\" \"$QUORVANE_PROBE\"");
    ProcessOptions options;
    options.workingDirectory = dir.path();
    // Starts empty, so the child sees just the two variables set here. PATH has to name the
    // script's directory, as the program is given by name only.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUORVANE_PROBE"), QStringLiteral("probe value"));
    environment.insert(QStringLiteral("PATH"), dir.path() + QStringLiteral(":/usr/bin:/bin"));
    options.environment = environment;
    // Found through the PATH of the child's environment, not ours.
    const Result<ProcessResult> result = runProcess(QStringLiteral("tool"), {}, options);
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().fullDescription()));
    // pwd -P resolves symbolic links, so the temporary directory must be resolved too before the
    // two are compared.
    QCOMPARE(QString::fromUtf8(result->standardOutput),
             QDir(dir.path()).canonicalPath() + QStringLiteral("|probe value"));
    // The script is found by its name through PATH, so the returned path is not needed.
    Q_UNUSED(tool);
}

void TestProcess::discardedOutputIsNotCaptured()
{
    ProcessOptions options;
    // stderr keeps its default, which shows that the two streams are set separately.
    options.standardOutput = OutputMode::Discard;
    const Result<ProcessResult> result =
        runProcess(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("echo gone; echo kept >&2")}, options);
    QVERIFY(result.hasValue());
    QCOMPARE(result->standardOutput, QByteArray());
    QCOMPARE(result->standardError, QByteArray("kept\n"));
}

void TestProcess::forwardedOutputGoesToOurOwnStreams()
{
    // This binary, started again with the variable set, runs a child with forwarded streams; what
    // the child wrote must appear on that process's own stdout and stderr.
    ProcessOptions options;
    options.timeout = 30s;
    // The copy of this binary keeps the normal environment, with the one variable added that
    // selects its part in main().
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(forwardVariable), QStringLiteral("1"));
    options.environment = environment;
    const Result<ProcessResult> result =
        runProcess(QCoreApplication::applicationFilePath(), {}, options);
    QVERIFY2(result.hasValue(), qPrintable(result ? QString() : result.error().fullDescription()));
    // The first line comes from the inner shell and the second from the process between. "captured
    // 0 0" means that forwarding did not also store a copy.
    QCOMPARE(result->standardOutput, QByteArray("to stdout\ncaptured 0 0\n"));
    QCOMPARE(result->standardError, QByteArray("to stderr\n"));
}

void TestProcess::cancellingTaskKillsChild()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString started = dir.filePath(QStringLiteral("started"));
    const QString marker = dir.filePath(QStringLiteral("survived"));
    Task<ProcessResult> task =
        startProcess(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("touch '%1'; sleep 3; touch '%2'").arg(started, marker)});
    // Waiting for the file makes sure that the cancellation meets a running child and not one
    // still to be started.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 5000);
    QElapsedTimer clock;
    clock.start();
    task.cancel();
    const auto result = task.waitFor(5s);
    QVERIFY(result.has_value());
    QVERIFY(result->isCancelled());
    // The script sleeps for three seconds, so finishing within two shows that the wait was cut
    // short.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!QFile::exists(marker));
}

void TestProcess::taskFormKeepsEventLoopTurning()
{
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(5);
    Task<ProcessResult> task = startProcess(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; echo ok")});
    // The macro processes events while it polls, which is what lets the ticker fire.
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 10000);
    QCOMPARE(task.result()->value().standardOutput, QByteArray("ok\n"));
    // A free event loop would give about 60 ticks of 5 ms in 0.3 seconds. The low bar of 5 leaves
    // room for a busy machine and still fails if the loop was blocked.
    QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
}

void TestProcess::failureDescribesExit()
{
    // Built by hand without running anything: only the exit code is set, so the default exitKind
    // must lead to the ExitStatus error.
    ProcessResult exited;
    exited.exitCode = 3;
    const Error error = exited.failure(QStringLiteral("svgo"));
    QCOMPARE(error.code(), int(ProcessError::ExitStatus));
    QCOMPARE(error.localizedDescription(),
             QStringLiteral("The program “svgo” exited with status 3."));
    QCOMPARE(error.userInfo().value(QStringLiteral("exitCode")), QStringLiteral("3"));
}

void TestProcess::childEndsWithItsParentWhenAsked_data()
{
    QTest::addColumn<bool>("killWithParent");
    QTest::newRow("asked: the child is killed with its parent") << true;
    QTest::newRow("not asked: the child runs on") << false;
}

void TestProcess::childEndsWithItsParentWhenAsked()
{
    QFETCH(bool, killWithParent);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
    // This binary, started again with the variable set, starts the sleeping child; then it is
    // killed in a way that gives it no chance to stop the child itself.
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(orphanVariable), pidFile);
    // Passed as text in both rows, so the copy reads an explicit 0 or 1.
    environment.insert(QString::fromLatin1(orphanKillVariable),
                       killWithParent ? QStringLiteral("1") : QStringLiteral("0"));
    parent.setProcessEnvironment(environment);
    parent.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(parent.waitForStarted(10000));
    // A pid in the file means that the sleeping child is up before its parent is killed.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(child > 0);
    ::kill(pid_t(parent.processId()), SIGKILL);
    // Also reaps the parent, so its end is certain before the child is looked at.
    QVERIFY(parent.waitForFinished(10000));
    if (killWithParent) {
        QTRY_VERIFY_WITH_TIMEOUT(processIsGone(child), 10000);
    } else {
        // The child must outlive its parent here. It is then killed by hand, or it would sleep on
        // after the test.
        QVERIFY(!processIsGone(child));
        ::kill(child, SIGKILL);
    }
}

void TestProcess::openFileLimitIsRaisedForThisProcessOnly_data()
{
    QTest::addColumn<QString>("how");
    // Rows starting with "run" go through runProcess, and only the exact word "run" leaves
    // killWithParent off.
    QTest::newRow("a child started on its own") << "run";
    QTest::newRow("a child that ends with its parent") << "run, ends with its parent";
    // As the desktop's services start the program that opens a folder or a link.
    QTest::newRow("a child started detached") << "detached";
    QTest::newRow("a child forked and executed") << "fork";
}

// The soft limit on open files goes up to the hard one for this process; its children get the one
// it had, as a program that uses select() needs, however they are started.
void TestProcess::openFileLimitIsRaisedForThisProcessOnly()
{
    QFETCH(QString, how);
    struct rlimit limit = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // With a hard limit of 512 or less, raising the soft one would change nothing that the test
    // could see.
    if (limit.rlim_max <= 512)
        QSKIP("The hard limit on open files is too low to raise the soft one past 512.");
    const struct rlimit original = limit;
    // Runs on each way out, including a failed check, so later tests get the limit they started
    // with. Only the soft limit is ever changed, so setting it back needs no privilege.
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &original); });
    limit.rlim_cur = 512;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    raiseOpenFileLimit();
    // The second call finds the limit already raised. It must not take that value for the original
    // one, or children would get the high limit instead of 512.
    raiseOpenFileLimit();
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    QCOMPARE(limit.rlim_cur, limit.rlim_max);

    if (how.startsWith(QStringLiteral("run"))) {
        ProcessOptions options;
        options.killWithParent = how != u"run";
        const Result<ProcessResult> result =
            runProcess(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("ulimit -S -n")}, options);
        QVERIFY(result);
        // ulimit -S -n prints the soft limit that the shell itself was given.
        QCOMPARE(result->standardOutput, QByteArray("512\n"));
        return;
    }
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString written = dir.filePath(QStringLiteral("limit"));
    // The number is written under another name and then moved, so the file appears only when it is
    // complete and the poll below cannot read half of it.
    const QString command =
        QStringLiteral("ulimit -S -n > '%1.part' && mv '%1.part' '%1'").arg(written);
    if (how == u"detached") {
        QVERIFY(
            QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}));
    } else {
        // Converted before the fork, so the child has nothing to allocate: after fork() in a
        // process that may have threads, only simple system calls are sure to work.
        const QByteArray script = command.toUtf8();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        QVERIFY(child > 0);
        int status = 0;
        // Reaps the forked child, so that it does not stay behind as a zombie.
        QCOMPARE(::waitpid(child, &status, 0), child);
    }
    // A detached process cannot be waited for, so the file is the sign that it is done.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(written), 30000);
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("512\n"));
}

// A process that has used up the descriptors it may have cannot start a program (its pipes
// need some): the failure says so, and not what Qt reports then ("No such file or directory").
void TestProcess::programNotStartedForWantOfDescriptorsSaysSo()
{
    struct rlimit limit = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const struct rlimit original = limit;
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &original); });
    // A low limit keeps the filling loop short, and min() keeps the soft limit from exceeding the
    // hard one.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    // Scope guards run in reverse order, so the descriptors are closed first and the limit is
    // restored after that.
    const auto release = qScopeGuard([&] {
        for (const int fd : taken)
            ::close(fd);
    });
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // EMFILE says that this process reached its own limit, rather than the file being missing or
    // the whole system being full. It is checked right after the loop, before another call can
    // change errno.
    QCOMPARE(errno, EMFILE);
    // However few are left, up to enough for the program to start.
    bool started = false;
    // Each round after the first gives one more descriptor back, so the launch fails at successive
    // stages: with none left, with one, with two, until it succeeds. Each of those failures must
    // carry the same explanation.
    for (int left = 0; left <= 16 && !started; ++left) {
        if (left > 0) {
            ::close(taken.back());
            taken.pop_back();
        }
        const Result<ProcessResult> result = runProcess(QStringLiteral("/bin/true"), {});
        if (result) {
            started = true;
            continue;
        }
        const QString message = result.error().localizedDescription();
        // The number in the message is the soft limit now in force, at most 256 here.
        QVERIFY2(message.contains(
                     QStringLiteral("as many files open as it may (%1)").arg(limit.rlim_cur)) &&
                     !message.contains(QStringLiteral("No such file")),
                 qPrintable(QStringLiteral("%1 left: %2").arg(left).arg(message)));
    }
    // Without this, a launch that failed in each of the 17 rounds would pass as long as the
    // messages were right.
    QVERIFY(started);
}

int main(int argc, char **argv)
{
    // Both parts are chosen before the application object and the tests exist. A copy that went on
    // to the tests would start further copies of itself.
    if (qEnvironmentVariableIsSet(forwardVariable))
        return runForwardingChild();
    if (qEnvironmentVariableIsSet(orphanVariable))
        return runOrphaningChild();
    QCoreApplication app(argc, argv);
    TestProcess test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_process.moc"
