// File mode: svgo writes the optimized files itself. One process takes the whole list (several,
// when the list would not fit in one argument list); one that ends with an error status has
// aborted all of its files, so they are run again one process each.

#include "app/core/OptimizerPrivate.h"
#include "app/core/SettingsKeys.h"

using namespace optimizerdetail;

namespace {

// Consecutive ranges of the list whose arguments, with `fixedBytes` for the rest of the command
// line, stay within the budget; every range holds at least one file.
QList<std::pair<qsizetype, qsizetype>> chunksWithinBudget(const QStringList &paths,
                                                          qint64 fixedBytes)
{
    const qint64 budget = std::max<qint64>(argumentBudget() - fixedBytes, 1);
    QList<std::pair<qsizetype, qsizetype>> chunks;
    qsizetype begin = 0;
    qint64 used = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const qint64 bytes = argumentBytes(paths.at(i));
        if (i > begin && used + bytes > budget) {
            chunks.append({begin, i});
            begin = i;
            used = 0;
        }
        used += bytes;
    }
    chunks.append({begin, paths.size()});
    return chunks;
}

} // namespace

QList<OptimizationFailure> Optimizer::runFileMode(const QList<SVGFile> &files,
                                                  const Profile &profile,
                                                  const platform::CancellationToken &cancellation)
{
    if (files.isEmpty())
        return {};
    const QStringList paths = pathsOf(files);

    std::optional<QString> outputFolder;
    if (profile.writesToOutputFolder() && profile.outputFolder) {
        QString error;
        outputFolder = prepareOutputFolder(*profile.outputFolder, &error);
        if (!outputFolder)
            return {failureWithoutRun(OptimizationFailure::Kind::OutputFolder, paths, error)};
    }

    QList<PlacedFailure> failures;
    JobGroup group;
    auto runAlone = [&](qsizetype position) {
        group.start([&, position] {
            FileOutcome outcome = runOneFile(files.at(position), profile, cancellation);
            if (!outcome.failure)
                return;
            outcome.failure->position = position;
            QMutexLocker lock(&group.results);
            failures.append({position, std::move(*outcome.failure)});
        });
    };
    auto runChunk = [&](qsizetype begin, qsizetype end) {
        const QList<SVGFile> chunk = files.mid(begin, end - begin);
        QList<qint64> sizes;
        for (qsizetype i = begin; i < end; ++i)
            sizes.append(inputSize(paths.at(i)));
        const SvgoRun run = runSvgo(batchArguments(chunk, profile, outputFolder), sizes,
                                    childprocess::Capture::ErrorDiscardingOutput, cancellation);
        if (run.outcome.succeeded())
            return;
        // One bad file makes svgo abort the files it has not written yet. A process that was
        // killed or crashed is not tried again: that would only repeat it, file by file.
        if (run.outcome.exitedWithError() && end - begin > 1) {
            for (qsizetype i = begin; i < end; ++i)
                runAlone(i);
            return;
        }
        std::optional<OptimizationFailure> failure = failureOf(run, paths.mid(begin, end - begin));
        QMutexLocker lock(&group.results);
        failures.append({begin, std::move(*failure)});
    };

    qint64 fixedBytes = argumentBytes(Prefs::Keys::svgoExecutablePath().get());
    for (const QString &argument : batchArguments({}, profile, outputFolder))
        fixedBytes += argumentBytes(argument);
    const auto chunks = chunksWithinBudget(paths, fixedBytes);
    if (chunks.size() == 1) {
        runChunk(0, paths.size());
    } else {
        for (const auto &[begin, end] : chunks)
            group.start([&runChunk, begin, end] { runChunk(begin, end); });
    }
    group.wait();
    return inInputOrder(std::move(failures));
}

Optimizer::FileOutcome Optimizer::runOneFile(const SVGFile &file, const Profile &profile,
                                             const platform::CancellationToken &cancellation)
{
    const QString path = pathOf(file.url);
    const bool textMode = profile.mode == OperationMode::Text;
    QStringList arguments{QStringLiteral("-i"), path};
    if (textMode) {
        arguments << QStringLiteral("-o") << QStringLiteral("-");
    } else if (profile.writesToOutputFolder() && profile.outputFolder) {
        QString error;
        const std::optional<QString> folder = prepareOutputFolder(*profile.outputFolder, &error);
        if (!folder)
            return {QString(),
                    failureWithoutRun(OptimizationFailure::Kind::OutputFolder, {path}, error)};
        arguments << QStringLiteral("-o") << *folder;
    }
    if (profile.svgoConfigFile)
        arguments << QStringLiteral("--config") << pathOf(*profile.svgoConfigFile);

    const SvgoRun run = runSvgo(arguments, {inputSize(path)},
                                textMode ? childprocess::Capture::Output
                                         : childprocess::Capture::ErrorDiscardingOutput,
                                cancellation);
    if (auto failure = failureOf(run, {path}))
        return {QString(), std::move(failure)};
    // Ill-formed UTF-8 becomes U+FFFD; the text is otherwise kept exactly as printed.
    return {QString::fromUtf8(run.outcome.standardOutput), std::nullopt};
}
