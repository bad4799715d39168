// File mode: svgo optimizes the files, and each complete result replaces its target in one step
// (see OptimizerStaging.cpp). Before svgo starts, every input is checked and given its target and
// a private folder beside that target; inputs whose results would land on the same file are found
// here too, since svgo would write them at once, leaving one of them lost or the two spliced.
// The files go to as few processes as the argument list and the time limit allow.

#include "app/core/OptimizerPrivate.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>
#include <vector>

#include <sys/stat.h>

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
    Inputs inputs(work.paths);
    work.inputs = &inputs;

    std::optional<Folder> outputFolder;
    if (profile.writesToOutputFolder() && profile.outputFolder) {
        // Made, and held from here on, as svgo would reach it: no folder is made where a link it
        // would not follow leads.
        const QByteArray path = QFile::encodeName(pathOf(*profile.outputFolder));
        WalkFailure failure;
        if (path.startsWith('/'))
            outputFolder = inputs.walker().reachFolder(path, &failure, true);
        QString error;
        if (!failure.unfollowedLink.isEmpty() ||
            !prepareOutputFolder(*profile.outputFolder, &error))
            return {failureWithoutRun(OptimizationFailure::Kind::OutputFolder, work.paths,
                                      failure.unfollowedLink.isEmpty()
                                          ? error
                                          : failure.refusal(QFile::decodeName(path), path) + u'.')};
        if (!outputFolder) {
            failure = WalkFailure();
            outputFolder = inputs.walker().reachFolder(path, &failure);
        }
        if (!outputFolder)
            return {failureWithoutRun(OptimizationFailure::Kind::OutputFolder, work.paths,
                                      failure.unfollowedLink.isEmpty()
                                          ? QStringLiteral("%1 cannot be reached: %2")
                                                .arg(QFile::decodeName(path), failure.text())
                                          : failure.refusal(QFile::decodeName(path), path) + u'.')};
    }

    QList<PlacedFailure> failures;
    auto refuse = [&](qsizetype i, const QString &why) {
        OptimizationFailure failure =
            failureWithoutRun(OptimizationFailure::Kind::Refused, {work.paths.at(i)}, why);
        failure.position = i;
        failures.append({i, std::move(failure)});
    };

    std::vector<Target> targets(static_cast<size_t>(count));
    // The private folders, one per folder that receives results (known by its device and inode,
    // however it was reached); absent where none can be made. Each shares the descriptor of the
    // folder it lies in with the inputs and targets there.
    using FolderIdentity = std::pair<quint64, quint64>;
    QHash<FolderIdentity, std::shared_ptr<StagingFolder>> staging;
    QHash<FolderIdentity, QString> stagingErrors;
    auto identityOf = [](const Folder &folder) {
        struct stat status = {};
        if (::fstat(folder.fd(), &status) != 0)
            return FolderIdentity(0, 0);
        return FolderIdentity(status.st_dev, status.st_ino);
    };
    auto stagingIn = [&](const Target &target) -> StagingFolder * {
        const FolderIdentity folder = identityOf(target.folder);
        if (!staging.contains(folder) && !stagingErrors.contains(folder)) {
            QString error;
            if (std::unique_ptr<StagingFolder> made = StagingFolder::create(
                    QFile::decodeName(target.folder.path), QString::fromLatin1(fileStagingPrefix),
                    &error, target.folder.descriptor))
                staging.insert(folder, std::move(made));
            else
                stagingErrors.insert(folder, error);
        }
        return staging.value(folder).get();
    };
    // Each input checked is given its target and the private folder beside it at once: where
    // the application may have few files open, the inputs past what fits fail at their check,
    // and those checked before them have their private folders, rather than all checked and
    // none left a descriptor for one.
    QList<qint64> checked;
    std::vector<std::optional<Target>> found(static_cast<size_t>(count));
    QHash<qint64, QString> notFound;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::optional<QString> refusal = inputs.check(i, &work.sizes[i])) {
            refuse(i, *refusal);
            continue;
        }
        checked.append(i);
        QString refusal;
        std::optional<Target> &target = found[size_t(i)];
        target = targetFor(inputs, i, outputFolder, &refusal);
        if (target)
            stagingIn(*target);
        else
            notFound.insert(i, refusal);
    }

    OutputClaims claims(inputs, checked);
    // The inputs held back by each folder where no private folder could be made.
    QHash<FolderIdentity, std::pair<QString, QList<qint64>>> heldBack;
    QList<qint64> accepted;
    for (const qint64 i : std::as_const(checked)) {
        std::optional<Target> target = std::move(found[size_t(i)]);
        if (!target) {
            refuse(i, notFound.value(i));
            continue;
        }
        std::optional<qsizetype> first;
        if (std::optional<QString> taken = claims.claim(i, *target, &first)) {
            // Another name of the first one's file, in place (a hard link): it takes the result
            // too, so that the names stay one file. The same name reached another way (another
            // spelling, a bind mount) is the first one's own.
            Target *firstTarget = first ? &targets[size_t(*first)] : nullptr;
            struct stat own;
            struct stat theirs;
            if (firstTarget && !outputFolder && firstTarget->staging &&
                ::fstat(target->folder.fd(), &own) == 0 &&
                ::fstat(firstTarget->folder.fd(), &theirs) == 0 &&
                (own.st_dev != theirs.st_dev || own.st_ino != theirs.st_ino ||
                 target->name != firstTarget->name)) {
                if (StagingFolder *folder = stagingIn(*target))
                    firstTarget->otherNames.append(
                        {target->folder, target->name, target->path, i, folder});
            }
            refuse(i, *taken);
            continue;
        }
        target->staging = stagingIn(*target);
        if (!target->staging) {
            auto &held = heldBack[identityOf(target->folder)];
            held.first = QFile::decodeName(target->folder.path);
            held.second.append(i);
            continue;
        }
        targets[size_t(i)] = std::move(*target);
        accepted.append(i);
    }

    for (auto it = heldBack.cbegin(); it != heldBack.cend(); ++it)
        failures.append(
            heldBackBy(it->first, stagingErrors.value(it.key()), it->second, work.paths));

    const bool inPlace = !outputFolder;
    work.outputPath = [&](qint64 position) {
        return targets[size_t(position)].staging->outputPath(position);
    };
    auto notSaved = [&](qint64 position, const QString &why) {
        return failureWithoutRun(OptimizationFailure::Kind::NotSaved, {work.paths.at(position)},
                                 why);
    };
    auto leftAlone = [&](qint64 position) {
        const Target &target = targets[size_t(position)];
        return target.before ? QStringLiteral("%1 was left as it is").arg(target.path)
                             : QStringLiteral("nothing was written to %1").arg(target.path);
    };
    // On disk before they are seen under the targets' names, so that a power cut leaves the old
    // bytes or svgo's whole output.
    work.beforeTaking = [&](const QList<qint64> &positions) {
        QHash<StagingFolder *, QList<qint64>> byFolder;
        for (const qint64 position : positions)
            byFolder[targets[size_t(position)].staging].append(position);
        QHash<qint64, OptimizationFailure> failed;
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            const QHash<qint64, QString> unflushed = flushResults(*it.key(), it.value());
            for (auto f = unflushed.cbegin(); f != unflushed.cend(); ++f) {
                const QString why =
                    QStringLiteral("svgo's result could not be flushed to disk (%1), so %2")
                        .arg(*f, leftAlone(f.key()));
                failed.insert(f.key(), notSaved(f.key(), why));
            }
        }
        return failed;
    };
    work.take = [&](qint64 position) -> std::optional<OptimizationFailure> {
        const Target &target = targets[size_t(position)];
        if (std::optional<QString> why = moveResult(position, target, inputs))
            return notSaved(position, *why);
        return std::nullopt;
    };
    // The replacements survive a power cut once their folders are flushed: once per folder for
    // every result of a process.
    work.afterTaking = [&](const QList<qint64> &positions) {
        QHash<StagingFolder *, QList<qint64>> byFolder;
        for (const qint64 position : positions) {
            const Target &target = targets[size_t(position)];
            byFolder[target.staging].append(position);
            for (const OtherName &other : target.otherNames)
                byFolder[other.staging].append(position);
        }
        QHash<qint64, OptimizationFailure> failed;
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            const std::optional<QString> error = flushTargetFolder(*it.key());
            if (!error)
                continue;
            for (const qint64 position : it.value()) {
                if (failed.contains(position))
                    continue;
                const QString why = QStringLiteral("%1 holds svgo's result, but its folder could "
                                                   "not be flushed to disk (%2), so a power cut "
                                                   "may still bring back its old bytes")
                                        .arg(targets[size_t(position)].path, *error);
                failed.insert(position, notSaved(position, why));
            }
        }
        return failed;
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
