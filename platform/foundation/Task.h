#pragma once

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

template<class T> class Task;
template<class T> class TaskSource;

namespace detail {

/// Where a continuation is delivered, captured on the subscribing thread: a weak pointer to the
/// context and whether it lives on the GUI thread.
struct ContextRef
{
    QPointer<QObject> object;
    bool onGuiThread = false;
};

/// A reference to `context`, or to the application object when `context` is null.
ContextRef makeContextRef(QObject *context);

/// Runs `fn` on the context's thread through the event loop; never synchronously. When the context
/// is destroyed before the call is delivered, `fn` is destroyed without being called. For contexts
/// on the GUI thread the liveness check happens on that thread, so destroying such a context there
/// while another thread posts is safe; contexts on other threads must outlive the posting.
void postToContext(const ContextRef &context, std::function<void()> fn);
inline void postToContext(QObject *context, std::function<void()> fn)
{
    postToContext(makeContextRef(context), std::move(fn));
}

/// While alive on a thread of the shared executor, lends that thread back to the pool so that the
/// work being waited for can still run (see `Executor.h`). Does nothing on other threads.
class BlockingScope
{
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope &) = delete;
    BlockingScope &operator=(const BlockingScope &) = delete;

private:
    bool m_released = false;
};

template<class T> class TaskState
{
public:
    using Continuation = std::function<void(const Result<T> &)>;

    /// The first completion wins; later ones are ignored and return false. Continuations run on
    /// the completing thread, outside the lock.
    bool complete(Result<T> result)
    {
        std::vector<Continuation> continuations;
        std::vector<CancellationRegistration> registrations;
        {
            std::lock_guard guard(m_mutex);
            if (m_result)
                return false;
            m_result.emplace(std::move(result));
            continuations.swap(m_continuations);
            registrations.swap(m_registrations);
            m_finished.store(true, std::memory_order_release);
        }
        m_condition.notify_all();
        registrations.clear();
        // m_result never changes again, so it can be read without the lock from here on.
        for (auto &continuation : continuations)
            continuation(*m_result);
        return true;
    }

    void subscribe(Continuation continuation)
    {
        {
            std::lock_guard guard(m_mutex);
            if (!m_result) {
                m_continuations.push_back(std::move(continuation));
                return;
            }
        }
        continuation(*m_result);
    }

    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

    std::optional<Result<T>> peek() const
    {
        std::lock_guard guard(m_mutex);
        return m_result;
    }

    Result<T> wait()
    {
        if (isFinished())
            return *m_result;
        BlockingScope scope;
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_result.has_value(); });
        return *m_result;
    }

    std::optional<Result<T>> waitFor(std::chrono::milliseconds timeout)
    {
        if (isFinished())
            return *m_result;
        BlockingScope scope;
        std::unique_lock lock(m_mutex);
        if (!m_condition.wait_for(lock, timeout, [this] { return m_result.has_value(); }))
            return std::nullopt;
        return *m_result;
    }

    /// Ties a cancellation callback to the task's life: dropped once the task is finished.
    void keepRegistration(CancellationRegistration registration)
    {
        std::unique_lock lock(m_mutex);
        if (m_result) {
            lock.unlock();
            registration.reset();
            return;
        }
        m_registrations.push_back(std::move(registration));
    }

    CancellationSource cancellation;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::optional<Result<T>> m_result;
    std::vector<Continuation> m_continuations;
    std::atomic<bool> m_finished{false};
    std::vector<CancellationRegistration> m_registrations;
};

/// Ends a task as cancelled when the work that was to complete it is dropped unrun (its context
/// was destroyed). Disarmed once that work runs.
template<class T> struct CancelIfDropped;

template<class T> struct IsTask : std::false_type
{
};
template<class T> struct IsTask<Task<T>> : std::true_type
{
    using ValueType = T;
};

/// What a body's return type R makes a task of: `void` and `Result<void>` make `Task<void>`,
/// `Result<X>` and `Task<X>` make `Task<X>`, any other R makes `Task<R>`.
template<class R> struct TaskValueOf
{
    using type = R;
};
template<class X> struct TaskValueOf<Result<X>>
{
    using type = X;
};
template<class X> struct TaskValueOf<Task<X>>
{
    using type = X;
};

/// Calls `f` with the result, or without arguments when it takes none.
template<class F, class T> decltype(auto) invokeWithResult(F &f, const Result<T> &result)
{
    if constexpr (std::is_invocable_v<F &, const Result<T> &>)
        return f(result);
    else
        return f();
}

template<class F, class T>
using ResultContinuationReturn =
    decltype(invokeWithResult(std::declval<F &>(), std::declval<const Result<T> &>()));

} // namespace detail

/// A handle to an asynchronous computation that completes exactly once, with a `Result<T>`.
///
/// - Cancellation is cooperative: `cancel()` only requests it. The body sees it through its
///   `CancellationToken` and, when it stops early, ends with `Error::cancelled()`. A task whose
///   body has not started yet when cancelled ends as cancelled without running it.
/// - Copies share one computation and compare equal; two separate tasks never do.
/// - A default-constructed handle stands for "no task": it counts as finished, with an error of
///   code `Error::InvalidTask`.
/// - T must be copyable: every continuation receives the same result.
template<class T> class Task
{
public:
    using ValueType = T;

    Task() = default;

    bool isValid() const { return static_cast<bool>(d); }

    /// Requests cancellation (like Swift's `Task.cancel()`): the token of the body flips and its
    /// cancellation callbacks run on this thread. Does not wait for the body.
    void cancel() const
    {
        if (d)
            d->cancellation.cancel();
    }
    /// True once cancellation was requested, whether or not the body has stopped yet.
    bool isCancelled() const { return d && d->cancellation.isCancellationRequested(); }
    bool isFinished() const { return state().isFinished(); }
    CancellationToken cancellationToken() const
    {
        return d ? d->cancellation.token() : CancellationToken();
    }

    /// The result when finished.
    std::optional<Result<T>> result() const { return state().peek(); }

    /// Blocks until the task is finished. For worker threads only: on the GUI thread it freezes the
    /// interface and deadlocks on any work that needs the GUI thread. On a thread of the shared
    /// executor it lends the thread back to the pool while waiting, so nested work still runs.
    Result<T> wait() const { return state().wait(); }
    /// `wait()` with a bound; nothing when the time ran out first.
    std::optional<Result<T>> waitFor(std::chrono::milliseconds timeout) const
    {
        return state().waitFor(timeout);
    }

    /// Calls `f(const Result<T> &)` (or `f()`) on `context`'s thread once the task is finished,
    /// always through the event loop, even when it is finished already. Dropped without a call when
    /// `context` is destroyed first. A null context means the GUI thread.
    template<class F> void onFinished(QObject *context, F &&f) const
    {
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
        const detail::ContextRef target = detail::makeContextRef(context);
        state().subscribe([fn, target](const Result<T> &result) {
            detail::postToContext(target,
                                  [fn, result] { (void)detail::invokeWithResult(*fn, result); });
        });
    }

    /// Calls `f(const Result<T> &)` (or `f()`) on whatever thread completes the task, or at once on
    /// this thread when it is finished already. `f` must be short and must not block.
    template<class F> void onFinishedInline(F &&f) const
    {
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
        state().subscribe(
            [fn](const Result<T> &result) { (void)detail::invokeWithResult(*fn, result); });
    }

    /// Continues on `context`'s thread with `f(const Result<T> &)` (or `f()`), giving a new task:
    /// - `f` returning void, U, `Result<U>` or `Task<U>` gives a `Task<void>`, `Task<U>`,
    /// `Task<U>`,
    ///   `Task<U>` (a returned task is waited for, not nested);
    /// - cancelling the new task cancels this one (and the inner one, once there is one);
    /// - when `context` is destroyed before `f` runs, the new task ends as cancelled.
    template<class F> auto then(QObject *context, F &&f) const
    {
        using R = detail::ResultContinuationReturn<std::decay_t<F>, T>;
        using U = typename detail::TaskValueOf<R>::type;
        TaskSource<U> source;
        Task<U> next = source.task();
        Task self = *this;
        source.keepCancellationRegistration(
            next.cancellationToken().onCancel([self] { self.cancel(); }));
        auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
        auto dropped = std::make_shared<detail::CancelIfDropped<U>>(source);
        onFinished(context, [fn, dropped](const Result<T> &result) {
            dropped->armed = false;
            const TaskSource<U> &source = dropped->source;
            if constexpr (std::is_void_v<R>) {
                (void)detail::invokeWithResult(*fn, result);
                source.setResult(Result<void>());
            } else {
                source.complete(detail::invokeWithResult(*fn, result));
            }
        });
        return next;
    }

    /// A task that is finished already.
    static Task fromResult(Result<T> result)
    {
        TaskSource<T> source;
        source.setResult(std::move(result));
        return source.task();
    }

    /// A task that is finished already, with a value (`Task<void>::fromValue()` takes none).
    template<class U = T>
    requires(!std::is_void_v<U>) static Task fromValue(U value)
    {
        return fromResult(Result<T>(std::move(value)));
    }
    static Task fromValue() requires std::is_void_v<T> { return fromResult(Result<void>()); }

    /// An identity for hashing and logging; equal for copies of one task.
    quintptr id() const { return reinterpret_cast<quintptr>(d.get()); }

    friend bool operator==(const Task &a, const Task &b) { return a.d == b.d; }

private:
    friend class TaskSource<T>;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : d(std::move(state)) {}

    detail::TaskState<T> &state() const
    {
        if (d)
            return *d;
        static const std::shared_ptr<detail::TaskState<T>> invalid = [] {
            auto state = std::make_shared<detail::TaskState<T>>();
            state->complete(Error(Error::taskDomain(), Error::InvalidTask,
                                  QStringLiteral("The task handle does not refer to a task.")));
            return state;
        }();
        return *invalid;
    }

    std::shared_ptr<detail::TaskState<T>> d;
};

template<class T> inline size_t qHash(const Task<T> &task, size_t seed = 0) noexcept
{
    return ::qHash(task.id(), seed);
}

namespace detail {

QObject *applicationContext();

template<class T> class SourceGuard
{
public:
    SourceGuard() : state(std::make_shared<TaskState<T>>()) {}
    ~SourceGuard()
    {
        state->complete(Error(Error::taskDomain(), Error::BrokenPromise,
                              QStringLiteral("The task was abandoned before it finished.")));
    }
    SourceGuard(const SourceGuard &) = delete;
    SourceGuard &operator=(const SourceGuard &) = delete;

    std::shared_ptr<TaskState<T>> state;
};

} // namespace detail

/// The producing side of a `Task<T>`, for callback-style code: whoever holds it completes the
/// task once with `setResult`, `setValue`, `setError` or `setCancelled` (the first call wins and
/// returns true). Copies share the task. When the last copy goes away before completing, the task
/// ends with `Error::BrokenPromise` instead of hanging its waiters.
template<class T> class TaskSource
{
public:
    TaskSource() : g(std::make_shared<detail::SourceGuard<T>>()) {}

    Task<T> task() const { return Task<T>(g->state); }

    bool setResult(Result<T> result) const { return g->state->complete(std::move(result)); }
    bool setError(Error error) const { return g->state->complete(Result<T>(std::move(error))); }
    bool setCancelled() const { return setError(Error::cancelled()); }
    template<class U = T>
    requires(!std::is_void_v<U>) bool setValue(U value) const
    {
        return g->state->complete(Result<T>(std::move(value)));
    }
    bool setValue() const requires std::is_void_v<T> { return g->state->complete(Result<void>()); }

    /// Completes from a body's return value: a plain value, a `Result`, or another `Task` whose
    /// outcome is forwarded (and which is cancelled along with this one).
    template<class R> void complete(R &&value) const
    {
        using D = std::remove_cvref_t<R>;
        if constexpr (detail::IsTask<D>::value) {
            D inner = std::forward<R>(value);
            TaskSource self = *this;
            keepCancellationRegistration(token().onCancel([inner] { inner.cancel(); }));
            inner.onFinishedInline([self](const auto &result) { self.setResult(result); });
        } else {
            setResult(Result<T>(std::forward<R>(value)));
        }
    }

    bool isFinished() const { return g->state->isFinished(); }
    bool isCancellationRequested() const
    {
        return g->state->cancellation.isCancellationRequested();
    }
    CancellationToken token() const { return g->state->cancellation.token(); }

    /// A completion function that holds the task only weakly, for callbacks that the task keeps
    /// alive itself (a cancellation callback registered with `keepCancellationRegistration()`), so
    /// that they do not keep its producer alive in a cycle.
    std::function<bool(Result<T>)> weakCompleter() const
    {
        std::weak_ptr<detail::TaskState<T>> weak = g->state;
        return [weak](Result<T> result) {
            if (auto state = weak.lock())
                return state->complete(std::move(result));
            return false;
        };
    }

    /// Keeps `registration` alive until the task is finished.
    void keepCancellationRegistration(CancellationRegistration registration) const
    {
        g->state->keepRegistration(std::move(registration));
    }

private:
    std::shared_ptr<detail::SourceGuard<T>> g;
};

namespace detail {

template<class T> struct CancelIfDropped
{
    explicit CancelIfDropped(TaskSource<T> s) : source(std::move(s)) {}
    CancelIfDropped(const CancelIfDropped &) = delete;
    CancelIfDropped &operator=(const CancelIfDropped &) = delete;
    ~CancelIfDropped()
    {
        if (armed)
            source.setCancelled();
    }
    TaskSource<T> source;
    bool armed = true;
};

} // namespace detail

/// A task that finishes once every task of `tasks` has finished, with their results in the order
/// of `tasks`. Cancelling it cancels them all.
template<class T> Task<QList<Result<T>>> whenAll(const QList<Task<T>> &tasks)
{
    TaskSource<QList<Result<T>>> source;
    if (tasks.isEmpty()) {
        source.setValue(QList<Result<T>>());
        return source.task();
    }
    struct Gather
    {
        std::mutex mutex;
        QList<std::optional<Result<T>>> results;
        qsizetype remaining = 0;
    };
    auto gather = std::make_shared<Gather>();
    gather->results.resize(tasks.size());
    gather->remaining = tasks.size();
    source.keepCancellationRegistration(source.token().onCancel([tasks] {
        for (const auto &task : tasks)
            task.cancel();
    }));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        tasks[i].onFinishedInline([gather, source, i](const Result<T> &result) {
            QList<Result<T>> all;
            {
                std::lock_guard guard(gather->mutex);
                gather->results[i] = result;
                if (--gather->remaining > 0)
                    return;
                for (auto &entry : gather->results)
                    all.push_back(*entry);
            }
            source.setValue(std::move(all));
        });
    }
    return source.task();
}

} // namespace platform
