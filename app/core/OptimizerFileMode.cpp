// File mode: svgo optimizes the files, and each complete result replaces its target in one step
// (see OptimizerStaging.cpp). Before svgo starts, every input is checked and given its target and
// a private folder beside that target; inputs whose results would land on the same file are found
// here too, since svgo would write them at once, leaving one of them lost or the two spliced.
// The files go to as few processes as the argument list and the time limit allow.

#include "app/core/OptimizerPrivate.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

using namespace optimizerdetail;

namespace {

// One failure for the inputs whose results would go into a folder where no private folder could
// be made: whatever the number of files, the cause is the folder's.
PlacedFailure heldBackBy(const QString &folder, const QString &error,
                         const QList<qint64> &positions, const QStringList &paths)
{
    QStringList held;
    for (const qint64 position : positions)
        held.append(paths.at(position));
    const QString detail =
        positions.size() == 1
            ? QStringLiteral("no private folder for svgo's result could be made in %1, so it "
                             "cannot be replaced safely: %2")
                  .arg(folder, error)
            : QStringLiteral("no private folder for svgo's results could be made in %1, so "
                             "the %2 files whose results go there cannot be replaced safely: "
                             "%3")
                  .arg(folder)
                  .arg(positions.size())
                  .arg(error);
    OptimizationFailure failure =
        failureWithoutRun(OptimizationFailure::Kind::Refused, std::move(held), detail);
    if (positions.size() == 1)
        failure.position = positions.first();
    return {positions.first(), std::move(failure)};
}

} // namespace

QList<OptimizationFailure> Optimizer::runFileMode(const QList<SVGFile> &files,
                                                  const Profile &profile,
                                                  const platform::CancellationToken &cancellation)
{
    if (files.isEmpty())
        return {};
    const qsizetype count = files.size();

    BatchWork work;
    work.profile = &profile;
    work.paths = pathsOf(files);
    work.sizes = QList<qint64>(count, 0);
    work.cancellation = cancellation;

    std::optional<QString> outputFolder;
    if (profile.writesToOutputFolder() && profile.outputFolder) {
        QString error;
        outputFolder = prepareOutputFolder(*profile.outputFolder, &error);
        if (!outputFolder)
            return {failureWithoutRun(OptimizationFailure::Kind::OutputFolder, work.paths, error)};
    }

    QList<PlacedFailure> failures;
    auto refuse = [&](qsizetype i, const QString &why) {
        OptimizationFailure failure =
            failureWithoutRun(OptimizationFailure::Kind::Refused, {work.paths.at(i)}, why);
        failure.position = i;
        failures.append({i, std::move(failure)});
    };

    std::vector<Target> targets(static_cast<size_t>(count));
    // The private folders, one per folder that receives results; absent where none can be made.
    QHash<QString, std::shared_ptr<StagingFolder>> staging;
    QHash<QString, QString> stagingErrors;
    OutputClaims claims(work.paths);
    // The inputs held back by each folder where no private folder could be made.
    QHash<QString, QList<qint64>> heldBack;
    QList<qint64> accepted;
    for (qsizetype i = 0; i < count; ++i) {
        const QString &input = work.paths.at(i);
        if (std::optional<QString> refusal = inputRefusal(input, &work.sizes[i])) {
            refuse(i, *refusal);
            continue;
        }
        QString refusal;
        std::optional<Target> target = targetFor(input, outputFolder, &refusal);
        if (!target) {
            refuse(i, refusal);
            continue;
        }
        if (std::optional<QString> taken = claims.claim(i, *target)) {
            refuse(i, *taken);
            continue;
        }
        const QString folder = QFileInfo(target->path).absolutePath();
        if (!staging.contains(folder) && !stagingErrors.contains(folder)) {
            QString error;
            if (std::unique_ptr<StagingFolder> made =
                    StagingFolder::create(folder, QString::fromLatin1(fileStagingPrefix), &error))
                staging.insert(folder, std::move(made));
            else
                stagingErrors.insert(folder, error);
        }
        if (!staging.contains(folder)) {
            heldBack[folder].append(i);
            continue;
        }
        target->staging = staging.value(folder).get();
        targets[size_t(i)] = std::move(*target);
        accepted.append(i);
    }

    for (auto it = heldBack.cbegin(); it != heldBack.cend(); ++it)
        failures.append(
            heldBackBy(it.key(), stagingErrors.value(it.key()), it.value(), work.paths));

    const bool inPlace = !outputFolder;
    work.outputPath = [&](qint64 position) {
        return targets[size_t(position)].staging->outputPath(position);
    };
    // On disk before they are seen under the targets' names, so that a power cut leaves the old
    // bytes or svgo's whole output: one flush per file system for every result of a process.
    work.beforeTaking = [&](const QList<qint64> &positions) {
        QSet<dev_t> flushed;
        for (const qint64 position : positions) {
            const StagingFolder *folder = targets[size_t(position)].staging;
            if (!flushed.contains(folder->device())) {
                folder->flush();
                flushed.insert(folder->device());
            }
        }
    };
    work.take = [&](qint64 position) -> std::optional<OptimizationFailure> {
        const Target &target = targets[size_t(position)];
        if (std::optional<QString> why = moveResult(position, target))
            return failureWithoutRun(OptimizationFailure::Kind::NotSaved, {work.paths.at(position)},
                                     *why);
        return std::nullopt;
    };
    work.whatBecameOf = [inPlace](qsizetype stopped) {
        if (inPlace)
            return stopped == 1 ? QStringLiteral("it was left unchanged")
                                : QStringLiteral("they were left unchanged");
        return stopped == 1 ? QStringLiteral("nothing was written for it")
                            : QStringLiteral("nothing was written for them");
    };
    // As few processes as the bounds allow: file mode starts one process for the whole list.
    failures += runBatches(work, planBatches(work, accepted, 1));
    // The private folders go now, with whatever a stopped svgo left in them.
    staging.clear();
    return inInputOrder(std::move(failures));
}
