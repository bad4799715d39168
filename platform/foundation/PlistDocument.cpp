/*
 * Turns property-list values into the JSON text kept on disk, and measures how deep they nest.
 * `toJson()` walks a value recursively and wraps each node in a one-member object that names its
 * kind; `encode()` puts the results under "values" beside the format and version, while
 * `encodeValue()` gives one value alone. The recursion has no depth check of its own, so
 * `nestsTooDeep()` must have turned a value down before it gets here.
 */
#include "platform/foundation/PlistDocument.h"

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

/// The depth of `value` up to `limit + 1`: deeper values are not walked any further.
int boundedDepth(const PlistValue &value, int limit)
{
    int deepest = 0;
    if (value.isArray()) {
        // The walk stops here, so the stack stays bounded. With a limit of 2, four nested arrays
        // count 1 at the third level, then 2, then 3: over the limit, the fourth never visited.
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
    // The tag keeps kinds apart that JSON would merge: a signed 5 becomes {"int":5}, an unsigned
    // one {"uint":5}.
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
        // JSON has no NaN or infinity, and the library would dump them as null, so they go out as
        // text.
        if (std::isnan(d))
            out["real"] = "nan";
        else if (std::isinf(d))
            out["real"] = d > 0 ? "inf" : "-inf";
        else
            out["real"] = d;
        break;
    }
    case Kind::Date:
        // In UTC, one moment gives one text: 10:00 at +02:00 is written as 08:00:00.000Z.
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

std::string compact(const nlohmann::json &node)
{
    // Keys are UTF-8 from QString and every text was valid, so dumping cannot throw; replace
    // rather than throw all the same, since a throw here would cross into Qt code.
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QByteArray dump(const nlohmann::json &tree)
{
    std::string out = compact(tree);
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
    tree["format"] = documentFormat;
    tree["version"] = documentVersion;
    nlohmann::json json = nlohmann::json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        json[it.key().toStdString()] = toJson(it.value());
    tree["values"] = std::move(json);
    return dump(tree);
}

QByteArray encodeValue(const PlistValue &value)
{
    // No final newline, unlike `encode()`: `encodedEntrySize()` counts these bytes, so an extra
    // one would shift its sizes.
    return QByteArray::fromStdString(compact(toJson(value)));
}

} // namespace platform::plistdocument
