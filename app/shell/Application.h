#pragma once

#include "platform/updater/StandardUpdaterController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;
class UpdaterControllerDelegate;

namespace platform::ui {
class WindowRegistry;
}
namespace umbrisk::bridge {
class KitBridge;
}

namespace quorvane::shell {

class AppState;
class MainWindow;

/**
 * The application: its shared state, its scenes and its updater, created once for the run.
 *
 * Scenes: the main windows ("MainWindow", 1000 × 600, centred, one at launch), the text output
 * windows ("TextOutputWindow", 800 × 400, a new one for every result), the single About window
 * ("aboutWindow") and the Settings window, whose content the entry installs
 * (`setSettingsContent`) with the svgo setup sheet (`AppState::setSetupSheetFactory`), since
 * those views live in a library of their own.
 *
 * Every window offers "New Window" (Ctrl+N): a new main window shares the working profile and
 * has its own files.
 *
 * The updater starts at once, with the application's update-channel delegate. Shift+F10 opens the
 * focused control's context menu in every window, as the Menu key does.
 */
class Application final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        /// Creates and starts the software updater. Tests leave it off.
        bool startUpdater = true;
    };

    explicit Application(Options options, QObject *parent = nullptr);
    ~Application() override;

    AppState *state() const { return m_state; }
    platform::ui::WindowRegistry *registry() const { return m_registry; }
    updater::StandardUpdaterController *updaterController() const { return m_updaterController; }

    /// The Settings window's content (built on every opening of the window).
    void setSettingsContent(std::function<QWidget *()> content);

    /// Opens the windows presented at launch: one main window.
    void launch();

    /// Opens a new main window.
    MainWindow *openMainWindow();
    /// Opens a new output window for `text`, also when another shows the same text.
    QWidget *openTextOutput(const QString &text);
    /// Opens the About window, or brings the open one forward.
    QWidget *openAbout();
    /// Opens the Settings window on the tab the application state names.
    QWidget *openSettings();

    static QString mainWindowId();
    static QString textOutputWindowId();
    static QString aboutWindowId();

private:
    QWidget *makeMainWindow();
    void offerNewWindow(QWidget *window);

    AppState *m_state;
    platform::ui::WindowRegistry *m_registry;
    std::unique_ptr<umbrisk::bridge::KitBridge> m_kitBridge;
    std::unique_ptr<UpdaterControllerDelegate> m_updaterDelegate;
    QPointer<updater::StandardUpdaterController> m_updaterController;
    std::function<QWidget *()> m_settingsContent;
};

} // namespace quorvane::shell
