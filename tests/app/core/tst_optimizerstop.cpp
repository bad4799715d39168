// The optimizer stopped in the middle of a file-mode run over files of several megabytes: by
// cancelAll(), at the time limit and by a kill from outside, in place and into a folder, and by
// the death of the application itself. svgo writes a file by truncating it first, and writes a
// large one in pieces between the files it optimizes, so a kill at almost any moment catches it
// halfway through a file. Whatever the moment, every file afterwards holds its old bytes or svgo's
// whole output, and the failures name exactly the files left as they were. A test executable of
// its own: its runs of the real svgo over megabytes take minutes.

#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "SvgFixtures.h"
#include "SvgoStopRows.h"
#include "SvgoTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <csignal>
#include <memory>

using namespace testsupport;
using namespace svgotest;
using namespace std::chrono_literals;

namespace {

// Names the folder whose SVG files the test executable, started again as the application, runs
// the file mode over in place, until it is killed.
const char childInputsVariable[] = "QUORVANE_OPTIMIZER_TEST_INPUTS";
// Set when the test executable is started again as the application starting up, and no more.
const char childStartsVariable[] = "QUORVANE_OPTIMIZER_TEST_STARTS";

int runAsTheApplication(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Prefs::Keys::svgoExecutablePath().set(realSvgo());
    const QDir inputs(qEnvironmentVariable(childInputsVariable));
    QStringList paths;
    for (const QString &name : inputs.entryList({QStringLiteral("*.svg")}, QDir::Files))
        paths.append(inputs.filePath(name));
    (void)Optimizer::shared().run(filesAt(paths), Profile::makeDefault());
    return 0;
}

int startAsTheApplication(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return Optimizer::removeLeftoversOfEarlierRuns().waitFor(60s) ? 0 : 1;
}

} // namespace

class TestOptimizerStop : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;
    QString m_work;
    QString m_temp;
    // Two contents, taken in turn by the inputs, and what svgo makes of each.
    QList<QByteArray> m_contents;
    QList<QByteArray> m_optimized;

    static constexpr int inputCount = 12;

    QString stub(const QString &name, const QByteArray &body)
    {
        return writeStub(m_work, name, body);
    }

    // The real svgo behind a stub that notes each command line first.
    QString recordingRealSvgo()
    {
        QDir().mkpath(m_work + QStringLiteral("/args"));
        return stub(QStringLiteral("recording-real-svgo"),
                    recordingRealSvgoBody(m_work + QStringLiteral("/args")));
    }

    // The inputs of each svgo process started (the arguments between "-i" and "-o").
    QList<QStringList> recordedInputs() const
    {
        QList<QStringList> runs;
        const QString folder = m_work + QStringLiteral("/args");
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            const QStringList arguments =
                QString::fromUtf8(readAll(folder + u'/' + name)).split(u'\n');
            const qsizetype begin = arguments.indexOf(QStringLiteral("-i")) + 1;
            qsizetype end = arguments.indexOf(QStringLiteral("-o"));
            if (end < 0)
                end = arguments.size() - 1;
            runs.append(arguments.mid(begin, end - begin));
        }
        return runs;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<IsolatedHome>();
        m_temp = m_home->path() + QStringLiteral("/tmp");
        QDir().mkpath(m_temp);
        qputenv("TMPDIR", m_temp.toUtf8());
        // Text mode's private folders go to the user's runtime folder, private as it must be.
        QFile::setPermissions(m_temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_temp.toUtf8());

        QRandomGenerator random(17);
        const QString reference = m_home->path() + QStringLiteral("/reference");
        QStringList paths;
        for (int k = 0; k < 2; ++k) {
            m_contents.append(svgfixtures::imageDrawing(random, 3 * 1024 * 1024));
            paths.append(reference + QStringLiteral("/%1.svg").arg(k));
            QVERIFY(writeFile(paths.last(), m_contents.last()));
        }
        // What svgo itself writes for each, as "svgo -i in.svg -o out.svg" would.
        for (qsizetype k = 0; k < paths.size(); ++k) {
            QProcess svgo;
            svgo.setStandardInputFile(QProcess::nullDevice());
            const QString out = reference + QStringLiteral("/%1-optimized.svg").arg(k);
            svgo.start(realSvgo(), {QStringLiteral("-i"), paths.at(k), QStringLiteral("-o"), out});
            QVERIFY(svgo.waitForFinished(300000));
            QCOMPARE(svgo.exitCode(), 0);
            m_optimized.append(readAll(out));
            QVERIFY(m_optimized.last().size() > 2 * 1024 * 1024);
            QVERIFY(m_optimized.last() != m_contents.at(k));
        }
    }

    void init()
    {
        m_work = m_home->path() + QStringLiteral("/work-") +
                 QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        QDir(m_work).removeRecursively();
        QDir().mkpath(m_work);
        Optimizer::setTimeLimits(Optimizer::TimeLimits());
    }

    void cleanup()
    {
        Optimizer::setTimeLimits(Optimizer::TimeLimits());
        QTRY_COMPARE_WITH_TIMEOUT(svgoChildren(), QList<pid_t>(), 10000);
        QCOMPARE(ourTemporaryFolders(m_temp), QStringList());
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());
    }

    void stoppedRunLeavesEveryFileWhole_data() { addStopRows(); }

    void stoppedRunLeavesEveryFileWhole()
    {
        QFETCH(QString, how);
        QFETCH(bool, intoFolder);
        QFETCH(OptimizationFailure::Kind, kind);
        const QString out = m_work + QStringLiteral("/out");
        QStringList paths;
        QStringList targets;
        QList<QByteArray> earlier;
        for (int i = 0; i < inputCount; ++i) {
            const QString name = QStringLiteral("drawing %1.svg").arg(i);
            paths.append(m_work + QStringLiteral("/in/") + name);
            QVERIFY(writeFile(paths.last(), m_contents.at(i % 2)));
            if (intoFolder) {
                // What an earlier run left in the folder must not be damaged either.
                targets.append(out + u'/' + name);
                earlier.append(QStringLiteral("<svg>earlier %1</svg>").arg(i).toUtf8());
                QVERIFY(writeFile(targets.last(), earlier.last()));
            } else {
                targets.append(paths.last());
                earlier.append(m_contents.at(i % 2));
            }
        }
        Prefs::Keys::svgoExecutablePath().set(recordingRealSvgo());
        if (how == u"time limit")
            Optimizer::setTimeLimits({1s, 0ms, 0ms, 0ms});
        Profile profile = Profile::makeDefault();
        if (intoFolder) {
            profile.overwrite = false;
            profile.outputFolder = QUrl::fromLocalFile(out);
        }

        // The files were written a moment ago; what is written from now on is svgo's.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >
                                     QFileInfo(targets.last()).lastModified().addMSecs(10),
                                 5000);
        const QDateTime start = QDateTime::currentDateTime();
        const auto task = Optimizer::shared().optimize(filesAt(paths), profile);
        if (how != u"time limit") {
            // The moment svgo begins writing a result, which takes it a while for a file this
            // large.
            QTRY_VERIFY_WITH_TIMEOUT(fileWrittenUnder(m_work + QStringLiteral("/in"), start) ||
                                         fileWrittenUnder(out, start),
                                     120000);
            // The stop must come to a svgo still at work.
            const pid_t svgo = busiestChild().first;
            QVERIFY2(svgo > 0, "svgo had ended before it could be stopped");
            if (how == u"cancel") {
                Optimizer::shared().cancelAll();
            } else {
                // As the out-of-memory killer or a user's kill would: the whole group, at once.
                QCOMPARE(::kill(-svgo, SIGKILL), 0);
            }
        }
        const auto finished = task.waitFor(300s);
        QVERIFY(finished && finished->hasValue());
        const OptimizationResult &result = finished->value();

        QSet<QString> unfinished;
        for (const OptimizationFailure &failure : result.failures) {
            QCOMPARE(failure.kind, kind);
            for (const QString &path : failure.paths)
                unfinished.insert(path);
            if (kind == OptimizationFailure::Kind::Crashed)
                QCOMPARE(failure.signal, int(SIGKILL));
            else
                QVERIFY2(failure.message().contains(intoFolder
                                                        ? QStringLiteral("nothing was written")
                                                        : QStringLiteral("left unchanged")),
                         qPrintable(failure.message()));
        }
        // Stopped means stopped: no file was given to svgo again.
        QSet<QString> given;
        for (const QStringList &inputs : recordedInputs()) {
            for (const QString &input : inputs) {
                QVERIFY2(paths.contains(input) && !given.contains(input), qPrintable(input));
                given.insert(input);
            }
        }
        const bool killed = kind == OptimizationFailure::Kind::Crashed;
        int done = 0;
        for (int i = 0; i < inputCount; ++i) {
            const bool left = unfinished.contains(paths.at(i));
            const QByteArray now = readAll(targets.at(i));
            // A svgo killed from outside may already have reported every result of its batch as
            // written: those complete results are used, and its end is reported all the same.
            // Either way the file is whole: its old bytes or svgo's complete output.
            if (left && killed && now == m_optimized.at(i % 2))
                ++done;
            else if (left)
                QCOMPARE(now, earlier.at(i));
            else
                QCOMPARE(now, m_optimized.at(i % 2));
            done += left ? 0 : 1;
            if (intoFolder)
                QCOMPARE(readAll(paths.at(i)), m_contents.at(i % 2));
        }
        qInfo("%d of %d files were finished before svgo was stopped", done, inputCount);
        // The stop hit a run under way: a kill is reported as svgo's end by that signal (checked
        // above); a cancel or the time limit leaves files unfinished, which, had it done nothing,
        // svgo would have finished.
        QVERIFY(!result.failures.isEmpty());
        if (!killed)
            QVERIFY2(done < inputCount, "every file was finished: the stop did not stop the run");
    }

    // The application dies (a crash, the out-of-memory killer) while svgo writes: svgo dies with
    // it, every file is whole, and the private folder it leaves, with copies of the user's
    // drawings, is removed when the application next starts, even if no run ever comes back to
    // that folder, once no process holds it and it is old.
    void applicationKilledMidRunLeavesEveryFileWhole()
    {
        const QString in = m_work + QStringLiteral("/in");
        QStringList paths;
        for (int i = 0; i < inputCount; ++i) {
            paths.append(in + QStringLiteral("/drawing %1.svg").arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(writeFile(paths.last(), m_contents.at(i % 2)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >
                                     QFileInfo(paths.last()).lastModified().addMSecs(10),
                                 5000);
        const QDateTime start = QDateTime::currentDateTime();

        QProcess application;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_work + QStringLiteral("/application-home");
        environment.insert(QString::fromLatin1(childInputsVariable), in);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        application.setProcessEnvironment(environment);
        application.setStandardInputFile(QProcess::nullDevice());
        application.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(application.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(fileWrittenUnder(in, start), 120000);
        QCOMPARE(::kill(pid_t(application.processId()), SIGKILL), 0);
        QVERIFY(application.waitForFinished(30000));
        QTRY_COMPARE_WITH_TIMEOUT(processesNaming(QFile::encodeName(in)), QList<pid_t>(), 30000);

        for (int i = 0; i < inputCount; ++i) {
            const QByteArray now = readAll(paths.at(i));
            QVERIFY2(
                now == m_contents.at(i % 2) || now == m_optimized.at(i % 2),
                qPrintable(QStringLiteral("%1 holds %2 bytes").arg(paths.at(i)).arg(now.size())));
        }

        const QStringList left = ourPrivateFoldersUnder(m_work);
        QCOMPARE(left.size(), 1);
        QVERIFY(!QDir(left.first()).isEmpty(QDir::Files | QDir::Hidden));
        auto startTheApplication = [&] {
            QProcess starting;
            QProcessEnvironment startEnvironment = environment;
            startEnvironment.remove(QString::fromLatin1(childInputsVariable));
            startEnvironment.insert(QString::fromLatin1(childStartsVariable), QStringLiteral("1"));
            starting.setProcessEnvironment(startEnvironment);
            starting.setStandardInputFile(QProcess::nullDevice());
            starting.start(QCoreApplication::applicationFilePath(), {});
            return starting.waitForFinished(60000) && starting.exitCode() == 0;
        };
        // Still new: a start leaves it, as its maker might only be slow. (Made new here, as a
        // loaded machine may take longer than that to get this far.)
        setModified(left.first(), 0);
        QVERIFY(startTheApplication());
        QCOMPARE(ourPrivateFoldersUnder(m_work), left);
        setModified(left.first(), 7200);
        QVERIFY(startTheApplication());
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());
        Prefs::Keys::svgoExecutablePath().set(realSvgo());
        const OptimizationResult result =
            Optimizer::shared().run(filesAt(paths), Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        for (int i = 0; i < inputCount; ++i)
            QCOMPARE(readAll(paths.at(i)), m_optimized.at(i % 2));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childInputsVariable))
        return runAsTheApplication(argc, argv);
    if (qEnvironmentVariableIsSet(childStartsVariable))
        return startAsTheApplication(argc, argv);
    QCoreApplication application(argc, argv);
    TestOptimizerStop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_optimizerstop.moc"
