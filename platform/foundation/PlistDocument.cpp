#include "platform/foundation/PlistDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace platform::plistdocument {

Q_LOGGING_CATEGORY(lcStore, "Foundation.UserDefaults", QtInfoMsg)

namespace {

const char formatName[] = "com.talvenor.Quorvane.defaults";
/// A merge takes milliseconds; a lock older than this belongs to a program that hung.
constexpr int lockStaleMs = 10000;
constexpr int lockWaitMs = 15000;
constexpr int formatVersion = 1;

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

QByteArray dump(const nlohmann::json &tree)
{
    // Keys are UTF-8 from QString and every text was valid, so dumping cannot throw; replace
    // rather than throw all the same, since a throw here would cross into Qt code.
    return QByteArray::fromStdString(
               tree.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) +
           '\n';
}

} // namespace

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

ReadResult readFile(const QString &filePath)
{
    ReadResult result;
    QFile file(filePath);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ReadResult::Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = ReadResult::Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    auto values = decode(bytes, &result.error);
    if (!values) {
        result.status = ReadResult::Status::Unreadable;
        return result;
    }
    result.status = ReadResult::Status::Loaded;
    result.values = std::move(*values);
    return result;
}

std::optional<QString> moveAside(const QString &filePath, const QString &reason)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    const QString base = filePath + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(filePath, target)) {
        qCWarning(lcStore).noquote() << "Could not read" << filePath << "(" + reason + ");"
                                     << "moved it aside to" << target;
        return target;
    }
    if (!QFileInfo::exists(filePath)) {
        // Another program moved it aside first: there is nothing left to protect.
        return QString();
    }
    qCWarning(lcStore).noquote() << "Could not read" << filePath << "(" + reason + ")"
                                 << "and could not move it aside; it will not be overwritten";
    return std::nullopt;
}

bool writeFile(const QString &filePath, const PlistValue::Dictionary &values, QString *error)
{
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = encode(values);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool checkStorable(const PlistValue &value, const QString &key, const QString &filePath)
{
    if (value.isPropertyList())
        return true;
    qCWarning(lcStore).noquote() << "Refusing to store" << value.description() << "under" << key
                                 << "in" << filePath << ": a container holds an absent value";
    return false;
}

std::optional<PlistValue::Dictionary> mergeAndWrite(const QString &filePath,
                                                    const PlistValue::Dictionary &known,
                                                    const QSet<QString> &dirty)
{
    // Other programs merge into the same file: reading, merging and writing must not interleave
    // with theirs, or the keys one of them adds between another's read and write are lost.
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcStore).noquote()
            << "Could not write" << filePath << ": cannot create" << folder;
        return std::nullopt;
    }
    QLockFile lock(filePath + QStringLiteral(".lock"));
    lock.setStaleLockTime(lockStaleMs);
    if (!lock.tryLock(lockWaitMs)) {
        qCWarning(lcStore).noquote()
            << "Could not write" << filePath << ": another program holds its lock; will try again";
        return std::nullopt;
    }
    ReadResult disk = readFile(filePath);
    if (disk.status == ReadResult::Status::Unreadable) {
        if (!moveAside(filePath, disk.error))
            return std::nullopt;
        // The file is gone; what this instance last knew is the best base to rewrite it from.
        disk.values = known;
        disk.status = ReadResult::Status::Missing;
    }
    // Keys changed here win; everything else on disk is kept.
    PlistValue::Dictionary merged = disk.values;
    for (const QString &key : dirty) {
        const auto it = known.constFind(key);
        if (it != known.cend())
            merged.insert(key, *it);
        else
            merged.remove(key);
    }
    if (merged != disk.values || (disk.status != ReadResult::Status::Loaded && !merged.isEmpty())) {
        QString error;
        if (!writeFile(filePath, merged, &error)) {
            qCWarning(lcStore).noquote() << "Could not write" << filePath << ":" << error;
            return std::nullopt;
        }
    }
    return merged;
}

} // namespace platform::plistdocument
