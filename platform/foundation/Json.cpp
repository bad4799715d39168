/*
 * Turns JSON values into compact UTF-8 bytes and back, and converts strings, booleans, URLs, byte
 * arrays and dates to and from JSON values. Output is checked for non-finite numbers before it is
 * written, and input is checked for nesting depth before it is parsed; both directions return an
 * empty optional on failure and fill in the error if the caller passed one. The coders report
 * trouble by calling fail() on the encoder or decoder instead of throwing, so callers must test
 * failed() before using a result. That shared state keeps the first error together with the path
 * current at that moment.
 */
#include "platform/foundation/Json.h"

#include <QTimeZone>

#include <cmath>

namespace platform {

namespace {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the platform's reference date.
constexpr qint64 referenceDateOffsetSeconds = 978307200;

// Both strings go through one two-argument arg() call, so a "%1" or "%2" that happens to occur in
// the description or path is not substituted again.
QString withPath(const QString &description, const QString &path)
{
    return path.isEmpty() ? description : QStringLiteral("%1 (at \"%2\")").arg(description, path);
}

/// Finds the first non-finite number; nlohmann would silently write it as `null`.
bool findNonFinite(const nlohmann::json &value, QString &path, double &found)
{
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) {
            found = value.get<double>();
            return true;
        }
        return false;
    case nlohmann::json::value_t::array: {
        qsizetype index = 0;
        for (const auto &entry : value) {
            if (findNonFinite(entry, path, found)) {
                path.prepend(QStringLiteral("[%1]").arg(index));
                return true;
            }
            ++index;
        }
        return false;
    }
    case nlohmann::json::value_t::object:
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            if (findNonFinite(it.value(), path, found)) {
                path.prepend(QLatin1Char('.') + QString::fromStdString(it.key()));
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

} // namespace

std::optional<QByteArray> formatJson(const nlohmann::json &value, CodingError *error)
{
    QString path;
    double found = 0;
    if (findNonFinite(value, path, found)) {
        if (error) {
            const QString description =
                QStringLiteral("Unable to encode the non-finite number %1 in JSON.").arg(found);
            *error = CodingError{withPath(description, path), path};
        }
        return std::nullopt;
    }
    std::string text;
    try {
        text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = CodingError{QStringLiteral("Unable to encode text that is not valid UTF-8: %1")
                                     .arg(QString::fromUtf8(e.what())),
                                 {}};
        return std::nullopt;
    }
    // A '/' can only occur inside strings in nlohmann's output (keys included), so escaping every
    // one of them gives the platform encoder's form.
    QByteArray out;
    // The extra 16 bytes leave room for a few added backslashes; with more slashes the array
    // simply grows.
    out.reserve(qsizetype(text.size()) + 16);
    for (const char c : text) {
        if (c == '/')
            out.append("\\/");
        else
            out.append(c);
    }
    return out;
}

// Scans raw bytes without parsing. Brackets inside strings must not count, so the scan tracks
// quotes and backslash escapes. With limit 2, "[[1]]" passes, while "[[[" returns true at the
// third bracket. Unbalanced or mismatched brackets are not reported here; the parser rejects them
// later.
bool jsonNestsDeeperThan(QByteArrayView text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

std::optional<nlohmann::json> parseJson(QByteArrayView utf8, CodingError *error)
{
    // Must come before parse(), so that text nested too deeply is refused before a value tree is
    // built from it.
    if (jsonNestsDeeperThan(utf8, maxJsonNesting)) {
        if (error)
            *error = CodingError{
                QStringLiteral("The given data was not valid JSON: it nests deeper than %1 levels.")
                    .arg(maxJsonNesting),
                {}};
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = CodingError{QStringLiteral("The given data was not valid JSON: %1")
                                     .arg(QString::fromUtf8(e.what())),
                                 {}};
        return std::nullopt;
    }
}

QString jsonKindName(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return QStringLiteral("null");
    case nlohmann::json::value_t::object:
        return QStringLiteral("an object");
    case nlohmann::json::value_t::array:
        return QStringLiteral("an array");
    case nlohmann::json::value_t::string:
        return QStringLiteral("a string");
    case nlohmann::json::value_t::boolean:
        return QStringLiteral("a boolean");
    // The library stores numbers in three ways, but JSON has one number type, so messages do not
    // tell them apart.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return QStringLiteral("a number");
    case nlohmann::json::value_t::binary:
        return QStringLiteral("binary data");
    case nlohmann::json::value_t::discarded:
        return QStringLiteral("a discarded value");
    }
    return QStringLiteral("an unknown value");
}

// ---- encoder and decoder state ---------------------------------------------------------------

void detail::JsonCodingState::fail(const QString &description)
{
    // Later failures are often consequences of the first, so only the first description and path
    // are kept.
    if (m_failed)
        return;
    m_failed = true;
    // Object segments carry a leading dot, which is dropped at the root: ".a[1]" is reported as
    // "a[1]", while "[0].b" stays as it is.
    const QString path = m_path.mid(m_path.startsWith(u'.') ? 1 : 0);
    m_error = CodingError{withPath(description, path), path};
}

// Remembers the path length before appending, so the destructor can cut the path back to it.
// Scopes must therefore end in the reverse order of their creation, as nested local variables do.
detail::JsonCodingState::PathScope::PathScope(JsonCodingState &state, const QString &segment)
    : m_state(state), m_previousLength(state.m_path.size())
{
    m_state.m_path += segment;
}

detail::JsonCodingState::PathScope::~PathScope()
{
    m_state.m_path.truncate(m_previousLength);
}

void JsonDecoder::failTypeMismatch(const QString &expected, const nlohmann::json &found)
{
    fail(QStringLiteral("Expected to decode %1 but found %2 instead.")
             .arg(expected, jsonKindName(found)));
}

JsonObjectReader::JsonObjectReader(JsonDecoder &decoder, const nlohmann::json &object)
    : m_decoder(decoder), m_object(object)
{
    // A mismatch is only recorded; construction still completes, with m_object referring to a
    // value that is not an object.
    if (!m_object.is_object())
        m_decoder.failTypeMismatch(QStringLiteral("an object"), m_object);
}

// ---- coders ----------------------------------------------------------------------------------

void JsonCoder<QString>::encode(JsonEncoder &, const QString &value, nlohmann::json &out)
{
    out = value.toStdString();
}

void JsonCoder<QString>::decode(JsonDecoder &decoder, const nlohmann::json &in, QString &out)
{
    // The type test has to precede get_ref, which throws on a mismatch. On failure out keeps its
    // previous value.
    if (!in.is_string()) {
        decoder.failTypeMismatch(QStringLiteral("a string"), in);
        return;
    }
    out = QString::fromStdString(in.get_ref<const std::string &>());
}

void JsonCoder<bool>::encode(JsonEncoder &, const bool &value, nlohmann::json &out)
{
    out = value;
}

void JsonCoder<bool>::decode(JsonDecoder &decoder, const nlohmann::json &in, bool &out)
{
    // Strict on purpose of type: the numbers 0 and 1 are not accepted as booleans.
    if (!in.is_boolean()) {
        decoder.failTypeMismatch(QStringLiteral("a boolean"), in);
        return;
    }
    out = in.get<bool>();
}

void JsonCoder<QUrl>::encode(JsonEncoder &encoder, const QUrl &value, nlohmann::json &out)
{
    if (!value.isValid() || value.isEmpty()) {
        encoder.fail(QStringLiteral("Unable to encode an empty or invalid URL."));
        return;
    }
    out = value.toString(QUrl::FullyEncoded).toStdString();
}

void JsonCoder<QUrl>::decode(JsonDecoder &decoder, const nlohmann::json &in, QUrl &out)
{
    QString text;
    decoder.decode(in, text);
    // Also true if an earlier step had already failed, in which case out is left alone.
    if (decoder.failed())
        return;
    // Strict mode makes malformed input invalid instead of letting QUrl repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        decoder.fail(QStringLiteral("Invalid URL string \"%1\".").arg(text));
        return;
    }
    out = url;
}

void JsonCoder<QByteArray>::encode(JsonEncoder &, const QByteArray &value, nlohmann::json &out)
{
    out = value.toBase64().toStdString();
}

void JsonCoder<QByteArray>::decode(JsonDecoder &decoder, const nlohmann::json &in, QByteArray &out)
{
    QString text;
    decoder.decode(in, text);
    if (decoder.failed())
        return;
    auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Qt accepts Base64 with its padding missing, so the length is tested too: "YQ==" decodes to
    // "a", but "YQ" is refused.
    if (!result || text.size() % 4 != 0) {
        decoder.fail(QStringLiteral("Encountered text that is not valid Base64."));
        return;
    }
    out = *result;
}

void JsonCoder<QDateTime>::encode(JsonEncoder &encoder, const QDateTime &value, nlohmann::json &out)
{
    if (!value.isValid()) {
        encoder.fail(QStringLiteral("Unable to encode an invalid date."));
        return;
    }
    // Dates are written as seconds relative to the reference date, so earlier ones are negative.
    // Whole seconds become integers and others fractions: 2000 ms gives 2, 1500 ms gives 1.5. The
    // time zone is not written.
    const qint64 ms = value.toMSecsSinceEpoch() - referenceDateOffsetSeconds * 1000;
    if (ms % 1000 == 0)
        out = ms / 1000;
    else
        out = double(ms) / 1000.0;
}

void JsonCoder<QDateTime>::decode(JsonDecoder &decoder, const nlohmann::json &in, QDateTime &out)
{
    double seconds = 0;
    decoder.decode(in, seconds);
    if (decoder.failed())
        return;
    // Rounding to whole milliseconds removes floating-point noise before the offset is added: 1.5
    // becomes 1500 + 978307200000 = 978307201500.
    const double ms = std::round(seconds * 1000.0) + double(referenceDateOffsetSeconds) * 1000.0;
    // QDateTime covers far more than any stored date needs; refuse what it cannot represent.
    if (!(std::fabs(ms) < 8.0e15)) {
        decoder.fail(QStringLiteral("Date %1 is out of range.").arg(seconds));
        return;
    }
    // The result is in UTC, so a round trip keeps the instant but not the original zone.
    out = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

} // namespace platform
