#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <vector>

namespace platform {

/**
 * Records undo and redo steps as groups of actions.
 *
 * Grouping: groups nest; a nested group folds into the group around it, and only a top-level
 * group is one undo step. A top-level group that closes without actions is dropped.
 *
 * Registration: an action registered while undoing goes to the redo stack; one registered while
 * redoing goes to the undo stack; any other registration clears the redo stack. Registration can
 * be disabled; disabling is counted, so every disable needs its own enable.
 *
 * With groupsByEvent() on (the default), a registration outside any group opens a group that
 * closes when control returns to the event loop. With it off, the caller opens and closes every
 * group; a registration outside a group is then recorded as a step of its own, with a warning.
 *
 * Actions run in the reverse order of their registration. Undo and redo refuse, with a warning,
 * while nested groups are open (a single open top-level group is closed first) or while an undo
 * or redo is already running.
 */
class UndoManager : public QObject
{
    Q_OBJECT

public:
    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    // Grouping
    void beginUndoGrouping();
    /// Closes the innermost open group. Without an open group: a warning, nothing else.
    void endUndoGrouping();
    int groupingLevel() const { return int(m_open.size()); }

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }

    /// Kept for callers that configure it; the event loop here has no modes to honour.
    QStringList runLoopModes() const { return m_runLoopModes; }
    void setRunLoopModes(const QStringList &modes) { m_runLoopModes = modes; }

    // Registration
    /**
     * Registers @p handler, called with @p target when the step is undone (or redone).
     * When T is a QObject, an action whose target has been destroyed is skipped.
     */
    template<typename T, typename Handler> void registerUndo(T *target, Handler &&handler)
    {
        QObject *guard = nullptr;
        if constexpr (std::is_base_of_v<QObject, std::remove_cv_t<T>>)
            guard = const_cast<std::remove_cv_t<T> *>(target);
        registerAction(static_cast<const void *>(target), guard,
                       [target, h = std::forward<Handler>(handler)]() mutable { h(target); });
    }

    bool isUndoRegistrationEnabled() const { return m_disableCount == 0; }
    void disableUndoRegistration();
    /// Balances one disableUndoRegistration(). An unbalanced call is refused with a warning.
    void enableUndoRegistration();

    // Undo and redo
    bool canUndo() const;
    bool canRedo() const;
    virtual void undo();
    virtual void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    // Removal
    /**
     * Clears both stacks and the actions collected by open groups. Open groups stay open, so the
     * caller's begin and end calls stay balanced, and registration stays as enabled or disabled
     * as it was.
     */
    void removeAllActions();
    /// Removes every action registered with @p target; steps left empty disappear.
    void removeAllActions(const void *target);

    // Limits
    /// Maximum number of undo steps kept (and of redo steps); 0 means no limit.
    int levelsOfUndo() const { return m_levelsOfUndo; }
    void setLevelsOfUndo(int levels);

    // Action names
    /// Names the step being built, or else the step that would be undone next (redone, while
    /// undoing).
    void setActionName(const QString &name);
    QString undoActionName() const;
    QString redoActionName() const;
    QString undoMenuItemTitle() const { return undoMenuTitleForUndoActionName(undoActionName()); }
    QString redoMenuItemTitle() const { return redoMenuTitleForUndoActionName(redoActionName()); }
    virtual QString undoMenuTitleForUndoActionName(const QString &name) const;
    virtual QString redoMenuTitleForUndoActionName(const QString &name) const;

Q_SIGNALS:
    void checkpoint();
    void willUndoChange();
    void didUndoChange();
    void willRedoChange();
    void didRedoChange();
    void didOpenUndoGroup();
    void willCloseUndoGroup();
    void didCloseUndoGroup();

private:
    struct Action
    {
        const void *target = nullptr;
        bool guarded = false;
        QPointer<QObject> guard;
        std::function<void()> perform;
    };
    struct Group
    {
        std::vector<Action> actions;
        QString name;
    };
    enum class Direction
    {
        Undo,
        Redo
    };

    void registerAction(const void *target, QObject *guard, std::function<void()> perform);
    void pushStep(std::vector<Group> &stack, Group group);
    void closeEventGroup();
    void perform(Direction direction);
    static void trim(std::vector<Group> &stack, int levels);

    std::vector<Group> m_undoStack; // oldest first
    std::vector<Group> m_redoStack; // oldest first
    std::vector<Group> m_open;      // outermost first
    QStringList m_runLoopModes;
    int m_disableCount = 0;
    int m_levelsOfUndo = 0;
    bool m_groupsByEvent = true;
    bool m_eventGroupOpen = false;
    bool m_undoing = false;
    bool m_redoing = false;
};

} // namespace platform
