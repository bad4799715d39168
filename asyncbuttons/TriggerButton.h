#pragma once

#include "platform/ui/Environment.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace asyncbuttons {

/**
 * Presses async buttons by identifier.
 *
 * Each identified button on screen registers its press under its identifier; pressing that
 * identifier runs the press exactly as a click would. Identifiers compare as QVariant values.
 * Misuse (an identifier registered twice, an identifier that is not registered) is logged under
 * "AsyncButtons.Trigger" and otherwise ignored. GUI thread only.
 */
class TriggerButton final
{
public:
    using Action = std::function<void()>;
    /// Names one registration, so that its owner can later remove exactly that one.
    using Registration = quint64;

    TriggerButton() = default;
    TriggerButton(const TriggerButton &) = delete;
    TriggerButton &operator=(const TriggerButton &) = delete;

    /// Stores `action` under `id`, replacing (and logging) an earlier registration of that id.
    Registration triggerRegister(const QVariant &id, Action action);

    /// Runs the action registered under `id`; logs when there is none.
    void triggerPress(const QVariant &id);

    /// Removes the entry under `id` when it is still `registration`'s own. A button that goes
    /// away must not take another button's entry with it; returns whether something was removed.
    bool remove(const QVariant &id, Registration registration);

    bool contains(const QVariant &id) const;
    int size() const { return static_cast<int>(m_buttons.size()); }

    /// The registry all buttons share unless a subtree installs its own.
    static std::shared_ptr<TriggerButton> shared();

    /// How an identifier appears in log lines.
    static QString describe(const QVariant &id);

private:
    struct Entry
    {
        QVariant id;
        Action action;
        Registration registration;
    };
    std::vector<Entry>::iterator find(const QVariant &id);

    std::vector<Entry> m_buttons;
    Registration m_lastRegistration = 0;
};

/// The registry that async buttons below a widget use.
struct TriggerEnvironmentKey
{
    using Value = std::shared_ptr<TriggerButton>;
    static Value defaultValue() { return TriggerButton::shared(); }
};

/// Installs `registry` for the buttons below `widget`.
void setTriggerButton(QWidget *widget, std::shared_ptr<TriggerButton> registry);
/// The registry a button at `widget` uses.
std::shared_ptr<TriggerButton> triggerButton(const QWidget *widget);

} // namespace asyncbuttons
