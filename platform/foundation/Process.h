#pragma once

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Task.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace platform {

/// What happens to one output stream of a child.
enum class OutputMode
{
    Capture, ///< Collected into the result while the child runs.
    Forward, ///< Written to this process's own stream (the child inherits it).
    Discard, ///< Thrown away.
};

struct ProcessOptions
{
    /// Empty: this process's working directory.
    QString workingDirectory;
    /// Absent: this process's environment.
    std::optional<QProcessEnvironment> environment;
    /// Absent: wait as long as it takes. When the time runs out the child is killed, together with
    /// every process it started (it runs in a process group of its own), and the run fails with
    /// `ProcessError::TimedOut`.
    std::optional<std::chrono::milliseconds> timeout;
    OutputMode standardOutput = OutputMode::Capture;
    OutputMode standardError = OutputMode::Capture;
    /// When cancelled, the child and what it started are killed and the run fails with
    /// `Error::cancelled()`.
    CancellationToken cancellation;
    /// The child is killed when this process ends without stopping it (a crash, SIGKILL), instead
    /// of running on with no one to wait for it. Linux's parent-death signal: it covers the child
    /// itself, not what the child starts.
    bool killWithParent = false;
    /// How much lower than this process's the child's processor priority is, as a nice increment
    /// (0: the same): a child that keeps the cores busy then leaves this process's threads their
    /// turn whenever they have work.
    int niceness = 0;
    /// A child stopped by the timeout, the cancellation or the output limit gives a result
    /// instead of failing: `ProcessResult::stoppedBy` says why, and the output holds what it
    /// wrote until then. For callers that must know how far the child got.
    bool stoppedChildGivesResult = false;
    /// Absent: a captured stream is kept whole. Otherwise the most that is kept of each captured
    /// stream: once a child writes more to one, it is killed with every process it started, and
    /// the run fails with `ProcessError::OutputLimit`. Memory stays bounded whatever it prints.
    std::optional<qint64> outputLimit = std::nullopt;
    /// When the child ends by itself, whatever is left of its process group is killed too, so
    /// that nothing it started in the background outlives the run. (A stopped child's group is
    /// always killed.)
    bool endProcessGroup = false;
};

/// Why a child did not end by itself (see `ProcessOptions::stoppedChildGivesResult`).
enum class StopReason
{
    None,        ///< It ended by itself.
    TimedOut,    ///< Killed after the timeout.
    Cancelled,   ///< Killed on cancellation.
    OutputLimit, ///< Killed for writing more than the output limit.
};

enum class ExitKind
{
    Normal,  ///< The child called exit; `exitCode` is its status.
    Crashed, ///< The child was ended by a signal.
};

/// A child that ran to its end. A non-zero exit or a crash is not an error of the run: read
/// `succeeded()` or `failure()`.
struct ProcessResult
{
    int exitCode = 0;
    ExitKind exitKind = ExitKind::Normal;
    QByteArray standardOutput; ///< Raw bytes; callers decode them.
    QByteArray standardError;
    /// Set only with `ProcessOptions::stoppedChildGivesResult`; the child then counts as crashed.
    StopReason stoppedBy = StopReason::None;

    /// Exited normally with status 0.
    bool succeeded() const
    {
        return stoppedBy == StopReason::None && exitKind == ExitKind::Normal && exitCode == 0;
    }
    /// An error for a run that did not succeed (`ProcessError::ExitStatus` or `Crashed`), naming
    /// `program`; meaningless when it succeeded.
    Error failure(const QString &program) const;
};

/// Codes of `processErrorDomain()`.
enum class ProcessError
{
    NotFound = 1,      ///< No such program (or an empty program name).
    NotExecutable = 2, ///< The file exists but cannot be executed.
    FailedToStart = 3, ///< Any other launch failure.
    TimedOut = 4,      ///< Killed after the timeout.
    ExitStatus = 5,    ///< Used by `ProcessResult::failure()`.
    Crashed = 6,       ///< Used by `ProcessResult::failure()`.
    OutputLimit = 7,   ///< Killed for writing more than the output limit.
};

QString processErrorDomain();

/// Runs `program` with `arguments` (a list: nothing goes through a shell) and blocks until it has
/// exited. The child's stdin is empty and closed at once; its output is drained while it runs, so
/// it never stalls on a full pipe.
///
/// Fails when the child cannot be started (missing program, not executable), when it times out and
/// when it is cancelled. For worker threads: on a thread of the shared executor the wait lends the
/// thread back to the pool.
Result<ProcessResult> runProcess(const QString &program, const QStringList &arguments,
                                 const ProcessOptions &options = {});

/// `runProcess()` on the shared executor. Cancelling the task kills the child.
Task<ProcessResult> startProcess(const QString &program, const QStringList &arguments,
                                 const ProcessOptions &options = {});

/// Raises this process's soft limit on open files to its hard limit, as programs that keep many
/// files open do (the soft limit is often 1024, the hard one far higher). The children started
/// afterwards get the soft limit the process had, since some programs cannot use descriptors past
/// 1024 (select): those of `runProcess()`, and those that anything else forks (the desktop's
/// services start the program that opens a folder or a link so). Calling it again does no harm.
void raiseOpenFileLimit();

} // namespace platform
