// Text mode: every svgo process costs about 0.45 s and 80 MB to start, far more than a small file
// takes to optimize, so the files go to svgo in batches. Each input is paired with an output file
// of its own in a private temporary folder ("-i a b -o 0.svg 1.svg"): svgo writes there exactly
// what "-o -" prints, and fewer outputs than inputs would make it write over the inputs. A file
// that ends up on its own runs with "-o -".

#include "app/core/OptimizerPrivate.h"

#include <vector>

using namespace optimizerdetail;

namespace {

QString leftOut(qsizetype count)
{
    return count == 1 ? QStringLiteral("the output has nothing for it")
                      : QStringLiteral("the output has nothing for them");
}

} // namespace

OptimizationResult Optimizer::runTextMode(const QList<SVGFile> &files, const Profile &profile,
                                          const platform::CancellationToken &cancellation)
{
    const qsizetype count = files.size();
    std::vector<QString> texts(static_cast<size_t>(count));
    QList<PlacedFailure> failures;

    BatchWork work;
    work.profile = &profile;
    work.paths = pathsOf(files);
    work.sizes = QList<qint64>(count, 0);
    work.cancellation = cancellation;
    // Made before the inputs are checked, each of which keeps its folder open: where the
    // application may have few files open, those that fit still go to svgo in batches.
    std::unique_ptr<StagingFolder> folder;
    if (count > 1) {
        QString error;
        folder = textStagingFolder(&error);
    }
    Inputs inputs(work.paths);
    work.inputs = &inputs;
    QList<qint64> accepted;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::optional<QString> refusal = inputs.check(i, &work.sizes[i])) {
            OptimizationFailure failure =
                failureWithoutRun(OptimizationFailure::Kind::Refused, {work.paths.at(i)}, *refusal);
            failure.position = i;
            failures.append({i, std::move(failure)});
        } else {
            accepted.append(i);
        }
    }

    if (accepted.size() <= 1)
        folder.reset();

    work.outputPath = [&](qint64 position) { return folder->outputPath(position); };
    // Without a folder to write into, every file runs on its own.
    QList<Batch> batches;
    if (folder) {
        batches = planBatches(work, accepted, maximumConcurrentProcesses());
    } else {
        for (const qint64 i : accepted) {
            Batch alone;
            alone.positions = {i};
            batches.append(alone);
        }
    }

    QMutex textsMutex;
    work.take = [&](qint64 position) -> std::optional<OptimizationFailure> {
        if (const std::optional<QString> changed = inputs.changedWhileRead(position))
            return failureWithoutRun(OptimizationFailure::Kind::NotSaved, {work.paths.at(position)},
                                     QStringLiteral("%1, so %2").arg(*changed, leftOut(1)));
        QString error;
        const std::optional<QByteArray> output = folder->takeResult(position, &error);
        if (!output)
            return failureWithoutRun(OptimizationFailure::Kind::NotSaved, {work.paths.at(position)},
                                     error);
        // Ill-formed UTF-8 becomes U+FFFD, as for the text printed on standard output.
        QString text = QString::fromUtf8(*output);
        QMutexLocker lock(&textsMutex);
        texts[size_t(position)] = std::move(text);
        return std::nullopt;
    };
    work.takePrinted = [&](qint64 position, const QByteArray &printed) {
        QString text = QString::fromUtf8(printed);
        QMutexLocker lock(&textsMutex);
        texts[size_t(position)] = std::move(text);
    };
    work.whatBecameOf = leftOut;
    failures += runBatches(work, batches);

    OptimizationResult result;
    ResultMap map;
    for (qsizetype i = 0; i < count; ++i)
        map.insert(i, texts[size_t(i)]);
    result.text = formatOutput(map, profile);
    result.failures = inInputOrder(std::move(failures));
    return result;
}
