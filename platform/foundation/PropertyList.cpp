/*
 * Builds, reads, compares and prints property-list values held in one variant. Constructors choose
 * the alternative, and its index gives the kind that the rest of the code switches on. Arrays and
 * dictionaries sit behind shared pointers to const, so copying a value copies a pointer rather
 * than the contents. Checked reads return nothing on a kind mismatch, while the two container
 * accessors fall back to a shared empty container. Comparison, the completeness test and the
 * printed form recurse through those accessors into nested values.
 */
#include "platform/foundation/PropertyList.h"

#include <QDebug>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// `array()` returns a reference, so its fallback must outlive the call; a function-local static
// does, and its initialisation is thread-safe.
const PlistValue::Array &emptyArray()
{
    static const PlistValue::Array empty;
    return empty;
}

const PlistValue::Dictionary &emptyDictionary()
{
    static const PlistValue::Dictionary empty;
    return empty;
}

// Escapes quotes, backslashes and line feeds, so the text stays between its quotes: a"b becomes
// "a\"b". Other control characters pass through unchanged. The reserved size covers only the two
// outer quotes; escapes may make the string grow.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += QLatin1Char('\\');
        // A line feed is written as two characters, and `continue` keeps the raw one from being
        // appended as well.
        if (c == u'\n') {
            out += QLatin1String("\\n");
            continue;
        }
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

PlistValue::PlistValue(const QString &text) : m_value(text) {}

// An empty list gives an empty array, not an absent value.
PlistValue::PlistValue(const QStringList &texts)
{
    Array array;
    array.reserve(texts.size());
    for (const QString &text : texts)
        array.append(PlistValue(text));
    m_value = std::make_shared<const Array>(std::move(array));
}

PlistValue::PlistValue(const QDateTime &date)
{
    // Dates are instants; keeping them in UTC makes equality independent of the zone they came in.
    if (date.isValid())
        m_value = date.toUTC();
}

PlistValue::PlistValue(const QByteArray &data) : m_value(data) {}

PlistValue::PlistValue(const Array &array) : m_value(std::make_shared<const Array>(array)) {}

PlistValue::PlistValue(const Dictionary &dictionary)
    : m_value(std::make_shared<const Dictionary>(dictionary))
{
}

// The cast holds only while `Kind` lists its enumerators in the order of the alternatives in
// `Storage`: a qint64 is at index 3, and `Kind::Int` is 3. Adding or moving a kind means changing
// both together.
PlistValue::Kind PlistValue::kind() const
{
    return static_cast<Kind>(m_value.index());
}

QString PlistValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Absent:
        return QStringLiteral("absent");
    case Kind::String:
        return QStringLiteral("string");
    case Kind::Bool:
        return QStringLiteral("bool");
    case Kind::Int:
        return QStringLiteral("int");
    case Kind::UInt:
        return QStringLiteral("uint");
    case Kind::Double:
        return QStringLiteral("real");
    case Kind::Date:
        return QStringLiteral("date");
    case Kind::Data:
        return QStringLiteral("data");
    case Kind::Array:
        return QStringLiteral("array");
    case Kind::Dictionary:
        return QStringLiteral("dict");
    }
    return {};
}

std::optional<QString> PlistValue::asString() const
{
    return checked<QString>();
}

std::optional<bool> PlistValue::asBool() const
{
    return checked<bool>();
}

std::optional<qint64> PlistValue::asInt() const
{
    return checked<qint64>();
}

std::optional<quint64> PlistValue::asUInt() const
{
    return checked<quint64>();
}

std::optional<double> PlistValue::asDouble() const
{
    return checked<double>();
}

std::optional<QDateTime> PlistValue::asDate() const
{
    return checked<QDateTime>();
}

std::optional<QByteArray> PlistValue::asData() const
{
    return checked<QByteArray>();
}

std::optional<PlistValue::Array> PlistValue::asArray() const
{
    if (isArray())
        return array();
    return std::nullopt;
}

std::optional<PlistValue::Dictionary> PlistValue::asDictionary() const
{
    if (isDictionary())
        return dictionary();
    return std::nullopt;
}

// One entry that is not text rejects the whole array, so no partial list comes back. An empty
// array gives an empty list, which differs from nothing.
std::optional<QStringList> PlistValue::asStringList() const
{
    if (!isArray())
        return std::nullopt;
    QStringList texts;
    texts.reserve(array().size());
    for (const PlistValue &entry : array()) {
        const auto text = entry.asString();
        if (!text)
            return std::nullopt;
        texts.append(*text);
    }
    return texts;
}

// The reference points into the shared array, so it must not be used after the last value holding
// that array is gone or reassigned.
const PlistValue::Array &PlistValue::array() const
{
    if (const auto *v = std::get_if<std::shared_ptr<const Array>>(&m_value))
        return **v;
    return emptyArray();
}

const PlistValue::Dictionary &PlistValue::dictionary() const
{
    if (const auto *v = std::get_if<std::shared_ptr<const Dictionary>>(&m_value))
        return **v;
    return emptyDictionary();
}

// An absent value at any depth makes the whole tree fail. Empty containers pass, since `all_of` is
// true for an empty range.
bool PlistValue::isPropertyList() const
{
    switch (kind()) {
    case Kind::Absent:
        return false;
    case Kind::Array:
        return std::all_of(array().cbegin(), array().cend(),
                           [](const PlistValue &v) { return v.isPropertyList(); });
    case Kind::Dictionary:
        return std::all_of(dictionary().cbegin(), dictionary().cend(),
                           [](const PlistValue &v) { return v.isPropertyList(); });
    default:
        return true;
    }
}

bool operator==(const PlistValue &a, const PlistValue &b)
{
    // The kinds must match before anything is dereferenced below: `*b.asDouble()` relies on `b`
    // being a double too.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case PlistValue::Kind::Absent:
        return true;
    case PlistValue::Kind::Double: {
        const double x = *a.asDouble();
        const double y = *b.asDouble();
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return x == y;
    }
    case PlistValue::Kind::Array:
        // Compared by content: comparing the variants would compare the shared pointers, and two
        // equal arrays built separately would differ.
        return a.array() == b.array();
    case PlistValue::Kind::Dictionary:
        return a.dictionary() == b.dictionary();
    default:
        return a.m_value == b.m_value;
    }
}

QString PlistValue::description() const
{
    switch (kind()) {
    case Kind::Absent:
        return QStringLiteral("nil");
    case Kind::String:
        return quoted(*asString());
    case Kind::Bool:
        return *asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int:
        return QString::number(*asInt());
    case Kind::UInt:
        // The suffix keeps kinds apart that compare unequal: 42 is signed, 42u unsigned.
        return QString::number(*asUInt()) + QLatin1Char('u');
    case Kind::Double:
        return QString::number(*asDouble(), 'g', QLocale::FloatingPointShortest);
    case Kind::Date:
        return asDate()->toString(Qt::ISODateWithMs);
    case Kind::Data:
        return QLatin1Char('<') + QString::fromLatin1(asData()->toHex()) + QLatin1Char('>');
    case Kind::Array: {
        QStringList parts;
        for (const PlistValue &entry : array())
            parts.append(entry.description());
        return QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    case Kind::Dictionary: {
        QStringList parts;
        // QMap iterates in key order, so equal dictionaries print their entries in the same order.
        // Keys are written without quotes or escapes.
        for (auto it = dictionary().cbegin(); it != dictionary().cend(); ++it)
            parts.append(it.key() + QLatin1String(" = ") + it.value().description());
        return QLatin1Char('{') + parts.join(QLatin1String("; ")) + QLatin1Char('}');
    }
    }
    return {};
}

QDebug operator<<(QDebug debug, const PlistValue &value)
{
    // Restores the stream's quoting and spacing settings on return, so that the changes below
    // don't affect what the caller writes next.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "PlistValue(" << PlistValue::kindName(value.kind()) << ", "
                              << value.description() << ')';
    return debug;
}

} // namespace platform
