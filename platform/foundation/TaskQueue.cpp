/*
 * Runs asynchronous operations one at a time, in the order they were added. Adding to an idle
 * queue starts a chain on the shared executor: each step takes one operation, and the end of its
 * task schedules the next step. The chain stops when it finds the queue empty.
 */
#include "platform/foundation/TaskQueue.h"

#include "platform/foundation/Executor.h"

#include <deque>
#include <mutex>

namespace platform {
namespace detail {

// Lives as long as the queue or as long as its buffered operations, whichever is longer: the
// consumer holds it while it runs.
class TaskQueueState : public std::enable_shared_from_this<TaskQueueState>
{
public:
    void enqueue(TaskQueue::Operation operation)
    {
        {
            std::lock_guard guard(m_mutex);
            m_operations.push_back(std::move(operation));
            if (m_running)
                return;
            // Set under the lock that covers the push, so two threads adding at once start one
            // chain, not two.
            m_running = true;
        }
        scheduleNext();
    }

private:
    void scheduleNext()
    {
        auto self = shared_from_this();
        startOnSharedExecutor([self] { self->runNext(); });
    }

    void runNext()
    {
        TaskQueue::Operation operation;
        {
            std::lock_guard guard(m_mutex);
            if (m_operations.empty()) {
                // Cleared under the lock that saw the queue empty: a later enqueue finds false and
                // starts a new chain, so no operation is stranded.
                m_running = false;
                return;
            }
            operation = std::move(m_operations.front());
            m_operations.pop_front();
        }
        Task<void> task;
        try {
            if (operation)
                task = operation();
        } catch (...) {
            // An operation that cannot even start must not stall the operations behind it.
            task = Task<void>::fromResult(errorFromException(std::current_exception()));
        }
        operation = nullptr;
        if (!task.isValid()) {
            scheduleNext();
            return;
        }
        auto self = shared_from_this();
        // The result is ignored, so a failed or cancelled task does not stop the queue.
        task.onFinishedInline([self] { self->scheduleNext(); });
    }

    std::mutex m_mutex;
    std::deque<TaskQueue::Operation> m_operations;
    bool m_running = false;
};

} // namespace detail

TaskQueue::TaskQueue() : d(std::make_shared<detail::TaskQueueState>()) {}

TaskQueue::~TaskQueue() = default;

void TaskQueue::enqueue(Operation operation)
{
    d->enqueue(std::move(operation));
}

Task<void> TaskQueue::flush()
{
    TaskSource<void> source;
    Task<void> done = source.task();
    // A marker operation: with A, B, flush, C queued, it completes after B's task has finished and
    // before C starts.
    d->enqueue([source] {
        source.setValue();
        return Task<void>::fromResult(Result<void>());
    });
    return done;
}

} // namespace platform
