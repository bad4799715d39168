// Change observation of keys: callbacks, options, handles, publishers, streams and silencing.

#include "PrefsTestSupport.h"

#include "prefs/Observation.h"

#include <QTest>

#include <thread>

using namespace prefs_test;
using Prefs::Key;
using Prefs::KeyChange;
using Prefs::Object;
using Prefs::ObservationOption;
using Prefs::ObservationOptions;

// Callbacks run inside the write, on the thread that writes, so results are compared directly
// afterwards. The release of a stream's observer is the exception: it needs the event loop and is
// awaited.
class TestPrefsObservation : public SuiteTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void changesArriveTypedAndInOrder()
    {
        Key<int> key(QStringLiteral("n"), 1, suite);
        QList<QPair<int, int>> seen;
        auto handle = Prefs::observe<int>(key, {}, [&](const KeyChange<int> &c) {
            seen.append({c.oldValue, c.newValue});
        });
        key.set(2);
        key.set(3);
        // Removing the stored value is reported as a change from 3 to the default 1. In the same
        // way, the first change starts from the default, since nothing was stored.
        key.reset();
        QCOMPARE(seen, (QList<QPair<int, int>>{{1, 2}, {2, 3}, {3, 1}}));
    }

    void wrongKindAppearsAsTheDefault()
    {
        Key<int> key(QStringLiteral("n"), 5, suite);
        QList<int> seen;
        auto handle =
            Prefs::observe<int>(key, {}, [&](const KeyChange<int> &c) { seen.append(c.newValue); });
        // Written through the suite to get past the typed key. "text" cannot be read as an
        // integer, so the change is still reported, with the default 5 as its new value.
        suite->set(Object("text"), QStringLiteral("n"));
        QCOMPARE(seen, QList<int>{5});
    }

    void callbackRunsOnTheWritingThread()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        std::thread::id callbackThread;
        auto handle = Prefs::observe<int>(
            key, {}, [&](const KeyChange<int> &) { callbackThread = std::this_thread::get_id(); });
        std::thread::id writer;
        std::thread thread([&] {
            // Noted on the writing thread before the write. The join below makes both ids readable
            // without a lock.
            writer = std::this_thread::get_id();
            key.set(1);
        });
        thread.join();
        // Makes sure the write really came from another thread; otherwise the next comparison
        // would hold for a callback on the test's own thread too.
        QVERIFY(writer != std::this_thread::get_id());
        QCOMPARE(callbackThread, writer);
    }

    void options_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none: one change per write") << 0 << QStringList{QStringLiteral("1->2")};
        // The initial call has the current value as both old and new, hence "1->1". It comes
        // before any write.
        QTest::newRow("initial: the current value first")
            << int(ObservationOption::initial)
            << QStringList{QStringLiteral("1->1"), QStringLiteral("1->2")};
        // The prior notification already carries both values, old and new. Only isPrior tells it
        // from the change that follows.
        QTest::newRow("prior: a prior notification before each change")
            << int(ObservationOption::prior)
            << QStringList{QStringLiteral("prior 1->2"), QStringLiteral("1->2")};
        // Asking for the initial value turns the prior notifications off, so the result is the
        // same as for initial alone.
        QTest::newRow("initial and prior: initial without prior")
            << int(ObservationOption::initial | ObservationOption::prior)
            << QStringList{QStringLiteral("1->1"), QStringLiteral("1->2")};
    }
    void options()
    {
        QFETCH(int, options);
        QFETCH(QStringList, expected);
        Key<int> key(QStringLiteral("n"), 1, suite);
        QStringList seen;
        auto handle =
            Prefs::observe<int>(key, ObservationOptions(options), [&](const KeyChange<int> &c) {
                // The first place holder is filled with "prior " or with nothing, so an ordinary
                // change from 1 to 2 reads "1->2".
                seen.append(QStringLiteral("%1%2->%3")
                                .arg(c.isPrior ? QStringLiteral("prior ") : QString())
                                .arg(c.oldValue)
                                .arg(c.newValue));
            });
        key.set(2);
        QCOMPARE(seen, expected);
    }

    void startTwiceRegistersOnceAndInvalidatedNeverRegistersAgain()
    {
        int calls = 0;
        auto observer = Prefs::PrefsObservation::create(
            suite, QStringLiteral("k"), [&](const auto &, const auto &) { ++calls; });
        observer->start({});
        // Starting again while observing adds no second registration; otherwise the write below
        // would call the handler twice.
        observer->start({});
        QCOMPARE(observer->registrationCount(), 1);
        suite->set(Object(1), QStringLiteral("k"));
        QCOMPARE(calls, 1);
        observer->invalidate();
        // A second invalidate() has no further effect.
        observer->invalidate();
        QVERIFY(!observer->isObserving());
        // After invalidate(), start() marks the object as observing but registers nothing.
        // isObserving() can thus be true while no change arrives: registrationCount() stays at 1
        // and the write of 2 makes no call.
        observer->start({});
        QVERIFY(observer->isObserving());
        QCOMPARE(observer->registrationCount(), 1);
        suite->set(Object(2), QStringLiteral("k"));
        QCOMPARE(calls, 1);
    }

    void observerOfAGoneSuiteOnlyMarksObserving()
    {
        std::weak_ptr<platform::UserDefaults> gone;
        {
            // The suite goes away at the end of this block because only a weak pointer is kept
            // outside it.
            auto temporary = freshSuite(files);
            gone = temporary;
        }
        QVERIFY(gone.expired());
        // The empty handler is never called, since without a suite there is nothing to register
        // with.
        auto observer = Prefs::PrefsObservation::create(gone, QStringLiteral("k"), {});
        observer->start({});
        QVERIFY(observer->isObserving());
        QCOMPARE(observer->registrationCount(), 0);
    }

    void disposingTheHandleStopsCallbacks()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        int calls = 0;
        auto handle = Prefs::observe<int>(key, {}, [&](const auto &) { ++calls; });
        key.set(1);
        // The handle keeps the observation going. Dropping the last reference to it ends the
        // callbacks, so the write of 2 is not counted.
        handle.reset();
        key.set(2);
        QCOMPARE(calls, 1);
    }

    void lifetimeTieEndsObservationWithTheOwner()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        int calls = 0;
        auto owner = std::make_unique<QObject>();
        // Only a weak pointer is kept here. Once the statement ends, the tie to the owner is the
        // one thing that holds the handle.
        std::weak_ptr<Prefs::_PrefsObservation> weak =
            Prefs::observe<int>(key, {}, [&](const auto &) {
                ++calls;
            })->tieToLifetime(owner.get());
        // The tie keeps the handle alive while the owner lives.
        QVERIFY(!weak.expired());
        key.set(1);
        // Destroying the owner releases the handle and with it the observation, so the write of 2
        // finds no observer.
        owner.reset();
        QVERIFY(weak.expired());
        key.set(2);
        QCOMPARE(calls, 1);
    }

    void removedTieKeepsObserving()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        int calls = 0;
        auto owner = std::make_unique<QObject>();
        auto handle = Prefs::observe<int>(key, {}, [&](const auto &) { ++calls; });
        handle->tieToLifetime(owner.get());
        // With the tie removed, the end of the owner no longer matters. The local handle keeps the
        // observation alive and the write is counted.
        handle->removeLifetimeTie();
        owner.reset();
        key.set(1);
        QCOMPARE(calls, 1);
    }

    void severalKeysCallOneHandler()
    {
        Key<int> a(QStringLiteral("a"), 0, suite);
        Key<QString> b(QStringLiteral("b"), QString(), suite);
        int calls = 0;
        // Keys of different value types can share one observation because the handler takes no
        // arguments. It does not learn which key changed.
        auto handle = Prefs::observe({&a, &b}, {}, [&] { ++calls; });
        a.set(1);
        b.set(QStringLiteral("x"));
        QCOMPARE(calls, 2);
        handle->invalidate();
        a.set(2);
        QCOMPARE(calls, 2);
    }

    void withoutPropagationSilencesThisThreadOnly()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        QList<int> seen;
        // The callback runs on whichever thread writes, so the list is appended to from two
        // threads.
        std::mutex mutex;
        auto handle = Prefs::observe<int>(key, {}, [&](const KeyChange<int> &c) {
            std::lock_guard guard(mutex);
            seen.append(c.newValue);
        });
        // Silencing belongs to the calling thread. 1 is dropped, while 2 is delivered although the
        // scope is still open, as the join inside it ensures. 3 follows after the scope, which
        // gives [2, 3].
        Prefs::withoutPropagation([&] {
            key.set(1);
            std::thread([&] { key.set(2); }).join();
        });
        key.set(3);
        QCOMPARE(seen, (QList<int>{2, 3}));
    }

    void nestedWithoutPropagationKeepsTheOuterState()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        QList<int> seen;
        auto handle =
            Prefs::observe<int>(key, {}, [&](const KeyChange<int> &c) { seen.append(c.newValue); });
        Prefs::withoutPropagation([&] {
            // The end of the inner scope restores the state it found, which is silenced, instead
            // of turning propagation on. The write of 2 therefore stays silent and only 3 is seen.
            Prefs::withoutPropagation([&] { key.set(1); });
            key.set(2); // still inside the outer scope
        });
        key.set(3);
        QCOMPARE(seen, QList<int>{3});
    }

    void throwingBodyRestoresPropagation()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        QList<int> seen;
        auto handle =
            Prefs::observe<int>(key, {}, [&](const KeyChange<int> &c) { seen.append(c.newValue); });
        bool thrown = false;
        try {
            Prefs::withoutPropagation([&] {
                key.set(1);
                // The exception passes through withoutPropagation() to the catch below.
                // Propagation has to be restored on that way out too, or the later write of 2
                // would be lost.
                throw std::runtime_error("stop");
            });
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QVERIFY(thrown);
        key.set(2);
        QCOMPARE(seen, QList<int>{2});
    }

    void publisherWithInitialDeliversDuringSubscription()
    {
        Key<QString> key(QStringLiteral("s"), QStringLiteral("first"), suite);
        QStringList seen;
        auto subscription =
            Prefs::publisher(key, ObservationOption::initial)
                .sink([&](const KeyChange<QString> &c) { seen.append(c.newValue); });
        // The initial value is delivered while sink() runs, before any write and without an event
        // loop.
        QCOMPARE(seen, QStringList{QStringLiteral("first")});
        key.set(QStringLiteral("second"));
        QCOMPARE(seen, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        subscription.cancel();
        key.set(QStringLiteral("third"));
        QCOMPARE(seen.size(), 2);
    }

    void publisherOfSeveralKeys()
    {
        Key<int> a(QStringLiteral("a"), 0, suite);
        Key<int> b(QStringLiteral("b"), 0, suite);
        int signals = 0;
        // The combined publisher sends a signal without a value, one for each write: a and b are
        // written once each, giving 2.
        auto subscription =
            Prefs::publisher({&a, &b}).sink([&](const Prefs::Void &) { ++signals; });
        a.set(1);
        b.set(1);
        QCOMPARE(signals, 2);
        int none = 0;
        // A publisher of no keys can be subscribed to and simply never signals, even when a key in
        // the same suite changes.
        auto empty =
            Prefs::publisher(QList<const Prefs::_AnyKey *>{}).sink([&](const Prefs::Void &) {
                ++none;
            });
        a.set(2);
        QCOMPARE(none, 0);
    }

    void updatesStreamYieldsNewValues()
    {
        Key<int> key(QStringLiteral("n"), 7, suite);
        // Passing true puts the current value 7 into the stream first. Later values wait in the
        // stream, so all three are still there when the reads begin.
        auto stream = Prefs::updates(key, true);
        key.set(8);
        suite->set(Object("wrong kind"), QStringLiteral("n"));
        QCOMPARE(stream.tryNext(), std::optional(7));
        QCOMPARE(stream.tryNext(), std::optional(8));
        // This 7 is not the initial value again: the text stored last cannot be read as an
        // integer, so the default appears in its place.
        QCOMPARE(stream.tryNext(), std::optional(7));
        // tryNext() on an empty stream returns nothing at once and does not wait.
        QCOMPARE(stream.tryNext(), std::optional<int>());
    }

    void silencedWriteReachesNoStream()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        auto stream = Prefs::updates(key, false);
        // A silenced write is dropped for good, not delayed: the first value in the stream is 2.
        Prefs::withoutPropagation([&] { key.set(1); });
        key.set(2);
        QCOMPARE(stream.tryNext(), std::optional(2));
        QCOMPARE(stream.tryNext(), std::optional<int>());
    }

    void streamObserverIsReleasedOnTheGuiThreadAfterTheConsumerStops()
    {
        Key<int> key(QStringLiteral("n"), 0, suite);
        // The suite's reference count shows whether the observer exists, because the observer's
        // copy of the key shares ownership of the suite.
        const long before = suite.use_count();
        auto stream = Prefs::updates(key, false);
        QCOMPARE(suite.use_count(), before + 1); // the observer's copy of the key
        stream.cancel();
        // Unregistration waits for the GUI thread's event loop.
        QCOMPARE(suite.use_count(), before + 1);
        // The retries run the event loop, which lets the queued unregistration happen. The count
        // then falls back to its starting value.
        QTRY_COMPARE_WITH_TIMEOUT(suite.use_count(), before, 2000);
        key.set(1); // reaches no observer of the finished stream
    }
};

QTEST_GUILESS_MAIN(TestPrefsObservation)
#include "tst_prefs_observation.moc"
