// "Optimize" in text mode through the application, from the press of the button to the output
// window shown with its text, beside the optimizer alone on the same files; and the longest
// stall of the GUI event loop while the application runs it.
//
// Removing 10,000 selected rows from a main window's file table, beside a table view over a
// standard item model that removes the same selection's ranges with removeRows.
//
// 200 small drawings whose joined result is about 4 MB. Both sides run after a short warm-up
// run, so that neither pays alone for node's first start.

#include "SvgFixtures.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"
#include "app/shell/FileIntake.h"
#include "app/shell/FileListModel.h"
#include "app/shell/Inspector.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TextOutputWindow.h"

#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int fileCount = 200;
constexpr int pathsPerFile = 350; // about 20 KB of output each: 4 MB joined

Profile textProfile()
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    return p;
}

struct OursRun
{
    double milliseconds = 0;
    double worstStall = 0;
    /// The worst stall before the output window began to open: the run itself.
    double worstStallWhileRunning = 0;
    /// From the run's result to the output window shown with its text.
    double opening = 0;
    qsizetype textSize = 0;
};

OursRun runOurs(quorvane::shell::Application &app, const QList<SVGFile> &files)
{
    quorvane::shell::MainWindow *window = app.openMainWindow();
    (void)QTest::qWaitForWindowExposed(window);
    window->model()->setFiles(files);
    app.state()->profile().set(textProfile());
    platform::ui::Scene *outputs =
        app.registry()->scene(quorvane::shell::Application::textOutputWindowId());
    const qsizetype before = outputs->windows().size();

    QElapsedTimer stallClock;
    qint64 last = 0;
    qint64 worst = 0;
    qint64 worstWhileRunning = 0;
    bool opening = false;
    QTimer tick;
    tick.setInterval(5);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = stallClock.nsecsElapsed() / 1000;
        worst = std::max(worst, now - last - 5000);
        if (!opening)
            worstWhileRunning = worst;
        last = now;
    });

    QElapsedTimer clock;
    clock.start();
    stallClock.start();
    tick.start();
    qint64 finishedAt = 0;
    QObject::connect(window->inspector(), &quorvane::shell::Inspector::optimizationFinished,
                     [&opening, &finishedAt, &clock] {
                         opening = true;
                         finishedAt = clock.nsecsElapsed();
                     });
    window->inspector()->optimizeButton()->press();
    quorvane::shell::TextOutputWindow *output = nullptr;
    while (!output) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (outputs->windows().size() > before)
            output = qobject_cast<quorvane::shell::TextOutputWindow *>(outputs->windows().last());
    }
    (void)QTest::qWaitForWindowExposed(output);
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    tick.stop();
    OursRun run{elapsed, double(worst) / 1000.0, double(worstWhileRunning) / 1000.0,
                double(clock.nsecsElapsed() - finishedAt) / 1e6, output->text().size()};
    // Let the button finish its run before the window goes.
    while (window->inspector()->optimizeButton()->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    output->close();
    window->close();
    QCoreApplication::processEvents();
    return run;
}

double runPeer(const QList<SVGFile> &files)
{
    QElapsedTimer clock;
    clock.start();
    const OptimizationResult result = Optimizer::shared().run(files, textProfile());
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (!result.succeeded())
        std::fprintf(stderr, "bench: the optimizer failed: %s\n",
                     qPrintable(result.errorDescription()));
    return elapsed;
}

constexpr int rowCount = 10000;

QList<SVGFile> manyFiles()
{
    QList<SVGFile> files;
    files.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        files.append(quorvane::shell::FileIntake::makeFile(QUrl::fromLocalFile(
            QStringLiteral("/home/user/icons/set-%1/icon-%2.svg").arg(i / 100).arg(i))));
    return files;
}

/// Removing every row of a shown main window's table, selected, through its remove action,
/// until the table has been painted again.
double removeRowsOurs(quorvane::shell::Application &app, const QList<SVGFile> &files)
{
    quorvane::shell::MainWindow *window = app.openMainWindow();
    (void)QTest::qWaitForWindowExposed(window);
    window->model()->setFiles(files);
    window->table()->selectAll();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    window->removeSelectedFiles();
    QCoreApplication::processEvents();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (!window->files().isEmpty())
        std::fprintf(stderr, "bench: %lld rows were left\n", qint64(window->files().size()));
    window->close();
    QCoreApplication::processEvents();
    return elapsed;
}

/// The same with a plain table view over a standard item model of the same rows, removing the
/// selection's ranges from the last up with removeRows.
double removeRowsPeer(const QList<SVGFile> &files)
{
    QStandardItemModel model(0, 2);
    for (const SVGFile &file : files)
        model.appendRow({new QStandardItem(file.fileName), new QStandardItem(file.id)});
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.resize(1000, 600);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    view.selectAll();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    QItemSelection selection = view.selectionModel()->selection();
    std::sort(selection.begin(), selection.end(),
              [](const QItemSelectionRange &a, const QItemSelectionRange &b) {
                  return a.top() > b.top();
              });
    for (const QItemSelectionRange &range : selection)
        model.removeRows(range.top(), range.height());
    QCoreApplication::processEvents();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (model.rowCount() != 0)
        std::fprintf(stderr, "bench: the peer left %d rows\n", model.rowCount());
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QApplication qapp(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    const QString svgo = QStandardPaths::findExecutable(QStringLiteral("svgo"));
    if (svgo.isEmpty()) {
        std::fprintf(stderr, "bench: svgo is not installed\n");
        return 1;
    }
    Prefs::Keys::svgoExecutablePath().set(svgo);

    QTemporaryDir dir;
    QRandomGenerator random(7);
    QList<SVGFile> files;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("icon%1.svg").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(svgfixtures::drawing(random, pathsPerFile));
        file.close();
        files.append(quorvane::shell::FileIntake::makeFile(QUrl::fromLocalFile(path)));
    }

    quorvane::shell::Application app({/*startUpdater=*/false});
    // Warm both paths (svgo's first start reads node's modules from disk).
    runPeer(files.mid(0, 4));

    // Two rounds, each side in turn, and the best of each: a busy machine slows single runs
    // by more than the difference looked for.
    double peer = 1e12;
    OursRun ours;
    ours.milliseconds = 1e12;
    double worstStall = 0;
    for (int round = 0; round < 2; ++round) {
        peer = std::min(peer, runPeer(files));
        const OursRun run = runOurs(app, files);
        worstStall = std::max(worstStall, run.worstStall);
        if (run.milliseconds < ours.milliseconds)
            ours = run;
    }
    std::printf("BENCH optimize_to_window_text ours_ms=%.1f peer_ms=%.1f ratio=%.3f\n",
                ours.milliseconds, peer, ours.milliseconds / peer);
    std::printf("BENCH gui_stall_during_optimize ours_ms=%.1f\n", worstStall);

    // Where the time goes after the result: opening an output window with a text of that size.
    {
        const QString text(int(ours.textSize), u'x');
        QElapsedTimer clock;
        clock.start();
        QWidget *window = app.openTextOutput(text);
        (void)QTest::qWaitForWindowExposed(window);
        QCoreApplication::processEvents();
        std::fprintf(stderr, "bench: an output window with %.2f MB opened and shown in %.1f ms\n",
                     double(text.size()) / 1e6, double(clock.nsecsElapsed()) / 1e6);
        window->close();
        QCoreApplication::processEvents();
    }

    const QList<SVGFile> rows = manyFiles();
    // Best of three each: the machine may be busy with other work.
    double oursRemove = 1e12;
    double peerRemove = 1e12;
    for (int i = 0; i < 3; ++i) {
        oursRemove = std::min(oursRemove, removeRowsOurs(app, rows));
        peerRemove = std::min(peerRemove, removeRowsPeer(rows));
    }
    std::printf("BENCH remove_10k_rows ours_ms=%.1f peer_ms=%.1f ratio=%.3f\n", oursRemove,
                peerRemove, oursRemove / peerRemove);
    std::fprintf(stderr,
                 "bench: %d files, %.2f MB of text in the window; worst stall while svgo ran "
                 "%.1f ms, the rest while the window opened with the text; %.1f ms from the "
                 "result to the window shown\n",
                 fileCount, double(ours.textSize) / 1e6, ours.worstStallWhileRunning, ours.opening);
    return 0;
}
