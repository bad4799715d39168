/*
 * Pins the raw text of each settings tab as the single spelling used for parsing, JSON, preference
 * storage and hashing. A table feeds accepted and rejected spellings to the parser, and accepted
 * rows are also turned back into text, so the two directions cannot drift apart. The other tests
 * look for the same words in what the JSON coder, the storage bridge and qHash produce. The tests
 * share no state and need no application object.
 */
#include "app/core/SettingsTab.h"

#include <QTest>

#include <type_traits>

class TestSettingsTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("general") << "general" << true << SettingsTab::General;
        QTest::newRow("profiles") << "profiles" << true << SettingsTab::Profiles;
        QTest::newRow("updates") << "updates" << true << SettingsTab::Updates;
        QTest::newRow("advanced") << "advanced" << true << SettingsTab::Advanced;
        // Rejected rows must still fill the tab column. General is a filler there, since
        // rawValues() compares the tab when valid is true and not otherwise.
        QTest::newRow("capital letter") << "General" << false << SettingsTab::General;
        QTest::newRow("empty text") << "" << false << SettingsTab::General;
        QTest::newRow("trailing space") << "updates " << false << SettingsTab::General;
    }

    void rawValues()
    {
        QFETCH(QString, raw);
        QFETCH(bool, valid);
        QFETCH(SettingsTab, tab);
        const std::optional<SettingsTab> parsed = SettingsTabs::fromRawValue(raw);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, tab);
            QCOMPARE(SettingsTabs::rawValue(tab), raw);
        }
    }

    void casesInTabOrder()
    {
        QCOMPARE(SettingsTabs::allCases(),
                 QList<SettingsTab>({SettingsTab::General, SettingsTab::Profiles,
                                     SettingsTab::Updates, SettingsTab::Advanced}));
    }

    void codedAsItsRawText()
    {
        QCOMPARE(platform::encodeJson(SettingsTab::Updates).value_or(QByteArray()),
                 QByteArray("\"updates\""));
        QCOMPARE(platform::decodeJson<SettingsTab>("\"advanced\""), SettingsTab::Advanced);
        QVERIFY(!platform::decodeJson<SettingsTab>("\"Advanced\""));
        // A number is not taken as an index into the tabs, so 3 decodes to nothing although there
        // are four cases.
        QVERIFY(!platform::decodeJson<SettingsTab>("3"));
    }

    void storedThroughTheRawCodableBridge()
    {
        QVERIFY(!Prefs::Serializable<SettingsTab>::isNativelyStorable);
        QVERIFY((std::is_same_v<Prefs::RawRepresentableCodableBridge<SettingsTab>,
                                Prefs::Serializable<SettingsTab>::Bridge>));
        // The stored object is the JSON text with its quotes, not the bare word.
        QCOMPARE(Prefs::storedObject(SettingsTab::Profiles).value_or(Prefs::Object()),
                 Prefs::Object(QStringLiteral("\"profiles\"")));
    }

    void hashedByRawText()
    {
        // Both sides use seed 7, since hashes are comparable under the same seed only.
        QCOMPARE(qHash(SettingsTab::Profiles, 7), qHash(QStringLiteral("profiles"), 7));
    }
};

QTEST_APPLESS_MAIN(TestSettingsTab)
#include "tst_settingstab.moc"
