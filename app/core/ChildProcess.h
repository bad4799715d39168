#pragma once

// How the core starts its children (svgo, the login shell, an executable under check), over the
// platform's process helper: an argument list, an empty stdin, output drained while the child
// runs, an optional bound. The outcome folds the helper's error and result into one record, since
// every caller treats "did not start", "timed out" and "failed" side by side.

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace childprocess {

enum class Capture
{
    None,      ///< both channels go to the application's own
    ErrorOnly, ///< standard output goes to the application's, standard error is collected
    Output,    ///< both are collected
    ErrorDiscardingOutput, ///< standard output is thrown away, standard error is collected
};

struct Options
{
    Capture capture = Capture::None;
    /// Past it the child and everything in its process group are killed.
    std::optional<std::chrono::milliseconds> timeout;
    /// Cancelling kills the child and its process group.
    platform::CancellationToken cancellation;
    /// The child dies with this process instead of outliving it.
    bool killWithParent = false;
    /// Absent: this process's environment.
    std::optional<QProcessEnvironment> environment;
    /// Absent: what the child writes is kept whole. Otherwise the most kept of each collected
    /// stream: a child that writes more is killed with its process group (`outputLimited`).
    std::optional<qint64> outputLimit = std::nullopt;
    /// When the child ends by itself, what it started in the background is killed too.
    bool endProcessGroup = false;
    /// How much lower the child's processor priority is than this process's (a nice increment).
    int niceness = 0;
};

struct Outcome
{
    bool started = false;
    std::optional<platform::Error> launchError; ///< why it did not start
    bool timedOut = false;                      ///< killed after the bound
    bool cancelled = false;                     ///< killed, or never started, on cancellation
    bool outputLimited = false;                 ///< killed for writing past the output limit
    bool crashed = false;                       ///< ended by a signal
    int signal = 0;                             ///< the signal, when crashed
    int exitStatus = -1;
    /// What the child wrote, also when it was stopped (timed out, cancelled, past the output
    /// limit: up to the limit) or crashed.
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const
    {
        return started && !timedOut && !cancelled && !outputLimited && !crashed && exitStatus == 0;
    }
    /// Ran to its end by itself and reported failure with its exit status.
    bool exitedWithError() const
    {
        return started && !timedOut && !cancelled && !outputLimited && !crashed && exitStatus != 0;
    }
};

/// Runs `program` to its end and returns how it ended.
Outcome run(const QString &program, const QStringList &arguments, const Options &options);
Outcome run(const QString &program, const QStringList &arguments, Capture capture,
            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

} // namespace childprocess
