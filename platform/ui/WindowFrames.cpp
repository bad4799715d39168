#include "platform/ui/WindowFrames.h"

#include <QWidget>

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

} // namespace platform::ui
