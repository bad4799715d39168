/*
 * Turns a single-shot QTimer into a task. The caller gets the task at once, while the timer's
 * creation is queued to the application object's thread. Timeout and cancellation both try to
 * complete the task, and the first one wins.
 */
#include "platform/foundation/Sleep.h"

#include "platform/foundation/Executor.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform {

Task<void> sleepFor(std::chrono::milliseconds duration)
{
    TaskSource<void> source;
    Task<void> task = source.task();
    QObject *app = QCoreApplication::instance();
    if (app == nullptr) {
        source.setError(Error(Error::taskDomain(), Error::NoApplication,
                              QStringLiteral("There is no application to time the sleep.")));
        return task;
    }
    if (duration.count() < 0)
        duration = std::chrono::milliseconds(0);

    // The timer is created on the GUI thread; cancellation may come from any thread, so it only
    // finishes the task and asks the GUI thread to drop the timer.
    auto timerSlot = std::make_shared<QPointer<QTimer>>();
    source.keepCancellationRegistration(
        source.token().onCancel([complete = source.weakCompleter(), timerSlot, app] {
            complete(Error::cancelled());
            QMetaObject::invokeMethod(
                app,
                [timerSlot] {
                    // Null when no timer was made, or when it has already been deleted after its
                    // timeout.
                    if (QTimer *timer = timerSlot->data())
                        timer->deleteLater();
                },
                Qt::QueuedConnection);
        }));
    QMetaObject::invokeMethod(
        app,
        [source, timerSlot, app, duration] {
            // Cancelled before the timer existed, so none is made. The drop runs on this same
            // thread and cannot slip in between this check and the filling of the slot.
            if (source.isFinished())
                return;
            auto *timer = new QTimer(app);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            *timerSlot = timer;
            // The captured source keeps the task from ending as abandoned while the timer runs.
            QObject::connect(timer, &QTimer::timeout, timer, [source, timer] {
                source.setValue();
                timer->deleteLater();
            });
            timer->start(duration);
        },
        Qt::QueuedConnection);
    return task;
}

} // namespace platform
