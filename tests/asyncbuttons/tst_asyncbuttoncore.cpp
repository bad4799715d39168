/*
 * Drives AsyncButtonCore, which runs one asynchronous action per accepted press and shows it as a
 * state that goes from idle to started to ended. Each test gives the core a recording progress
 * and, except where the action throws, an action settled by hand, so the test decides when a step
 * finishes. A run goes through reset, started, the action and ended, and takes these steps from
 * the event loop, not inside press(). The tests therefore wait for work.runs to rise before they
 * settle work.current, and wait again for the final state.
 */
#include "asyncbuttons/AsyncButtonCore.h"

#include "RecordingProgress.h"

#include <QSignalSpy>
#include <QTest>

using asyncbuttons::AsyncButtonCore;
using asyncbuttons::AsyncButtonState;
using platform::Error;
using platform::Task;

namespace {

// The first two arguments are the same for every error, so the tests tell failures apart by
// message alone.
Error failure(const QString &message)
{
    return Error(QStringLiteral("test"), 7, message);
}

} // namespace

class TestAsyncButtonCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateIsStartedBeforeTheBodyRuns();
    void doublePressStartsOneRun();
    void runCallsHooksInOrder();
    void successLeavesErrorsAlone();
    void failuresAreCountedAndLastKept();
    void failureIsRecordedBeforeEndedFinishes();
    void cancelWhileIdle_data();
    void cancelWhileIdle();
    void cancelReachesTheAction();
    void cancelBeforeTheActionStartsStillRunsIt();
    void disabledIgnoresPresses();
    void runOutlivesItsOwner();
    void actionThatThrowsCountsAsFailure();
    void pressAfterEndStartsAgainWithSameProgress();
};

void TestAsyncButtonCore::stateIsStartedBeforeTheBodyRuns()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    // press() changes the state before it returns, while the hooks and the action wait for the
    // event loop. That is why the state can be compared directly here and calls is still empty.
    QCOMPARE(core->state().kind(), AsyncButtonState::Kind::Started);
    QVERIFY(core->isLoading());
    QVERIFY(progress->calls.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
}

void TestAsyncButtonCore::doublePressStartsOneRun()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    // Keeps the first run's state to compare with, and its task, so that the test can also check
    // that the ignored presses did not cancel it.
    const auto first = core->state();
    // At this point work.runs is still 0, so the started state alone has to block the press.
    core->press();
    QCOMPARE(core->state(), first);
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    // The same press again, now with the action in progress, which is the other moment when a
    // second run could slip in.
    core->press();
    QCOMPARE(core->state(), first);
    QVERIFY(!first.task()->isCancelled());
    work.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    QCOMPARE(work.runs, 1);
    QCOMPARE(progress->calls, (QStringList{"reset", "started", "ended"}));
}

void TestAsyncButtonCore::runCallsHooksInOrder()
{
    auto progress = std::make_shared<RecordingProgress>();
    // With both holds set, started() and ended() stay unfinished until the test settles
    // startedSource and endedSource, so the run can be inspected at each stop.
    progress->holdStarted = true;
    progress->holdEnded = true;
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    QTRY_COMPARE_WITH_TIMEOUT(progress->calls, (QStringList{"reset", "started"}), 5000);
    // The action waits for started() to finish; presses are ignored meanwhile.
    core->press();
    QCOMPARE(work.runs, 0);
    progress->startedSource->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    // The action finishes, but the run then stops in the held ended() call: calls grows from 2 to
    // 3 entries while the button still counts as loading.
    work.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(progress->calls.size(), 3, 5000);
    QCOMPARE(progress->calls.last(), QStringLiteral("ended"));
    // The state turns ended only once ended() is done.
    QVERIFY(core->isLoading());
    progress->endedSource->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
}

void TestAsyncButtonCore::successLeavesErrorsAlone()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    // The first run fails on purpose, so that there is a count of 1 and an error which the
    // successful second run could wrongly clear.
    work.current->setError(failure(QStringLiteral("first")));
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    core->press();
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 2, 5000);
    work.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    QCOMPARE(core->errorCount(), 1);
    QCOMPARE(core->lastError()->localizedDescription(), QStringLiteral("first"));
}

void TestAsyncButtonCore::failuresAreCountedAndLastKept()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    // A spy records only signals emitted after its creation, so it has to exist before the first
    // failure.
    QSignalSpy errors(core.get(), &AsyncButtonCore::errorChanged);
    for (int i = 1; i <= 3; ++i) {
        core->press();
        // runs keeps growing across presses. Waiting for it to reach i shows that this press has
        // called the action, so the error below settles the current run and not the one before.
        QTRY_COMPARE_WITH_TIMEOUT(work.runs, i, 5000);
        work.current->setError(failure(QStringLiteral("failure %1").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    }
    QCOMPARE(core->errorCount(), 3);
    QCOMPARE(core->lastError()->localizedDescription(), QStringLiteral("failure 3"));
    QCOMPARE(errors.count(), 3);
}

void TestAsyncButtonCore::failureIsRecordedBeforeEndedFinishes()
{
    auto progress = std::make_shared<RecordingProgress>();
    progress->holdEnded = true;
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    work.current->setError(failure(QStringLiteral("broken")));
    // endedSource gets a value when ended() is called, which makes it the sign that the run has
    // moved past the action.
    QTRY_VERIFY_WITH_TIMEOUT(progress->endedSource.has_value(), 5000);
    // The count is already 1 while the state is still started, so an observer can see the failure
    // before the run is over.
    QCOMPARE(core->errorCount(), 1);
    QVERIFY(core->isLoading());
    progress->endedSource->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
}

void TestAsyncButtonCore::cancelWhileIdle_data()
{
    QTest::addColumn<bool>("afterRun");
    // Neither row has a run to cancel, but they begin in different states: Idle and Ended.
    QTest::newRow("never pressed") << false;
    QTest::newRow("after a finished run") << true;
}

void TestAsyncButtonCore::cancelWhileIdle()
{
    QFETCH(bool, afterRun);
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    if (afterRun) {
        core->press();
        QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
        work.current->setValue();
        QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    } else {
        QCOMPARE(core->state().kind(), AsyncButtonState::Kind::Idle);
    }
    // Created after the optional run so that the run's own state changes are not counted.
    QSignalSpy changes(core.get(), &AsyncButtonCore::stateChanged);
    core->cancel();
    QCOMPARE(core->state().kind(), AsyncButtonState::Kind::Ended);
    // From Idle, cancel() moves the state to Ended, which is one change. From Ended nothing
    // changes, so there is no signal. In neither case does it call the action.
    QCOMPARE(changes.count(), afterRun ? 0 : 1);
    QCOMPARE(work.runs, afterRun ? 1 : 0);
}

void TestAsyncButtonCore::cancelReachesTheAction()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    // This task comes from the action's own source, so the check below shows that cancelling the
    // button is passed on to the inner task.
    const Task<void> action = work.current->task();
    core->cancel();
    QVERIFY(action.isCancelled());
    // Cooperative: the button keeps loading until the action stops.
    QVERIFY(core->isLoading());
    work.current->setCancelled();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    // A cancelled action counts as a failure too, and its cancellation is kept as the last error.
    QCOMPARE(core->errorCount(), 1);
    QVERIFY(core->lastError()->isCancellation());
}

void TestAsyncButtonCore::cancelBeforeTheActionStartsStillRunsIt()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->press();
    // No events have been processed since the press, so the request is made before the action has
    // been called.
    core->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    // The action is called all the same and finds the request already there, so an action that
    // wants to stop early has to look for it itself.
    QVERIFY(work.current->isCancellationRequested());
    work.current->setCancelled();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    // Even with an early cancel all three hooks are called, so started and ended stay paired for
    // the progress.
    QCOMPARE(progress->calls, (QStringList{"reset", "started", "ended"}));
}

void TestAsyncButtonCore::disabledIgnoresPresses()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    core->setDisabled(true);
    // The press is dropped and the state stays Idle; a new press is what starts the run once the
    // button is enabled again.
    core->press();
    QCOMPARE(core->state().kind(), AsyncButtonState::Kind::Idle);
    core->setDisabled(false);
    core->press();
    QCOMPARE(core->state().kind(), AsyncButtonState::Kind::Started);
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    work.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
}

void TestAsyncButtonCore::runOutlivesItsOwner()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    // Watches the lifetime of the core without prolonging it.
    std::weak_ptr<AsyncButtonCore> weak = core;
    core->press();
    // Copied out now, because the state can no longer be asked for once the test gives up its
    // pointer.
    const Task<void> run = *core->state().task();
    core.reset();
    // The test's own shared pointer is gone, so the core can only be alive because the pending run
    // holds it.
    QVERIFY(!weak.expired());
    QTRY_COMPARE_WITH_TIMEOUT(work.runs, 1, 5000);
    work.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 5000);
    QVERIFY(run.result()->hasValue());
    QCOMPARE(progress->calls, (QStringList{"reset", "started", "ended"}));
    // The run lets go of the core when it is done. This is waited for, since the release may come
    // slightly after the task reports that it is finished.
    QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 5000);
}

void TestAsyncButtonCore::actionThatThrowsCountsAsFailure()
{
    auto progress = std::make_shared<RecordingProgress>();
    // Throws from the call itself, before there is any task, which is a different path from a task
    // that ends with an error. The return type is written out because a body without a return
    // statement would be deduced as void.
    auto core = AsyncButtonCore::create(progress, [](asyncbuttons::TaskProgress &) -> Task<void> {
        throw std::runtime_error("exploded");
    });
    core->press();
    QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    QCOMPARE(core->errorCount(), 1);
    QCOMPARE(core->lastError()->localizedDescription(), QStringLiteral("exploded"));
}

void TestAsyncButtonCore::pressAfterEndStartsAgainWithSameProgress()
{
    auto progress = std::make_shared<RecordingProgress>();
    ManualAction work;
    auto core = AsyncButtonCore::create(progress, work.action());
    for (int i = 1; i <= 2; ++i) {
        core->press();
        QTRY_COMPARE_WITH_TIMEOUT(work.runs, i, 5000);
        work.current->setValue();
        QTRY_COMPARE_WITH_TIMEOUT(core->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    }
    // Comparing addresses shows that the core keeps the very object it was given and reuses it:
    // two runs give two resets on one progress.
    QCOMPARE(&core->progress(), progress.get());
    QCOMPARE(progress->calls.count(QStringLiteral("reset")), 2);
}

// Creates a QCoreApplication, which is enough for the event loop the runs need, as no widgets are
// used here.
QTEST_GUILESS_MAIN(TestAsyncButtonCore)
#include "tst_asyncbuttoncore.moc"
