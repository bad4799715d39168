// The store's lock, locked value box, object associations and lifetime ties.

#include "platform/foundation/PlatformTraits.h"
#include "prefs/Support.h"

#include <QTest>

#include <thread>

using Prefs::LifetimeAssociation;

namespace {
// The log is borrowed, not owned, so it must outlive the last reference to the target: the
// destructor writes to it. Sharing one log with a handler lets a test compare the order of the two
// events, not just that both happened.
struct Target
{
    explicit Target(QStringList *log) : log(log) {}
    ~Target() { log->append(QStringLiteral("target released")); }
    QStringList *log;
};
} // namespace

class TestPrefsSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lockVariantFollowsSystemVersion_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<bool>("allocated");
        QTest::newRow("macOS 12 uses the lock word") << 12 << false;
        QTest::newRow("macOS 13 uses the allocated lock") << 13 << true;
    }
    void lockVariantFollowsSystemVersion()
    {
        QFETCH(int, major);
        QFETCH(bool, allocated);
        // The override lives to the end of the test, so make() below sees this major version when
        // it picks a variant.
        platform::PlatformTraits::Override version(major);
        const auto lock = Prefs::Lock::make();
        // Both casts are checked in each row, so a lock of some third kind fails too. For 12 the
        // first cast must give null and the second must not; for 13 it is the other way round.
        QCOMPARE(dynamic_cast<Prefs::Lock::AllocatedUnfairLock *>(lock.get()) != nullptr,
                 allocated);
        QCOMPARE(dynamic_cast<Prefs::Lock::UnfairLock *>(lock.get()) != nullptr, !allocated);
    }

    // Both variants have to pass, so the version rows are reused. The "allocated" column comes
    // along but is not fetched here.
    void locksExcludeEachOther_data() { lockVariantFollowsSystemVersion_data(); }
    void locksExcludeEachOther()
    {
        QFETCH(int, major);
        std::unique_ptr<Prefs::Lock> lock;
        {
            // The override is needed just while make() picks the variant. The lock outlives this
            // block and is used by the threads after the override has ended.
            platform::PlatformTraits::Override version(major);
            lock = Prefs::Lock::make();
        }
        long counter = 0; // a plain counter: lost updates show a lock that does not exclude
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 20000; ++i)
                    lock->withLock([&] { ++counter; });
            });
        for (auto &thread : threads)
            thread.join();
        // Four threads adding 20000 each give 80000. The plain counter may be read without the
        // lock here because every thread has been joined.
        QCOMPARE(counter, 80000L);
    }

    void atomicModifiesUnderItsLock()
    {
        Prefs::_PrefsAtomic<QList<int>> atomic;
        std::vector<std::thread> threads;
        // The thread number is captured by value because the loop goes on changing t while earlier
        // threads are already running.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 1000; ++i)
                    atomic.modify([&](QList<int> &list) { list.append(t); });
            });
        for (auto &thread : threads)
            thread.join();
        // 4 threads times 1000 appends. An append outside the lock could lose elements or corrupt
        // the list while it grows.
        QCOMPARE(atomic.snapshot().size(), 4000);
    }

    void associationAttachesValuesPerOwnerAndAssociation()
    {
        // Both associations hold the same value type, so the type alone cannot keep them apart:
        // second.set(&a, 2) must leave the 1 stored through first in place. An owner without a
        // value reads as an empty optional, not as 0.
        Prefs::ObjectAssociation<int> first;
        Prefs::ObjectAssociation<int> second;
        QObject a, b;
        QCOMPARE(first.get(&a), std::optional<int>());
        first.set(&a, 1);
        second.set(&a, 2);
        first.set(&b, 3);
        QCOMPARE(first.get(&a), std::optional(1));
        QCOMPARE(second.get(&a), std::optional(2));
        QCOMPARE(first.get(&b), std::optional(3));
    }

    void associatedValueIsReleasedWithItsOwner()
    {
        Prefs::ObjectAssociation<std::shared_ptr<int>> association;
        auto value = std::make_shared<int>(7);
        // The weak pointer watches the value without keeping it alive. Once the test drops its own
        // reference, only what the association stored can keep the value from expiring.
        std::weak_ptr<int> weak = value;
        {
            QObject owner;
            association.set(&owner, value);
            value.reset();
            QVERIFY(!weak.expired());
        }
        QVERIFY(weak.expired());
    }

    void ownerDisposalRunsHandlerOnceThenReleasesTarget()
    {
        QStringList log;
        auto owner = std::make_unique<QObject>();
        {
            auto target = std::make_shared<Target>(&log);
            // The tie has to keep the target alive by itself: after target.reset() the log must
            // still be empty. Destroying the owner then runs the handler first and releases the
            // target second, so the handler runs while the target still exists.
            LifetimeAssociation tie(target, owner.get(),
                                    [&log] { log.append(QStringLiteral("handler")); });
            target.reset();
            QVERIFY(log.isEmpty());
            owner.reset();
            QCOMPARE(log,
                     (QStringList{QStringLiteral("handler"), QStringLiteral("target released")}));
        }
        // Destroying the tie after its owner changes nothing.
        QCOMPARE(log.size(), 2);
    }

    void cancelRunsHandlerOnceAndSecondCancelDoesNothing()
    {
        QStringList log;
        QObject owner;
        // The target is passed as a temporary, so the tie is left with the only reference and
        // cancel() must release it at once, although the owner is still alive.
        LifetimeAssociation tie(std::make_shared<Target>(&log), &owner,
                                [&log] { log.append(QStringLiteral("handler")); });
        tie.cancel();
        QCOMPARE(log, (QStringList{QStringLiteral("handler"), QStringLiteral("target released")}));
        tie.cancel();
        QCOMPARE(log.size(), 2);
        QCOMPARE(LifetimeAssociation::tieCount(&owner), 0);
    }

    void replacedHandlerIsNotCalled()
    {
        int calls = 0;
        QObject owner;
        LifetimeAssociation tie(std::make_shared<int>(1), &owner, [&calls] { ++calls; });
        // An empty handler takes the place of the counting one, so cancel() has to cope with
        // having nothing to call.
        tie.replaceDeinitHandler({});
        tie.cancel();
        QCOMPARE(calls, 0);
    }

    void twoTiesOnOneOwnerAreIndependent()
    {
        // The counters are declared before the owner and the ties because the handlers hold
        // references to them.
        int first = 0, second = 0;
        QObject owner;
        LifetimeAssociation a(std::make_shared<int>(1), &owner, [&first] { ++first; });
        LifetimeAssociation b(std::make_shared<int>(2), &owner, [&second] { ++second; });
        QCOMPARE(LifetimeAssociation::tieCount(&owner), 2);
        a.cancel();
        QCOMPARE(LifetimeAssociation::tieCount(&owner), 1);
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
    }

    void concurrentTiesToOneOwnerAreAllKept()
    {
        // The owner's list of ties is read, changed and attached again as one locked step; ties
        // made at the same time from several threads must not lose each other.
        QObject owner;
        std::atomic<int> handlerCalls{0};
        // All 400 slots exist before the threads start, so the vector never reallocates and each
        // thread writes slots of its own: thread 1 fills 1, 5, 9 and so on. The handler counter is
        // atomic because ties are cancelled from several threads.
        std::vector<std::unique_ptr<LifetimeAssociation>> ties(400);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < 400; i += 4)
                    ties[i] = std::make_unique<LifetimeAssociation>(
                        std::make_shared<int>(i), &owner, [&handlerCalls] { ++handlerCalls; });
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(LifetimeAssociation::tieCount(&owner), 400);
        // The joined threads must leave the vector first. Otherwise the second join loop would
        // join them again, which throws.
        threads.clear();
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // Steps of 8 from starts 0 to 3 cancel ties 0-3, 8-11, 16-19 and so on: 50 per
                // thread, 200 in all. The other 200 must stay tied and their handlers must not
                // have run when the counts are taken.
                for (int i = t; i < 400; i += 8)
                    ties[i]->cancel();
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(LifetimeAssociation::tieCount(&owner), 200);
        QCOMPARE(handlerCalls.load(), 200);
    }
};

QTEST_GUILESS_MAIN(TestPrefsSupport)
#include "tst_prefs_support.moc"
