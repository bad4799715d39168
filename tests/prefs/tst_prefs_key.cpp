// Typed keys over a real suite: registration, reads, writes, removal and key names.

#include "PrefsTestSupport.h"

#include "platform/foundation/Output.h"
#include "prefs/Key.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace prefs_test;
using Prefs::Key;
using Prefs::Object;
using Prefs::ObjectList;

namespace {
/// A codable value type without equality.
struct Opaque
{
    int n = 0;
};
Record sample(qint64 a, double ratio = 0.5)
{
    return Record{a, QUrl(QStringLiteral("https://x")), std::nullopt, ratio};
}
} // namespace

template<> struct platform::JsonCoder<Opaque>
{
    static void encode(JsonEncoder &e, const Opaque &v, nlohmann::json &out) { e.encode(v.n, out); }
    static void decode(JsonDecoder &d, const nlohmann::json &in, Opaque &out)
    {
        d.decode(in, out.n);
    }
};
template<> struct Prefs::Serializable<Opaque> : Prefs::DefaultSerializable<Opaque>
{
};

class TestPrefsKey : public SuiteTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void storedDefaultIsRegisteredAndRead()
    {
        Key<QString> key(QStringLiteral("name"), QStringLiteral("fallback"), suite);
        QCOMPARE(suite->object(QStringLiteral("name")), Object("fallback"));
        QCOMPARE(suite->persistentDomain().contains(QStringLiteral("name")), false);
        QCOMPARE(Prefs::get(key), QStringLiteral("fallback"));
    }

    void recordDefaultIsRegisteredAsItsJsonText()
    {
        Key<Record> key(QStringLiteral("record"),
                        Record{1, QUrl(QStringLiteral("https://x")), std::nullopt, 0.5}, suite);
        QCOMPARE(suite->object(QStringLiteral("record")),
                 Object(R"({"a":1,"ratio":0.5,"url":"https:\/\/x"})"));
    }

    void getterDefaultRegistersNothingAndRunsOnEveryFallback()
    {
        int calls = 0;
        Key<int> key(QStringLiteral("counter"), suite, false, [&calls] { return ++calls; });
        QVERIFY(suite->object(QStringLiteral("counter")).isAbsent());
        QCOMPARE(key.get(), 1);
        QCOMPARE(key.get(), 2);
        key.set(10);
        QCOMPARE(key.get(), 10);
        QCOMPARE(calls, 2);
    }

    void writtenValueIsStoredInItsForm()
    {
        Key<Record> key(QStringLiteral("profile"), Record{}, suite);
        Prefs::set(key, Record{2, QUrl(QStringLiteral("https://y/z")), QStringLiteral("a/b"), 1.5});
        QCOMPARE(suite->object(QStringLiteral("profile")),
                 Object(R"({"a":2,"note":"a\/b","ratio":1.5,"url":"https:\/\/y\/z"})"));
        QCOMPARE(key.get().note, std::optional<QString>(QStringLiteral("a/b")));
    }

    // Reads of an unchanged stored form reuse the decoded value; a changed form, written by
    // anyone (another key object, the suite itself), must be decoded again.
    void repeatedReadsFollowEveryChangeOfTheStoredForm()
    {
        Key<Record> key(QStringLiteral("profile"), Record{}, suite);
        Key<Record> other(QStringLiteral("profile"), Record{}, suite);
        key.set(Record{1, QUrl(QStringLiteral("https://x")), {}, 0.5});
        QCOMPARE(key.get().a, 1);
        QCOMPARE(key.get().a, 1);

        other.set(Record{2, QUrl(QStringLiteral("https://x")), {}, 0.5});
        QCOMPARE(key.get().a, 2);

        suite->set(Object(R"({"a":3,"ratio":0.25,"url":"https:\/\/y"})"),
                   QStringLiteral("profile"));
        QCOMPARE(key.get().a, 3);
        QCOMPARE(key.get().ratio, 0.25);

        suite->set(Object(R"({"a":"not a number"})"), QStringLiteral("profile"));
        QCOMPARE(key.get().a, Record{}.a);

        suite->removeObject(QStringLiteral("profile"));
        QCOMPARE(key.get().a, Record{}.a);
        suite->set(Object(R"({"a":3,"ratio":0.25,"url":"https:\/\/y"})"),
                   QStringLiteral("profile"));
        QCOMPARE(key.get().a, 3);
    }

    void wrongKindReadsDefaultAndIsLeftInPlace_data()
    {
        QTest::addColumn<Object>("stored");
        QTest::newRow("text under a number key") << Object("not a number");
        QTest::newRow("flag under a number key") << Object(true);
        QTest::newRow("array under a number key") << Object(ObjectList{Object(1)});
    }
    void wrongKindReadsDefaultAndIsLeftInPlace()
    {
        QFETCH(Object, stored);
        suite->set(stored, QStringLiteral("width"));
        Key<int> key(QStringLiteral("width"), 4, suite);
        QCOMPARE(key.get(), 4);
        QCOMPARE(suite->object(QStringLiteral("width")), stored);
    }

    void undecodableRecordReadsDefaultAndIsLeftInPlace()
    {
        suite->set(Object(R"({"a":"x"})"), QStringLiteral("profile"));
        Key<Record> key(QStringLiteral("profile"), Record{9, {}, {}, 0}, suite);
        QCOMPARE(key.get().a, 9);
        QCOMPARE(suite->object(QStringLiteral("profile")), Object(R"({"a":"x"})"));
    }

    void absentOptionalRemovesAndRegisteredDefaultShowsThrough()
    {
        Key<std::optional<QString>> key(QStringLiteral("path"),
                                        std::optional(QStringLiteral("/opt")), suite);
        key.set(QStringLiteral("/usr"));
        QCOMPARE(key.get(), std::optional(QStringLiteral("/usr")));
        key.set(std::nullopt);
        QVERIFY(!suite->persistentDomain().contains(QStringLiteral("path")));
        QCOMPARE(key.get(), std::optional(QStringLiteral("/opt")));
    }

    void optionalKeyWithAbsentDefaultRegistersNothing()
    {
        Key<std::optional<int>> key(QStringLiteral("maybe"), suite);
        QVERIFY(!suite->registeredDefaults().contains(QStringLiteral("maybe")));
        QCOMPARE(key.get(), std::optional<int>());
    }

    void unconvertibleWriteRemovesTheStoredValue()
    {
        Key<Record> key(QStringLiteral("profile"), Record{}, suite);
        key.set(sample(1));
        QVERIFY(suite->persistentDomain().contains(QStringLiteral("profile")));
        platform::Output::Capture capture;
        key.set(sample(1, std::nan("")));
        QVERIFY(!suite->persistentDomain().contains(QStringLiteral("profile")));
        QCOMPARE(capture.lines().size(), 1);
    }

    void keysWithOneNameShareTheValueAndTheLaterDefaultWins()
    {
        Key<int> first(QStringLiteral("shared"), 1, suite);
        Key<int> second(QStringLiteral("shared"), 2, suite);
        QCOMPARE(first.get(), 2);
        first.set(5);
        QCOMPARE(second.get(), 5);
    }

    void suiteFormsReadAndWriteAnotherSuite()
    {
        auto other = freshSuite(files);
        Key<int> key(QStringLiteral("n"), 1, suite);
        Prefs::set(*other, key, 7);
        QCOMPARE(other->object(QStringLiteral("n")), Object(7));
        QCOMPARE(Prefs::get(*other, key), 7);
        QCOMPARE(key.get(), 1);
    }

    void equalityByNameAndSuite()
    {
        auto other = freshSuite(files);
        Key<int> a(QStringLiteral("k"), 1, suite);
        Key<int> b(QStringLiteral("k"), 2, suite);
        Key<int> c(QStringLiteral("k"), 1, other);
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == c));
    }

    void isDefaultValue()
    {
        Key<int> key(QStringLiteral("n"), 3, suite);
        key.set(4);
        QVERIFY(!key.isDefaultValue());
        key.reset();
        QVERIFY(key.isDefaultValue());
        Key<Opaque> opaque(QStringLiteral("o"), Opaque{1}, suite);
        QVERIFY(!opaque.isDefaultValue());
    }

    void modifyWritesTheChangedValueOnce()
    {
        Key<QList<int>> key(QStringLiteral("list"), {}, suite);
        int writes = 0;
        const auto token =
            suite->addObserver(QStringLiteral("list"), [&](const auto &) { ++writes; });
        Prefs::modify(key, [](QList<int> &l) {
            l.append(1);
            l.append(2);
        });
        suite->removeObserver(token);
        QCOMPARE(key.get(), (QList<int>{1, 2}));
        QCOMPARE(writes, 1);
    }

    void modifyThatThrowsWritesNothing()
    {
        Key<QList<int>> key(QStringLiteral("list"), {}, suite);
        key.set({1});
        int writes = 0;
        const auto token =
            suite->addObserver(QStringLiteral("list"), [&](const auto &) { ++writes; });
        bool thrown = false;
        try {
            key.modify([](QList<int> &l) {
                l.clear();
                throw std::runtime_error("stop");
            });
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        suite->removeObserver(token);
        QVERIFY(thrown);
        QCOMPARE(writes, 0);
        QCOMPARE(key.get(), QList<int>{1});
    }

    void listWithUnreadableEntriesIsBackedUpBeforeItIsReplaced_data()
    {
        const Object first(R"({"a":1,"ratio":0,"url":"https:\/\/x"})");
        const Object third(R"({"a":3,"ratio":0,"url":"https:\/\/x"})");
        QTest::addColumn<Object>("stored");
        QTest::addColumn<QString>("report");
        QTest::newRow("an entry that no longer decodes")
            << Object(ObjectList{first, Object(R"({"a":2,"future":true})"), third})
            << QStringLiteral("Prefs: 1 of 3 stored entries");
        QTest::newRow("entries of a foreign kind")
            << Object(ObjectList{first, Object(7), Object(ObjectList{}), third})
            << QStringLiteral("Prefs: 2 of 4 stored entries");
    }
    void listWithUnreadableEntriesIsBackedUpBeforeItIsReplaced()
    {
        QFETCH(Object, stored);
        QFETCH(QString, report);
        suite->set(stored, QStringLiteral("profiles"));
        Key<QList<Record>> key(QStringLiteral("profiles"), {}, suite);
        platform::Output::Capture capture;
        const QList<Record> read = key.get();
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.at(0).a, 1);
        QCOMPARE(read.at(1).a, 3);
        QCOMPARE(suite->object(QStringLiteral("profiles.unreadable-backup")), stored);
        // Announced once the backup is written, shortly after.
        QTRY_COMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().first().startsWith(report));
        QVERIFY(capture.lines().first().contains(QStringLiteral("profiles.unreadable-backup")));
        key.get(); // the same backup is not written or reported again
        QCOMPARE(capture.lines().size(), 1);
        key.set(read);
        QCOMPARE(suite->object(QStringLiteral("profiles")).array().size(), 2);
        QCOMPARE(suite->object(QStringLiteral("profiles.unreadable-backup")), stored);
    }

    void writeWithoutReadStillBacksUpUnreadableEntries()
    {
        const Object stored(ObjectList{Object(R"({"a":"broken"})")});
        suite->set(stored, QStringLiteral("profiles"));
        Key<QList<Record>> key(QStringLiteral("profiles"), {}, suite);
        platform::Output::Capture capture;
        key.set({sample(1)});
        QCOMPARE(suite->object(QStringLiteral("profiles.unreadable-backup")), stored);
    }

    void valueThatDoesNotDecodeIsBackedUpBeforeItIsReplaced_data()
    {
        QTest::addColumn<Object>("stored");
        QTest::newRow("record that lost a required key") << Object(R"({"a":1})");
        QTest::newRow("text that is not JSON") << Object("{not json");
        QTest::newRow("number where a text belongs") << Object(7);
    }
    void valueThatDoesNotDecodeIsBackedUpBeforeItIsReplaced()
    {
        QFETCH(Object, stored);
        suite->set(stored, QStringLiteral("profile"));
        Key<Record> key(QStringLiteral("profile"), sample(9), suite);
        platform::Output::Capture capture;
        QCOMPARE(key.get(), sample(9));
        QCOMPARE(suite->object(QStringLiteral("profile.unreadable-backup")), stored);
        QTRY_COMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().first().contains(QStringLiteral("profile.unreadable-backup")));
        key.set(sample(1));
        QCOMPARE(key.get(), sample(1));
        QCOMPARE(suite->object(QStringLiteral("profile.unreadable-backup")), stored);
        QCOMPARE(capture.lines().size(), 1);
    }

    void writeWithoutReadStillBacksUpAValueThatDoesNotDecode()
    {
        suite->set(Object("{not json"), QStringLiteral("profile"));
        Key<Record> key(QStringLiteral("profile"), sample(9), suite);
        platform::Output::Capture capture;
        key.set(sample(1));
        QCOMPARE(suite->object(QStringLiteral("profile.unreadable-backup")), Object("{not json"));
    }

    void registeredDefaultIsNeverBackedUp()
    {
        // Another key of the same name registered a default this key cannot read.
        Key<QString> text(QStringLiteral("shared"), QStringLiteral("text"), suite);
        Key<int> number(QStringLiteral("shared"), 3, suite);
        suite->removeObject(QStringLiteral("shared"));
        suite->registerDefaults({{QStringLiteral("shared"), Object("text")}});
        QCOMPARE(number.get(), 3);
        QVERIFY(suite->object(QStringLiteral("shared.unreadable-backup")).isAbsent());
    }

    void anEarlierDifferentBackupIsNeverReplaced()
    {
        Key<Record> key(QStringLiteral("profile"), sample(9), suite);
        suite->set(Object("first"), QStringLiteral("profile"));
        platform::Output::Capture capture;
        key.set(sample(1));
        suite->set(Object("second"), QStringLiteral("profile"));
        key.set(sample(2));
        QCOMPARE(suite->object(QStringLiteral("profile.unreadable-backup")), Object("first"));
        QCOMPARE(suite->object(QStringLiteral("profile.unreadable-backup-2")), Object("second"));
        QTRY_COMPARE(capture.lines().size(), 2);
    }

    void backupIsAnnouncedOnlyOnceItIsSaved()
    {
        suite->set(Object("{not json"), QStringLiteral("profile"));
        QVERIFY(suite->synchronize());
        // For now the suite's file cannot be written: its owner made it read-only.
        const QString file = suite->filePath();
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        Key<Record> key(QStringLiteral("profile"), sample(9), suite);
        platform::Output::Capture capture;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is read-only$")));
        QCOMPARE(key.get(), sample(9));
        QCOMPARE(suite->object(QStringLiteral("profile.unreadable-backup")), Object("{not json"));
        QVERIFY(!suite->synchronize());
        QCOMPARE(capture.lines(), QStringList());

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(suite->synchronize());
        QTRY_COMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().first().contains(QStringLiteral("profile.unreadable-backup")));
        QCOMPARE(platform::UserDefaults::openFile(file)->object(
                     QStringLiteral("profile.unreadable-backup")),
                 Object("{not json"));
    }

    void readableListMakesNoBackup()
    {
        Key<QList<Record>> key(QStringLiteral("profiles"), {}, suite);
        key.set({sample(1), sample(2)});
        QCOMPARE(key.get().size(), 2);
        QVERIFY(suite->object(QStringLiteral("profiles.unreadable-backup")).isAbsent());
    }

    void resetOperations()
    {
        Key<int> a(QStringLiteral("a"), 1, suite);
        Key<int> b(QStringLiteral("b"), 2, suite);
        a.set(10);
        b.set(20);
        Prefs::reset({a, b});
        QCOMPARE(a.get(), 1);
        QCOMPARE(b.get(), 2);
        a.set(10);
        Prefs::reset(QStringList{QStringLiteral("a")}, *suite);
        QCOMPARE(a.get(), 1);
        b.set(20);
        suite->set(Object("x"), QStringLiteral("other"));
        Prefs::removeAllValues(*suite);
        QVERIFY(suite->persistentDomain().isEmpty());
    }

    void keysOfEveryKindRoundTripThroughTheSuite()
    {
        const QUrl url(QStringLiteral("https://x/y"));
        const auto roundTrip = [this](const QString &name, const auto &value) {
            using V = std::decay_t<decltype(value)>;
            Key<V> key(name, V(), suite);
            key.set(value);
            return Key<V>(name, V(), suite).get() == value;
        };
        QVERIFY(roundTrip(QStringLiteral("optionalUrl"), std::optional<QUrl>(url)));
        QVERIFY(roundTrip(QStringLiteral("urls"), QList<QUrl>{url, url}));
        QVERIFY(roundTrip(QStringLiteral("recordsByName"),
                          QMap<QString, Record>{{QStringLiteral("r"), sample(1)}}));
        QVERIFY(roundTrip(QStringLiteral("numbers"), QSet<int>{1, 2, 3}));
        QVERIFY(roundTrip(QStringLiteral("range"), Prefs::ClosedRange<double>{0.5, 2.5}));
        QVERIFY(
            roundTrip(QStringLiteral("nested"), QList<QList<QString>>{{QStringLiteral("a")}, {}}));
        QVERIFY(roundTrip(QStringLiteral("when"),
                          QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)));
        QVERIFY(roundTrip(QStringLiteral("colour"), QColor::fromRgbF(0.5f, 0.25f, 1.0f, 1.0f)));
        QVERIFY(roundTrip(QStringLiteral("small"), qint8(-7)));
        QVERIFY(roundTrip(QStringLiteral("big"), std::numeric_limits<quint64>::max()));
    }

    void keyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        for (const char *name : {"svgoExecutablePath", "copyTextOutputAutomatically",
                                 "defaultProfile", "profiles", "selectedProfile", "updateChannel"})
            QTest::newRow(name) << QString::fromUtf8(name) << true;
        QTest::newRow("empty name") << QString() << true;
        QTest::newRow("dot") << QStringLiteral("a.b") << false;
        QTest::newRow("leading at sign") << QStringLiteral("@key") << false;
        QTest::newRow("accented letter") << QStringLiteral("caf\u00e9") << false;
        QTest::newRow("decomposed accent") << QStringLiteral("cafe\u0301") << false;
        QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb") << true;
        QTest::newRow("at sign inside") << QStringLiteral("a@b") << true;
    }
    void keyNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(Prefs::isValidKeyName(name), valid);
    }
};

QTEST_GUILESS_MAIN(TestPrefsKey)
#include "tst_prefs_key.moc"
