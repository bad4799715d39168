#pragma once

// The property-list objects the store keeps, and the scalar types that are stored unchanged.

#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace Prefs {

/// A stored object. Absent objects travel as an empty std::optional, never as a PlistValue of
/// kind Absent.
using Object = platform::PlistValue;
using ObjectList = platform::PlistValue::Array;
using ObjectMap = platform::PlistValue::Dictionary;

namespace objects {

/// The scalar types a property-list store holds as they are.
template<typename T>
concept IsNative = std::same_as<T, QString> || std::same_as<T, bool> ||
    std::same_as<T, QByteArray> || std::same_as<T, QDateTime> || std::same_as<T, double> ||
    std::same_as<T, float> || std::same_as<T, signed char> || std::same_as<T, unsigned char> ||
    std::same_as<T, short> || std::same_as<T, unsigned short> || std::same_as<T, int> ||
    std::same_as<T, unsigned int> || std::same_as<T, long> || std::same_as<T, unsigned long> ||
    std::same_as<T, long long> || std::same_as<T, unsigned long long>;

inline std::optional<Object> present(const Object &object)
{
    if (object.isAbsent())
        return std::nullopt;
    return object;
}

template<IsNative T> Object fromNative(const T &value)
{
    return Object(value);
}

/// The value of type T an object holds, by a check of its kind. Integers of either signedness
/// convert when the number fits; nothing else converts.
template<IsNative T> std::optional<T> toNative(const Object &object)
{
    if constexpr (std::same_as<T, QString>) {
        return object.asString();
    } else if constexpr (std::same_as<T, bool>) {
        return object.asBool();
    } else if constexpr (std::same_as<T, QByteArray>) {
        return object.asData();
    } else if constexpr (std::same_as<T, QDateTime>) {
        return object.asDate();
    } else if constexpr (std::same_as<T, double>) {
        return object.asDouble();
    } else if constexpr (std::same_as<T, float>) {
        const std::optional<double> d = object.asDouble();
        if (!d)
            return std::nullopt;
        const float f = float(*d);
        if (double(f) != *d && !(*d != *d))
            return std::nullopt; // not exactly a float
        return f;
    } else {
        if (const std::optional<qint64> i = object.asInt()) {
            if (std::in_range<T>(*i))
                return T(*i);
            return std::nullopt;
        }
        if (const std::optional<quint64> u = object.asUInt()) {
            if (std::in_range<T>(*u))
                return T(*u);
        }
        return std::nullopt;
    }
}

inline Object fromList(const ObjectList &list)
{
    return Object(list);
}

inline std::optional<ObjectList> toList(const Object &object)
{
    return object.asArray();
}

} // namespace objects
} // namespace Prefs
