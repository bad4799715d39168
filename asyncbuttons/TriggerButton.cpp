/*
 * Keeps a list of identifiers with their press actions and runs one on request. Registering hands
 * out a rising number, and removal needs both the identifier and that number, so an owner whose
 * entry was replaced cannot remove its successor. The free functions store and look up the
 * registry for a widget through the environment.
 */
#include "asyncbuttons/TriggerButton.h"

#include "platform/foundation/Logging.h"

#include <QDebug>

#include <algorithm>

namespace asyncbuttons {

std::shared_ptr<TriggerButton> TriggerButton::shared()
{
    static const auto registry = std::make_shared<TriggerButton>();
    return registry;
}

QString TriggerButton::describe(const QVariant &id)
{
    // Values convertible to text are logged as that text, so the number 7 appears as 7; others
    // take their debug form.
    if (id.canConvert<QString>())
        return id.toString();
    QString text;
    QDebug(&text).noquote().nospace() << id;
    return text;
}

std::vector<TriggerButton::Entry>::iterator TriggerButton::find(const QVariant &id)
{
    // The first match is the only one, since triggerRegister() overwrites an existing entry
    // instead of adding a second.
    return std::find_if(m_buttons.begin(), m_buttons.end(),
                        [&id](const Entry &entry) { return entry.id == id; });
}

TriggerButton::Registration TriggerButton::triggerRegister(const QVariant &id, Action action)
{
    // Counted up before use, so the first registration is 1.
    const Registration registration = ++m_lastRegistration;
    auto it = find(id);
    if (it != m_buttons.end()) {
        qCCritical(lcTrigger,
                   "Registering a button with an already existing id: %s. The previous one was "
                   "overridden.",
                   qUtf8Printable(describe(id)));
        it->action = std::move(action);
        it->registration = registration;
    } else {
        m_buttons.push_back(Entry{id, std::move(action), registration});
    }
    return registration;
}

void TriggerButton::triggerPress(const QVariant &id)
{
    auto it = find(id);
    if (it == m_buttons.end()) {
        qCCritical(lcTrigger,
                   "Could not trigger button with id: %s. It is not currently on screen!",
                   qUtf8Printable(describe(id)));
        return;
    }
    // Copied out first: the action may register or remove entries.
    const Action action = it->action;
    action();
}

bool TriggerButton::remove(const QVariant &id, Registration registration)
{
    auto it = find(id);
    // If two buttons register the same id as 1 and then 2, the first one's remove(id, 1) finds 2
    // and returns false, and the second stays pressable.
    if (it == m_buttons.end() || it->registration != registration)
        return false;
    m_buttons.erase(it);
    return true;
}

bool TriggerButton::contains(const QVariant &id) const
{
    // Repeats the comparison of find(), which is not const and so cannot be called here.
    return std::any_of(m_buttons.begin(), m_buttons.end(),
                       [&id](const Entry &entry) { return entry.id == id; });
}

void setTriggerButton(QWidget *widget, std::shared_ptr<TriggerButton> registry)
{
    platform::ui::Environment::set<TriggerEnvironmentKey>(widget, std::move(registry));
}

std::shared_ptr<TriggerButton> triggerButton(const QWidget *widget)
{
    return platform::ui::Environment::value<TriggerEnvironmentKey>(widget);
}

} // namespace asyncbuttons
