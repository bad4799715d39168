#pragma once

// A storable value that holds any property-list object, already in its stored form, and turns
// into a typed value only on request.

#include "prefs/Serializable.h"

#include <QHash>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <variant>

namespace Prefs {

class AnySerializable
{
public:
    using Array = QList<AnySerializable>;
    using Dictionary = QMap<QString, AnySerializable>;

    /// What the value holds. Integers keep their width and signedness; `Empty` is the marker of a
    /// value that holds nothing. The order is the order in which equality and hashing test kinds.
    using Held = std::variant<std::monostate, QByteArray, QDateTime, bool, quint8, qint8, quint16,
                              qint16, quint32, qint32, unsigned long long, long long, unsigned long,
                              long, float, double, QString, std::shared_ptr<const Dictionary>,
                              std::shared_ptr<const Array>>;

    /// The empty marker.
    AnySerializable() = default;
    AnySerializable(std::nullptr_t) {}
    // Literal forms: an integer literal is a signed machine word, a floating one 64 bits.
    AnySerializable(bool flag) : value(flag) {}
    AnySerializable(int number) : value(long(number)) {}
    AnySerializable(long number) : value(number) {}
    AnySerializable(double number) : value(number) {}
    AnySerializable(const QString &text) : value(text) {}
    AnySerializable(const char *utf8) : value(QString::fromUtf8(utf8)) {}
    AnySerializable(QChar character) : value(QString(character)) {}
    // Values of an exact kind.
    AnySerializable(qint8 n) : value(n) {}
    AnySerializable(quint8 n) : value(n) {}
    AnySerializable(qint16 n) : value(n) {}
    AnySerializable(quint16 n) : value(n) {}
    AnySerializable(quint32 n) : value(n) {}
    AnySerializable(long long n) : value(n) {}
    AnySerializable(unsigned long long n) : value(n) {}
    AnySerializable(unsigned long n) : value(n) {}
    AnySerializable(float n) : value(n) {}
    AnySerializable(const QByteArray &data) : value(data) {}
    AnySerializable(const QDateTime &date) : value(date) {}

    static AnySerializable int32(qint32 n);
    /// An array literal; the elements are held unconverted.
    static AnySerializable array(std::initializer_list<AnySerializable> elements);
    static AnySerializable array(const Array &elements);
    /// A dictionary literal. Keys must be distinct: a repeated key is refused with a warning and
    /// the first entry is kept.
    static AnySerializable
    dictionary(std::initializer_list<std::pair<QString, AnySerializable>> entries);
    static AnySerializable dictionary(const Dictionary &entries);

    /// Wraps an untyped stored object; an absent object gives the empty marker.
    explicit AnySerializable(const std::optional<Object> &object);

    /// Holds the stored object of a typed value (the empty marker when it does not convert).
    template<typename T>
    requires IsSerializable<T>
    static AnySerializable of(const T &typed)
    {
        return AnySerializable(Prefs::storedObject(typed));
    }

    /// The held value converted to T; absent when it does not convert. The value is unchanged.
    template<typename T>
    requires IsSerializable<T> std::optional<T> get(std::type_identity<T> = {})
    const { return Prefs::value<T>(toObject()); }

    /// Replaces the held value with the stored object of `typed`.
    template<typename T>
    requires IsSerializable<T>
    void set(const T &typed) { *this = of(typed); }

    /// True when the value holds the empty marker.
    bool isNil() const { return std::holds_alternative<std::monostate>(value); }

    /// The held value as a stored object; absent for the empty marker.
    std::optional<Object> toObject() const;

    const Held &held() const { return value; }

    friend bool operator==(const AnySerializable &a, const AnySerializable &b);
    friend bool operator!=(const AnySerializable &a, const AnySerializable &b) { return !(a == b); }

    std::size_t hashValue() const;

private:
    Held value;
};

inline size_t qHash(const AnySerializable &value, size_t seed = 0)
{
    return ::qHash(quint64(value.hashValue()), seed);
}

} // namespace Prefs

template<> struct std::hash<Prefs::AnySerializable>
{
    std::size_t operator()(const Prefs::AnySerializable &value) const { return value.hashValue(); }
};
