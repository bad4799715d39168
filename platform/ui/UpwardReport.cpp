#include "platform/ui/UpwardReport.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <unordered_map>
#include <vector>

namespace platform::ui {

namespace {

struct Report
{
    std::any value;
    // Where the report was last delivered, so that a move or a withdrawal updates that widget too.
    QPointer<QWidget> deliveredTo;
};

struct Listener
{
    std::vector<std::function<void(const std::any &)>> handlers;
    std::any last;
};

struct KeyState
{
    UpwardReports::Operations ops{};
    QHash<const QWidget *, Report> reports;
    QHash<const QWidget *, Listener> listeners;
};

// A node-based map: handlers may add keys while a reference to another key's state is held.
std::unordered_map<KeyId, KeyState> &keys()
{
    static std::unordered_map<KeyId, KeyState> table;
    return table;
}

// Owns the connections that clean up after destroyed widgets.
QObject *janitor()
{
    static auto *object = new QObject;
    return object;
}

QWidget *nearestListener(const KeyState &state, QWidget *from)
{
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (state.listeners.contains(w))
            return w;
    }
    return nullptr;
}

void collect(const KeyState &state, QWidget *listener, QWidget *node, std::any &accumulated)
{
    auto report = state.reports.constFind(node);
    if (report != state.reports.constEnd() && nearestListener(state, node) == listener)
        state.ops.reduce(accumulated, report->value);
    for (QObject *child : node->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            collect(state, listener, widget, accumulated);
    }
}

std::any combine(const KeyState &state, QWidget *listener)
{
    std::any accumulated = state.ops.defaultValue();
    collect(state, listener, listener, accumulated);
    return accumulated;
}

void refresh(KeyId key, QWidget *listener)
{
    if (!listener)
        return;
    auto &state = keys()[key];
    auto it = state.listeners.find(listener);
    if (it == state.listeners.end())
        return;
    std::any now = combine(state, listener);
    if (state.ops.equal(now, it->last))
        return;
    it->last = now;
    // Copy: a handler may install or remove handlers while it runs.
    const auto handlers = it->handlers;
    for (const auto &handler : handlers)
        handler(now);
}

// Takes the widget's report out and lets the widget that received it combine again.
void dropReport(KeyId key, const QWidget *reporter)
{
    auto &state = keys()[key];
    auto report = state.reports.find(reporter);
    if (report == state.reports.end())
        return;
    QPointer<QWidget> deliveredTo = report->deliveredTo;
    state.reports.erase(report);
    refresh(key, deliveredTo.data());
}

// The first time a widget takes part in a key, its destruction is set to clean up after it.
void track(KeyState &state, QWidget *widget, KeyId key)
{
    if (state.reports.contains(widget) || state.listeners.contains(widget))
        return;
    QObject::connect(widget, &QObject::destroyed, janitor(), [widget, key] {
        keys()[key].listeners.remove(widget);
        dropReport(key, widget);
    });
}

} // namespace

void UpwardReports::reportAny(QWidget *reporter, const Operations &ops, std::any value)
{
    Q_ASSERT(reporter);
    auto &state = keys()[ops.key];
    state.ops = ops;
    track(state, reporter, ops.key);
    Report &report = state.reports[reporter];
    report.value = std::move(value);
    QPointer<QWidget> previous = report.deliveredTo;
    QWidget *listener = nearestListener(state, reporter);
    report.deliveredTo = listener;
    if (previous && previous != listener)
        refresh(ops.key, previous);
    refresh(ops.key, listener);
}

void UpwardReports::withdrawAny(QWidget *reporter, KeyId key)
{
    dropReport(key, reporter);
}

void UpwardReports::onChangeAny(QWidget *ancestor, const Operations &ops,
                                std::function<void(const std::any &)> handler)
{
    Q_ASSERT(ancestor);
    auto &state = keys()[ops.key];
    state.ops = ops;
    track(state, ancestor, ops.key);
    const bool fresh = !state.listeners.contains(ancestor);
    Listener &listener = state.listeners[ancestor];
    listener.handlers.push_back(std::move(handler));
    if (fresh) {
        listener.last = combine(state, ancestor);
        // Reports below may now stop here instead of at the widget they reached before.
        std::vector<QPointer<QWidget>> bereft;
        for (auto it = state.reports.begin(); it != state.reports.end(); ++it) {
            auto *reporter = const_cast<QWidget *>(it.key());
            QWidget *nearest = nearestListener(state, reporter);
            if (it->deliveredTo != nearest) {
                if (it->deliveredTo)
                    bereft.push_back(it->deliveredTo);
                it->deliveredTo = nearest;
            }
        }
        for (const auto &widget : bereft)
            refresh(ops.key, widget.data());
    }
}

std::any UpwardReports::combinedAny(const QWidget *ancestor, const Operations &ops)
{
    auto &state = keys()[ops.key];
    state.ops = ops;
    return combine(state, const_cast<QWidget *>(ancestor));
}

} // namespace platform::ui
