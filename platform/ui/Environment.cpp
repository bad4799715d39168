/*
 * Keeps one table from widgets to their keyed values and answers a read by walking up the parent
 * chain. Setting and unsetting change the table first and emit `valueChanged` afterwards, so a
 * listener that reads during the signal gets the new state.
 */
#include "platform/ui/Environment.h"

#include <QHash>
#include <QWidget>

namespace platform::ui {

namespace {

using ValueTable = QHash<KeyId, std::any>;

// Values live beside the widgets rather than in them, so any widget can carry them; an entry goes
// away with its widget.
QHash<const QWidget *, ValueTable> &store()
{
    static QHash<const QWidget *, ValueTable> table;
    return table;
}

} // namespace

bool EnvironmentNotifier::affects(const QWidget *where, const QWidget *widget)
{
    return where && widget && (where == widget || where->isAncestorOf(widget));
}

EnvironmentNotifier *Environment::notifier()
{
    // Not deleted, so connections to it hold until the process ends.
    static auto *instance = new EnvironmentNotifier;
    return instance;
}

void Environment::setAny(QWidget *widget, KeyId key, std::any value)
{
    Q_ASSERT(widget);
    if (!widget)
        return;
    auto &table = store();
    // `unsetAny()` leaves a widget's entry in place even when it is empty, so this connection is
    // made once per widget.
    if (!table.contains(widget)) {
        QObject::connect(widget, &QObject::destroyed, notifier(),
                         [widget] { store().remove(widget); });
    }
    table[widget].insert(key, std::move(value));
    Q_EMIT notifier()->valueChanged(widget, key);
}

void Environment::unsetAny(QWidget *widget, KeyId key)
{
    auto &table = store();
    auto it = table.find(widget);
    if (it == table.end() || !it->contains(key))
        return;
    it->remove(key);
    Q_EMIT notifier()->valueChanged(widget, key);
}

const std::any *Environment::ownAny(const QWidget *widget, KeyId key)
{
    const auto &table = store();
    auto it = table.constFind(widget);
    if (it == table.constEnd())
        return nullptr;
    auto value = it->constFind(key);
    // The pointer leads into the table and holds only until the table next changes; `value()`
    // copies from it at once.
    return value == it->constEnd() ? nullptr : &*value;
}

const std::any *Environment::findAny(const QWidget *widget, KeyId key)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const std::any *value = ownAny(w, key))
            return value;
    }
    return nullptr;
}

} // namespace platform::ui
