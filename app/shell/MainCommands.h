#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class AppUpdatesViewModel;
class QAction;
class QKeySequence;
class QWidget;
class QMainWindow;
class QMenu;

namespace updater {
class StandardUpdaterController;
}

namespace quorvane::shell {

class AppState;
class MainWindow;
class ProfileMenu;

/**
 * The menu bar of a main window:
 * - File: "New Window" (Ctrl+N), "Add Files…" (Ctrl+O, this window's importer), the "Profile"
 *   submenu, "Settings…", "Close Window" and "Quit";
 * - View: "Toggle Inspector";
 * - Help: the svgo documentation, the maker's website, "Send Feedback", "Check for Updates…"
 *   (enabled while the updater can check) and "About Quorvane".
 * Each main window carries its own menu bar, so its commands act on that window.
 */
class MainCommands final : public QObject
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> openAbout;
        std::function<void()> openSettings;
        std::function<void()> openMainWindow;
    };

    /// Builds the menus on `window`'s menu bar. `updaterController` may be null (no updater).
    MainCommands(MainWindow *window, AppState *state,
                 updater::StandardUpdaterController *updaterController, Actions actions);
    ~MainCommands() override;

    QAction *newWindowAction() const { return m_newWindow; }
    QAction *addFilesAction() const { return m_addFiles; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction *aboutAction() const { return m_about; }
    QAction *settingsAction() const { return m_settings; }
    ProfileMenu *profileMenu() const { return m_profileMenu; }
    QMenu *helpMenu() const { return m_help; }

    /// "New Window" (Ctrl+N): opens a new main window. Owned by `window`; windows without a menu
    /// bar carry it as a window action, so that a main window can always be had.
    static QAction *makeNewWindowAction(QWidget *window, std::function<void()> openMainWindow);
    /// "Close Window" (Ctrl+W) for `window`, owned by it.
    static QAction *makeCloseWindowAction(QWidget *window);
    /// "Quit" (Ctrl+Q): closes every window, then ends the application. Owned by `window`.
    static QAction *makeQuitAction(QWidget *window);
    /// Closes every window, then ends the application, even where a window refuses to close.
    static void quit();
    /// Makes Quit's keys quit from every window of the application, at any time: also from a
    /// sheet or dialog that blocks the window whose menu holds "Quit", and from windows without
    /// a menu. Installed once per application.
    static void installQuitFromEveryWindow();
    /// The shortcuts of "Settings…": the platform's, or Ctrl+, where the platform has none.
    static QList<QKeySequence> settingsShortcuts();
    /// The shortcuts of "Quit": the platform's, or Ctrl+Q where the platform has none.
    static QList<QKeySequence> quitShortcuts();

    /// The update item's text: "Check for Updates…" with the channel's badge, if any.
    static QString checkForUpdatesTitle(const QString &badge);

private:
    void refreshUpdateItem();

    QPointer<MainWindow> m_window;
    QAction *m_newWindow = nullptr;
    QAction *m_addFiles = nullptr;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_about = nullptr;
    QAction *m_settings = nullptr;
    ProfileMenu *m_profileMenu = nullptr;
    QMenu *m_help = nullptr;
    AppUpdatesViewModel *m_updatesViewModel = nullptr;
};

} // namespace quorvane::shell
