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

QString sameOutput(const QString &first, const QString &input, const QString &target)
{
    if (first == input)
        return QStringLiteral("it is listed more than once, and its output %1 is written once, "
                              "from the first")
            .arg(target);
    return QStringLiteral("its output %1 is also the output of %2, which is optimized instead")
        .arg(target, first);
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
    QHash<QString, qsizetype> firstForTarget;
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
        if (const auto first = firstForTarget.constFind(target->path);
            first != firstForTarget.cend()) {
            refuse(i, sameOutput(work.paths.at(*first), input, target->path));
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
            refuse(i, QStringLiteral("no private folder for svgo's result could be made in %1, so "
                                     "it cannot be replaced safely: %2")
                          .arg(folder, stagingErrors.value(folder)));
            continue;
        }
        target->staging = staging.value(folder).get();
        firstForTarget.insert(target->path, i);
        targets[size_t(i)] = std::move(*target);
        accepted.append(i);
    }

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
