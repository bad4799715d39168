#pragma once

#include "asyncbuttons/AsyncButtonState.h"
#include "asyncbuttons/TaskProgress.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace asyncbuttons {

/**
 * What an async button does, without any widget: run state, press guards, runs, cancellation and
 * the failure count.
 *
 * A run is not tied to the widget that shows the button: each run holds the core, so it goes on to
 * its end (progress hooks included) after the widget is gone. Create with create(); GUI thread
 * only.
 */
class AsyncButtonCore final : public QObject, public std::enable_shared_from_this<AsyncButtonCore>
{
    Q_OBJECT
public:
    /// The work of one run; runs on the GUI thread and may fail. Cancelling the run cancels the
    /// task it returns, and the action decides when to stop.
    using Action = std::function<platform::Task<void>(TaskProgress &)>;

    static std::shared_ptr<AsyncButtonCore> create(std::shared_ptr<TaskProgress> progress,
                                                   Action action);

    const AsyncButtonState &state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading(); }
    TaskProgress &progress() const { return *m_progress; }
    std::shared_ptr<TaskProgress> sharedProgress() const { return m_progress; }
    qint64 errorCount() const { return m_errorCount; }
    const std::optional<platform::Error> &lastError() const { return m_lastError; }

    /// A press is ignored while this is true (the button's container is disabled).
    bool isDisabled() const { return m_isDisabled; }
    void setDisabled(bool disabled) { m_isDisabled = disabled; }

    /// Starts a run unless one is running or the button is disabled. The state is started at
    /// once; the run's body begins on a later turn of the event loop.
    void press();
    /// Asks the running run to stop; with nothing running, marks the state ended.
    void cancel();
    /// The widget that gave the action is gone: the action, and whatever it holds, is let go. A
    /// run already pressed but whose action has not begun ends without calling it; a run whose
    /// action has begun goes on to its end.
    void releaseAction();

Q_SIGNALS:
    void stateChanged();
    /// The failure count and the last error changed.
    void errorChanged();
    /// The progress's fraction may have changed.
    void progressChanged();

private:
    AsyncButtonCore(std::shared_ptr<TaskProgress> progress, Action action);

    void setState(AsyncButtonState state);
    void runBody(platform::TaskSource<void> run);
    void runAction(platform::TaskSource<void> run);
    void finishRun(platform::TaskSource<void> run, const platform::Result<void> &outcome);

    std::shared_ptr<TaskProgress> m_progress;
    Action m_action;
    bool m_actionReleased = false;
    AsyncButtonState m_state;
    bool m_isDisabled = false;
    qint64 m_errorCount = 0;
    std::optional<platform::Error> m_lastError;
};

} // namespace asyncbuttons
