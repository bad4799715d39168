/*
 * Checks the conversion between C++ values and JSON bytes, both as a raw tree (parseJson,
 * formatJson) and through typed coders (encodeJson, decodeJson). An enumeration and a record get
 * their own JsonCoder specialisations here, so the tests also exercise the object writer and
 * reader. Failed calls give an empty optional, and the CodingError handed in by pointer says where
 * it went wrong (codingPath) and why (description). Tables of rows in the _data slots feed the
 * slot of the same name, and expected output is compared byte for byte.
 */
#include "platform/foundation/Json.h"

#include <QtTest>

#include <limits>

using platform::CodingError;
using platform::JsonCoder;
using platform::JsonDecoder;
using platform::JsonEncoder;
using platform::JsonObjectReader;
using platform::JsonObjectWriter;

namespace {

enum class Shade
{
    Light,
    Dark
};

// Anything that is not Light becomes "dark", so a new enumerator needs its own branch here and in
// shadeFromRaw, or it would be read back as Dark.
QString shadeRaw(Shade s)
{
    return s == Shade::Light ? QStringLiteral("light") : QStringLiteral("dark");
}

// The comparison is exact, including case. An empty result is what leads to the "invalid raw
// value" error that the row with "Light" expects.
std::optional<Shade> shadeFromRaw(const QString &raw)
{
    if (raw == u"light")
        return Shade::Light;
    if (raw == u"dark")
        return Shade::Dark;
    return std::nullopt;
}

/// A small record shaped like the application's stored records: required fields of each kind,
/// optional fields that are left out when absent, a URL and a raw-text enumeration.
struct Sample
{
    QString id;
    bool enabled = false;
    qint64 width = 0;
    Shade shade = Shade::Light;
    // Absent and empty differ: nullopt leaves the key out, while an empty URL text is refused on
    // decoding.
    std::optional<QUrl> folder;
    // An empty text inside the optional still counts as present and is written as "".
    std::optional<QString> prefix;

    // The round-trip checks rest on this comparison. A null and an empty QString compare equal, so
    // a record built with QString() matches one read back from "".
    bool operator==(const Sample &) const = default;
};

} // namespace

// Lets a test table hold a Sample in a column. The macro specialises a global template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sample)

template<>
struct platform::JsonCoder<Shade> : platform::JsonRawTextCoder<Shade, &shadeRaw, &shadeFromRaw>
{
};

// Both directions must name the same keys with the same kind of call. A required field here that
// the other side treats as optional would make records that can be written but not read.
template<> struct platform::JsonCoder<Sample>
{
    static void encode(JsonEncoder &encoder, const Sample &s, nlohmann::json &out)
    {
        JsonObjectWriter w(encoder);
        // The order of these calls does not show in the result: "id" is added first, yet the
        // expected bytes begin with "enabled" because keys come out sorted.
        w.field("id", s.id)
            .field("enabled", s.enabled)
            .field("width", s.width)
            .field("shade", s.shade)
            .optionalField("folder", s.folder)
            .optionalField("prefix", s.prefix);
        // Nothing reaches the output before this assignment.
        out = w.take();
    }
    // The calls are not checked one by one here. A bad field still makes decodeJson return an
    // empty optional, so a partly filled record does not reach the caller.
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, Sample &s)
    {
        JsonObjectReader r(decoder, in);
        r.field("id", s.id);
        r.field("enabled", s.enabled);
        r.field("width", s.width);
        r.field("shade", s.shade);
        // A missing key and a null both leave the optional empty, but a present value of the wrong
        // kind is an error, as with 7 for "prefix".
        r.optionalField("folder", s.folder);
        r.optionalField("prefix", s.prefix);
    }
};

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsLikeThePlatformEncoder_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // Sorting applies at each level: b, a, c becomes a, b, c and the inner z, y becomes y, z.
        // The array keeps its order and the spaces go.
        QTest::newRow("keys sorted, compact")
            << QByteArray(R"({ "b": 1, "a": [1, 2], "c": {"z": true, "y": null} })")
            << QByteArray(R"({"a":[1,2],"b":1,"c":{"y":null,"z":true}})");
        QTest::newRow("slash escaped in values") << QByteArray("{\"u\":\"https:\x2f/x.org/a/b\"}")
                                                 << QByteArray(R"({"u":"https:\/\/x.org\/a\/b"})");
        QTest::newRow("slash escaped in keys")
            << QByteArray(R"({"a/b":1})") << QByteArray(R"({"a\/b":1})");
        QTest::newRow("non-ASCII kept as UTF-8")
            << QByteArray("{\"n\":\"caf\xc3\xa9\"}") << QByteArray("{\"n\":\"caf\xc3\xa9\"}");
        // C++ and JSON escaping stack here: "\\n" in the source is the two characters \n in the
        // JSON, and the output must use the same short forms.
        QTest::newRow("control characters escaped")
            << QByteArray("[\"a\\nb\\t\\\"c\\\\\"]") << QByteArray("[\"a\\nb\\t\\\"c\\\\\"]");
        QTest::newRow("top-level string")
            << QByteArray(R"("standard")") << QByteArray(R"("standard")");
        // The large number is 2^64 - 1, the top of quint64. A detour through double would round it
        // and change the digits.
        QTest::newRow("negative and large integers") << QByteArray(R"([-5, 18446744073709551615])")
                                                     << QByteArray(R"([-5,18446744073709551615])");
    }
    void formatsLikeThePlatformEncoder()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const auto tree = platform::parseJson(input);
        QVERIFY(tree);
        CodingError error;
        const auto out = platform::formatJson(*tree, &error);
        QVERIFY2(out, qPrintable(error.description));
        QCOMPARE(*out, expected);
        // The escaped form must read back to the same tree.
        QCOMPARE(platform::parseJson(*out).value(), *tree);
    }

    void refusesNonFiniteNumbers_data()
    {
        QTest::addColumn<double>("number");
        // Chooses whether the number is encoded alone or as the second entry of a list under
        // "values".
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("path");
        QTest::newRow("NaN at the top")
            << std::numeric_limits<double>::quiet_NaN() << false << QString();
        // The list is {1.0, number}, so the finite entry at index 0 passes and the path names
        // index 1.
        QTest::newRow("infinity in a field")
            << std::numeric_limits<double>::infinity() << true << QStringLiteral("values[1]");
        QTest::newRow("minus infinity in a field")
            << -std::numeric_limits<double>::infinity() << true << QStringLiteral("values[1]");
    }
    void refusesNonFiniteNumbers()
    {
        QFETCH(double, number);
        QFETCH(bool, nested);
        QFETCH(QString, path);
        CodingError error;
        std::optional<QByteArray> out;
        if (nested) {
            out = platform::encodeJson(
                QMap<QString, QList<double>>{{QStringLiteral("values"), {1.0, number}}}, &error);
        } else {
            out = platform::encodeJson(number, &error);
        }
        QVERIFY(!out);
        QVERIFY2(error.description.contains(u"non-finite"), qPrintable(error.description));
        QCOMPARE(error.codingPath, path);

        // A raw tree with a non-finite number is refused too, instead of turning into null.
        error = {};
        // The error was reset just before, so the path "[1]" can only come from this call and not
        // from the encoding above.
        QVERIFY(!platform::formatJson(nlohmann::json::array({1.0, number}), &error));
        QCOMPARE(error.codingPath, QStringLiteral("[1]"));
    }

    void encodesRecordsFieldByField_data()
    {
        QTest::addColumn<Sample>("sample");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("optional fields absent are left out")
            << Sample{QStringLiteral("Default"), true, 4, Shade::Dark, std::nullopt, std::nullopt}
            << QByteArray(R"({"enabled":true,"id":"Default","shade":"dark","width":4})");
        // Two escapings meet: the URL turns the space into %20, then the JSON writer puts a
        // backslash before each slash, giving file:\/\/\/tmp\/a%20b\/out.
        QTest::newRow("file URL as escaped absolute string")
            << Sample{QStringLiteral("x"),
                      false,
                      0,
                      Shade::Light,
                      QUrl::fromLocalFile(QStringLiteral("/tmp/a b/out")),
                      QStringLiteral("<svg/>")}
            << QByteArray(
                   R"({"enabled":false,"folder":"file:\/\/\/tmp\/a%20b\/out","id":"x","prefix":"<svg\/>","shade":"light","width":0})");
        // The optional holds a null QString, which is still a value, so "prefix" appears as "".
        // The negative width shows that the sign is kept.
        QTest::newRow("empty optional text is still written")
            << Sample{QString(), false, -3, Shade::Light, std::nullopt, QString()}
            << QByteArray(R"({"enabled":false,"id":"","prefix":"","shade":"light","width":-3})");
    }
    void encodesRecordsFieldByField()
    {
        QFETCH(Sample, sample);
        QFETCH(QByteArray, expected);
        QCOMPARE(platform::encodeJson(sample).value(), expected);
        // The text form must be the same document as the byte form, only held as a QString.
        QCOMPARE(platform::encodeJsonText(sample).value(), QString::fromUtf8(expected));
        QCOMPARE(platform::decodeJson<Sample>(expected).value(), sample);
    }

    // The unknown key "extra" is skipped, the null "prefix" reads as absent, and "folder" is not
    // there at all. None of these may fail the record.
    void decodesOptionalAndUnknownKeys()
    {
        const auto s = platform::decodeJson<Sample>(
            R"({"id":"a","enabled":true,"width":2,"shade":"light","prefix":null,"extra":[1,2]})");
        QVERIFY(s);
        QCOMPARE(s->prefix, std::nullopt);
        QCOMPARE(s->folder, std::nullopt);
        QCOMPARE(s->width, qint64(2));
    }

    void rejectsWrongKindsAndMissingKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        // Only a part of the expected description, since the check uses contains().
        QTest::addColumn<QString>("message");
        // A fragment without "id" and without braces; rows put a faulty "id" before it, or none at
        // all.
        const QByteArray good = R"("enabled":true,"width":2,"shade":"light")";
        // The path stays empty because the fault belongs to the enclosing object; the missing key
        // is named in the message instead.
        QTest::newRow("missing required key")
            << QByteArray("{" + good + "}") << QString()
            << QStringLiteral("No value associated with key \"id\"");
        QTest::newRow("number where text is expected")
            << QByteArray(R"({"id":5,)" + good + "}") << QStringLiteral("id")
            << QStringLiteral("Expected to decode a string but found a number");
        QTest::newRow("null for a required field")
            << QByteArray(R"({"id":null,)" + good + "}") << QStringLiteral("id")
            << QStringLiteral("found null");
        // A 1 is not accepted as true.
        QTest::newRow("number where a flag is expected")
            << QByteArray(R"({"id":"a","enabled":1,"width":2,"shade":"light"})")
            << QStringLiteral("enabled") << QStringLiteral("Expected to decode a boolean");
        // 2.5 is a number but has no exact integer value, so it is refused and not rounded to 2 or
        // 3.
        QTest::newRow("fractional integer")
            << QByteArray(R"({"id":"a","enabled":true,"width":2.5,"shade":"light"})")
            << QStringLiteral("width") << QStringLiteral("does not fit");
        QTest::newRow("text where an integer is expected")
            << QByteArray(R"({"id":"a","enabled":true,"width":"2","shade":"light"})")
            << QStringLiteral("width") << QStringLiteral("Expected to decode an integer");
        QTest::newRow("raw value is case-sensitive")
            << QByteArray(R"({"id":"a","enabled":true,"width":2,"shade":"Light"})")
            << QStringLiteral("shade") << QStringLiteral("invalid raw value \"Light\"");
        QTest::newRow("optional of the wrong kind")
            << QByteArray(R"({"id":"a","enabled":true,"width":2,"shade":"light","prefix":7})")
            << QStringLiteral("prefix") << QStringLiteral("found a number");
        // Being optional does not help here: the key is present, so its empty text must be a valid
        // URL and is not taken as absent.
        QTest::newRow("invalid URL string")
            << QByteArray(R"({"id":"a","enabled":true,"width":2,"shade":"light","folder":""})")
            << QStringLiteral("folder") << QStringLiteral("Invalid URL string");
        QTest::newRow("not an object")
            << QByteArray("[1]") << QString()
            << QStringLiteral("Expected to decode an object but found an array");
        QTest::newRow("not JSON") << QByteArray("{\"id\":") << QString()
                                  << QStringLiteral("not valid JSON");
        // The byte FF cannot occur in UTF-8, so the parser refuses the text before any coder sees
        // it.
        QTest::newRow("invalid UTF-8")
            << QByteArray("\"\xff\"") << QString() << QStringLiteral("not valid JSON");
    }
    void rejectsWrongKindsAndMissingKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QString, message);
        CodingError error;
        QCOMPARE(platform::decodeJson<Sample>(json, &error), std::nullopt);
        QCOMPARE(error.codingPath, path);
        QVERIFY2(error.description.contains(message), qPrintable(error.description));
    }

    // The first record is complete and the second lacks "width". The path stops at the element,
    // "[1]", and the key appears only in the description.
    void reportsThePathInsideContainers()
    {
        CodingError error;
        const auto list = platform::decodeJson<QList<Sample>>(
            R"([{"id":"a","enabled":true,"width":1,"shade":"dark"},{"id":"b","enabled":true,"shade":"dark"}])",
            &error);
        QVERIFY(!list);
        QCOMPARE(error.codingPath, QStringLiteral("[1]"));
        QVERIFY(error.description.contains(u"\"width\""));
    }

    // Each row gives one literal and tells which of three integer types must accept it.
    void checksIntegerRanges_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fitsInt8");
        QTest::addColumn<bool>("fitsUInt64");
        QTest::addColumn<bool>("fitsInt64");
        QTest::newRow("small positive") << QByteArray("100") << true << true << true;
        QTest::newRow("above int8") << QByteArray("300") << false << true << true;
        QTest::newRow("negative") << QByteArray("-1") << true << false << true;
        // This is 2^63, one more than the largest qint64, while quint64 still holds it.
        QTest::newRow("above int64") << QByteArray("9223372036854775808") << false << true << false;
        // 1.0 is refused although its value is whole: a number written as a float is not taken for
        // an integer.
        QTest::newRow("integral float") << QByteArray("1.0") << false << false << false;
    }
    void checksIntegerRanges()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fitsInt8);
        QFETCH(bool, fitsUInt64);
        QFETCH(bool, fitsInt64);
        QCOMPARE(platform::decodeJson<qint8>(json).has_value(), fitsInt8);
        QCOMPARE(platform::decodeJson<quint64>(json).has_value(), fitsUInt64);
        QCOMPARE(platform::decodeJson<qint64>(json).has_value(), fitsInt64);
    }

    void codesDataAndDates()
    {
        // Bytes travel as Base64 text: "abc" becomes "YWJj".
        QCOMPARE(platform::encodeJson(QByteArray("abc")).value(), QByteArray(R"("YWJj")"));
        QCOMPARE(platform::decodeJson<QByteArray>(R"("YWJj")").value(), QByteArray("abc"));
        // The asterisk is outside the Base64 alphabet. The whole text must be refused, not decoded
        // with that character skipped.
        QVERIFY(!platform::decodeJson<QByteArray>(R"("Y*Jj")"));

        // Dates are coded as seconds since the start of 2001 in UTC, so ten seconds past midnight
        // on that day is 10.
        const QDateTime tenSeconds(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC);
        QCOMPARE(platform::encodeJson(tenSeconds).value(), QByteArray("10"));
        QCOMPARE(platform::decodeJson<QDateTime>("10").value(), tenSeconds);
        // 250 ms gives the fraction .25, which a double holds exactly, so the round trip loses
        // nothing.
        const QDateTime withMs = tenSeconds.addMSecs(250);
        QCOMPARE(platform::encodeJson(withMs).value(), QByteArray("10.25"));
        QCOMPARE(platform::decodeJson<QDateTime>("10.25").value(), withMs);
        QVERIFY(!platform::decodeJson<QDateTime>(R"("10")"));
    }

    // The float case is the delicate one: 0.1f widened to double would print as
    // 0.10000000149011612, so the digits must be chosen for the float's own precision.
    void writesFloatsInTheirShortestForm()
    {
        QCOMPARE(platform::encodeJson(0.1f).value(), QByteArray("0.1"));
        QCOMPARE(platform::encodeJson(0.1).value(), QByteArray("0.1"));
        QCOMPARE(platform::decodeJson<float>("0.1").value(), 0.1f);
    }

    // An empty URL has no text that could be read back, as decoding refuses "", so encoding has to
    // fail too.
    void refusesEmptyUrlsOnEncode()
    {
        CodingError error;
        QVERIFY(!platform::encodeJson(QUrl(), &error));
        QVERIFY(error.description.contains(u"URL"));
    }

    // At the top level there is no key to leave out, so an empty optional is written as null and
    // must be read back from it.
    void roundTripsOptionalsAtTheTopLevel()
    {
        QCOMPARE(platform::encodeJson(std::optional<QString>()).value(), QByteArray("null"));
        QCOMPARE(platform::decodeJson<std::optional<QString>>("null").value(), std::nullopt);
        QCOMPARE(platform::decodeJson<std::optional<QString>>(R"("a\/b")").value(),
                 std::optional<QString>(QStringLiteral("a/b")));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
