#include "platform/ui/WindowFrames.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform::ui {

namespace {

class SystemWindowFrames final : public WindowFrames
{
public:
    QMargins frameOf(const QWidget *window) override
    {
        if (!window || !window->isWindow() || !window->isVisible())
            return {};
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        // Never negative: a window system that reports less room than the window is wrong.
        return QMargins(std::max(0, frame.left()), std::max(0, frame.top()),
                        std::max(0, frame.right()), std::max(0, frame.bottom()));
    }
};

} // namespace

WindowFrames &WindowFrames::system()
{
    static SystemWindowFrames frames;
    return frames;
}

void fitWithinScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen || !window->isVisible())
        return;
    const QRect room = screen->availableGeometry();
    const QMargins margins = WindowFrames::current().frameOf(window);
    const QRect inner = window->geometry();
    const QRect frame = inner.marginsAdded(margins);
    if (room.contains(frame))
        return;
    const QSize border(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize size =
        inner.size().boundedTo(room.size() - border).expandedTo(window->minimumSize());
    const QSize outer = size + border;
    const int left = std::clamp(frame.left(), room.left(),
                                std::max(room.left(), room.right() + 1 - outer.width()));
    const int top = std::clamp(frame.top(), room.top(),
                               std::max(room.top(), room.bottom() + 1 - outer.height()));
    if (!margins.isNull() || !window->windowHandle()) {
        // The window's own place, inside its frame.
        window->setGeometry(QRect(QPoint(left + margins.left(), top + margins.top()), size));
        return;
    }
    // Not framed yet: placed by where its frame is to go. A window manager then puts the frame
    // there and moves the window into it, and the window is fitted again with its frame.
    // Placed by its own top-left instead, the window would stay there with the frame around it,
    // its title bar above the screen's edge, and nothing would tell it.
    if (size != inner.size())
        window->resize(size);
    window->windowHandle()->setFramePosition(QPoint(left, top));
}

} // namespace platform::ui
