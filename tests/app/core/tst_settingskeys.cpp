#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "TestSupport.h"

#include <QLocale>

using namespace testsupport;

class TestSettingsKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Before the store is first touched, so that it lives in the private home.
        m_home = std::make_unique<IsolatedHome>();
    }

    void freshStoreReadsTheDefaults()
    {
        QCOMPARE(Prefs::Keys::selectedProfile().get(), QStringLiteral("DefaultProfile"));
        QVERIFY(Prefs::Keys::profiles().get().isEmpty());
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QString());
        QCOMPARE(Prefs::Keys::copyTextOutputAutomatically().get(), false);
        QCOMPARE(Prefs::Keys::updateChannel().get(), UpdateChannel::Standard);
        const Profile profile = Prefs::Keys::defaultProfile().get();
        QCOMPARE(profile, Profile::makeDefault());
        QCOMPARE(profile.id, QStringLiteral("DefaultProfile"));
        QCOMPARE(profile.mode, OperationMode::File);
        QVERIFY(profile.overwrite);
        QCOMPARE(profile.indentationWidth, 4);
    }

    void keyNames()
    {
        QCOMPARE(Prefs::Keys::svgoExecutablePath().name(), QStringLiteral("svgoExecutablePath"));
        QCOMPARE(Prefs::Keys::copyTextOutputAutomatically().name(),
                 QStringLiteral("copyTextOutputAutomatically"));
        QCOMPARE(Prefs::Keys::defaultProfile().name(), QStringLiteral("defaultProfile"));
        QCOMPARE(Prefs::Keys::profiles().name(), QStringLiteral("profiles"));
        QCOMPARE(Prefs::Keys::selectedProfile().name(), QStringLiteral("selectedProfile"));
        QCOMPARE(Prefs::Keys::updateChannel().name(), QStringLiteral("updateChannel"));
        // One shared key object per name.
        QCOMPARE(&Prefs::Keys::profiles(), &Prefs::Keys::profiles());
    }

    void profileListRoundTripsInOrder()
    {
        Profile first = Profile::makeDefault();
        first.id = QStringLiteral("B-second-by-name");
        first.name = QStringLiteral("Zeta");
        Profile second = first;
        second.id = QStringLiteral("A-first-by-name");
        second.name = QStringLiteral("Alpha");
        second.mode = OperationMode::Text;
        second.wrapOutputPrefix = QStringLiteral("<defs>");
        Prefs::Keys::profiles().set({first, second});
        QCOMPARE(Prefs::Keys::profiles().get(), QList<Profile>({first, second}));
        Prefs::Keys::profiles().reset();
    }

    void storedFormsAreJsonTexts()
    {
        Prefs::Keys::updateChannel().set(UpdateChannel::Express);
        const platform::PlistValue channel =
            Prefs::Keys::updateChannel().suite()->object(QStringLiteral("updateChannel"));
        QVERIFY(!channel.isAbsent());
        QCOMPARE(channel.asString(), QStringLiteral("\"express\""));
        QCOMPARE(Prefs::Keys::updateChannel().get(), UpdateChannel::Express);
        Prefs::Keys::updateChannel().reset();

        Profile edited = Profile::makeDefault();
        edited.indentationWidth = 2;
        Prefs::Keys::defaultProfile().set(edited);
        const platform::PlistValue stored =
            Prefs::Keys::defaultProfile().suite()->object(QStringLiteral("defaultProfile"));
        QVERIFY(!stored.isAbsent());
        QVERIFY(stored.asString().value_or(QString()).startsWith(
            QStringLiteral("{\"id\":\"DefaultProfile\",\"indentationStyle\":")));
        QCOMPARE(Prefs::Keys::defaultProfile().get(), edited);
        Prefs::Keys::defaultProfile().reset();
    }

    void constantsKeepTheirFirstValue()
    {
        const QString name = defaultProfileName();
        QCOMPARE(name, QStringLiteral("Default Profile"));
        QCOMPARE(newProfileTitle(), QStringLiteral("New Profile"));
        QCOMPARE(appName(), QStringLiteral("Quorvane"));
        QCOMPARE(svgoName(), QStringLiteral("SVGO"));
        QCOMPARE(homebrewName(), QStringLiteral("Homebrew"));
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(defaultProfileName(), name);
        QLocale::setDefault(QLocale::c());
    }

    void creditsCarryTheirLanguages()
    {
        QCOMPARE(companyCredit().languageIdentifier, QStringLiteral("ja"));
        QCOMPARE(developerCredit().languageIdentifier, QStringLiteral("de"));
        QCOMPARE(designerCredit().languageIdentifier, QStringLiteral("en"));
        QVERIFY(!companyCredit().text.isEmpty());
    }

    void links()
    {
        QCOMPARE(svgoDocumentationURL().path(), QStringLiteral("/docs/introduction"));
        QVERIFY(websiteURL().isValid());
        const QUrl feedback = feedbackURL();
        QCOMPARE(feedback.scheme(), QStringLiteral("mailto"));
        QCOMPARE(feedback.query(QUrl::FullyEncoded),
                 QStringLiteral("subject=Quorvane%20") + Utilities::appVersion() +
                     QStringLiteral("%20(") + Utilities::appBuild() + QStringLiteral(")"));
        QCOMPARE(feedback.query(QUrl::FullyDecoded),
                 QStringLiteral("subject=Quorvane %1 (%2)")
                     .arg(Utilities::appVersion(), Utilities::appBuild()));
    }
};

QTEST_GUILESS_MAIN(TestSettingsKeys)
#include "tst_settingskeys.moc"
