// The stored forms of every bridge, checked against literal objects, and reading them back.

#include "PrefsTestSupport.h"

#include "platform/foundation/Output.h"
#include "prefs/AnySerializable.h"

#include <QTest>
#include <QTimeZone>

using namespace prefs_test;
using Prefs::Object;
using Prefs::ObjectList;
using Prefs::ObjectMap;

namespace {
// Builds an array object from literal entries. Calls can be nested, as in the colour rows, where
// the components form an array within an array.
Object list(std::initializer_list<Object> items)
{
    return Object(ObjectList(items));
}
// Its JSON form has the slashes escaped, which is why the expected texts contain https:\/\/x.
const QUrl httpsX(QStringLiteral("https://x"));
} // namespace

// Stored forms are checked against literals before the round trips, because a round trip alone
// would still pass if writing and reading changed in the same way. Failures are checked
// separately: values that cannot be read, and what gets printed.
class TestPrefsSerializable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedForm_data()
    {
        // Both columns are optional because storedObject() may give nothing, which is different
        // from an empty object. Expected cells are wrapped in std::optional, since Qt Test
        // requires the exact type of the column.
        QTest::addColumn<std::optional<Object>>("actual");
        QTest::addColumn<std::optional<Object>>("expected");

        using Prefs::storedObject;
        QTest::newRow("text stored unchanged")
            << storedObject(QStringLiteral("a/b")) << std::optional(Object("a/b"));
        QTest::newRow("flag stored as flag") << storedObject(true) << std::optional(Object(true));
        // The integer is widened to 64 bits and keeps its signedness: 42 becomes a qint64 and, in
        // the next row, 42u a quint64.
        QTest::newRow("integer stored as signed")
            << storedObject(42) << std::optional(Object(qint64(42)));
        QTest::newRow("unsigned stored as unsigned")
            << storedObject(42u) << std::optional(Object(quint64(42)));
        QTest::newRow("double") << storedObject(1.5) << std::optional(Object(1.5));
        // The optional adds no layer of its own: 7 is stored exactly as a plain integer would be.
        QTest::newRow("present optional integer is the plain integer")
            << storedObject(std::optional<int>(7)) << std::optional(Object(qint64(7)));
        QTest::newRow("absent optional gives nothing")
            << storedObject(std::optional<int>()) << std::optional<Object>();
        QTest::newRow("list of integers is a plain array")
            << storedObject(QList<int>{1, 2}) << std::optional(list({Object(1), Object(2)}));
        QTest::newRow("text-keyed dictionary of integers is a plain dictionary")
            << storedObject(QMap<QString, int>{{QStringLiteral("k"), 3}})
            << std::optional(Object(ObjectMap{{QStringLiteral("k"), Object(3)}}));
        // The absent note is left out and not written as null. The keys come out sorted as a,
        // ratio, url, and each "/" is written as "\/".
        QTest::newRow("record as compact sorted JSON with escaped slashes")
            << storedObject(Record{1, httpsX, std::nullopt, 0.5})
            << std::optional(Object(R"({"a":1,"ratio":0.5,"url":"https:\/\/x"})"));
        // Every record is encoded on its own into one JSON text, so the array holds texts and not
        // nested dictionaries. The first record has a note, the second leaves the key out.
        QTest::newRow("list of records as array of JSON texts")
            << storedObject(QList<Record>{{1, httpsX, QStringLiteral("n"), 2.5},
                                          {2, httpsX, std::nullopt, -1.5}})
            << std::optional(list({Object(R"({"a":1,"note":"n","ratio":2.5,"url":"https:\/\/x"})"),
                                   Object(R"({"a":2,"ratio":-1.5,"url":"https:\/\/x"})")}));
        // The quotes are part of the stored text, because the value is encoded as a JSON string.
        // The enum in the next row is stored bare, so the two forms cannot be exchanged.
        QTest::newRow("codable raw-value enum as quoted raw value")
            << storedObject(Channel::standard) << std::optional(Object(R"("standard")"));
        QTest::newRow("enum marked raw-representable as bare raw value")
            << storedObject(Tab::advanced) << std::optional(Object("advanced"));
        QTest::newRow("URL as JSON string of its absolute form")
            << storedObject(QUrl(QStringLiteral("https://example.com/a?b=1")))
            << std::optional(Object(R"("https:\/\/example.com\/a?b=1")"));
        QTest::newRow("list of URLs as array of JSON texts")
            << storedObject(QList<QUrl>{httpsX})
            << std::optional(list({Object(R"("https:\/\/x")")}));
        // The input has braces and lower-case letters; the stored text has neither.
        QTest::newRow("UUID as upper-case standard text")
            << storedObject(QUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")))
            << std::optional(Object("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        // One element is enough here, and safer: QSet has no defined order, so a larger set could
        // not be compared with a fixed array.
        QTest::newRow("set of texts as array")
            << storedObject(QSet<QString>{QStringLiteral("only")})
            << std::optional(list({Object("only")}));
        // A URL is not natively storable, so each element of the set goes through its own bridge
        // and becomes JSON text.
        QTest::newRow("set of records as array of JSON texts")
            << storedObject(QSet<QUrl>{httpsX})
            << std::optional(list({Object(R"("https:\/\/x")")}));
        // Stored dictionaries have text keys, so -3 becomes "-3". The values are JSON texts as
        // well: 2 is stored as the text "2", unlike the plain number under a text key above.
        QTest::newRow("dictionary of integers to integers: decimal keys, JSON values")
            << storedObject(QMap<int, int>{{1, 2}, {-3, 4}})
            << std::optional(Object(ObjectMap{{QStringLiteral("1"), Object("2")},
                                              {QStringLiteral("-3"), Object("4")}}));
        // As JSON, the text a keeps its quotes inside the stored value.
        QTest::newRow("dictionary of integers to texts: quoted JSON values")
            << storedObject(QMap<int, QString>{{1, QStringLiteral("a")}})
            << std::optional(Object(ObjectMap{{QStringLiteral("1"), Object(R"("a")")}}));
        // Only the two bounds are stored, lower first. The array does not say whether the range is
        // closed; the type used for reading decides that.
        QTest::newRow("half-open range of integers as two entries")
            << storedObject(Prefs::Range<int>{1, 5}) << std::optional(list({Object(1), Object(5)}));
        // Bounds that are not natively storable are converted one by one by the bridge of their
        // own type.
        QTest::newRow("closed range of URLs through the bound bridge")
            << storedObject(Prefs::ClosedRange<QUrl>{httpsX, httpsX})
            << std::optional(list({Object(R"("https:\/\/x")"), Object(R"("https:\/\/x")")}));
        // The space name comes first, then a nested array with red, green, blue and alpha as
        // doubles. Opaque red gives 1, 0, 0, 1.
        QTest::newRow("sRGB colour as space name and components")
            << storedObject(QColor::fromRgbF(1, 0, 0, 1))
            << std::optional(list({Object("kCGColorSpaceSRGB"),
                                   list({Object(1.0), Object(0.0), Object(0.0), Object(1.0)})}));
        // The elements keep their order, 3 before 1.
        QTest::newRow("collection as array of its elements")
            << storedObject(Bag{{3, 1}}) << std::optional(list({Object(3), Object(1)}));
        // Built from b and a but stored as a, b: the order is the one toArray() returns and not
        // the one given.
        QTest::newRow("set algebra as array from toArray")
            << storedObject(Options{{QStringLiteral("b"), QStringLiteral("a")}})
            << std::optional(list({Object("a"), Object("b")}));
        // A type-erased array may mix kinds. Each element is stored in its own form, here a number
        // and a text, with no mark of the erased type.
        QTest::newRow("type-erased value stored as held")
            << storedObject(Prefs::AnySerializable::array({1, QStringLiteral("x")}))
            << std::optional(list({Object(1), Object("x")}));
        QTest::newRow("type-erased empty value gives nothing")
            << storedObject(Prefs::AnySerializable()) << std::optional<Object>();
    }
    void storedForm()
    {
        QFETCH(std::optional<Object>, actual);
        QFETCH(std::optional<Object>, expected);
        QCOMPARE(actual, expected);
    }

    void recordReadsBackFromLiteralText()
    {
        // The text differs from what writing would produce: the keys are unsorted, ratio is the
        // integer 1, "extra" is unknown and note is missing. All of this is accepted, and note
        // reads as absent.
        const auto v =
            Prefs::value<Record>(Object(R"({"a":7,"url":"https:\/\/x","ratio":1,"extra":true})"));
        QVERIFY(v);
        QCOMPARE(v->a, 7);
        QCOMPARE(v->url, httpsX);
        QCOMPARE(v->note, std::optional<QString>());
    }

    void listOfRecordsDropsEntriesThatNoLongerDecode()
    {
        // The middle entry cannot be decoded and is left out, while the entries around it keep
        // their order, so 1 and 3 remain. Lists of plain integers behave differently: one wrong
        // entry makes the whole list unreadable.
        const Object stored = list({Object(R"({"a":1,"ratio":0,"url":"https:\/\/x"})"),
                                    Object(R"({"a":"not a number"})"),
                                    Object(R"({"a":3,"ratio":0,"url":"https:\/\/x"})")});
        const auto v = Prefs::value<QList<Record>>(stored);
        QVERIFY(v);
        QCOMPARE(v->size(), 2);
        QCOMPARE(v->at(0).a, 1);
        QCOMPARE(v->at(1).a, 3);
    }

    void unreadableForms_data()
    {
        // The value is read while the table is built and only the outcome is kept, which lets rows
        // of different types share one column. Every row must be false.
        QTest::addColumn<bool>("readable");
        // The reading side of the quoted form: without quotes the text is not a JSON string.
        QTest::newRow("raw enum text without quotes does not decode")
            << Prefs::value<Channel>(Object("standard")).has_value();
        QTest::newRow("URL stored as bare text does not decode")
            << Prefs::value<QUrl>(Object("https://x")).has_value();
        QTest::newRow("set from a non-array")
            << Prefs::value<QSet<QString>>(Object("a")).has_value();
        // One entry of the wrong kind makes the whole set unreadable; it is not dropped as a bad
        // record in a list would be.
        QTest::newRow("set of texts from an array holding a number")
            << Prefs::value<QSet<QString>>(list({Object("a"), Object(1)})).has_value();
        QTest::newRow("range with one entry")
            << Prefs::value<Prefs::Range<int>>(list({Object(1)})).has_value();
        // The bound "2" is refused although an integer key on its own can read such text through
        // JSON, as nativeKeyFallsBackToItsJsonBridge() shows.
        QTest::newRow("range with an entry of the wrong kind")
            << Prefs::value<Prefs::Range<int>>(list({Object(1), Object("2")})).has_value();
        QTest::newRow("UUID from other text")
            << Prefs::value<QUuid>(Object("not-a-uuid")).has_value();
        // QUuid itself accepts braces, so reading is stricter here than the Qt type: only the form
        // without them counts.
        QTest::newRow("UUID in braces")
            << Prefs::value<QUuid>(Object("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")).has_value();
        QTest::newRow("integer from text that is not JSON")
            << Prefs::value<int>(Object("abc")).has_value();
        // Flags and integers are kept apart in both directions: 1 does not read as true, and true
        // does not read as 1.
        QTest::newRow("flag from an integer") << Prefs::value<bool>(Object(1)).has_value();
        QTest::newRow("integer from a flag") << Prefs::value<int>(Object(true)).has_value();
        // 300 is above the maximum of 127. It is refused and not cut down to its low 8 bits, which
        // would give 44.
        QTest::newRow("8-bit integer out of range") << Prefs::value<qint8>(Object(300)).has_value();
        QTest::newRow("colour in an unknown space")
            << Prefs::value<QColor>(list({Object("mystery"), list({Object(1.0)})})).has_value();
        // The space name is known but only one component is given, where an sRGB colour is stored
        // with four.
        QTest::newRow("colour with too few components")
            << Prefs::value<QColor>(list({Object("kCGColorSpaceSRGB"), list({Object(1.0)})}))
                   .has_value();
        QTest::newRow("colour array with one entry")
            << Prefs::value<QColor>(list({Object("kCGColorSpaceSRGB")})).has_value();
        // url and ratio are missing. Only note may be absent, as the stored form of a record
        // without one shows.
        QTest::newRow("record missing a required key")
            << Prefs::value<Record>(Object(R"({"a":1})")).has_value();
        QTest::newRow("list of ints where an entry is text")
            << Prefs::value<QList<int>>(list({Object(1), Object("x")})).has_value();
    }
    void unreadableForms()
    {
        QFETCH(bool, readable);
        QVERIFY(!readable);
    }

    void nativeKeyFallsBackToItsJsonBridge()
    {
        // An integer key holding the text "5" reads through the integer's nominal JSON bridge.
        QCOMPARE(Prefs::value<int>(Object("5")), std::optional<int>(5));
    }

    void dictionaryDropsKeysThatAreNotDecimal()
    {
        // Only the first pair survives: "x" is not a decimal key, and "oops" under the valid key 4
        // is not JSON. A bad pair is dropped alone and leaves the rest readable.
        const Object stored(ObjectMap{{QStringLiteral("1"), Object("2")},
                                      {QStringLiteral("x"), Object("3")},
                                      {QStringLiteral("4"), Object("oops")}});
        const auto v = Prefs::value<QMap<int, int>>(stored);
        QVERIFY(v);
        QCOMPARE(*v, (QMap<int, int>{{1, 2}}));
    }

    void setCollapsesRepeatedEntries()
    {
        // Three entries give two elements; a repeated entry is not an error.
        const auto v = Prefs::value<QSet<QString>>(list({Object("a"), Object("a"), Object("b")}));
        QVERIFY(v);
        QCOMPARE(*v, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void roundTrips()
    {
        QCOMPARE(
            Prefs::value<Record>(Prefs::storedObject(Record{5, httpsX, QStringLiteral("n"), 0.25})),
            std::optional(Record{5, httpsX, QStringLiteral("n"), 0.25}));
        QCOMPARE(Prefs::value<Channel>(Prefs::storedObject(Channel::express)),
                 std::optional(Channel::express));
        QCOMPARE(Prefs::value<Tab>(Prefs::storedObject(Tab::advanced)),
                 std::optional(Tab::advanced));
        const QUuid id = QUuid::createUuid();
        QCOMPARE(Prefs::value<QUuid>(Prefs::storedObject(id)), std::optional(id));
        QCOMPARE(Prefs::value<Prefs::ClosedRange<QUrl>>(
                     Prefs::storedObject(Prefs::ClosedRange<QUrl>{httpsX, httpsX})),
                 std::optional(Prefs::ClosedRange<QUrl>{httpsX, httpsX}));
        QCOMPARE(Prefs::value<Bag>(Prefs::storedObject(Bag{{3, 1}})), std::optional(Bag{{3, 1}}));
        QCOMPARE(Prefs::value<Options>(Prefs::storedObject(Options{{QStringLiteral("a")}})),
                 std::optional(Options{{QStringLiteral("a")}}));
        // The 123 milliseconds check that fractions of a second survive storage.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        QCOMPARE(Prefs::value<QDateTime>(Prefs::storedObject(when)), std::optional(when));
        // The length is passed explicitly because the first byte is zero and would otherwise end
        // the literal, leaving an empty array.
        QCOMPARE(Prefs::value<QByteArray>(Prefs::storedObject(QByteArray("\0\1", 2))),
                 std::optional(QByteArray("\0\1", 2)));
    }

    void colourForms_data()
    {
        QTest::addColumn<QColor>("colour");
        // Tells which of the two stored forms is expected: an archive held as data, or the array
        // of space name and components.
        QTest::addColumn<bool>("archived");
        QTest::newRow("sRGB with alpha") << QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f) << false;
        QTest::newRow("CMYK") << QColor::fromCmykF(0.1f, 0.2f, 0.3f, 0.4f, 1.0f) << false;
        // QColor compares the colour model as well as the components, so the colour has to come
        // back as HSV. The archive preserves that.
        QTest::newRow("HSV has no colour space and is archived")
            << QColor::fromHsv(120, 200, 100) << true;
        // An invalid colour is still a value: it is stored and reads back as invalid, unlike an
        // absent one, which gives nothing.
        QTest::newRow("invalid colour is archived") << QColor() << true;
    }
    void colourForms()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, archived);
        const auto stored = Prefs::storedObject(colour);
        QVERIFY(stored);
        QCOMPARE(stored->isData(), archived);
        const auto back = Prefs::value<QColor>(stored);
        QVERIFY(back);
        QCOMPARE(*back, colour);
    }

    void corruptColourArchiveIsPrintedAndGivesNothing()
    {
        platform::Output::Capture capture;
        // Bytes are taken as an archived colour, the form the HSV row is stored in. These cannot
        // be unpacked, so the result is nothing and one line is printed.
        QVERIFY(!Prefs::value<QColor>(Object(QByteArray("garbage"))));
        QCOMPARE(capture.lines().size(), 1);
    }

    void encodingFailureIsPrintedAndGivesNothing()
    {
        platform::Output::Capture capture;
        // JSON has no way to write NaN, so encoding the ratio fails. The whole record then gives
        // nothing instead of a text without that key.
        QVERIFY(!Prefs::storedObject(Record{1, httpsX, std::nullopt, std::nan("")}));
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(!capture.lines().first().isEmpty());
    }

    void decodingFailureIsSilent()
    {
        platform::Output::Capture capture;
        // The text is cut off after the opening brace. Unlike a failed encoding or a corrupt
        // archive, stored JSON that does not decode prints nothing.
        QVERIFY(!Prefs::value<Record>(Object("{")));
        QVERIFY(capture.lines().isEmpty());
    }

    void everyBridgeGivesNothingForNothing()
    {
        // The bridges are called directly here. Given nothing, they return nothing, so an absent
        // value never turns into a stored empty one, nor the reverse.
        QVERIFY(!Prefs::TopLevelCodableBridge<Record>().serialize(std::nullopt));
        QVERIFY(!Prefs::TopLevelCodableBridge<Record>().deserialize(std::nullopt));
        QVERIFY(!Prefs::URLBridge().serialize(std::nullopt));
        QVERIFY(!Prefs::URLBridge().deserialize(std::nullopt));
        QVERIFY(!Prefs::UUIDBridge().serialize(std::nullopt));
        QVERIFY(!Prefs::UUIDBridge().deserialize(std::nullopt));
        QVERIFY(!Prefs::ColorBridge().serialize(std::nullopt));
        QVERIFY(!Prefs::ColorBridge().deserialize(std::nullopt));
        QVERIFY(!Prefs::RawRepresentableBridge<Tab>().serialize(std::nullopt));
        QVERIFY(!Prefs::RawRepresentableBridge<Tab>().deserialize(std::nullopt));
        QVERIFY(!Prefs::ArrayBridge<Record>().serialize(std::nullopt));
        QVERIFY(!Prefs::ArrayBridge<Record>().deserialize(std::nullopt));
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument; the same goes for the map types in nativeFlags().
        QVERIFY(!(Prefs::DictionaryBridge<int, int>().serialize(std::nullopt)));
        QVERIFY(!(Prefs::DictionaryBridge<int, int>().deserialize(std::nullopt)));
        QVERIFY(!Prefs::SetBridge<QString>().serialize(std::nullopt));
        QVERIFY(!Prefs::SetBridge<QString>().deserialize(std::nullopt));
        QVERIFY(!Prefs::RangeBridge<Prefs::Range<int>>().serialize(std::nullopt));
        QVERIFY(!Prefs::RangeBridge<Prefs::Range<int>>().deserialize(std::nullopt));
        QVERIFY(!Prefs::CollectionBridge<Bag>().serialize(std::nullopt));
        QVERIFY(!Prefs::SetAlgebraBridge<Options>().deserialize(std::nullopt));
        QVERIFY(!Prefs::NSSecureCodingBridge<QFont>().serialize(std::nullopt));
        QVERIFY(!Prefs::NSSecureCodingBridge<QFont>().deserialize(std::nullopt));
        QVERIFY(!Prefs::OptionalBridge<QUrl>().serialize(std::nullopt));
        QVERIFY(!Prefs::AnyBridge().serialize(std::nullopt));
    }

    void fontArchiveRoundTrips()
    {
        QFont font(QStringLiteral("Monospace"), 13);
        const auto stored = Prefs::storedObject(font);
        // A font has no plain form and is stored as an archive in data. The pointer-like check
        // comes first because isData() needs a value to look at.
        QVERIFY(stored && stored->isData());
        QCOMPARE(Prefs::value<QFont>(stored), std::optional(font));
    }

    void nativeFlags()
    {
        QVERIFY(Prefs::Serializable<QList<int>>::isNativelyStorable);
        QVERIFY((Prefs::Serializable<QMap<QString, int>>::isNativelyStorable));
        // A dictionary needs text keys to be stored as it is. Integer keys have to be converted
        // first, even when the values are texts.
        QVERIFY(!(Prefs::Serializable<QMap<int, QString>>::isNativelyStorable));
        QVERIFY(!Prefs::Serializable<QList<Record>>::isNativelyStorable);
        // The elements would be storable, but the set itself has to be turned into an array first,
        // so the flag is false.
        QVERIFY(!Prefs::Serializable<QSet<QString>>::isNativelyStorable);
        QVERIFY(!Prefs::Serializable<QUrl>::isNativelyStorable);
        // The optional takes the flag of the type it wraps, in line with adding no layer to the
        // stored form.
        QVERIFY(Prefs::Serializable<std::optional<int>>::isNativelyStorable);
    }
};

QTEST_GUILESS_MAIN(TestPrefsSerializable)
#include "tst_prefs_serializable.moc"
