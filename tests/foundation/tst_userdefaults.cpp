/*
 * Checks a preferences store that keeps typed values in a JSON file: the bytes it writes, merges
 * between instances and programs, unreadable files, registered defaults, observers and named
 * suites. Many tests change one instance, flush it, and judge the result through a second instance
 * opened on the same path, so that the file is checked and not the first one's memory. A new
 * temporary home is made before each test function and data row. The executable also plays other
 * programs: main() runs runExitChild() instead of the tests when QUORVANE_DEFAULTS_CHILD is set,
 * which gives the exit and race tests real processes.
 */
#include "platform/foundation/UserDefaults.h"

#include "StoreTestSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <limits>
#include <memory>

using platform::PlistValue;
using platform::UserDefaults;
using Change = UserDefaults::Change;
using Option = UserDefaults::ObservationOption;
using namespace storetest;

namespace {

/// Records every notification with the thread it arrived on.
struct Recorder
{
    QList<Change> changes;
    QList<QThread *> threads;
    UserDefaults::Observer callback()
    {
        // The callback holds a plain pointer to this recorder, so the recorder must stay in place
        // for as long as notifications can arrive. Both lists grow together: the same index in
        // each belongs to one notification. Nothing locks them, so a recorder suits changes made
        // on one thread.
        return [this](const Change &c) {
            changes.append(c);
            threads.append(QThread::currentThread());
        };
    }
};

} // namespace

// Qt Test calls each private slot as a test of its own. A slot ending in _data only fills the
// table for its namesake, which then runs once per row, with init() before each run.
class TestUserDefaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    // Only builds a path and creates nothing: "golden" gives "stores/golden.json" below the
    // current home. As init() replaces the home, equal names in different tests never meet.
    QString storeFile(const QString &name) const
    {
        return m_home->filePath(QStringLiteral("stores/") + name + QStringLiteral(".json"));
    }

private Q_SLOTS:
    // Must come before any suite() or standard() call, since those place their files under the
    // generic configuration location, which would otherwise be the one of the user running the
    // tests.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Each test writes below its own home; the standard paths follow HOME in test mode.
        m_home = freshHome();
        // A failed check in init() makes Qt Test skip the test function, so no test goes on
        // without a usable home.
        QVERIFY(m_home->isValid());
    }

    void writesTheDocumentedFileForm()
    {
        const QString path = storeFile(QStringLiteral("golden"));
        {
            auto defaults = UserDefaults::openFile(path);
            defaults->set(PlistValue(QStringLiteral("/opt/homebrew/bin/svgo")),
                          QStringLiteral("svgoExecutablePath"));
            defaults->set(PlistValue(false), QStringLiteral("copyTextOutputAutomatically"));
            defaults->set(
                PlistValue(PlistValue::Array{PlistValue(4), PlistValue(4u), PlistValue(0.5)}),
                QStringLiteral("numbers"));
            // Registered between the stored values and the flush, so that it would show up in the
            // expected text below if registrations were ever written to the file.
            defaults->registerDefaults({{QStringLiteral("registered"), PlistValue(1)}});
            QVERIFY(defaults->synchronize());
        }
        // Keys are expected in sorted order, although svgoExecutablePath was set first. Each value
        // is wrapped in an object whose one member names its kind, which is what keeps 4 and 4u
        // apart as "int" and "uint". A change to this text means that files already on users'
        // disks have another form than the one written now.
        const QByteArray expected =
            R"({"format":"com.talvenor.Quorvane.defaults","values":{"copyTextOutputAutomatically":)"
            R"({"bool":false},"numbers":{"array":[{"int":4},{"uint":4},{"real":0.5}]},)"
            R"("svgoExecutablePath":{"string":"/opt/homebrew/bin/svgo"}},"version":1})"
            "\n";
        QCOMPARE(QString::fromUtf8(readAll(path)), QString::fromUtf8(expected));
    }

    void everyKindSurvivesAReload_data()
    {
        QTest::addColumn<PlistValue>("value");
        QTest::newRow("text") << PlistValue(QStringLiteral("caf\u00e9 / \"x\""));
        QTest::newRow("flag") << PlistValue(true);
        // The magnitude of the lowest qint64 does not fit in a qint64 itself, so a reader that
        // parsed the digits first and negated them afterwards would fail on this row.
        QTest::newRow("signed") << PlistValue(std::numeric_limits<qint64>::min());
        // 18446744073709551615 has no exact double; the nearest one is 2^64. The row fails if
        // unsigned values pass through a floating-point number on their way to or from the file.
        QTest::newRow("unsigned") << PlistValue(std::numeric_limits<quint64>::max());
        // One third has no finite binary or decimal form: it comes back equal only if enough
        // digits are written, up to 17 significant ones for a double.
        QTest::newRow("double") << PlistValue(1.0 / 3.0);
        // The text for 2.0 may be a bare 2, which looks like an integer; only the recorded kind
        // can bring it back as a double.
        QTest::newRow("integral double stays double") << PlistValue(2.0);
        QTest::newRow("date") << PlistValue(
            QDateTime(QDate(2030, 2, 3), QTime(4, 5, 6, 7), Qt::UTC));
        // The explicit length is needed because the bytes start with a zero: without it the
        // constructor would stop there and the row would test empty data.
        QTest::newRow("data") << PlistValue(QByteArray("\0\1\2", 3));
        QTest::newRow("nested containers") << PlistValue(PlistValue::Dictionary{
            {QStringLiteral("list"),
             PlistValue(QStringList{QStringLiteral("a"), QStringLiteral("b")})},
            {QStringLiteral("empty"), PlistValue(PlistValue::Dictionary{})}});
    }
    void everyKindSurvivesAReload()
    {
        QFETCH(PlistValue, value);
        const QString path = storeFile(QStringLiteral("kinds"));
        {
            auto writer = UserDefaults::openFile(path);
            writer->set(value, QStringLiteral("key"));
            QVERIFY(writer->synchronize());
        }
        auto reader = UserDefaults::openFile(path);
        const PlistValue back = reader->object(QStringLiteral("key"));
        // The kind is compared on its own first, so that a 2.0 that returned as an integer is
        // caught whatever equality makes of the two.
        QCOMPARE(back.kind(), value.kind());
        QCOMPARE(back, value);
    }

    void twoInstancesKeepEachOthersKeys()
    {
        const QString path = storeFile(QStringLiteral("shared"));
        auto first = UserDefaults::openFile(path);
        auto second = UserDefaults::openFile(path);
        first->set(PlistValue(QStringLiteral("one")), QStringLiteral("a"));
        second->set(PlistValue(QStringLiteral("two")), QStringLiteral("b"));
        QVERIFY(first->synchronize());
        // The second instance never saw "a", which the first has just put in the file. Its write
        // has to combine the file's content with its own change instead of replacing the file with
        // what it holds.
        QVERIFY(second->synchronize());

        auto third = UserDefaults::openFile(path);
        QCOMPARE(third->object(QStringLiteral("a")), PlistValue(QStringLiteral("one")));
        QCOMPARE(third->object(QStringLiteral("b")), PlistValue(QStringLiteral("two")));

        // The first instance takes in the other's key at its next write, and tells its observers.
        Recorder recorder;
        first->addObserver(QStringLiteral("b"), recorder.callback());
        // The new value for "a" gives the first instance something to write. That write reads the
        // file again and finds "b", which appeared there after this instance's last write; the
        // observer added above hears of it as a change from absent to "two".
        first->set(PlistValue(QStringLiteral("one again")), QStringLiteral("a"));
        QVERIFY(first->synchronize());
        QCOMPARE(first->object(QStringLiteral("b")), PlistValue(QStringLiteral("two")));
        QCOMPARE(recorder.changes.size(), 1);
        QCOMPARE(recorder.changes[0].oldValue, PlistValue());
        QCOMPARE(recorder.changes[0].newValue, PlistValue(QStringLiteral("two")));
        // Read from the file once more: the first instance's second write must not have dropped
        // the key it had only just learned of.
        QCOMPARE(UserDefaults::openFile(path)->object(QStringLiteral("b")),
                 PlistValue(QStringLiteral("two")));
    }

    void onlyKeysChangedHereWinAMerge()
    {
        const QString path = storeFile(QStringLiteral("merge"));
        {
            auto seed = UserDefaults::openFile(path);
            seed->set(PlistValue(1), QStringLiteral("kept"));
            seed->set(PlistValue(1), QStringLiteral("removedElsewhere"));
            seed->set(PlistValue(1), QStringLiteral("contested"));
        }
        auto mine = UserDefaults::openFile(path);
        auto theirs = UserDefaults::openFile(path);
        // These reads make both instances load the file now. It is otherwise read on first use, so
        // without them "mine" would load only after "theirs" had written, and there would be no
        // outdated copy to merge.
        QCOMPARE(mine->object(QStringLiteral("kept")), PlistValue(1));
        QCOMPARE(theirs->object(QStringLiteral("kept")), PlistValue(1));

        theirs->removeObject(QStringLiteral("removedElsewhere"));
        theirs->set(PlistValue(2), QStringLiteral("contested"));
        QVERIFY(theirs->synchronize());
        // At this point "mine" still holds removedElsewhere = 1 and contested = 1 from its first
        // read, while the file holds contested = 2 and no removedElsewhere. Only contested was
        // changed here, so 3 wins for it, and the outdated 1 must not bring the removed key back.
        mine->set(PlistValue(3), QStringLiteral("contested"));
        QVERIFY(mine->synchronize());

        auto check = UserDefaults::openFile(path);
        QCOMPARE(check->object(QStringLiteral("kept")), PlistValue(1));
        QCOMPARE(check->object(QStringLiteral("removedElsewhere")), PlistValue());
        QCOMPARE(check->object(QStringLiteral("contested")), PlistValue(3));
        // The removal reaches the memory of the merging instance as well, not just the file.
        QCOMPARE(mine->object(QStringLiteral("removedElsewhere")), PlistValue());
    }

    void unreadableFileIsMovedAsideNotReplaced_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("not JSON") << QByteArray("{\"format\": ");
        QTest::newRow("foreign JSON") << QByteArray(R"({"a":1})");
        // The envelope is right and only the kind "set" is unknown. One such value makes the whole
        // file count as unreadable, so that it is kept aside rather than rewritten without that
        // value.
        QTest::newRow("unknown value kind") << QByteArray(
            R"({"format":"com.talvenor.Quorvane.defaults","version":1,"values":{"a":{"set":[]}}})");
        // Well formed, but of a version above the one written here. Rewriting it as version 1
        // could lose what the newer format holds.
        QTest::newRow("newer version")
            << QByteArray(R"({"format":"com.talvenor.Quorvane.defaults","version":2,"values":{}})");
        // A file of zero bytes counts as damaged, not as a store without values.
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadableFileIsMovedAsideNotReplaced()
    {
        QFETCH(QByteArray, garbage);
        const QString path = storeFile(QStringLiteral("corrupt"));
        QVERIFY(writeAll(path, garbage));

        // The expected message has to be announced before the code that logs it. It is also a
        // check: Qt Test fails the test when an announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "Could not read .*corrupt\\.json.*moved it aside")));
        auto defaults = UserDefaults::openFile(path);
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue());

        const QStringList copies = corruptCopies(path);
        QCOMPARE(copies.size(), 1);
        // The copy has to hold the original bytes, so that its content can still be recovered by
        // hand.
        QCOMPARE(readAll(QFileInfo(path).dir().filePath(copies.first())), garbage);

        defaults->set(PlistValue(5), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(path)->object(QStringLiteral("a")), PlistValue(5));
        // Still one copy: the write above replaced a good file and had no reason to move anything
        // aside.
        QCOMPARE(corruptCopies(path).size(), 1);
    }

    void unreadableFileThatCannotBeMovedIsNeverOverwritten()
    {
        // A name so long that the ".corrupt-<timestamp>" name exceeds the file system's limit
        // (and the names of the temporary files of the lock and of the file do as well): the
        // file cannot be moved aside.
        const QString path =
            m_home->filePath(QString(236, QLatin1Char('x')) + QStringLiteral(".json"));
        // The name is 236 + 5 = 241 bytes long. With a limit of 255 bytes per name the file itself
        // can be created, but ".corrupt-" alone takes 9 of the 14 bytes left, too few for the
        // timestamp after it.
        QVERIFY(writeAll(path, "precious but unreadable"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "could not move it aside \\(.*File name too long\\)")));
        auto defaults = UserDefaults::openFile(path);
        defaults->set(PlistValue(1), QStringLiteral("a"));
        // The instance stays usable in memory even though nothing it holds can reach the disk.
        QCOMPARE(defaults->object(QStringLiteral("a")), PlistValue(1));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "Could not write .*: it could not be read nor "
                                               "moved aside")));
        QVERIFY(!defaults->synchronize());
        QCOMPARE(defaults->lastWriteError(),
                 QStringLiteral("it could not be read nor moved aside"));
        QCOMPARE(readAll(path), QByteArray("precious but unreadable"));
        // Going away, the suite reports once what it could not save; the cause is known already.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("Could not save the changes of a to "
                                                               ".*: it could not be read nor moved "
                                                               "aside")));
        // Letting go of the instance here, and not at the end of the scope, makes its last attempt
        // to save happen before the file is compared once more.
        defaults.reset();
        QCOMPARE(readAll(path), QByteArray("precious but unreadable"));
    }

    void fileCorruptedWhileRunningIsMovedAsideBeforeWriting()
    {
        const QString path = storeFile(QStringLiteral("later"));
        auto defaults = UserDefaults::openFile(path);
        defaults->set(PlistValue(1), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());

        // Overwrites the file behind the back of an instance that has already loaded and written
        // it, so the damage is found by the next write and not by the first read.
        QVERIFY(writeAll(path, "garbage"));
        defaults->set(PlistValue(2), QStringLiteral("b"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved it aside")));
        QVERIFY(defaults->synchronize());
        QCOMPARE(corruptCopies(path).size(), 1);
        auto check = UserDefaults::openFile(path);
        // "a" was no longer pending and its only copy on disk was replaced by the garbage. It
        // survives because, after moving the file aside, the instance writes out what it holds and
        // not just the latest change.
        QCOMPARE(check->object(QStringLiteral("a")), PlistValue(1));
        QCOMPARE(check->object(QStringLiteral("b")), PlistValue(2));
    }

    void pendingWritesAreFlushedWhenTheInstanceGoes()
    {
        const QString path = storeFile(QStringLiteral("flush"));
        {
            auto defaults = UserDefaults::openFile(path);
            defaults->set(PlistValue(QStringLiteral("kept")), QStringLiteral("a"));
            // No synchronize() and no event loop turn: the destructor must write.
        }
        QCOMPARE(UserDefaults::openFile(path)->object(QStringLiteral("a")),
                 PlistValue(QStringLiteral("kept")));
    }

    void writesAreNotLostAtExit_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("event loop quits") << QByteArray("quit");
        QTest::newRow("exit while the application object lives") << QByteArray("exit");
    }
    void writesAreNotLostAtExit()
    {
        QFETCH(QByteArray, mode);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_DEFAULTS_CHILD"), QString::fromLatin1(mode));
        // The child does not switch on the test mode of the standard paths, so this variable alone
        // decides where its standard suite is stored and keeps it below the temporary home.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("child")));
        child.setProcessEnvironment(env);
        // Starts this same executable; the variable set above sends its main() to runExitChild()
        // instead of the tests.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // Checked before the exit code, which means nothing for a process that crashed.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Made up of the child's XDG_CONFIG_HOME, the store's folder and the application name that
        // runExitChild() sets. All three have to change together.
        const QString file = m_home->filePath(QStringLiteral("child/Quorvane/exit-child.json"));
        QCOMPARE(UserDefaults::openFile(file)->object(QStringLiteral("mode")),
                 PlistValue(QString::fromLatin1(mode)));
    }

    void programsWritingAtTheSameTimeLoseNoKeys()
    {
        const QString path = storeFile(QStringLiteral("race"));
        constexpr int programs = 6;
        std::vector<std::unique_ptr<QProcess>> children;
        for (int n = 0; n < programs; ++n) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUORVANE_DEFAULTS_CHILD"), QStringLiteral("race"));
            env.insert(QStringLiteral("QUORVANE_DEFAULTS_FILE"), path);
            env.insert(QStringLiteral("QUORVANE_DEFAULTS_ID"), QStringLiteral("p%1").arg(n));
            child->setProcessEnvironment(env);
            child->start(QCoreApplication::applicationFilePath(), {});
            children.push_back(std::move(child));
        }
        // Waiting is a loop of its own, after every child has been started. Waiting inside the
        // first loop would run the programs one after another, and they would never compete for
        // the file.
        for (auto &child : children) {
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitCode(), 0);
        }
        const PlistValue::Dictionary all = UserDefaults::openFile(path)->persistentDomain();
        // Six programs with 40 keys each, "p0.0" to "p5.39", make 240. Keys never collide, so a
        // smaller number means that one program's write discarded another's. The 40 repeats the
        // loop bound in runExitChild().
        QCOMPARE(all.size(), programs * 40);
    }

    void writesFollowOnTheirOwnShortlyAfter()
    {
        const QString path = storeFile(QStringLiteral("behind"));
        auto defaults = UserDefaults::openFile(path);
        defaults->set(PlistValue(1), QStringLiteral("a"));
        defaults->set(PlistValue(2), QStringLiteral("a"));
        // There is no synchronize() here: the macro keeps the event loop turning while it polls
        // the file. Looking for 2 and not 1 makes sure that the later of the two quick changes is
        // the one that arrives.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).contains("\"int\":2"), 5000);
    }

    void registrationShowsThroughUntilAValueIsStored()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("registered")));
        defaults->registerDefaults({{QStringLiteral("k"), PlistValue(QStringLiteral("default"))},
                                    {QStringLiteral("other"), PlistValue(1)}});
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue(QStringLiteral("default")));

        defaults->set(PlistValue(QStringLiteral("stored")), QStringLiteral("k"));
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue(QStringLiteral("stored")));
        // The persistent domain holds stored values only, whereas the full representation below
        // adds registered ones for keys without a stored value: "k" is "stored" in both, and
        // "other" appears only in the second.
        QCOMPARE(
            defaults->persistentDomain(),
            (PlistValue::Dictionary{{QStringLiteral("k"), PlistValue(QStringLiteral("stored"))}}));
        QCOMPARE(
            defaults->dictionaryRepresentation(),
            (PlistValue::Dictionary{{QStringLiteral("k"), PlistValue(QStringLiteral("stored"))},
                                    {QStringLiteral("other"), PlistValue(1)}}));

        // Setting an absent value acts as a removal, so the registered default shows through
        // again.
        defaults->set(PlistValue(), QStringLiteral("k"));
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue(QStringLiteral("default")));

        // A later registration of the same key wins.
        defaults->registerDefaults({{QStringLiteral("k"), PlistValue(QStringLiteral("newer"))}});
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue(QStringLiteral("newer")));
    }

    void refusesValuesThatAreNotPropertyLists()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("refuse")));
        defaults->set(PlistValue(1), QStringLiteral("k"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refusing to store")));
        // The array itself is a valid kind, but an absent value inside it cannot be stored. The
        // check therefore has to look into containers, and a refusal must leave the former value 1
        // alone.
        QVERIFY(!defaults->set(PlistValue(PlistValue::Array{PlistValue(2), PlistValue()}),
                               QStringLiteral("k")));
        QCOMPARE(defaults->object(QStringLiteral("k")), PlistValue(1));
    }

    void observersSeeOldNewAndPrior_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("expected"); // "prior|after:old->new"
        // The steps below are set 1, set 2, a registration hidden by the stored 2, and a removal.
        // The removal is reported as 2 to "reg" and not as 2 to nil, because observers are told
        // the effective value.
        QTest::newRow("plain") << 0
                               << QStringList{QStringLiteral("after:nil->1"),
                                              QStringLiteral("after:1->2"),
                                              QStringLiteral("after:2->\"reg\"")};
        // Each change is announced twice with the same pair of values, once before and once after
        // it takes effect.
        QTest::newRow("with prior")
            << int(Option::Prior)
            << QStringList{QStringLiteral("prior:nil->1"),     QStringLiteral("after:nil->1"),
                           QStringLiteral("prior:1->2"),       QStringLiteral("after:1->2"),
                           QStringLiteral("prior:2->\"reg\""), QStringLiteral("after:2->\"reg\"")};
        // The initial notice comes once, from addObserver() itself, before anything is stored;
        // hence nil on both sides.
        QTest::newRow("with initial")
            << int(Option::Initial)
            << QStringList{QStringLiteral("initial:nil->nil"), QStringLiteral("after:nil->1"),
                           QStringLiteral("after:1->2"), QStringLiteral("after:2->\"reg\"")};
    }
    void observersSeeOldNewAndPrior()
    {
        QFETCH(int, options);
        QFETCH(QStringList, expected);
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("observe")));
        QStringList seen;
        defaults->addObserver(QStringLiteral("k"), UserDefaults::ObservationOptions(options),
                              [&seen](const Change &c) {
                                  const QString tag = c.isInitial ? QStringLiteral("initial")
                                                      : c.isPrior ? QStringLiteral("prior")
                                                                  : QStringLiteral("after");
                                  seen.append(tag + QLatin1Char(':') + c.oldValue.description() +
                                              QStringLiteral("->") + c.newValue.description());
                              });
        defaults->set(PlistValue(1), QStringLiteral("k"));
        defaults->set(PlistValue(2), QStringLiteral("k"));
        defaults->set(PlistValue(3), QStringLiteral("unrelated"));
        // Registering while a value is stored changes nothing visible; removing then shows it.
        defaults->registerDefaults({{QStringLiteral("k"), PlistValue(QStringLiteral("reg"))}});
        defaults->removeObject(QStringLiteral("k"));
        QCOMPARE(seen, expected);
    }

    void priorComesBeforeTheChangeAndTheOtherAfter()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("order")));
        defaults->set(PlistValue(1), QStringLiteral("k"));
        QStringList seen;
        defaults->addObserver(QStringLiteral("k"), Option::Prior, [&](const Change &c) {
            // Reads the store from inside the callback, because the values in the notification are
            // the same both times and cannot show whether the change has already been applied.
            const PlistValue stored = defaults->object(QStringLiteral("k"));
            seen.append(
                (c.isPrior ? QStringLiteral("prior sees ") : QStringLiteral("after sees ")) +
                stored.description());
        });
        defaults->set(PlistValue(2), QStringLiteral("k"));
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("prior sees 1"), QStringLiteral("after sees 2")}));
    }

    void theFileIsReadOnFirstUseNotBefore()
    {
        const QString path = storeFile(QStringLiteral("lazy"));
        auto defaults = UserDefaults::openFile(path);
        {
            // Writes after the first instance was opened but before it was asked for anything. Had
            // openFile() read the file at once, that instance would miss the value.
            auto other = UserDefaults::openFile(path);
            other->set(PlistValue(QStringLiteral("written before first use")), QStringLiteral("k"));
        }
        QCOMPARE(defaults->object(QStringLiteral("k")),
                 PlistValue(QStringLiteral("written before first use")));
    }

    void registrationThatChangesTheEffectiveValueIsObserved()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("regobserve")));
        Recorder recorder;
        defaults->addObserver(QStringLiteral("k"), recorder.callback());
        defaults->registerDefaults({{QStringLiteral("k"), PlistValue(1)}});
        // Registering the same value again leaves the effective value as it was, so only the first
        // registration may be reported.
        defaults->registerDefaults({{QStringLiteral("k"), PlistValue(1)}});
        QCOMPARE(recorder.changes.size(), 1);
        QCOMPARE(recorder.changes[0].oldValue, PlistValue());
        QCOMPARE(recorder.changes[0].newValue, PlistValue(1));
    }

    void observerMayRemoveItselfAndOthersDuringACallback()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("remove")));
        int firstCalls = 0, secondCalls = 0;
        // Declared before the callbacks, which capture them by reference: each token is known only
        // once addObserver() has returned, and the first callback reads both when it runs.
        UserDefaults::ObserverToken first = 0, second = 0;
        first = defaults->addObserver(QStringLiteral("k"), [&](const Change &) {
            ++firstCalls;
            QVERIFY(defaults->removeObserver(first));
            QVERIFY(defaults->removeObserver(second));
        });
        second = defaults->addObserver(QStringLiteral("k"), [&](const Change &) { ++secondCalls; });
        defaults->set(PlistValue(1), QStringLiteral("k"));
        // A second change shows that both removals last beyond the delivery in which they were
        // made.
        defaults->set(PlistValue(2), QStringLiteral("k"));
        QCOMPARE(firstCalls, 1);
        QCOMPARE(secondCalls, 0); // removed before its turn in the same delivery
        QVERIFY(!defaults->removeObserver(first));
    }

    void observersRunOutsideTheLock()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("reentrant")));
        PlistValue seenInside;
        defaults->addObserver(QStringLiteral("k"), [&](const Change &c) {
            // Reading and writing the same suite from a callback must not deadlock.
            seenInside = defaults->object(QStringLiteral("k"));
            defaults->set(c.newValue, QStringLiteral("mirror"));
        });
        defaults->set(PlistValue(7), QStringLiteral("k"));
        // Checked right after set() with no event loop in between, so observers must have run
        // before set() returned.
        QCOMPARE(seenInside, PlistValue(7));
        QCOMPARE(defaults->object(QStringLiteral("mirror")), PlistValue(7));
    }

    void observersRunOnTheWritingThread()
    {
        auto defaults = UserDefaults::openFile(storeFile(QStringLiteral("threads")));
        // Guards the hash, into which callbacks on four threads insert. The store calls observers
        // on the writing thread and does not bring them together on one.
        QMutex mutex;
        QHash<QString, QThread *> callbackThreads;
        constexpr int writers = 4;
        constexpr int writesEach = 200;
        for (int i = 0; i < writers; ++i) {
            // The index is captured by value because the loop variable is gone by the time
            // callbacks run; the mutex and the hash are shared by reference and outlive the
            // threads, which are waited for below.
            defaults->addObserver(QStringLiteral("key%1").arg(i), [&, i](const Change &) {
                QMutexLocker lock(&mutex);
                callbackThreads.insert(QStringLiteral("key%1").arg(i), QThread::currentThread());
            });
        }
        QList<QThread *> threads;
        for (int i = 0; i < writers; ++i) {
            threads.append(QThread::create([defaults, i] {
                for (int n = 0; n < writesEach; ++n)
                    defaults->set(PlistValue(n), QStringLiteral("key%1").arg(i));
            }));
        }
        for (QThread *t : threads)
            t->start();
        for (QThread *t : threads)
            QVERIFY(t->wait(30000));
        for (int i = 0; i < writers; ++i) {
            // Each thread stores 0 to 199 under a key of its own, so the last value must be 199
            // whatever the order in which the threads ran.
            QCOMPARE(defaults->object(QStringLiteral("key%1").arg(i)), PlistValue(writesEach - 1));
            QCOMPARE(callbackThreads.value(QStringLiteral("key%1").arg(i)), threads[i]);
        }
        // The thread objects are deleted only now because the comparison above is by address: a
        // pointer freed earlier could be reused by another thread.
        qDeleteAll(threads);
        QVERIFY(defaults->synchronize());
        QCOMPARE(UserDefaults::openFile(defaults->filePath())->persistentDomain().size(), writers);
    }

    void namedSuitesAreSharedPerName()
    {
        auto a = UserDefaults::suite(QStringLiteral("com.example.one"));
        auto again = UserDefaults::suite(QStringLiteral("com.example.one"));
        auto b = UserDefaults::suite(QStringLiteral("com.example.two"));
        QCOMPARE(a.get(), again.get());
        QVERIFY(a.get() != b.get());
        // An empty name stands for the standard suite rather than for a suite whose file has no
        // name.
        QCOMPARE(UserDefaults::suite(QString()).get(), UserDefaults::standard().get());

        a->set(PlistValue(1), QStringLiteral("k"));
        QCOMPARE(again->object(QStringLiteral("k")), PlistValue(1));
        QCOMPARE(b->object(QStringLiteral("k")), PlistValue());

        const QString configDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QCOMPARE(a->filePath(), configDir + QStringLiteral("/Quorvane/com.example.one.json"));
        // Confirms that named suites land below the temporary home, and so that the tests leave
        // the real settings of the user alone.
        QVERIFY(a->filePath().startsWith(m_home->path()));
    }

    void suiteNamesAreEscapedInFileNames_data()
    {
        QTest::addColumn<QString>("suite");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a%2Fb.json");
        // Escaping the first dot is enough: ".." becomes "%2E." and, with ".json" added,
        // "%2E..json", which neither leads to the parent folder nor starts with a dot.
        QTest::newRow("parent folder") << QStringLiteral("..") << QStringLiteral("%2E..json");
        // The escapes are of UTF-8 bytes, not of characters: U+00E9 is the two bytes C3 A9.
        QTest::newRow("non-ASCII") << QStringLiteral("\u00e9") << QStringLiteral("%C3%A9.json");
    }
    void suiteNamesAreEscapedInFileNames()
    {
        QFETCH(QString, suite);
        QFETCH(QString, fileName);
        auto defaults = UserDefaults::suite(suite);
        QCOMPARE(QFileInfo(defaults->filePath()).fileName(), fileName);
        // The folder is checked as well, since an unescaped "a/b" would give a file named "b.json"
        // one level deeper.
        QCOMPARE(QFileInfo(defaults->filePath()).dir().dirName(), QStringLiteral("Quorvane"));
    }

    void standardSuiteIsNamedAfterTheProgram()
    {
        auto standard = UserDefaults::standard();
        QCOMPARE(standard->suiteName(), QCoreApplication::applicationName());
        QCOMPARE(QFileInfo(standard->filePath()).fileName(),
                 QCoreApplication::applicationName() + QStringLiteral(".json"));
    }
};

namespace {

/// The child side of `writesAreNotLostAtExit`: writes one value and ends without synchronizing.
int runExitChild(int argc, char **argv, const QByteArray &mode)
{
    QCoreApplication app(argc, argv);
    if (mode == "race") {
        // One of several programs writing their own keys to one file at the same time.
        auto defaults = UserDefaults::openFile(qEnvironmentVariable("QUORVANE_DEFAULTS_FILE"));
        const QString id = qEnvironmentVariable("QUORVANE_DEFAULTS_ID");
        for (int i = 0; i < 40; ++i) {
            // Combines the program's id and a counter, as in "p3.17", so that no two programs
            // write the same key. Flushing after each one makes 40 chances per program to collide;
            // a single failure ends in exit code 1, which the parent checks.
            defaults->set(PlistValue(i), id + QLatin1Char('.') + QString::number(i));
            if (!defaults->synchronize())
                return 1;
        }
        return 0;
    }
    // Has to come before the first use of standard(), whose suite and file are named after the
    // application; the parent looks for "exit-child.json".
    QCoreApplication::setApplicationName(QStringLiteral("exit-child"));
    UserDefaults::standard()->set(PlistValue(QString::fromLatin1(mode)), QStringLiteral("mode"));
    if (mode == "exit")
        std::exit(0); // the application object is never destroyed on this path
    // A quit() before exec() would have no effect. The zero timer asks for it on the loop's first
    // turn, so the program ends the ordinary way with the value perhaps still unwritten.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Read before any application object exists, because a process may have only one at a time and
    // the child makes its own.
    const QByteArray childMode = qgetenv("QUORVANE_DEFAULTS_CHILD");
    if (!childMode.isEmpty())
        return runExitChild(argc, argv, childMode);
    QCoreApplication app(argc, argv);
    TestUserDefaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
