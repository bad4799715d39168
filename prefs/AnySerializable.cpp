/*
 * Moves values between the stored object form and a variant that remembers their exact kind, and
 * gives that variant equality and hashing. fromStored() and toObject() are the two directions,
 * both recursing through arrays and dictionaries, and AnyBridge exposes them as a serialize and
 * deserialize pair. Containers sit behind shared pointers to const data, so copying a value does
 * not copy its elements. Equality and hashing apply matching rules to zeros, text and dates and
 * must be changed together.
 */
#include "prefs/AnySerializable.h"

#include <QDebug>

#include <bit>
#include <cstring>

namespace Prefs {

namespace {
AnySerializable fromStored(const Object &object)
{
    switch (object.kind()) {
    case Object::Kind::Absent:
        return AnySerializable();
    case Object::Kind::String:
        return AnySerializable(object.toString());
    case Object::Kind::Bool:
        return AnySerializable(*object.asBool());
    case Object::Kind::Int:
        // Integers read from a store are machine words, as integer literals are.
        return AnySerializable(long(*object.asInt()));
    case Object::Kind::UInt:
        return AnySerializable((unsigned long)(*object.asUInt()));
    case Object::Kind::Double:
        return AnySerializable(*object.asDouble());
    case Object::Kind::Date:
        return AnySerializable(*object.asDate());
    case Object::Kind::Data:
        return AnySerializable(*object.asData());
    case Object::Kind::Array: {
        AnySerializable::Array out;
        for (const Object &e : object.array())
            out.append(fromStored(e));
        return AnySerializable::array(out);
    }
    case Object::Kind::Dictionary: {
        AnySerializable::Dictionary out;
        const ObjectMap &map = object.dictionary();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), fromStored(it.value()));
        return AnySerializable::dictionary(out);
    }
    }
    return AnySerializable();
}

// Gives the bits of a number for hashing. Integers pass through the unsigned type of the same
// width, so a qint8 of -1 gives 255 instead of being sign-extended.
template<typename T> std::size_t bitsOf(T number)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (number == 0)
            return 0; // both zeros feed the same bits
        if constexpr (sizeof(T) == 4)
            return std::bit_cast<quint32>(number);
        else
            return std::bit_cast<quint64>(number);
    } else {
        using U = std::make_unsigned_t<T>;
        return std::size_t(U(number));
    }
}

// The seed and the value play different parts, so the result depends on the order in which values
// are fed in.
std::size_t mix(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
} // namespace

AnySerializable::AnySerializable(const std::optional<Object> &object)
{
    if (object)
        *this = fromStored(*object);
}

// Needed because a plain int is held as long: AnySerializable(5) and int32(5) hold different kinds
// and compare unequal.
AnySerializable AnySerializable::int32(qint32 n)
{
    AnySerializable v;
    v.value = n;
    return v;
}

AnySerializable AnySerializable::array(std::initializer_list<AnySerializable> elements)
{
    return array(Array(elements));
}

// Copies of the value share one immutable list. The pointer made here is not null, which
// toObject(), equality and hashing rely on when they dereference it.
AnySerializable AnySerializable::array(const Array &elements)
{
    AnySerializable v;
    v.value = std::make_shared<const Array>(elements);
    return v;
}

AnySerializable
AnySerializable::dictionary(std::initializer_list<std::pair<QString, AnySerializable>> entries)
{
    Dictionary out;
    for (const auto &[key, entry] : entries) {
        // QMap::insert() would overwrite the earlier value, so a repeated key is skipped: entries
        // a=1 and a=2 keep 1.
        if (out.contains(key)) {
            qWarning("Prefs::AnySerializable: dictionary literal repeats the key \"%s\"; the "
                     "repeated entry is ignored",
                     qUtf8Printable(key));
            continue;
        }
        out.insert(key, entry);
    }
    return dictionary(out);
}

AnySerializable AnySerializable::dictionary(const Dictionary &entries)
{
    AnySerializable v;
    v.value = std::make_shared<const Dictionary>(entries);
    return v;
}

std::optional<Object> AnySerializable::toObject() const
{
    return std::visit(
        [](const auto &held) -> std::optional<Object> {
            using H = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<H, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<H, std::shared_ptr<const Array>>) {
                // Empty markers have no stored form and are left out: an array of 1, empty, 2
                // becomes one of two elements, and later positions shift. An array of nothing but
                // empty markers becomes an empty array, not an absent object.
                ObjectList out;
                for (const AnySerializable &e : *held)
                    if (auto object = e.toObject())
                        out.append(*object);
                return Object(out);
            } else if constexpr (std::is_same_v<H, std::shared_ptr<const Dictionary>>) {
                ObjectMap out;
                // An entry whose value is empty loses its key as well.
                for (auto it = held->cbegin(); it != held->cend(); ++it)
                    if (auto object = it.value().toObject())
                        out.insert(it.key(), *object);
                return Object(out);
            } else {
                return objects::present(Object(held));
            }
        },
        value);
}

bool operator==(const AnySerializable &a, const AnySerializable &b)
{
    // Each held value passes exactly one kind test, so the values are equal when they hold the
    // same kind with equal contents. Two empty values are equal: equality must stay reflexive for
    // values used as set members and dictionary keys.
    if (a.value.index() != b.value.index())
        return false;
    return std::visit(
        [&](const auto &x) -> bool {
            using H = std::decay_t<decltype(x)>;
            const H &y = std::get<H>(b.value);
            if constexpr (std::is_same_v<H, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<H, QString>) {
                // Canonical equality: precomposed and decomposed forms compare equal.
                return x == y || x.normalized(QString::NormalizationForm_D) ==
                                     y.normalized(QString::NormalizationForm_D);
            } else if constexpr (std::is_same_v<H, std::shared_ptr<const AnySerializable::Array>>) {
                return *x == *y;
            } else if constexpr (std::is_same_v<
                                     H, std::shared_ptr<const AnySerializable::Dictionary>>) {
                if (x->size() != y->size())
                    return false;
                // Keys are unique and the sizes match, so finding each key of x in y with an equal
                // value is enough; no second pass from y is needed.
                for (auto it = x->cbegin(); it != x->cend(); ++it) {
                    auto other = y->constFind(it.key());
                    if (other == y->cend() || !(it.value() == other.value()))
                        return false;
                }
                return true;
            } else if constexpr (std::is_same_v<H, QDateTime>) {
                // Dates are equal when they name the same instant to the millisecond: 12:00 UTC
                // equals 14:00 at UTC+2 on the same day.
                return x.toMSecsSinceEpoch() == y.toMSecsSinceEpoch();
            } else {
                return x == y;
            }
        },
        a.value);
}

// Values equal under operator== must hash alike, or lookups in hashed containers would miss them.
std::size_t AnySerializable::hashValue() const
{
    return std::visit(
        [](const auto &x) -> std::size_t {
            using H = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<H, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<H, QByteArray>) {
                return qHash(x);
            } else if constexpr (std::is_same_v<H, QDateTime>) {
                return qHash(x.toMSecsSinceEpoch());
            } else if constexpr (std::is_same_v<H, bool>) {
                // Handled ahead of the arithmetic branch, because bool is arithmetic too and
                // std::make_unsigned, used by bitsOf(), does not accept it.
                return x ? 1 : 0;
            } else if constexpr (std::is_arithmetic_v<H>) {
                return bitsOf(x);
            } else if constexpr (std::is_same_v<H, QString>) {
                // Decomposed first, so that an accented letter hashes alike whether it is held as
                // one character or as a letter plus a combining accent.
                return qHash(x.normalized(QString::NormalizationForm_D));
            } else if constexpr (std::is_same_v<H, std::shared_ptr<const Array>>) {
                // Element order counts in equality, so the elements are mixed in sequence,
                // starting from the length.
                std::size_t h = mix(0, std::size_t(x->size()));
                for (const AnySerializable &e : *x)
                    h = mix(h, e.hashValue());
                return h;
            } else {
                // Order-independent combination of the entries.
                std::size_t h = 0;
                for (auto it = x->cbegin(); it != x->cend(); ++it)
                    h += mix(qHash(it.key()), it.value().hashValue());
                return h;
            }
        },
        value);
}

std::optional<Object> AnyBridge::serialize(const std::optional<AnySerializable> &value) const
{
    if (!value)
        return std::nullopt;
    return value->toObject();
}

// The result is engaged even for an absent object, when it holds the empty marker. An absent
// optional that goes through serialize() and back therefore returns as a present, empty value.
std::optional<AnySerializable> AnyBridge::deserialize(const std::optional<Object> &object) const
{
    return AnySerializable(object);
}

} // namespace Prefs
