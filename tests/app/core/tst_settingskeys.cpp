/*
 * Exercises the stored settings against a real preferences file in a private home: defaults, key
 * names, stored forms, recovery of unreadable data and changes made by two running programs. For
 * that last case the executable starts itself again, and an environment variable tells main() to
 * act as the second program instead of running the tests. The two processes take turns over pipes,
 * so the order of their reads and writes is fixed. Tests that store something reset their key or
 * clear the store, because all of them share it. Constants and links are checked at the end.
 */
#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "TestSupport.h"

#include "platform/foundation/Output.h"

#include <QLocale>
#include <QProcess>

#include <cstdio>

using namespace testsupport;
using platform::PlistValue;

namespace {

// Only the id and name vary, so list tests can tell profiles apart by these two alone.
Profile named(const QString &id, const QString &name)
{
    Profile profile = Profile::makeDefault();
    profile.id = id;
    profile.name = name;
    return profile;
}

// One list entry as the store holds it: a string containing the profile's JSON, not a nested
// dictionary. The encoding result is dereferenced unchecked, so the profile must be one that
// encodes.
PlistValue storedText(const Profile &profile)
{
    return PlistValue(*Prefs::encodeJSONText(profile));
}

/// "rename X" appends " (here)" or " (there)" to profile X's name, "add X" appends a profile
/// named "here" or "there", "remove X" removes it; which of the two by the program's role.
void applyChange(QList<Profile> &list, const QString &change)
{
    // The variable is set only in the environment handed to the second program, so the same
    // function yields "here" in the test process and "there" in the other.
    const bool child = !qEnvironmentVariableIsEmpty("QUORVANE_PROFILES_CHILD");
    const QString side = child ? QStringLiteral("there") : QStringLiteral("here");
    // "rename A" splits into the action and the id. value() gives an empty string for a missing
    // word instead of failing.
    const QStringList words = change.split(u' ');
    const QString id = words.value(1);
    if (words.value(0) == u"add") {
        list.append(named(id, side));
        return;
    }
    // Only the first profile with the id is touched. Returning straight after the change also
    // means the index is not used again once removeAt has shifted the list. An unknown id changes
    // nothing.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != id)
            continue;
        // Anything other than "add" or "remove" counts as a rename.
        if (words.value(0) == u"remove")
            list.removeAt(i);
        else
            list[i].name += QStringLiteral(" (%1)").arg(side);
        return;
    }
}

/// Removes what a test stored, backups included, so the next test starts from the defaults.
void clearStore()
{
    auto suite = platform::UserDefaults::standard();
    for (const QString &key : suite->persistentDomain().keys())
        suite->removeObject(key);
    // Writes the removals to the file, where another process would otherwise still find the old
    // values. A failed check here returns from this helper only, not from the test that called it.
    QVERIFY(suite->synchronize());
}

} // namespace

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

    // Has to stay the first test, since Qt Test runs the slots in declaration order and nothing
    // may be stored yet. The selected id names the default profile although the profile list is
    // empty, because that profile lives under a key of its own.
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

    // The names are what values are filed under in the store; changing one would leave existing
    // users' values unread under the old name.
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

    // Ids and names are chosen so that sorting by either would swap the two entries: B and Zeta
    // come first, A and Alpha second.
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

    // Reads through the suite, past the key's own decoding, to see what is really stored.
    void storedFormsAreJsonTexts()
    {
        Prefs::Keys::updateChannel().set(UpdateChannel::Express);
        const platform::PlistValue channel =
            Prefs::Keys::updateChannel().suite()->object(QStringLiteral("updateChannel"));
        QVERIFY(!channel.isAbsent());
        // The quotes are part of the stored text, since it is JSON and not the bare raw value.
        QCOMPARE(channel.asString(), QStringLiteral("\"express\""));
        QCOMPARE(Prefs::Keys::updateChannel().get(), UpdateChannel::Express);
        Prefs::Keys::updateChannel().reset();

        Profile edited = Profile::makeDefault();
        edited.indentationWidth = 2;
        Prefs::Keys::defaultProfile().set(edited);
        const platform::PlistValue stored =
            Prefs::Keys::defaultProfile().suite()->object(QStringLiteral("defaultProfile"));
        QVERIFY(!stored.isAbsent());
        // The start is enough to show the compact form and the sorted keys, with id directly
        // followed by indentationStyle.
        QVERIFY(stored.asString().value_or(QString()).startsWith(
            QStringLiteral("{\"id\":\"DefaultProfile\",\"indentationStyle\":")));
        QCOMPARE(Prefs::Keys::defaultProfile().get(), edited);
        Prefs::Keys::defaultProfile().reset();
    }

    // Three kinds of damage: an entry that is a number, an entry whose JSON lacks required keys,
    // and a value that is not a list. The readable column holds what must survive, in the original
    // order, even with the bad entry in the middle.
    void unreadableProfilesAreKeptAndRecoverable_data()
    {
        const Profile a = named(QStringLiteral("A"), QStringLiteral("Web"));
        const Profile b = named(QStringLiteral("B"), QStringLiteral("Icons"));
        QTest::addColumn<PlistValue>("stored");
        QTest::addColumn<QList<Profile>>("readable");
        QTest::newRow("an entry of the wrong kind")
            << PlistValue(PlistValue::Array{storedText(a), storedText(b), PlistValue(7)})
            << QList<Profile>{a, b};
        QTest::newRow("an entry that no longer decodes")
            << PlistValue(PlistValue::Array{
                   storedText(a), PlistValue(QStringLiteral(R"({"id":"C"})")), storedText(b)})
            << QList<Profile>{a, b};
        QTest::newRow("no list at all")
            << PlistValue(QStringLiteral("[garbage")) << QList<Profile>{};
    }
    void unreadableProfilesAreKeptAndRecoverable()
    {
        QFETCH(PlistValue, stored);
        QFETCH(QList<Profile>, readable);
        auto suite = Prefs::Keys::profiles().suite();
        // Stored through the suite, because the key itself would only write well-formed profiles.
        suite->set(stored, QStringLiteral("profiles"));
        // Has to be in place before the first read, so that the message about unreadable data is
        // caught.
        platform::Output::Capture capture;

        QCOMPARE(Prefs::Keys::profiles().get(), readable);
        // Saving a new list keeps what could not be read where it can be recovered.
        QList<Profile> saved = readable;
        saved.append(named(QStringLiteral("N"), QStringLiteral("New")));
        // The new list replaces the damaged value, so the old one has to be copied to the backup
        // key before this write.
        Prefs::Keys::profiles().set(saved);
        QCOMPARE(Prefs::Keys::profiles().get(), saved);
        // The file is opened separately below, so the values must be on disk first; this shows the
        // backup would outlive the process. The backup is the whole former value, readable entries
        // included.
        QVERIFY(suite->synchronize());
        QCOMPARE(platform::UserDefaults::openFile(suite->filePath())
                     ->object(QStringLiteral("profiles.unreadable-backup")),
                 stored);
        // One line is expected for the read, the save and the second read together, so the same
        // damage is not reported each time. The macro keeps polling for a while, as the line may
        // arrive late.
        QTRY_COMPARE(capture.lines().size(), 1);
        clearStore();
    }

    // Nothing reads the key before set() is called, so the backup must be made by the write itself
    // and cannot depend on an earlier failed read.
    void undecodableDefaultProfileIsKeptBeforeItIsReplaced()
    {
        auto suite = Prefs::Keys::defaultProfile().suite();
        // "fax" is no known mode and other required keys are missing, so this decodes to no
        // profile.
        const PlistValue stored(QStringLiteral(R"({"id":"DefaultProfile","mode":"fax"})"));
        suite->set(stored, QStringLiteral("defaultProfile"));
        platform::Output::Capture capture;
        Profile edited = Profile::makeDefault();
        edited.prettyPrint = true;
        Prefs::Keys::defaultProfile().set(edited);
        QCOMPARE(Prefs::Keys::defaultProfile().get(), edited);
        QCOMPARE(suite->object(QStringLiteral("defaultProfile.unreadable-backup")), stored);
        clearStore();
    }

    // Both orders of writing are tried for the renames with the same expected list: whichever
    // program writes second must merge its change into the other's instead of storing its older
    // copy of the list.
    void twoInstancesChangingDifferentProfilesKeepBothChanges_data()
    {
        QTest::addColumn<QString>("here");  // what this program does
        QTest::addColumn<QString>("there"); // what the other program does
        QTest::addColumn<bool>("thereFirst");
        QTest::addColumn<QStringList>("expected"); // "id:name" in list order
        const QStringList renamed{QStringLiteral("A:Web (here)"),
                                  QStringLiteral("B:Icons (there)")};
        QTest::newRow("renames, the other program writes first") << "rename A"
                                                                 << "rename B" << true << renamed;
        QTest::newRow("renames, this program writes first") << "rename A"
                                                            << "rename B" << false << renamed;
        QTest::newRow("additions")
            << "add H"
            << "add T" << false
            << QStringList{QStringLiteral("A:Web"), QStringLiteral("B:Icons"),
                           QStringLiteral("H:here"), QStringLiteral("T:there")};
        QTest::newRow("a removal here, a rename there")
            << "remove A"
            << "rename B" << true << QStringList{QStringLiteral("B:Icons (there)")};
    }
    // The steps are: store A and B, start the other program and wait until it has read them, then
    // let the two change the list one after the other. Each then works from a list read before the
    // other's change, which is the case that could lose an edit.
    void twoInstancesChangingDifferentProfilesKeepBothChanges()
    {
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(bool, thereFirst);
        QFETCH(QStringList, expected);
        auto suite = Prefs::Keys::profiles().suite();
        Prefs::Keys::profiles().set({named(QStringLiteral("A"), QStringLiteral("Web")),
                                     named(QStringLiteral("B"), QStringLiteral("Icons"))});
        // The other process sees only the file, so the starting list must be written before it is
        // launched.
        QVERIFY(suite->synchronize());

        // The other program reads the list before either changes it.
        QProcess other;
        // A copy of this process's environment with the variable added, so the other program
        // inherits the rest, while this process's own role stays unchanged.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_PROFILES_CHILD"), there);
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(), {});
        // "ready" is printed after the other program has read the list, so from here on it holds
        // the starting state. The time limit keeps a stuck process from hanging the test run.
        QVERIFY(other.waitForReadyRead(30000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("ready"));
        // Releases the waiting program and returns once it has exited, so its write is complete by
        // then. Exit code 0 also means that its synchronize() succeeded.
        auto letOtherWrite = [&other] {
            other.write("go\n");
            QVERIFY(other.waitForFinished(30000));
            QCOMPARE(other.exitCode(), 0);
        };

        if (thereFirst)
            letOtherWrite();
        // modify() hands over the list to change in place. With "rename A" and the other program
        // first, the file already holds "Icons (there)", and this write must keep it.
        Prefs::Keys::profiles().modify([&](QList<Profile> &list) { applyChange(list, here); });
        QVERIFY(suite->synchronize());
        if (!thereFirst) {
            letOtherWrite();
            QVERIFY(suite->synchronize()); // takes in what the other program wrote
        }

        QStringList seen;
        for (const Profile &profile : Prefs::Keys::profiles().get())
            seen.append(profile.id + QLatin1Char(':') + profile.name);
        QCOMPARE(seen, expected);
        // Reads the file afresh, so that the list held in memory and the one on disk are shown to
        // agree and neither program's change exists in only one of them.
        const PlistValue onDisk =
            platform::UserDefaults::openFile(suite->filePath())->object(QStringLiteral("profiles"));
        QCOMPARE(onDisk, suite->object(QStringLiteral("profiles")));
        clearStore();
    }

    // Takes the name once, switches the default locale to German and asks again. The name must not
    // change while the program runs. The C locale is set at the end so that later tests do not run
    // under the German one.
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

    // Checks the feedback link in both encodings. With version 1.2 and build 34, the encoded query
    // would read subject=Quorvane%201.2%20(34): spaces are escaped, parentheses are not.
    void links()
    {
        QCOMPARE(svgoDocumentationURL().path(), QStringLiteral("/docs/introduction"));
        QVERIFY(websiteURL().isValid());
        const QUrl feedback = feedbackURL();
        QCOMPARE(feedback.scheme(), QStringLiteral("mailto"));
        // Version and build are joined in as they are, so this comparison relies on their
        // containing no character that a URL has to escape.
        QCOMPARE(feedback.query(QUrl::FullyEncoded),
                 QStringLiteral("subject=Quorvane%20") + Utilities::appVersion() +
                     QStringLiteral("%20(") + Utilities::appBuild() + QStringLiteral(")"));
        QCOMPARE(feedback.query(QUrl::FullyDecoded),
                 QStringLiteral("subject=Quorvane %1 (%2)")
                     .arg(Utilities::appVersion(), Utilities::appBuild()));
    }
};

// Written by hand instead of using a QTEST macro, because the program must choose between its two
// roles before any test object exists.
int main(int argc, char **argv)
{
    const QByteArray childChange = qgetenv("QUORVANE_PROFILES_CHILD");
    if (!childChange.isEmpty()) {
        // The other running instance: the same program, over the same home and file.
        QCoreApplication app(argc, argv);
        // Test mode is a setting of the process and is not inherited, so it has to be switched on
        // here, before the store is first touched, for this process to use the test locations too.
        QStandardPaths::setTestModeEnabled(true);
        (void)Prefs::Keys::profiles().get();
        std::printf("ready\n");
        // Output to a pipe is buffered; without the flush the parent would not see the line and
        // would wait until its time limit.
        std::fflush(stdout);
        char line[16];
        // Blocks until the parent sends a line, whatever it says. If the input is closed instead,
        // the program leaves with 2 and has changed nothing.
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
        // The variable that selected this role also carries the change to make, for example
        // "rename B".
        Prefs::Keys::profiles().modify(
            [&](QList<Profile> &list) { applyChange(list, QString::fromUtf8(childChange)); });
        // The change has to reach the file before the process ends; the parent reads the exit code
        // to learn whether it did.
        return Prefs::Keys::profiles().suite()->synchronize() ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    // Declared after the application object, so it is destroyed first and the application still
    // exists while the private home is being taken down.
    TestSettingsKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settingskeys.moc"
