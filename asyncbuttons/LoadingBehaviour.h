#pragma once

#include "asyncbuttons/AsyncButtonState.h"

#include "platform/foundation/Error.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace asyncbuttons {

/// Whether async buttons below still take clicks while loading. Default: false.
struct AllowsHitTestingWhenLoadingKey
{
    using Value = bool;
    static bool defaultValue() { return false; }
};

/// Whether async buttons below show themselves disabled while loading. Default: false.
struct DisabledWhenLoadingKey
{
    using Value = bool;
    static bool defaultValue() { return false; }
};

void allowsHitTestingWhenLoading(QWidget *widget, bool allows);
void disabledWhenLoading(QWidget *widget, bool disabled);

/// A button's failures as it reports them upward: its failure count and its last error.
struct ErrorHolder
{
    qint64 increment = 0;
    platform::Error error;

    /// Only the count is compared, so that a repeated equal error still counts as a change.
    friend bool operator==(const ErrorHolder &a, const ErrorHolder &b)
    {
        return a.increment == b.increment;
    }
};

/// Each button reports nothing until it fails, then its ErrorHolder. Combined: the counts are
/// summed and the last error in tree order is kept.
struct AsyncButtonErrorPreferenceKey
{
    using Value = std::optional<ErrorHolder>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value &value, const Value &next);
};

/// Each button reports its run state; the last button in tree order wins.
struct AsyncButtonTaskPreferenceKey
{
    using Value = AsyncButtonState;
    static Value defaultValue() { return AsyncButtonState::idle(); }
    static void reduce(Value &value, const Value &next) { value = next; }
};

/// Calls `handler` with the combined error whenever the failures reported below `widget` change,
/// as long as there is an error to give.
void onButtonError(QWidget *widget, std::function<void(const platform::Error &)> handler);

/// Calls `handler` with the running task when a run below `widget` starts, and with nothing when
/// it ends (or a cancel ends an idle button). An idle state calls nothing.
void onButtonTaskChange(QWidget *widget,
                        std::function<void(std::optional<platform::Task<void>>)> handler);
void onButtonTaskStart(QWidget *widget, std::function<void()> handler);
void onButtonTaskEnd(QWidget *widget, std::function<void()> handler);

} // namespace asyncbuttons
