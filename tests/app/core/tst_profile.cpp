/*
 * Checks how a Profile is built, compared, hashed and turned into JSON and back, along with the
 * small enumerations it uses. Encoding tests look at both the exact bytes and the parsed keys,
 * while decoding tests edit one minimal JSON text and state whether the result is still accepted.
 * A recurring theme is that an absent optional differs from one holding an empty string, in
 * storage, equality and hash alike. The file also checks at compile time which types satisfy the
 * SVGOPlugin concept.
 */
#include "app/core/Profile.h"
#include "app/core/SVGOPlugin.h"
#include "app/core/UpdateChannel.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// Each field set here differs from what Profile::makeDefault() gives, so a field that fell back to
// its default during a round trip would make the comparison fail.
Profile fullProfile()
{
    Profile p;
    p.id = QStringLiteral("6A1B2C3D-0000-4000-8000-000000000001");
    p.name = QStringLiteral("Web Icons");
    p.mode = OperationMode::Text;
    p.overwrite = false;
    // The space has to be percent-encoded when stored; the round-trip test expects out%20dir.
    p.outputFolder = QUrl::fromLocalFile(QStringLiteral("/tmp/out dir/"));
    p.svgoConfigFile = QUrl::fromLocalFile(QStringLiteral("/cfg/svgo ü.config.mjs"));
    p.wrapOutput = true;
    p.wrapOutputPrefix = QStringLiteral("<symbols>");
    p.wrapOutputSuffix = QStringLiteral("</symbols>");
    p.wrapIndividual = true;
    // Present but empty, which must not come back as absent.
    p.wrapIndividualPrefix = QString();
    // Quotes and a slash both go through JSON escaping, so this value tests that they are undone
    // on reading.
    p.wrapIndividualSuffix = QStringLiteral("\"/\"");
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    p.indentationWidth = 2;
    p.keepItemAndWrapperTogether = true;
    return p;
}

// Parses the encoded bytes with a separate library, so tests can look at single keys without
// relying on the project's own decoder. If encoding fails, the empty fallback is not valid JSON
// and the parser throws, which still fails the test.
nlohmann::json encoded(const Profile &profile)
{
    const auto bytes = platform::encodeJson(profile);
    return nlohmann::json::parse(bytes.value_or(QByteArray()).toStdString());
}

// When error is given it is overwritten on success too, so a caller should judge the outcome by
// the returned optional and not by the text.
std::optional<Profile> decoded(const QByteArray &json, QString *error = nullptr)
{
    platform::CodingError codingError;
    auto profile = platform::decodeJson<Profile>(json, &codingError);
    if (error)
        *error = codingError.description;
    return profile;
}

// Holds the ten required keys and no optional one. Its mode, style and width differ from the
// default profile's, so a decoded value can be told from a default. The rows below edit it by text
// replacement, so spacing and key order here must match their search strings.
const QByteArray minimalJson =
    R"({"id":"x","name":"n","mode":"text","overwrite":true,"wrapOutput":false,)"
    R"("wrapIndividual":false,"prettyPrint":false,"indentationStyle":"spaces",)"
    R"("indentationWidth":3,"keepItemAndWrapperTogether":false})";

// The smallest plugin setting: a number of decimal places.
struct FloatPrecision
{
    using V = int;
    int current = 3;
    QString name() const { return QStringLiteral("cleanupNumericValues"); }
    int defaultValue() const { return 3; }
    int value() const { return current; }
    void setValue(int v) { current = v; }
};
// The struct has no base class; it qualifies by its members alone. The negative check with Profile
// shows that the concept does reject a type and is not met by everything.
static_assert(SVGOPlugin<FloatPrecision>);
static_assert(!SVGOPlugin<Profile>);

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The fixed id matters beyond this class of tests: the same text is the initial value of the
    // selected profile setting. Optional fields start absent rather than empty.
    void defaultProfileHasItsFixedFields()
    {
        const Profile p = Profile::makeDefault();
        QCOMPARE(p.id, QStringLiteral("DefaultProfile"));
        QCOMPARE(p.name, QStringLiteral("Default Profile"));
        QCOMPARE(p.mode, OperationMode::File);
        QVERIFY(p.overwrite);
        QCOMPARE(p.indentationStyle, IndentationStyle::Tabs);
        QCOMPARE(p.indentationWidth, 4);
        QVERIFY(!p.outputFolder && !p.svgoConfigFile && !p.wrapOutputPrefix &&
                !p.wrapOutputSuffix && !p.wrapIndividualPrefix && !p.wrapIndividualSuffix);
        QVERIFY(!p.wrapOutput && !p.wrapIndividual && !p.prettyPrint &&
                !p.keepItemAndWrapperTogether);
    }

    // Absent optionals must leave no key behind, not even one with a null value, so the whole key
    // list is compared and not just the presence of the required ones.
    void defaultProfileEncodesExactlyTheTenRequiredKeys()
    {
        const nlohmann::json json = encoded(Profile::makeDefault());
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        keys.sort();
        QCOMPARE(keys, QStringList({"id", "indentationStyle", "indentationWidth",
                                    "keepItemAndWrapperTogether", "mode", "name", "overwrite",
                                    "prettyPrint", "wrapIndividual", "wrapOutput"}));
        QCOMPARE(json["indentationWidth"].get<int>(), 4);
        // Needed beside the value check, because reading as int would also accept a stored 4.0.
        QVERIFY(json["indentationWidth"].is_number_integer());
        QCOMPARE(json["indentationStyle"].get<std::string>(), std::string("tabs"));
        QCOMPARE(json["mode"].get<std::string>(), std::string("file"));
    }

    // Compares bytes, since parsing would hide differences in spacing, key order and escaping. The
    // slashes of the URL are stored as \/ and the one optional that is set takes its sorted place
    // between name and overwrite.
    void storedFormIsCompactSortedWithEscapedSlashes()
    {
        Profile p = Profile::makeDefault();
        p.outputFolder = QUrl::fromLocalFile(QStringLiteral("/out"));
        const QByteArray text = platform::encodeJson(p).value_or(QByteArray());
        QCOMPARE(text,
                 QByteArray(
                     R"({"id":"DefaultProfile","indentationStyle":"tabs","indentationWidth":4,)"
                     R"("keepItemAndWrapperTogether":false,"mode":"file","name":"Default Profile",)"
                     R"("outputFolder":"file:\/\/\/out","overwrite":true,"prettyPrint":false,)"
                     R"("wrapIndividual":false,"wrapOutput":false})"));
    }

    // Equal profiles must have equal hashes, or lookups in a QHash or QSet would miss them; hence
    // the hash is compared along with the value.
    void everyFieldSurvivesARoundTrip()
    {
        const Profile original = fullProfile();
        const auto bytes = platform::encodeJson(original);
        QVERIFY(bytes);
        const std::optional<Profile> back = decoded(*bytes);
        QVERIFY(back);
        QCOMPARE(*back, original);
        QCOMPARE(qHash(*back), qHash(original));
        const nlohmann::json json = encoded(original);
        // Parsing removes the backslashes before slashes, so the plain URL is expected here, with
        // the space still percent-encoded.
        QCOMPARE(json["outputFolder"].get<std::string>(), std::string("file:///tmp/out%20dir/"));
        // An empty prefix is written as an empty string; that is what lets decoding tell it from
        // an absent one.
        QCOMPARE(json["wrapIndividualPrefix"].get<std::string>(), std::string());
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        // Works on a copy, so rows do not affect each other. QByteArray::replace changes each
        // match and leaves the text as it is when there is none, so a search string must match
        // minimalJson exactly for the row to test what its name says.
        auto replaced = [](const char *from, const char *to) {
            QByteArray json = minimalJson;
            json.replace(from, to);
            return json;
        };
        QTest::newRow("minimal object") << minimalJson << true;
        QTest::newRow("missing name") << replaced(R"("name":"n",)", "") << false;
        QTest::newRow("missing indentation width")
            << replaced(R"(,"indentationWidth":3)", "") << false;
        QTest::newRow("unknown key is ignored")
            << replaced(R"({"id")", R"({"colour":"red","id")") << true;
        QTest::newRow("null optional prefix")
            << replaced(R"({"id")", R"({"wrapOutputPrefix":null,"id")") << true;
        // "File" is the display title; only the raw text "file" is accepted in storage.
        QTest::newRow("capitalized mode title") << replaced(R"("text")", R"("File")") << false;
        QTest::newRow("unknown indentation style")
            << replaced(R"("spaces")", R"("Spaces")") << false;
        // No conversion between kinds: 1 is not taken for true, nor is "3" taken for a number
        // below.
        QTest::newRow("flag as number")
            << replaced(R"("overwrite":true)", R"("overwrite":1)") << false;
        QTest::newRow("width as text")
            << replaced(R"("indentationWidth":3)", R"("indentationWidth":"3")") << false;
        // A fraction is refused rather than cut down to 3.
        QTest::newRow("fractional width")
            << replaced(R"("indentationWidth":3)", R"("indentationWidth":3.5)") << false;
        QTest::newRow("null required name") << replaced(R"("name":"n")", R"("name":null)") << false;
        QTest::newRow("prefix as number")
            << replaced(R"({"id")", R"({"wrapOutputPrefix":5,"id")") << false;
        // Optional means the key may be missing or null. A value that is given still has to be a
        // usable URL, so one bad optional fails the whole profile.
        QTest::newRow("empty url") << replaced(R"({"id")", R"({"outputFolder":"","id")") << false;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false;
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QString error;
        const std::optional<Profile> profile = decoded(json, &error);
        QCOMPARE(profile.has_value(), decodes);
        if (!decodes)
            QVERIFY2(!error.isEmpty(), "a failed decoding says why");
    }

    // Covers both ways of being absent: wrapOutputPrefix is given as null, outputFolder is not
    // mentioned. The mode, style and width checks show that the values came from the JSON and not
    // from defaults.
    void decodedOptionalsAreAbsentWhenMissingOrNull()
    {
        QByteArray json = minimalJson;
        json.replace(R"({"id")", R"({"wrapOutputPrefix":null,"id")");
        const std::optional<Profile> p = decoded(json);
        QVERIFY(p);
        QCOMPARE(p->mode, OperationMode::Text);
        QCOMPARE(p->indentationStyle, IndentationStyle::Spaces);
        QCOMPARE(p->indentationWidth, 3);
        QVERIFY(!p->wrapOutputPrefix.has_value());
        QVERIFY(!p->outputFolder.has_value());
    }

    // Each row starts again from base and changes one field, so a comparison that skipped that
    // field would be caught.
    void equality_data()
    {
        QTest::addColumn<Profile>("other");
        const Profile base = fullProfile();
        Profile p = base;
        p.id = QStringLiteral("other");
        QTest::newRow("different id") << p;
        p = base;
        p.outputFolder.reset();
        QTest::newRow("output folder absent against present") << p;
        p = base;
        // The base holds an empty string here, so the optionals themselves must be compared, not
        // their contents with an empty fallback.
        p.wrapIndividualPrefix.reset();
        QTest::newRow("absent prefix against empty prefix") << p;
        p = base;
        p.indentationWidth = 3;
        QTest::newRow("different width") << p;
        p = base;
        p.keepItemAndWrapperTogether = false;
        QTest::newRow("last field differs") << p;
    }

    // The last check compares two separately built profiles, so equality cannot rest on shared
    // identity.
    void equality()
    {
        QFETCH(Profile, other);
        const Profile base = fullProfile();
        QVERIFY(!(base == other));
        QVERIFY(base != other);
        QCOMPARE(base, fullProfile());
    }

    // The two profiles differ only in an absent prefix against an empty one. A hash that fell back
    // to an empty string for absent values would give both the same result.
    void hashSeparatesAbsentFromEmptyOptional()
    {
        Profile a = Profile::makeDefault();
        Profile b = a;
        b.wrapOutputPrefix = QString();
        QVERIFY(qHash(a) != qHash(b));
    }

    // The answer is true only for file mode with overwrite off. The folder column shows that a
    // chosen folder has no influence in either direction.
    void writesToOutputFolder_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("hasFolder");
        QTest::addColumn<bool>("expected");
        QTest::newRow("text mode, overwrite off") << OperationMode::Text << false << true << false;
        QTest::newRow("text mode, overwrite on") << OperationMode::Text << true << true << false;
        QTest::newRow("file mode, overwrite on") << OperationMode::File << true << true << false;
        QTest::newRow("file mode, overwrite off") << OperationMode::File << false << true << true;
        // True without a folder: the method tells where output is meant to go, not that a
        // destination is known. A caller has to check outputFolder itself before using it.
        QTest::newRow("file mode, overwrite off, no folder")
            << OperationMode::File << false << false << true;
    }

    void writesToOutputFolder()
    {
        QFETCH(OperationMode, mode);
        QFETCH(bool, overwrite);
        QFETCH(bool, hasFolder);
        QFETCH(bool, expected);
        Profile p = Profile::makeDefault();
        p.mode = mode;
        p.overwrite = overwrite;
        if (hasFolder)
            p.outputFolder = QUrl::fromLocalFile(QStringLiteral("/out"));
        QCOMPARE(p.writesToOutputFolder(), expected);
    }

    // Raw texts are matched exactly, with no case folding and no trimming: "Text" and "file " are
    // refused, and so is a null string. The order of allCases() is part of what is checked.
    void enumerationsUseExactRawTexts()
    {
        QCOMPARE(OperationModes::allCases(),
                 QList<OperationMode>({OperationMode::File, OperationMode::Text}));
        QCOMPARE(IndentationStyles::allCases(),
                 QList<IndentationStyle>({IndentationStyle::Tabs, IndentationStyle::Spaces}));
        QCOMPARE(OperationModes::fromRawValue(QStringLiteral("text")), OperationMode::Text);
        QVERIFY(!OperationModes::fromRawValue(QStringLiteral("Text")));
        QVERIFY(!OperationModes::fromRawValue(QStringLiteral("file ")));
        QCOMPARE(IndentationStyles::fromRawValue(QStringLiteral("spaces")),
                 IndentationStyle::Spaces);
        QVERIFY(!IndentationStyles::fromRawValue(QString()));
        QCOMPARE(OperationModes::title(OperationMode::File), QStringLiteral("File"));
        QCOMPARE(IndentationStyles::title(IndentationStyle::Spaces), QStringLiteral("Spaces"));
    }

    // A bare enumeration value encodes as a JSON string, so the quotes belong to the stored bytes.
    // The capitalized form fails to decode, just as it does for the modes of a profile.
    void updateChannelCodesAsItsRawText()
    {
        QCOMPARE(UpdateChannels::allCases(),
                 QList<UpdateChannel>({UpdateChannel::Standard, UpdateChannel::Express}));
        QCOMPARE(platform::encodeJson(UpdateChannel::Express).value_or(QByteArray()),
                 QByteArray("\"express\""));
        QCOMPARE(platform::decodeJson<UpdateChannel>("\"standard\""), UpdateChannel::Standard);
        QVERIFY(!platform::decodeJson<UpdateChannel>("\"Express\""));
        QVERIFY(!UpdateChannels::fromRawValue(QStringLiteral("beta")));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
