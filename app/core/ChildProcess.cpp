#include "app/core/ChildProcess.h"

#include "platform/foundation/Task.h"

#include <QProcess>

namespace childprocess {

Outcome run(const QString &program, const QStringList &arguments, Capture capture,
            std::optional<std::chrono::milliseconds> timeout)
{
    Outcome outcome;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    switch (capture) {
    case Capture::None:
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        break;
    case Capture::ErrorOnly:
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        break;
    case Capture::Output:
        process.setProcessChannelMode(QProcess::SeparateChannels);
        break;
    }
    process.start();
    if (!process.waitForStarted(-1)) {
        outcome.launchError = process.errorString();
        return outcome;
    }
    outcome.started = true;
    // waitForFinished keeps reading both channels while it waits, so a child that writes more
    // than a pipe holds never stalls.
    const int bound = timeout ? int(timeout->count()) : -1;
    platform::detail::BlockingScope blocking;
    if (!process.waitForFinished(bound)) {
        if (process.state() != QProcess::NotRunning) {
            outcome.timedOut = true;
            process.kill();
            process.waitForFinished(-1);
        }
    }
    if (capture == Capture::Output)
        outcome.standardOutput = process.readAllStandardOutput();
    if (capture != Capture::None)
        outcome.standardError = process.readAllStandardError();
    outcome.crashed = !outcome.timedOut && process.exitStatus() == QProcess::CrashExit;
    outcome.exitStatus = process.exitCode();
    return outcome;
}

} // namespace childprocess
