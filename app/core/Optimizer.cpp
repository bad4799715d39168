#include "app/core/Optimizer.h"

#include "app/core/ChildProcess.h"
#include "app/core/SettingsKeys.h"

#include "platform/foundation/Executor.h"
#include "platform/foundation/Output.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace {

QString pathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
}

QStringList pathsOf(const QList<SVGFile> &files)
{
    QStringList paths;
    paths.reserve(files.size());
    for (const SVGFile &file : files)
        paths.append(pathOf(file.url));
    return paths;
}

// The svgo processes of every run share this pool, so that the number of node processes alive
// at once stays at the machine's thread count however many files or runs there are.
QThreadPool &processPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(Optimizer::maximumConcurrentProcesses());
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

std::optional<OptimizationFailure> failureOf(const childprocess::Outcome &outcome,
                                             const QString &svgo, QStringList paths)
{
    if (outcome.succeeded())
        return std::nullopt;
    OptimizationFailure failure;
    failure.paths = std::move(paths);
    if (!outcome.started) {
        failure.kind = OptimizationFailure::Kind::LaunchFailed;
        failure.detail = svgo.isEmpty() ? QStringLiteral("No svgo executable is set.")
                                        : outcome.launchError->localizedDescription();
        // Besides the report, every failure is one line on standard output.
        platform::Output::printLine(outcome.launchError->localizedDescription());
    } else if (outcome.crashed || outcome.timedOut) {
        failure.kind = OptimizationFailure::Kind::Crashed;
        failure.detail = QString::fromUtf8(outcome.standardError).trimmed();
        platform::Output::printLine(QStringLiteral("svgo was stopped before it finished: %1")
                                        .arg(failure.paths.join(QStringLiteral(", "))));
    } else {
        failure.kind = OptimizationFailure::Kind::ExitStatus;
        failure.exitStatus = outcome.exitStatus;
        failure.detail = QString::fromUtf8(outcome.standardError).trimmed();
        platform::Output::printLine(QStringLiteral("svgo ended with status %1 for %2")
                                        .arg(outcome.exitStatus)
                                        .arg(failure.paths.join(QStringLiteral(", "))));
    }
    return failure;
}

OptimizationFailure outputFolderFailure(QStringList paths, const QString &error)
{
    platform::Output::printLine(error);
    OptimizationFailure failure;
    failure.kind = OptimizationFailure::Kind::OutputFolder;
    failure.paths = std::move(paths);
    failure.detail = error;
    return failure;
}

} // namespace

QString OptimizationFailure::message() const
{
    const QString files = paths.join(QStringLiteral(", "));
    QString head;
    switch (kind) {
    case Kind::LaunchFailed:
        head = QStringLiteral("svgo could not be started");
        break;
    case Kind::ExitStatus:
        head = QStringLiteral("svgo ended with status %1").arg(exitStatus);
        break;
    case Kind::Crashed:
        head = QStringLiteral("svgo was stopped before it finished");
        break;
    case Kind::OutputFolder:
        head = QStringLiteral("The output folder cannot be used");
        break;
    }
    if (!files.isEmpty())
        head += QStringLiteral(" for ") + files;
    if (!detail.isEmpty())
        head += QStringLiteral(": ") + detail.section(u'\n', 0, 0);
    return head;
}

QString OptimizationResult::errorDescription() const
{
    QStringList lines;
    for (const OptimizationFailure &failure : failures)
        lines.append(failure.message());
    return lines.join(u'\n');
}

Optimizer::Optimizer() = default;

Optimizer &Optimizer::shared()
{
    // Never destroyed: runs may still be finishing on the executor at exit.
    static Optimizer *instance = new Optimizer;
    return *instance;
}

int Optimizer::maximumConcurrentProcesses()
{
    return std::max(1, QThread::idealThreadCount());
}

platform::Task<OptimizationResult>
Optimizer::optimize(const QList<SVGFile> &files, const Profile &profile, Completion completion)
{
    return platform::runAsync([this, files, profile, completion = std::move(completion)] {
        OptimizationResult result = run(files, profile);
        if (completion)
            completion(result);
        return result;
    });
}

OptimizationResult Optimizer::run(const QList<SVGFile> &files, const Profile &profile)
{
    OptimizationResult result;
    if (profile.mode != OperationMode::Text) {
        result.failures = runBatch(files, profile);
        return result;
    }

    // One job per file on the bounded pool; each writes only its own slot.
    const qsizetype count = files.size();
    auto outcomes = std::make_shared<std::vector<FileOutcome>>(size_t(count));
    auto done = std::make_shared<QSemaphore>(0);
    for (qsizetype i = 0; i < count; ++i) {
        processPool().start([this, outcomes, done, file = files.at(i), profile, i] {
            FileOutcome outcome = optimizeFile(file, profile);
            if (outcome.failure)
                outcome.failure->position = i;
            (*outcomes)[size_t(i)] = std::move(outcome);
            done->release();
        });
    }
    {
        // Lends this executor thread back while the pool works.
        platform::detail::BlockingScope blocking;
        done->acquire(int(count));
    }

    ResultMap texts;
    for (qsizetype i = 0; i < count; ++i) {
        FileOutcome &outcome = (*outcomes)[size_t(i)];
        texts.insert(i, outcome.text);
        if (outcome.failure)
            result.failures.append(std::move(*outcome.failure));
    }
    result.text = formatOutput(texts, profile);
    return result;
}

QStringList Optimizer::batchArguments(const QList<SVGFile> &files, const Profile &profile,
                                      const std::optional<QString> &outputFolder)
{
    QStringList arguments{QStringLiteral("-i")};
    arguments += pathsOf(files);
    if (outputFolder)
        arguments << QStringLiteral("-o") << *outputFolder;
    if (profile.svgoConfigFile)
        arguments << QStringLiteral("--config") << pathOf(*profile.svgoConfigFile);
    return arguments;
}

std::optional<QString> Optimizer::prepareOutputFolder(const QUrl &folder, QString *error)
{
    const QString path = pathOf(folder);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        if (error)
            *error =
                QStringLiteral("\"%1\" is not a folder on this computer.").arg(folder.toString());
        return std::nullopt;
    }
    // svgo decides with lstat whether -o names a folder: a folder that does not exist yet, or a
    // link to one, would be taken for a file name and the inputs overwritten.
    if (!QDir().mkpath(path)) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be created.").arg(path);
        return std::nullopt;
    }
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || !QFileInfo(resolved).isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder.").arg(path);
        return std::nullopt;
    }
    return resolved.endsWith(u'/') ? resolved : resolved + u'/';
}

QList<OptimizationFailure> Optimizer::runBatch(const QList<SVGFile> &files, const Profile &profile)
{
    if (files.isEmpty())
        return {};

    std::optional<QString> outputFolder;
    if (profile.writesToOutputFolder() && profile.outputFolder) {
        QString error;
        outputFolder = prepareOutputFolder(*profile.outputFolder, &error);
        if (!outputFolder)
            return {outputFolderFailure(pathsOf(files), error)};
    }

    const QString svgo = Prefs::Keys::svgoExecutablePath().get();
    const childprocess::Outcome outcome = childprocess::run(
        svgo, batchArguments(files, profile, outputFolder), childprocess::Capture::ErrorOnly);
    if (auto failure = failureOf(outcome, svgo, pathsOf(files)))
        return {*failure};
    return {};
}

Optimizer::FileOutcome Optimizer::optimizeFile(const SVGFile &file, const Profile &profile)
{
    const QString path = pathOf(file.url);
    QStringList arguments{QStringLiteral("-i"), path};
    if (profile.mode == OperationMode::Text) {
        arguments << QStringLiteral("-o") << QStringLiteral("-");
    } else if (profile.writesToOutputFolder() && profile.outputFolder) {
        QString error;
        const std::optional<QString> folder = prepareOutputFolder(*profile.outputFolder, &error);
        if (!folder)
            return {QString(), outputFolderFailure({path}, error)};
        arguments << QStringLiteral("-o") << *folder;
    }
    if (profile.svgoConfigFile)
        arguments << QStringLiteral("--config") << pathOf(*profile.svgoConfigFile);

    const QString svgo = Prefs::Keys::svgoExecutablePath().get();
    const childprocess::Outcome outcome =
        childprocess::run(svgo, arguments, childprocess::Capture::Output);
    if (auto failure = failureOf(outcome, svgo, {path}))
        return {QString(), failure};
    // Ill-formed UTF-8 becomes U+FFFD; the text is otherwise kept exactly as printed.
    return {QString::fromUtf8(outcome.standardOutput), std::nullopt};
}
