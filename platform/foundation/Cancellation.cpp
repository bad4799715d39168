/*
 * Carries a cancellation request from a source to its tokens through one shared state. Registering
 * stores a callback under an id or, once the flag is set, has it run at once; cancelling sets the
 * flag and takes the stored callbacks under the same lock, so none falls between the two.
 * Registrations hold the state weakly and remove their callback by id.
 */
#include "platform/foundation/Cancellation.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace detail {

class CancellationState
{
public:
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Returns 0 when cancellation already happened: the caller then runs the callback itself.
    unsigned long long add(std::function<void()> callback)
    {
        std::lock_guard guard(m_mutex);
        // Relaxed is enough here, since the flag is only set under this mutex.
        if (m_cancelled.load(std::memory_order_relaxed))
            return 0;
        // Ids start at 1, which leaves 0 free to mean "not registered".
        const auto id = ++m_lastId;
        m_callbacks.emplace(id, std::move(callback));
        return id;
    }

    void remove(unsigned long long id)
    {
        std::function<void()> doomed;
        {
            std::lock_guard guard(m_mutex);
            auto it = m_callbacks.find(id);
            if (it == m_callbacks.end())
                return;
            doomed = std::move(it->second);
            m_callbacks.erase(it);
        }
        // `doomed` dies here, outside the lock, since its captures may unregister in turn.
    }

    void cancel()
    {
        std::map<unsigned long long, std::function<void()>> callbacks;
        {
            std::lock_guard guard(m_mutex);
            if (m_cancelled.exchange(true, std::memory_order_acq_rel))
                return;
            callbacks.swap(m_callbacks);
        }
        // Runs in order of registration and outside the lock, so a callback may register or
        // unregister without deadlock. Removing an entry already taken from the map finds nothing.
        for (auto &entry : callbacks)
            entry.second();
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    unsigned long long m_lastId = 0;
    std::map<unsigned long long, std::function<void()>> m_callbacks;
};

} // namespace detail

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancellationState> state,
                                                   unsigned long long id)
    : m_state(std::move(state)), m_id(id)
{
}

// Zeroing the id of the moved-from object keeps its destructor from unregistering the callback.
CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

CancellationRegistration &
CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        // Drops the callback held so far; without the self-check above, a self-move would lose its
        // own registration.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (m_id != 0) {
        if (auto state = m_state.lock())
            state->remove(m_id);
    }
    m_id = 0;
    m_state.reset();
}

bool CancellationToken::isCancellationRequested() const
{
    return d && d->isCancelled();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!d || !callback)
        return {};
    // Passes a copy, because the original is still needed when 0 comes back.
    const auto id = d->add(callback);
    if (id == 0) {
        callback();
        return {};
    }
    return CancellationRegistration(d, id);
}

CancellationSource::CancellationSource() : d(std::make_shared<detail::CancellationState>()) {}

void CancellationSource::cancel() const
{
    d->cancel();
}

bool CancellationSource::isCancellationRequested() const
{
    return d->isCancelled();
}

} // namespace platform
