#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

namespace platform::ui {

/// Shows `handler` every key press the application delivers to a widget, before the widget sees
/// it; a handler that returns true takes the key. It stays for the application's life.
/// Returns the filter, which the caller may keep to install it once.
QObject *onEveryKeyPress(std::function<bool(QWidget *target, const QKeyEvent *key)> handler);

} // namespace platform::ui
