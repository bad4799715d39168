/*
 * Runs the whole application with its settings installed and checks how the Settings window and
 * the setup sheet are reached from a main window. Each test gets a fresh Application and a found
 * svgo from init(), opens a main window, triggers an action or a key, and then looks for the
 * Settings window in the window registry. The tab choice travels through the application's state,
 * which the tests set beforehand and read back. Tests that need svgo missing, or an updater,
 * change the environment or rebuild the application before they open a window.
 */
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ProfileSettingsView.h"
#include "app/settings/SettingsView.h"
#include "app/settings/SetupView.h"
#include "app/settings/UpdatesSettingsView.h"

#include "SettingsTestSupport.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"
#include "app/shell/MainCommands.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ProfileEditor.h"
#include "app/shell/ProfileMenu.h"

#include "platform/ui/Sheet.h"
#include "platform/ui/WindowRegistry.h"
#include "platform/updater/StandardUserDriver.h"
#include "platform/updater/Updater.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

using quorvane::shell::Application;
using quorvane::shell::MainWindow;
using settings::SettingsView;
using settings::SetupView;

namespace {

constexpr int lookupBound = 20000;

} // namespace

/// The application with its Settings window and setup sheet installed, as the executable runs it.
class TestApplicationSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;
    std::unique_ptr<Application> m_app;

    // Gives null on failure instead of using QVERIFY, whose plain return only fits a void
    // function. Callers therefore check the result before they use it.
    MainWindow *openMainWindow()
    {
        MainWindow *window = m_app->openMainWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        window->activateWindow();
        return window;
    }

    // Looks through the windows of the settings scene and gives the first visible SettingsView. It
    // gives null while the scene or the window is missing or hidden, so callers can poll it until
    // the window is there.
    SettingsView *settingsWindow() const
    {
        const platform::ui::Scene *scene =
            m_app->registry()->scene(platform::ui::WindowRegistry::settingsId());
        if (!scene)
            return nullptr;
        for (QWidget *window : scene->windows()) {
            if (auto *view = qobject_cast<SettingsView *>(window); view && view->isVisible())
                return view;
        }
        return nullptr;
    }

    static QAction *editProfiles(MainWindow *window)
    {
        return window->profileMenu()->findAction(QStringLiteral("Edit Profiles"));
    }

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    void init()
    {
        // reset() also takes the svgo stub away, which setupSheetShowsWhenSvgoIsMissing relies on,
        // so it has to come before installSvgoStub().
        m_environment->reset();
        // A found svgo: no setup sheet stands in the way of the menus.
        QVERIFY(m_environment->installSvgoStub());
        // Options{false} builds the application without its updater. The test of the update check
        // builds its own with true.
        m_app = std::make_unique<Application>(Application::Options{false});
        settings::installInto(*m_app);
    }
    void cleanup() { m_app.reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void opensOnTheRightTab_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<SettingsTab>("chosenBefore");
        QTest::addColumn<SettingsTab>("expected");
        QTest::newRow("Settings… opens on General at first")
            << "shortcut" << SettingsTab::General << SettingsTab::General;
        // Settings… respects the earlier choice, so Advanced stays Advanced. The Edit Profiles
        // rows start from General and Updates and must end on Profiles, which shows that they
        // override the choice.
        QTest::newRow("Settings… keeps the tab chosen last")
            << "menu" << SettingsTab::Advanced << SettingsTab::Advanced;
        QTest::newRow("Edit Profiles opens on Profiles")
            << "edit profiles" << SettingsTab::General << SettingsTab::Profiles;
        QTest::newRow("Edit Profiles from the application menu opens on Profiles")
            << "menu edit profiles" << SettingsTab::Updates << SettingsTab::Profiles;
    }

    void opensOnTheRightTab()
    {
        QFETCH(QString, route);
        QFETCH(SettingsTab, chosenBefore);
        QFETCH(SettingsTab, expected);
        MainWindow *window = openMainWindow();
        QVERIFY(window);
        m_app->state()->selectedSettingsTab().set(chosenBefore);
        auto *commands = window->findChild<quorvane::shell::MainCommands *>();
        QVERIFY(commands);

        if (route == QLatin1String("shortcut")) {
            QVERIFY(commands->settingsAction()->shortcuts().contains(
                QKeySequence(Qt::CTRL | Qt::Key_Comma)));
            // Qt matches a window's shortcuts only while that window is active, so the key press
            // has to wait for the activation asked for in openMainWindow().
            QTRY_VERIFY(QApplication::activeWindow() == window);
            QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        } else if (route == QLatin1String("menu")) {
            commands->settingsAction()->trigger();
        } else if (route == QLatin1String("edit profiles")) {
            QAction *action = editProfiles(window);
            QVERIFY(action);
            action->trigger();
        } else {
            QAction *action = commands->profileMenu()->findAction(QStringLiteral("Edit Profiles"));
            QVERIFY(action);
            action->trigger();
        }

        SettingsView *view = nullptr;
        // The assignment is repeated at each poll, so view holds the window as soon as it appears.
        // The inner parentheses mark the assignment as intended.
        QTRY_VERIFY((view = settingsWindow()));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->currentTab(), expected);
        // The enum value is used as the page index, so the pages have to be added in the order of
        // SettingsTab.
        QCOMPARE(view->tabs()->currentWidget(), view->tabs()->widget(int(expected)));
        QCOMPARE(m_app->state()->selectedSettingsTab().get(), expected);
    }

    void editProfilesSwitchesAnOpenWindow()
    {
        MainWindow *window = openMainWindow();
        QVERIFY(window);
        auto *commands = window->findChild<quorvane::shell::MainCommands *>();
        QVERIFY(commands);
        commands->settingsAction()->trigger();
        SettingsView *view = nullptr;
        QTRY_VERIFY((view = settingsWindow()));
        QCOMPARE(view->currentTab(), SettingsTab::General);

        editProfiles(window)->trigger();
        // Compared without a wait: for a window that is already open, the action has to switch the
        // tab before trigger() returns.
        QCOMPARE(view->currentTab(), SettingsTab::Profiles);
        // One Settings window, brought forward rather than opened again.
        QCOMPARE(
            m_app->registry()->scene(platform::ui::WindowRegistry::settingsId())->windows().size(),
            1);
    }

    void profilesTabUsesTheApplicationsEditor()
    {
        MainWindow *window = openMainWindow();
        QVERIFY(window);
        editProfiles(window)->trigger();
        SettingsView *view = nullptr;
        QTRY_VERIFY((view = settingsWindow()));
        auto *editor = qobject_cast<quorvane::shell::ProfileEditor *>(view->profiles()->editor());
        QVERIFY(editor);
        QVERIFY(editor->allowsNameChange());
        QVERIFY(!editor->allowsSavingProfile());
        // The one editor of the application: the inspector's is of the same class.
        QVERIFY(window->findChild<quorvane::shell::ProfileEditor *>());
    }

    void setupSheetShowsWhenSvgoIsMissing()
    {
        // Takes away the svgo that init() installed. The application exists already, but its
        // lookup must still see the missing svgo, since the sheet comes up only after the main
        // window is open.
        m_environment->reset();
        MainWindow *window = openMainWindow();
        QVERIFY(window);
        SetupView *setup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((setup = window->findChild<SetupView *>()), lookupBound);
        platform::ui::Sheet *sheet = platform::ui::Sheet::enclosing(setup);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // The user may close it, and gets a window that works; Optimize then says svgo is missing.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!window->isSetupPresented());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void checkForUpdatesAnswersAlikeInTheMenuAndTheSettings()
    {
        // The application as it runs, with its updater: a build without a feed.
        m_app.reset();
        // The old application was destroyed first. Assigning over it would build the second one
        // while the first still existed.
        m_app = std::make_unique<Application>(Application::Options{true});
        settings::installInto(*m_app);
        updater::Updater *updater = m_app->updaterController()->updater();
        if (!updater->feedUrl().isEmpty())
            QSKIP("this build is configured with an update feed");
        auto *driver = dynamic_cast<updater::StandardUserDriver *>(updater->userDriver());
        QVERIFY(driver);
        MainWindow *window = openMainWindow();
        QVERIFY(window);
        auto *commands = window->findChild<quorvane::shell::MainCommands *>();
        QVERIFY(commands);

        // Help ▸ Check for Updates…
        QVERIFY(commands->checkForUpdatesAction()->isEnabled());
        commands->checkForUpdatesAction()->trigger();
        // The dialog is read right after trigger(), so showing it must not block. Its texts are
        // copied because closing deletes it; QPointer then turns null, which tells the test that
        // the next dialog is a new one.
        QPointer<QMessageBox> fromMenu = driver->dialog();
        QVERIFY(fromMenu);
        const QString text = fromMenu->text();
        const QString informativeText = fromMenu->informativeText();
        fromMenu->close();
        QTRY_VERIFY(!fromMenu);

        // Settings ▸ Updates ▸ Check for Updates
        m_app->state()->selectedSettingsTab().set(SettingsTab::Updates);
        commands->settingsAction()->trigger();
        SettingsView *view = nullptr;
        QTRY_VERIFY((view = settingsWindow()));
        settings::UpdatesSettingsView *updates = view->updates();
        QVERIFY(updates);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(updates->feedNote()->text(),
                 QStringLiteral("Update checks are off: no update feed is set for this build."));
        // The button stays on without a feed, since pressing it is how the user gets the
        // explanation.
        QVERIFY(updates->checkButton()->isEnabled());
        QTest::mouseClick(updates->checkButton(), Qt::LeftButton);
        QPointer<QMessageBox> fromSettings = driver->dialog();
        QVERIFY(fromSettings);
        QCOMPARE(fromSettings->text(), text);
        QCOMPARE(fromSettings->informativeText(), informativeText);

        // It cannot check, it never claims to be up to date, and it does not ask for a retry that
        // cannot help.
        QCOMPARE(text, QStringLiteral("Cannot check for updates: no update feed is set for this "
                                      "build."));
        QCOMPARE(informativeText,
                 QStringLiteral("Whether a newer version of Quorvane exists is not known."));
        delete fromSettings.data();
    }

    void noSetupSheetWhenSvgoIsFound()
    {
        MainWindow *window = openMainWindow();
        QVERIFY(window);
        // The lookup stores what it found into the empty path, and presents nothing.
        QTRY_COMPARE_WITH_TIMEOUT(Prefs::Keys::svgoExecutablePath().get(),
                                  m_environment->svgoStub(), lookupBound);
        // Checked only after the stored path proves that the lookup has ended. Asked earlier, the
        // sheet would be missing simply because nothing had been decided yet.
        QVERIFY(!window->findChild<SetupView *>());
    }
};

QTEST_MAIN(TestApplicationSettings)
#include "tst_applicationsettings.moc"
