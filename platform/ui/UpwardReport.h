#pragma once

#include "platform/ui/Environment.h"

#include <any>
#include <functional>
#include <utility>

class QWidget;

namespace platform::ui {

/**
 * Values that widgets report to their nearest interested ancestor.
 *
 * A key is a type with `using Value = ...;` (equality comparable), `static Value defaultValue();`
 * and `static void reduce(Value& accumulated, const Value& next);`. A widget reports its current
 * value with report(); a widget that installs a handler with onChange() is interested in the key.
 * Each report reaches the nearest interested widget at or above the reporter. That widget combines
 * the reports it receives in tree order (depth first, children in order), starting from the key's
 * default, and calls its handlers with the combined value each time that value changes. The first
 * combined value after a handler is installed is taken as a starting point, not as a change.
 *
 * All calls belong to the GUI thread.
 */
class UpwardReports final
{
public:
    template<typename Key> static void report(QWidget *reporter, typename Key::Value value)
    {
        reportAny(reporter, operations<Key>(), std::any(std::move(value)));
    }

    /// Takes back the widget's report, as if it had never reported.
    template<typename Key> static void withdraw(QWidget *reporter)
    {
        withdrawAny(reporter, keyId<Key>());
    }

    template<typename Key>
    static void onChange(QWidget *ancestor,
                         std::function<void(const typename Key::Value &)> handler)
    {
        onChangeAny(ancestor, operations<Key>(),
                    [handler = std::move(handler)](const std::any &value) {
                        handler(std::any_cast<const typename Key::Value &>(value));
                    });
    }

    /// The value the interested widget currently combines (the default when it receives nothing).
    template<typename Key> static typename Key::Value combined(const QWidget *ancestor)
    {
        return std::any_cast<typename Key::Value>(combinedAny(ancestor, operations<Key>()));
    }

    struct Operations
    {
        KeyId key;
        std::any (*defaultValue)();
        void (*reduce)(std::any &accumulated, const std::any &next);
        bool (*equal)(const std::any &a, const std::any &b);
    };

private:
    template<typename Key> static Operations operations()
    {
        using V = typename Key::Value;
        return Operations{
            keyId<Key>(),
            [] { return std::any(Key::defaultValue()); },
            [](std::any &accumulated, const std::any &next) {
                Key::reduce(*std::any_cast<V>(&accumulated), std::any_cast<const V &>(next));
            },
            [](const std::any &a, const std::any &b) {
                return std::any_cast<const V &>(a) == std::any_cast<const V &>(b);
            },
        };
    }

    static void reportAny(QWidget *reporter, const Operations &ops, std::any value);
    static void withdrawAny(QWidget *reporter, KeyId key);
    static void onChangeAny(QWidget *ancestor, const Operations &ops,
                            std::function<void(const std::any &)> handler);
    static std::any combinedAny(const QWidget *ancestor, const Operations &ops);
};

} // namespace platform::ui
