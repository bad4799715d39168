#pragma once

#include "platform/foundation/CodingError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

/// JSON coding with the stored forms the application keeps on disk and in preferences:
///
/// - output is compact, object keys are sorted (by UTF-8 bytes), and every `/` inside a string is
///   written as `\/`, as the platform encoder does;
/// - URLs are coded as their absolute, percent-encoded string;
/// - byte blocks as Base64 text, dates as seconds since 2001-01-01T00:00:00Z (a number);
/// - NaN and infinities are refused with an error instead of being written as `null`;
/// - decoding checks kinds strictly: a number is never read as text or a flag, a fractional or
///   out-of-range number never as an integer, and a missing required key fails.
///
/// A type takes part by specialising `platform::JsonCoder<T>` with
///     static void encode(JsonEncoder &, const T &, nlohmann::json &out);
///     static void decode(JsonDecoder &, const nlohmann::json &in, T &out);
/// Records use `JsonObjectWriter` and `JsonObjectReader` to code their fields one by one; the first
/// failure is kept in the coder and the rest of the work becomes a no-op.
namespace platform {

template<typename T, typename Enable = void> struct JsonCoder; // specialise for each coded type

/// Writes a JSON value in the stored form described above. Fails (and leaves `*error`) on NaN or
/// infinity anywhere in the value and on text that is not valid UTF-8.
std::optional<QByteArray> formatJson(const nlohmann::json &value, CodingError *error = nullptr);

/// How deep arrays and objects may nest in text that `parseJson` accepts. Far beyond any value the
/// application stores, and shallow enough that no recursive walk over the parsed tree can exhaust
/// the stack.
inline constexpr int maxJsonNesting = 512;

/// True when the arrays and objects of `text` nest deeper than `limit` (brackets inside strings do
/// not count). One pass over the bytes, no allocation: cheap enough to run before every parse.
bool jsonNestsDeeperThan(QByteArrayView text, int limit);

/// Parses JSON text (a top-level scalar is allowed). Fails on malformed JSON, invalid UTF-8 and
/// nesting deeper than `maxJsonNesting`.
std::optional<nlohmann::json> parseJson(QByteArrayView utf8, CodingError *error = nullptr);

/// A short name for a JSON value's kind, for error texts ("a number", "null", "an object").
QString jsonKindName(const nlohmann::json &value);

namespace detail {
/// What encoding and decoding share: the current coding path and the first failure.
class JsonCodingState
{
public:
    bool failed() const { return m_failed; }
    const CodingError &error() const { return m_error; }
    /// Records a failure at the current path; later failures are ignored.
    void fail(const QString &description);

    /// Keeps `segment` (".key" or "[3]") on the coding path while alive.
    class PathScope
    {
    public:
        PathScope(JsonCodingState &state, const QString &segment);
        ~PathScope();
        PathScope(const PathScope &) = delete;
        PathScope &operator=(const PathScope &) = delete;

    private:
        JsonCodingState &m_state;
        qsizetype m_previousLength;
    };

private:
    QString m_path;
    CodingError m_error;
    bool m_failed = false;
};
} // namespace detail

/// State of one encoding.
class JsonEncoder : public detail::JsonCodingState
{
public:
    template<typename T> void encode(const T &value, nlohmann::json &out)
    {
        if (!failed())
            JsonCoder<T>::encode(*this, value, out);
    }
};

/// State of one decoding.
class JsonDecoder : public detail::JsonCodingState
{
public:
    /// Fails with "Expected to decode <expected> but found <kind of found> instead."
    void failTypeMismatch(const QString &expected, const nlohmann::json &found);

    template<typename T> void decode(const nlohmann::json &in, T &out)
    {
        if (!failed())
            JsonCoder<T>::decode(*this, in, out);
    }
};

/// Builds one JSON object field by field.
class JsonObjectWriter
{
public:
    explicit JsonObjectWriter(JsonEncoder &encoder) : m_encoder(encoder) {}

    template<typename T> JsonObjectWriter &field(const char *key, const T &value)
    {
        if (m_encoder.failed())
            return *this;
        JsonEncoder::PathScope scope(m_encoder, QLatin1Char('.') + QString::fromUtf8(key));
        nlohmann::json encoded;
        m_encoder.encode(value, encoded);
        if (!m_encoder.failed())
            m_object[key] = std::move(encoded);
        return *this;
    }

    /// Writes the field only when present; an absent value leaves the key out (never `null`).
    template<typename T>
    JsonObjectWriter &optionalField(const char *key, const std::optional<T> &value)
    {
        if (value)
            field(key, *value);
        return *this;
    }

    nlohmann::json take() { return std::move(m_object); }

private:
    JsonEncoder &m_encoder;
    nlohmann::json m_object = nlohmann::json::object();
};

/// Reads one JSON object field by field. Keys that no field asks for are ignored.
class JsonObjectReader
{
public:
    /// Fails the decoder at once when `object` is not a JSON object.
    JsonObjectReader(JsonDecoder &decoder, const nlohmann::json &object);

    /// A required field: a missing key, `null` or a value of the wrong kind fails.
    template<typename T> bool field(const char *key, T &out)
    {
        if (m_decoder.failed())
            return false;
        const auto it = m_object.find(key);
        if (it == m_object.end()) {
            m_decoder.fail(
                QStringLiteral("No value associated with key \"%1\".").arg(QString::fromUtf8(key)));
            return false;
        }
        JsonDecoder::PathScope scope(m_decoder, QLatin1Char('.') + QString::fromUtf8(key));
        m_decoder.decode(*it, out);
        return !m_decoder.failed();
    }

    /// An optional field: a missing key or `null` gives an absent value.
    template<typename T> bool optionalField(const char *key, std::optional<T> &out)
    {
        if (m_decoder.failed())
            return false;
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null()) {
            out.reset();
            return true;
        }
        JsonDecoder::PathScope scope(m_decoder, QLatin1Char('.') + QString::fromUtf8(key));
        T value{};
        m_decoder.decode(*it, value);
        if (m_decoder.failed())
            return false;
        out = std::move(value);
        return true;
    }

    bool contains(const char *key) const { return m_object.contains(key); }
    bool ok() const { return !m_decoder.failed(); }

private:
    JsonDecoder &m_decoder;
    const nlohmann::json &m_object;
};

// ---- top-level entry points ------------------------------------------------------------------

/// Encodes `value` to its stored JSON bytes (UTF-8).
template<typename T>
std::optional<QByteArray> encodeJson(const T &value, CodingError *error = nullptr)
{
    JsonEncoder encoder;
    nlohmann::json tree;
    encoder.encode(value, tree);
    if (encoder.failed()) {
        if (error)
            *error = encoder.error();
        return std::nullopt;
    }
    return formatJson(tree, error);
}

template<typename T>
std::optional<QString> encodeJsonText(const T &value, CodingError *error = nullptr)
{
    const auto bytes = encodeJson(value, error);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

template<typename T> std::optional<T> decodeJson(QByteArrayView utf8, CodingError *error = nullptr)
{
    const auto tree = parseJson(utf8, error);
    if (!tree)
        return std::nullopt;
    JsonDecoder decoder;
    T value{};
    decoder.decode(*tree, value);
    if (decoder.failed()) {
        if (error)
            *error = decoder.error();
        return std::nullopt;
    }
    return value;
}

template<typename T>
std::optional<T> decodeJsonText(const QString &text, CodingError *error = nullptr)
{
    return decodeJson<T>(text.toUtf8(), error);
}

// ---- coders of common types ------------------------------------------------------------------

template<> struct JsonCoder<nlohmann::json>
{
    static void encode(JsonEncoder &, const nlohmann::json &value, nlohmann::json &out)
    {
        out = value;
    }
    static void decode(JsonDecoder &, const nlohmann::json &in, nlohmann::json &out) { out = in; }
};

template<> struct JsonCoder<QString>
{
    static void encode(JsonEncoder &encoder, const QString &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, QString &out);
};

template<> struct JsonCoder<bool>
{
    static void encode(JsonEncoder &encoder, const bool &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, bool &out);
};

/// Integers: only JSON integers in the type's range decode; `1.0` or `1.5` do not.
template<typename I>
requires(std::integral<I> && !std::same_as<I, bool>) struct JsonCoder<I>
{
    static void encode(JsonEncoder &, const I &value, nlohmann::json &out)
    {
        if constexpr (std::is_signed_v<I>)
            out = static_cast<std::int64_t>(value);
        else
            out = static_cast<std::uint64_t>(value);
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, I &out)
    {
        if (in.is_number_unsigned()) {
            const auto v = in.get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
                out = static_cast<I>(v);
                return;
            }
        } else if (in.is_number_integer()) {
            const auto v = in.get<std::int64_t>();
            if (std::in_range<I>(v)) {
                out = static_cast<I>(v);
                return;
            }
        } else if (!in.is_number()) {
            decoder.failTypeMismatch(QStringLiteral("an integer"), in);
            return;
        }
        decoder.fail(QStringLiteral("Parsed JSON number <%1> does not fit in the integer type.")
                         .arg(QString::fromStdString(in.dump())));
    }
};

/// Floating point: any JSON number decodes; NaN and infinity are refused when the text is written.
template<std::floating_point F> struct JsonCoder<F>
{
    static void encode(JsonEncoder &encoder, const F &value, nlohmann::json &out)
    {
        if (!std::isfinite(value)) {
            encoder.fail(QStringLiteral("Unable to encode the non-finite number %1 in JSON.")
                             .arg(static_cast<double>(value)));
            return;
        }
        if constexpr (std::is_same_v<F, float>) {
            // Through the float's shortest text, so 0.1f is written as 0.1, not 0.100000001...
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, value);
            double widened = value;
            std::from_chars(text, written.ptr, widened);
            out = widened;
        } else {
            out = static_cast<double>(value);
        }
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, F &out)
    {
        if (!in.is_number()) {
            decoder.failTypeMismatch(QStringLiteral("a number"), in);
            return;
        }
        out = static_cast<F>(in.get<double>());
    }
};

/// URLs travel as their absolute string; a string that is not a valid, non-empty URL fails.
template<> struct JsonCoder<QUrl>
{
    static void encode(JsonEncoder &encoder, const QUrl &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, QUrl &out);
};

/// Byte blocks travel as Base64 text.
template<> struct JsonCoder<QByteArray>
{
    static void encode(JsonEncoder &encoder, const QByteArray &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, QByteArray &out);
};

/// Dates travel as seconds since 2001-01-01T00:00:00Z, with millisecond precision.
template<> struct JsonCoder<QDateTime>
{
    static void encode(JsonEncoder &encoder, const QDateTime &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, QDateTime &out);
};

/// An optional value on its own (top level or array entry) is `null` when absent.
template<typename T> struct JsonCoder<std::optional<T>>
{
    static void encode(JsonEncoder &encoder, const std::optional<T> &value, nlohmann::json &out)
    {
        if (value)
            encoder.encode(*value, out);
        else
            out = nullptr;
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, std::optional<T> &out)
    {
        if (in.is_null()) {
            out.reset();
            return;
        }
        T value{};
        decoder.decode(in, value);
        if (!decoder.failed())
            out = std::move(value);
    }
};

namespace detail {
template<typename Sequence> struct JsonSequenceCoder
{
    using Element = typename Sequence::value_type;
    static void encode(JsonEncoder &encoder, const Sequence &value, nlohmann::json &out)
    {
        out = nlohmann::json::array();
        qsizetype index = 0;
        for (const Element &element : value) {
            JsonEncoder::PathScope scope(encoder, QStringLiteral("[%1]").arg(index++));
            nlohmann::json encoded;
            encoder.encode(element, encoded);
            if (encoder.failed())
                return;
            out.push_back(std::move(encoded));
        }
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, Sequence &out)
    {
        if (!in.is_array()) {
            decoder.failTypeMismatch(QStringLiteral("an array"), in);
            return;
        }
        Sequence result;
        qsizetype index = 0;
        for (const nlohmann::json &entry : in) {
            JsonDecoder::PathScope scope(decoder, QStringLiteral("[%1]").arg(index++));
            Element element{};
            decoder.decode(entry, element);
            if (decoder.failed())
                return;
            result.push_back(std::move(element));
        }
        out = std::move(result);
    }
};
} // namespace detail

template<typename T> struct JsonCoder<QList<T>> : detail::JsonSequenceCoder<QList<T>>
{
};
template<typename T> struct JsonCoder<std::vector<T>> : detail::JsonSequenceCoder<std::vector<T>>
{
};
template<> struct JsonCoder<QStringList> : detail::JsonSequenceCoder<QStringList>
{
};

/// A text-keyed dictionary is a JSON object.
template<typename T> struct JsonCoder<QMap<QString, T>>
{
    static void encode(JsonEncoder &encoder, const QMap<QString, T> &value, nlohmann::json &out)
    {
        out = nlohmann::json::object();
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            JsonEncoder::PathScope scope(encoder, QLatin1Char('.') + it.key());
            nlohmann::json encoded;
            encoder.encode(it.value(), encoded);
            if (encoder.failed())
                return;
            out[it.key().toStdString()] = std::move(encoded);
        }
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, QMap<QString, T> &out)
    {
        if (!in.is_object()) {
            decoder.failTypeMismatch(QStringLiteral("an object"), in);
            return;
        }
        QMap<QString, T> result;
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            const QString key = QString::fromStdString(it.key());
            JsonDecoder::PathScope scope(decoder, QLatin1Char('.') + key);
            T element{};
            decoder.decode(it.value(), element);
            if (decoder.failed())
                return;
            result.insert(key, std::move(element));
        }
        out = std::move(result);
    }
};

/// Coder for enumerations with text raw values: derive `JsonCoder<E>` from
/// `JsonRawTextCoder<E, &toRaw, &fromRaw>` where `toRaw(E) -> QString` and
/// `fromRaw(const QString &) -> std::optional<E>`. Only an exact raw text decodes.
template<typename E, auto ToRaw, auto FromRaw> struct JsonRawTextCoder
{
    static void encode(JsonEncoder &encoder, const E &value, nlohmann::json &out)
    {
        encoder.encode(QString(ToRaw(value)), out);
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, E &out)
    {
        QString raw;
        decoder.decode(in, raw);
        if (decoder.failed())
            return;
        const std::optional<E> value = FromRaw(raw);
        if (!value) {
            decoder.fail(
                QStringLiteral("Cannot initialize the enumeration from invalid raw value \"%1\".")
                    .arg(raw));
            return;
        }
        out = *value;
    }
};

} // namespace platform
