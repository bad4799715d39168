// How svgo gets its files: in batches, each input paired with an output file of its own
// ("-i a b -o out/0.svg out/1.svg"); how a batch's results are known to be complete; and how a
// failed batch is split until each failure is a file's own.
//
// svgo ends a batch at the first file it cannot parse (process.exit in the middle of writing
// others), so after an error status only the files that svgo reported as written have a result.
// Running every other file on its own costs a process (about 0.45 s) per file; instead, a file
// that svgo's error names runs on its own and the rest as one batch, and a batch whose error names
// none is run again in halves.

#include "app/core/OptimizerPrivate.h"
#include "app/core/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace optimizerdetail {

namespace {

// A process costs about 1.5 s of processor time before it optimizes at full speed (starting node,
// then compiling svgo's code as it first runs), where a warm svgo optimizes about half a megabyte
// a second: one process does 200 icons and three 390 KB drawings in 3.4 s where one of those
// drawings alone takes 2.7 s. The starts of processes that run side by side overlap, so spreading
// the work pays as long as each process gets a good part of a second's work; below about a
// quarter of a megabyte, the start is most of what a process does, and the machine's other work
// is better left its cores.
constexpr qint64 batchWork = 256 * 1024;
// What a file costs svgo besides its size, in bytes of input: about 2 ms for a small icon, where
// a warm svgo optimizes about half a megabyte a second.
constexpr qint64 perFileCost = 1024;

bool isRegularFile(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// What one batch may hold.
struct BatchBounds
{
    // The most processes the files are spread over when their work is worth it.
    int processes = 1;
    // The bytes the files' arguments may take in one process.
    qint64 argumentBytes = 0;
    // The time limit the files may add to one process, in milliseconds.
    double timeLimitMs = 0;
};

// Two halves of a failed batch. When both fail as well, with no file named, the cause may be one
// they share (a broken configuration file: every file fails, and halving down to single files
// would cost two runs per file) or a bad file in each; a file or two run on their own tell which.
struct Split
{
    std::atomic<int> failed{0};
};

// How the files of one run came out, for the split that decides what runs next.
enum class Ran
{
    // svgo took every file (whether each result could then be used or not).
    Through,
    // svgo failed on them: an error status, a crash, the time limit.
    Failed,
    // The run was cancelled.
    Cancelled,
};

class BatchRunner
{
public:
    explicit BatchRunner(const BatchWork &work) : m_work(work) {}

    void start(QList<qint64> positions, std::shared_ptr<Split> split = {})
    {
        m_group.start([this, positions = std::move(positions), split = std::move(split)] {
            run(positions, split);
        });
    }

    QList<PlacedFailure> finish()
    {
        m_group.wait();
        return std::move(m_failures);
    }

private:
    QStringList pathsAt(const QList<qint64> &positions) const
    {
        QStringList paths;
        paths.reserve(positions.size());
        for (const qint64 position : positions)
            paths.append(m_work.paths.at(position));
        return paths;
    }

    void fail(OptimizationFailure failure, const QList<qint64> &positions)
    {
        if (positions.size() == 1)
            failure.position = positions.first();
        QMutexLocker lock(&m_group.results);
        m_failures.append({positions.first(), std::move(failure)});
    }

    // Whether the result was taken.
    bool take(qint64 position)
    {
        if (std::optional<OptimizationFailure> failure = m_work.take(position)) {
            fail(std::move(*failure), {position});
            return false;
        }
        return true;
    }

    QStringList givenAt(const QList<qint64> &positions) const
    {
        QStringList given;
        given.reserve(positions.size());
        for (const qint64 position : positions)
            given.append(m_work.inputs->given(position));
        return given;
    }

    Ran runOnItsOwn(qint64 position)
    {
        PrintedOutcome outcome =
            runPrinted(*m_work.inputs, position, m_work.sizes.at(position), *m_work.profile,
                       m_work.cancellation, m_work.whatBecameOf(1));
        if (!outcome.failure) {
            m_work.takePrinted(position, outcome.text);
            return Ran::Through;
        }
        const bool cancelled = outcome.failure->kind == OptimizationFailure::Kind::Cancelled;
        fail(std::move(*outcome.failure), {position});
        return cancelled ? Ran::Cancelled : Ran::Failed;
    }

    Ran run(const QList<qint64> &positions, const std::shared_ptr<Split> &split)
    {
        if (positions.size() == 1 && m_work.takePrinted)
            return runOnItsOwn(positions.first());
        const QStringList inputs = pathsAt(positions);
        const QStringList given = givenAt(positions);
        QStringList outputs;
        QList<qint64> sizes;
        for (const qint64 position : positions) {
            outputs.append(m_work.outputPath(position));
            sizes.append(m_work.sizes.at(position));
            // What an earlier, stopped attempt left there must not pass for this one's result.
            QFile::remove(outputs.last());
        }
        // svgo's standard output tells which files it has written; it is not ours to show.
        SvgoRun run = runSvgo(batchArguments(given, outputs, *m_work.profile), sizes,
                              childprocess::Capture::Output, m_work.cancellation);
        // svgo's messages name the files as they were listed.
        run.outcome.standardError = m_work.inputs->asListed(run.outcome.standardError);
        const bool succeeded = run.outcome.succeeded();
        const Ran ran = succeeded               ? Ran::Through
                        : run.outcome.cancelled ? Ran::Cancelled
                                                : Ran::Failed;

        QList<bool> complete(positions.size(), succeeded);
        if (!succeeded) {
            for (const qsizetype k : reportedWritten(run.outcome.standardOutput, given))
                complete[k] = true;
        }
        QList<qint64> rest;
        QList<qint64> done;
        for (qsizetype k = 0; k < positions.size(); ++k) {
            if (complete.at(k) && isRegularFile(outputs.at(k)))
                done.append(positions.at(k));
            else
                rest.append(positions.at(k));
        }
        const QHash<qint64, OptimizationFailure> unusable =
            !done.isEmpty() && m_work.beforeTaking ? m_work.beforeTaking(done)
                                                   : QHash<qint64, OptimizationFailure>();
        QList<qint64> taken;
        for (const qint64 position : done) {
            if (const auto failure = unusable.constFind(position); failure != unusable.cend())
                fail(*failure, {position});
            else if (take(position))
                taken.append(position);
        }
        if (!taken.isEmpty() && m_work.afterTaking) {
            const QHash<qint64, OptimizationFailure> failed = m_work.afterTaking(taken);
            for (auto it = failed.cbegin(); it != failed.cend(); ++it)
                fail(*it, {it.key()});
        }
        if (rest.isEmpty()) {
            // Every result was written, and then svgo failed all the same: its results are used,
            // but how it ended is not dropped.
            if (run.outcome.exitedWithError() || run.outcome.crashed)
                fail(*failureOf(run, inputs), positions);
            return ran;
        }
        if (succeeded) {
            // svgo said it was done, yet wrote nothing for these.
            if (positions.size() > 1) {
                for (const qint64 position : rest)
                    start({position});
                return ran;
            }
            fail(failureWithoutRun(OptimizationFailure::Kind::NotSaved, inputs,
                                   QStringLiteral("svgo ended without writing a result")),
                 positions);
            return ran;
        }
        // Killed, crashed, timed out or never started: running the files again would only
        // repeat that.
        if (!run.outcome.exitedWithError()) {
            fail(*failureOf(run, pathsAt(rest), m_work.whatBecameOf(rest.size())), rest);
            return ran;
        }
        if (positions.size() == 1) {
            fail(*failureOf(run, inputs), positions);
            return ran;
        }
        // svgo names the file it could not parse or read on the first line; what follows may
        // quote a whole minified file.
        const QByteArray &error = run.outcome.standardError;
        const qsizetype lineEnd = error.indexOf('\n');
        splitFailed(rest,
                    QString::fromUtf8(error.left(
                        std::min<qsizetype>(lineEnd < 0 ? error.size() : lineEnd, 64 * 1024))),
                    split);
        return ran;
    }

    void splitFailed(QList<qint64> rest, const QString &error, const std::shared_ptr<Split> &split)
    {
        if (rest.size() == 1) {
            start(rest);
            return;
        }
        std::optional<qint64> named;
        int namedCount = 0;
        for (const qint64 position : rest) {
            if (error.contains(m_work.paths.at(position))) {
                named = position;
                ++namedCount;
            }
        }
        if (namedCount == 1) {
            rest.removeOne(*named);
            start({*named});
            start(rest);
            return;
        }
        if (split && split->failed.fetch_add(1) > 0) {
            m_group.start([this, rest = std::move(rest)] { tryAlone(rest); });
            return;
        }
        halve(rest);
    }

    void halve(const QList<qint64> &rest)
    {
        auto halves = std::make_shared<Split>();
        const qsizetype middle = rest.size() / 2;
        start(rest.mid(0, middle), halves);
        start(rest.mid(middle), halves);
    }

    // The other half of this one's batch failed too. Its first files run on their own, one after
    // the other (each needs a run of its own should the cause be a shared one): when one goes
    // through, the cause is a bad file, and the rest are halved again; when two fail, the cause
    // is taken for a shared one, and every other file runs on its own too.
    void tryAlone(QList<qint64> rest)
    {
        bool failedAlone = false;
        for (int tried = 0; tried < 2 && !rest.isEmpty(); ++tried) {
            switch (run({rest.takeFirst()}, {})) {
            case Ran::Through:
                if (rest.size() > 1 && !failedAlone) {
                    // The bad file is among the rest.
                    halve(rest);
                } else if (!rest.isEmpty()) {
                    // The file that failed on its own may have been the only bad one.
                    start(rest);
                }
                return;
            case Ran::Failed:
                failedAlone = true;
                break;
            case Ran::Cancelled:
                if (!rest.isEmpty())
                    fail(failureWithoutRun(OptimizationFailure::Kind::Cancelled, pathsAt(rest),
                                           m_work.whatBecameOf(rest.size())),
                         rest);
                return;
            }
        }
        for (const qint64 position : rest)
            start({position});
    }

    const BatchWork &m_work;
    JobGroup m_group;
    QList<PlacedFailure> m_failures;
};

// Spreads the files (each with its cost, argument bytes and time-limit share) over batches: as
// many as their work is worth, up to `bounds.processes`, plus as many as the bounds need.
QList<Batch> spread(const QList<qint64> &positions, const QList<qint64> &costs,
                    const QList<qint64> &arguments, const QList<double> &timeLimits,
                    const BatchBounds &bounds)
{
    if (positions.isEmpty())
        return {};
    qint64 total = 0;
    for (const qint64 cost : costs)
        total += cost;
    const qint64 wanted = (total + batchWork - 1) / batchWork;
    const qsizetype count =
        std::clamp<qint64>(wanted, 1, std::min<qint64>(bounds.processes, positions.size()));

    // Largest first onto the least loaded batch, so that a few large files do not end up in one
    // process.
    std::vector<qsizetype> order(size_t(positions.size()));
    for (qsizetype i = 0; i < positions.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return costs.at(a) > costs.at(b); });

    QList<Batch> batches(count);
    for (const qsizetype i : order) {
        Batch *target = nullptr;
        for (Batch &batch : batches) {
            const bool fits = batch.positions.isEmpty() ||
                              (batch.argumentBytes + arguments.at(i) <= bounds.argumentBytes &&
                               batch.timeLimitMs + timeLimits.at(i) <= bounds.timeLimitMs);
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
        target->timeLimitMs += timeLimits.at(i);
    }
    batches.removeIf([](const Batch &batch) { return batch.positions.isEmpty(); });
    for (Batch &batch : batches)
        std::sort(batch.positions.begin(), batch.positions.end());
    // The longest first, so that it does not start last and hold up the run.
    std::stable_sort(batches.begin(), batches.end(),
                     [](const Batch &a, const Batch &b) { return a.cost > b.cost; });
    return batches;
}

} // namespace

QList<qsizetype> reportedWritten(const QByteArray &standardOutput, const QStringList &inputs)
{
    // Once a file is completely written, svgo prints "\n<its base name>:\nDone in N ms!\n" and
    // a line of sizes (console.log, synchronous on a pipe).
    QHash<QByteArray, QList<qsizetype>> byName;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString &input = inputs.at(i);
        const QByteArray name = input.mid(input.lastIndexOf(u'/') + 1).toUtf8();
        if (name.isEmpty() || name.contains('\n'))
            return {};
        byName[name].append(i);
    }
    static const QByteArray marker = ":\nDone in ";
    QHash<QByteArray, qsizetype> reported;
    for (qsizetype at = standardOutput.indexOf(marker); at >= 0;
         at = standardOutput.indexOf(marker, at + marker.size())) {
        const qsizetype start = at > 0 ? standardOutput.lastIndexOf('\n', at - 1) : -1;
        if (start >= 0)
            ++reported[standardOutput.mid(start + 1, at - start - 1)];
    }
    QList<qsizetype> written;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (reported.value(it.key()) == it.value().size())
            written += it.value();
    }
    std::sort(written.begin(), written.end());
    return written;
}

QStringList batchArguments(const QStringList &inputs, const QStringList &outputs,
                           const Profile &profile)
{
    QStringList arguments{QStringLiteral("-i")};
    arguments += inputs;
    arguments.append(QStringLiteral("-o"));
    arguments += outputs;
    if (profile.svgoConfigFile)
        arguments << QStringLiteral("--config") << pathOf(*profile.svgoConfigFile);
    return arguments;
}

QList<Batch> planBatches(const BatchWork &work, const QList<qint64> &positions, int processes)
{
    const Optimizer::TimeLimits limits = Optimizer::timeLimits();
    QList<qint64> costs;
    QList<qint64> arguments;
    QList<double> timeLimits;
    for (const qint64 position : positions) {
        const qint64 size = work.sizes.at(position);
        costs.append(size + perFileCost);
        arguments.append(argumentBytes(work.inputs->given(position)) +
                         argumentBytes(work.outputPath(position)));
        timeLimits.append(fileTimeLimitMs(limits, size));
    }
    qint64 fixedBytes = argumentBytes(Prefs::Keys::svgoExecutablePath().get());
    for (const QString &argument : batchArguments({}, {}, *work.profile))
        fixedBytes += argumentBytes(argument);
    BatchBounds bounds;
    bounds.processes = processes;
    bounds.argumentBytes = std::max<qint64>(argumentBudget() - fixedBytes, 1);
    bounds.timeLimitMs = double(limits.longest.count() - limits.base.count());
    return spread(positions, costs, arguments, timeLimits, bounds);
}

QList<PlacedFailure> runBatches(const BatchWork &work, const QList<Batch> &batches)
{
    BatchRunner runner(work);
    for (const Batch &batch : batches)
        runner.start(batch.positions);
    return runner.finish();
}

PrintedOutcome runPrinted(const Inputs &inputs, qint64 position, qint64 size,
                          const Profile &profile, const platform::CancellationToken &cancellation,
                          const QString &whatBecameOfIt)
{
    const QString &path = inputs.listed(position);
    // svgo takes "-o -" for a folder when the working directory holds a folder named "-" (lstat,
    // as svgo looks), and writes the result into it; the result then goes through a file of ours.
    std::unique_ptr<StagingFolder> folder;
    QString output = QStringLiteral("-");
    struct stat status;
    if (::lstat("-", &status) == 0 && S_ISDIR(status.st_mode)) {
        QString error;
        folder = textStagingFolder(&error);
        if (!folder) {
            OptimizationFailure failure = failureWithoutRun(
                OptimizationFailure::Kind::Refused, {path},
                QStringLiteral("the working folder holds a folder named \"-\", into which svgo "
                               "would write instead of printing, and no private folder to take "
                               "its output could be made: %1")
                    .arg(error));
            failure.position = position;
            return {QByteArray(), std::move(failure)};
        }
        output = folder->outputPath(0);
    }
    QStringList arguments{QStringLiteral("-i"), inputs.given(position), QStringLiteral("-o"),
                          output};
    if (profile.svgoConfigFile)
        arguments << QStringLiteral("--config") << pathOf(*profile.svgoConfigFile);
    SvgoRun run = runSvgo(arguments, {size}, childprocess::Capture::Output, cancellation);
    run.outcome.standardError = inputs.asListed(run.outcome.standardError);
    if (std::optional<OptimizationFailure> failure = failureOf(run, {path}, whatBecameOfIt))
        return {QByteArray(), std::move(failure)};
    if (const std::optional<QString> changed = inputs.changedWhileRead(position))
        return {QByteArray(),
                failureWithoutRun(OptimizationFailure::Kind::NotSaved, {path},
                                  QStringLiteral("%1, so %2").arg(*changed, whatBecameOfIt))};
    if (!folder)
        return {run.outcome.standardOutput, std::nullopt};
    QString error;
    std::optional<QByteArray> written = folder->takeResult(0, &error);
    if (!written)
        return {QByteArray(),
                failureWithoutRun(OptimizationFailure::Kind::NotSaved, {path}, error)};
    return {std::move(*written), std::nullopt};
}

} // namespace optimizerdetail
