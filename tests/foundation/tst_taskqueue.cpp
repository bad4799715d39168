/*
 * Checks that TaskQueue runs asynchronous operations one at a time and in order, where an
 * operation counts as finished only once the task it returned has finished. The tests enqueue
 * operations that write to a shared EventLog, call flush() for a task that ends after the earlier
 * operations, and then compare the log. They wait with the QTRY macros, which keep the main
 * thread's event loop running while they poll; operations that use a timer or the main thread
 * depend on that. Logs and counters are captured by reference, so they have to outlive the
 * operations.
 */
#include "platform/foundation/Executor.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskQueue.h"

#include <QMutex>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A log that operations on pool threads append to.
class EventLog
{
public:
    void add(const QString &entry)
    {
        QMutexLocker locker(&m_mutex);
        m_entries << entry;
    }
    QStringList entries() const
    {
        // Hands out a copy made under the lock, so a test can inspect it while operations go on
        // appending.
        QMutexLocker locker(&m_mutex);
        return m_entries;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_entries;
};

// Builds an operation that logs and returns an already finished task, so it never suspends the
// queue. The entry is copied into the operation, but the log is only referenced.
TaskQueue::Operation record(EventLog &log, const QString &entry)
{
    return [&log, entry] {
        log.add(entry);
        return Task<void>::fromResult(Result<void>());
    };
}

} // namespace

class TestTaskQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operationsRunInOrderEvenWhenFirstSuspends();
    void flushReturnsAfterEarlierOperationsFinished();
    void flushOnIdleQueueReturns();
    void disposalStillRunsBufferedOperations();
    void enqueueFromManyThreadsRunsOneAtATime();
    void failingOperationsDoNotStallTheQueue_data();
    void failingOperationsDoNotStallTheQueue();
    void operationWaitingForMainThreadHoldsQueue();
};

void TestTaskQueue::operationsRunInOrderEvenWhenFirstSuspends()
{
    TaskQueue queue;
    EventLog log;
    // The operations capture copies of this source while the test completes its own, so the copies
    // have to share one state.
    TaskSource<void> firstDone;
    queue.enqueue([&log, firstDone] {
        log.add(QStringLiteral("1 start"));
        return firstDone.task();
    });
    queue.enqueue([&log, firstDone] {
        // Puts the outcome into the log text itself: if the queue started this operation too
        // early, the final comparison would show "2 during 1".
        log.add(firstDone.isFinished() ? QStringLiteral("2 after 1")
                                       : QStringLiteral("2 during 1"));
        return Task<void>::fromResult(Result<void>());
    });
    queue.enqueue(record(log, QStringLiteral("3")));
    Task<void> flushed = queue.flush();

    // Once the first entry is there, the first operation has started and is held by its unfinished
    // task, so the flush must still be pending.
    QTRY_COMPARE_WITH_TIMEOUT(log.entries(), QStringList{QStringLiteral("1 start")}, 5000);
    QVERIFY(!flushed.isFinished());
    // Logged before the source completes. The other way round, a pool thread could write the
    // second operation's entry first.
    log.add(QStringLiteral("1 end"));
    firstDone.setValue();

    QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), 5000);
    QCOMPARE(log.entries(), (QStringList{QStringLiteral("1 start"), QStringLiteral("1 end"),
                                         QStringLiteral("2 after 1"), QStringLiteral("3")}));
}

void TestTaskQueue::flushReturnsAfterEarlierOperationsFinished()
{
    TaskQueue queue;
    EventLog log;
    queue.enqueue(record(log, QStringLiteral("1")));
    queue.enqueue(record(log, QStringLiteral("2")));
    // The third operation suspends on a timer of the GUI thread before it ends.
    queue.enqueue(
        [&log] { return sleepFor(30ms).then(nullptr, [&log] { log.add(QStringLiteral("3")); }); });
    // The position of this call matters: the flush covers the three operations above and not the
    // one enqueued next.
    Task<void> flushed = queue.flush();
    queue.enqueue(record(log, QStringLiteral("after flush")));

    QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), 5000);
    const QStringList atFlush = log.entries();
    // Only the first three entries are compared, because the fourth operation may already have run
    // by the time polling notices the flush.
    QCOMPARE(atFlush.mid(0, 3),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    QTRY_COMPARE_WITH_TIMEOUT(log.entries().size(), 4, 5000);
    QCOMPARE(log.entries().last(), QStringLiteral("after flush"));
}

void TestTaskQueue::flushOnIdleQueueReturns()
{
    TaskQueue queue;
    Task<void> flushed = queue.flush();
    QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), 5000);
    // Finishing is not enough; the flush must end with a value and not an error.
    QVERIFY(flushed.result()->hasValue());
    // Once more after it went idle again.
    Task<void> again = queue.flush();
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), 5000);
}

void TestTaskQueue::disposalStillRunsBufferedOperations()
{
    EventLog log;
    TaskSource<void> gate;
    auto queue = std::make_unique<TaskQueue>();
    queue->enqueue([&log, gate] {
        log.add(QStringLiteral("1"));
        return gate.task();
    });
    queue->enqueue(record(log, QStringLiteral("2")));
    queue->enqueue(record(log, QStringLiteral("3")));
    // Waits until the first operation is held at the gate, so the other two are still buffered
    // when the queue is destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(log.entries().size(), 1, 5000);
    // The gate opens only after this line, on the same thread. A destructor that waited for the
    // buffered operations would therefore hang here.
    queue.reset();
    gate.setValue();
    QTRY_COMPARE_WITH_TIMEOUT(
        log.entries(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}),
        5000);
}

void TestTaskQueue::enqueueFromManyThreadsRunsOneAtATime()
{
    TaskQueue queue;
    EventLog log;
    // Counts the operations currently inside their body. fetch_add returns the previous value, so
    // anything but 0 means another one was already running, and that is recorded as an overlap.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    constexpr int producers = 4;
    constexpr int perProducer = 50;
    QList<Task<void>> producing;
    for (int p = 0; p < producers; ++p) {
        // The loop index is captured by value because the loop moves on while the producer runs on
        // another thread.
        producing << runAsync([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue.enqueue([&, p, i] {
                    if (running.fetch_add(1) != 0)
                        ++overlaps;
                    log.add(QStringLiteral("%1:%2").arg(p).arg(i));
                    running.fetch_sub(1);
                    return Task<void>::fromResult(Result<void>());
                });
            }
        });
    }
    // Every enqueue has to be done before flush() is called; otherwise the flush would cover only
    // part of the 4 * 50 = 200 operations.
    QVERIFY(whenAll(producing).waitFor(10s).has_value());
    Task<void> flushed = queue.flush();
    QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), 10000);

    const QStringList entries = log.entries();
    QCOMPARE(entries.size(), producers * perProducer);
    QCOMPARE(overlaps.load(), 0);
    // Each producer's operations keep their relative order.
    for (int p = 0; p < producers; ++p) {
        // Producers may interleave, so order is checked separately for each. For p = 2 the entries
        // starting with "2:" must read 2:0, 2:1 and so on up to 2:49.
        int expected = 0;
        for (const QString &entry : entries) {
            if (entry.startsWith(QString::number(p) + QLatin1Char(':'))) {
                QCOMPARE(entry, QStringLiteral("%1:%2").arg(p).arg(expected));
                ++expected;
            }
        }
        // Catches entries missing at the end, which the loop above would not notice.
        QCOMPARE(expected, perProducer);
    }
}

void TestTaskQueue::failingOperationsDoNotStallTheQueue_data()
{
    // The number selects a branch of the switch in the test; 3 has no case of its own and lands in
    // default.
    QTest::addColumn<int>("kind");
    QTest::newRow("operation throws") << 0;
    QTest::newRow("operation returns a default task") << 1;
    QTest::newRow("operation's task fails") << 2;
    QTest::newRow("empty operation") << 3;
}

void TestTaskQueue::failingOperationsDoNotStallTheQueue()
{
    QFETCH(int, kind);
    TaskQueue queue;
    EventLog log;
    switch (kind) {
    case 0:
        // The return type is spelled out because a body that only throws would be deduced as
        // returning void.
        queue.enqueue([]() -> Task<void> { throw std::runtime_error("cannot start"); });
        break;
    case 1:
        queue.enqueue([] { return Task<void>(); });
        break;
    case 2:
        // Here the operation starts normally and the error arrives later, through the task it
        // returned.
        queue.enqueue([] {
            return runAsync([]() -> Result<void> {
                return Error(QStringLiteral("t"), 1, QStringLiteral("no"));
            });
        });
        break;
    default:
        queue.enqueue(TaskQueue::Operation());
        break;
    }
    queue.enqueue(record(log, QStringLiteral("next")));
    Task<void> flushed = queue.flush();
    QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), 5000);
    // The failing operations log nothing, so the single entry shows that the queue moved on and
    // ran the next one.
    QCOMPARE(log.entries(), QStringList{QStringLiteral("next")});
}

void TestTaskQueue::operationWaitingForMainThreadHoldsQueue()
{
    // Like a synchronisation that writes on the GUI thread and only then lets the queue go on.
    TaskQueue queue;
    EventLog log;
    queue.enqueue([&log] {
        // The operation returns before the main thread has written. If the queue did not wait for
        // the returned task, "next" could come first.
        return runOnMain([&log] {
            // A failed QVERIFY returns from this lambda, so the entry below would be missing and
            // the final comparison would fail as well.
            QVERIFY(isMainThread());
            log.add(QStringLiteral("main write"));
        });
    });
    queue.enqueue(record(log, QStringLiteral("next")));
    Task<void> flushed = queue.flush();
    // Polling lets the main thread process the posted call. A plain blocking wait here would keep
    // that call, and with it the flush, from ever finishing.
    QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), 5000);
    QCOMPARE(log.entries(), (QStringList{QStringLiteral("main write"), QStringLiteral("next")}));
}

QTEST_GUILESS_MAIN(TestTaskQueue)
#include "tst_taskqueue.moc"
