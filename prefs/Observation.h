#pragma once

// Change observation of stored keys: one observer per key and suite, callback handles, publishers,
// update streams and a per-thread switch that silences observers.

#include "platform/foundation/Channel.h"
#include "platform/foundation/Publisher.h"
#include "prefs/Key.h"
#include "prefs/Support.h"

#include <QFlags>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Prefs {

enum class ObservationOption
{
    initial = 0x1,
    prior = 0x2,
};
Q_DECLARE_FLAGS(ObservationOptions, ObservationOption)

/// One change of a key as the suite reports it: untyped, absent values as empty optionals.
struct BaseChange
{
    quint32 kind = 1;
    std::optional<QList<qsizetype>> indexes;
    bool isPrior = false;
    std::optional<Object> newValue;
    std::optional<Object> oldValue;
};

/// One change of a key in its value type. A missing or unconvertible value reads as the key's
/// default value.
template<typename Value> struct KeyChange
{
    quint32 kind = 1;
    std::optional<QList<qsizetype>> indexes;
    bool isPrior = false;
    Value newValue;
    Value oldValue;

    KeyChange(const BaseChange &change, const Value &defaultValue)
        : kind(change.kind), indexes(change.indexes), isPrior(change.isPrior),
          newValue(typed(change.newValue, defaultValue)),
          oldValue(typed(change.oldValue, defaultValue))
    {
    }

    friend bool operator==(const KeyChange &a,
                           const KeyChange &b) requires std::equality_comparable<Value>
    {
        return a.kind == b.kind && a.isPrior == b.isPrior && a.newValue == b.newValue &&
               a.oldValue == b.oldValue && a.indexes == b.indexes;
    }

private:
    static Value typed(const std::optional<Object> &object, const Value &defaultValue)
    {
        if (!object)
            return defaultValue;
        if (std::optional<Value> v = Prefs::value<Value>(object))
            return std::move(*v);
        return defaultValue;
    }
};

/// Which key of which suite changed; the suite is held weakly.
class SuiteKeyPair
{
public:
    SuiteKeyPair(const std::weak_ptr<Suite> &suite, const QString &key) : suite(suite), key(key) {}

    std::weak_ptr<Suite> suite;
    QString key;

    friend bool operator==(const SuiteKeyPair &a, const SuiteKeyPair &b);
};
size_t qHash(const SuiteKeyPair &pair, size_t seed = 0);

using ObservationCallback = std::function<void(const SuiteKeyPair &, const BaseChange &)>;

/// The observer of one key of one suite. It registers at most once; once invalidated it never
/// registers again. Notifications arrive synchronously on the writing thread, and the callback is
/// called outside the observer's lock.
class PrefsObservation : public std::enable_shared_from_this<PrefsObservation>
{
    struct PrivateTag
    {
    };

public:
    static std::shared_ptr<PrefsObservation>
    create(const std::weak_ptr<Suite> &suite, const QString &name, ObservationCallback callback);
    PrefsObservation(PrivateTag, const std::weak_ptr<Suite> &suite, const QString &name,
                     ObservationCallback callback);
    ~PrefsObservation();
    PrefsObservation(const PrefsObservation &) = delete;
    PrefsObservation &operator=(const PrefsObservation &) = delete;

    /// Registers with the suite unless already observing; marks observing even when the suite is
    /// gone.
    void start(ObservationOptions options = {});
    /// Unregisters when observing and clears the suite. Takes the observer's lock.
    void invalidate();

    bool isObserving() const;
    const QString &name() const { return m_name; }
    std::shared_ptr<Suite> suite() const;
    Lock &lock() const { return *m_lock; }

    /// How many registrations this observer has made with its suite (0 or 1).
    int registrationCount() const { return m_registrations; }

private:
    void invalidateLocked();
    void receive(const platform::UserDefaults::Change &change);

    std::weak_ptr<Suite> m_suite;
    QString m_name;
    ObservationCallback m_callback;
    bool m_isObserving = false;
    std::unique_ptr<Lock> m_lock;
    platform::UserDefaults::ObserverToken m_token = 0;
    int m_registrations = 0;
};

/// What the observe operations return.
class _PrefsObservation
{
public:
    virtual ~_PrefsObservation() = default;
    virtual void invalidate() = 0;
    /// Ends the observation when `owner` is destroyed. Returns the handle itself.
    virtual std::shared_ptr<_PrefsObservation> tieToLifetime(QObject *owner) = 0;
    virtual void removeLifetimeTie() = 0;
};

namespace detail {
/// The lifetime tie shared by both handles.
class LifetimeTie
{
public:
    void tie(const std::shared_ptr<_PrefsObservation> &handle, QObject *owner);
    void remove();

private:
    std::mutex mutex;
    std::unique_ptr<LifetimeAssociation> association;
};
} // namespace detail

/// One observer, owned, with an optional lifetime tie. Destroying the handle ends observation.
class PrefsObservationWithLifeTime
    : public _PrefsObservation,
      public std::enable_shared_from_this<PrefsObservationWithLifeTime>
{
public:
    explicit PrefsObservationWithLifeTime(std::shared_ptr<PrefsObservation> observation);
    ~PrefsObservationWithLifeTime() override;

    void invalidate() override;
    std::shared_ptr<_PrefsObservation> tieToLifetime(QObject *owner) override;
    void removeLifetimeTie() override;

    const std::shared_ptr<PrefsObservation> &observation() const { return m_observation; }

private:
    std::shared_ptr<PrefsObservation> m_observation;
    detail::LifetimeTie m_tie;
};

/// Several observers sharing one callback.
class CompositePrefsObservation : public _PrefsObservation,
                                  public std::enable_shared_from_this<CompositePrefsObservation>
{
public:
    explicit CompositePrefsObservation(ObservationCallback callback);
    ~CompositePrefsObservation() override;

    /// Observes one more key (new and old values only), started at once.
    void add(const _AnyKey &key);
    /// Stops and drops the observer of `name` in `suite`, when there is one.
    void remove(const Suite *suite, const QString &name);
    void start(ObservationOptions options);

    void invalidate() override;
    std::shared_ptr<_PrefsObservation> tieToLifetime(QObject *owner) override;
    void removeLifetimeTie() override;

    std::vector<std::shared_ptr<PrefsObservation>> observations() const;

private:
    mutable std::mutex m_mutex; // guards the member list only, never held during callbacks
    std::vector<std::shared_ptr<PrefsObservation>> m_observations;
    ObservationCallback m_callback;
    detail::LifetimeTie m_tie;
};

/// A publisher that starts its own observation for every subscriber. Delivery is synchronous on
/// the writing thread; every change is delivered until the subscription is cancelled.
template<typename T> class AnyPublisher
{
public:
    using Receiver = std::function<void(const T &)>;
    using SubscribeFunction = std::function<platform::Subscription(Receiver)>;

    AnyPublisher() = default;
    explicit AnyPublisher(SubscribeFunction subscribe) : m_subscribe(std::move(subscribe)) {}

    [[nodiscard]] platform::Subscription sink(Receiver receiver) const
    {
        return m_subscribe ? m_subscribe(std::move(receiver)) : platform::Subscription();
    }

    template<typename U> AnyPublisher<U> map(std::function<U(const T &)> transform) const
    {
        const SubscribeFunction upstream = m_subscribe;
        return AnyPublisher<U>([upstream, transform](typename AnyPublisher<U>::Receiver receiver) {
            if (!upstream)
                return platform::Subscription();
            return upstream([transform, receiver](const T &value) { receiver(transform(value)); });
        });
    }

    AnyPublisher merge(const AnyPublisher &other) const
    {
        const SubscribeFunction a = m_subscribe;
        const SubscribeFunction b = other.m_subscribe;
        return AnyPublisher([a, b](Receiver receiver) {
            auto first = std::make_shared<platform::Subscription>(a ? a(receiver)
                                                                    : platform::Subscription());
            auto second = std::make_shared<platform::Subscription>(b ? b(receiver)
                                                                     : platform::Subscription());
            return platform::Subscription([first, second] {
                first->cancel();
                second->cancel();
            });
        });
    }

private:
    SubscribeFunction m_subscribe;
};

/// The signal element of the several-key publisher.
struct Void
{
    bool operator==(const Void &) const = default;
};

/// The untyped publisher of one key of one suite.
AnyPublisher<BaseChange> prefsPublisher(const SuitePtr &suite, const QString &key,
                                        ObservationOptions options);

/// Calls `handler` with every typed change of `key`, synchronously on the writing thread, until
/// the returned handle is invalidated or destroyed.
template<typename Value>
std::shared_ptr<_PrefsObservation> observe(const Key<Value> &key, ObservationOptions options,
                                           std::function<void(const KeyChange<Value> &)> handler)
{
    auto keyCopy = std::make_shared<Key<Value>>(key);
    auto observation = PrefsObservation::create(
        key.suite(), key.name(),
        [keyCopy, handler](const SuiteKeyPair &, const BaseChange &change) {
            handler(KeyChange<Value>(change, keyCopy->defaultValue()));
        });
    auto handle = std::make_shared<PrefsObservationWithLifeTime>(observation);
    observation->start(options);
    return handle;
}

/// Calls `handler` once for every later change of any of the keys.
std::shared_ptr<_PrefsObservation> observe(const QList<const _AnyKey *> &keys,
                                           ObservationOptions options,
                                           std::function<void()> handler);

/// Typed changes of one key.
template<typename Value>
AnyPublisher<KeyChange<Value>> publisher(const Key<Value> &key, ObservationOptions options = {})
{
    auto keyCopy = std::make_shared<Key<Value>>(key);
    return prefsPublisher(key.suite(), key.name(), options)
        .template map<KeyChange<Value>>([keyCopy](const BaseChange &change) {
            return KeyChange<Value>(change, keyCopy->defaultValue());
        });
}

/// One empty element per change of any of the keys; never finishes.
AnyPublisher<Void> publisher(const QList<const _AnyKey *> &keys, ObservationOptions options = {});

namespace detail {
/// Unregisters observers on the GUI thread, each under its own lock.
void invalidateOnMain(std::vector<std::shared_ptr<PrefsObservation>> observers);
} // namespace detail

/// A stream of the key's new values, in order, with an unbounded buffer. With `initial` the
/// current value comes first. When the consumer stops, the observer is unregistered on the GUI
/// thread.
template<typename Value>
platform::Channel<Value> updates(const Key<Value> &key, bool initial = true)
{
    // Named copies rather than structured bindings, which lambdas cannot capture under clang 14.
    auto created = platform::Channel<Value>::create();
    auto channel = std::move(created.first);
    auto sender = std::move(created.second);
    auto keyCopy = std::make_shared<Key<Value>>(key);
    auto observation = PrefsObservation::create(
        key.suite(), key.name(), [keyCopy, sender](const SuiteKeyPair &, const BaseChange &change) {
            sender.send(KeyChange<Value>(change, keyCopy->defaultValue()).newValue);
        });
    observation->start(initial ? ObservationOptions(ObservationOption::initial)
                               : ObservationOptions());
    sender.onTermination([observation] { detail::invalidateOnMain({observation}); });
    return channel;
}

/// Runs `body` with observers of this thread's writes silenced. The previous state of the switch
/// comes back when the body ends, also when it throws, so nested uses keep the outer one on.
template<typename F> decltype(auto) withoutPropagation(F &&body);

namespace detail {
bool isPropagationSuppressed();
class PropagationSuppressor
{
public:
    PropagationSuppressor();
    ~PropagationSuppressor();
    PropagationSuppressor(const PropagationSuppressor &) = delete;
    PropagationSuppressor &operator=(const PropagationSuppressor &) = delete;

private:
    bool m_previous;
};
} // namespace detail

template<typename F> decltype(auto) withoutPropagation(F &&body)
{
    detail::PropagationSuppressor guard;
    return std::forward<F>(body)();
}

} // namespace Prefs

Q_DECLARE_OPERATORS_FOR_FLAGS(Prefs::ObservationOptions)
