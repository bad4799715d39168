#pragma once

// Which C++ types a preference key can hold, and how each is turned into a property-list object
// and back. A type becomes storable by specializing `Prefs::Serializable<T>`; most types derive
// the specialization from `Prefs::DefaultSerializable<T>`, which picks the bridge from what the
// type offers (raw value, JSON coding, keyed archiving, collection traits).

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyedArchive.h"
#include "prefs/Object.h"
#include "prefs/PlatformHooks.h"

#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>
#include <type_traits>

namespace platform {
template<> struct ArchiveClassName<QColor>
{
    static QString value() { return QStringLiteral("NSColor"); }
};
template<> struct ArchiveClassName<QFont>
{
    static QString value() { return QStringLiteral("NSFontDescriptor"); }
};
} // namespace platform

namespace Prefs {

class AnySerializable;

/// The storage trait. Specializations give `using Bridge`, `static Bridge bridge()` and
/// `static constexpr bool isNativelyStorable`.
template<typename T, typename Enable = void> struct Serializable;

template<typename T>
concept IsSerializable = requires
{
    typename Serializable<T>::Bridge;
    {
        Serializable<T>::isNativelyStorable
        } -> std::convertible_to<bool>;
};

/// A bridge converts an optional typed value to an optional stored form and back.
template<typename B>
concept IsBridge = requires(const B &b, const std::optional<typename B::Value> &v,
                            const std::optional<typename B::Stored> &s)
{
    {
        b.serialize(v)
        } -> std::same_as<std::optional<typename B::Stored>>;
    {
        b.deserialize(s)
        } -> std::same_as<std::optional<typename B::Value>>;
};

// ---------------------------------------------------------------------------------------------
// Extension points a value type may specialize.

/// A type with a raw value: `using RawValue`, `static RawValue rawValue(const T&)` and
/// `static std::optional<T> init(const RawValue&)` (absent when the raw value is not one of T's).
template<typename T> struct RawRepresentable;

/// A collection built from an array of its elements: `using Element`,
/// `static QList<Element> elements(const T&)`, `static T init(const QList<Element>&)`.
template<typename T> struct CollectionSerializable;

/// A set-algebra type: `using Element`, `static QList<Element> toArray(const T&)`,
/// `static T fromSequence(const QList<Element>&)`.
template<typename T> struct SetAlgebraSerializable;

/// Marks a type to be stored by its raw value even though it also has a JSON form.
template<typename T> inline constexpr bool preferRawRepresentable = false;
/// Marks a type to be stored as a keyed archive even though it also has a JSON form.
template<typename T> inline constexpr bool preferSecureCoding = false;

template<typename T>
concept HasRawValue = requires(const T &v)
{
    typename RawRepresentable<T>::RawValue;
    {RawRepresentable<T>::rawValue(v)};
    {
        RawRepresentable<T>::init(RawRepresentable<T>::rawValue(v))
        } -> std::same_as<std::optional<T>>;
};

/// A type with a JSON form: one that specializes `platform::JsonCoder<T>`.
template<typename T>
concept IsCodable = requires(platform::JsonEncoder &encoder, platform::JsonDecoder &decoder,
                             const T &value, T &out, nlohmann::json &json, const nlohmann::json &in)
{
    platform::JsonCoder<T>::encode(encoder, value, json);
    platform::JsonCoder<T>::decode(decoder, in, out);
};

/// A type with a keyed archive: one that names its archive class (`platform::ArchiveClassName`)
/// and has QDataStream operators.
template<typename T>
concept HasSecureCoding = requires(QDataStream &stream, T &value)
{
    {
        platform::ArchiveClassName<T>::value()
        } -> std::same_as<QString>;
    stream << value;
    stream >> value;
};

template<typename T>
concept HasCollectionSerializable = requires
{
    typename CollectionSerializable<T>::Element;
};
template<typename T>
concept HasSetAlgebraSerializable = requires
{
    typename SetAlgebraSerializable<T>::Element;
};

// ---------------------------------------------------------------------------------------------
// JSON text: compact, keys sorted, forward slashes escaped. Encoding failures are printed.

/// Decodes a value of T from JSON text; absent with `*error` set when it does not decode.
template<typename T>
requires IsCodable<T> std::optional<T> decodeJSON(const QString &text, std::type_identity<T> = {},
                                                  platform::CodingError *error = nullptr)
{
    return platform::decodeJsonText<T>(text, error);
}

/// The stored JSON text of a value: compact, keys sorted, `/` escaped. An encoding error is
/// printed and gives nothing.
template<typename T>
requires IsCodable<T> std::optional<QString> encodeJSONText(const T &value)
{
    platform::CodingError error;
    std::optional<QString> text = platform::encodeJsonText(value, &error);
    if (!text)
        detail::printLine(error.description);
    return text;
}

/// Decoding errors are silent: the caller falls back to the key's default.
template<typename T>
requires IsCodable<T> std::optional<T> decodeJSONText(const QString &text)
{
    return platform::decodeJsonText<T>(text);
}

// ---------------------------------------------------------------------------------------------
// Bridges.

/// Codable values as JSON text.
template<typename V>
requires IsCodable<V>
struct TopLevelCodableBridge
{
    using Value = V;
    using Stored = QString;
    std::optional<QString> serialize(const std::optional<V> &value) const
    {
        return value ? encodeJSONText(*value) : std::nullopt;
    }
    std::optional<V> deserialize(const std::optional<QString> &text) const
    {
        return text ? decodeJSONText<V>(*text) : std::nullopt;
    }
};

/// Codable raw-representable values: the JSON text of the raw value ("\"standard\"").
template<typename V>
requires IsCodable<V> && HasRawValue<V>
struct RawRepresentableCodableBridge : TopLevelCodableBridge<V>
{
};

/// Codable values that also have a keyed archive: still stored as JSON text.
template<typename V>
requires IsCodable<V> && HasSecureCoding<V>
struct CodableNSSecureCodingBridge : TopLevelCodableBridge<V>
{
};

/// URLs as the JSON string of their absolute form.
struct URLBridge
{
    using Value = QUrl;
    using Stored = QString;
    std::optional<QString> serialize(const std::optional<QUrl> &value) const;
    std::optional<QUrl> deserialize(const std::optional<QString> &text) const;
};

/// Raw-representable values as their raw value.
template<typename V>
requires HasRawValue<V>
struct RawRepresentableBridge
{
    using Value = V;
    using Stored = typename RawRepresentable<V>::RawValue;
    std::optional<Stored> serialize(const std::optional<V> &value) const
    {
        if (!value)
            return std::nullopt;
        return RawRepresentable<V>::rawValue(*value);
    }
    std::optional<V> deserialize(const std::optional<Stored> &raw) const
    {
        return raw ? RawRepresentable<V>::init(*raw) : std::nullopt;
    }
};

/// Values with a keyed archive, as the archive's bytes. Unarchiving errors are printed.
template<typename V>
requires HasSecureCoding<V>
struct NSSecureCodingBridge
{
    using Value = V;
    using Stored = QByteArray;
    std::optional<QByteArray> serialize(const std::optional<V> &value) const
    {
        if (!value)
            return std::nullopt;
        return platform::KeyedArchive::archive(*value);
    }
    std::optional<V> deserialize(const std::optional<QByteArray> &data) const
    {
        if (!data)
            return std::nullopt;
        platform::CodingError error;
        std::optional<V> value = platform::KeyedArchive::unarchive<V>(*data, &error);
        if (!value)
            detail::printLine(error.description);
        return value;
    }
};

/// UUIDs as their standard text form (upper case, no braces).
struct UUIDBridge
{
    using Value = QUuid;
    using Stored = QString;
    std::optional<QString> serialize(const std::optional<QUuid> &value) const;
    std::optional<QUuid> deserialize(const std::optional<QString> &text) const;
};

/// Colours as [colour-space name, components] or, without a colour space, an archived QColor.
struct ColorBridge
{
    using Value = QColor;
    using Stored = Object;
    std::optional<Object> serialize(const std::optional<QColor> &value) const;
    std::optional<QColor> deserialize(const std::optional<Object> &object) const;
};

/// Type-erased values: the held object, unchanged.
struct AnyBridge
{
    using Value = AnySerializable;
    using Stored = Object;
    std::optional<Object> serialize(const std::optional<AnySerializable> &value) const;
    std::optional<AnySerializable> deserialize(const std::optional<Object> &object) const;
};

// Conversion steps (defined below, used by the element-wise bridges).
template<typename T>
requires IsSerializable<T> std::optional<Object> storedObject(const T &value);
template<typename T>
requires IsSerializable<T> std::optional<T> value(const std::optional<Object> &object,
                                                  std::type_identity<T> = {});

namespace detail {
template<typename T> using BridgeOf = typename Serializable<T>::Bridge;
template<typename T> using StoredOf = typename BridgeOf<T>::Stored;

template<typename T> struct IsStdOptional : std::false_type
{
};
template<typename T> struct IsStdOptional<std::optional<T>> : std::true_type
{
};
template<typename T> struct IsQList : std::false_type
{
};
template<typename T> struct IsQList<QList<T>> : std::true_type
{
};
template<typename T> struct IsQStringMap : std::false_type
{
};
template<typename V> struct IsQStringMap<QMap<QString, V>> : std::true_type
{
};

/// A list whose elements go through their bridge one by one (elements that are not stored as
/// they are).
template<typename T> struct IsObjectList : std::false_type
{
};
template<typename E>
struct IsObjectList<QList<E>> : std::bool_constant<!Serializable<E>::isNativelyStorable>
{
};

/// A natively storable value as its object: scalars as they are, optionals, arrays and
/// text-keyed dictionaries of them element by element. An empty optional gives nothing.
template<typename T> std::optional<Object> nativeToObject(const T &value)
{
    if constexpr (objects::IsNative<T>) {
        return objects::fromNative(value);
    } else if constexpr (IsStdOptional<T>::value) {
        if (!value)
            return std::nullopt;
        return nativeToObject(*value);
    } else if constexpr (IsQList<T>::value) {
        ObjectList out;
        out.reserve(value.size());
        for (const auto &e : value)
            if (auto object = nativeToObject(e))
                out.append(*object);
        return Object(out);
    } else {
        static_assert(IsQStringMap<T>::value, "not a natively storable type");
        ObjectMap out;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            if (auto object = nativeToObject(it.value()))
                out.insert(it.key(), *object);
        return Object(out);
    }
}

/// The natively storable value an object holds, by a check of its kind; every entry of an array
/// or dictionary must be of the element type.
template<typename T> std::optional<T> nativeFromObject(const Object &object)
{
    if constexpr (objects::IsNative<T>) {
        return objects::toNative<T>(object);
    } else if constexpr (IsStdOptional<T>::value) {
        auto inner = nativeFromObject<typename T::value_type>(object);
        if (!inner)
            return std::nullopt;
        return T(std::move(*inner));
    } else if constexpr (IsQList<T>::value) {
        const std::optional<ObjectList> list = object.asArray();
        if (!list)
            return std::nullopt;
        T out;
        out.reserve(list->size());
        for (const Object &entry : *list) {
            auto element = nativeFromObject<typename T::value_type>(entry);
            if (!element)
                return std::nullopt;
            out.append(std::move(*element));
        }
        return out;
    } else {
        static_assert(IsQStringMap<T>::value, "not a natively storable type");
        const std::optional<ObjectMap> map = object.asDictionary();
        if (!map)
            return std::nullopt;
        T out;
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            auto element = nativeFromObject<typename T::mapped_type>(it.value());
            if (!element)
                return std::nullopt;
            out.insert(it.key(), std::move(*element));
        }
        return out;
    }
}

/// From a sequence of optional elements, the present ones in order.
template<typename T> QList<T> compacted(const QList<std::optional<T>> &elements)
{
    QList<T> result;
    result.reserve(elements.size());
    for (const auto &e : elements)
        if (e)
            result.append(*e);
    return result;
}

/// The element at a position when the position is valid, else nothing.
template<typename T> std::optional<T> elementAtValidIndex(const QList<T> &list, qsizetype index)
{
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

/// Element serialize through the element's bridge, to the bridge's stored form.
template<typename E> std::optional<StoredOf<E>> serializeElement(const E &element)
{
    return Serializable<E>::bridge().serialize(std::optional<E>(element));
}

/// A stored form converted to a property-list object (chains through further bridges).
template<typename S> std::optional<Object> toObject(const S &stored)
{
    if constexpr (std::is_same_v<S, Object>)
        return stored;
    else
        return storedObject<S>(stored);
}

/// A property-list object read as a stored form S.
template<typename S> std::optional<S> fromObject(const Object &object)
{
    if constexpr (std::is_same_v<S, Object>)
        return object;
    else
        return value<S>(std::optional<Object>(object));
}

/// The array form shared by the set, set-algebra and collection bridges.
template<typename E> std::optional<Object> serializeElements(const QList<E> &elements)
{
    ObjectList out;
    out.reserve(elements.size());
    if constexpr (Serializable<E>::isNativelyStorable) {
        for (const E &e : elements)
            if (auto object = storedObject(e))
                out.append(*object);
    } else {
        for (const E &e : elements)
            if (auto stored = serializeElement(e))
                if (auto object = toObject(*stored))
                    out.append(*object);
    }
    return objects::fromList(out);
}

template<typename E>
std::optional<QList<E>> deserializeElements(const std::optional<Object> &object)
{
    if (!object)
        return std::nullopt;
    std::optional<ObjectList> list = objects::toList(*object);
    if (!list)
        return std::nullopt;
    QList<std::optional<E>> result;
    result.reserve(list->size());
    if constexpr (Serializable<E>::isNativelyStorable) {
        // Native elements: the array must hold values of the element type, all of them.
        for (const Object &entry : *list) {
            std::optional<E> element = detail::nativeFromObject<E>(entry);
            if (!element)
                return std::nullopt;
            result.append(element);
        }
    } else {
        // An entry that is not of the element bridge's stored form is dropped like one that does
        // not decode: one foreign entry must not cost the others.
        for (const Object &entry : *list)
            if (std::optional<StoredOf<E>> stored = fromObject<StoredOf<E>>(entry))
                result.append(Serializable<E>::bridge().deserialize(stored));
    }
    return compacted(result);
}

/// Text form of dictionary keys.
template<typename K> struct KeyText;
template<> struct KeyText<QString>
{
    static QString toText(const QString &k) { return k; }
    static std::optional<QString> fromText(const QString &t) { return t; }
};
template<typename K>
requires std::is_integral_v<K> &&(!std::is_same_v<K, bool>)struct KeyText<K>
{
    static QString toText(K k) { return QString::number(k); }
    static std::optional<K> fromText(const QString &t)
    {
        bool ok = false;
        if constexpr (std::is_signed_v<K>) {
            const qlonglong v = t.toLongLong(&ok);
            if (!ok || v < std::numeric_limits<K>::min() || v > std::numeric_limits<K>::max())
                return std::nullopt;
            return K(v);
        } else {
            const qulonglong v = t.toULongLong(&ok);
            if (!ok || v > std::numeric_limits<K>::max() || t.startsWith(u'-') ||
                t.startsWith(u'+'))
                return std::nullopt;
            return K(v);
        }
    }
};
template<typename K>
concept HasKeyText = requires(const K &k, const QString &t)
{
    {
        KeyText<K>::toText(k)
        } -> std::same_as<QString>;
    {
        KeyText<K>::fromText(t)
        } -> std::same_as<std::optional<K>>;
};
} // namespace detail

/// Optionals: forwards to the wrapped type's bridge.
template<typename T>
requires IsSerializable<T>
struct OptionalBridge
{
    using Value = typename detail::BridgeOf<T>::Value;
    using Stored = typename detail::BridgeOf<T>::Stored;
    std::optional<Stored> serialize(const std::optional<Value> &value) const
    {
        return Serializable<T>::bridge().serialize(value);
    }
    std::optional<Value> deserialize(const std::optional<Stored> &stored) const
    {
        return Serializable<T>::bridge().deserialize(stored);
    }
};

/// Arrays element by element through the element bridge; elements that fail are dropped.
template<typename E>
requires IsSerializable<E>
struct ArrayBridge
{
    using Value = QList<E>;
    using Stored = QList<detail::StoredOf<E>>;
    std::optional<Stored> serialize(const std::optional<Value> &value) const
    {
        if (!value)
            return std::nullopt;
        QList<std::optional<detail::StoredOf<E>>> out;
        out.reserve(value->size());
        for (const E &e : *value)
            out.append(detail::serializeElement(e));
        return detail::compacted(out);
    }
    std::optional<Value> deserialize(const std::optional<Stored> &stored) const
    {
        if (!stored)
            return std::nullopt;
        QList<std::optional<E>> out;
        out.reserve(stored->size());
        for (const auto &entry : *stored)
            out.append(Serializable<E>::bridge().deserialize(std::optional(entry)));
        return detail::compacted(out);
    }
};

/// Dictionaries with keys that convert to text: keys as text, every value through its bridge.
template<typename K, typename V>
requires detail::HasKeyText<K> && IsSerializable<V>
struct DictionaryBridge
{
    using Value = QMap<K, V>;
    using Stored = QMap<QString, detail::StoredOf<V>>;
    std::optional<Stored> serialize(const std::optional<Value> &value) const
    {
        if (!value)
            return std::nullopt;
        Stored out;
        for (auto it = value->cbegin(); it != value->cend(); ++it)
            if (auto stored = detail::serializeElement(it.value()))
                out.insert(detail::KeyText<K>::toText(it.key()), *stored);
        return out;
    }
    std::optional<Value> deserialize(const std::optional<Stored> &stored) const
    {
        if (!stored)
            return std::nullopt;
        Value out;
        for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
            std::optional<K> key = detail::KeyText<K>::fromText(it.key());
            if (!key)
                continue;
            if (auto v = Serializable<V>::bridge().deserialize(std::optional(it.value())))
                out.insert(*key, *v);
        }
        return out;
    }
};

/// Sets as arrays; repeated entries collapse on reading.
template<typename E>
requires IsSerializable<E>
struct SetBridge
{
    using Value = QSet<E>;
    using Stored = Object;
    std::optional<Object> serialize(const std::optional<Value> &value) const
    {
        if (!value)
            return std::nullopt;
        return detail::serializeElements(QList<E>(value->cbegin(), value->cend()));
    }
    std::optional<Value> deserialize(const std::optional<Object> &object) const
    {
        auto list = detail::deserializeElements<E>(object);
        if (!list)
            return std::nullopt;
        return Value(list->cbegin(), list->cend());
    }
};

/// Set-algebra types as arrays of their elements.
template<typename T>
requires HasSetAlgebraSerializable<T>
struct SetAlgebraBridge
{
    using Value = T;
    using Stored = Object;
    using Element = typename SetAlgebraSerializable<T>::Element;
    std::optional<Object> serialize(const std::optional<T> &value) const
    {
        if (!value)
            return std::nullopt;
        return detail::serializeElements(SetAlgebraSerializable<T>::toArray(*value));
    }
    std::optional<T> deserialize(const std::optional<Object> &object) const
    {
        auto list = detail::deserializeElements<Element>(object);
        if (!list)
            return std::nullopt;
        return SetAlgebraSerializable<T>::fromSequence(*list);
    }
};

/// Collections built from an array of their elements.
template<typename T>
requires HasCollectionSerializable<T>
struct CollectionBridge
{
    using Value = T;
    using Stored = Object;
    using Element = typename CollectionSerializable<T>::Element;
    std::optional<Object> serialize(const std::optional<T> &value) const
    {
        if (!value)
            return std::nullopt;
        return detail::serializeElements(CollectionSerializable<T>::elements(*value));
    }
    std::optional<T> deserialize(const std::optional<Object> &object) const
    {
        auto list = detail::deserializeElements<Element>(object);
        if (!list)
            return std::nullopt;
        return CollectionSerializable<T>::init(*list);
    }
};

/// A half-open range; the bounds are not compared when it is built.
template<typename Bound> struct Range
{
    Bound lowerBound{};
    Bound upperBound{};
    static Range uncheckedBounds(Bound lower, Bound upper) { return {lower, upper}; }
    bool operator==(const Range &) const = default;
};

/// A closed range; the bounds are not compared when it is built.
template<typename Bound> struct ClosedRange
{
    Bound lowerBound{};
    Bound upperBound{};
    static ClosedRange uncheckedBounds(Bound lower, Bound upper) { return {lower, upper}; }
    bool operator==(const ClosedRange &) const = default;
};

template<typename R>
concept IsRange = requires(const R &r)
{
    r.lowerBound;
    r.upperBound;
    {
        R::uncheckedBounds(r.lowerBound, r.upperBound)
        } -> std::same_as<R>;
};

/// Ranges as [lower, upper].
template<typename R>
requires IsRange<R>
struct RangeBridge
{
    using Value = R;
    using Stored = Object;
    using Bound = std::remove_cvref_t<decltype(std::declval<R>().lowerBound)>;
    std::optional<Object> serialize(const std::optional<R> &value) const
    {
        if (!value)
            return std::nullopt;
        std::optional<Object> lower, upper;
        if constexpr (Serializable<Bound>::isNativelyStorable) {
            lower = storedObject(value->lowerBound);
            upper = storedObject(value->upperBound);
        } else {
            if (auto s = detail::serializeElement(value->lowerBound))
                lower = detail::toObject(*s);
            if (auto s = detail::serializeElement(value->upperBound))
                upper = detail::toObject(*s);
        }
        if (!lower || !upper)
            return std::nullopt;
        return objects::fromList({*lower, *upper});
    }
    std::optional<R> deserialize(const std::optional<Object> &object) const
    {
        if (!object)
            return std::nullopt;
        std::optional<ObjectList> list = objects::toList(*object);
        if (!list)
            return std::nullopt;
        auto bound = [&](qsizetype index) -> std::optional<Bound> {
            std::optional<Object> entry = detail::elementAtValidIndex(*list, index);
            if (!entry)
                return std::nullopt;
            if constexpr (Serializable<Bound>::isNativelyStorable) {
                return detail::nativeFromObject<Bound>(*entry);
            } else {
                auto stored = detail::fromObject<detail::StoredOf<Bound>>(*entry);
                return Serializable<Bound>::bridge().deserialize(stored);
            }
        };
        std::optional<Bound> lower = bound(0);
        std::optional<Bound> upper = bound(1);
        if (!lower || !upper)
            return std::nullopt;
        return R::uncheckedBounds(*lower, *upper);
    }
};

// ---------------------------------------------------------------------------------------------
// How a type gets its bridge.

namespace detail {
template<typename T> auto defaultBridge()
{
    if constexpr (HasRawValue<T> && preferRawRepresentable<T>)
        return RawRepresentableBridge<T>{};
    else if constexpr (HasSecureCoding<T> && preferSecureCoding<T>)
        return NSSecureCodingBridge<T>{};
    else if constexpr (IsCodable<T> && HasSecureCoding<T>)
        return CodableNSSecureCodingBridge<T>{};
    else if constexpr (IsCodable<T> && HasRawValue<T>)
        return RawRepresentableCodableBridge<T>{};
    else if constexpr (IsCodable<T>)
        return TopLevelCodableBridge<T>{};
    else if constexpr (HasRawValue<T>)
        return RawRepresentableBridge<T>{};
    else if constexpr (HasSecureCoding<T>)
        return NSSecureCodingBridge<T>{};
    else if constexpr (HasCollectionSerializable<T>)
        return CollectionBridge<T>{};
    else if constexpr (HasSetAlgebraSerializable<T>)
        return SetAlgebraBridge<T>{};
    else
        static_assert(sizeof(T) == 0,
                      "the type has no raw value, JSON coding, archive or collection traits");
}
} // namespace detail

/// The store's default choice of bridge for a value type. A type declares its conformance with
/// `template <> struct Prefs::Serializable<MyType> : Prefs::DefaultSerializable<MyType> {};`.
template<typename T> struct DefaultSerializable
{
    using Bridge = decltype(detail::defaultBridge<T>());
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

// Natively storable types: property-list objects, written unchanged. Their nominal bridge is the
// JSON bridge of themselves, reached when a stored object is of another kind.
template<typename T>
requires objects::IsNative<T>
struct Serializable<T>
{
    using Bridge = TopLevelCodableBridge<T>;
    static constexpr bool isNativelyStorable = true;
    static Bridge bridge() { return {}; }
};

template<typename T> struct Serializable<std::optional<T>, std::enable_if_t<IsSerializable<T>>>
{
    using Bridge = OptionalBridge<T>;
    static constexpr bool isNativelyStorable = Serializable<T>::isNativelyStorable;
    static Bridge bridge() { return {}; }
};

template<typename T> struct Serializable<QList<T>, std::enable_if_t<IsSerializable<T>>>
{
    using Bridge = ArrayBridge<T>;
    static constexpr bool isNativelyStorable = Serializable<T>::isNativelyStorable;
    static Bridge bridge() { return {}; }
};

template<typename K, typename V>
struct Serializable<QMap<K, V>, std::enable_if_t<detail::HasKeyText<K> && IsSerializable<V>>>
{
    using Bridge = DictionaryBridge<K, V>;
    static constexpr bool isNativelyStorable =
        std::is_same_v<K, QString> && Serializable<V>::isNativelyStorable;
    static Bridge bridge() { return {}; }
};

template<typename T> struct Serializable<QSet<T>, std::enable_if_t<IsSerializable<T>>>
{
    using Bridge = SetBridge<T>;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<typename B> struct Serializable<Range<B>, std::enable_if_t<IsSerializable<B>>>
{
    using Bridge = RangeBridge<Range<B>>;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<typename B> struct Serializable<ClosedRange<B>, std::enable_if_t<IsSerializable<B>>>
{
    using Bridge = RangeBridge<ClosedRange<B>>;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<> struct Serializable<QUrl>
{
    using Bridge = URLBridge;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<> struct Serializable<QUuid>
{
    using Bridge = UUIDBridge;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<> struct Serializable<QColor>
{
    using Bridge = ColorBridge;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<> struct Serializable<QFont>
{
    using Bridge = NSSecureCodingBridge<QFont>;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

template<> struct Serializable<AnySerializable>
{
    using Bridge = AnyBridge;
    static constexpr bool isNativelyStorable = false;
    static Bridge bridge() { return {}; }
};

// ---------------------------------------------------------------------------------------------
// The two conversion steps.

/// The object to store for a value; absent when the value cannot be converted.
template<typename T>
requires IsSerializable<T> std::optional<Object> storedObject(const T &value)
{
    if constexpr (Serializable<T>::isNativelyStorable) {
        return detail::nativeToObject(value);
    } else {
        using B = detail::BridgeOf<T>;
        std::optional<typename B::Stored> stored =
            Serializable<T>::bridge().serialize(std::optional<typename B::Value>(value));
        if (!stored)
            return std::nullopt;
        return detail::toObject(*stored);
    }
}

/// The value of type T that a stored object holds; absent when it does not convert.
template<typename T>
requires IsSerializable<T> std::optional<T> value(const std::optional<Object> &object,
                                                  std::type_identity<T>)
{
    if constexpr (detail::IsObjectList<T>::value) {
        // Element by element from the stored array itself, which is what the array bridge does,
        // except that an entry of a foreign kind (a number among JSON texts) is dropped like an
        // entry that does not decode, instead of failing the whole list.
        if (!object || !object->isArray())
            return std::nullopt;
        T out;
        out.reserve(object->array().size());
        for (const Object &entry : object->array())
            if (auto element = value<typename T::value_type>(std::optional<Object>(entry)))
                out.append(std::move(*element));
        return out;
    }
    if constexpr (Serializable<T>::isNativelyStorable) {
        if (object)
            if (std::optional<T> native = detail::nativeFromObject<T>(*object))
                return native;
    }
    using B = detail::BridgeOf<T>;
    using S = typename B::Stored;
    std::optional<S> stored;
    if constexpr (std::is_same_v<S, Object>) {
        stored = object;
    } else if constexpr (!std::is_same_v<S, T>) {
        stored = value<S>(object);
    } else if (object) {
        stored = detail::nativeFromObject<S>(*object);
    }
    std::optional<typename B::Value> result = Serializable<T>::bridge().deserialize(stored);
    if (!result)
        return std::nullopt;
    if constexpr (std::is_same_v<typename B::Value, T>)
        return result;
    else
        return T(*result); // the optional bridge: a present wrapped value
}

} // namespace Prefs
