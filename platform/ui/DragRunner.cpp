#include "platform/ui/DragRunner.h"

#include <QDrag>

namespace platform::ui {

namespace {

class DesktopDragRunner final : public DragRunner
{
public:
    Qt::DropAction exec(QDrag *drag, Qt::DropActions supportedActions,
                        Qt::DropAction defaultAction) override
    {
        // Qt deletes the drag itself once its loop is over.
        return drag ? drag->exec(supportedActions, defaultAction) : Qt::IgnoreAction;
    }
};

} // namespace

DragRunner &DragRunner::system()
{
    static DesktopDragRunner runner;
    return runner;
}

} // namespace platform::ui
