/*
 * Checks the binary archive form that stores one value along with the name of its class. A value
 * type defined here supplies stream operators and an ArchiveClassName, which is what archive and
 * unarchive need to handle it. The tests cover round trips, the exact stored bytes, and a range of
 * damaged archives. An archive that is refused gives an empty optional and a description in the
 * CodingError.
 */
#include "platform/foundation/KeyedArchive.h"

#include <QtTest>

#include <QRandomGenerator>

using platform::CodingError;
using platform::KeyedArchive;

namespace {

/// A value type of the test's own, shaped like the colours the preferences archive.
struct Swatch
{
    quint8 red = 0, green = 0, blue = 0;
    QString name;
    bool operator==(const Swatch &) const = default;
};

// The order is the payload layout: three single bytes, then the name as a length and UTF-16 text.
// The reading operator must follow the same order, or stored values would be misread.
QDataStream &operator<<(QDataStream &out, const Swatch &s)
{
    return out << s.red << s.green << s.blue << s.name;
}

QDataStream &operator>>(QDataStream &in, Swatch &s)
{
    return in >> s.red >> s.green >> s.blue >> s.name;
}

} // namespace

template<> struct platform::ArchiveClassName<Swatch>
{
    // This name is written into the archive and compared on reading, so changing it makes older
    // archives of the type unreadable.
    static QString value() { return QStringLiteral("Swatch"); }
};

class TestKeyedArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripsValuesOfTheExpectedClass()
    {
        const Swatch swatch{10, 20, 30, QStringLiteral("teal")};
        const QByteArray archive = KeyedArchive::archive(swatch);
        // The class name can be read without knowing or decoding the value's type.
        QCOMPARE(KeyedArchive::className(archive),
                 std::optional<QString>(QStringLiteral("Swatch")));
        QCOMPARE(KeyedArchive::unarchive<Swatch>(archive), std::optional<Swatch>(swatch));

        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QCOMPARE(KeyedArchive::unarchive<QDateTime>(KeyedArchive::archive(when)).value(), when);
        const QStringList list{QStringLiteral("a"), QString()};
        QCOMPARE(KeyedArchive::unarchive<QStringList>(KeyedArchive::archive(list)).value(), list);
    }

    // The lengths count bytes: 0x10 is 16 for the eight UTF-16 units of the class name, and the
    // payload's 6 is a four-byte text length plus two bytes for "A".
    void formIsStable()
    {
        // The stored bytes must not change between builds: they live in users' preferences.
        QCOMPARE(KeyedArchive::archive(QStringLiteral("A")).toHex(),
                 QByteArray("51564b41"                                 // magic
                            "00000001"                                 // format version
                            "00000010004e00530053007400720069006e0067" // "NSString"
                            "00000006000000020041"));                  // payload "A"
    }

    void rejectsBadArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("message");
        const QByteArray good = KeyedArchive::archive(Swatch{1, 2, 3, QStringLiteral("x")});
        QTest::newRow("another class")
            << KeyedArchive::archive(QStringLiteral("not a swatch"))
            << QStringLiteral("unexpected class 'NSString' (allowed class: 'Swatch')");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("not a keyed archive");
        QTest::newRow("wrong magic")
            << QByteArray("XXXX") + good.mid(4) << QStringLiteral("not a keyed archive");
        // Ten bytes reach past the magic and version, four each, but only halfway into the class
        // name's length.
        QTest::newRow("truncated header")
            << good.left(10) << QStringLiteral("truncated or corrupt");
        QTest::newRow("truncated payload")
            << good.left(good.size() - 1) << QStringLiteral("truncated or corrupt");
        // The explicit size is needed, since a C string would end at the zero and add nothing.
        QTest::newRow("trailing bytes")
            << good + QByteArray("\0", 1) << QStringLiteral("unexpected bytes after its end");
        QByteArray newer = good;
        // The version is big-endian in bytes 4 to 7, so changing the last one turns 1 into 2.
        newer[7] = 2;
        QTest::newRow("unknown format version")
            << newer << QStringLiteral("unsupported format version 2");
        // The wrapping is sound and the class matches, so the fault only shows when the value is
        // read: two bytes fill red and green, and blue is missing.
        QTest::newRow("payload too short for the class")
            << KeyedArchive::wrap(QStringLiteral("Swatch"), QByteArray("\x01\x02", 2))
            << QStringLiteral("archived Swatch is truncated or corrupt");
        // Three colour bytes and FFFFFFFF, the stream's mark for a null text, make a complete
        // value of seven bytes; the eighth is left over.
        QTest::newRow("payload with extra bytes")
            << KeyedArchive::wrap(QStringLiteral("Swatch"),
                                  QByteArray("\x01\x02\x03\xff\xff\xff\xff\x00", 8))
            << QStringLiteral("archived Swatch has unexpected bytes");
        // After magic and version comes a name length of 0x7FFFFFF0, almost 2 GiB, with nothing
        // behind it.
        QByteArray hugeLength =
            QByteArray("QVKA", 4) + QByteArray("\0\0\0\1", 4) + QByteArray("\x7f\xff\xff\xf0", 4);
        QTest::newRow("absurd length claim")
            << hugeLength << QStringLiteral("truncated or corrupt");
    }
    void rejectsBadArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, message);
        CodingError error;
        QCOMPARE(KeyedArchive::unarchive<Swatch>(archive, &error), std::nullopt);
        QVERIFY2(error.description.contains(message), qPrintable(error.description));
    }

    void listCountPastThePayloadIsRefusedBeforeAnythingIsAllocated()
    {
        // A text list claiming a billion entries in a payload of sixteen bytes: read plainly, the
        // list would reserve room for all of them first, tens of gigabytes.
        const QByteArray payload = QByteArray::fromHex("3d000002"
                                                       "00000002"
                                                       "0061"
                                                       "00000002"
                                                       "0062");
        // The class is the expected one, so only the count, 0x3D000002, can cause the refusal.
        const QByteArray archive = KeyedArchive::wrap(QStringLiteral("NSArray<NSString>"), payload);
        CodingError error;
        QCOMPARE(KeyedArchive::unarchive<QStringList>(archive, &error), std::nullopt);
        QVERIFY2(error.description.contains(QStringLiteral("truncated or corrupt")),
                 qPrintable(error.description));
        // An honest list must still pass the same check.
        const QStringList texts{QStringLiteral("a"), QStringLiteral("b")};
        QCOMPARE(KeyedArchive::unarchive<QStringList>(KeyedArchive::archive(texts)), texts);
    }

    void randomBytesNeverCrash()
    {
        // Garbage of every length, also behind a valid header: each attempt fails cleanly.
        QRandomGenerator random(1234);
        // Magic, version and name length take 12 bytes and "Swatch" another 12, so 24 cuts just
        // before the payload length, which then comes from the random bytes.
        const QByteArray header = KeyedArchive::wrap(QStringLiteral("Swatch"), {}).left(24);
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes(random.bounded(0, 64), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            if (i % 2)
                bytes.prepend(header);
            CodingError error;
            const auto value = KeyedArchive::unarchive<Swatch>(bytes, &error);
            // Success by chance is allowed; a failure must explain itself.
            if (!value)
                QVERIFY(!error.description.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyedArchive)
#include "tst_keyedarchive.moc"
