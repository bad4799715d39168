// The optimizer when the application quits. A test executable of its own: once the application
// has quit, the optimizer refuses every run for the rest of the process.

#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "SvgFixtures.h"
#include "SvgoTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

using namespace testsupport;
using namespace svgotest;
using namespace std::chrono_literals;

namespace {

QByteArray checksum(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

} // namespace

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

        // A file-mode run of the real svgo into an output folder, well under way.
        Prefs::Keys::svgoExecutablePath().set(realSvgo());
        QRandomGenerator random(3);
        QList<SVGFile> drawings;
        QList<QByteArray> before;
        for (int i = 0; i < 8; ++i) {
            drawings.append(fileAt(input(QStringLiteral("drawing %1.svg").arg(i),
                                         svgfixtures::drawing(random, 6000))));
            before.append(checksum(drawings.last().url.toLocalFile()));
        }
        Profile files = Profile::makeDefault();
        files.overwrite = false;
        files.outputFolder = QUrl::fromLocalFile(m_work + QStringLiteral("/out"));
        auto fileCalls = std::make_shared<Calls>();
        const auto fileRun = Optimizer::shared().optimize(drawings, files, recordInto(fileCalls));
        QTRY_VERIFY_WITH_TIMEOUT(svgoChildren().size() == 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(busiestChild().second >= 1.0, 60000);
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

        // Both runs ended as cancelled, each with its completion called once.
        for (const auto &[task, calls, count] : {std::tuple{textRun, textCalls, icons.size()},
                                                 std::tuple{fileRun, fileCalls, drawings.size()}}) {
            QVERIFY(task.waitFor(10s));
            QCOMPARE(calls->count.load(), 1);
            qsizetype covered = 0;
            for (const OptimizationFailure &failure : calls->result.failures) {
                QCOMPARE(failure.kind, OptimizationFailure::Kind::Cancelled);
                covered += failure.paths.size();
            }
            QCOMPARE(covered, count);
        }
        for (qsizetype i = 0; i < drawings.size(); ++i)
            QCOMPARE(checksum(drawings.at(i).url.toLocalFile()), before.at(i));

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
