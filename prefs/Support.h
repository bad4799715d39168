#pragma once

// Concurrency and lifetime utilities of the preferences store: the one lock type, a locked value
// box, values attached to QObjects and ties that end work when an owner object goes away.

#include <QObject>
#include <QPointer>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

namespace Prefs {

/// The store's lock: not re-entrant, owned by the locking thread. `make()` picks the variant by
/// system version; `Lock` itself locks nothing. Satisfies BasicLockable (std::lock_guard<Lock>).
class Lock
{
public:
    class UnfairLock;
    class AllocatedUnfairLock;

    Lock() = default;
    virtual ~Lock() = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    /// A new lock of the variant the running system uses.
    static std::unique_ptr<Lock> make();

    virtual void lock() {}
    virtual void unlock() {}

    template<typename F> decltype(auto) withLock(F &&body)
    {
        std::lock_guard<Lock> guard(*this);
        return std::forward<F>(body)();
    }
};

/// A 4-byte lock word of its own, allocated separately; waiters sleep on the word.
class Lock::UnfairLock final : public Lock
{
public:
    UnfairLock();
    ~UnfairLock() override;
    void lock() override;
    void unlock() override;

private:
    std::atomic<quint32> *_lock;
};

/// A heap-allocated mutex, created unlocked.
class Lock::AllocatedUnfairLock final : public Lock
{
public:
    AllocatedUnfairLock();
    void lock() override;
    void unlock() override;

private:
    std::unique_ptr<std::mutex> _lock;
};

/// A value that is only read or changed with its lock held.
template<typename Value> class _PrefsAtomic
{
public:
    explicit _PrefsAtomic(Value initial = Value()) : lock(Lock::make()), _value(std::move(initial))
    {
    }

    /// A copy of the value, taken under the lock.
    Value snapshot() const
    {
        std::lock_guard<Lock> guard(*lock);
        return _value;
    }

    /// Runs `body` with a reference to the value, under the lock, and returns what it returns.
    template<typename F> decltype(auto) modify(F &&body)
    {
        std::lock_guard<Lock> guard(*lock);
        return std::forward<F>(body)(_value);
    }

private:
    std::unique_ptr<Lock> lock;
    Value _value;
};

namespace detail {
// Process-wide table of values attached to QObjects, one slot per (owner, association).
class AssociationTable
{
public:
    using Slot = std::shared_ptr<std::any>;
    // Runs `body` on the owner's slot (created empty when missing) under the table lock. Whatever
    // the body moves into `released` is destroyed after the lock is let go.
    static void modify(const QObject *owner, const void *association,
                       const std::function<void(std::any &value, std::any &released)> &body);
    static std::any get(const QObject *owner, const void *association);
    static void dropAssociation(const void *association);
};
} // namespace detail

/// Attaches one value of type T to any QObject, keyed by this association's identity. The value
/// lives as long as the owner (or until replaced) and is destroyed when the owner is.
template<typename T> class ObjectAssociation
{
public:
    ObjectAssociation() = default;
    ~ObjectAssociation() { detail::AssociationTable::dropAssociation(this); }
    ObjectAssociation(const ObjectAssociation &) = delete;
    ObjectAssociation &operator=(const ObjectAssociation &) = delete;

    std::optional<T> get(const QObject *owner) const
    {
        std::any value = detail::AssociationTable::get(owner, this);
        if (!value.has_value())
            return std::nullopt;
        return std::any_cast<T>(value); // only this association writes under its key
    }

    void set(const QObject *owner, T value)
    {
        modify(owner, [&](std::optional<T> &current) { current = std::move(value); });
    }

    /// Reads, changes and attaches the value again as one step under the table lock, so that two
    /// threads changing one owner's value never lose each other's change. The value that was
    /// replaced is destroyed after the lock is released.
    template<typename F> void modify(const QObject *owner, F &&body)
    {
        detail::AssociationTable::modify(owner, this, [&](std::any &slot, std::any &released) {
            std::optional<T> current;
            if (slot.has_value())
                current = std::any_cast<T>(std::move(slot));
            T before = current.value_or(T());
            std::forward<F>(body)(current);
            released = std::move(before);
            if (current)
                slot = std::move(*current);
            else
                slot.reset();
        });
    }
};

class ObjectLifetimeTracker;

/// Ties a target object's life to an owner QObject: when the owner is destroyed, the handler runs
/// and the target is released. Cancelling (or destroying the association) ends the tie early and
/// runs the handler unless it was replaced first.
class LifetimeAssociation
{
public:
    LifetimeAssociation(std::shared_ptr<void> target, QObject *owner,
                        std::function<void()> deinitHandler);
    ~LifetimeAssociation();
    LifetimeAssociation(const LifetimeAssociation &) = delete;
    LifetimeAssociation &operator=(const LifetimeAssociation &) = delete;

    void cancel();

    /// Replaces the handler of the tie's tracker, when the tracker still exists.
    void replaceDeinitHandler(std::function<void()> handler);

    /// How many ties the owner holds right now.
    static qsizetype tieCount(const QObject *owner);

private:
    std::weak_ptr<ObjectLifetimeTracker> wrappedObject;
    QPointer<QObject> owner;
};

/// Keeps a target alive; runs its handler when it is destroyed, before the target is released.
class ObjectLifetimeTracker
{
public:
    ObjectLifetimeTracker(std::shared_ptr<void> object, std::function<void()> deinitHandler);
    ~ObjectLifetimeTracker();

    void setDeinitHandler(std::function<void()> handler);

private:
    std::shared_ptr<void> object;
    std::mutex handlerMutex;
    std::function<void()> deinitHandler;
};

} // namespace Prefs
