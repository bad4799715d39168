#include "app/shell/Application.h"
#include "app/shell/EntryPlaceholders.h"
#include "app/shell/MainWindow.h"

#include "app/core/Constants.h"
#include "BundleInfoGenerated.h"
#include "platform/ui/Assets.h"
#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationDomain(QStringLiteral("talvenor.com"));
    QApplication::setApplicationVersion(QString::fromLatin1(QUORVANE_VERSION_STRING));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.talvenor.Quorvane"));
    QApplication::setWindowIcon(platform::ui::ImageResource::appIcon().icon());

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
    quorvane::shell::placeholders::install(application);
    application.launch();

    if (smoke) {
        auto *window = application.registry()->scene(quorvane::shell::Application::mainWindowId());
        const bool shown = window && !window->windows().isEmpty();
        QTimer::singleShot(0, &app, [&app, shown] { app.exit(shown ? 0 : 1); });
    }
    return app.exec();
}
