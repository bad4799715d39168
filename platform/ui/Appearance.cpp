/*
 * Runs a callback from a widget's show event through an event filter that is a child of the widget
 * and so ends with it. Both functions create the same watcher and differ only in whether it
 * retires after the first show.
 */
#include "platform/ui/Appearance.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace platform::ui {

namespace {

class AppearanceWatcher final : public QObject
{
public:
    AppearanceWatcher(QWidget *widget, std::function<void()> action, bool once)
        : QObject(widget), m_action(std::move(action)), m_once(once)
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A spontaneous show comes from the window system: a window restored from minimized.
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous()) {
            // The local copy keeps the callback alive if it deletes the widget, and this watcher
            // with it.
            const auto action = m_action;
            if (m_once) {
                // Removed before the action runs, so a show caused by the action cannot trigger it
                // again.
                watched->removeEventFilter(this);
                deleteLater();
            }
            action();
        }
        return false;
    }

private:
    std::function<void()> m_action;
    bool m_once;
};

} // namespace

void onAppear(QWidget *widget, std::function<void()> action)
{
    new AppearanceWatcher(widget, std::move(action), false);
}

void onFirstAppear(QWidget *widget, std::function<void()> action)
{
    new AppearanceWatcher(widget, std::move(action), true);
}

} // namespace platform::ui
