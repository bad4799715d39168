/*
 * Provides two interchangeable lock implementations and a process-wide table that attaches values
 * to QObjects, then builds owner-bound lifetime ties on top of both. A tie stores a shared tracker
 * in a list attached to its owner, and keeps only a weak reference itself. Cancelling the tie or
 * destroying the owner takes the tracker out of the table, and dropping its last reference runs
 * the handler. Removed values are carried out of the locked region before they die, because the
 * table mutex is not recursive and handlers may call back in.
 */
#include "prefs/Support.h"

#include "prefs/PlatformHooks.h"

#include <map>
#include <set>

namespace Prefs {

std::unique_ptr<Lock> Lock::make()
{
    if (detail::systemAtLeast(13))
        return std::make_unique<AllocatedUnfairLock>();
    return std::make_unique<UnfairLock>();
}

Lock::UnfairLock::UnfairLock() : _lock(new std::atomic<quint32>(0)) {}

Lock::UnfairLock::~UnfairLock()
{
    delete _lock;
}

void Lock::UnfairLock::lock()
{
    quint32 expected = 0;
    // The weak exchange may fail spuriously with `expected` still 0, in which case it just
    // retries. If the lock is held, `expected` becomes 1 and the thread sleeps until the word
    // differs from 1. A failed exchange overwrites `expected`, so it must be reset to 0 or the
    // next attempt could "acquire" a held lock.
    while (!_lock->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        if (expected != 0)
            _lock->wait(expected, std::memory_order_relaxed);
        expected = 0;
    }
}

void Lock::UnfairLock::unlock()
{
    _lock->store(0, std::memory_order_release);
    _lock->notify_one();
}

Lock::AllocatedUnfairLock::AllocatedUnfairLock() : _lock(std::make_unique<std::mutex>()) {}

void Lock::AllocatedUnfairLock::lock()
{
    _lock->lock();
}

void Lock::AllocatedUnfairLock::unlock()
{
    _lock->unlock();
}

namespace detail {
namespace {
struct Table
{
    std::mutex mutex;
    // Ordered by owner first, so one owner's entries are adjacent and can be removed as a range.
    std::map<std::pair<const QObject *, const void *>, std::any> values;
    std::set<const QObject *> watchedOwners;
};

Table &table()
{
    static Table *instance = new Table; // outlives every owner, also at exit
    return *instance;
}

void ownerDestroyed(const QObject *owner)
{
    std::vector<std::any> released;
    {
        Table &t = table();
        std::lock_guard guard(t.mutex);
        // Forgetting the owner lets a later object at the same address be watched anew.
        t.watchedOwners.erase(owner);
        for (auto it = t.values.lower_bound({owner, nullptr});
             it != t.values.end() && it->first.first == owner;) {
            released.push_back(std::move(it->second));
            it = t.values.erase(it);
        }
    }
    // Destroying the values may run lifetime handlers; they must not find the table locked.
    released.clear();
}
} // namespace

void AssociationTable::modify(const QObject *owner, const void *association,
                              const std::function<void(std::any &, std::any &)> &body)
{
    Q_ASSERT(owner);
    std::any released;
    bool watch = false;
    {
        Table &t = table();
        std::lock_guard guard(t.mutex);
        // `body` runs with the mutex held, so it must not call back into the table. A slot it
        // leaves empty is erased again below.
        std::any &slot = t.values[{owner, association}];
        body(slot, released);
        if (!slot.has_value())
            t.values.erase({owner, association});
        // True only on the owner's first insertion, so repeated changes don't stack up `destroyed`
        // connections.
        watch = t.watchedOwners.insert(owner).second;
    }
    if (watch) {
        QObject::connect(owner, &QObject::destroyed, [owner] { ownerDestroyed(owner); });
    }
}

std::any AssociationTable::get(const QObject *owner, const void *association)
{
    Table &t = table();
    std::lock_guard guard(t.mutex);
    auto it = t.values.find({owner, association});
    return it == t.values.end() ? std::any() : it->second;
}

void AssociationTable::dropAssociation(const void *association)
{
    std::vector<std::any> released;
    {
        Table &t = table();
        std::lock_guard guard(t.mutex);
        // Keys sort by owner, so finding one association means scanning the whole table.
        for (auto it = t.values.begin(); it != t.values.end();) {
            if (it->first.second == association) {
                released.push_back(std::move(it->second));
                it = t.values.erase(it);
            } else {
                ++it;
            }
        }
    }
}
} // namespace detail

namespace {
using TrackerList = std::vector<std::shared_ptr<ObjectLifetimeTracker>>;

ObjectAssociation<TrackerList> &associatedTrackers()
{
    static auto *association = new ObjectAssociation<TrackerList>;
    return *association;
}
} // namespace

ObjectLifetimeTracker::ObjectLifetimeTracker(std::shared_ptr<void> object,
                                             std::function<void()> deinitHandler)
    : object(std::move(object)), deinitHandler(std::move(deinitHandler))
{
}

ObjectLifetimeTracker::~ObjectLifetimeTracker()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(handlerMutex);
        // Moved out so that the handler runs without the mutex; the target is still alive until
        // `object.reset()`.
        handler = std::move(deinitHandler);
    }
    if (handler)
        handler();
    object.reset();
}

void ObjectLifetimeTracker::setDeinitHandler(std::function<void()> handler)
{
    std::lock_guard guard(handlerMutex);
    deinitHandler = std::move(handler);
}

LifetimeAssociation::LifetimeAssociation(std::shared_ptr<void> target, QObject *owner,
                                         std::function<void()> deinitHandler)
{
    auto tracker =
        std::make_shared<ObjectLifetimeTracker>(std::move(target), std::move(deinitHandler));
    associatedTrackers().modify(owner, [&](std::optional<TrackerList> &list) {
        if (!list)
            list.emplace();
        list->push_back(tracker);
    });
    // Only a weak reference is kept, leaving the owner's list to hold the tracker once this
    // constructor returns.
    wrappedObject = tracker;
    this->owner = owner;
}

LifetimeAssociation::~LifetimeAssociation()
{
    cancel();
}

void LifetimeAssociation::cancel()
{
    QObject *currentOwner = owner.data();
    if (!currentOwner)
        return;
    // This strong reference keeps the tracker alive through the erase, so its handler can't run
    // under the table lock.
    std::shared_ptr<ObjectLifetimeTracker> tracker = wrappedObject.lock();
    if (!tracker)
        return;
    // Stays false if another call already took the tracker out.
    bool removed = false;
    associatedTrackers().modify(currentOwner, [&](std::optional<TrackerList> &list) {
        if (!list)
            return;
        auto it = std::find(list->begin(), list->end(), tracker);
        if (it == list->end())
            return;
        list->erase(it); // an empty list stays attached
        removed = true;
    });
    if (!removed)
        return;
    owner.clear();
    // The last reference goes here, which runs the tracker's handler outside any lock.
    tracker.reset();
}

void LifetimeAssociation::replaceDeinitHandler(std::function<void()> handler)
{
    // An empty handler silences the tie, since the tracker skips a handler that isn't set.
    if (std::shared_ptr<ObjectLifetimeTracker> tracker = wrappedObject.lock())
        tracker->setDeinitHandler(std::move(handler));
}

qsizetype LifetimeAssociation::tieCount(const QObject *owner)
{
    std::optional<TrackerList> list = associatedTrackers().get(owner);
    // With two ties, cancelling one gives 1; cancelling both leaves an empty list, which counts 0
    // just like no list.
    return list ? qsizetype(list->size()) : 0;
}

} // namespace Prefs
