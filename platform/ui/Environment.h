#pragma once

#include <QObject>

#include <any>
#include <typeinfo>
#include <utility>

#include <QWidget>

namespace platform::ui {

/// Identity of an environment or report key type, usable in signals.
using KeyId = quintptr;

template<typename Key> KeyId keyId() noexcept
{
    return reinterpret_cast<KeyId>(&typeid(Key));
}

/// Tells widgets that an environment value changed on `where` (and so for its whole subtree).
class EnvironmentNotifier final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// True when a change made on `where` can affect what `widget` reads.
    static bool affects(const QWidget *where, const QWidget *widget);

Q_SIGNALS:
    void valueChanged(QWidget *where, platform::ui::KeyId key);
};

/**
 * Typed values set on a widget and read by that widget and every descendant.
 *
 * A key is a type with `using Value = ...;` and `static Value defaultValue();`. A read walks up
 * from the widget through its parents: the nearest widget that holds the key wins; when none does,
 * the key's default is read. All calls belong to the GUI thread.
 */
class Environment final
{
public:
    template<typename Key> static void set(QWidget *widget, typename Key::Value value)
    {
        setAny(widget, keyId<Key>(), std::any(std::move(value)));
    }

    /// Removes the value the widget itself holds, so its ancestors' value shows through again.
    template<typename Key> static void unset(QWidget *widget) { unsetAny(widget, keyId<Key>()); }

    template<typename Key> static typename Key::Value value(const QWidget *widget)
    {
        if (const std::any *found = findAny(widget, keyId<Key>()))
            return std::any_cast<typename Key::Value>(*found);
        return Key::defaultValue();
    }

    /// True when the widget itself (not an ancestor) holds a value for the key.
    template<typename Key> static bool holds(const QWidget *widget)
    {
        return ownAny(widget, keyId<Key>()) != nullptr;
    }

    /// The process-wide notifier of changes; connect to learn that a read may give a new value.
    static EnvironmentNotifier *notifier();

private:
    static void setAny(QWidget *widget, KeyId key, std::any value);
    static void unsetAny(QWidget *widget, KeyId key);
    static const std::any *findAny(const QWidget *widget, KeyId key);
    static const std::any *ownAny(const QWidget *widget, KeyId key);
};

} // namespace platform::ui
