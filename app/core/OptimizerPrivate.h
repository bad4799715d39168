#pragma once

// What the optimizer's files share among themselves: the pool its svgo processes run on, a group
// of jobs on it, the one way svgo is started, and the bounds of an argument list.

#include "app/core/ChildProcess.h"
#include "app/core/Optimizer.h"

#include "platform/foundation/Cancellation.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace optimizerdetail {

QString pathOf(const QUrl &url);
QStringList pathsOf(const QList<SVGFile> &files);
/// The size of the file at `path` in bytes; 0 when it cannot be read.
qint64 inputSize(const QString &path);

/// The svgo processes of every run share this pool, so that the number of node processes alive
/// at once stays at the machine's thread count however many files or runs there are.
QThreadPool &processPool();

/// Jobs on the process pool that may start more jobs of the group; `wait()` returns once every
/// job, including those started while waiting, has run.
class JobGroup
{
public:
    JobGroup();
    JobGroup(const JobGroup &) = delete;
    JobGroup &operator=(const JobGroup &) = delete;
    /// Waits too: jobs may refer to what the group's owner keeps on its stack.
    ~JobGroup();

    void start(std::function<void()> job);
    void wait();

    /// Guards what the jobs write for the group's owner.
    QMutex results;

private:
    struct State;
    // Shared with the jobs, so that the last one can still unlock it after the waiter has
    // returned and the group is gone.
    std::shared_ptr<State> m_state;
};

/// What the kernel allows an argument list to take, less a wide margin for the environment.
qint64 argumentBudget();
/// What one argument takes in the argument list (its bytes, terminator and pointer).
qint64 argumentBytes(const QString &argument);

/// One svgo process: how it ended and the bound it had.
struct SvgoRun
{
    QString svgo;
    std::chrono::milliseconds timeLimit{0};
    childprocess::Outcome outcome;
};

/// Starts svgo (its path read now, from the setting) with `arguments` and a time limit for inputs
/// of `inputSizes`, killed with its process group past the limit or on `cancellation`, and killed
/// with this process should it end first. Blocks until svgo has ended.
SvgoRun runSvgo(const QStringList &arguments, const QList<qint64> &inputSizes,
                childprocess::Capture capture, const platform::CancellationToken &cancellation);

/// The failure of a run that did not succeed, printed as one line on standard output; nothing
/// when it succeeded.
std::optional<OptimizationFailure> failureOf(const SvgoRun &run, QStringList paths);
/// A failure that is not svgo's (the output folder), printed as one line.
OptimizationFailure failureWithoutRun(OptimizationFailure::Kind kind, QStringList paths,
                                      const QString &detail);

/// A failure with the position of the run's first file, so that failures of runs that end in
/// any order can be put in input order.
struct PlacedFailure
{
    qint64 firstPosition = 0;
    OptimizationFailure failure;
};
QList<OptimizationFailure> inInputOrder(QList<PlacedFailure> failures);

} // namespace optimizerdetail
