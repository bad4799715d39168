#pragma once

#include "platform/ui/Seam.h"

#include <Qt>

class QDrag;

namespace platform::ui {

/**
 * Runs a drag that a widget starts. The desktop's drag loop delivers the drag and drop events
 * while the drag lasts, so a widget that drops on itself sees its own drop before `exec()`
 * returns. Tests put a double here that delivers events of their own.
 */
class DragRunner : public Seam<DragRunner>
{
public:
    virtual ~DragRunner() = default;

    /// Runs the drag to its end and returns what the target did (`Qt::IgnoreAction` when nothing
    /// took it). Takes the drag: it is deleted later. The drag's source may be deleted while the
    /// drag runs.
    virtual Qt::DropAction exec(QDrag *drag, Qt::DropActions supportedActions,
                                Qt::DropAction defaultAction) = 0;

    /// `QDrag::exec()`.
    static DragRunner &system();
};

} // namespace platform::ui
