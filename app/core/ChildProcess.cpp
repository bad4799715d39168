/*
 * Maps the caller's options onto the platform's process helper, runs the child through it and
 * flattens the helper's error or result into a single Outcome. The short overload of run() fills
 * an Options and hands it to the full one, so both take the same path. Nothing is kept between
 * calls.
 */
#include "app/core/ChildProcess.h"

#include "platform/foundation/Process.h"

namespace childprocess {

namespace {

// Decides standard output alone; run() picks the mode of standard error itself.
platform::OutputMode standardOutputMode(Capture capture)
{
    switch (capture) {
    case Capture::Output:
        return platform::OutputMode::Capture;
    case Capture::ErrorDiscardingOutput:
        return platform::OutputMode::Discard;
    case Capture::None:
    case Capture::ErrorOnly:
        break;
    }
    return platform::OutputMode::Forward;
}

} // namespace

Outcome run(const QString &program, const QStringList &arguments, const Options &options)
{
    platform::ProcessOptions processOptions;
    processOptions.timeout = options.timeout;
    processOptions.cancellation = options.cancellation;
    processOptions.killWithParent = options.killWithParent;
    processOptions.environment = options.environment;
    processOptions.outputLimit = options.outputLimit;
    processOptions.endProcessGroup = options.endProcessGroup;
    processOptions.niceness = options.niceness;
    // A stopped child's output still tells how far it got.
    processOptions.stoppedChildGivesResult = true;
    processOptions.standardOutput = standardOutputMode(options.capture);
    // ErrorOnly, for example, forwards standard output yet captures standard error.
    processOptions.standardError = options.capture == Capture::None ? platform::OutputMode::Forward
                                                                    : platform::OutputMode::Capture;

    Outcome outcome;
    const platform::Result<platform::ProcessResult> result =
        platform::runProcess(program, arguments, processOptions);
    if (!result) {
        // `started` stays false and `exitStatus` stays -1 on this path, so succeeded() and
        // exitedWithError() are both false.
        const platform::Error &error = result.error();
        // Cancelled before it started, or it could not start.
        if (error.isCancellation())
            outcome.cancelled = true;
        else
            outcome.launchError = error;
        return outcome;
    }
    outcome.started = true;
    // `stoppedBy` holds one reason, so at most one of these three flags is set.
    outcome.timedOut = result->stoppedBy == platform::StopReason::TimedOut;
    outcome.cancelled = result->stoppedBy == platform::StopReason::Cancelled;
    outcome.outputLimited = result->stoppedBy == platform::StopReason::OutputLimit;
    const bool stopped = outcome.timedOut || outcome.cancelled || outcome.outputLimited;
    // A stop takes precedence: a child that the helper killed is not reported as crashed as well.
    outcome.crashed = !stopped && result->exitKind == platform::ExitKind::Crashed;
    if (outcome.crashed)
        outcome.signal = result->exitCode;
    // After a crash this holds the same number as `signal` (11 gives 11 in both), so check
    // `crashed` before reading it as a status.
    outcome.exitStatus = stopped ? -1 : result->exitCode;
    outcome.standardOutput = result->standardOutput;
    outcome.standardError = result->standardError;
    return outcome;
}

Outcome run(const QString &program, const QStringList &arguments, Capture capture,
            std::optional<std::chrono::milliseconds> timeout)
{
    Options options;
    options.capture = capture;
    options.timeout = timeout;
    return run(program, arguments, options);
}

} // namespace childprocess
