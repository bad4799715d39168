/*
 * Exercises tasks, their producers and the executors against a real event loop and a real thread
 * pool. Work starts on the shared pool through runAsync or on the GUI thread through runOnMain, or
 * is completed by hand through a TaskSource where a test has to choose the moment. Results are
 * read either with wait(), which blocks the caller, or by polling with the QTRY macros, which keep
 * the event loop turning for outcomes that must be delivered on the GUI thread. The test functions
 * share no mutable state.
 */
#include "platform/foundation/Executor.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/Task.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The default code 7 is spelled out in the text expected by the "no details" row. Separate calls
// with the same code must give equal errors, since several tests compare a received error with a
// new one.
Error sampleError(int code = 7)
{
    return Error(QStringLiteral("test.Domain"), code, QStringLiteral("Something failed."));
}

// Counts event-loop turns on the GUI thread while alive, to show the loop was never blocked.
class LoopTicker
{
public:
    // The timer belongs to the thread that builds the ticker, so ticks are counted only while that
    // thread runs its event loop.
    LoopTicker()
    {
        // The connection ends with m_timer, which is a member, so the captured pointer can't be
        // used after the ticker is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start(1);
    }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    int m_ticks = 0;
};

} // namespace

// Qt Test finds the private slots by name and runs each as a test; a slot ending in _data runs
// before its namesake and fills the rows that one fetches.
class TestAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorFullDescription_data();
    void errorFullDescription();
    void errorCancellationIsRecognised();
    void resultHoldsValueOrError();

    void runAsyncDeliversValue();
    void runAsyncDeliversError();
    void runAsyncTurnsExceptionIntoError();
    void runAsyncRunsOffTheMainThread();
    void runAsyncBodyReturningTaskIsFlattened();
    void cancelBeforeStartSkipsBody();
    void cooperativeCancellationStopsBody();
    void cancellingFinishedTaskChangesNothing();

    void copiesCompareEqualSeparateTasksDoNot();
    void defaultTaskCountsAsFinishedWithError();

    void onFinishedRunsOnContextThreadThroughEventLoop();
    void onFinishedDroppedWhenContextDestroyed();
    void onFinishedOnWorkerThreadContext();
    void onFinishedInlineRunsAtOnceWhenFinished();

    void thenChainsAndFlattensTasks();
    void thenEndsCancelledWhenContextDestroyed();
    void cancellingThenCancelsSource();

    void runOnMainRunsOnGuiThreadLater();
    void runOnMainFromWorkerThread();
    void isMainThreadDistinguishesThreads();

    void taskSourceFirstCompletionWins();
    void taskSourceAbandonedEndsWithBrokenPromise();
    void taskSourceSeesCancellationRequest();

    void sleepForFinishesAfterDuration();
    void sleepForCancelledEndsPromptly();
    void sleepForKeepsEventLoopTurning();

    void nestedWaitsDoNotDeadlockThePool();
    void waitForTimesOut();
    void whenAllKeepsOrder();
    void whenAllCancelsEveryTask();
};

void TestAsync::errorFullDescription_data()
{
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no details") << sampleError()
                                << QStringLiteral(
                                       "Error Domain=test.Domain Code=7 \"Something failed.\"");
    // The details go in as path and then a, but are expected as a and then path, so the row fails
    // if insertion order leaks into the text.
    QTest::newRow("details in key order")
        << sampleError(2)
               .withInfo(QStringLiteral("path"), QStringLiteral("/x"))
               .withInfo(QStringLiteral("a"), QStringLiteral("1"))
        << QStringLiteral(
               "Error Domain=test.Domain Code=2 \"Something failed.\" UserInfo={a=1, path=/x}");
}

// The short description is the same for each row: code, domain and details must appear only in the
// full one.
void TestAsync::errorFullDescription()
{
    QFETCH(Error, error);
    QFETCH(QString, expected);
    QCOMPARE(error.fullDescription(), expected);
    QCOMPARE(error.localizedDescription(), QStringLiteral("Something failed."));
}

void TestAsync::errorCancellationIsRecognised()
{
    QVERIFY(Error::cancelled().isCancellation());
    QVERIFY(!sampleError().isCancellation());
    QVERIFY(Result<int>(Error::cancelled()).isCancelled());
    QVERIFY(!Result<int>(sampleError()).isCancelled());
}

void TestAsync::resultHoldsValueOrError()
{
    // A string literal must convert straight to the success value, just as a bare Error converts
    // to the failed state below.
    Result<QString> text = "abc";
    QVERIFY(text.hasValue());
    QCOMPARE(*text, QStringLiteral("abc"));
    Result<QString> failed = sampleError();
    QVERIFY(!failed);
    QCOMPARE(failed.error(), sampleError());
    QCOMPARE(failed.valueOr(QStringLiteral("fallback")), QStringLiteral("fallback"));
    Result<void> ok;
    QVERIFY(ok.hasValue());
    QVERIFY(Result<void>(sampleError()).hasError());
}

void TestAsync::runAsyncDeliversValue()
{
    Task<int> task = runAsync([] { return 42; });
    const Result<int> result = task.wait();
    QVERIFY(result.hasValue());
    QCOMPARE(result.value(), 42);
    QVERIFY(task.isFinished());
}

void TestAsync::runAsyncDeliversError()
{
    // The explicit return type is needed: without it the lambda would return a plain Error, and
    // the task would not be a Task<int>.
    Task<int> task = runAsync([]() -> Result<int> { return sampleError(); });
    QCOMPARE(task.wait().error(), sampleError());
}

void TestAsync::runAsyncTurnsExceptionIntoError()
{
    // A body that only throws would be deduced to return void, hence the explicit int. The
    // exception must not escape the pool thread; it arrives as an error that still carries the
    // text "boom".
    Task<int> task = runAsync([]() -> int { throw std::runtime_error("boom"); });
    const Result<int> result = task.wait();
    QVERIFY(result.hasError());
    QCOMPARE(result.error().code(), int(Error::UncaughtException));
    QVERIFY(result.error().localizedDescription().contains(QStringLiteral("boom")));
}

void TestAsync::runAsyncRunsOffTheMainThread()
{
    Task<bool> task = runAsync([] { return !isMainThread() && isSharedExecutorThread(); });
    QCOMPARE(task.wait().value(), true);
    QVERIFY(!isSharedExecutorThread());
}

void TestAsync::runAsyncBodyReturningTaskIsFlattened()
{
    // The body returns a task itself, yet the outer type is Task<QString> and not a task of a
    // task: the outer one finishes with the inner one's result.
    Task<QString> task =
        runAsync([] { return runOnMain([] { return QStringLiteral("from main"); }); });
    // The inner body needs this thread's event loop, which the macro keeps turning while it polls.
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 5000);
    QCOMPARE(task.result()->value(), QStringLiteral("from main"));
}

void TestAsync::cancelBeforeStartSkipsBody()
{
    std::atomic<bool> ran{false};
    // The body is only queued for the event loop, and this function does not return to the loop
    // before cancel(), so the cancellation reliably comes first.
    Task<int> task = runOnMain([&ran] {
        ran = true;
        return 1;
    });
    task.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 5000);
    QVERIFY(task.result()->isCancelled());
    QVERIFY(!ran);
}

void TestAsync::cooperativeCancellationStopsBody()
{
    std::atomic<bool> started{false};
    Task<int> task = runAsync([&started](const CancellationToken &token) -> Result<int> {
        started = true;
        while (!token.isCancellationRequested())
            QThread::yieldCurrentThread();
        return Error::cancelled();
    });
    // Cancelling before the body has started could skip it altogether, and the token loop would go
    // untested. Waiting for the flag makes sure the body is running.
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);
    QVERIFY(!task.isCancelled());
    task.cancel();
    // isCancelled() turns true with the request itself; wait() then collects the result the body
    // returns after noticing its token.
    QVERIFY(task.isCancelled());
    QVERIFY(task.wait().isCancelled());
}

void TestAsync::cancellingFinishedTaskChangesNothing()
{
    Task<int> task = runAsync([] { return 5; });
    QCOMPARE(task.wait().value(), 5);
    // The request comes too late to matter: the stored 5 must not be replaced by a cancellation
    // error.
    task.cancel();
    QCOMPARE(task.result()->value(), 5);
}

void TestAsync::copiesCompareEqualSeparateTasksDoNot()
{
    Task<int> a = Task<int>::fromResult(1);
    Task<int> copy = a;
    // Holds the same value as a but is a task of its own, so equality has to go by identity and
    // not by result.
    Task<int> b = Task<int>::fromResult(1);
    QVERIFY(a == copy);
    QVERIFY(!(a == b));
    QCOMPARE(qHash(a), qHash(copy));
    copy.cancel();
    // Copies share one state, so a request made through copy shows on a. The task had already
    // finished with 1, so this reports the request and not the result.
    QVERIFY(a.isCancelled());
}

void TestAsync::defaultTaskCountsAsFinishedWithError()
{
    // A default task has nothing behind it. It must still answer at once, with InvalidTask,
    // instead of making wait() block forever, and cancel() on it must be harmless.
    Task<int> none;
    QVERIFY(!none.isValid());
    QVERIFY(none.isFinished());
    QCOMPARE(none.wait().error().code(), int(Error::InvalidTask));
    none.cancel();
    QVERIFY(none == Task<int>());
}

void TestAsync::onFinishedRunsOnContextThreadThroughEventLoop()
{
    QObject context;
    Task<int> task = Task<int>::fromResult(3);
    int seen = 0;
    QThread *thread = nullptr;
    // The callback writes plain locals, which is fine because it runs on this same thread, from
    // within the polling below.
    task.onFinished(&context, [&](const Result<int> &result) {
        seen = result.value();
        thread = QThread::currentThread();
    });
    QCOMPARE(seen, 0); // never synchronously, even when finished already
    QTRY_COMPARE_WITH_TIMEOUT(seen, 3, 5000);
    QCOMPARE(thread, QThread::currentThread());
}

void TestAsync::onFinishedDroppedWhenContextDestroyed()
{
    TaskSource<int> source;
    auto *context = new QObject;
    bool called = false;
    source.task().onFinished(context, [&called] { called = true; });
    // A call that never comes can't be waited for. The witness is registered after the doomed
    // callback on the same source, so once it has run, the first one has had its chance too.
    QObject witness;
    bool witnessCalled = false;
    source.task().onFinished(&witness, [&witnessCalled] { witnessCalled = true; });
    delete context;
    source.setValue(1);
    QTRY_VERIFY_WITH_TIMEOUT(witnessCalled, 5000);
    QVERIFY(!called);
}

void TestAsync::onFinishedOnWorkerThreadContext()
{
    QThread worker;
    worker.start();
    QObject context;
    // The context must live on the worker before the callback is registered, because its thread
    // decides where the callback runs. It has no parent, which moveToThread() requires.
    context.moveToThread(&worker);
    std::atomic<QThread *> thread{nullptr};
    runAsync([] { return 1; }).onFinished(&context, [&thread] {
        thread = QThread::currentThread();
    });
    QTRY_VERIFY_WITH_TIMEOUT(thread.load() != nullptr, 5000);
    QCOMPARE(thread.load(), &worker);
    // The thread has to be stopped and joined before worker goes out of scope: destroying a
    // QThread that is still running aborts the program.
    worker.quit();
    worker.wait();
}

void TestAsync::onFinishedInlineRunsAtOnceWhenFinished()
{
    // With no context there is no event loop in between: the callback has run by the time
    // onFinishedInline() returns. It may take the result or no argument at all.
    int seen = 0;
    Task<int>::fromValue(4).onFinishedInline(
        [&seen](const Result<int> &result) { seen = result.value(); });
    QCOMPARE(seen, 4);
    bool called = false;
    Task<void>::fromValue().onFinishedInline([&called] { called = true; });
    QVERIFY(called);
}

void TestAsync::thenChainsAndFlattensTasks()
{
    QObject context;
    Task<int> first = runAsync([] { return 20; });
    // The continuation doubles 20 to 40 and returns a new task that adds 2, giving "42". As with
    // runAsync, the returned task is flattened, so second finishes only when that inner task does.
    Task<QString> second = first.then(&context, [](const Result<int> &r) {
        const int doubled = r.value() * 2;
        return runAsync([doubled] { return QString::number(doubled + 2); });
    });
    Task<void> third = second.then(&context, [](const Result<QString> &) {});
    QTRY_VERIFY_WITH_TIMEOUT(third.isFinished(), 5000);
    QCOMPARE(second.result()->value(), QStringLiteral("42"));
    QVERIFY(third.result()->hasValue());
}

void TestAsync::thenEndsCancelledWhenContextDestroyed()
{
    TaskSource<int> source;
    auto *context = new QObject;
    // The continuation can no longer run once its context is gone, but the task it was to produce
    // must still finish, as cancelled, or whoever waits on it would hang.
    Task<int> next = source.task().then(context, [](const Result<int> &r) { return r.value(); });
    delete context;
    source.setValue(1);
    QTRY_VERIFY_WITH_TIMEOUT(next.isFinished(), 5000);
    QVERIFY(next.result()->isCancelled());
}

void TestAsync::cancellingThenCancelsSource()
{
    QObject context;
    TaskSource<int> source;
    Task<int> next = source.task().then(&context, [](const Result<int> &r) { return r; });
    // The request travels up the chain to the producer, who would otherwise go on working for a
    // result nobody wants.
    next.cancel();
    QVERIFY(source.isCancellationRequested());
}

void TestAsync::runOnMainRunsOnGuiThreadLater()
{
    bool ran = false;
    Task<QThread *> task = runOnMain([&ran] {
        ran = true;
        return QThread::currentThread();
    });
    QVERIFY(!ran);
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 5000);
    QCOMPARE(task.result()->value(), QThread::currentThread());
}

void TestAsync::runOnMainFromWorkerThread()
{
    // The pool thread blocks until the GUI thread has run the inner body, so this thread must keep
    // its event loop turning meanwhile.
    Task<bool> outer = runAsync([] { return runOnMain([] { return isMainThread(); }).wait(); });
    QTRY_VERIFY_WITH_TIMEOUT(outer.isFinished(), 5000);
    QCOMPARE(outer.result()->value(), true);
}

void TestAsync::isMainThreadDistinguishesThreads()
{
    QVERIFY(isMainThread());
    QCOMPARE(runAsync([] { return isMainThread(); }).wait().value(), false);
}

void TestAsync::taskSourceFirstCompletionWins()
{
    TaskSource<int> source;
    // Each setter returns whether it was the one that completed the task; the two later ones must
    // return false and leave the 1 in place.
    QVERIFY(source.setValue(1));
    QVERIFY(!source.setError(sampleError()));
    QVERIFY(!source.setCancelled());
    QCOMPARE(source.task().wait().value(), 1);
}

void TestAsync::taskSourceAbandonedEndsWithBrokenPromise()
{
    Task<int> task;
    {
        TaskSource<int> source;
        task = source.task();
        // Completion belongs to all copies of a source together: only when the last of them is
        // destroyed without a result does the task end with BrokenPromise. It must have done so by
        // the closing brace, with no event loop turn.
        TaskSource<int> copy = source;
        Q_UNUSED(copy);
    }
    QVERIFY(task.isFinished());
    QCOMPARE(task.result()->error().code(), int(Error::BrokenPromise));
}

void TestAsync::taskSourceSeesCancellationRequest()
{
    TaskSource<void> source;
    bool callbackRan = false;
    // The source is given the registration to keep, so the callback is still in place when the
    // cancellation comes. It runs inside cancel(), as the check right after shows.
    source.keepCancellationRegistration(
        source.token().onCancel([&callbackRan] { callbackRan = true; }));
    source.task().cancel();
    QVERIFY(source.isCancellationRequested());
    QVERIFY(callbackRan);
    QVERIFY(!source.isFinished()); // cooperative: only the producer ends it
    source.setCancelled();
    QVERIFY(source.task().result()->isCancelled());
}

void TestAsync::sleepForFinishesAfterDuration()
{
    QElapsedTimer clock;
    clock.start();
    Task<void> sleep = sleepFor(50ms);
    QVERIFY(!sleep.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(sleep.isFinished(), 5000);
    QVERIFY(sleep.result()->hasValue());
    // The bound of 45 leaves 5 ms for a timer that fires slightly early. There is no tight upper
    // bound, since a loaded machine may be late.
    QVERIFY2(clock.elapsed() >= 45, qPrintable(QString::number(clock.elapsed())));
}

void TestAsync::sleepForCancelledEndsPromptly()
{
    // An hour is far beyond any test timeout, so a finished task here can only come from the
    // cancellation.
    Task<void> sleep = sleepFor(std::chrono::hours(1));
    QCoreApplication::processEvents(); // let the timer be created on this thread
    sleep.cancel();
    QVERIFY(sleep.isFinished());
    QVERIFY(sleep.result()->isCancelled());

    // Cancelled from another thread before the timer even exists.
    Task<void> other = sleepFor(std::chrono::hours(1));
    runAsync([other] { other.cancel(); }).wait();
    QVERIFY(other.result()->isCancelled());
}

void TestAsync::sleepForKeepsEventLoopTurning()
{
    LoopTicker ticker;
    Task<void> sleep = sleepFor(100ms);
    QTRY_VERIFY_WITH_TIMEOUT(sleep.isFinished(), 5000);
    // A 1 ms timer could tick up to about 100 times in 100 ms; asking for just more than 3
    // tolerates a slow machine but still catches a blocked loop.
    QVERIFY2(ticker.ticks() > 3, qPrintable(QString::number(ticker.ticks())));
}

void TestAsync::nestedWaitsDoNotDeadlockThePool()
{
    // More outer tasks than pool threads, each blocking on an inner task: without lending the
    // thread back to the pool this would deadlock.
    const int outerCount = sharedExecutor()->maxThreadCount() * 3;
    QList<Task<int>> outer;
    for (int i = 0; i < outerCount; ++i) {
        // Three levels deep: the innermost returns i, the middle waits for it and adds 1, and the
        // outer waits for that, so task 4 gives 5.
        outer << runAsync([i] {
            Task<int> inner =
                runAsync([i] { return runAsync([i] { return i; }).wait().value() + 1; });
            return inner.wait().value();
        });
    }
    Task<QList<Result<int>>> all = whenAll(outer);
    // The time limit turns a deadlock into a failed check instead of a hung run.
    const auto results = all.waitFor(20s);
    QVERIFY(results.has_value());
    for (int i = 0; i < outerCount; ++i)
        QCOMPARE(results->value().at(i).value(), i + 1);
}

void TestAsync::waitForTimesOut()
{
    TaskSource<int> source;
    // An empty optional means that time ran out, which differs from a finished task holding an
    // error. The source stays usable and can still be completed.
    QVERIFY(!source.task().waitFor(10ms).has_value());
    source.setValue(2);
    QCOMPARE(source.task().waitFor(10ms)->value(), 2);
}

void TestAsync::whenAllKeepsOrder()
{
    TaskSource<int> slow;
    Task<int> fast = Task<int>::fromResult(1);
    Task<int> failing = Task<int>::fromResult(sampleError());
    // The task that finishes last is put first, so results in order of completion would fail. One
    // failure does not fail the group: its error sits in its own slot of a successful list.
    Task<QList<Result<int>>> all = whenAll(QList<Task<int>>{slow.task(), fast, failing});
    QVERIFY(!all.isFinished());
    slow.setValue(0);
    QVERIFY(all.isFinished());
    const QList<Result<int>> results = all.result()->value();
    QCOMPARE(results.size(), 3);
    QCOMPARE(results[0].value(), 0);
    QCOMPARE(results[1].value(), 1);
    QCOMPARE(results[2].error(), sampleError());
    // With no tasks there is nothing to trigger completion later, so an empty list has to finish
    // at once.
    QVERIFY(whenAll(QList<Task<int>>()).isFinished());
}

void TestAsync::whenAllCancelsEveryTask()
{
    TaskSource<int> a;
    TaskSource<int> b;
    Task<QList<Result<int>>> all = whenAll(QList<Task<int>>{a.task(), b.task()});
    // Nothing has completed yet, so both producers can only have learned of this through the
    // combined task.
    all.cancel();
    QVERIFY(a.isCancellationRequested());
    QVERIFY(b.isCancellationRequested());
}

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
