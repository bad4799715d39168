#include "platform/foundation/Process.h"

#include "platform/foundation/Executor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// The soft limit on open files this process had before `raiseOpenFileLimit()`, which its children
// get back; 0 while it was not raised.
std::atomic<rlim_t> openFileLimitBefore{0};

// In the child, between fork and exec (also as a handler of every fork, for the children that
// others start: the desktop's services, which open a folder or a link, start theirs with a fork of
// their own): only system calls.
void restoreOpenFileLimit()
{
    const rlim_t before = openFileLimitBefore.load(std::memory_order_relaxed);
    struct rlimit limit = {};
    if (before != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != before) {
        limit.rlim_cur = before;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

Error processError(ProcessError code, const QString &message, const QString &program)
{
    return Error(processErrorDomain(), static_cast<int>(code), message,
                 {{QStringLiteral("program"), program}});
}

// Resolves `program` the way the child would be found, so that a missing or unusable program is
// reported precisely instead of as a generic launch failure.
Result<QString> resolveProgram(const QString &program, const ProcessOptions &options)
{
    if (program.isEmpty())
        return processError(ProcessError::NotFound, QStringLiteral("No program was given to run."),
                            program);

    if (program.contains(QLatin1Char('/'))) {
        QFileInfo info(program);
        if (info.isRelative() && !options.workingDirectory.isEmpty())
            info = QFileInfo(QDir(options.workingDirectory), program);
        if (!info.exists())
            return processError(ProcessError::NotFound,
                                QStringLiteral("The program “%1” does not exist.").arg(program),
                                program);
        if (info.isDir() || !info.isExecutable())
            return processError(ProcessError::NotExecutable,
                                QStringLiteral("The program “%1” is not executable.").arg(program),
                                program);
        return info.absoluteFilePath();
    }

    QStringList searchPath;
    if (options.environment) {
        const QString path = options.environment->value(QStringLiteral("PATH"));
        if (!path.isEmpty())
            searchPath = path.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    }
    const QString found = QStandardPaths::findExecutable(program, searchPath);
    if (found.isEmpty())
        return processError(
            ProcessError::NotFound,
            QStringLiteral("The program “%1” was not found in the search path.").arg(program),
            program);
    return found;
}

QProcess::ProcessChannelMode channelMode(const ProcessOptions &options)
{
    const bool forwardOut = options.standardOutput == OutputMode::Forward;
    const bool forwardErr = options.standardError == OutputMode::Forward;
    if (forwardOut && forwardErr)
        return QProcess::ForwardedChannels;
    if (forwardOut)
        return QProcess::ForwardedOutputChannel;
    if (forwardErr)
        return QProcess::ForwardedErrorChannel;
    return QProcess::SeparateChannels;
}

// The child leads its own process group, so that stopping it also stops what it started (a login
// shell's commands, for example) instead of leaving them running without a parent. `leader` is
// the child's pid, noted at its start: once the child has been reaped QProcess no longer gives
// it, while the group lives on under that number as long as a process is left in it.
void killAndReap(QProcess &process, qint64 leader)
{
    if (leader > 0)
        ::kill(-static_cast<pid_t>(leader), SIGKILL);
    process.kill();
    process.waitForFinished(-1);
}

Error outputLimitError(const QString &program)
{
    return processError(
        ProcessError::OutputLimit,
        QStringLiteral("The program “%1” wrote more than expected and was stopped.").arg(program),
        program);
}

/// Takes what a captured stream of the child has to give into `kept`, up to `limit`: past it,
/// the rest is dropped and false is returned.
bool keep(QByteArray &kept, const QByteArray &chunk, std::optional<qint64> limit)
{
    if (!limit || kept.size() + chunk.size() <= *limit) {
        kept.append(chunk);
        return true;
    }
    kept.append(chunk.first(std::max<qint64>(0, *limit - kept.size())));
    return false;
}

// Why a child could not be started when this process has used up the descriptors it may have
// open, or the system all of its own: the pipes to the child need a few, and Qt then reports
// what it last saw ("No such file or directory"). No value when enough can still be opened.
std::optional<QString> descriptorsUsedUp()
{
    // More than a start needs (its pipes, and the file of its standard input).
    constexpr int needed = 16;
    int opened[needed];
    int count = 0;
    int error = 0;
    for (; count < needed; ++count) {
        opened[count] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened[count] < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < count; ++i)
        ::close(opened[i]);
    struct rlimit limit = {};
    if (error == EMFILE && ::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        return QStringLiteral("this application has as many files open as it may (%1), and "
                              "starting a program takes a few more")
            .arg(limit.rlim_cur);
    if (error == ENFILE)
        return QStringLiteral("the system has as many files open as it may, and starting a "
                              "program takes a few more");
    return std::nullopt;
}

} // namespace

QString processErrorDomain()
{
    return QStringLiteral("platform.Process");
}

Error ProcessResult::failure(const QString &program) const
{
    if (stoppedBy == StopReason::Cancelled)
        return Error::cancelled();
    if (stoppedBy == StopReason::TimedOut)
        return processError(
            ProcessError::TimedOut,
            QStringLiteral("The program “%1” did not finish in time and was stopped.").arg(program),
            program);
    if (stoppedBy == StopReason::OutputLimit)
        return outputLimitError(program);
    if (exitKind == ExitKind::Crashed)
        return processError(ProcessError::Crashed,
                            QStringLiteral("The program “%1” crashed.").arg(program), program);
    return processError(
               ProcessError::ExitStatus,
               QStringLiteral("The program “%1” exited with status %2.").arg(program).arg(exitCode),
               program)
        .withInfo(QStringLiteral("exitCode"), QString::number(exitCode));
}

Result<ProcessResult> runProcess(const QString &program, const QStringList &arguments,
                                 const ProcessOptions &options)
{
    if (options.cancellation.isCancellationRequested())
        return Error::cancelled();
    const Result<QString> resolved = resolveProgram(program, options);
    if (!resolved)
        return resolved.error();

    QProcess process;
    process.setProgram(*resolved);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    // An empty, already closed stdin: a child that reads it sees end-of-file instead of hanging.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(channelMode(options));
    if (options.standardOutput == OutputMode::Discard)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (options.standardError == OutputMode::Discard)
        process.setStandardErrorFile(QProcess::nullDevice());

    // Nice values end at 19. The calling thread's own is what the child starts from.
    const int niceness =
        options.niceness > 0 ? std::min(19, ::getpriority(PRIO_PROCESS, 0) + options.niceness) : 0;
    const bool lower = options.niceness > 0;
    if (options.killWithParent) {
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent, lower, niceness] {
            ::setpgid(0, 0);
            restoreOpenFileLimit();
            if (lower)
                ::setpriority(PRIO_PROCESS, 0, niceness);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have died between the fork and the request.
            if (::getppid() != parent)
                ::raise(SIGKILL);
        });
    } else {
        process.setChildProcessModifier([lower, niceness] {
            ::setpgid(0, 0);
            restoreOpenFileLimit();
            if (lower)
                ::setpriority(PRIO_PROCESS, 0, niceness);
        });
    }
    // Output is taken as it arrives, so that a limit is kept however much the child writes:
    // QProcess announces each read while it waits, on this thread.
    QByteArray standardOutput;
    QByteArray standardError;
    bool overLimit = false;
    qint64 leader = 0;
    const auto take = [&](QProcess::ProcessChannel channel) {
        QByteArray &kept = channel == QProcess::StandardOutput ? standardOutput : standardError;
        const QByteArray chunk = channel == QProcess::StandardOutput
                                     ? process.readAllStandardOutput()
                                     : process.readAllStandardError();
        if (!keep(kept, chunk, options.outputLimit) && !overLimit) {
            overLimit = true;
            // Ended at once: its group goes too, so nothing keeps writing into the pipes.
            if (leader > 0)
                ::kill(-static_cast<pid_t>(leader), SIGKILL);
        }
    };
    if (options.standardOutput == OutputMode::Capture)
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [&take] { take(QProcess::StandardOutput); });
    if (options.standardError == OutputMode::Capture)
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [&take] { take(QProcess::StandardError); });
    // Nothing reaches `take` once it is gone, whichever way this returns.
    const auto disconnect =
        qScopeGuard([&process] { QObject::disconnect(&process, nullptr, nullptr, nullptr); });

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        return processError(ProcessError::FailedToStart,
                            QStringLiteral("The program “%1” could not be started: %2")
                                .arg(program, descriptorsUsedUp().value_or(process.errorString())),
                            program);
    }
    leader = process.processId();

    detail::BlockingScope lendThread;
    QDeadlineTimer deadline = options.timeout ? QDeadlineTimer(*options.timeout)
                                              : QDeadlineTimer(QDeadlineTimer::Forever);
    // Cancellation is polled: a short slice keeps the reaction prompt without a second thread.
    constexpr int cancellationSliceMs = 25;
    StopReason stop = StopReason::None;
    for (;;) {
        int slice = deadline.isForever()
                        ? -1
                        : int(qMin<qint64>(deadline.remainingTime(), 24 * 3600 * 1000));
        if (options.cancellation.canBeCancelled())
            slice = slice < 0 ? cancellationSliceMs : qMin(slice, cancellationSliceMs);
        // waitForFinished() keeps reading both pipes while it waits, handing each read to
        // `take`.
        if (process.waitForFinished(slice) || process.state() == QProcess::NotRunning)
            break;
        if (overLimit)
            break;
        if (options.cancellation.isCancellationRequested()) {
            killAndReap(process, leader);
            if (!options.stoppedChildGivesResult)
                return Error::cancelled();
            stop = StopReason::Cancelled;
            break;
        }
        if (deadline.hasExpired()) {
            killAndReap(process, leader);
            if (!options.stoppedChildGivesResult)
                return processError(
                    ProcessError::TimedOut,
                    QStringLiteral("The program “%1” did not finish within %2 ms and was stopped.")
                        .arg(program)
                        .arg(options.timeout->count()),
                    program);
            stop = StopReason::TimedOut;
            break;
        }
    }

    // What is left in the pipes' buffers.
    if (options.standardOutput == OutputMode::Capture)
        take(QProcess::StandardOutput);
    if (options.standardError == OutputMode::Capture)
        take(QProcess::StandardError);
    if (stop == StopReason::None && overLimit) {
        killAndReap(process, leader);
        if (!options.stoppedChildGivesResult)
            return outputLimitError(program);
        stop = StopReason::OutputLimit;
    } else if (stop == StopReason::None && options.endProcessGroup && leader > 0) {
        // The child has ended; what it started in the background goes now.
        ::kill(-static_cast<pid_t>(leader), SIGKILL);
    }

    ProcessResult result;
    result.stoppedBy = stop;
    result.exitKind = stop != StopReason::None || process.exitStatus() == QProcess::CrashExit
                          ? ExitKind::Crashed
                          : ExitKind::Normal;
    result.exitCode = stop != StopReason::None ? SIGKILL : process.exitCode();
    result.standardOutput = standardOutput;
    result.standardError = standardError;
    return result;
}

Task<ProcessResult> startProcess(const QString &program, const QStringList &arguments,
                                 const ProcessOptions &options)
{
    return runAsync(
        [program, arguments, options](const CancellationToken &token) -> Result<ProcessResult> {
            // Either the caller's token or the task's own cancellation stops the child.
            CancellationSource either;
            const CancellationRegistration fromOptions =
                options.cancellation.onCancel([either] { either.cancel(); });
            const CancellationRegistration fromTask = token.onCancel([either] { either.cancel(); });
            ProcessOptions merged = options;
            merged.cancellation = either.token();
            return runProcess(program, arguments, merged);
        });
}

void raiseOpenFileLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    // Every child forked from here on gives the limit back, however it is started.
    static std::once_flag handled;
    std::call_once(handled, [] { ::pthread_atfork(nullptr, nullptr, restoreOpenFileLimit); });
    // Noted before it goes up, so that a child another thread forks meanwhile never keeps the
    // raised one.
    rlim_t none = 0;
    openFileLimitBefore.compare_exchange_strong(none, limit.rlim_cur);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace platform
