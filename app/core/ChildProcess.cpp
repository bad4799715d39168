#include "app/core/ChildProcess.h"

#include "platform/foundation/Process.h"

namespace childprocess {

Outcome run(const QString &program, const QStringList &arguments, Capture capture,
            std::optional<std::chrono::milliseconds> timeout)
{
    platform::ProcessOptions options;
    options.timeout = timeout;
    options.standardOutput =
        capture == Capture::Output ? platform::OutputMode::Capture : platform::OutputMode::Forward;
    options.standardError =
        capture == Capture::None ? platform::OutputMode::Forward : platform::OutputMode::Capture;

    Outcome outcome;
    const platform::Result<platform::ProcessResult> result =
        platform::runProcess(program, arguments, options);
    if (!result) {
        const platform::Error &error = result.error();
        if (error.domain() == platform::processErrorDomain() &&
            error.code() == int(platform::ProcessError::TimedOut)) {
            outcome.started = true;
            outcome.timedOut = true;
        } else {
            outcome.launchError = error;
        }
        return outcome;
    }
    outcome.started = true;
    outcome.crashed = result->exitKind == platform::ExitKind::Crashed;
    outcome.exitStatus = result->exitCode;
    outcome.standardOutput = result->standardOutput;
    outcome.standardError = result->standardError;
    return outcome;
}

} // namespace childprocess
