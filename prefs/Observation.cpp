/*
 * Turns a suite's raw change notifications into callbacks, owning handles and publishers. A
 * notification enters through `receive` on the writing thread, which drops it when the suite is
 * gone or that thread's suppression switch is on, and otherwise hands an untyped change to the
 * observer's callback. The handles and publishers built on top decide how long an observer stays
 * registered. Locks here guard state only and are released before callbacks run, so a callback can
 * call back into its observer.
 */
#include "prefs/Observation.h"

#include "platform/foundation/Executor.h"

namespace Prefs {

bool operator==(const SuiteKeyPair &a, const SuiteKeyPair &b)
{
    if (a.key != b.key)
        return false;
    // Holding both suites while comparing keeps a live one from being freed midway, so the pointer
    // comparison stays meaningful.
    const auto sa = a.suite.lock();
    const auto sb = b.suite.lock();
    return sa == sb; // both gone, or the same suite object
}

size_t qHash(const SuiteKeyPair &pair, size_t seed)
{
    const auto suite = pair.suite.lock();
    // Mirrors operator==: pairs with the same key whose suites are both gone compare equal, so
    // they must share one hash, marked 0. Live suites are marked 1 and add their address.
    if (!suite)
        return qHashMulti(seed, pair.key, 0);
    return qHashMulti(seed, pair.key, 1, quintptr(suite.get()));
}

namespace {
platform::UserDefaults::ObservationOptions registrationOptions(ObservationOptions options)
{
    // A set holding both registers without the prior notification.
    if (options.testFlag(ObservationOption::initial))
        return platform::UserDefaults::ObservationOption::Initial;
    // Reached only without `initial`: the set 0x1 | 0x2 = 0x3 has already returned Initial above.
    if (options.testFlag(ObservationOption::prior))
        return platform::UserDefaults::ObservationOption::Prior;
    return {};
}

// One switch per thread: because `receive` runs on the writing thread, setting it silences that
// thread's writes and leaves those of other threads announced.
thread_local bool propagationSuppressed = false;
} // namespace

std::shared_ptr<PrefsObservation> PrefsObservation::create(const std::weak_ptr<Suite> &suite,
                                                           const QString &name,
                                                           ObservationCallback callback)
{
    // Going through a shared pointer is required, since `start` relies on weak_from_this(). The
    // private tag keeps outside code from constructing an observer any other way.
    return std::make_shared<PrefsObservation>(PrivateTag(), suite, name, std::move(callback));
}

PrefsObservation::PrefsObservation(PrivateTag, const std::weak_ptr<Suite> &suite,
                                   const QString &name, ObservationCallback callback)
    : m_suite(suite), m_name(name), m_callback(std::move(callback)), m_lock(Lock::make())
{
}

PrefsObservation::~PrefsObservation()
{
    std::lock_guard<Lock> guard(*m_lock);
    invalidateLocked();
}

void PrefsObservation::start(ObservationOptions options)
{
    std::shared_ptr<Suite> suite;
    {
        std::lock_guard<Lock> guard(*m_lock);
        if (m_isObserving)
            return;
        // Set before registering, so a second `start` arriving meanwhile returns early instead of
        // registering twice.
        m_isObserving = true;
        suite = m_suite.lock();
    }
    if (!suite)
        return;
    // Registration runs outside the lock: with `initial` the suite calls back at once, and the
    // callback must be free to invalidate this observer.
    std::weak_ptr<PrefsObservation> weakSelf = weak_from_this();
    // The suite's callback holds the observer weakly, so registration doesn't keep it alive, and a
    // notification that comes after its destruction finds nothing to call.
    const auto token = suite->addObserver(m_name, registrationOptions(options),
                                          [weakSelf](const platform::UserDefaults::Change &c) {
                                              if (auto self = weakSelf.lock())
                                                  self->receive(c);
                                          });
    bool stale = false;
    {
        std::lock_guard<Lock> guard(*m_lock);
        // The local `suite` keeps the suite alive here, so an expired m_suite means `invalidate`
        // reset it during registration. It saw token 0 then and could not unregister, which leaves
        // the new token to be removed below.
        if (m_isObserving && !m_suite.expired()) {
            m_token = token;
            ++m_registrations;
        } else {
            stale = true; // invalidated while registering
        }
    }
    if (stale)
        suite->removeObserver(token);
}

void PrefsObservation::invalidate()
{
    std::lock_guard<Lock> guard(*m_lock);
    invalidateLocked();
}

void PrefsObservation::invalidateLocked()
{
    if (m_isObserving) {
        // Token 0 means that no registration has been recorded yet; `start` removes its own token
        // in that case.
        if (auto suite = m_suite.lock(); suite && m_token != 0)
            suite->removeObserver(m_token);
        m_token = 0;
        m_isObserving = false;
    }
    // Clearing the suite makes the end final: a later `start` finds no suite to register with, and
    // a notification already under way stops in `receive`.
    m_suite.reset();
}

bool PrefsObservation::isObserving() const
{
    std::lock_guard<Lock> guard(*m_lock);
    return m_isObserving;
}

std::shared_ptr<Suite> PrefsObservation::suite() const
{
    std::lock_guard<Lock> guard(*m_lock);
    return m_suite.lock();
}

void PrefsObservation::receive(const platform::UserDefaults::Change &change)
{
    std::shared_ptr<Suite> suite;
    {
        std::lock_guard<Lock> guard(*m_lock);
        // The strong reference is kept until the callback returns, so the suite outlives the
        // delivery.
        suite = m_suite.lock();
        if (!suite) {
            invalidateLocked();
            return;
        }
    }
    // Drops the change for good; nothing is queued for when the switch goes off again.
    if (propagationSuppressed)
        return;
    BaseChange base;
    base.kind = change.kind;
    base.isPrior = change.isPrior;
    base.newValue = objects::present(change.newValue);
    base.oldValue = objects::present(change.oldValue);
    // Called without the lock, so the callback may invalidate this observer. The change's
    // `indexes` stay empty.
    if (m_callback)
        m_callback(SuiteKeyPair(suite, m_name), base);
}

namespace detail {

void LifetimeTie::tie(const std::shared_ptr<_PrefsObservation> &handle, QObject *owner)
{
    // The handler holds the handle weakly, so the handler itself doesn't extend the handle's life;
    // if the handle is gone first, it does nothing.
    std::weak_ptr<_PrefsObservation> weakHandle = handle;
    auto association = std::make_unique<LifetimeAssociation>(handle, owner, [weakHandle] {
        if (auto h = weakHandle.lock())
            h->invalidate();
    });
    std::unique_ptr<LifetimeAssociation> previous;
    {
        std::lock_guard guard(mutex);
        previous = std::exchange(this->association, std::move(association));
    }
    if (previous) {
        // The old handler is emptied before cancelling, so that moving the tie to another owner
        // cannot end the observation through it. This happens after the mutex is released.
        previous->replaceDeinitHandler({});
        previous->cancel();
    }
}

void LifetimeTie::remove()
{
    std::unique_ptr<LifetimeAssociation> current;
    {
        std::lock_guard guard(mutex);
        current = std::move(association);
    }
    if (current) {
        current->replaceDeinitHandler({});
        current->cancel();
    }
}

void invalidateOnMain(std::vector<std::shared_ptr<PrefsObservation>> observers)
{
    // The closure owns the observers, so they exist at least until it has run on the main thread.
    platform::runOnMain([observers = std::move(observers)] {
        for (const auto &observer : observers)
            observer->invalidate();
    });
}

bool isPropagationSuppressed()
{
    return propagationSuppressed;
}

PropagationSuppressor::PropagationSuppressor() : m_previous(propagationSuppressed)
{
    propagationSuppressed = true;
}

PropagationSuppressor::~PropagationSuppressor()
{
    // Restores the saved state rather than false. With two nested suppressors the inner one saved
    // true and leaves true; the outer one saved false and turns the switch off.
    propagationSuppressed = m_previous;
}

} // namespace detail

PrefsObservationWithLifeTime::PrefsObservationWithLifeTime(
    std::shared_ptr<PrefsObservation> observation)
    : m_observation(std::move(observation))
{
}

PrefsObservationWithLifeTime::~PrefsObservationWithLifeTime()
{
    m_observation->invalidate();
    m_tie.remove();
}

void PrefsObservationWithLifeTime::invalidate()
{
    m_observation->invalidate();
    m_tie.remove();
}

std::shared_ptr<_PrefsObservation> PrefsObservationWithLifeTime::tieToLifetime(QObject *owner)
{
    // Needs a handle already owned by a shared pointer; otherwise shared_from_this() throws.
    auto self = shared_from_this();
    m_tie.tie(self, owner);
    return self;
}

void PrefsObservationWithLifeTime::removeLifetimeTie()
{
    m_tie.remove();
}

CompositePrefsObservation::CompositePrefsObservation(ObservationCallback callback)
    : m_callback(std::move(callback))
{
}

CompositePrefsObservation::~CompositePrefsObservation()
{
    for (const auto &observation : observations())
        observation->invalidate();
    m_tie.remove();
}

void CompositePrefsObservation::add(const _AnyKey &key)
{
    auto observation = PrefsObservation::create(key.suite(), key.name(), m_callback);
    {
        std::lock_guard guard(m_mutex);
        m_observations.push_back(observation);
    }
    observation->start({});
}

void CompositePrefsObservation::remove(const Suite *suite, const QString &name)
{
    std::shared_ptr<PrefsObservation> removed;
    {
        std::lock_guard guard(m_mutex);
        // Takes the first match only, so a key added twice keeps its second observer. The local
        // copy keeps the removed observer alive past the erase, and it is invalidated outside the
        // mutex.
        auto it = std::find_if(m_observations.begin(), m_observations.end(), [&](const auto &o) {
            return o->name() == name && o->suite().get() == suite;
        });
        if (it == m_observations.end())
            return;
        removed = *it;
        m_observations.erase(it);
    }
    removed->invalidate();
}

void CompositePrefsObservation::start(ObservationOptions options)
{
    for (const auto &observation : observations())
        observation->start(options);
}

void CompositePrefsObservation::invalidate()
{
    for (const auto &observation : observations())
        observation->invalidate();
    m_tie.remove();
}

std::shared_ptr<_PrefsObservation> CompositePrefsObservation::tieToLifetime(QObject *owner)
{
    auto self = shared_from_this();
    m_tie.tie(self, owner);
    return self;
}

void CompositePrefsObservation::removeLifetimeTie()
{
    m_tie.remove();
}

std::vector<std::shared_ptr<PrefsObservation>> CompositePrefsObservation::observations() const
{
    std::lock_guard guard(m_mutex);
    // Returns a copy, so callers loop without holding the mutex, and the shared pointers keep each
    // observer alive even if `remove` drops it meanwhile.
    return m_observations;
}

std::shared_ptr<_PrefsObservation> observe(const QList<const _AnyKey *> &keys,
                                           ObservationOptions options,
                                           std::function<void()> handler)
{
    auto composite = std::make_shared<CompositePrefsObservation>(
        [handler](const SuiteKeyPair &, const BaseChange &) { handler(); });
    // The key pointers need to stay valid only during this call, as each observer keeps its own
    // name and weak suite.
    for (const _AnyKey *key : keys)
        composite->add(*key);
    composite->start(options);
    return composite;
}

AnyPublisher<BaseChange> prefsPublisher(const SuitePtr &suite, const QString &key,
                                        ObservationOptions options)
{
    std::weak_ptr<Suite> weakSuite = suite;
    return AnyPublisher<BaseChange>(
        [weakSuite, key, options](AnyPublisher<BaseChange>::Receiver receiver) {
            // The subscription: the observer's callback forwards to the receiver until cancelled.
            struct SubscriptionState
            {
                std::mutex mutex;
                AnyPublisher<BaseChange>::Receiver subscriber;
                std::shared_ptr<PrefsObservationWithLifeTime> observation;
            };
            auto state = std::make_shared<SubscriptionState>();
            state->subscriber = std::move(receiver);
            // Weak, because the state owns the observation, which owns this callback; a strong
            // capture would close a cycle and nothing would be freed.
            std::weak_ptr<SubscriptionState> weakState = state;
            auto observer = PrefsObservation::create(
                weakSuite, key, [weakState](const SuiteKeyPair &, const BaseChange &change) {
                    AnyPublisher<BaseChange>::Receiver subscriber;
                    if (auto s = weakState.lock()) {
                        std::lock_guard guard(s->mutex);
                        // Copied under the mutex and called after it is released, so the receiver
                        // may cancel its own subscription, which takes the same mutex.
                        subscriber = s->subscriber;
                    }
                    if (subscriber)
                        subscriber(change);
                });
            state->observation = std::make_shared<PrefsObservationWithLifeTime>(observer);
            // With `initial` the receiver is called before this returns, so the state must be
            // filled in first.
            observer->start(options);
            return platform::Subscription([state] {
                std::shared_ptr<PrefsObservationWithLifeTime> observation;
                {
                    std::lock_guard guard(state->mutex);
                    // Moved out under the mutex but destroyed after it, because ending the
                    // observation takes the observer's lock and calls the suite.
                    observation = std::move(state->observation);
                    state->subscriber = nullptr;
                }
                observation.reset(); // unregisters
            });
        });
}

AnyPublisher<Void> publisher(const QList<const _AnyKey *> &keys, ObservationOptions options)
{
    // The empty start never emits, so an empty key list gives a silent publisher. Keys a and b
    // give merge(merge(empty, a), b), with one observation per key for each subscriber.
    AnyPublisher<Void> merged(
        [](AnyPublisher<Void>::Receiver) { return platform::Subscription(); });
    for (const _AnyKey *key : keys) {
        merged = merged.merge(
            prefsPublisher(key->suite(), key->name(), options).map<Void>([](const BaseChange &) {
                return Void();
            }));
    }
    return merged;
}

} // namespace Prefs
