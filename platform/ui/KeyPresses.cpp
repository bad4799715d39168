/*
 * Installs an event filter on the application object, which owns it, so a handler can see and take
 * key presses before the widgets do.
 */
#include "platform/ui/KeyPresses.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace platform::ui {

namespace {

class KeyPressFilter final : public QObject
{
public:
    KeyPressFilter(std::function<bool(QWidget *, const QKeyEvent *)> handler, QObject *parent)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application filter sees the events of all objects, windows included. The check keeps
        // the cast below valid and passes over the press a QWindow receives before its widget.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        return m_handler(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
    }

private:
    std::function<bool(QWidget *, const QKeyEvent *)> m_handler;
};

} // namespace

QObject *onEveryKeyPress(std::function<bool(QWidget *target, const QKeyEvent *key)> handler)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    auto *filter = new KeyPressFilter(std::move(handler), application);
    application->installEventFilter(filter);
    return filter;
}

} // namespace platform::ui
