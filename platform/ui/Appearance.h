#pragma once

#include <functional>

class QWidget;

namespace platform::ui {

/// Calls `action` each time `widget` appears: each time it becomes visible because the program
/// showed it (or a hidden ancestor), not when its window merely comes back from being minimized or
/// from another workspace. The action runs from the show event, before the first paint.
void onAppear(QWidget *widget, std::function<void()> action);

/// Calls `action` once, the first time `widget` appears.
void onFirstAppear(QWidget *widget, std::function<void()> action);

} // namespace platform::ui
