// The type-erased storable value: literals, typed access, equality and hashing.

#include "PrefsTestSupport.h"

#include "prefs/AnySerializable.h"
#include "prefs/Key.h"

#include <QTest>

using namespace prefs_test;
using Prefs::AnySerializable;
using Prefs::Object;

// Covers the type-erased value by itself and as the type of a stored key. Most tests work in
// memory; storedThroughAKey also goes through a defaults suite.
class TestPrefsAnySerializable : public QObject
{
    Q_OBJECT

    PrivateHome home;
    // Holds the suite files. It is a member so that the folder outlasts the suites opened in it.
    QTemporaryDir files;

private Q_SLOTS:
    void emptyMarker_data()
    {
        QTest::addColumn<AnySerializable>("value");
        QTest::newRow("nil literal") << AnySerializable(nullptr);
        QTest::newRow("absent object") << AnySerializable(std::optional<Object>());
        // JSON has no way to write NaN, so the record cannot be encoded, and of() gives the empty
        // value instead of a partly stored one.
        QTest::newRow("value whose serialization fails") << AnySerializable::of(
            Record{1, QUrl(QStringLiteral("https://x")), std::nullopt, std::nan("")});
    }
    void emptyMarker()
    {
        QFETCH(AnySerializable, value);
        QVERIFY(value.isNil());
    }

    void equality_data()
    {
        QTest::addColumn<AnySerializable>("a");
        QTest::addColumn<AnySerializable>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("two empty values are equal")
            << AnySerializable() << AnySerializable() << true;
        // The stored type is part of equality: a number of the same value does not match across
        // integer and floating point, flag and integer, or signed and unsigned.
        QTest::newRow("integer 1 and floating 1.0")
            << AnySerializable(1) << AnySerializable(1.0) << false;
        QTest::newRow("flag true and integer 1")
            << AnySerializable(true) << AnySerializable(1) << false;
        QTest::newRow("flag equals itself")
            << AnySerializable(true) << AnySerializable(true) << true;
        QTest::newRow("integer equals itself") << AnySerializable(1) << AnySerializable(1) << true;
        QTest::newRow("signed and unsigned 8-bit 1")
            << AnySerializable(qint8(1)) << AnySerializable(quint8(1)) << false;
        // One text holds é as a single code point and the other as e followed by a combining
        // accent. They differ in their code units but are canonically equivalent.
        QTest::newRow("texts by canonical equality")
            << AnySerializable(QStringLiteral("caf\u00e9"))
            << AnySerializable(QStringLiteral("cafe\u0301")) << true;
        QTest::newRow("arrays element by element")
            << AnySerializable::array({1, QStringLiteral("a")})
            << AnySerializable::array({1, QStringLiteral("a")}) << true;
        QTest::newRow("arrays in another order")
            << AnySerializable::array({1, 2}) << AnySerializable::array({2, 1}) << false;
        QTest::newRow("dictionaries regardless of order, nested values too")
            << AnySerializable::dictionary({{QStringLiteral("a"), 1},
                                            {QStringLiteral("b"), AnySerializable::array({true})}})
            << AnySerializable::dictionary({{QStringLiteral("b"), AnySerializable::array({true})},
                                            {QStringLiteral("a"), 1}})
            << true;
        QTest::newRow("dictionaries with a nested difference")
            << AnySerializable::dictionary({{QStringLiteral("a"), 1}})
            << AnySerializable::dictionary({{QStringLiteral("a"), 1.0}}) << false;
        QTest::newRow("an empty value and a value")
            << AnySerializable() << AnySerializable(0) << false;
    }
    void equality()
    {
        QFETCH(AnySerializable, a);
        QFETCH(AnySerializable, b);
        QFETCH(bool, equal);
        // Both directions are compared, because a comparison that branches on the left operand's
        // type could otherwise be lopsided.
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
        QVERIFY(a == a);
        // Equal values must share a hash for QSet to work. Unequal ones may collide, so nothing is
        // asserted about them.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    void sameWidthIntegersHashAlike()
    {
        // These two values are unequal, as the equality table shows, yet share a hash. That is
        // allowed: a set still separates them by comparing.
        QCOMPARE(qHash(AnySerializable(qint8(1))), qHash(AnySerializable(quint8(1))));
        // 0.0 and -0.0 compare equal as floating-point numbers, so different hashes would break
        // lookups.
        QCOMPARE(qHash(AnySerializable(0.0)), qHash(AnySerializable(-0.0)));
        QSet<AnySerializable> set{AnySerializable(), AnySerializable(), AnySerializable(1)};
        QCOMPARE(set.size(), 2); // empty values collapse: equality is reflexive
    }

    void typedAccess()
    {
        AnySerializable value = AnySerializable::of(QUrl(QStringLiteral("https://x")));
        // The URL is stored as JSON text, so the object includes the quotation marks and the
        // escaped slashes.
        QCOMPARE(value.toObject(), std::optional(Object(R"("https:\/\/x")")));
        QCOMPARE(value.get<QUrl>(), std::optional(QUrl(QStringLiteral("https://x"))));
        QCOMPARE(value.get<int>(), std::optional<int>()); // wrong type: nothing
        QCOMPARE(value.get<QUrl>(), std::optional(QUrl(QStringLiteral("https://x")))); // unchanged
        // set() replaces the type along with the value: what held a URL now answers as an int.
        value.set(12);
        QCOMPARE(value.get<int>(), std::optional(12));
    }

    void storedThroughAKey()
    {
        auto suite = freshSuite(files);
        Prefs::Key<AnySerializable> key(QStringLiteral("any"), AnySerializable(), suite);
        QVERIFY(suite->registeredDefaults().isEmpty()); // an empty default is never registered
        key.set(AnySerializable::dictionary(
            {{QStringLiteral("n"), 1}, {QStringLiteral("t"), QStringLiteral("x")}}));
        // The suite holds plain nested objects with no trace of the erased type, and get() below
        // rebuilds an equal value from them.
        QCOMPARE(suite->object(QStringLiteral("any")),
                 Object(Prefs::ObjectMap{{QStringLiteral("n"), Object(1)},
                                         {QStringLiteral("t"), Object("x")}}));
        QCOMPARE(key.get(),
                 AnySerializable::dictionary(
                     {{QStringLiteral("n"), 1}, {QStringLiteral("t"), QStringLiteral("x")}}));
        // Setting the empty value removes the entry from the suite rather than storing a marker
        // for it.
        key.set(AnySerializable());
        QVERIFY(!suite->persistentDomain().contains(QStringLiteral("any")));
    }

    void repeatedDictionaryKeyIsRefused()
    {
        // Must come before the call that warns. Qt Test also fails the test if the expected
        // message does not arrive.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("repeats the key \"a\"")));
        const auto value =
            AnySerializable::dictionary({{QStringLiteral("a"), 1}, {QStringLiteral("a"), 2}});
        // The first entry wins: "a" keeps 1, and the later 2 is dropped.
        QCOMPARE(value, AnySerializable::dictionary({{QStringLiteral("a"), 1}}));
    }
};

QTEST_GUILESS_MAIN(TestPrefsAnySerializable)
#include "tst_prefs_anyserializable.moc"
