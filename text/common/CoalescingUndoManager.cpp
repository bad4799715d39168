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
        m_lastRange = range;
        return;
    }
    if (!m_lastRange) {
        m_lastRange = range;
        return;
    }
    const bool continuesRun = m_lastRange->intersects(range) ||
                              textkit::compare(m_lastRange->endLocation, range.location) ==
                                  textkit::ComparisonResult::OrderedSame;
    if (!continuesRun) {
        breakCoalescing();
        m_isCoalescing = true;
        beginUndoGrouping();
    }
    m_lastRange = range;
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
    m_isCoalescing = false;
    m_lastRange.reset();
    endUndoGrouping();
}

void CoalescingUndoManager::undo()
{
    breakCoalescing();
    platform::UndoManager::undo();
}

void CoalescingUndoManager::redo()
{
    breakCoalescing();
    platform::UndoManager::redo();
}

} // namespace ed
