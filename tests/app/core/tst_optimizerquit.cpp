// The optimizer when the application quits. A test executable of its own: once the application
// has quit, the optimizer refuses every run for the rest of the process.

#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "SvgFixtures.h"
#include "SvgoTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <memory>

using namespace testsupport;
using namespace svgotest;
using namespace std::chrono_literals;

class TestOptimizerQuit : public QObject
{
    Q_OBJECT

    std::unique_ptr<IsolatedHome> m_home;
    QString m_work;
    QString m_temp;

    QString input(const QString &name, const QByteArray &content)
    {
        const QString path = m_work + QStringLiteral("/in/") + name;
        writeFile(path, content);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<IsolatedHome>();
        m_work = m_home->path() + QStringLiteral("/work");
        m_temp = m_home->path() + QStringLiteral("/tmp");
        QDir().mkpath(m_temp);
        qputenv("TMPDIR", m_temp.toUtf8());
        // Text mode's private folders go to the user's runtime folder, private as it must be.
        QFile::setPermissions(m_temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_temp.toUtf8());
    }

    void quittingStopsEveryRunAndRefusesNewOnes()
    {
        // A text-mode batch on a svgo that never ends, with a child of its own.
        const QString sleeps = m_work + QStringLiteral("/sleeps");
        QDir().mkpath(sleeps);
        const QString hanging = m_work + QStringLiteral("/stubs/hanging-svgo");
        QVERIFY(writeScript(hanging, hang(sleeps)));
        Prefs::Keys::svgoExecutablePath().set(hanging);
        Profile text = Profile::makeDefault();
        text.mode = OperationMode::Text;
        const QList<SVGFile> icons{fileAt(input(QStringLiteral("a.svg"), "<svg/>")),
                                   fileAt(input(QStringLiteral("b.svg"), "<svg/>"))};
        auto textCalls = std::make_shared<Calls>();
        const auto textRun = Optimizer::shared().optimize(icons, text, recordInto(textCalls));
        QTRY_VERIFY_WITH_TIMEOUT(!notedPids(sleeps).isEmpty(), 30000);

        // Two file-mode runs of the real svgo over files of several megabytes, one in place and
        // one into an output folder that holds earlier outputs, with what svgo makes of each
        // content.
        Prefs::Keys::svgoExecutablePath().set(realSvgo());
        QRandomGenerator random(3);
        QList<QByteArray> contents;
        QList<QByteArray> optimized;
        for (int k = 0; k < 2; ++k) {
            contents.append(svgfixtures::imageDrawing(random, 3 * 1024 * 1024));
            const QString reference =
                input(QStringLiteral("reference %1.svg").arg(k), contents.last());
            QProcess svgo;
            svgo.setStandardInputFile(QProcess::nullDevice());
            svgo.start(realSvgo(), {QStringLiteral("-i"), reference, QStringLiteral("-o"),
                                    QStringLiteral("-")});
            QVERIFY(svgo.waitForFinished(300000));
            optimized.append(svgo.readAllStandardOutput());
            QVERIFY(optimized.last().size() > 2 * 1024 * 1024);
        }
        const QString out = m_work + QStringLiteral("/out");
        QList<SVGFile> inPlace;
        QList<SVGFile> intoFolder;
        QStringList outputs;
        for (int i = 0; i < 6; ++i) {
            inPlace.append(
                fileAt(input(QStringLiteral("in place/image %1.svg").arg(i), contents.at(i % 2))));
            intoFolder.append(fileAt(
                input(QStringLiteral("into folder/image %1.svg").arg(i), contents.at(i % 2))));
            outputs.append(out + QStringLiteral("/image %1.svg").arg(i));
            QVERIFY(writeFile(outputs.last(), "<svg>earlier</svg>"));
        }
        Profile files = Profile::makeDefault();
        files.overwrite = false;
        files.outputFolder = QUrl::fromLocalFile(out);

        // The files were written a moment ago; what is written from now on is svgo's.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >
                                     QFileInfo(outputs.last()).lastModified().addMSecs(10),
                                 5000);
        const QDateTime start = QDateTime::currentDateTime();
        auto inPlaceCalls = std::make_shared<Calls>();
        const auto inPlaceRun =
            Optimizer::shared().optimize(inPlace, Profile::makeDefault(), recordInto(inPlaceCalls));
        auto folderCalls = std::make_shared<Calls>();
        const auto folderRun =
            Optimizer::shared().optimize(intoFolder, files, recordInto(folderCalls));
        QTRY_VERIFY_WITH_TIMEOUT(svgoChildren().size() >= 3, 30000);
        // The moment svgo begins writing a result, which takes it a while for a file this large.
        QTRY_VERIFY_WITH_TIMEOUT(fileWrittenUnder(m_work + QStringLiteral("/in"), start) ||
                                     fileWrittenUnder(out, start),
                                 120000);
        const QList<pid_t> running = svgoChildren() + notedPids(sleeps);

        // The application quits while both run.
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(Optimizer::shared().isShutDown());

        // By the time the quit is over, no svgo is left and no temporary folder of ours.
        for (const pid_t pid : running)
            QTRY_VERIFY_WITH_TIMEOUT(processIsGone(pid), 5000);
        QCOMPARE(svgoChildren(), QList<pid_t>());
        QCOMPARE(ourTemporaryFolders(m_temp), QStringList());

        // Every run ended, each with its completion called once; what svgo had not finished is
        // reported as cancelled, and left as it was.
        for (const auto &[task, calls] :
             {std::pair{textRun, textCalls}, std::pair{inPlaceRun, inPlaceCalls},
              std::pair{folderRun, folderCalls}}) {
            QVERIFY(task.waitFor(10s));
            QCOMPARE(calls->count.load(), 1);
            for (const OptimizationFailure &failure : calls->result.failures)
                QCOMPARE(failure.kind, OptimizationFailure::Kind::Cancelled);
        }
        QCOMPARE(textCalls->result.failures.size(), 1);
        QCOMPARE(textCalls->result.failures.first().paths.size(), icons.size());
        // Each file is whole: svgo's output where it had finished, else what was there.
        QSet<QString> unfinished;
        for (const OptimizationFailure &failure :
             inPlaceCalls->result.failures + folderCalls->result.failures) {
            QVERIFY2(failure.message().contains(QStringLiteral("left unchanged")) ||
                         failure.message().contains(QStringLiteral("nothing was written")),
                     qPrintable(failure.message()));
            for (const QString &path : failure.paths)
                unfinished.insert(path);
        }
        for (qsizetype i = 0; i < inPlace.size(); ++i) {
            const QString path = inPlace.at(i).url.toLocalFile();
            QCOMPARE(readAll(path),
                     unfinished.contains(path) ? contents.at(i % 2) : optimized.at(i % 2));
            const QString input = intoFolder.at(i).url.toLocalFile();
            QCOMPARE(readAll(input), contents.at(i % 2));
            QCOMPARE(readAll(outputs.at(i)), unfinished.contains(input)
                                                 ? QByteArray("<svg>earlier</svg>")
                                                 : optimized.at(i % 2));
        }
        QCOMPARE(ourPrivateFoldersUnder(m_work), QStringList());

        // A run asked for afterwards starts no svgo and says why.
        const QString recording = m_work + QStringLiteral("/stubs/recording-svgo");
        const QString launched = m_work + QStringLiteral("/launched");
        QVERIFY(writeScript(recording, QStringLiteral("touch '%1'\n").arg(launched).toUtf8()));
        Prefs::Keys::svgoExecutablePath().set(recording);
        auto lateCalls = std::make_shared<Calls>();
        const auto late = Optimizer::shared().optimize(icons, text, recordInto(lateCalls));
        QVERIFY(late.waitFor(10s));
        QCOMPARE(lateCalls->count.load(), 1);
        QCOMPARE(lateCalls->result.failures.size(), 1);
        const OptimizationFailure &refused = lateCalls->result.failures.first();
        QCOMPARE(refused.kind, OptimizationFailure::Kind::Cancelled);
        QCOMPARE(refused.paths.size(), icons.size());
        QCOMPARE(refused.detail, QStringLiteral("the application is quitting"));
        QCOMPARE(*lateCalls->result.text, QString());
        QVERIFY(!QFileInfo::exists(launched));
    }
};

QTEST_GUILESS_MAIN(TestOptimizerQuit)
#include "tst_optimizerquit.moc"
