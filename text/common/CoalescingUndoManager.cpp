/*
 * Keeps one undo group open across a run of edits and decides, edit by edit, whether the run goes
 * on. Each coalesce() compares the new edit with the ranges remembered from the last one, then
 * remembers its own. The coalescing flag pairs each group opened here with one close, and
 * breakCoalescing() forgets the ranges as it closes.
 */
#include "text/common/CoalescingUndoManager.h"

namespace ed {

CoalescingUndoManager::CoalescingUndoManager(QObject *parent) : platform::UndoManager(parent)
{
    setRunLoopModes(
        {QStringLiteral("kCFRunLoopDefaultMode"), QStringLiteral("kCFRunLoopCommonModes"),
         QStringLiteral("NSEventTrackingRunLoopMode"), QStringLiteral("NSModalPanelRunLoopMode")});
    setGroupsByEvent(false);
}

CoalescingUndoManager::~CoalescingUndoManager() = default;

void CoalescingUndoManager::coalesce(const textkit::TextRange &range)
{
    if (!m_isCoalescing) {
        m_isCoalescing = true;
        beginUndoGrouping();
    } else if (m_lastRange && !m_lastRange->intersects(range) &&
               textkit::compare(m_lastRange->endLocation, range.location) !=
                   textkit::ComparisonResult::OrderedSame) {
        restartGroup();
    }
    m_lastRange = range;
    m_lastRanges = {range};
    m_lastKind = EditKind::Typing;
}

void CoalescingUndoManager::coalesce(EditKind kind, const QList<textkit::TextRange> &replaced,
                                     const QList<textkit::TextRange> &inserted)
{
    if (!m_isCoalescing) {
        m_isCoalescing = true;
        // With no remembered ranges, as after startCoalescing(), the edit joins the open group
        // whatever its kind or place.
        beginUndoGrouping();
    } else if (!m_lastRanges.isEmpty()) {
        bool continuesRun = kind == m_lastKind && replaced.size() == m_lastRanges.size();
        for (qsizetype i = 0; continuesRun && i < replaced.size(); ++i) {
            const textkit::TextRange &before = m_lastRanges.at(i);
            const textkit::TextRange &now = replaced.at(i);
            // Touching counts as continuing. Backspace over 5..6 leaves the empty 5..5; the next
            // one replaces 4..5, and 4 <= 5 and 5 <= 5 hold, so both are one step.
            continuesRun = now.location <= before.endLocation && before.location <= now.endLocation;
        }
        if (!continuesRun)
            restartGroup();
    }
    m_lastRanges = inserted;
    m_lastRange = inserted.isEmpty() ? std::nullopt : std::optional(inserted.last());
    m_lastKind = kind;
}

void CoalescingUndoManager::restartGroup()
{
    breakCoalescing();
    m_isCoalescing = true;
    beginUndoGrouping();
}

void CoalescingUndoManager::startCoalescing()
{
    if (m_isCoalescing)
        return;
    m_isCoalescing = true;
    beginUndoGrouping();
}

void CoalescingUndoManager::breakCoalescing()
{
    if (!m_isCoalescing)
        return;
    // The state is reset before the group ends, so a nested call would find nothing left to close.
    m_isCoalescing = false;
    m_lastRange.reset();
    m_lastRanges.clear();
    endUndoGrouping();
}

void CoalescingUndoManager::undo()
{
    // The open run must become a finished group first; the next edit then opens a new one.
    breakCoalescing();
    platform::UndoManager::undo();
}

void CoalescingUndoManager::redo()
{
    breakCoalescing();
    platform::UndoManager::redo();
}

} // namespace ed
