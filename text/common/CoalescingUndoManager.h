#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/textkit/TextRange.h"

#include <QList>

#include <optional>

namespace ed {

/**
 * An undo manager that merges a run of typing into one undo step.
 *
 * Consecutive edits whose ranges intersect, or where an edit starts at the end of the previous
 * one, share one open undo group. The group closes when an edit lands elsewhere, on
 * breakCoalescing(), or on undo and redo. Event grouping is off: every group is opened and closed
 * explicitly, by this class or by the caller. The caller registers the undo actions themselves.
 *
 * The editor itself joins edits by kind and by place: typing joins typing and deletions join
 * deletions (a run of Backspace or Delete is one step, apart from the typing before it), and an
 * edit made at several carets at once joins the previous one when it continues it at every caret.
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

    /// What a run of edits is made of; edits of different kinds are never one step.
    enum class EditKind
    {
        Typing,
        Deletion
    };

    /// Joins the edit of @p range to the open group, or closes it and opens a new one.
    virtual void coalesce(const textkit::TextRange &range);
    /// Joins an edit made at one or more places at once to the open group, or closes it and
    /// opens a new one. @p replaced are the ranges the edit replaced, in the text before it, in
    /// document order; @p inserted the ranges of their new text, in the text after it, in the
    /// same order. The edit continues the run when it is of the run's kind, at as many places,
    /// and each replaced range overlaps or meets the new text of the previous edit at its place.
    virtual void coalesce(EditKind kind, const QList<textkit::TextRange> &replaced,
                          const QList<textkit::TextRange> &inserted);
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
    /// Closes the open group and opens the next one.
    void restartGroup();

    std::optional<textkit::TextRange> m_lastRange;
    bool m_isCoalescing = false;
    /// The new text of the last edit at each of its places, and its kind.
    QList<textkit::TextRange> m_lastRanges;
    EditKind m_lastKind = EditKind::Typing;
};

} // namespace ed
