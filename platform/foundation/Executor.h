#pragma once

#include "platform/foundation/Task.h"

#include <QThreadPool>

#include <exception>

namespace platform {

/// The shared executor: one process-wide pool with `QThread::idealThreadCount()` threads, where
/// all background work runs (it is not `QThreadPool::globalInstance()`, so code that tunes that
/// pool does not change ours).
///
/// Blocking inside a pool task is allowed where it is unavoidable (waiting for a child process,
/// `Task::wait()`, `Channel::next()`): those waits lend the thread back to the pool
/// (`QThreadPool::releaseThread()` before, `reserveThread()` after), so work that the waiting task
/// depends on can still start and the pool never deadlocks on nested work. The pool may then run
/// more threads than its maximum for a while.
QThreadPool *sharedExecutor();

/// True on the GUI thread (the thread of the application object). False when there is no
/// application object.
bool isMainThread();
/// True inside work started by `runAsync()`.
bool isSharedExecutorThread();

namespace detail {

/// Runs `job` on the shared executor, marking the thread as one of its own while it runs.
void startOnSharedExecutor(std::function<void()> job);

Error errorFromException(std::exception_ptr exception);

/// Runs a body with the token when it takes one, and completes `source` from what it returns. A
/// body that is cancelled before it starts does not run. Exceptions are caught here, at the edge
/// of the task, and become errors.
template<class T, class F> void runBody(const TaskSource<T> &source, F &body)
{
    if (source.isCancellationRequested()) {
        source.setCancelled();
        return;
    }
    const CancellationToken token = source.token();
    try {
        if constexpr (std::is_invocable_v<F &, const CancellationToken &>) {
            using R = std::invoke_result_t<F &, const CancellationToken &>;
            if constexpr (std::is_void_v<R>) {
                body(token);
                source.setResult(Result<void>());
            } else {
                source.complete(body(token));
            }
        } else {
            using R = std::invoke_result_t<F &>;
            if constexpr (std::is_void_v<R>) {
                body();
                source.setResult(Result<void>());
            } else {
                source.complete(body());
            }
        }
    } catch (...) {
        source.setError(errorFromException(std::current_exception()));
    }
}

template<class F> struct BodyTraits
{
    using Return = typename std::conditional_t<std::is_invocable_v<F &, const CancellationToken &>,
                                               std::invoke_result<F &, const CancellationToken &>,
                                               std::invoke_result<F &>>::type;
    using Value = typename TaskValueOf<Return>::type;
};

} // namespace detail

/// Starts `body` on the shared executor and returns its task.
///
/// `body` takes nothing or a `const CancellationToken &`, and returns void, a value, a `Result<X>`
/// or a `Task<X>` (which is then waited for without blocking).
template<class F> auto runAsync(F &&body)
{
    using Body = std::decay_t<F>;
    using T = typename detail::BodyTraits<Body>::Value;
    TaskSource<T> source;
    Task<T> task = source.task();
    detail::startOnSharedExecutor(
        [source, fn = Body(std::forward<F>(body))]() mutable { detail::runBody(source, fn); });
    return task;
}

/// Runs `body` on `context`'s thread through its event loop (never synchronously, even when called
/// on that thread) and returns its task. When `context` is destroyed first, the task ends as
/// cancelled. A null context means the GUI thread. Bodies as for `runAsync()`.
template<class F> auto runOn(QObject *context, F &&body)
{
    using Body = std::decay_t<F>;
    using T = typename detail::BodyTraits<Body>::Value;
    TaskSource<T> source;
    Task<T> task = source.task();
    const detail::ContextRef target = detail::makeContextRef(context);
    if (target.object.isNull()) {
        source.setError(Error(Error::taskDomain(), Error::NoApplication,
                              QStringLiteral("There is no application to run the work on.")));
        return task;
    }
    auto dropped = std::make_shared<detail::CancelIfDropped<T>>(source);
    detail::postToContext(target, [dropped, fn = Body(std::forward<F>(body))]() mutable {
        dropped->armed = false;
        detail::runBody(dropped->source, fn);
    });
    return task;
}

/// Runs `body` on the GUI thread (the main actor), later, through the event loop.
template<class F> auto runOnMain(F &&body)
{
    return runOn(nullptr, std::forward<F>(body));
}

} // namespace platform
