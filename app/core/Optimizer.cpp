/*
 * Starts svgo runs, counts them while they go on, and stops them on request or when the
 * application quits. Each run method first builds a RunScope, which checks for shutdown, joins the
 * count in Lifecycle and takes the cancellation token that is handed down to the svgo work.
 * shutdown() makes new runs refused, cancels the current ones and waits until the count is zero.
 * The time limits are shared by the whole process and have a mutex of their own.
 */
#include "app/core/Optimizer.h"

#include "app/core/OptimizerPrivate.h"

#include "platform/foundation/Executor.h"
#include "platform/foundation/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

using namespace optimizerdetail;

namespace {

// The limits are copied in and out as a whole under the mutex, so a reader cannot see a mix of old
// and new fields.
struct LimitSettings
{
    QMutex mutex;
    Optimizer::TimeLimits limits;
};

LimitSettings &limitSettings()
{
    static LimitSettings settings;
    return settings;
}

} // namespace

// `mutex` guards the cancellation source, `running` and `shutDown`. `quitHooked` is atomic because
// hookApplicationQuit() first reads it without the lock.
struct Optimizer::Lifecycle
{
    QMutex mutex;
    QWaitCondition idle;
    // Replaced by `cancelAll()`, so that only the runs going on at that moment see it cancelled.
    platform::CancellationSource cancellation;
    // Refused runs are not counted, so their scope must not lower it either.
    int running = 0;
    bool shutDown = false;
    std::atomic<bool> quitHooked{false};
};

// Counts a run as going on from its start to the end of its last process and the removal of its
// temporary folder, and hands it the cancellation that `cancelAll()` and `shutdown()` use.
class Optimizer::RunScope
{
public:
    // The shutdown check, the count and the token share one lock. A run is therefore either
    // refused, or counted before shutdown() raises its flag and holding a token that gets
    // cancelled.
    explicit RunScope(Optimizer &optimizer)
        : m_optimizer(optimizer), m_lifecycle(*optimizer.m_lifecycle)
    {
        optimizer.hookApplicationQuit();
        bool first = false;
        {
            QMutexLocker lock(&m_lifecycle.mutex);
            m_refused = m_lifecycle.shutDown;
            if (m_refused)
                return;
            first = ++m_lifecycle.running == 1;
            m_token = m_lifecycle.cancellation.token();
        }
        // Emitted after the lock is released: a directly connected slot may call isRunning(),
        // which would deadlock on the non-recursive mutex.
        if (first)
            Q_EMIT m_optimizer.runsStarted();
    }
    ~RunScope()
    {
        if (m_refused)
            return;
        bool last = false;
        {
            QMutexLocker lock(&m_lifecycle.mutex);
            // With two runs going on, the first to end leaves 1 and does nothing more; the second
            // leaves 0, wakes shutdown() and emits runsEnded().
            last = --m_lifecycle.running == 0;
            if (last)
                m_lifecycle.idle.wakeAll();
        }
        if (last)
            Q_EMIT m_optimizer.runsEnded();
    }
    // A copy would lower the count a second time for the same run.
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

    /// The optimizer is shut down: the run must not start svgo.
    bool refused() const { return m_refused; }
    const platform::CancellationToken &token() const { return m_token; }

private:
    Optimizer &m_optimizer;
    Lifecycle &m_lifecycle;
    bool m_refused = false;
    platform::CancellationToken m_token;
};

namespace {

// Uses the kind of a cancelled run, so callers need no separate case for a run that came after
// shutdown.
OptimizationFailure refusedFailure(QStringList paths)
{
    return failureWithoutRun(OptimizationFailure::Kind::Cancelled, std::move(paths),
                             QStringLiteral("the application is quitting"));
}

} // namespace

Optimizer::Optimizer() : m_lifecycle(std::make_unique<Lifecycle>()) {}

// Defined here because unique_ptr needs the complete Lifecycle type to delete it.
Optimizer::~Optimizer() = default;

Optimizer &Optimizer::shared()
{
    // Never destroyed: runs may still be finishing on the executor at exit.
    static Optimizer *instance = [] {
        // A run keeps a descriptor or two open for every folder it works in: the soft limit on
        // open files (often 1024) would stop a run over files in a few hundred folders.
        platform::raiseOpenFileLimit();
        auto *optimizer = new Optimizer;
        optimizer->hookApplicationQuit();
        return optimizer;
    }();
    return *instance;
}

void Optimizer::hookApplicationQuit()
{
    if (m_lifecycle->quitHooked.load(std::memory_order_acquire))
        return;
    // Nothing is recorded when there is no application object yet, so the next RunScope tries
    // again.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Two runs can both pass the unlocked check above; the second look under the lock keeps them
    // from connecting twice.
    QMutexLocker lock(&m_lifecycle->mutex);
    if (m_lifecycle->quitHooked.load(std::memory_order_relaxed))
        return;
    // Direct: the event loop has ended when the signal comes, and shutdown() must be over before
    // the application object goes.
    connect(
        application, &QCoreApplication::aboutToQuit, application, [this] { shutdown(); },
        Qt::DirectConnection);
    m_lifecycle->quitHooked.store(true, std::memory_order_release);
}

void Optimizer::cancelAll()
{
    platform::CancellationSource running;
    {
        QMutexLocker lock(&m_lifecycle->mutex);
        running = m_lifecycle->cancellation;
        m_lifecycle->cancellation = platform::CancellationSource();
    }
    // Outside the lock: the callbacks only flag the processes' tokens.
    running.cancel();
}

// The flag goes up before cancelAll(). In the other order, a run starting between the two steps
// would get the fresh source's token and go on uncancelled.
bool Optimizer::shutdown(std::chrono::milliseconds wait)
{
    {
        QMutexLocker lock(&m_lifecycle->mutex);
        m_lifecycle->shutDown = true;
    }
    cancelAll();
    // One deadline covers every pass of the loop, so repeated wake-ups do not lengthen the total
    // wait.
    QDeadlineTimer deadline(wait);
    QMutexLocker lock(&m_lifecycle->mutex);
    while (m_lifecycle->running > 0) {
        // Waiting releases the mutex, which lets ending runs lower the count. After a timeout the
        // count is read once more, as the last run may have ended just then.
        if (!m_lifecycle->idle.wait(&m_lifecycle->mutex, deadline))
            return m_lifecycle->running == 0;
    }
    return true;
}

bool Optimizer::isRunning() const
{
    QMutexLocker lock(&m_lifecycle->mutex);
    return m_lifecycle->running > 0;
}

bool Optimizer::isShutDown() const
{
    QMutexLocker lock(&m_lifecycle->mutex);
    return m_lifecycle->shutDown;
}

int Optimizer::maximumConcurrentProcesses()
{
    return std::max(1, QThread::idealThreadCount());
}

Optimizer::TimeLimits Optimizer::timeLimits()
{
    QMutexLocker lock(&limitSettings().mutex);
    return limitSettings().limits;
}

void Optimizer::setTimeLimits(const TimeLimits &limits)
{
    QMutexLocker lock(&limitSettings().mutex);
    limitSettings().limits = limits;
}

// With the default limits, a 2 MiB file gets 1000 + 120000 × 2 + 30000 × 4 = 361000 ms. A negative
// size counts as 0.
double optimizerdetail::fileTimeLimitMs(const Optimizer::TimeLimits &limits, qint64 size)
{
    const double mib = double(std::max<qint64>(0, size)) / (1024.0 * 1024.0);
    return double(limits.perFile.count()) + double(limits.perMiB.count()) * mib +
           double(limits.perSquareMiB.count()) * mib * mib;
}

// The sum is kept as a double and capped before the conversion, so huge sizes cannot overflow the
// integer. By default one 2 MiB file gets 120000 + 361000 = 481000 ms, while one of 10 MiB would
// reach 4321000 and is cut to 1800000. An empty list gives the base alone, under the same cap.
std::chrono::milliseconds Optimizer::timeLimitFor(const QList<qint64> &inputSizes)
{
    const TimeLimits limits = timeLimits();
    double ms = double(limits.base.count());
    for (const qint64 size : inputSizes)
        ms += fileTimeLimitMs(limits, size);
    return std::chrono::milliseconds(
        qint64(std::ceil(std::min(ms, double(limits.longest.count())))));
}

// The lambda holds copies of the files and the profile, since the caller's objects may be gone
// when it runs. `this` is held as a bare pointer, so the optimizer must outlive the task.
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
    // Must stay a named local: its destructor marks the end of the run, so the work below has to
    // happen within its lifetime.
    const RunScope scope(*this);
    OptimizationResult result;
    if (scope.refused()) {
        if (!files.isEmpty())
            result.failures.append(refusedFailure(pathsOf(files)));
        if (profile.mode == OperationMode::Text) {
            // Every input still gets an empty item, at positions 0, 1 and 2 for three files, so
            // the formatted text has a place for each.
            ResultMap empty;
            for (qsizetype i = 0; i < files.size(); ++i)
                empty.insert(i, QString());
            result.text = formatOutput(empty, profile);
        }
        return result;
    }
    if (profile.mode == OperationMode::Text)
        return runTextMode(files, profile, scope.token());
    result.failures = runFileMode(files, profile, scope.token());
    return result;
}

// Works in file mode whatever `profile.mode` says.
QList<OptimizationFailure> Optimizer::runBatch(const QList<SVGFile> &files, const Profile &profile)
{
    const RunScope scope(*this);
    if (scope.refused())
        return files.isEmpty() ? QList<OptimizationFailure>()
                               : QList<OptimizationFailure>{refusedFailure(pathsOf(files))};
    return runFileMode(files, profile, scope.token());
}

Optimizer::FileOutcome Optimizer::optimizeFile(const SVGFile &file, const Profile &profile)
{
    const RunScope scope(*this);
    const QString path = pathOf(file.url);
    if (scope.refused())
        return {QString(), refusedFailure({path})};
    if (profile.mode != OperationMode::Text) {
        QList<OptimizationFailure> failures = runFileMode({file}, profile, scope.token());
        if (failures.isEmpty())
            return {};
        return {QString(), std::move(failures.first())};
    }
    qint64 size = 0;
    Inputs inputs({path});
    // The same call fills `size`, which runPrinted() takes below.
    if (const std::optional<QString> refusal = inputs.check(0, &size)) {
        OptimizationFailure failure =
            failureWithoutRun(OptimizationFailure::Kind::Refused, {path}, *refusal);
        // failureWithoutRun() is not given a position; the single file here is at 0.
        failure.position = 0;
        return {QString(), std::move(failure)};
    }
    PrintedOutcome outcome = runPrinted(inputs, 0, size, profile, scope.token(),
                                        QStringLiteral("there is no text for it"));
    if (outcome.failure)
        return {QString(), std::move(outcome.failure)};
    // Ill-formed UTF-8 becomes U+FFFD; the text is otherwise kept exactly as printed.
    return {QString::fromUtf8(outcome.text), std::nullopt};
}

// Tests the path's form first, then creates the folder, then resolves and checks what is really
// there. Each failed step returns through `fail`, which stores the message only if the caller
// passed `error`.
std::optional<QString> Optimizer::prepareOutputFolder(const QUrl &folder, QString *error)
{
    const QString path = pathOf(folder);
    auto fail = [error](const QString &message) -> std::optional<QString> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return fail(
            QStringLiteral("\"%1\" is not a folder on this computer.").arg(folder.toString()));
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isDir())
        return fail(QStringLiteral("%1 is not a folder.").arg(path));
    // Made now, with its parents: svgo's results are first written into a private folder in it.
    if (!QDir().mkpath(path))
        return fail(QStringLiteral("The folder %1 could not be created.").arg(path));
    // Resolved only after mkpath(), because canonicalFilePath() returns an empty string for a path
    // that does not exist.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !QFileInfo(resolved).isDir())
        return fail(QStringLiteral("%1 is not a folder.").arg(path));
    // Checked here, once for the whole run, rather than found out by svgo file by file.
    if (::access(QFile::encodeName(resolved).constData(), W_OK | X_OK) != 0)
        return fail(errno != EROFS ? QStringLiteral("%1 is not writable.").arg(path)
                                   : QStringLiteral("%1 cannot be written: %2.")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The root folder "/" already ends with the slash, while "/tmp/out" becomes "/tmp/out/"; a
    // file name can then be appended directly.
    return resolved.endsWith(u'/') ? resolved : resolved + u'/';
}

platform::Task<void> Optimizer::removeLeftoversOfEarlierRuns()
{
    // The callback takes its own copy of this source, because the local one goes when the method
    // returns.
    const platform::TaskSource<void> done;
    removeAbandonedStagingFolders([done] { done.setValue(); });
    return done.task();
}
