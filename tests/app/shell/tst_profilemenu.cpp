/*
 * Checks the profile menu and the commands around it. The simpler tests put a ProfileMenu straight
 * on an AppState and trigger its actions; the others start a shelltest::App and go through real
 * windows, shortcuts and focus. The two sides meet in Prefs::Keys, where the stored profiles and
 * the default live, and in the working profile held by AppState. A menu is built from both when it
 * is constructed, so the tests set preferences and state first, or call rebuild() after changing
 * them. Preferences outlive a test, which is why they are reset before the next one.
 */
#include "ShellTestSupport.h"

#include "app/shell/FileIntake.h"
#include "app/shell/Inspector.h"
#include "app/shell/MainCommands.h"
#include "app/shell/ProfileEditor.h"
#include "app/shell/ProfileMenu.h"
#include "app/shell/SegmentedPicker.h"

#include "app/core/CommandManager.h"

#include "platform/ui/SeamDoubles.h"

#include <QActionGroup>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>

using quorvane::shell::AppState;
using quorvane::shell::MainCommands;
using quorvane::shell::MainWindow;
using quorvane::shell::ProfileMenu;

namespace {

// Two calls with the same arguments give equal profiles. The tests lean on this: they store one
// copy, set another as the working profile, and expect the menu to treat them as the same.
Profile savedProfile(const QString &id, const QString &name)
{
    Profile p = Profile::makeDefault();
    p.id = id;
    p.name = name;
    p.mode = OperationMode::Text;
    return p;
}

// Separators become "-", so a single comparison checks the texts, their order and the grouping.
QStringList itemTexts(const QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, and pairs a test with its
// rows by the _data suffix, so the two names must change together.
class tst_ProfileMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsDefaultAndSavedProfilesWithTheWorkingOneChosen();
    void choosingAProfileSetsTheWorkingProfile();
    void applyToDefaultStoresTheWorkingProfileAsDefault();
    void updateProfileReplacesTheFirstStoredProfileWithItsIdentifier();
    void saveAsNewProfileOpensOneSheetInTheFrontmostWindow();
    void editProfilesChoosesTheTabAndOpensSettings();
    void helpMenuOpensTheLinksAndAboutOpensOneWindow();
    void aboutWindowClosesFromTheKeyboard_data();
    void mainWindowKeysCloseItAndOpenSettings_data();
    void mainWindowKeysCloseItAndOpenSettings();
    void aboutWindowClosesFromTheKeyboard();
    void openingTheMenuAgainKeepsOneGroupOfChoices();
    void newWindowFromEveryKindOfWindow_data();
    void newWindowFromEveryKindOfWindow();

private:
    // Built with the test object, so it is in place before initTestCase() and stays until after
    // the last test.
    testsupport::IsolatedHome m_home;
};

void tst_ProfileMenu::initTestCase()
{
    // Test mode sends QStandardPaths to separate directories, away from the user's own settings
    // and data.
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each test function, and again before each row of a data-driven one, so rows do not
// see each other's profiles.
void tst_ProfileMenu::init()
{
    shelltest::resetPreferences();
    // Set after the reset, so that the path is in place when the test body starts.
    Prefs::Keys::svgoExecutablePath().set(shelltest::installedSvgo());
}

void tst_ProfileMenu::cleanup()
{
    // Also runs after a failed check has returned early from a test, so windows left open do not
    // reach the next test.
    shelltest::closeAllWindows();
}

void tst_ProfileMenu::listsDefaultAndSavedProfilesWithTheWorkingOneChosen()
{
    AppState state;
    // The empty third argument is the callback that opens Settings; this test never triggers the
    // item that needs it.
    ProfileMenu empty(QStringLiteral("Profile"), &state, {});
    // One separator comes before the saved profiles and one after them. With none saved the two
    // stand side by side, at positions 1 and 2.
    QCOMPARE(itemTexts(empty), (QStringList{"Default Profile", "-", "-", "Apply to Default Profile",
                                            "Save as New Profile…", "-", "Edit Profiles"}));
    // A fresh AppState works on the default profile, so that entry is checked and there is nothing
    // to apply to it.
    QVERIFY(empty.actions().first()->isChecked());
    QVERIFY(!empty.findAction(QStringLiteral("Apply to Default Profile"))->isEnabled());

    Prefs::Keys::profiles().set({savedProfile("A", "Icons"), savedProfile("B", "Web")});
    Profile storedDefault = Profile::makeDefault();
    // A name in the stored default must not reach the menu: the first entry still reads "Default
    // Profile" below.
    storedDefault.name = QStringLiteral("Whatever");
    Prefs::Keys::defaultProfile().set(storedDefault);
    state.profile().set(savedProfile("B", "Web"));
    // Built after the preferences and the working profile are set, as the menu is filled on
    // construction.
    ProfileMenu menu(QStringLiteral("Profile"), &state, {});
    QCOMPARE(itemTexts(menu).mid(0, 5), (QStringList{"Default Profile", "-", "Icons", "Web", "-"}));
    // Position 0 is the default, 1 a separator, 2 "Icons" and 3 "Web". The working profile is "B",
    // so of the three choices just position 3 is checked.
    QVERIFY(!menu.actions().at(0)->isChecked());
    QVERIFY(!menu.actions().at(2)->isChecked());
    QVERIFY(menu.actions().at(3)->isChecked());
    QVERIFY(menu.findAction(QStringLiteral("Apply to Default Profile"))->isEnabled());
}

void tst_ProfileMenu::choosingAProfileSetsTheWorkingProfile()
{
    const Profile icons = savedProfile("A", "Icons");
    Prefs::Keys::profiles().set({icons});
    AppState state;
    ProfileMenu menu(QStringLiteral("Profile"), &state, {});
    menu.findAction(QStringLiteral("Icons"))->trigger();
    QCOMPARE(state.profile().get(), icons);
    QVERIFY(menu.findAction(QStringLiteral("Icons"))->isChecked());
    // The working profile now equals the stored one, so it does not count as edited.
    QVERIFY(!state.profileEdited().get());
}

void tst_ProfileMenu::applyToDefaultStoresTheWorkingProfileAsDefault()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QVERIFY(window);
    AppState *state = app.app->state();
    Prefs::Keys::profiles().set({savedProfile("A", "Icons")});
    Profile edited = savedProfile("A", "Icons");
    // This makes the working profile differ from the stored "A", which is what marks it as edited.
    edited.prettyPrint = true;
    state->profile().set(edited);
    QVERIFY(state->profileEdited().get());

    ProfileMenu *menu = window->profileMenu();
    // The window's menu was built before the profile was changed; without a rebuild its items
    // would reflect the old state.
    menu->rebuild();
    menu->findAction(QStringLiteral("Apply to Default Profile"))->trigger();
    // All settings of the edited profile carry over, prettyPrint included; the identifier and the
    // name give way to the fixed ones of the default.
    Profile expected = edited;
    expected.id = QStringLiteral("DefaultProfile");
    expected.name = QStringLiteral("Default Profile");
    QCOMPARE(Prefs::Keys::defaultProfile().get(), expected);
    // The working profile itself turns into the default. It is then compared with the default
    // instead of "A", so the edited mark goes.
    QCOMPARE(state->profile().get(), expected);
    QVERIFY(!state->profileEdited().get());
    // The saved list is left alone.
    QCOMPARE(Prefs::Keys::profiles().get(), QList<Profile>{savedProfile("A", "Icons")});

    // Without any editor on screen the menu still stores it.
    AppState alone;
    Profile other = savedProfile("Z", "Zed");
    alone.profile().set(other);
    ProfileMenu bare(QStringLiteral("Profile"), &alone, {});
    // Called directly instead of through an action, on a state that no window uses.
    bare.applyToDefaultProfile();
    QCOMPARE(Prefs::Keys::defaultProfile().get().mode, other.mode);
    QCOMPARE(alone.profile().get().id, QStringLiteral("DefaultProfile"));
}

void tst_ProfileMenu::updateProfileReplacesTheFirstStoredProfileWithItsIdentifier()
{
    const Profile first = savedProfile("A", "Icons");
    const Profile twin = savedProfile("A", "Twin");
    const Profile web = savedProfile("B", "Web");
    // Two entries share the identifier "A", and neither is first in the list, so replacing by
    // position or replacing all matches would both show up in the result.
    Prefs::Keys::profiles().set({web, first, twin});
    AppState state;
    // The stored profile is chosen first and then renamed, as a user would do it; the identifier
    // stays "A" and the name alone makes it edited.
    state.profile().set(first);
    Profile renamed = first;
    renamed.name = QStringLiteral("Glyphs");
    state.profile().set(renamed);
    QVERIFY(state.profileEdited().get());

    ProfileMenu menu(QStringLiteral("Profile"), &state, {});
    // The item carries the stored name, "Icons", not the new name "Glyphs", so the user sees which
    // entry will be replaced.
    QAction *update = menu.findAction(QStringLiteral("Update Profile “Icons”"));
    QVERIFY(update);
    update->trigger();
    // The list [web, first, twin] becomes [web, renamed, twin]: the entry at position 1 changes in
    // place, and the twin with the same identifier is left alone.
    QCOMPARE(Prefs::Keys::profiles().get(), (QList<Profile>{web, renamed, twin}));
    QVERIFY(!state.profileEdited().get());
    menu.rebuild();
    // With the edit stored there is nothing left to update, so the rebuilt menu does not offer the
    // item under the new name.
    QVERIFY(!menu.findAction(QStringLiteral("Update Profile “Glyphs”")));
    QTRY_COMPARE(state.profile().get(), renamed);
}

void tst_ProfileMenu::saveAsNewProfileOpensOneSheetInTheFrontmostWindow()
{
    shelltest::App app;
    MainWindow *first = app.openMainWindow();
    MainWindow *second = app.openMainWindow();
    second->activateWindow();
    // Both windows have a menu and an editor of their own, so the second must be in front before
    // its menu is used. Activation arrives through the event loop, hence the two waits.
    QVERIFY(QTest::qWaitForWindowActive(second));
    QTRY_VERIFY(second->isFrontmostMainWindow());
    second->profileMenu()->rebuild();
    second->profileMenu()->findAction(QStringLiteral("Save as New Profile…"))->trigger();
    QVERIFY(second->inspector()->editor()->isSaveSheetPresented());
    QVERIFY(!first->inspector()->editor()->isSaveSheetPresented());
}

void tst_ProfileMenu::editProfilesChoosesTheTabAndOpensSettings()
{
    AppState state;
    int opened = 0;
    // Starts as General, so finding Profiles here later proves that the callback ran and saw the
    // new tab.
    SettingsTab tabWhenOpened = SettingsTab::General;
    // The tab is read inside the callback, at the moment Settings would open. This checks the
    // order: the tab has to be chosen first, or Settings would come up on another one.
    ProfileMenu menu(QStringLiteral("Profile"), &state, [&] {
        ++opened;
        tabWhenOpened = state.selectedSettingsTab().get();
    });
    menu.findAction(QStringLiteral("Edit Profiles"))->trigger();
    QCOMPARE(opened, 1);
    QCOMPARE(tabWhenOpened, SettingsTab::Profiles);
    // With the default as the working profile, its fixed identifier is what gets selected in the
    // editor's list.
    QCOMPARE(Prefs::Keys::selectedProfile().get(), QStringLiteral("DefaultProfile"));

    state.profile().set(savedProfile("A", "Icons"));
    menu.rebuild();
    menu.findAction(QStringLiteral("Edit Profiles"))->trigger();
    QCOMPARE(Prefs::Keys::selectedProfile().get(), QStringLiteral("A"));
}

void tst_ProfileMenu::helpMenuOpensTheLinksAndAboutOpensOneWindow()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    auto *commands = window->findChild<MainCommands *>();
    QVERIFY(commands);
    QCOMPARE(commands->addFilesAction()->shortcut(), QKeySequence(QKeySequence::Open));
    QVERIFY(!commands->checkForUpdatesAction()->isEnabled()); // no updater in tests
    QStringList helpItems;
    for (const QAction *action : commands->helpMenu()->actions())
        helpItems.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(helpItems.mid(0, 4),
             (QStringList{QStringLiteral("SVGO Documentation"), QStringLiteral("-"),
                          QStringLiteral("Zembrik Website"), QStringLiteral("Send Feedback")}));
    // Must exist before the actions are triggered: it collects the links they open, and urls()
    // keeps them in the order of opening.
    platform::ui::RecordingUrlOpener opener;
    for (QAction *action : commands->helpMenu()->actions()) {
        if (action->text().endsWith(QStringLiteral("Documentation")) ||
            action->text().endsWith(QStringLiteral("Website")) ||
            action->text() == QStringLiteral("Send Feedback"))
            action->trigger();
    }
    QCOMPARE(opener.urls().size(), 3);
    // The actions are triggered in menu order, so index 2 is "Send Feedback", the one that writes
    // a mail instead of opening a page.
    QCOMPARE(opener.urls().at(2).scheme(), QStringLiteral("mailto"));

    // Triggered twice on purpose: the second time must reuse the window, so the count stays 1.
    commands->aboutAction()->trigger();
    commands->aboutAction()->trigger();
    QCOMPARE(app.windows(quorvane::shell::Application::aboutWindowId()).size(), 1);
    QWidget *about = app.windows(quorvane::shell::Application::aboutWindowId()).first();
    QCOMPARE(about->windowTitle(), QStringLiteral("About Quorvane"));
    QVERIFY(QTest::qWaitForWindowExposed(about));
    // Passes when nothing has focus, when focus is in another window, or when it is on something
    // other than a push button. What it rules out is a button of the About window holding the
    // focus.
    QTRY_VERIFY(!QApplication::focusWidget() || QApplication::focusWidget()->window() != about ||
                !qobject_cast<QPushButton *>(QApplication::focusWidget()));
    // A window can be kept from resizing in two ways, by equal minimum and maximum sizes or by its
    // layout; either will do. The layout is asked only if the sizes differ.
    QVERIFY(about->minimumSize() == about->maximumSize() ||
            about->layout()->sizeConstraint() == QLayout::SetFixedSize);

    // In a Qt menu, text after a tab is drawn in the shortcut column, so the argument lands at the
    // right edge of the item.
    QCOMPARE(MainCommands::checkForUpdatesTitle(QStringLiteral("EXPRESS")),
             QStringLiteral("Check for Updates…\tEXPRESS"));
}

void tst_ProfileMenu::aboutWindowClosesFromTheKeyboard_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(QKeySequence::Close);
}

void tst_ProfileMenu::aboutWindowClosesFromTheKeyboard()
{
    QFETCH(QKeySequence, keys);
    shelltest::App app;
    QWidget *about = app.app->openAbout();
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowActive(about));
    // Keys go to the focused widget, as they would for a user, so a child that swallowed the
    // shortcut would fail the test. Without focus the window gets them.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : about;
    QTest::keySequence(target, keys);
    QTRY_VERIFY(app.windows(quorvane::shell::Application::aboutWindowId()).isEmpty());
}

void tst_ProfileMenu::mainWindowKeysCloseItAndOpenSettings_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("opensSettings");
    // The keys a Linux user types, whatever the platform's first binding is.
    QTest::newRow("Ctrl+W closes the window")
        << QKeySequence(Qt::CTRL | Qt::Key_W) << true << false;
    QTest::newRow("Ctrl+, opens Settings")
        << QKeySequence(Qt::CTRL | Qt::Key_Comma) << false << true;
}

void tst_ProfileMenu::mainWindowKeysCloseItAndOpenSettings()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, closes);
    QFETCH(bool, opensSettings);
    shelltest::App app;
    // A plain label as the content lets Settings open without its real pages.
    app.app->setSettingsContent([] { return new QLabel(QStringLiteral("settings")); });
    MainWindow *window = app.openMainWindow();
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, keys);
    // The wait lets the close take effect. In the Settings row the expected value is false, so
    // this checks that the window stayed open.
    QTRY_COMPARE(app.windows(quorvane::shell::Application::mainWindowId()).isEmpty(), closes);
    QCOMPARE(!app.windows(platform::ui::WindowRegistry::settingsId()).isEmpty(), opensSettings);
}

void tst_ProfileMenu::openingTheMenuAgainKeepsOneGroupOfChoices()
{
    Prefs::Keys::profiles().set({savedProfile("A", "Icons")});
    AppState state;
    ProfileMenu menu(QStringLiteral("Profile"), &state, {});
    // Announces five openings without showing a menu, so choices or groups left over from an
    // earlier one would add up.
    for (int i = 0; i < 5; ++i)
        Q_EMIT menu.aboutToShow();
    const QList<QActionGroup *> groups = menu.findChildren<QActionGroup *>();
    QCOMPARE(groups.size(), 1);
    // The default profile and "Icons", the one saved profile.
    QCOMPARE(groups.first()->actions().size(), 2);
}

void tst_ProfileMenu::newWindowFromEveryKindOfWindow_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("main window, File menu") << "main";
    QTest::newRow("output window") << "output";
    QTest::newRow("About window") << "about";
    QTest::newRow("Settings window") << "settings";
}

// With the main window closed while another window is open, Ctrl+N there brings one back; the
// new window shares the working profile and starts with files of its own.
void tst_ProfileMenu::newWindowFromEveryKindOfWindow()
{
    QFETCH(QString, from);
    shelltest::App app;
    app.app->setSettingsContent([] { return new QLabel(QStringLiteral("settings")); });
    MainWindow *first = app.openMainWindow();
    QVERIFY(first);
    const QString mainId = quorvane::shell::Application::mainWindowId();
    Profile text = Profile::makeDefault();
    text.mode = OperationMode::Text;
    // Text mode in the shared state is what a new window's mode picker is checked against at the
    // end.
    app.app->state()->profile().set(text);

    QWidget *window = first;
    if (from == QStringLiteral("main")) {
        auto *commands = first->findChild<MainCommands *>();
        QVERIFY(commands);
        QCOMPARE(commands->newWindowAction()->text(), QStringLiteral("New Window"));
        QVERIFY(
            commands->newWindowAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_N)));
        QCOMPARE(first->menuBar()->actions().first()->menu()->actions().first(),
                 commands->newWindowAction());
        // Gives the first window a file of its own: the new window must start empty, and this one
        // must still have its file afterwards.
        first->intake()->addFile(QUrl::fromLocalFile(QStringLiteral("/tmp/a.svg")));
    } else {
        if (from == QStringLiteral("output"))
            window = app.app->openTextOutput(QStringLiteral("<svg/>"));
        else if (from == QStringLiteral("about"))
            window = app.app->openAbout();
        else
            window = app.app->openSettings();
        QVERIFY(window);
        // Leaves no main window at all, so the shortcut has to be handled by the other window.
        delete first;
        QVERIFY(app.windows(mainId).isEmpty());
    }
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    // From the main window the first one is still there, 1 + 1 = 2; in the other rows it was
    // deleted, 0 + 1 = 1.
    const int expected = from == QStringLiteral("main") ? 2 : 1;
    QTRY_COMPARE(app.windows(mainId).size(), expected);
    auto *opened = qobject_cast<MainWindow *>(app.windows(mainId).last());
    QVERIFY(opened);
    QVERIFY(opened->files().isEmpty());
    // Index 1 is the Text segment, so the new window shows the mode set in the shared state above.
    QCOMPARE(opened->inspector()->editor()->modePicker()->currentIndex(), 1);
    if (from == QStringLiteral("main"))
        QCOMPARE(first->files().size(), 1);
}

// The class with Q_OBJECT is defined in this source, so moc's output has to be included here,
// after it.
QTEST_MAIN(tst_ProfileMenu)
#include "tst_profilemenu.moc"
