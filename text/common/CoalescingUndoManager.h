#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/textkit/TextRange.h"

#include <optional>

namespace ed {

/**
 * An undo manager that merges a run of typing into one undo step.
 *
 * Consecutive edits whose ranges intersect, or where an edit starts at the end of the previous
 * one, share one open undo group. The group closes when an edit lands elsewhere, on
 * breakCoalescing(), or on undo and redo. Event grouping is off: every group is opened and closed
 * explicitly, by this class or by the caller. The caller registers the undo actions themselves.
 */
class CoalescingUndoManager : public platform::UndoManager
{
    Q_OBJECT

public:
    explicit CoalescingUndoManager(QObject *parent = nullptr);
    ~CoalescingUndoManager() override;

    /// The range of the last edit that joined the open group.
    std::optional<textkit::TextRange> lastRange() const { return m_lastRange; }
    /// True while a group opened by this class is open.
    bool isCoalescing() const { return m_isCoalescing; }

    /// Joins the edit of @p range to the open group, or closes it and opens a new one.
    virtual void coalesce(const textkit::TextRange &range);
    /// Opens a group unless one of ours is open already.
    virtual void startCoalescing();
    /// Closes the group this class opened, if any; harmless when idle.
    virtual void breakCoalescing();

    void undo() override;
    void redo() override;

protected:
    void setLastRange(std::optional<textkit::TextRange> range) { m_lastRange = range; }
    void setIsCoalescing(bool on) { m_isCoalescing = on; }

private:
    std::optional<textkit::TextRange> m_lastRange;
    bool m_isCoalescing = false;
};

} // namespace ed
