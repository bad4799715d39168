#pragma once

#include "platform/foundation/Task.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

template<class T> class Channel;

namespace detail {

template<class T> class ChannelState : public std::enable_shared_from_this<ChannelState<T>>
{
public:
    bool send(T value)
    {
        {
            std::lock_guard guard(mutex);
            if (closed)
                return false;
            buffer.push_back(std::move(value));
        }
        condition.notify_one();
        scheduleDelivery();
        return true;
    }

    // No more elements; what is buffered is still delivered.
    void finish()
    {
        {
            std::lock_guard guard(mutex);
            if (closed)
                return;
            closed = true;
        }
        condition.notify_all();
        terminate();
        scheduleDelivery();
    }

    // The consumer stops: the buffer is dropped and producers learn it through termination.
    void cancel()
    {
        std::shared_ptr<void> keeper;
        std::function<void(const T &)> element;
        std::function<void()> end;
        {
            std::lock_guard guard(mutex);
            closed = true;
            cancelled = true;
            buffer.clear();
            keeper = std::move(consumerKeeper);
            element = std::move(onElement);
            end = std::move(onEnd);
        }
        condition.notify_all();
        terminate();
    }

    void setTerminationHandler(std::function<void()> handler)
    {
        std::unique_lock lock(mutex);
        if (terminated) {
            lock.unlock();
            if (handler)
                handler();
            return;
        }
        onTermination = std::move(handler);
    }

    std::optional<T> next()
    {
        std::unique_lock lock(mutex);
        if (buffer.empty() && !closed) {
            lock.unlock();
            BlockingScope scope;
            lock.lock();
            condition.wait(lock, [this] { return !buffer.empty() || closed; });
        }
        return takeLocked();
    }

    std::optional<T> tryNext()
    {
        std::lock_guard guard(mutex);
        return takeLocked();
    }

    bool isDrained() const
    {
        std::lock_guard guard(mutex);
        return closed && buffer.empty();
    }

    bool isClosed() const
    {
        std::lock_guard guard(mutex);
        return closed;
    }

    void consume(QObject *context, std::function<void(const T &)> element,
                 std::function<void()> end, std::shared_ptr<void> keeper)
    {
        {
            std::lock_guard guard(mutex);
            Q_ASSERT_X(!consuming, "Channel::consume", "a channel has a single consumer");
            consuming = true;
            consumer = makeContextRef(context);
            onElement = std::move(element);
            onEnd = std::move(end);
            consumerKeeper = std::move(keeper);
        }
        std::weak_ptr<ChannelState> weak = this->shared_from_this();
        if (QObject *target = consumer.object.data()) {
            QObject::connect(target, &QObject::destroyed, [weak] {
                if (auto state = weak.lock())
                    state->cancel();
            });
        }
        scheduleDelivery();
    }

private:
    std::optional<T> takeLocked()
    {
        if (buffer.empty())
            return std::nullopt;
        std::optional<T> value(std::move(buffer.front()));
        buffer.pop_front();
        return value;
    }

    void terminate()
    {
        std::function<void()> handler;
        {
            std::lock_guard guard(mutex);
            if (terminated)
                return;
            terminated = true;
            handler = std::move(onTermination);
        }
        if (handler)
            handler();
    }

    void scheduleDelivery()
    {
        ContextRef target;
        {
            std::lock_guard guard(mutex);
            if (!consuming || deliveryPosted || cancelled)
                return;
            deliveryPosted = true;
            target = consumer;
        }
        auto self = this->shared_from_this();
        postToContext(target, [self] { self->deliver(); });
    }

    // Runs on the consumer's thread; hands over everything buffered, then the end once drained.
    void deliver()
    {
        std::function<void(const T &)> element;
        std::deque<T> batch;
        {
            std::lock_guard guard(mutex);
            deliveryPosted = false;
            if (cancelled)
                return;
            batch.swap(buffer);
            element = onElement;
        }
        for (const T &value : batch) {
            if (element)
                element(value);
            std::lock_guard guard(mutex);
            if (cancelled)
                return;
        }
        std::function<void()> end;
        std::shared_ptr<void> keeper;
        {
            std::lock_guard guard(mutex);
            if (!closed || !buffer.empty() || ended || cancelled)
                return;
            ended = true;
            end = std::move(onEnd);
            onElement = nullptr;
            keeper = std::move(consumerKeeper);
        }
        if (end)
            end();
    }

public:
    mutable std::mutex mutex;
    std::condition_variable condition;
    std::deque<T> buffer;
    bool closed = false;
    bool cancelled = false;
    bool terminated = false;
    bool consuming = false;
    bool deliveryPosted = false;
    bool ended = false;
    std::function<void()> onTermination;
    ContextRef consumer;
    std::function<void(const T &)> onElement;
    std::function<void()> onEnd;
    std::shared_ptr<void> consumerKeeper;
};

// The last handle of a side ends that side: senders finish, consumers cancel.
template<class T> struct ChannelSenderToken
{
    explicit ChannelSenderToken(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
    ChannelSenderToken(const ChannelSenderToken &) = delete;
    ChannelSenderToken &operator=(const ChannelSenderToken &) = delete;
    ~ChannelSenderToken() { state->finish(); }
    std::shared_ptr<ChannelState<T>> state;
};
template<class T> struct ChannelConsumerToken
{
    explicit ChannelConsumerToken(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
    ChannelConsumerToken(const ChannelConsumerToken &) = delete;
    ChannelConsumerToken &operator=(const ChannelConsumerToken &) = delete;
    ~ChannelConsumerToken() { state->cancel(); }
    std::shared_ptr<ChannelState<T>> state;
};

} // namespace detail

/// The producing side of a `Channel<T>`. Copies share the channel and may be used from any thread.
/// When the last copy is gone, the channel is finished.
template<class T> class ChannelSender
{
public:
    ChannelSender() = default;

    /// Appends `value`; never blocks (the buffer is unbounded). False when the channel is finished
    /// or its consumer has stopped; the value is then dropped.
    bool send(T value) const { return d && d->state->send(std::move(value)); }
    /// Ends the stream: the consumer still receives what is buffered, then the end.
    void finish() const
    {
        if (d)
            d->state->finish();
    }
    /// True once the channel is finished or its consumer has stopped.
    bool isTerminated() const { return !d || d->state->isClosed(); }
    /// Runs `handler` once when the channel terminates: finished by a producer, cancelled by the
    /// consumer, or dropped by either side. It runs on the thread that caused it (at once when that
    /// happened already) and must not block.
    void onTermination(std::function<void()> handler) const
    {
        if (d)
            d->state->setTerminationHandler(std::move(handler));
    }

private:
    friend class Channel<T>;
    explicit ChannelSender(std::shared_ptr<detail::ChannelSenderToken<T>> token)
        : d(std::move(token))
    {
    }
    std::shared_ptr<detail::ChannelSenderToken<T>> d;
};

/// An asynchronous stream of values: many producers, one consumer, an unbounded buffer.
///
/// The consumer either pulls (`next()`, blocking, for worker threads; `tryNext()`) or has the
/// values delivered on a QObject's thread (`consume()`), never both. The stream ends once it is
/// finished and drained. When the last consumer handle is gone (or `cancel()` is called, or the
/// consuming QObject is destroyed), the buffer is dropped and producers see termination.
template<class T> class Channel
{
public:
    /// A new channel and its producing side.
    static std::pair<Channel, ChannelSender<T>> create()
    {
        auto state = std::make_shared<detail::ChannelState<T>>();
        Channel channel(std::make_shared<detail::ChannelConsumerToken<T>>(state));
        ChannelSender<T> sender(std::make_shared<detail::ChannelSenderToken<T>>(state));
        return {std::move(channel), std::move(sender)};
    }

    Channel() = default;

    /// The next value; waits for one. Nothing once the channel is finished and drained, or
    /// cancelled. On a thread of the shared executor the wait lends the thread back to the pool.
    std::optional<T> next() const { return d ? d->state->next() : std::nullopt; }
    /// The next buffered value, without waiting.
    std::optional<T> tryNext() const { return d ? d->state->tryNext() : std::nullopt; }
    /// True once finished and drained (or cancelled).
    bool isFinished() const { return !d || d->state->isDrained(); }

    /// Delivers every value, in order, to `onElement` on `context`'s thread through its event loop,
    /// then calls `onEnd` there once the channel is finished and drained. Consumption then lives as
    /// long as `context` (this handle may be dropped); destroying `context` cancels the channel.
    void consume(QObject *context, std::function<void(const T &)> onElement,
                 std::function<void()> onEnd = {}) const
    {
        if (d)
            d->state->consume(context, std::move(onElement), std::move(onEnd), d);
    }

    /// Stops consuming: drops the buffer, refuses further values, runs the termination handler.
    void cancel() const
    {
        if (d)
            d->state->cancel();
    }

private:
    explicit Channel(std::shared_ptr<detail::ChannelConsumerToken<T>> token) : d(std::move(token))
    {
    }
    std::shared_ptr<detail::ChannelConsumerToken<T>> d;
};

} // namespace platform
