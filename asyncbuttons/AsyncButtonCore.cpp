#include "asyncbuttons/AsyncButtonCore.h"

#include <exception>

namespace asyncbuttons {

using platform::Error;
using platform::Result;
using platform::Task;
using platform::TaskSource;

std::shared_ptr<AsyncButtonCore> AsyncButtonCore::create(std::shared_ptr<TaskProgress> progress,
                                                         Action action)
{
    Q_ASSERT(progress);
    return std::shared_ptr<AsyncButtonCore>(
        new AsyncButtonCore(std::move(progress), std::move(action)));
}

AsyncButtonCore::AsyncButtonCore(std::shared_ptr<TaskProgress> progress, Action action)
    : m_progress(std::move(progress)), m_action(std::move(action))
{
    connect(m_progress.get(), &TaskProgress::changed, this, &AsyncButtonCore::progressChanged);
}

void AsyncButtonCore::setState(AsyncButtonState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void AsyncButtonCore::press()
{
    if (m_state.isLoading() || m_isDisabled)
        return;
    TaskSource<void> run;
    setState(AsyncButtonState::started(run.task()));
    // Holding the core keeps the run going after the widget that pressed it is gone.
    QMetaObject::invokeMethod(
        this, [self = shared_from_this(), run] { self->runBody(run); }, Qt::QueuedConnection);
}

void AsyncButtonCore::cancel()
{
    if (const auto task = m_state.task())
        task->cancel();
    else
        setState(AsyncButtonState::ended());
}

void AsyncButtonCore::releaseAction()
{
    m_actionReleased = true;
    m_action = nullptr;
}

void AsyncButtonCore::runBody(TaskSource<void> run)
{
    m_progress->reset();
    m_progress->started().onFinished(this,
                                     [self = shared_from_this(), run] { self->runAction(run); });
}

void AsyncButtonCore::runAction(TaskSource<void> run)
{
    // The action captures its widget's owner: once that widget is gone, calling it would reach
    // deleted objects. The run ends as if its action had done nothing.
    if (m_actionReleased) {
        finishRun(run, Result<void>());
        return;
    }
    // A copy: the action may delete the button (and so release the action) while it runs.
    const Action work = m_action;
    Task<void> action;
    try {
        action = work ? work(*m_progress)
                      : Task<void>::fromResult(Error(QStringLiteral("AsyncButtons"), 1,
                                                     QStringLiteral("The button has no action.")));
    } catch (const std::exception &exception) {
        action = Task<void>::fromResult(
            Error(QStringLiteral("AsyncButtons"), 2, QString::fromUtf8(exception.what())));
    } catch (...) {
        action = Task<void>::fromResult(
            Error(QStringLiteral("AsyncButtons"), 2,
                  QStringLiteral("The action failed with an unknown exception.")));
    }
    // Cancelling the run reaches the action, whether it was asked before or after this point.
    run.keepCancellationRegistration(run.token().onCancel([action] { action.cancel(); }));
    action.onFinished(this, [self = shared_from_this(), run](const Result<void> &outcome) {
        self->finishRun(run, outcome);
    });
}

void AsyncButtonCore::finishRun(TaskSource<void> run, const Result<void> &outcome)
{
    if (outcome.hasError()) {
        ++m_errorCount;
        m_lastError = outcome.error();
        Q_EMIT errorChanged();
    }
    m_progress->ended().onFinished(this, [self = shared_from_this(), run] {
        self->setState(AsyncButtonState::ended());
        run.setValue();
    });
}

} // namespace asyncbuttons
