/*
 * Opens the Settings window on each of its tabs, on an offscreen screen 480 pixels high, and
 * checks that the window's frame and the current page stay within it. main() arranges the screen
 * before the application exists, and initTestCase() confirms its height before a window is
 * measured. The environment is shared by the rows and reset before each one, while each row opens
 * a scene of its own.
 */
#include "app/settings/ProfileList.h"
#include "app/settings/ProfileSettingsView.h"
#include "app/settings/SettingsView.h"
#include "tests/ui/OffscreenScreens.h"

#include "SettingsScene.h"
#include "SettingsTestSupport.h"

#include "platform/ui/ListActions.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using settings::SettingsView;

/// The Settings window on a screen too short for its tallest tab (a netbook's, or a laptop's at
/// twice the scale).
class TestSettingsViewShortScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;

private Q_SLOTS:
    void initTestCase()
    {
        // On a taller screen the rows below could pass without testing anything, so a screen setup
        // that did not take must fail here; QTest then runs none of the test functions.
        m_environment = std::make_unique<testsupport::SettingsEnvironment>();
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().height(), 480);
    }
    void init() { m_environment->reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void everyTabStaysWithinTheScreen_data()
    {
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("General") << SettingsTab::General;
        QTest::newRow("Profiles") << SettingsTab::Profiles;
        QTest::newRow("Updates") << SettingsTab::Updates;
        QTest::newRow("Advanced") << SettingsTab::Advanced;
    }

    void everyTabStaysWithinTheScreen()
    {
        QFETCH(SettingsTab, tab);
        testsupport::SettingsScene scene(tab);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QWidget *window = view;
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect available = window->screen()->availableGeometry();
        // Polled, because the window's size and place may still settle after it is exposed. The
        // frame counts its title bar and borders, not only the contents.
        QTRY_VERIFY2(available.contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())));
        // The page shows whole: nothing of it hangs below the window.
        QWidget *page = view->tabs()->currentWidget();
        // The mapped point lies one pixel below the page's last row, so a page that ends exactly
        // at the window's bottom edge still passes.
        QVERIFY(page->mapTo(window, QPoint(0, page->height())).y() <= window->height());
        if (tab == SettingsTab::Profiles) {
            // The list gave way, and its bar still shows under it.
            auto *profiles = view->profiles();
            QVERIFY(profiles->list()->height() < 468);
            QWidget *bar = profiles->bar();
            QVERIFY(bar->isVisible());
            QVERIFY(bar->mapTo(window, QPoint(0, bar->height())).y() <= window->height());
        }
        window->close();
    }
};

// Written out instead of QTEST_MAIN because the platform plugin loads while QApplication is
// constructed, so the screens have to be described before that.
int main(int argc, char *argv[])
{
    // A screen 480 pixels high, of the offscreen platform the tests run on.
    if (!testsupport::useOffscreenScreens(
            R"({"screens": [{"name": "short", "x": 0, "y": 0, "width": 1024, "height": 480,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"))
        return 1;
    QApplication app(argc, argv);
    TestSettingsViewShortScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsviewshortscreen.moc"
