/*
 * Fills a main window's menu bar and supplies the actions and key bindings that other windows can
 * share. Menu items either call the window directly, run a callback handed in by the caller, or
 * open a web page. The update item follows the updater's readiness while its title is recomputed
 * from the stored channel. Quitting has two entrances, the menu action and an application-wide key
 * handler, and both end in the same static function, so they behave alike.
 */
#include "app/shell/MainCommands.h"

#include "app/shell/AppState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ProfileMenu.h"

#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/updates/AppUpdatesViewModel.h"

#include "platform/ui/KeyPresses.h"
#include "platform/ui/UrlOpener.h"
#include "platform/updater/StandardUpdaterController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>

namespace quorvane::shell {

// Builds the menus in display order. Callbacks are copied into the connections and tested when
// triggered, so an empty one makes its item do nothing. The updater controller may be null, in
// which case the update item stays visible but disabled.
MainCommands::MainCommands(MainWindow *window, AppState *state,
                           updater::StandardUpdaterController *updaterController, Actions actions)
    : QObject(window), m_window(window)
{
    QMenuBar *bar = window->menuBar();

    QMenu *file = bar->addMenu(tr("&File"));
    m_newWindow = makeNewWindowAction(window, actions.openMainWindow);
    file->addAction(m_newWindow);
    file->addSeparator();
    m_addFiles = file->addAction(tr("Add Files…"), window, &MainWindow::presentFileImporter);
    m_addFiles->setShortcuts(QKeySequence::Open);
    file->addSeparator();
    m_profileMenu = new ProfileMenu(tr("Profile"), state, actions.openSettings, file);
    file->addMenu(m_profileMenu);
    file->addSeparator();
    m_settings = file->addAction(tr("Settings…"), this, [open = actions.openSettings] {
        if (open)
            open();
    });
    m_settings->setShortcuts(settingsShortcuts());
    // On macOS Qt moves items with this role, and those with the quit, about and
    // application-specific roles, into the application menu. The position given here counts on the
    // other platforms.
    m_settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    file->addAction(makeCloseWindowAction(window));
    file->addAction(makeQuitAction(window));

    QMenu *view = bar->addMenu(tr("&View"));
    view->addAction(window->toggleInspectorAction());

    m_help = bar->addMenu(tr("&Help"));
    m_help->addAction(tr("%1 Documentation").arg(svgoName()), this,
                      [] { platform::ui::UrlOpener::current().open(svgoDocumentationURL()); });
    m_help->addSeparator();
    m_help->addAction(tr("Zembrik Website"), this,
                      [] { platform::ui::UrlOpener::current().open(websiteURL()); });
    m_help->addAction(tr("Send Feedback"), this,
                      [] { platform::ui::UrlOpener::current().open(feedbackURL()); });
    m_help->addSeparator();
    m_checkForUpdates = m_help->addAction(checkForUpdatesTitle(QString()));
    m_checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
    m_checkForUpdates->setEnabled(false);
    if (updaterController) {
        m_updatesViewModel = new AppUpdatesViewModel(updaterController->updater(), this);
        // The signal reports only later changes, so the current value has to be read once here.
        m_checkForUpdates->setEnabled(m_updatesViewModel->canCheckForUpdates());
        connect(m_updatesViewModel, &AppUpdatesViewModel::canCheckForUpdatesChanged,
                m_checkForUpdates, &QAction::setEnabled);
        // The controller is not owned here and may be destroyed before the menu; the guarded
        // pointer then turns null and the click does nothing.
        QPointer<updater::StandardUpdaterController> controller(updaterController);
        connect(m_checkForUpdates, &QAction::triggered, this, [controller] {
            if (controller)
                controller->checkForUpdates();
        });
    }
    // Refreshing at each opening picks up a channel changed in the meantime, with no need to watch
    // the setting.
    connect(m_help, &QMenu::aboutToShow, this, &MainCommands::refreshUpdateItem);
    refreshUpdateItem();
    m_help->addSeparator();
    m_about = m_help->addAction(tr("About %1").arg(appName()), this, [open = actions.openAbout] {
        if (open)
            open();
    });
    m_about->setMenuRole(QAction::AboutRole);
}

MainCommands::~MainCommands() = default;

// The action is a child of the window and is deleted with it. Its shortcut works only once the
// action is added to a menu or widget, which is left to the caller.
QAction *MainCommands::makeNewWindowAction(QWidget *window, std::function<void()> openMainWindow)
{
    auto *action = new QAction(tr("New Window"), window);
    action->setShortcuts(QKeySequence::New);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, window, [open = std::move(openMainWindow)] {
        if (open)
            open();
    });
    return action;
}

QAction *MainCommands::makeCloseWindowAction(QWidget *window)
{
    auto *close = new QAction(tr("Close Window"), window);
    // Every binding of the platform, not only its first (Ctrl+F4 before Ctrl+W on some).
    close->setShortcuts(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, window, &QWidget::close);
    return close;
}

QAction *MainCommands::makeQuitAction(QWidget *window)
{
    auto *quit = new QAction(tr("Quit"), window);
    quit->setShortcuts(quitShortcuts());
    quit->setShortcutContext(Qt::WindowShortcut);
    quit->setMenuRole(QAction::QuitRole);
    // The qualified name is needed because the local variable hides the function of the same name.
    connect(quit, &QAction::triggered, qApp, [] { MainCommands::quit(); });
    return quit;
}

void MainCommands::quit()
{
    // The result is ignored: a window that refuses to close does not stop the quit request below
    // from being posted.
    QApplication::closeAllWindows();
    // Quit ends the application even with windows that do not close by themselves (the request
    // lets them know that the application quits). Posted, as `QCoreApplication::quit` does.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

void MainCommands::installQuitFromEveryWindow()
{
    // A window's "Quit" item takes its keys only while that window is active and not blocked: a
    // key press that arrives here was taken by no shortcut, so it is Quit pressed in a sheet, a
    // dialog or a window without the item.
    static QPointer<QObject> filter;
    // Repeated calls install nothing while the handler exists. If it is destroyed, the pointer
    // clears itself and a later call installs a new one.
    if (filter)
        return;
    filter = platform::ui::onEveryKeyPress([](QWidget *, const QKeyEvent *key) {
        // Holding the keys down would otherwise ask to quit again with each repeat.
        if (key->isAutoRepeat())
            return false;
        const QKeySequence pressed(key->keyCombination());
        // The match is exact, modifiers included: where Ctrl+Q is the only binding, Ctrl+Shift+Q
        // is left alone.
        if (!quitShortcuts().contains(pressed))
            return false;
        MainCommands::quit();
        return true;
    });
}

QList<QKeySequence> MainCommands::settingsShortcuts()
{
    // Some platforms define no standard key for this, and the list is then empty; Ctrl+comma fills
    // the gap.
    const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (!platform.isEmpty())
        return platform;
    return {QKeySequence(Qt::CTRL | Qt::Key_Comma)};
}

// Shared by the menu action and the key handler, so both answer to the same keys.
QList<QKeySequence> MainCommands::quitShortcuts()
{
    const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!platform.isEmpty())
        return platform;
    return {QKeySequence(Qt::CTRL | Qt::Key_Q)};
}

QString MainCommands::checkForUpdatesTitle(const QString &badge)
{
    const QString title = tr("Check for Updates…");
    // The badge stands in the item's trailing column.
    return badge.isEmpty() ? title : title + u'\t' + badge;
}

void MainCommands::refreshUpdateItem()
{
    m_checkForUpdates->setText(
        checkForUpdatesTitle(UpdateChannels::badge(Prefs::Keys::updateChannel().get())));
}

} // namespace quorvane::shell
