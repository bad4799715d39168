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

} // namespace platform::ui
