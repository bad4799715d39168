#pragma once

#include <QObject>
#include <QPointer>

#include <concepts>
#include <utility>

namespace introspection {

/// A box that refers to an object without keeping it alive: once the object is gone, it reads
/// as null.
template<class T>
requires std::derived_from<T, QObject>
class Weak final
{
public:
    explicit Weak(T *value = nullptr) : _wrappedValue(value) {}

    T *wrappedValue() const { return _wrappedValue.data(); }
    void setWrappedValue(T *value) { _wrappedValue = value; }

    /// Calls `change` with the current object, then keeps (weakly) whatever it left there.
    template<class Change> void modifyWrappedValue(Change &&change)
    {
        T *value = wrappedValue();
        std::forward<Change>(change)(value);
        setWrappedValue(value);
    }

private:
    QPointer<T> _wrappedValue;
};

} // namespace introspection
