#include "app/shell/Application.h"

#include "app/shell/AboutWindow.h"
#include "app/shell/AppState.h"
#include "app/shell/MainCommands.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TextOutputWindow.h"

#include "app/core/Constants.h"
#include "app/updates/UpdaterControllerDelegate.h"

#include "platform/spelling/SpellChecker.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/WindowRegistry.h"
#include "platform/updater/StandardUpdaterController.h"
#include "umbrisk/bridge/KitBridge.h"

#include <QLabel>
#include <QThreadPool>

namespace quorvane::shell {

Application::Application(Options options, QObject *parent)
    : QObject(parent), m_state(new AppState(this)),
      m_registry(new platform::ui::WindowRegistry(this)),
      m_kitBridge(std::make_unique<umbrisk::bridge::KitBridge>(*m_registry))
{
    platform::ui::installKeyboardContextMenu();
    MainCommands::installQuitFromEveryWindow();
    // Every editor checks its spelling with the shared checker, and opening its dictionary takes
    // tens of milliseconds: opened here, off the GUI thread, it is ready before the first editor
    // (an output window, say) would otherwise freeze the windows while it loads.
    QThreadPool::globalInstance()->start([] { (void)spelling::SpellChecker::shared(); });
    if (options.startUpdater) {
        m_updaterDelegate = std::make_unique<UpdaterControllerDelegate>();
        m_updaterController =
            new updater::StandardUpdaterController(true, m_updaterDelegate.get(), this);
    }

    // Scene 1: Settings. Its content comes from the entry; until then it says so. The window
    // takes the size of the tab it shows.
    m_registry
        ->addSettings([this]() -> QWidget * {
            if (m_settingsContent)
                return m_settingsContent();
            return new QLabel(tr("Settings are not available."));
        })
        .setTitle(tr("Settings"))
        .setResizability(platform::ui::Resizability::ContentSize);

    // Scene 2: main windows.
    m_registry->addWindowGroup(mainWindowId(), [this] { return makeMainWindow(); })
        .setDefaultSize(QSize(1000, 600))
        .setCentered(true)
        .setTitle(appName())
        .setDefaultVisibility(platform::ui::Visibility::Visible);

    // Scene 3: one output window per result.
    m_registry
        ->addValueGroup<QString>(textOutputWindowId(),
                                 [](platform::ui::Binding<std::optional<QString>> value) {
                                     return new TextOutputWindow(std::move(value));
                                 })
        .setDefaultSize(QSize(800, 400))
        .setCentered(true)
        .setTitle(tr("Output"))
        .setDefaultVisibility(platform::ui::Visibility::Hidden);

    // Scene 4: About, at most once.
    m_registry->addWindow(aboutWindowId(), [] { return new AboutWindow; })
        .setTitle(tr("About %1").arg(appName()))
        .setResizability(platform::ui::Resizability::ContentSize)
        .setMinimizable(false)
        .setMovableByWindowBackground(true)
        .setDefaultVisibility(platform::ui::Visibility::Hidden);

    for (platform::ui::Scene *scene : m_registry->scenes())
        connect(scene, &platform::ui::Scene::windowOpened, this, &Application::offerNewWindow);
}

Application::~Application()
{
    // Windows go before the state and the bridge they use.
    const auto scenes = m_registry->scenes();
    for (platform::ui::Scene *scene : scenes) {
        for (QWidget *window : scene->windows())
            delete window;
    }
}

QString Application::mainWindowId()
{
    return QStringLiteral("MainWindow");
}

QString Application::textOutputWindowId()
{
    return QStringLiteral("TextOutputWindow");
}

QString Application::aboutWindowId()
{
    return QStringLiteral("aboutWindow");
}

void Application::setSettingsContent(std::function<QWidget *()> content)
{
    m_settingsContent = std::move(content);
}

void Application::launch()
{
    m_registry->launch();
}

QWidget *Application::makeMainWindow()
{
    // The actions may come after the application is gone (a run's result): they hold it weakly.
    const QPointer<Application> self(this);
    MainWindow::Actions actions;
    actions.openTextOutput = [self](const QString &text) {
        if (self)
            self->openTextOutput(text);
    };
    actions.openSettings = [self] {
        if (self)
            self->openSettings();
    };
    auto *window = new MainWindow(m_state, actions);
    MainCommands::Actions commands;
    commands.openAbout = [self] {
        if (self)
            self->openAbout();
    };
    commands.openSettings = actions.openSettings;
    commands.openMainWindow = [self] {
        if (self)
            self->openMainWindow();
    };
    new MainCommands(window, m_state, m_updaterController, commands);
    return window;
}

void Application::offerNewWindow(QWidget *window)
{
    // Main windows have it in their File menu; every other window gets its shortcut, so that a
    // main window can be had again after the last one closed.
    if (qobject_cast<MainWindow *>(window))
        return;
    const QPointer<Application> self(this);
    window->addAction(MainCommands::makeNewWindowAction(window, [self] {
        if (self)
            self->openMainWindow();
    }));
}

MainWindow *Application::openMainWindow()
{
    return qobject_cast<MainWindow *>(m_registry->openWindow(mainWindowId()));
}

QWidget *Application::openTextOutput(const QString &text)
{
    return m_registry->openWindow(textOutputWindowId(), QVariant::fromValue(text));
}

QWidget *Application::openAbout()
{
    return m_registry->openWindow(aboutWindowId());
}

QWidget *Application::openSettings()
{
    return m_registry->openSettings();
}

} // namespace quorvane::shell
