#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <concepts>
#include <memory>
#include <optional>
#include <variant>

class QDebug;

namespace platform {

/// One property-list value: exactly one of text, flag, signed 64-bit integer, unsigned 64-bit
/// integer, double, date, byte block, array or text-keyed dictionary, or absent.
///
/// Kinds never convert into each other: a flag is not an integer, a signed integer is not an
/// unsigned one and neither is a double. Equality compares the kind first, so `PlistValue(1)` and
/// `PlistValue(1u)` differ. A NaN double equals another NaN, so that "did this value change" checks
/// stay reflexive. Containers are immutable and shared: copies are cheap.
class PlistValue
{
public:
    enum class Kind
    {
        Absent,
        String,
        Bool,
        Int,
        UInt,
        Double,
        Date,
        Data,
        Array,
        Dictionary
    };
    using Array = QList<PlistValue>;
    using Dictionary = QMap<QString, PlistValue>;

    PlistValue() = default;
    PlistValue(const QString &text);
    PlistValue(QStringView text) : PlistValue(text.toString()) {}
    template<qsizetype N>
    PlistValue(const char (&utf8)[N]) : PlistValue(QString::fromUtf8(utf8, N - 1))
    {
    }
    PlistValue(const QStringList &texts);
    /// Only a real `bool` makes a flag: pointers and integers never decay into one.
    template<typename B>
    requires std::same_as<B, bool> PlistValue(B flag) : m_value(flag) {}
    /// Signed integer types make `Kind::Int`, unsigned ones `Kind::UInt`.
    template<std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char> && std::is_signed_v<I>)
        PlistValue(I number)
        : m_value(static_cast<qint64>(number))
    {
    }
    template<std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char> && std::is_unsigned_v<I>)
        PlistValue(I number)
        : m_value(static_cast<quint64>(number))
    {
    }
    PlistValue(double number) : m_value(number) {}
    PlistValue(float number) : m_value(static_cast<double>(number)) {}
    /// An invalid date makes an absent value.
    PlistValue(const QDateTime &date);
    PlistValue(const QByteArray &data);
    PlistValue(const Array &array);
    PlistValue(const Dictionary &dictionary);

    static PlistValue fromInt(qint64 number) { return PlistValue(number); }
    static PlistValue fromUInt(quint64 number) { return PlistValue(number); }

    Kind kind() const;
    static QString kindName(Kind kind);

    bool isAbsent() const { return kind() == Kind::Absent; }
    bool isString() const { return kind() == Kind::String; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isUInt() const { return kind() == Kind::UInt; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isData() const { return kind() == Kind::Data; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }

    /// Checked reads: a value of another kind gives nothing, never a conversion.
    std::optional<QString> asString() const;
    std::optional<bool> asBool() const;
    std::optional<qint64> asInt() const;
    std::optional<quint64> asUInt() const;
    std::optional<double> asDouble() const;
    std::optional<QDateTime> asDate() const;
    std::optional<QByteArray> asData() const;
    std::optional<Array> asArray() const;
    std::optional<Dictionary> asDictionary() const;
    /// An array whose every entry is text; anything else gives nothing.
    std::optional<QStringList> asStringList() const;

    /// Unchecked reads for callers that tested the kind; another kind gives an empty value.
    QString toString() const { return asString().value_or(QString()); }
    const Array &array() const;
    const Dictionary &dictionary() const;

    /// True when the value and everything inside it is present: only such values can be stored.
    bool isPropertyList() const;

    friend bool operator==(const PlistValue &a, const PlistValue &b);
    friend bool operator!=(const PlistValue &a, const PlistValue &b) { return !(a == b); }

    /// A readable form in the spirit of the platform's property-list description:
    /// `"text"`, `true`, `42`, `42u`, `1.5`, `2026-01-02T03:04:05.000Z`, `<0a0b>`, `(1, 2)`,
    /// `{a = 1; b = "x"}` and `nil` for absent.
    QString description() const;

private:
    using Storage =
        std::variant<std::monostate, QString, bool, qint64, quint64, double, QDateTime, QByteArray,
                     std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>;
    Storage m_value;

    template<typename T> std::optional<T> checked() const
    {
        if (const auto *v = std::get_if<T>(&m_value))
            return *v;
        return std::nullopt;
    }
};

QDebug operator<<(QDebug debug, const PlistValue &value);

} // namespace platform

Q_DECLARE_METATYPE(platform::PlistValue)
