#pragma once

#include "platform/foundation/Publisher.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::ui {

/// A two-way connection to a value owned elsewhere: a getter, a setter and change notification.
///
/// - Copies are cheap and share their source.
/// - `onChange()` reports changes of the source, synchronously on the thread that made them. A
///   binding built from a bare getter/setter pair reports nothing unless it is given a way to
///   subscribe.
/// - A default binding reads `T{}`, ignores writes and reports nothing.
template<class T> class Binding
{
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T &)>;
    using Subscriber = std::function<Subscription(std::function<void(const T &)>)>;

    Binding() = default;
    Binding(Getter getter, Setter setter, Subscriber subscriber = {})
        : m_get(std::move(getter)), m_set(std::move(setter)), m_subscribe(std::move(subscriber))
    {
    }

    /// A binding that always reads `value` and ignores writes.
    static Binding constant(T value)
    {
        return Binding([value] { return value; }, {});
    }

    T get() const { return m_get ? m_get() : T{}; }
    T operator()() const { return get(); }
    void set(const T &value) const
    {
        if (m_set)
            m_set(value);
    }
    bool isReadOnly() const { return !m_set; }

    /// Calls `callback` with the new value after every change of the source.
    [[nodiscard]] Subscription onChange(std::function<void(const T &)> callback) const
    {
        return m_subscribe ? m_subscribe(std::move(callback)) : Subscription();
    }
    /// `onChange()` for as long as `owner` lives.
    void onChange(QObject *owner, std::function<void(const T &)> callback) const
    {
        onChange(std::move(callback)).bindTo(owner);
    }

    /// A binding of one part of the value: reading maps the whole value through `read`, writing
    /// reads the whole value, changes the part through `write` and stores the whole value back.
    template<class U>
    Binding<U> map(std::function<U(const T &)> read,
                   std::function<void(T &, const U &)> write) const
    {
        const Binding whole = *this;
        typename Binding<U>::Setter setter;
        if (!isReadOnly()) {
            setter = [whole, write](const U &part) {
                T value = whole.get();
                write(value, part);
                whole.set(value);
            };
        }
        typename Binding<U>::Subscriber subscriber;
        if (m_subscribe) {
            subscriber = [whole, read](std::function<void(const U &)> callback) {
                return whole.onChange([read, callback](const T &value) { callback(read(value)); });
            };
        }
        return Binding<U>([whole, read] { return read(whole.get()); }, std::move(setter),
                          std::move(subscriber));
    }

    /// The binding of one field of a struct value: `profileBinding.field(&Profile::name)`.
    template<class U, class C = T>
    requires std::is_class_v<C> Binding<U> field(U C::*member)
    const
    {
        return map<U>([member](const T &value) { return value.*member; },
                      [member](T &value, const U &part) { value.*member = part; });
    }

private:
    Getter m_get;
    Setter m_set;
    Subscriber m_subscribe;
};

/// A value owned by a view, with a binding to it: the stand-in for per-view state. Setting a value
/// equal to the current one (when T has ==) reports no change. Not copyable; bindings share the
/// value and keep it alive.
template<class T> class State
{
    struct Storage
    {
        T value;
        Publisher<T> changed;
    };

public:
    explicit State(T initial = T{}) : d(std::make_shared<Storage>(Storage{std::move(initial), {}}))
    {
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    const T &value() const { return d->value; }
    void set(const T &value) const { store(d, value); }

    [[nodiscard]] Subscription onChange(std::function<void(const T &)> callback) const
    {
        return d->changed.subscribe(std::move(callback));
    }

    Binding<T> binding() const
    {
        auto storage = d;
        return Binding<T>([storage] { return storage->value; },
                          [storage](const T &value) { store(storage, value); },
                          [storage](std::function<void(const T &)> callback) {
                              return storage->changed.subscribe(std::move(callback));
                          });
    }

private:
    static void store(const std::shared_ptr<Storage> &storage, const T &value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (storage->value == value)
                return;
        }
        storage->value = value;
        storage->changed.send(storage->value);
    }

    std::shared_ptr<Storage> d;
};

/// An optional text shown as a text: absent reads as empty. Writing stores the text as given, or
/// absent for an empty text when `emptyIsAbsent` is true.
inline Binding<QString> textOrEmpty(const Binding<std::optional<QString>> &optionalText,
                                    bool emptyIsAbsent = false)
{
    return optionalText.map<QString>(
        [](const std::optional<QString> &text) { return text.value_or(QString()); },
        [emptyIsAbsent](std::optional<QString> &text, const QString &shown) {
            if (emptyIsAbsent && shown.isEmpty())
                text.reset();
            else
                text = shown;
        });
}

} // namespace platform::ui
