/*
 * Tests the progress models, the sleepers that time an estimate, and the bridge that follows a
 * separate Progress object. Models are driven through started(), ended() and reset(), and read
 * through fractionCompleted(), where an empty optional means that no fraction is known. Work that
 * takes time comes back as a Task, so the tests check whether it is finished at once or let the
 * event loop run until it is. Elapsed times are checked against a lower bound, and the generous
 * timeouts only limit how long a failing test waits.
 */
#include "asyncbuttons/Progress.h"
#include "asyncbuttons/TaskProgress.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>

using asyncbuttons::DiscreteProgress;
using asyncbuttons::DurationSleeper;
using asyncbuttons::EstimatedProgress;
using asyncbuttons::IndeterminateProgress;
using asyncbuttons::NanosecondsSleeper;
using asyncbuttons::NSProgressBridge;
using asyncbuttons::Progress;
using platform::CancellationSource;
using platform::Task;

// Lets the optional travel in a QVariant, which is how a test table stores its columns.
Q_DECLARE_METATYPE(std::optional<double>)

class TestTaskProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot ending in "_data" first and then runs the slot of the same name once
    // for each row.
    void discreteFraction_data();
    void discreteFraction();
    void discreteResetGoesToZero();
    void indeterminateNeverHasFraction();
    void estimateStartsAtZero();
    void estimateClimbsToStopAndRests();
    void endedJumpsToOneAndLingers();
    void cancelledEstimateStopsClimbing();
    void negativeNanosecondsAreRefused();
    void nanosecondsSleeperWaits();
    void nanosecondsSleeperRefusesOverflow_data();
    void nanosecondsSleeperRefusesOverflow();
    void sleeperFailsAtOnceWhenCancelled();
    void durationSleeperWaits();
    void foundationProgressCounts_data();
    void foundationProgressCounts();
    void bridgeFollowsProgress();
    void bridgeResetStopsFollowing();
    void bridgeReadsChangesFromOtherThreads();
};

void TestTaskProgress::discreteFraction_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("completed");
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::newRow("one of four") << qint64(4) << qint64(1) << std::optional(0.25);
    QTest::newRow("none done") << qint64(4) << qint64(0) << std::optional(0.0);
    QTest::newRow("all done") << qint64(4) << qint64(4) << std::optional(1.0);
    // 6 / 4 would be 1.5, so the fraction is held at 1.0. In the next row -2 / 4 is held at 0.0.
    QTest::newRow("more than the total is clamped") << qint64(4) << qint64(6) << std::optional(1.0);
    QTest::newRow("negative count is clamped") << qint64(4) << qint64(-2) << std::optional(0.0);
    // With a total of zero or less there is nothing to divide by, so the result is empty whatever
    // the completed count is. That differs from 0.0, which means a known total with nothing done.
    QTest::newRow("total of zero has no fraction")
        << qint64(0) << qint64(0) << std::optional<double>();
    QTest::newRow("total of zero with work done")
        << qint64(0) << qint64(3) << std::optional<double>();
    QTest::newRow("negative total has no fraction")
        << qint64(-5) << qint64(1) << std::optional<double>();
}

void TestTaskProgress::discreteFraction()
{
    QFETCH(qint64, total);
    QFETCH(qint64, completed);
    QFETCH(std::optional<double>, fraction);
    DiscreteProgress progress(total);
    progress.setCompletedUnitCount(completed);
    QCOMPARE(progress.fractionCompleted(), fraction);
}

void TestTaskProgress::discreteResetGoesToZero()
{
    DiscreteProgress progress(4);
    progress.setCompletedUnitCount(1);
    // The spy is made after the count was set, so it sees the signals of reset() alone: exactly
    // one.
    QSignalSpy changes(&progress, &asyncbuttons::TaskProgress::changed);
    progress.reset();
    QCOMPARE(progress.completedUnitCount(), 0);
    QCOMPARE(progress.fractionCompleted(), std::optional(0.0));
    QCOMPARE(changes.count(), 1);
}

void TestTaskProgress::indeterminateNeverHasFraction()
{
    IndeterminateProgress progress;
    QCOMPARE(progress.fractionCompleted(), std::optional<double>());
    progress.reset();
    // With nothing to wait for, the task is already finished when started() returns.
    QVERIFY(progress.started().isFinished());
    QCOMPARE(progress.fractionCompleted(), std::optional<double>());
}

void TestTaskProgress::estimateStartsAtZero()
{
    EstimatedProgress progress(std::uint64_t(1'000'000'000));
    QCOMPARE(progress.fractionCompleted(), std::optional(0.0));
}

void TestTaskProgress::estimateClimbsToStopAndRests()
{
    // 100 ms in all: each step waits 0.85 ms, so the estimate reaches its stop within the bound.
    EstimatedProgress progress(std::chrono::milliseconds(100));
    const Task<void> started = progress.started();
    // started() does not wait for the climb, which goes on in estimateTask().
    QVERIFY(started.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(progress.estimateTask().isFinished(), 10000);
    // The tolerance leaves room for rounding. The estimate rests at stop() and leaves the jump to
    // 1.0 to ended().
    QVERIFY(std::abs(*progress.fractionCompleted() - EstimatedProgress::stop()) < 1e-9);
    // A value here means that the climb ran to its end and was not cancelled.
    QVERIFY(progress.estimateTask().result()->hasValue());
}

void TestTaskProgress::endedJumpsToOneAndLingers()
{
    // With a minute to go, the estimate cannot get near 1.0 during the test, so the jump must come
    // from ended().
    EstimatedProgress progress(std::chrono::seconds(60));
    progress.started();
    QElapsedTimer clock;
    // The clock starts before ended() is called, so the whole time of lingering is measured.
    clock.start();
    const Task<void> ended = progress.ended();
    QCOMPARE(progress.fractionCompleted(), std::optional(1.0));
    // The fraction is 1.0 at once, but the task stays open for a while, so whoever waits for it
    // leaves the full progress visible for that time.
    QVERIFY(!ended.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(ended.isFinished(), 5000);
    QVERIFY(clock.elapsed() >= 90);
    QVERIFY(ended.result()->hasValue());
}

void TestTaskProgress::cancelledEstimateStopsClimbing()
{
    // A run that ends before the estimate finished: no step may add to the final 1.0.
    EstimatedProgress progress(std::chrono::seconds(60));
    progress.started();
    // Waits for the first step, so that ended() interrupts a climb under way. The second condition
    // ends the wait if the estimate stops early, and the checks below then fail.
    QTRY_VERIFY_WITH_TIMEOUT(
        *progress.fractionCompleted() > 0.0 || progress.estimateTask().isFinished(), 10000);
    const Task<void> ended = progress.ended();
    QTRY_VERIFY_WITH_TIMEOUT(ended.isFinished(), 5000);
    // The estimate must have finished before the fraction is read again. Otherwise a late step
    // could still come after the comparison.
    QTRY_VERIFY_WITH_TIMEOUT(progress.estimateTask().isFinished(), 5000);
    QCOMPARE(progress.fractionCompleted(), std::optional(1.0));
    QVERIFY(progress.estimateTask().result()->isCancelled());
}

void TestTaskProgress::negativeNanosecondsAreRefused()
{
    // Only negative counts are refused: zero is a valid duration and still starts at 0.0.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, EstimatedProgress::fromNanoseconds(-1));
    QCOMPARE(EstimatedProgress::fromNanoseconds(0)->fractionCompleted(), std::optional(0.0));
}

void TestTaskProgress::nanosecondsSleeperWaits()
{
    NanosecondsSleeper sleeper(200'000'000);
    QElapsedTimer clock;
    clock.start();
    // The sleeper holds the whole time and sleep() takes a share of it: 0.5 of 200,000,000 ns is
    // 100 ms. The bound of 90 below allows for a timer that fires slightly early.
    const Task<void> sleep = sleeper.sleep(0.5, {});
    QTRY_VERIFY_WITH_TIMEOUT(sleep.isFinished(), 5000);
    QVERIFY(clock.elapsed() >= 90);
    QVERIFY(sleep.result()->hasValue());
}

void TestTaskProgress::nanosecondsSleeperRefusesOverflow_data()
{
    QTest::addColumn<double>("fraction");
    QTest::newRow("not a number") << std::nan("");
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    // Twice the largest 64-bit count cannot be held in 64 bits, and -1.0 would give a negative
    // count.
    QTest::newRow("beyond the count's range") << 2.0;
    QTest::newRow("far below zero") << -1.0;
}

void TestTaskProgress::nanosecondsSleeperRefusesOverflow()
{
    QFETCH(double, fraction);
    NanosecondsSleeper sleeper(std::numeric_limits<std::uint64_t>::max());
    const Task<void> sleep = sleeper.sleep(fraction, {});
    // The refusal is there when sleep() returns, before any timer could run.
    QVERIFY(sleep.isFinished());
    QVERIFY(sleep.result()->hasError());
    // A cancelled sleep also ends without a value, so this makes sure that the refusal is reported
    // as an error of its own.
    QVERIFY(!sleep.result()->isCancelled());
}

void TestTaskProgress::sleeperFailsAtOnceWhenCancelled()
{
    NanosecondsSleeper sleeper(60'000'000'000ULL);
    CancellationSource cancellation;
    const Task<void> sleep = sleeper.sleep(1.0, cancellation.token());
    QVERIFY(!sleep.isFinished());
    cancellation.cancel();
    // No event is processed after cancel(), so cancelling has to finish the task directly and not
    // on a later turn of the loop.
    QVERIFY(sleep.isFinished());
    QVERIFY(sleep.result()->isCancelled());
}

void TestTaskProgress::durationSleeperWaits()
{
    DurationSleeper sleeper(std::chrono::milliseconds(200));
    // The duration is given in milliseconds and must come back as the same length in nanoseconds.
    QCOMPARE(sleeper.duration(), std::chrono::nanoseconds(std::chrono::milliseconds(200)));
    QElapsedTimer clock;
    clock.start();
    const Task<void> sleep = sleeper.sleep(0.5, {});
    QTRY_VERIFY_WITH_TIMEOUT(sleep.isFinished(), 5000);
    QVERIFY(clock.elapsed() >= 90);
}

void TestTaskProgress::foundationProgressCounts_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("completed");
    QTest::addColumn<bool>("indeterminate");
    QTest::addColumn<double>("fraction");
    QTest::newRow("unknown total") << qint64(-1) << qint64(3) << true << 0.0;
    QTest::newRow("unknown completion") << qint64(10) << qint64(-1) << true << 0.0;
    // Zero of zero is indeterminate, but two of zero is not, although both give 0.0. A negative
    // total or count is indeterminate too.
    QTest::newRow("nothing of nothing") << qint64(0) << qint64(0) << true << 0.0;
    QTest::newRow("some of nothing") << qint64(0) << qint64(2) << false << 0.0;
    QTest::newRow("four of ten") << qint64(10) << qint64(4) << false << 0.4;
    // 12 / 10 would be 1.2 and is held at 1.0.
    QTest::newRow("more than all") << qint64(10) << qint64(12) << false << 1.0;
}

void TestTaskProgress::foundationProgressCounts()
{
    QFETCH(qint64, total);
    QFETCH(qint64, completed);
    QFETCH(bool, indeterminate);
    QFETCH(double, fraction);
    Progress progress(total);
    progress.setCompletedUnitCount(completed);
    QCOMPARE(progress.isIndeterminate(), indeterminate);
    QCOMPARE(progress.fractionCompleted(), fraction);
}

void TestTaskProgress::bridgeFollowsProgress()
{
    NSProgressBridge bridge;
    QCOMPARE(bridge.fractionCompleted(), std::optional<double>());
    auto progress = std::make_shared<Progress>(-1);
    bridge.setNsProgress(progress);
    QCoreApplication::processEvents();
    // Progress itself gives 0.0 for an unknown total, but the bridge turns the indeterminate state
    // into an empty optional.
    QCOMPARE(bridge.fractionCompleted(), std::optional<double>());
    progress->setTotalUnitCount(10);
    progress->setCompletedUnitCount(4);
    // Changes reach the bridge on a later turn of the event loop, not at once.
    QCOMPARE(bridge.fractionCompleted(), std::optional<double>());
    QTRY_COMPARE_WITH_TIMEOUT(bridge.fractionCompleted(), std::optional(0.4), 5000);
}

void TestTaskProgress::bridgeResetStopsFollowing()
{
    NSProgressBridge bridge;
    auto progress = std::make_shared<Progress>(10);
    progress->setCompletedUnitCount(5);
    bridge.setNsProgress(progress);
    QTRY_COMPARE_WITH_TIMEOUT(bridge.fractionCompleted(), std::optional(0.5), 5000);
    progress->setCompletedUnitCount(6);
    // The reading of that change is still queued when the bridge lets go.
    bridge.reset();
    // The bridge lets go of the object at once. The two checks that follow cover the reading
    // already queued and a change made after the reset.
    QCOMPARE(bridge.nsProgress(), nullptr);
    QCoreApplication::processEvents();
    QCOMPARE(bridge.fractionCompleted(), std::optional<double>());
    progress->setCompletedUnitCount(8);
    QCoreApplication::processEvents();
    QCOMPARE(bridge.fractionCompleted(), std::optional<double>());
}

void TestTaskProgress::bridgeReadsChangesFromOtherThreads()
{
    NSProgressBridge bridge;
    auto progress = std::make_shared<Progress>(100);
    bridge.setNsProgress(progress);
    // The lambda holds its own shared pointer, so the Progress lives as long as the thread may
    // still use it.
    std::unique_ptr<QThread> worker(QThread::create([progress] {
        for (int i = 1; i <= 100; ++i)
            progress->setCompletedUnitCount(i);
    }));
    worker->start();
    // The bridge may miss values in between, so only the last one, 100 of 100, is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.fractionCompleted(), std::optional(1.0), 5000);
    // A QThread must not be destroyed while it runs, so the thread is joined before the pointer
    // deletes it.
    worker->wait();
}

// Timers and queued calls need an event loop but no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestTaskProgress)
#include "tst_taskprogress.moc"
