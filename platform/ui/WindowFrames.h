#pragma once

#include "platform/ui/Seam.h"

#include <QMargins>

class QWidget;

namespace platform::ui {

/// The frames a window manager draws around the application's windows: title bars and borders.
class WindowFrames : public Seam<WindowFrames>
{
public:
    virtual ~WindowFrames() = default;

    /// The room the frame of the top-level `window` takes on each side; none while it is not
    /// known (before the window manager has framed the shown window) and where windows have no
    /// frame. A window manager frames a window a moment after it shows, and moves it into its
    /// frame: the window gets a move event then.
    virtual QMargins frameOf(const QWidget *window) = 0;

    /// The frames as the window system tells them.
    static WindowFrames &system();
};

/// Shrinks the top-level `window` where it is, with its frame, larger than the room of its screen
/// (never below its minimum size), and moves it into that room: a small screen shows the whole
/// window, its bottom edge included. A window not framed yet is placed by where its frame is to
/// go: a window manager then puts the frame there and moves the window into it, and it should be
/// fitted again.
void fitWithinScreen(QWidget *window);

} // namespace platform::ui
