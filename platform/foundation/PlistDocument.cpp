#include "platform/foundation/PlistDocument.h"

#include "platform/foundation/Json.h"

#include <QDateTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace platform::plistdocument {

Q_LOGGING_CATEGORY(lcStore, "Foundation.UserDefaults", QtInfoMsg)

namespace {

const char formatName[] = "com.talvenor.Quorvane.defaults";
constexpr int formatVersion = 1;
/// The document nests two levels (itself and "values") above the values; each container level
/// of a value takes two (the kind object and the container), and a scalar one.
constexpr int maxDocumentNesting = 2 + 2 * maxNestingDepth + 1;
constexpr int maxValueNesting = 2 * maxNestingDepth + 1;
/// Levels of the document that are indented; deeper ones are written on one line.
constexpr int indentedLevels = 8;

/// The depth of `value` up to `limit + 1`: deeper values are not walked any further.
int boundedDepth(const PlistValue &value, int limit)
{
    int deepest = 0;
    if (value.isArray()) {
        if (limit <= 0)
            return 1;
        for (const PlistValue &entry : value.array())
            deepest = std::max(deepest, boundedDepth(entry, limit - 1));
    } else if (value.isDictionary()) {
        if (limit <= 0)
            return 1;
        for (const PlistValue &entry : value.dictionary())
            deepest = std::max(deepest, boundedDepth(entry, limit - 1));
    } else {
        return 0;
    }
    return deepest + 1;
}

nlohmann::json toJson(const PlistValue &value)
{
    using Kind = PlistValue::Kind;
    nlohmann::json out = nlohmann::json::object();
    switch (value.kind()) {
    case Kind::Absent:
        Q_ASSERT_X(false, "plistdocument", "absent values are never written");
        break;
    case Kind::String:
        out["string"] = value.asString()->toStdString();
        break;
    case Kind::Bool:
        out["bool"] = *value.asBool();
        break;
    case Kind::Int:
        out["int"] = static_cast<std::int64_t>(*value.asInt());
        break;
    case Kind::UInt:
        out["uint"] = static_cast<std::uint64_t>(*value.asUInt());
        break;
    case Kind::Double: {
        const double d = *value.asDouble();
        if (std::isnan(d))
            out["real"] = "nan";
        else if (std::isinf(d))
            out["real"] = d > 0 ? "inf" : "-inf";
        else
            out["real"] = d;
        break;
    }
    case Kind::Date:
        out["date"] = value.asDate()->toUTC().toString(Qt::ISODateWithMs).toStdString();
        break;
    case Kind::Data:
        out["data"] = value.asData()->toBase64().toStdString();
        break;
    case Kind::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (const PlistValue &entry : value.array())
            array.push_back(toJson(entry));
        out["array"] = std::move(array);
        break;
    }
    case Kind::Dictionary: {
        nlohmann::json dict = nlohmann::json::object();
        for (auto it = value.dictionary().cbegin(); it != value.dictionary().cend(); ++it)
            dict[it.key().toStdString()] = toJson(it.value());
        out["dict"] = std::move(dict);
        break;
    }
    }
    return out;
}

struct Failure
{
    QString message;
};

PlistValue fromJson(const nlohmann::json &node, const QString &path);

[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw Failure{
        QStringLiteral("%1 at \"%2\"").arg(what, path.isEmpty() ? QStringLiteral("/") : path)};
}

PlistValue fromJson(const nlohmann::json &node, const QString &path)
{
    if (!node.is_object() || node.size() != 1)
        fail(path, QStringLiteral("expected an object with exactly one kind"));
    const std::string &kind = node.begin().key();
    const nlohmann::json &payload = node.begin().value();
    if (kind == "string") {
        if (!payload.is_string())
            fail(path, QStringLiteral("string payload is not text"));
        return PlistValue(QString::fromStdString(payload.get<std::string>()));
    }
    if (kind == "bool") {
        if (!payload.is_boolean())
            fail(path, QStringLiteral("bool payload is not a boolean"));
        return PlistValue(payload.get<bool>());
    }
    if (kind == "int") {
        if (payload.is_number_unsigned()) {
            const auto v = payload.get<std::uint64_t>();
            if (v > std::uint64_t(std::numeric_limits<qint64>::max()))
                fail(path, QStringLiteral("int payload out of range"));
            return PlistValue::fromInt(qint64(v));
        }
        if (!payload.is_number_integer())
            fail(path, QStringLiteral("int payload is not an integer"));
        return PlistValue::fromInt(payload.get<std::int64_t>());
    }
    if (kind == "uint") {
        if (payload.is_number_unsigned())
            return PlistValue::fromUInt(payload.get<std::uint64_t>());
        if (payload.is_number_integer() && payload.get<std::int64_t>() >= 0)
            return PlistValue::fromUInt(quint64(payload.get<std::int64_t>()));
        fail(path, QStringLiteral("uint payload is not an unsigned integer"));
    }
    if (kind == "real") {
        if (payload.is_number())
            return PlistValue(payload.get<double>());
        if (payload.is_string()) {
            const std::string &s = payload.get_ref<const std::string &>();
            if (s == "nan")
                return PlistValue(std::numeric_limits<double>::quiet_NaN());
            if (s == "inf")
                return PlistValue(std::numeric_limits<double>::infinity());
            if (s == "-inf")
                return PlistValue(-std::numeric_limits<double>::infinity());
        }
        fail(path, QStringLiteral("real payload is not a number"));
    }
    if (kind == "date") {
        if (payload.is_string()) {
            const QString text = QString::fromStdString(payload.get<std::string>());
            const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (date.isValid())
                return PlistValue(date);
        }
        fail(path, QStringLiteral("date payload is not an ISO 8601 date"));
    }
    if (kind == "data") {
        if (payload.is_string()) {
            const QByteArray text = QByteArray::fromStdString(payload.get<std::string>());
            auto decoded =
                QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && text.size() % 4 == 0)
                return PlistValue(*decoded);
        }
        fail(path, QStringLiteral("data payload is not Base64 text"));
    }
    if (kind == "array") {
        if (!payload.is_array())
            fail(path, QStringLiteral("array payload is not a list"));
        PlistValue::Array array;
        array.reserve(qsizetype(payload.size()));
        qsizetype index = 0;
        for (const auto &entry : payload)
            array.append(fromJson(entry, path + QStringLiteral("[%1]").arg(index++)));
        return PlistValue(array);
    }
    if (kind == "dict") {
        if (!payload.is_object())
            fail(path, QStringLiteral("dict payload is not an object"));
        PlistValue::Dictionary dict;
        for (auto it = payload.cbegin(); it != payload.cend(); ++it) {
            const QString key = QString::fromStdString(it.key());
            dict.insert(key, fromJson(it.value(), path + QLatin1Char('/') + key));
        }
        return PlistValue(dict);
    }
    fail(path, QStringLiteral("unknown kind \"%1\"").arg(QString::fromStdString(kind)));
}

std::string compact(const nlohmann::json &node)
{
    // Keys are UTF-8 from QString and every text was valid, so dumping cannot throw; replace
    // rather than throw all the same, since a throw here would cross into Qt code.
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// The two-space indented form, down to `indentedLevels`; below that each node is compact. Fully
/// indented, a value nested N levels deep would cost N times its size in spaces.
void writeIndented(const nlohmann::json &node, int level, std::string &out)
{
    const bool container = node.is_object() || node.is_array();
    if (!container || node.empty() || level >= indentedLevels) {
        out += compact(node);
        return;
    }
    const std::string inner(std::size_t(level + 1) * 2, ' ');
    out += node.is_object() ? "{\n" : "[\n";
    bool first = true;
    for (auto it = node.cbegin(); it != node.cend(); ++it) {
        if (!first)
            out += ",\n";
        first = false;
        out += inner;
        if (node.is_object()) {
            out += compact(nlohmann::json(it.key()));
            out += ": ";
        }
        writeIndented(it.value(), level + 1, out);
    }
    out += '\n';
    out.append(std::size_t(level) * 2, ' ');
    out += node.is_object() ? '}' : ']';
}

QByteArray dump(const nlohmann::json &tree)
{
    std::string out;
    writeIndented(tree, 0, out);
    out += '\n';
    return QByteArray::fromStdString(out);
}

} // namespace

bool nestsTooDeep(const PlistValue &value)
{
    return boundedDepth(value, maxNestingDepth) > maxNestingDepth;
}

QByteArray encode(const PlistValue::Dictionary &values)
{
    nlohmann::json tree = nlohmann::json::object();
    tree["format"] = formatName;
    tree["version"] = formatVersion;
    nlohmann::json json = nlohmann::json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        json[it.key().toStdString()] = toJson(it.value());
    tree["values"] = std::move(json);
    return dump(tree);
}

std::optional<PlistValue::Dictionary> decode(QByteArrayView text, QString *error)
{
    try {
        if (jsonNestsDeeperThan(text, maxDocumentNesting))
            throw Failure{QStringLiteral("values nest deeper than %1 levels").arg(maxNestingDepth)};
        const nlohmann::json tree = nlohmann::json::parse(text.begin(), text.end());
        if (!tree.is_object())
            throw Failure{QStringLiteral("the document is not an object")};
        const auto format = tree.find("format");
        if (format == tree.end() || !format->is_string() ||
            format->get<std::string>() != formatName)
            throw Failure{QStringLiteral("the document is not a Quorvane defaults file")};
        const auto version = tree.find("version");
        if (version == tree.end() || !version->is_number_integer() ||
            version->get<std::int64_t>() != formatVersion)
            throw Failure{QStringLiteral("the document has an unsupported version")};
        const auto values = tree.find("values");
        if (values == tree.end() || !values->is_object())
            throw Failure{QStringLiteral("the document has no values")};
        PlistValue::Dictionary result;
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            const QString key = QString::fromStdString(it.key());
            result.insert(key, fromJson(it.value(), key));
        }
        return result;
    } catch (const Failure &failure) {
        if (error)
            *error = failure.message;
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QByteArray encodeValue(const PlistValue &value)
{
    return QByteArray::fromStdString(
        toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<PlistValue> decodeValue(QByteArrayView text, QString *error)
{
    try {
        if (jsonNestsDeeperThan(text, maxValueNesting))
            throw Failure{
                QStringLiteral("the value nests deeper than %1 levels").arg(maxNestingDepth)};
        return fromJson(nlohmann::json::parse(text.begin(), text.end()), {});
    } catch (const Failure &failure) {
        if (error)
            *error = failure.message;
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace platform::plistdocument
