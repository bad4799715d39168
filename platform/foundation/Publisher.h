#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

/// Ends a subscription when destroyed or cancelled. Movable, not copyable; a default one is empty.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr))
    {
    }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

    /// Hands the subscription to `owner`: it then ends when `owner` is destroyed.
    void bindTo(QObject *owner);

private:
    std::function<void()> m_cancel;
};

/// A source of values for code that cannot use Qt signals (templates cannot be QObjects).
///
/// `send()` calls every subscriber synchronously, on the sending thread, in subscription order,
/// outside any lock (a subscriber may subscribe, cancel or send again). A subscription cancelled on
/// the sending thread is not called afterwards; one cancelled on another thread during a delivery
/// may still receive that value. Movable, not copyable.
template<class T> class Publisher
{
    struct Entry
    {
        std::function<void(const T &)> callback;
        std::atomic<bool> active{true};
    };
    struct State
    {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };

public:
    Publisher() : d(std::make_shared<State>()) {}
    Publisher(Publisher &&) noexcept = default;
    Publisher &operator=(Publisher &&) noexcept = default;
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void(const T &)> callback) const
    {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        {
            std::lock_guard guard(d->mutex);
            d->entries.push_back(entry);
        }
        std::weak_ptr<State> weakState = d;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakState, weakEntry] {
            auto entry = weakEntry.lock();
            if (entry)
                entry->active.store(false);
            if (auto state = weakState.lock()) {
                std::lock_guard guard(state->mutex);
                std::erase(state->entries, entry);
            }
        });
    }

    void send(const T &value) const
    {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard guard(d->mutex);
            entries = d->entries;
        }
        for (const auto &entry : entries) {
            if (entry->active.load())
                entry->callback(value);
        }
    }

    int subscriberCount() const
    {
        std::lock_guard guard(d->mutex);
        return int(d->entries.size());
    }

private:
    std::shared_ptr<State> d;
};

} // namespace platform
