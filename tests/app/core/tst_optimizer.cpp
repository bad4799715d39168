#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "SvgFixtures.h"
#include "TestSupport.h"

#include "platform/foundation/Output.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <memory>

using namespace testsupport;

namespace {

// The svgo that the setup script installed, wherever npm put it.
const QString realSvgo = [] {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("svgo"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/svgo") : found;
}();

// What `svgo -i FILE -o -` prints for a file, straight from the real program.
QByteArray directSvgoOutput(const QString &path)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(realSvgo,
                  {QStringLiteral("-i"), path, QStringLiteral("-o"), QStringLiteral("-")});
    process.waitForFinished(120000);
    return process.readAllStandardOutput();
}

SVGFile fileAt(const QString &path)
{
    return SVGFile{path, QFileInfo(path).completeBaseName(), QUrl::fromLocalFile(path)};
}

Profile textProfile()
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    return p;
}

// A generated drawing whose optimized form is well above 1 MiB.
QByteArray largeSvg()
{
    QRandomGenerator random(42);
    return svgfixtures::drawing(random, 24000);
}

struct Calls
{
    std::atomic<int> count{0};
    std::atomic<bool> onGuiThread{false};
    OptimizationResult result;
};

} // namespace

Q_DECLARE_METATYPE(OptimizationFailure::Kind)

class TestOptimizer : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;
    QString m_work;

    QString stub(const QString &name, const QByteArray &body)
    {
        const QString path = m_work + QStringLiteral("/stubs/") + name;
        if (!writeScript(path, body))
            qFatal("cannot write a stub");
        return path;
    }

    // A stub svgo that writes each argument on a line of its own into args-<pid> files.
    QString recordingStub()
    {
        QDir().mkpath(m_work + QStringLiteral("/args"));
        return stub(
            QStringLiteral("recording-svgo"),
            QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args/'$$\n")
                .arg(m_work)
                .toUtf8());
    }

    QList<QStringList> recordedRuns()
    {
        QList<QStringList> runs;
        QDirIterator it(m_work + QStringLiteral("/args"), QDir::Files);
        while (it.hasNext()) {
            QString text = QString::fromUtf8(readAll(it.next()));
            text.chop(1);
            runs.append(text.split(u'\n'));
        }
        return runs;
    }

    QString input(const QString &name, const QByteArray &content = "<svg/>")
    {
        const QString path = m_work + QStringLiteral("/in/") + name;
        writeFile(path, content);
        return path;
    }

    static void useSvgo(const QString &path) { Prefs::Keys::svgoExecutablePath().set(path); }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<IsolatedHome>(); }

    void init()
    {
        m_work = m_home->path() + QStringLiteral("/work-") +
                 QString::fromLatin1(QTest::currentTestFunction());
        if (const char *tag = QTest::currentDataTag())
            m_work += u'-' + QString::number(qHash(QString::fromUtf8(tag)));
        QDir(m_work).removeRecursively();
        QDir().mkpath(m_work);
        useSvgo(realSvgo);
    }

    // ---- argument lists ------------------------------------------------------------------------

    void fileModeArguments_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("withConfig");
        QTest::newRow("overwrite on with a folder set: no -o") << true << true << true;
        QTest::newRow("overwrite off without a folder: no -o") << false << false << false;
        QTest::newRow("overwrite off with a folder: -o and the folder") << false << true << true;
        QTest::newRow("no configuration file: no --config") << false << true << false;
    }

    void fileModeArguments()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, withFolder);
        QFETCH(bool, withConfig);
        useSvgo(recordingStub());
        const QString a = input(QStringLiteral("a.svg"));
        const QString b = input(QStringLiteral("my ícon b.svg"));
        const QString folder = m_work + QStringLiteral("/out");
        const QString config = m_work + QStringLiteral("/cfg/svgo.config.mjs");

        Profile profile = Profile::makeDefault();
        profile.overwrite = overwrite;
        if (withFolder)
            profile.outputFolder = QUrl::fromLocalFile(folder);
        if (withConfig)
            profile.svgoConfigFile = QUrl::fromLocalFile(config);

        const OptimizationResult result = Optimizer::shared().run({fileAt(a), fileAt(b)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QVERIFY(!result.text);

        QStringList expected{QStringLiteral("-i"), a, b};
        if (!overwrite && withFolder)
            expected << QStringLiteral("-o") << folder + u'/';
        if (withConfig)
            expected << QStringLiteral("--config") << config;
        QCOMPARE(recordedRuns(), QList<QStringList>{expected});
    }

    void textModeArgumentsPerFile()
    {
        useSvgo(recordingStub());
        const QString a = input(QStringLiteral("a b ü.svg"));
        Profile profile = textProfile();
        profile.svgoConfigFile = QUrl::fromLocalFile(QStringLiteral("/cfg/x.js"));
        // In text mode the output folder plays no part.
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(m_work + QStringLiteral("/unused"));
        const OptimizationResult result = Optimizer::shared().run({fileAt(a)}, profile);
        QVERIFY(result.succeeded());
        const QStringList expected{"-i", a, "-o", "-", "--config", "/cfg/x.js"};
        QCOMPARE(recordedRuns(), QList<QStringList>{expected});
        QVERIFY(!QFileInfo::exists(m_work + QStringLiteral("/unused")));
    }

    void svgoPathIsReadAtEveryRun()
    {
        const QString first = recordingStub();
        useSvgo(first);
        const QString a = input(QStringLiteral("a.svg"));
        QVERIFY(Optimizer::shared().run({fileAt(a)}, Profile::makeDefault()).succeeded());
        useSvgo(stub(QStringLiteral("failing"), "exit 9\n"));
        const OptimizationResult second =
            Optimizer::shared().run({fileAt(a)}, Profile::makeDefault());
        QCOMPARE(second.failures.size(), 1);
        QCOMPARE(second.failures.first().exitStatus, 9);
        QCOMPARE(recordedRuns().size(), 1);
    }

    // ---- text mode against the real svgo --------------------------------------------------------

    void textModeMatchesSvgo_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain icon") << "icon.svg" << true;
        QTest::newRow("space and non-ASCII letter in the name") << "my ícon.svg" << true;
        QTest::newRow("large file") << "large.svg" << true;
        QTest::newRow("invalid svg") << "invalid.svg" << false;
    }

    void textModeMatchesSvgo()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, valid);
        QString path;
        if (fixture == u"large.svg")
            path = input(fixture, largeSvg());
        else if (fixture == u"my ícon.svg")
            path = input(fixture, readAll(dataPath(QStringLiteral("icon.svg"))));
        else
            path = input(fixture, readAll(dataPath(fixture)));

        const QByteArray expected = directSvgoOutput(path);
        if (fixture == u"large.svg")
            QVERIFY2(expected.size() > 1024 * 1024, "the large fixture prints more than 1 MiB");
        QCOMPARE(expected.isEmpty(), !valid);

        const OptimizationResult result = Optimizer::shared().run({fileAt(path)}, textProfile());
        QVERIFY(result.text);
        QCOMPARE(result.text->toUtf8(), expected);
        if (valid) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        } else {
            QCOMPARE(result.failures.size(), 1);
            const OptimizationFailure &failure = result.failures.first();
            QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
            QCOMPARE(failure.exitStatus, 1);
            QCOMPARE(failure.position, std::optional<qint64>(0));
            QVERIFY2(failure.detail.contains(QStringLiteral("SvgoParserError")),
                     qPrintable(failure.detail));
        }
    }

    void textModeJoinsResultsInInputOrder()
    {
        const QString icon =
            input(QStringLiteral("icon.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        const QString bad =
            input(QStringLiteral("invalid.svg"), readAll(dataPath(QStringLiteral("invalid.svg"))));
        Profile profile = textProfile();
        profile.prettyPrint = true;
        profile.wrapIndividual = true;
        profile.wrapIndividualPrefix = QStringLiteral("<item>");
        profile.wrapIndividualSuffix = QStringLiteral("</item>");
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(icon), fileAt(bad), fileAt(icon)}, profile);
        const QString one = QString::fromUtf8(directSvgoOutput(icon));
        const QString item = QStringLiteral("<item>\r\n\t") + one + QStringLiteral("\r\n</item>");
        const QString empty = QStringLiteral("<item>\r\n\t\r\n</item>");
        QCOMPARE(*result.text,
                 item + QStringLiteral("\r\n") + empty + QStringLiteral("\r\n") + item);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().position, std::optional<qint64>(1));
        QCOMPARE(result.failures.first().paths, QStringList{bad});
    }

    // ---- stubs that force the odd cases ---------------------------------------------------------

    void outOfOrderFinishKeepsInputOrder()
    {
        // The first file takes longest, the last one is quickest.
        useSvgo(stub(QStringLiteral("slow-svgo"),
                     "case \"$2\" in *one*) /bin/sleep 0.6;; *two*) /bin/sleep 0.3;; esac\n"
                     "printf '%s' \"$(basename \"$2\" .svg)\"\n"));
        const OptimizationResult result = Optimizer::shared().run(
            {fileAt(input(QStringLiteral("one.svg"))), fileAt(input(QStringLiteral("two.svg"))),
             fileAt(input(QStringLiteral("three.svg")))},
            textProfile());
        QCOMPARE(*result.text, QStringLiteral("onetwothree"));
    }

    void unusualOutput_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("invalid UTF-8 becomes replacement characters")
            << QByteArray("printf 'a\\377b\\300'\n") << QStringLiteral("a\uFFFDb\uFFFD") << true;
        QTest::newRow("prints nothing") << QByteArray("exit 0\n") << QString() << true;
        QTest::newRow("reads its standard input to the end")
            << QByteArray("/bin/cat\nprintf done\n") << QStringLiteral("done") << true;
        QTest::newRow("output is kept untrimmed")
            << QByteArray("printf ' x \\n\\n'\n") << QStringLiteral(" x \n\n") << true;
        QTest::newRow("prints then fails: the failed file contributes nothing")
            << QByteArray("printf 'partial'\necho boom >&2\nexit 3\n") << QString() << false;
    }

    void unusualOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, text);
        QFETCH(bool, succeeded);
        useSvgo(stub(QStringLiteral("odd-svgo"), script));
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(input(QStringLiteral("a.svg")))}, textProfile());
        QCOMPARE(*result.text, text);
        QCOMPARE(result.succeeded(), succeeded);
    }

    void failureIsReportedWithStatusAndStandardError_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::newRow("file mode") << OperationMode::File;
        QTest::newRow("text mode") << OperationMode::Text;
    }

    void failureIsReportedWithStatusAndStandardError()
    {
        QFETCH(OperationMode, mode);
        useSvgo(
            stub(QStringLiteral("failing-svgo"), "echo 'Error: cannot read file' >&2\nexit 3\n"));
        const QString a = input(QStringLiteral("a.svg"));
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run({fileAt(a)}, profile);
        QCOMPARE(result.failures.size(), 1);
        const OptimizationFailure &failure = result.failures.first();
        QCOMPARE(failure.kind, OptimizationFailure::Kind::ExitStatus);
        QCOMPARE(failure.exitStatus, 3);
        QCOMPARE(failure.detail, QStringLiteral("Error: cannot read file"));
        QCOMPARE(failure.paths, QStringList{a});
        QCOMPARE(failure.position.has_value(), mode == OperationMode::Text);
        QVERIFY(failure.message().contains(QStringLiteral("status 3")));
        QCOMPARE(output.lines().size(), 1);
    }

    void launchFailureOfTheEmptyDefaultPath_data()
    {
        QTest::addColumn<OperationMode>("mode");
        QTest::addColumn<int>("launches");
        QTest::newRow("file mode: one launch") << OperationMode::File << 1;
        QTest::newRow("text mode: one launch per file") << OperationMode::Text << 2;
    }

    void launchFailureOfTheEmptyDefaultPath()
    {
        QFETCH(OperationMode, mode);
        QFETCH(int, launches);
        Prefs::Keys::svgoExecutablePath().reset();
        QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QString());
        Profile profile = Profile::makeDefault();
        profile.mode = mode;
        profile.wrapIndividual = true;
        profile.wrapIndividualPrefix = QStringLiteral("[");
        profile.wrapIndividualSuffix = QStringLiteral("]");

        platform::Output::Capture output;
        auto calls = std::make_shared<Calls>();
        const platform::Task<OptimizationResult> task = Optimizer::shared().optimize(
            {fileAt(input(QStringLiteral("a.svg"))), fileAt(input(QStringLiteral("b.svg")))},
            profile, [calls](const OptimizationResult &result) {
                calls->result = result;
                ++calls->count;
            });
        const auto finished = task.waitFor(std::chrono::seconds(60));
        QVERIFY(finished && finished->hasValue());
        QCOMPARE(calls->count.load(), 1);
        QCOMPARE(calls->result.failures.size(), launches);
        for (const OptimizationFailure &failure : calls->result.failures)
            QCOMPARE(failure.kind, OptimizationFailure::Kind::LaunchFailed);
        QCOMPARE(output.lines().size(), launches);
        QCOMPARE(calls->result.text.has_value(), mode == OperationMode::Text);
        if (mode == OperationMode::Text)
            QCOMPARE(*calls->result.text, QStringLiteral("[][]"));
        QVERIFY(!calls->result.errorDescription().isEmpty());
    }

    void completionRunsOnceOffTheGuiThread()
    {
        useSvgo(recordingStub());
        auto calls = std::make_shared<Calls>();
        const platform::Task<OptimizationResult> task = Optimizer::shared().optimize(
            {fileAt(input(QStringLiteral("a.svg")))}, textProfile(),
            [calls](const OptimizationResult &result) {
                calls->result = result;
                calls->onGuiThread =
                    QThread::currentThread() == QCoreApplication::instance()->thread();
                ++calls->count;
            });
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 30000);
        QCOMPARE(calls->count.load(), 1);
        QVERIFY(!calls->onGuiThread.load());
        QCOMPARE(task.result()->value().text, calls->result.text);
    }

    void emptyListInFileModeStartsNoProcess()
    {
        useSvgo(recordingStub());
        auto calls = std::make_shared<Calls>();
        const auto task = Optimizer::shared().optimize({}, Profile::makeDefault(),
                                                       [calls](const OptimizationResult &result) {
                                                           calls->result = result;
                                                           ++calls->count;
                                                       });
        QVERIFY(task.waitFor(std::chrono::seconds(30)));
        QCOMPARE(calls->count.load(), 1);
        QVERIFY(calls->result.succeeded());
        QVERIFY(!calls->result.text);
        QVERIFY(recordedRuns().isEmpty());
    }

    void emptyListInTextModeGivesOnlyTheWrapper()
    {
        useSvgo(recordingStub());
        Profile profile = textProfile();
        profile.prettyPrint = true;
        profile.wrapOutput = true;
        profile.wrapOutputPrefix = QStringLiteral("P");
        profile.wrapOutputSuffix = QStringLiteral("Q");
        const OptimizationResult result = Optimizer::shared().run({}, profile);
        QCOMPARE(*result.text, QStringLiteral("P\r\n\r\nQ"));
        QVERIFY(recordedRuns().isEmpty());
    }

    void textModeRunsBoundedButParallel_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("one run") << 1;
        QTest::newRow("two runs at once share the bound") << 2;
    }

    void textModeRunsBoundedButParallel()
    {
        QFETCH(int, runs);
        const int bound = Optimizer::maximumConcurrentProcesses();
        QCOMPARE(bound, std::max(1, QThread::idealThreadCount()));
        const QString running = m_work + QStringLiteral("/running");
        const QString log = m_work + QStringLiteral("/concurrency.log");
        QDir().mkpath(running);
        useSvgo(stub(QStringLiteral("counting-svgo"), QStringLiteral("mkdir '%1/'$$\n"
                                                                     "ls '%1' | wc -l >> '%2'\n"
                                                                     "/bin/sleep 0.2\n"
                                                                     "rmdir '%1/'$$\n"
                                                                     "printf x\n")
                                                          .arg(running, log)
                                                          .toUtf8()));
        QList<SVGFile> files;
        for (int i = 0; i < 3 * bound + 1; ++i)
            files.append(fileAt(input(QStringLiteral("f%1.svg").arg(i))));

        QList<platform::Task<OptimizationResult>> tasks;
        for (int run = 0; run < runs; ++run)
            tasks.append(Optimizer::shared().optimize(files, textProfile()));
        for (const auto &task : tasks) {
            const auto result = task.waitFor(std::chrono::minutes(2));
            QVERIFY(result && result->hasValue());
            QVERIFY(result->value().succeeded());
            QCOMPARE(*result->value().text, QString(files.size(), u'x'));
        }

        int peak = 0;
        const QList<QByteArray> counts = readAll(log).split('\n');
        for (const QByteArray &count : counts) {
            if (!count.trimmed().isEmpty())
                peak = std::max(peak, count.trimmed().toInt());
        }
        QVERIFY2(peak <= bound,
                 qPrintable(QStringLiteral("peak %1, bound %2").arg(peak).arg(bound)));
        if (bound > 1)
            QVERIFY2(peak > 1, "files still run in parallel");
    }

    // ---- the output folder in file mode ---------------------------------------------------------

    void outputFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder that does not exist yet, no trailing slash") << "missing";
        QTest::newRow("symbolic link to a folder") << "link";
    }

    void outputFolder()
    {
        QFETCH(QString, kind);
        const QByteArray icon = readAll(dataPath(QStringLiteral("icon.svg")));
        const QString a = input(QStringLiteral("a.svg"), icon);
        const QString b = input(QStringLiteral("b.svg"), icon);
        QString folder;
        QString written;
        if (kind == u"missing") {
            folder = m_work + QStringLiteral("/deep/new/out");
            written = folder;
        } else {
            written = m_work + QStringLiteral("/real-out");
            QDir().mkpath(written);
            folder = m_work + QStringLiteral("/link-out");
            QVERIFY(QFile::link(written, folder));
        }
        Profile profile = Profile::makeDefault();
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(folder);

        const OptimizationResult result = Optimizer::shared().run({fileAt(a), fileAt(b)}, profile);
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        // The inputs are untouched; each result lands in the folder under its own name.
        QCOMPARE(readAll(a), icon);
        QCOMPARE(readAll(b), icon);
        QVERIFY(QFileInfo(written).isDir());
        const QByteArray optimized = directSvgoOutput(a);
        QCOMPARE(readAll(written + QStringLiteral("/a.svg")), optimized);
        QCOMPARE(readAll(written + QStringLiteral("/b.svg")), optimized);
        if (kind == u"link")
            QVERIFY(QFileInfo(folder).isSymLink());
    }

    void outputFolderThatCannotBeCreatedStartsNoSvgo()
    {
        useSvgo(recordingStub());
        const QString blocker = input(QStringLiteral("a-file"));
        const QString a = input(QStringLiteral("a.svg"));
        Profile profile = Profile::makeDefault();
        profile.overwrite = false;
        profile.outputFolder = QUrl::fromLocalFile(blocker + QStringLiteral("/out"));
        platform::Output::Capture output;
        const OptimizationResult result = Optimizer::shared().run({fileAt(a)}, profile);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().kind, OptimizationFailure::Kind::OutputFolder);
        QVERIFY(recordedRuns().isEmpty());
        QCOMPARE(output.lines().size(), 1);
    }

    void fileModeOverwritesInPlace()
    {
        const QString a =
            input(QStringLiteral("in place ü.svg"), readAll(dataPath(QStringLiteral("icon.svg"))));
        const QByteArray expected = directSvgoOutput(a);
        const OptimizationResult result =
            Optimizer::shared().run({fileAt(a)}, Profile::makeDefault());
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription()));
        QCOMPARE(readAll(a), expected);
    }
};

QTEST_GUILESS_MAIN(TestOptimizer)
#include "tst_optimizer.moc"
