/*
 * Keeps two stacks of finished steps and a stack of open groups, and moves actions between them. A
 * registered action lands in the innermost open group; closing the outermost group pushes it as
 * one step onto the undo stack, or onto the redo stack while an undo runs. Undo and redo share one
 * path, which pops a step, opens a fresh group and runs the step's actions, so that whatever they
 * register becomes the inverse step. The running flags therefore decide where a closing group
 * goes, and must hold until it has closed.
 */
#include "platform/foundation/UndoManager.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>

namespace platform {

namespace {
Q_LOGGING_CATEGORY(lcUndo, "Foundation.UndoManager", QtInfoMsg)
}

UndoManager::UndoManager(QObject *parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::beginUndoGrouping()
{
    // A group opened while an event group is open nests inside it.
    m_open.push_back(Group{});
    Q_EMIT checkpoint();
    Q_EMIT didOpenUndoGroup();
}

void UndoManager::endUndoGrouping()
{
    if (m_open.empty()) {
        qCWarning(lcUndo) << "endUndoGrouping called without an open undo group; ignored";
        return;
    }
    Q_EMIT checkpoint();
    Q_EMIT willCloseUndoGroup();
    // Taken out only after the signals, so a directly connected slot that registers an action
    // still adds it to this group.
    Group group = std::move(m_open.back());
    m_open.pop_back();
    if (m_open.empty()) {
        // Cleared here so that a queued closeEventGroup() does nothing when the group was closed
        // early, for instance by undo().
        m_eventGroupOpen = false;
        if (!group.actions.empty())
            pushStep(m_undoing ? m_redoStack : m_undoStack, std::move(group));
    } else {
        Group &outer = m_open.back();
        if (outer.name.isEmpty())
            outer.name = group.name;
        // Appending keeps registration order across the fold: A in the outer group, then B and C
        // in the nested one, become A, B, C and are undone as C, B, A.
        for (Action &action : group.actions)
            outer.actions.push_back(std::move(action));
    }
    Q_EMIT didCloseUndoGroup();
}

void UndoManager::registerAction(const void *target, QObject *guard, std::function<void()> perform)
{
    if (!isUndoRegistrationEnabled())
        return;
    // Redo steps build on the state that this new change replaces. With registration disabled the
    // return above comes first, so the redo stack survives.
    if (!m_undoing && !m_redoing)
        m_redoStack.clear();

    Action action;
    action.target = target;
    // A QPointer is null both when no guard was given and when the guard has been destroyed; this
    // flag tells the two apart.
    action.guarded = guard != nullptr;
    action.guard = guard;
    action.perform = std::move(perform);

    if (m_open.empty()) {
        if (m_groupsByEvent) {
            beginUndoGrouping();
            m_eventGroupOpen = true;
            // Queued, so it runs only once control is back in the event loop, and later
            // registrations of the same turn join this group.
            QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
        } else {
            qCWarning(lcUndo)
                << "undo action registered outside an undo group; recorded as a step of its own";
            Group group;
            group.actions.push_back(std::move(action));
            pushStep(m_undoing ? m_redoStack : m_undoStack, std::move(group));
            return;
        }
    }
    m_open.back().actions.push_back(std::move(action));
}

void UndoManager::closeEventGroup()
{
    // Only the group this manager opened for the event; while a caller's group is still nested
    // in it, try again on the next turn of the event loop.
    if (!m_eventGroupOpen)
        return;
    if (m_open.size() == 1)
        endUndoGrouping();
    else
        QMetaObject::invokeMethod(this, &UndoManager::closeEventGroup, Qt::QueuedConnection);
}

void UndoManager::pushStep(std::vector<Group> &stack, Group group)
{
    stack.push_back(std::move(group));
    trim(stack, m_levelsOfUndo);
}

void UndoManager::trim(std::vector<Group> &stack, int levels)
{
    // Drops the oldest steps from the front: with 5 steps and a limit of 3, the first 2 go.
    if (levels > 0 && stack.size() > std::size_t(levels))
        stack.erase(stack.begin(), stack.end() - levels);
}

void UndoManager::disableUndoRegistration()
{
    ++m_disableCount;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disableCount == 0) {
        qCWarning(lcUndo) << "enableUndoRegistration called while registration is enabled; ignored";
        return;
    }
    --m_disableCount;
}

bool UndoManager::canUndo() const
{
    if (!m_undoStack.empty())
        return true;
    // A single open group holds the step that undo() would close and undo.
    return !m_undoing && !m_redoing && m_open.size() == 1 && !m_open.front().actions.empty();
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void UndoManager::undo()
{
    perform(Direction::Undo);
}

void UndoManager::redo()
{
    perform(Direction::Redo);
}

void UndoManager::perform(Direction direction)
{
    const bool undoing = direction == Direction::Undo;
    if (m_undoing || m_redoing) {
        qCWarning(lcUndo) << (undoing ? "undo" : "redo")
                          << "called while an undo or redo is running; ignored";
        return;
    }
    if (m_open.size() > 1) {
        qCWarning(lcUndo) << (undoing ? "undo" : "redo")
                          << "called with nested undo groups open; ignored";
        return;
    }
    // Closing first puts pending actions on the undo stack, where undo() finds them as the latest
    // step.
    if (m_open.size() == 1)
        endUndoGrouping();

    std::vector<Group> &source = undoing ? m_undoStack : m_redoStack;
    if (source.empty())
        return;

    Q_EMIT checkpoint();
    if (undoing)
        Q_EMIT willUndoChange();
    else
        Q_EMIT willRedoChange();

    // Held locally while it runs, so a handler that clears or prunes the stacks cannot destroy the
    // action being performed.
    Group step = std::move(source.back());
    source.pop_back();

    (undoing ? m_undoing : m_redoing) = true;
    // Gathers all inverse actions into one step under the same name. If none is registered, the
    // group closes empty and no inverse step appears.
    beginUndoGrouping();
    m_open.back().name = step.name;
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) {
        if (it->guarded && !it->guard)
            continue;
        it->perform();
    }
    // An action may have left groups of its own open; fold them so the step stays whole.
    while (m_open.size() > 1) {
        qCWarning(lcUndo) << "an undo action left an undo group open; closing it";
        endUndoGrouping();
    }
    // The inverse step goes to the redo stack when undoing, to the undo stack when redoing.
    if (!m_open.empty())
        endUndoGrouping();
    (undoing ? m_undoing : m_redoing) = false;

    // The running flag is already down, so a slot may start another undo or redo.
    if (undoing)
        Q_EMIT didUndoChange();
    else
        Q_EMIT didRedoChange();
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    for (Group &group : m_open)
        group.actions.clear();
}

void UndoManager::removeAllActions(const void *target)
{
    // Compares bare addresses: under multiple inheritance a base-class pointer to the same object
    // can differ from the one registered.
    const auto matches = [target](const Action &action) { return action.target == target; };
    const auto prune = [&](std::vector<Group> &stack, bool dropEmpty) {
        for (Group &group : stack)
            std::erase_if(group.actions, matches);
        if (dropEmpty)
            std::erase_if(stack, [](const Group &group) { return group.actions.empty(); });
    };
    prune(m_undoStack, true);
    prune(m_redoStack, true);
    // Open groups stay even when emptied, since their endUndoGrouping() calls are still to come.
    prune(m_open, false);
}

void UndoManager::setLevelsOfUndo(int levels)
{
    // A negative limit becomes 0, which trim() treats as unlimited.
    m_levelsOfUndo = std::max(0, levels);
    trim(m_undoStack, m_levelsOfUndo);
    trim(m_redoStack, m_levelsOfUndo);
}

void UndoManager::setActionName(const QString &name)
{
    // Names the outermost group, because names set inside nested groups must describe the whole
    // step.
    if (!m_open.empty())
        m_open.front().name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
}

QString UndoManager::undoActionName() const
{
    // Same condition as in canUndo(): undo() would close this group and undo it first, so its name
    // takes precedence over the stack's.
    if (!m_undoing && !m_redoing && m_open.size() == 1 && !m_open.front().actions.empty())
        return m_open.front().name;
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

QString UndoManager::undoMenuTitleForUndoActionName(const QString &name) const
{
    return name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name);
}

QString UndoManager::redoMenuTitleForUndoActionName(const QString &name) const
{
    return name.isEmpty() ? tr("Redo") : tr("Redo %1").arg(name);
}

} // namespace platform
