// Text mode: every svgo process costs about 0.45 s and 80 MB to start, far more than a small file
// takes to optimize, so the files go to svgo in batches. Each input is paired with an output file
// of its own in a private temporary folder ("-i a b -o 0.svg 1.svg"): svgo writes there exactly
// what "-o -" prints, and fewer outputs than inputs would make it write over the inputs. A batch
// that ends with an error status wrote nothing dependable, so its files run one process each.

#include "app/core/OptimizerPrivate.h"
#include "app/core/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace optimizerdetail;

namespace {

// What a file costs svgo besides its size, in bytes of input: about 2 ms for a small icon, where
// a warm svgo optimizes about half a megabyte a second.
constexpr qint64 perFileCost = 1024;
// A process costs about 1.5 s of processor time before it optimizes at full speed (starting node,
// then compiling svgo's code as it first runs): one process does 200 icons and three 390 KB
// drawings in 3.4 s where one of those drawings alone takes 2.7 s. Each batch carries at least
// about a megabyte of work, so that its start is paid back; fewer processes also leave the rest
// of a busy machine alone.
constexpr qint64 startCost = 1024 * 1024;

struct Batch
{
    QList<qint64> positions;
    qint64 cost = 0;
    qint64 argumentBytes = 0;
};

// Spreads the files over as many batches as their work is worth, up to `processes`, largest
// first onto the least loaded batch, so that a few large files do not end up in one process.
// A batch whose arguments would pass `budget` takes no more files; another batch is opened.
QList<Batch> planBatches(const QList<qint64> &positions, const QList<qint64> &costs,
                         const QList<qint64> &arguments, qint64 budget, int processes)
{
    if (positions.isEmpty())
        return {};
    qint64 total = 0;
    for (const qint64 cost : costs)
        total += cost;
    const qint64 wanted = (total + startCost - 1) / startCost;
    const qsizetype count =
        std::clamp<qint64>(wanted, 1, std::min<qint64>(processes, positions.size()));

    std::vector<qsizetype> order(size_t(positions.size()));
    for (qsizetype i = 0; i < positions.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return costs.at(a) > costs.at(b); });

    QList<Batch> batches(count);
    for (const qsizetype i : order) {
        Batch *target = nullptr;
        for (Batch &batch : batches) {
            const bool fits =
                batch.positions.isEmpty() || batch.argumentBytes + arguments.at(i) <= budget;
            if (fits && (!target || batch.cost < target->cost))
                target = &batch;
        }
        if (!target) {
            batches.append(Batch());
            target = &batches.last();
        }
        target->positions.append(positions.at(i));
        target->cost += costs.at(i);
        target->argumentBytes += arguments.at(i);
    }
    batches.removeIf([](const Batch &batch) { return batch.positions.isEmpty(); });
    for (Batch &batch : batches)
        std::sort(batch.positions.begin(), batch.positions.end());
    // The longest first, so that it does not start last and hold up the run.
    std::stable_sort(batches.begin(), batches.end(),
                     [](const Batch &a, const Batch &b) { return a.cost > b.cost; });
    return batches;
}

QString outputPath(const QString &folder, qint64 position)
{
    return folder + QStringLiteral("/%1.svg").arg(position);
}

} // namespace

OptimizationResult Optimizer::runTextMode(const QList<SVGFile> &files, const Profile &profile,
                                          const platform::CancellationToken &cancellation)
{
    const qsizetype count = files.size();
    const QStringList paths = pathsOf(files);
    QList<qint64> sizes;
    sizes.reserve(count);
    for (const QString &path : paths)
        sizes.append(inputSize(path));

    // Only regular files go into batches: a folder or a missing file would make svgo write
    // something else than "-o -" prints, or fail the whole batch, and runs on its own as before.
    QList<qint64> batchable;
    for (qsizetype i = 0; i < count; ++i) {
        if (QFileInfo(paths.at(i)).isFile())
            batchable.append(i);
    }
    std::optional<QTemporaryDir> folder;
    if (batchable.size() > 1) {
        folder.emplace(QDir::tempPath() + QStringLiteral("/quorvane-svgo-XXXXXX"));
        if (!folder->isValid())
            folder.reset();
    }

    QList<Batch> batches;
    if (folder) {
        QList<qint64> costs;
        QList<qint64> arguments;
        for (const qint64 i : batchable) {
            costs.append(sizes.at(i) + perFileCost);
            arguments.append(argumentBytes(paths.at(i)) +
                             argumentBytes(outputPath(folder->path(), i)));
        }
        qint64 fixedBytes = argumentBytes(Prefs::Keys::svgoExecutablePath().get()) +
                            2 * argumentBytes(QStringLiteral("-i"));
        if (profile.svgoConfigFile)
            fixedBytes += argumentBytes(QStringLiteral("--config")) +
                          argumentBytes(pathOf(*profile.svgoConfigFile));
        batches = planBatches(batchable, costs, arguments,
                              std::max<qint64>(argumentBudget() - fixedBytes, 1),
                              maximumConcurrentProcesses());
    }

    std::vector<QString> texts(static_cast<size_t>(count));
    QList<PlacedFailure> failures;
    JobGroup group;

    auto runAlone = [&](qint64 position) {
        group.start([&, position] {
            FileOutcome outcome = runOneFile(files.at(position), profile, cancellation);
            QMutexLocker lock(&group.results);
            texts[size_t(position)] = std::move(outcome.text);
            if (outcome.failure) {
                outcome.failure->position = position;
                failures.append({position, std::move(*outcome.failure)});
            }
        });
    };
    auto runBatchOfTexts = [&](const Batch &batch) {
        QStringList arguments{QStringLiteral("-i")};
        QStringList outputs;
        QList<qint64> batchSizes;
        for (const qint64 position : batch.positions) {
            arguments.append(paths.at(position));
            outputs.append(outputPath(folder->path(), position));
            batchSizes.append(sizes.at(position));
        }
        arguments.append(QStringLiteral("-o"));
        arguments += outputs;
        if (profile.svgoConfigFile)
            arguments << QStringLiteral("--config") << pathOf(*profile.svgoConfigFile);

        // svgo's progress lines go to standard output when it writes files: not ours to show.
        const SvgoRun run = runSvgo(arguments, batchSizes,
                                    childprocess::Capture::ErrorDiscardingOutput, cancellation);
        QList<qint64> again;
        if (run.outcome.succeeded()) {
            for (qsizetype k = 0; k < batch.positions.size(); ++k) {
                const qint64 position = batch.positions.at(k);
                QFile output(outputs.at(k));
                if (!output.open(QIODevice::ReadOnly)) {
                    again.append(position);
                    continue;
                }
                // Ill-formed UTF-8 becomes U+FFFD, as for the text printed on standard output.
                QString text = QString::fromUtf8(output.readAll());
                QMutexLocker lock(&group.results);
                texts[size_t(position)] = std::move(text);
            }
        } else if (run.outcome.exitedWithError()) {
            again = batch.positions;
        } else {
            // Killed, crashed or never started: running the files again would only repeat that.
            std::optional<OptimizationFailure> failure = failureOf(run, [&] {
                QStringList covered;
                for (const qint64 position : batch.positions)
                    covered.append(paths.at(position));
                return covered;
            }());
            QMutexLocker lock(&group.results);
            failures.append({batch.positions.first(), std::move(*failure)});
        }
        // Whatever the batch wrote is read or void by now; the folder need not hold it all.
        for (const QString &output : outputs)
            QFile::remove(output);
        for (const qint64 position : again)
            runAlone(position);
    };

    QList<bool> inBatch(count, false);
    for (const Batch &batch : batches) {
        for (const qint64 position : batch.positions)
            inBatch[position] = true;
        if (batch.positions.size() == 1)
            runAlone(batch.positions.first());
        else
            group.start([&runBatchOfTexts, &batch] { runBatchOfTexts(batch); });
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (!inBatch.at(i))
            runAlone(i);
    }
    group.wait();

    OptimizationResult result;
    ResultMap results;
    for (qsizetype i = 0; i < count; ++i)
        results.insert(i, texts[size_t(i)]);
    result.text = formatOutput(results, profile);
    result.failures = inInputOrder(std::move(failures));
    return result;
}
