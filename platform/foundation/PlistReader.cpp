// Reading the typed JSON document straight into values, event by event. A JSON tree of the whole
// file first would cost many times the file's size in memory and most of the time of a start.
#include "platform/foundation/PlistDocument.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace platform::plistdocument {

namespace {

/// The document nests two levels (itself and "values") above the values; each container level
/// of a value takes two (the kind object and the container), and a scalar one.
constexpr int maxDocumentNesting = 2 + 2 * maxNestingDepth + 1;
// For example, {"array":[{"int":1}]} has one container level and opens three JSON containers: 2 *
// 1 + 1.
constexpr int maxValueNesting = 2 * maxNestingDepth + 1;

// None is the state of a value object before its first key. Unknown is the answer for a key that
// names no kind, and key() rejects it before it can be stored in a frame.
enum class ValueKind
{
    None,
    String,
    Bool,
    Int,
    UInt,
    Real,
    Date,
    Data,
    Array,
    Dict,
    Unknown
};

// Matches the exact, case-sensitive name, so "Int" gives Unknown. None is never returned, which
// lets key() use it to tell whether a kind was already chosen.
ValueKind valueKind(const std::string &name)
{
    static const std::pair<const char *, ValueKind> kinds[] = {
        {"string", ValueKind::String}, {"bool", ValueKind::Bool},   {"int", ValueKind::Int},
        {"uint", ValueKind::UInt},     {"real", ValueKind::Real},   {"date", ValueKind::Date},
        {"data", ValueKind::Data},     {"array", ValueKind::Array}, {"dict", ValueKind::Dict}};
    for (const auto &[text, kind] : kinds) {
        if (name == text)
            return kind;
    }
    return ValueKind::Unknown;
}

/// The message for a payload of the wrong JSON kind.
QString wrongPayload(ValueKind kind)
{
    switch (kind) {
    case ValueKind::String:
        return QStringLiteral("string payload is not text");
    case ValueKind::Bool:
        return QStringLiteral("bool payload is not a boolean");
    case ValueKind::Int:
        return QStringLiteral("int payload is not an integer");
    case ValueKind::UInt:
        return QStringLiteral("uint payload is not an unsigned integer");
    case ValueKind::Real:
        return QStringLiteral("real payload is not a number");
    case ValueKind::Date:
        return QStringLiteral("date payload is not an ISO 8601 date");
    case ValueKind::Data:
        return QStringLiteral("data payload is not Base64 text");
    case ValueKind::Array:
        return QStringLiteral("array payload is not a list");
    case ValueKind::Dict:
        return QStringLiteral("dict payload is not an object");
    // Without a valid kind there is no specific payload to complain about, so these share the
    // general message about the shape of a value.
    case ValueKind::None:
    case ValueKind::Unknown:
        break;
    }
    return QStringLiteral("expected an object with exactly one kind");
}

// The length is passed explicitly, so a text with an embedded NUL character is not cut short
// there.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

/// The handler of nlohmann's event parser (its SAX interface). Every value is one object with
/// exactly one kind, whose payload is a JSON scalar or, for "array" and "dict", a container of
/// such objects.
class Reader
{
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    /// A whole document, or one value alone.
    enum class Mode
    {
        Document,
        Value
    };

    explicit Reader(Mode mode) : m_mode(mode) {}

    // Moves the result out, so it is meant to be called once, after a successful parse. The
    // dictionary is filled when the "values" object closes.
    PlistValue::Dictionary takeValues() { return std::move(m_values); }
    PlistValue takeValue() { return std::move(m_value); }
    const QString &error() const { return m_error; }

    // Null fits no kind. As a payload it is a value error, and for "format" or "version" it marks
    // the field as bad.
    bool null() { return scalar(Scalar{}); }
    bool boolean(bool v)
    {
        Scalar s{Scalar::Bool};
        s.flag = v;
        return scalar(s);
    }
    // The parser reports integers with a minus sign here and those without one through
    // number_unsigned(). Integers too large for 64 bits arrive as floats, so an "int" or "uint"
    // payload of that size is refused as the wrong type.
    bool number_integer(number_integer_t v)
    {
        Scalar s{Scalar::Integer};
        s.integer = v;
        return scalar(s);
    }
    bool number_unsigned(number_unsigned_t v)
    {
        Scalar s{Scalar::Unsigned};
        s.unsignedInteger = v;
        return scalar(s);
    }
    bool number_float(number_float_t v, const string_t &)
    {
        Scalar s{Scalar::Float};
        s.real = v;
        return scalar(s);
    }
    bool string(string_t &v)
    {
        Scalar s{Scalar::Text};
        s.text = &v;
        return scalar(s);
    }
    bool binary(binary_t &) { return scalar(Scalar{}); }
    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool key(string_t &k);
    // Keeps the parser's own message. Returning false ends the parse, and read() then picks the
    // message up through error().
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        m_error = QString::fromUtf8(e.what());
        return false;
    }

private:
    // One JSON scalar in a common form, so that all scalar events share scalar() and payload().
    // The type tells which of the other members holds the value.
    struct Scalar
    {
        enum Type
        {
            Null,
            Bool,
            Integer,
            Unsigned,
            Float,
            Text
        } type = Null;
        bool flag = false;
        number_integer_t integer = 0;
        number_unsigned_t unsignedInteger = 0;
        number_float_t real = 0;
        // Points at the parser's string and is valid during the event only; payload() converts the
        // text and does not keep the pointer.
        const string_t *text = nullptr;
    };

    enum class FrameType
    {
        Document, ///< the document object
        Values,   ///< its "values" object
        Typed,    ///< one value: an object with one kind
        Array,    ///< the payload of an "array"
        Dict,     ///< the payload of a "dict"
        Skip,     ///< a part that is not read, up to the depth `skipUntil`
    };

    /// What a key of the document object is for.
    enum class Field
    {
        Format,
        Version,
        Values,
        Other
    };

    // One open JSON container that is being read, or the root of a skipped part. Which members
    // count depends on the type: Values and Dict collect into dict under pendingKey, Array
    // collects into array, Typed uses kind, hasPayload and result with key or index, and Skip uses
    // skipUntil.
    struct Frame
    {
        explicit Frame(FrameType t) : type(t) {}

        FrameType type;
        /// Where a typed value sits in its container, for messages: its key, or its index.
        QString key;
        // Stays -1 for a value that is held by key; pathOfTop() decides by the sign which of the
        // two to print.
        qsizetype index = -1;
        ValueKind kind = ValueKind::None;
        // Tells an object with a finished payload from an empty {}, which end() must refuse.
        bool hasPayload = false;
        PlistValue result;
        PlistValue::Array array;
        PlistValue::Dictionary dict;
        // Set by key() and still needed when the value closes, because deliver() inserts under it.
        // Nested dictionaries have frames of their own, so they do not overwrite it.
        QString pendingKey;
        int skipUntil = 0;
    };

    enum class State
    {
        Missing,
        Good,
        Bad
    };

    bool scalar(const Scalar &s);
    bool start(bool object);
    bool end();
    /// Starts the typed value that the container on top of the stack holds next.
    bool startTyped();
    /// Hands a finished value to the container it belongs to.
    void deliver(PlistValue value);
    bool payload(Frame &typed, const Scalar &s);
    /// A value is malformed: a document is read on (its format and version may explain why), a
    /// lone value stops here.
    bool valueError(const QString &what, const QString &where);
    // Always returns false, which a handler passes on to the parser to stop it.
    bool fatal(const QString &message)
    {
        m_error = message;
        return false;
    }
    /// Where the typed value on top of the stack sits ("profiles[2]/name").
    QString pathOfTop() const;
    /// Where the next entry of `container`, on top of the stack, sits.
    QString pathOfNext(const Frame &container) const;
    /// Skips the container just started.
    void skipValue()
    {
        // start() has already counted this container, and end() lowers the depth before it
        // compares. For "format": {...} the depth is 2 here, so skipUntil is 1 and the matching
        // close brings the depth to 1. Containers inside the skipped part close at 2 or deeper and
        // leave the frame in place.
        Frame skip(FrameType::Skip);
        skip.skipUntil = m_depth - 1;
        m_stack.push_back(std::move(skip));
    }

    Mode m_mode;
    // The innermost container is at the back. Pushing may move the frames in memory, so a
    // reference to a frame must not be used after a push.
    std::vector<Frame> m_stack;
    // Counts the open JSON containers, including those inside a skipped part that get no frame, so
    // it can be larger than the stack.
    int m_depth = 0;
    // The latest key of the document object; it decides what the next scalar or container there
    // means.
    Field m_field = Field::Other;
    State m_format = State::Missing;
    State m_version = State::Missing;
    State m_valuesState = State::Missing;
    // The fault found in "values", held back until the document closes and its format and version
    // have been checked.
    QString m_valueError;
    PlistValue::Dictionary m_values;
    PlistValue m_value;
    QString m_error;
};

// Joins the positions of the typed frames from the outside in. Typed frames with key "profiles",
// index 2 and key "name" give "profiles[2]/name". In a lone value the outermost typed frame adds
// nothing, so the same inner part reads "[2]/name".
QString Reader::pathOfTop() const
{
    QString path;
    bool first = true;
    for (const Frame &frame : m_stack) {
        if (frame.type != FrameType::Typed)
            continue;
        // A value of the document is named by its key alone, a lone value is "/".
        if (frame.index >= 0)
            path += QStringLiteral("[%1]").arg(frame.index);
        else if (!(first && m_mode == Mode::Value))
            path += (first ? QString() : QStringLiteral("/")) + frame.key;
        first = false;
    }
    return path;
}

QString Reader::pathOfNext(const Frame &container) const
{
    const QString path = pathOfTop();
    // Finished values are appended, so the current size is the index of the next one: with two
    // entries stored, the path ends in "[2]".
    if (container.type == FrameType::Array)
        return path + QStringLiteral("[%1]").arg(container.array.size());
    if (container.type == FrameType::Values)
        return container.pendingKey;
    return path + QLatin1Char('/') + container.pendingKey;
}

bool Reader::valueError(const QString &what, const QString &where)
{
    const QString message =
        QStringLiteral("%1 at \"%2\"").arg(what, where.isEmpty() ? QStringLiteral("/") : where);
    if (m_mode == Mode::Value)
        return fatal(message);
    // The rest of "values" is skipped: the document's format and version are checked first.
    if (m_valueError.isEmpty())
        m_valueError = message;
    // Drops the unfinished values together with what they had collected. The "values" frame itself
    // goes next and a Skip frame takes its place.
    while (!m_stack.empty() && m_stack.back().type != FrameType::Values)
        m_stack.pop_back();
    if (m_stack.empty())
        return fatal(message);
    m_stack.pop_back();
    m_valuesState = State::Bad;
    Frame skip(FrameType::Skip);
    // The document object is at depth 1 and "values" at depth 2, so the skip ends when "values"
    // closes and the depth returns to 1. This holds however deep the faulty value was, since
    // m_depth still counts the containers that are open in the text.
    skip.skipUntil = 1;
    m_stack.push_back(std::move(skip));
    return true;
}

// The position is copied into the new frame before the push, because the push may invalidate the
// reference to the container.
bool Reader::startTyped()
{
    Frame &container = m_stack.back();
    Frame typed(FrameType::Typed);
    if (container.type == FrameType::Array)
        typed.index = container.array.size();
    else
        typed.key = container.pendingKey;
    m_stack.push_back(std::move(typed));
    return true;
}

void Reader::deliver(PlistValue value)
{
    // An empty stack means that the value just closed was the outermost one, which happens in
    // Value mode. In Document mode a container frame is always left to receive it.
    if (m_stack.empty()) {
        m_value = std::move(value);
        return;
    }
    Frame &container = m_stack.back();
    if (container.type == FrameType::Array)
        container.array.append(std::move(value));
    else // written with sorted keys: the end is the place to insert, in constant time
        container.dict.insert(container.dict.cend(), container.pendingKey, std::move(value));
}

// Checks a scalar against the kind named by the key and stores the converted value in the frame.
// The value reaches its container later, when end() closes the object. On a mismatch valueError()
// may remove the frame, so the reference must not be used after it.
bool Reader::payload(Frame &typed, const Scalar &s)
{
    const auto wrong = [&] { return valueError(wrongPayload(typed.kind), pathOfTop()); };
    switch (typed.kind) {
    case ValueKind::String:
        if (s.type != Scalar::Text)
            return wrong();
        typed.result = PlistValue(fromUtf8(*s.text));
        break;
    case ValueKind::Bool:
        if (s.type != Scalar::Bool)
            return wrong();
        typed.result = PlistValue(s.flag);
        break;
    case ValueKind::Int:
        // Integers without a minus sign arrive as unsigned and must fit the signed range:
        // 9223372036854775807 is accepted, 9223372036854775808 is out of range.
        if (s.type == Scalar::Unsigned) {
            if (s.unsignedInteger > number_unsigned_t(std::numeric_limits<qint64>::max()))
                return valueError(QStringLiteral("int payload out of range"), pathOfTop());
            typed.result = PlistValue::fromInt(qint64(s.unsignedInteger));
        } else if (s.type == Scalar::Integer) {
            typed.result = PlistValue::fromInt(s.integer);
        } else {
            return wrong();
        }
        break;
    case ValueKind::UInt:
        if (s.type == Scalar::Unsigned)
            typed.result = PlistValue::fromUInt(s.unsignedInteger);
        else if (s.type == Scalar::Integer && s.integer >= 0)
            typed.result = PlistValue::fromUInt(quint64(s.integer));
        else
            return wrong();
        break;
    case ValueKind::Real:
        // A whole number such as 3 is a valid real and becomes 3.0. JSON has no literals for the
        // non-finite values, so these are spelled as the exact texts "nan", "inf" and "-inf";
        // other text is refused.
        if (s.type == Scalar::Float) {
            typed.result = PlistValue(double(s.real));
        } else if (s.type == Scalar::Integer) {
            typed.result = PlistValue(double(s.integer));
        } else if (s.type == Scalar::Unsigned) {
            typed.result = PlistValue(double(s.unsignedInteger));
        } else if (s.type == Scalar::Text && *s.text == "nan") {
            typed.result = PlistValue(std::numeric_limits<double>::quiet_NaN());
        } else if (s.type == Scalar::Text && *s.text == "inf") {
            typed.result = PlistValue(std::numeric_limits<double>::infinity());
        } else if (s.type == Scalar::Text && *s.text == "-inf") {
            typed.result = PlistValue(-std::numeric_limits<double>::infinity());
        } else {
            return wrong();
        }
        break;
    case ValueKind::Date: {
        if (s.type != Scalar::Text)
            return wrong();
        const QDateTime date = QDateTime::fromString(fromUtf8(*s.text), Qt::ISODateWithMs);
        // Text that does not parse gives an invalid date rather than an exception, so it has to be
        // tested before it is stored.
        if (!date.isValid())
            return wrong();
        typed.result = PlistValue(date);
        break;
    }
    case ValueKind::Data: {
        if (s.type != Scalar::Text)
            return wrong();
        const QByteArray text = QByteArray::fromStdString(*s.text);
        auto decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        // The length test also refuses text without its padding: "QQ==" has four characters and
        // passes, while "QQ" has two and does not. Empty text passes and gives empty data.
        if (!decoded || text.size() % 4 != 0)
            return wrong();
        typed.result = PlistValue(*decoded);
        break;
    }
    // A scalar cannot stand for a container; the payloads of these two kinds come through start()
    // and end().
    case ValueKind::Array:
    case ValueKind::Dict:
    case ValueKind::None:
    case ValueKind::Unknown:
        return wrong();
    }
    // Reached after a successful conversion only; each failing branch has returned before.
    typed.hasPayload = true;
    return true;
}

bool Reader::scalar(const Scalar &s)
{
    // With no frame open, the scalar is the whole text. Both modes need an object at the top, so
    // both fail.
    if (m_stack.empty()) {
        return m_mode == Mode::Document ? fatal(QStringLiteral("the document is not an object"))
                                        : valueError(wrongPayload(ValueKind::None), QString());
    }
    Frame &top = m_stack.back();
    switch (top.type) {
    case FrameType::Skip:
        return true;
    case FrameType::Document:
        // A repeated field overwrites the earlier state, so the last one counts. A wrong value
        // does not stop the parse here; end() reports it when the document closes.
        if (m_field == Field::Format) {
            m_format =
                s.type == Scalar::Text && *s.text == documentFormat ? State::Good : State::Bad;
        } else if (m_field == Field::Version) {
            // The number may arrive as signed or unsigned, so both are compared. A number written
            // with a fraction arrives as a float and does not match.
            const bool one = (s.type == Scalar::Integer && s.integer == documentVersion) ||
                             (s.type == Scalar::Unsigned && s.unsignedInteger == documentVersion);
            m_version = one ? State::Good : State::Bad;
        } else if (m_field == Field::Values) {
            // A scalar cannot hold values. An error from an earlier "values" is cleared with it,
            // so the document ends with the message that it has no values.
            m_valuesState = State::Bad;
            m_valueError.clear();
        }
        return true;
    case FrameType::Typed:
        return payload(top, s);
    // An entry of a container must be a kind object, so a bare scalar such as the 1 in
    // {"array":[1]} is an error at the position it would have taken.
    case FrameType::Values:
    case FrameType::Dict:
    case FrameType::Array:
        return valueError(wrongPayload(ValueKind::None), pathOfNext(top));
    }
    return true;
}

// Counts the container and then decides by the top frame what it is: the document, its values, a
// typed value, a payload or a part to skip.
bool Reader::start(bool object)
{
    // The limit holds inside skipped parts too, and going past it stops the parse at once, even in
    // Document mode, where other value errors wait for the format and version checks.
    if (++m_depth > (m_mode == Mode::Document ? maxDocumentNesting : maxValueNesting))
        return fatal(
            m_mode == Mode::Document
                ? QStringLiteral("values nest deeper than %1 levels").arg(maxNestingDepth)
                : QStringLiteral("the value nests deeper than %1 levels").arg(maxNestingDepth));
    if (m_stack.empty()) {
        if (m_mode == Mode::Document) {
            if (!object)
                return fatal(QStringLiteral("the document is not an object"));
            m_stack.emplace_back(FrameType::Document);
            return true;
        }
        if (!object)
            return valueError(wrongPayload(ValueKind::None), QString());
        m_stack.emplace_back(FrameType::Typed);
        return true;
    }
    Frame &top = m_stack.back();
    switch (top.type) {
    case FrameType::Skip:
        return true;
    case FrameType::Document:
        if (m_field == Field::Values && object) {
            // A later "values" replaces an earlier one, as later keys do.
            m_valuesState = State::Missing;
            m_valueError.clear();
            m_stack.emplace_back(FrameType::Values);
            return true;
        }
        // None of the known fields takes this container, so the field is marked bad and the
        // content skipped. Unknown fields are skipped without any mark, so extra keys do not make
        // a document invalid.
        if (m_field == Field::Format)
            m_format = State::Bad;
        else if (m_field == Field::Version)
            m_version = State::Bad;
        else if (m_field == Field::Values)
            m_valuesState = State::Bad;
        skipValue();
        return true;
    case FrameType::Values:
    case FrameType::Dict:
    case FrameType::Array:
        if (!object)
            return valueError(wrongPayload(ValueKind::None), pathOfNext(top));
        return startTyped();
    case FrameType::Typed:
        // The JSON container must fit the kind: a list for "array", an object for "dict". Any
        // other pairing, such as {"int":[1]}, is reported for the kind that was named.
        if (top.kind == ValueKind::Array && !object) {
            m_stack.emplace_back(FrameType::Array);
            return true;
        }
        if (top.kind == ValueKind::Dict && object) {
            m_stack.emplace_back(FrameType::Dict);
            return true;
        }
        return valueError(wrongPayload(top.kind), pathOfTop());
    }
    return true;
}

bool Reader::key(string_t &k)
{
    // A key comes only inside an open object, so the stack is never empty here.
    Frame &top = m_stack.back();
    switch (top.type) {
    case FrameType::Skip:
        return true;
    case FrameType::Document:
        m_field = k == "format"    ? Field::Format
                  : k == "version" ? Field::Version
                  : k == "values"  ? Field::Values
                                   : Field::Other;
        return true;
    case FrameType::Values:
    case FrameType::Dict:
        top.pendingKey = fromUtf8(k);
        return true;
    case FrameType::Typed: {
        const ValueKind kind = valueKind(k);
        // Enforces the single kind: {"int":1,"string":"a"} fails at its second key, before the
        // second payload is read.
        if (top.kind != ValueKind::None && top.kind != kind)
            return valueError(wrongPayload(ValueKind::None), pathOfTop());
        if (kind == ValueKind::Unknown)
            return valueError(QStringLiteral("unknown kind \"%1\"").arg(fromUtf8(k)), pathOfTop());
        // The same kind twice: the later payload counts, as with any repeated key.
        top.kind = kind;
        top.hasPayload = false;
        return true;
    }
    case FrameType::Array:
        break;
    }
    return true;
}

// Closes the innermost container and passes its result down: a payload goes into its typed value,
// a typed value into its container, and "values" into the reader. The depth is lowered first
// because the Skip case compares it with the depth outside the skipped part.
bool Reader::end()
{
    --m_depth;
    Frame &top = m_stack.back();
    switch (top.type) {
    case FrameType::Skip:
        if (m_depth == top.skipUntil)
            m_stack.pop_back();
        return true;
    case FrameType::Document: {
        m_stack.pop_back();
        // The order decides which message the user gets. A file of another format or version is
        // reported as such, even if its values are malformed as well; only then does a value error
        // count, and last a missing or unusable "values".
        if (m_format != State::Good)
            return fatal(QStringLiteral("the document is not a Quorvane defaults file"));
        if (m_version != State::Good)
            return fatal(QStringLiteral("the document has an unsupported version"));
        if (!m_valueError.isEmpty())
            return fatal(m_valueError);
        if (m_valuesState != State::Good)
            return fatal(QStringLiteral("the document has no values"));
        return true;
    }
    case FrameType::Values: {
        m_values = std::move(top.dict);
        m_stack.pop_back();
        m_valuesState = State::Good;
        return true;
    }
    case FrameType::Typed: {
        // No payload was stored, as for {}, which names no kind at all.
        if (!top.hasPayload)
            return valueError(wrongPayload(ValueKind::None), pathOfTop());
        // The result is moved out before the pop destroys its frame, and the pop must come before
        // deliver(), which expects the receiving container on top of the stack.
        PlistValue value = std::move(top.result);
        m_stack.pop_back();
        deliver(std::move(value));
        return true;
    }
    case FrameType::Array:
    case FrameType::Dict: {
        PlistValue value = top.type == FrameType::Array ? PlistValue(std::move(top.array))
                                                        : PlistValue(std::move(top.dict));
        m_stack.pop_back();
        // start() opens Array and Dict frames only on top of a typed frame, so that frame is what
        // the pop uncovers. The value stays there until its own object closes.
        Frame &typed = m_stack.back();
        typed.result = std::move(value);
        typed.hasPayload = true;
        return true;
    }
    }
    return true;
}

// Shared by both entry points; `take` selects which result is moved out of the reader. `error` may
// be null, and it is left untouched on success.
template<typename Result>
std::optional<Result> read(QByteArrayView text, Reader::Mode mode, QString *error,
                           Result (Reader::*take)())
{
    Reader reader(mode);
    bool ok = false;
    try {
        // Returns false when a handler method returned false, and also on a syntax error or on
        // text that follows the top-level value.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
    if (!ok) {
        if (error)
            *error = reader.error().isEmpty() ? QStringLiteral("the text is not valid JSON")
                                              : reader.error();
        return std::nullopt;
    }
    return (reader.*take)();
}

} // namespace

// Gives the entries of "values", or nothing with a message in `error`. An empty "values" object is
// valid and gives an empty dictionary.
std::optional<PlistValue::Dictionary> decode(QByteArrayView text, QString *error)
{
    return read(text, Reader::Mode::Document, error, &Reader::takeValues);
}

// Expects a single kind object such as {"int":5}. A bare 5 is refused, and the first value error
// ends the parse because there is no format or version to check.
std::optional<PlistValue> decodeValue(QByteArrayView text, QString *error)
{
    return read(text, Reader::Mode::Value, error, &Reader::takeValue);
}

} // namespace platform::plistdocument
