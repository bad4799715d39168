/*
 * Exercises PlistValue, a value tagged with a kind, and the JSON text that plistdocument writes
 * and reads for it. The first tests cover the value alone: which kind a constructor picks, that
 * checked reads do not cross kinds, how equality works and what description() prints. The later
 * ones send values through encodeValue and decodeValue, compare exact output, and feed in bad
 * text. Qt Test calls a slot ending in _data first and then runs its partner once per row, so the
 * two must agree on column names and types.
 */
#include "platform/foundation/PlistDocument.h"
#include "platform/foundation/PropertyList.h"

#include <QtTest>

#include <limits>

using platform::PlistValue;
using Kind = PlistValue::Kind;

namespace {

// Supplies one value per kind to several tests, picked to be awkward to encode: text with a slash
// and quotes, a date with milliseconds, bytes that are not text. Expected strings elsewhere spell
// these samples out, so changing one here means changing them too.
PlistValue sampleOf(Kind kind)
{
    switch (kind) {
    case Kind::Absent:
        return {};
    case Kind::String:
        return PlistValue(QStringLiteral("a/b \"q\""));
    case Kind::Bool:
        return PlistValue(true);
    case Kind::Int:
        return PlistValue(qint64(-7));
    case Kind::UInt:
        // This is beyond the qint64 maximum, so a path through a signed integer could not carry
        // it.
        return PlistValue(std::numeric_limits<quint64>::max());
    case Kind::Double:
        return PlistValue(0.1);
    case Kind::Date:
        return PlistValue(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    case Kind::Data:
        // The length is passed explicitly because the first byte is zero; measured as a C string,
        // the literal would come out empty.
        return PlistValue(QByteArray("\x00\x01\xff", 3));
    case Kind::Array:
        return PlistValue(PlistValue::Array{PlistValue(1), PlistValue(QStringLiteral("x"))});
    case Kind::Dictionary:
        return PlistValue(PlistValue::Dictionary{{QStringLiteral("k"), PlistValue(false)}});
    }
    // Reached only for a Kind without a case above, which then yields an absent value.
    return {};
}

} // namespace

class TestPropertyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructorsPickTheKind_data()
    {
        QTest::addColumn<PlistValue>("value");
        QTest::addColumn<int>("kind");
        QTest::newRow("default is absent") << PlistValue() << int(Kind::Absent);
        // A string literal is a pointer, and C++ prefers pointer to bool over a conversion to a
        // class type. The row catches text that turns into a flag.
        QTest::newRow("literal is text") << PlistValue("text") << int(Kind::String);
        QTest::newRow("bool is a flag, not a number") << PlistValue(false) << int(Kind::Bool);
        QTest::newRow("int is signed") << PlistValue(1) << int(Kind::Int);
        QTest::newRow("unsigned is unsigned") << PlistValue(1u) << int(Kind::UInt);
        // 1 shifted by 40 is 1099511627776, which needs more than 32 bits.
        QTest::newRow("qint64 is signed") << PlistValue(qint64(1) << 40) << int(Kind::Int);
        QTest::newRow("float is double") << PlistValue(1.5f) << int(Kind::Double);
        QTest::newRow("invalid date is absent") << PlistValue(QDateTime()) << int(Kind::Absent);
        QTest::newRow("string list is an array")
            << PlistValue(QStringList{QStringLiteral("a")}) << int(Kind::Array);
    }
    void constructorsPickTheKind()
    {
        QFETCH(PlistValue, value);
        QFETCH(int, kind);
        QCOMPARE(int(value.kind()), kind);
    }

    void kindsNeverConvert()
    {
        // The same number in three kinds: three different values, and no checked read crosses.
        const PlistValue i(1), u(1u), d(1.0), b(true);
        QVERIFY(i != u);
        QVERIFY(i != d);
        QVERIFY(i != b);
        QCOMPARE(i.asUInt(), std::nullopt);
        QCOMPARE(i.asDouble(), std::nullopt);
        QCOMPARE(b.asInt(), std::nullopt);
        QCOMPARE(d.asInt(), std::nullopt);
        QCOMPARE(PlistValue("1").asInt(), std::nullopt);
        // The counterpart to the empty reads above: asking for the value's own kind does return
        // the number.
        QCOMPARE(i.asInt(), std::optional<qint64>(1));
    }

    void equalityIsReflexiveForNaN()
    {
        const PlistValue nan(std::numeric_limits<double>::quiet_NaN());
        // IEEE comparison makes NaN unequal to itself, so comparing the raw doubles would fail
        // here. The NaN row of the round trip test depends on this equality too.
        QCOMPARE(nan, nan);
        QVERIFY(nan != PlistValue(0.0));
    }

    void datesCompareAsInstants()
    {
        const QDateTime utc(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
        // An offset of 3600 seconds turns 12:00 UTC into 13:00+01:00: another wall clock time, the
        // same instant, and so an equal value.
        QCOMPARE(PlistValue(utc), PlistValue(utc.toOffsetFromUtc(3600)));
    }

    void onlyFullyPresentValuesArePropertyLists()
    {
        QVERIFY(sampleOf(Kind::Dictionary).isPropertyList());
        QVERIFY(!PlistValue().isPropertyList());
        QVERIFY(!PlistValue(PlistValue::Array{PlistValue(1), PlistValue()}).isPropertyList());
        // The absent value sits two levels down, in an array inside a dictionary, so the check has
        // to descend through nested containers.
        QVERIFY(!PlistValue(PlistValue::Dictionary{
                                {QStringLiteral("a"), PlistValue(PlistValue::Array{PlistValue()})}})
                     .isPropertyList());
    }

    void describesValues_data()
    {
        QTest::addColumn<PlistValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << PlistValue() << QStringLiteral("nil");
        QTest::newRow("text is quoted") << PlistValue("a\"b") << QStringLiteral("\"a\\\"b\"");
        QTest::newRow("unsigned marked") << PlistValue(3u) << QStringLiteral("3u");
        QTest::newRow("double in its shortest form") << PlistValue(0.1) << QStringLiteral("0.1");
        QTest::newRow("data as hex") << sampleOf(Kind::Data) << QStringLiteral("<0001ff>");
        QTest::newRow("nested containers")
            << PlistValue(PlistValue::Dictionary{{QStringLiteral("a"), sampleOf(Kind::Array)},
                                                 {QStringLiteral("b"), PlistValue(2.5)}})
            << QStringLiteral("{a = (1, \"x\"); b = 2.5}");
    }
    void describesValues()
    {
        QFETCH(PlistValue, value);
        QFETCH(QString, expected);
        QCOMPARE(value.description(), expected);
    }

    void everyKindRoundTripsThroughTheFileForm_data()
    {
        QTest::addColumn<PlistValue>("value");
        // Walks the enum by number, which relies on the kinds from String to Dictionary being
        // contiguous. A kind placed outside that range gets no row here.
        for (int k = int(Kind::String); k <= int(Kind::Dictionary); ++k) {
            const QString name = PlistValue::kindName(Kind(k));
            QTest::newRow(qPrintable(name)) << sampleOf(Kind(k));
        }
        QTest::newRow("NaN") << PlistValue(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("minus infinity") << PlistValue(-std::numeric_limits<double>::infinity());
        QTest::newRow("negative zero") << PlistValue(-0.0);
        QTest::newRow("smallest int") << PlistValue(std::numeric_limits<qint64>::min());
        // 9223372036854775807 has no exact double; it would round up to 9223372036854775808. The
        // row fails if integers pass through floating point on the way.
        QTest::newRow("largest int") << PlistValue(std::numeric_limits<qint64>::max());
        QTest::newRow("empty array") << PlistValue(PlistValue::Array{});
        // QString treats null and empty as equal, so decoding may give back either one.
        QTest::newRow("empty text") << PlistValue(QString());
    }
    void everyKindRoundTripsThroughTheFileForm()
    {
        QFETCH(PlistValue, value);
        const QByteArray text = platform::plistdocument::encodeValue(value);
        QString error;
        const auto back = platform::plistdocument::decodeValue(text, &error);
        // Stops the test with the decoder's message before the empty optional is dereferenced
        // below.
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(back->kind(), value.kind());
        QCOMPARE(*back, value);
        // 0.0 and -0.0 compare equal as doubles, so a lost sign could slip past the comparison
        // above. For zeros the sign bit is therefore checked separately.
        if (value.isDouble() && *value.asDouble() == 0.0)
            QCOMPARE(std::signbit(*back->asDouble()), std::signbit(*value.asDouble()));
    }

    // Pins the exact bytes, which a round trip cannot do: an encoder and decoder that changed
    // together would still agree with each other.
    void fileFormIsTyped_data()
    {
        QTest::addColumn<PlistValue>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("flag") << PlistValue(true) << QByteArray(R"({"bool":true})");
        QTest::newRow("signed") << PlistValue(5) << QByteArray(R"({"int":5})");
        QTest::newRow("unsigned") << PlistValue(5u) << QByteArray(R"({"uint":5})");
        // The fraction is written even for a whole number, so 5.0 does not appear as 5.
        QTest::newRow("double") << PlistValue(5.0) << QByteArray(R"({"real":5.0})");
        // JSON has no literal for NaN, so the payload becomes a string.
        QTest::newRow("NaN as text") << PlistValue(std::numeric_limits<double>::quiet_NaN())
                                     << QByteArray(R"({"real":"nan"})");
        QTest::newRow("date") << sampleOf(Kind::Date)
                              << QByteArray(R"({"date":"2026-01-02T03:04:05.678Z"})");
        // The bytes 00 01 ff split into the six-bit groups 0, 0, 7 and 63, which base64 writes as
        // A, A, H and /.
        QTest::newRow("data") << sampleOf(Kind::Data) << QByteArray(R"({"data":"AAH/"})");
        QTest::newRow("array") << sampleOf(Kind::Array)
                               << QByteArray(R"({"array":[{"int":1},{"string":"x"}]})");
    }
    void fileFormIsTyped()
    {
        QFETCH(PlistValue, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(platform::plistdocument::encodeValue(value), expected);
    }

    void rejectsMalformedFileForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("unknown kind") << QByteArray(R"({"float":1})");
        QTest::newRow("two kinds") << QByteArray(R"({"int":1,"uint":1})");
        QTest::newRow("int payload is text") << QByteArray(R"({"int":"1"})");
        QTest::newRow("int payload is fractional") << QByteArray(R"({"int":1.5})");
        QTest::newRow("negative unsigned") << QByteArray(R"({"uint":-1})");
        // One more than the largest qint64, so it must be refused rather than wrapped or rounded.
        QTest::newRow("int above range") << QByteArray(R"({"int":9223372036854775808})");
        QTest::newRow("bad date") << QByteArray(R"({"date":"yesterday"})");
        // The asterisk is outside the base64 alphabet. Qt's default decoding skips such
        // characters, so rejecting this takes strict decoding.
        QTest::newRow("bad base64") << QByteArray(R"({"data":"A*=="})");
        // The first entry is valid and the second gives a number where a flag belongs. One bad
        // entry must fail the whole array.
        QTest::newRow("bad entry inside array")
            << QByteArray(R"({"array":[{"int":1},{"bool":0}]})");
        QTest::newRow("not JSON") << QByteArray("{\"int\":");
    }
    void rejectsMalformedFileForms()
    {
        QFETCH(QByteArray, text);
        QString error;
        QCOMPARE(platform::plistdocument::decodeValue(text, &error), std::nullopt);
        // Failure has two parts: no value, and a message the caller can show.
        QVERIFY(!error.isEmpty());
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
