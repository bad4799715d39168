// How the optimizer starts svgo: one bounded pool for every process of every run, groups of jobs
// on it, and the argument-list bounds that decide how many files one process may take.

#include "app/core/OptimizerPrivate.h"
#include "app/core/SettingsKeys.h"

#include "platform/foundation/Task.h"

#include <QProcessEnvironment>
#include <QWaitCondition>

#include <algorithm>

#include <unistd.h>

namespace optimizerdetail {

namespace {

// How much lower svgo's processor priority is than the application's: enough that a GUI thread
// with work never waits behind svgo for a core, while svgo still has every core the machine
// leaves idle.
constexpr int svgoNiceness = 10;

} // namespace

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

struct JobGroup::State
{
    QMutex mutex;
    QWaitCondition done;
    int pending = 0;
};

JobGroup::JobGroup() : m_state(std::make_shared<State>()) {}

JobGroup::~JobGroup()
{
    wait();
}

void JobGroup::start(std::function<void()> job)
{
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->pending;
    }
    processPool().start([state = m_state, job = std::move(job)] {
        job();
        QMutexLocker lock(&state->mutex);
        if (--state->pending == 0)
            state->done.wakeAll();
    });
}

void JobGroup::wait()
{
    // Lends a thread of the shared executor back while the process pool works.
    platform::detail::BlockingScope blocking;
    QMutexLocker lock(&m_state->mutex);
    while (m_state->pending > 0)
        m_state->done.wait(&m_state->mutex);
}

qint64 argumentBudget()
{
    // The kernel counts arguments and environment against ARG_MAX (2 MiB on Linux by default); a
    // quarter of it, and never more than 256 KiB, leaves the environment room whatever it holds.
    const long limit = ::sysconf(_SC_ARG_MAX);
    const qint64 quarter = limit > 0 ? qint64(limit) / 4 : qint64(32 * 1024);
    return std::clamp<qint64>(quarter, 16 * 1024, 256 * 1024);
}

qint64 argumentBytes(const QString &argument)
{
    return argument.toUtf8().size() + 1 + qint64(sizeof(char *));
}

SvgoRun runSvgo(const QStringList &arguments, const QList<qint64> &inputSizes,
                childprocess::Capture capture, const platform::CancellationToken &cancellation)
{
    SvgoRun run;
    run.svgo = Prefs::Keys::svgoExecutablePath().get();
    run.timeLimit = Optimizer::timeLimitFor(inputSizes);
    childprocess::Options options;
    options.capture = capture;
    options.timeout = run.timeLimit;
    options.cancellation = cancellation;
    options.killWithParent = true;
    // A run keeps every core busy with svgo (and node's own threads): svgo yields to the
    // application, so that its windows answer at once while it runs.
    options.niceness = svgoNiceness;
    // svgo colours its messages when it believes a terminal or a CI service reads them; ours are
    // read as text.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    options.environment = environment;
    run.outcome = childprocess::run(run.svgo, arguments, options);
    return run;
}

QList<OptimizationFailure> inInputOrder(QList<PlacedFailure> failures)
{
    std::stable_sort(failures.begin(), failures.end(),
                     [](const PlacedFailure &a, const PlacedFailure &b) {
                         return a.firstPosition < b.firstPosition;
                     });
    QList<OptimizationFailure> ordered;
    ordered.reserve(failures.size());
    for (PlacedFailure &placed : failures)
        ordered.append(std::move(placed.failure));
    return ordered;
}

} // namespace optimizerdetail
