#pragma once

#include "platform/foundation/Task.h"

#include <functional>
#include <memory>

namespace platform {

namespace detail {
class TaskQueueState;
}

/// A serial queue of asynchronous operations.
///
/// - An operation returns a `Task<void>`; the next operation starts only once that task has
///   finished, however long it suspends (an operation that waits for the GUI thread holds the
///   queue until it is done). Operations start on the shared executor, one at a time, in the order
///   in which they were enqueued.
/// - `enqueue()` is safe from any thread and never waits.
/// - Destroying the queue does not drop anything: operations already enqueued still run, in order.
/// - An operation that throws, or returns a default task, counts as finished.
class TaskQueue
{
public:
    using Operation = std::function<Task<void>()>;

    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue &) = delete;
    TaskQueue &operator=(const TaskQueue &) = delete;

    void enqueue(Operation operation);

    /// A task that finishes once every operation enqueued before this call has finished. On an
    /// idle queue it finishes as soon as the queue reaches it.
    Task<void> flush();

private:
    std::shared_ptr<detail::TaskQueueState> d;
};

} // namespace platform
