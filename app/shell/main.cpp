#include "app/shell/AppIdentity.h"
#include "app/shell/Application.h"
#include "app/shell/MainWindow.h"

#include "app/settings/ApplicationSettings.h"

#include "app/core/Optimizer.h"

#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Under a file size limit (ulimit -f), a write past it fails with "File too large" and is
    // reported like any other failed write, instead of the kernel's SIGXFSZ ending the program
    // with its files half written.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    quorvane::shell::applyApplicationIdentity();
    // First used here, with the application in place: the optimizer ties its shutdown to the
    // application's quit only when it is created after the application.
    Optimizer::shared();
    Optimizer::removeLeftoversOfEarlierRuns();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Optimizes SVG files with svgo."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption smokeTest(
        QStringLiteral("smoke-test"),
        QStringLiteral("Builds the main window, waits until it is shown, and exits."));
    parser.addOption(smokeTest);
    parser.process(app);
    const bool smoke = parser.isSet(smokeTest);

    quorvane::shell::Application application({/*startUpdater=*/!smoke});
    settings::installInto(application);
    application.launch();

    if (smoke) {
        // Turn the event loop until the main window is shown and laid out, then end.
        const platform::ui::Scene *scene =
            application.registry()->scene(quorvane::shell::Application::mainWindowId());
        QElapsedTimer clock;
        clock.start();
        bool shown = false;
        while (!shown && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const QWidget *window =
                scene && !scene->windows().isEmpty() ? scene->windows().first() : nullptr;
            shown = window && window->isVisible() && !window->size().isEmpty();
        }
        if (!shown)
            std::fprintf(stderr, "quorvane: the main window did not appear\n");
        return shown ? 0 : 1;
    }
    return app.exec();
}
