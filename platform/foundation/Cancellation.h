#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace platform {

namespace detail {
class CancellationState;
}

class CancellationSource;

/// Keeps a cancellation callback registered; unregisters it when destroyed or on `reset()`.
///
/// Unregistering does not wait for a callback that is running at that moment on another thread, so
/// callbacks must only touch data they own or share (capture shared pointers, not raw `this`).
class CancellationRegistration
{
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();

    void reset();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, unsigned long long id);

    std::weak_ptr<detail::CancellationState> m_state;
    unsigned long long m_id = 0;
};

/// The reading side of a cooperative cancellation: a task's body checks it at points where stopping
/// is safe. Copies share one state. A default token is never cancelled.
class CancellationToken
{
public:
    CancellationToken() = default;

    bool isCancellationRequested() const;
    /// False for the default token, which nothing can cancel.
    bool canBeCancelled() const { return static_cast<bool>(d); }

    /// Calls `callback` once, on the thread that requests cancellation; at once, on this thread,
    /// when cancellation was already requested. The callback must not block.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

    friend bool operator==(const CancellationToken &a, const CancellationToken &b)
    {
        return a.d == b.d;
    }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : d(std::move(state))
    {
    }

    std::shared_ptr<detail::CancellationState> d;
};

/// The requesting side: `cancel()` flags every token of this source and runs their callbacks.
/// Copies share one state; cancelling twice does nothing more.
class CancellationSource
{
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(d); }
    void cancel() const;
    bool isCancellationRequested() const;

private:
    std::shared_ptr<detail::CancellationState> d;
};

} // namespace platform
