#include "app/settings/AdvancedSettingsView.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/SettingsView.h"

#include "SettingsTestSupport.h"

#include "prefs/Observable.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using settings::SettingsView;

class TestSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    void init() { m_environment->reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void tabsInOrderWithTitlesAndSymbols()
    {
        platform::ui::State<SettingsTab> selected(SettingsTab::General);
        SettingsView view(selected.binding(), nullptr);
        QTabWidget *tabs = view.tabs();
        QCOMPARE(tabs->count(), 4);
        const QStringList titles{"General", "Profiles", "Updates", "Advanced"};
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(tabs->tabText(i), titles.at(i));
            QVERIFY(!tabs->tabIcon(i).isNull());
        }
        QCOMPARE(tabs->width(), 600);
    }

    void outsideWriteSwitchesTheTabAndAClickWritesIt()
    {
        platform::ui::State<SettingsTab> selected(SettingsTab::General);
        SettingsView view(selected.binding(), nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.currentTab(), SettingsTab::General);

        selected.set(SettingsTab::Advanced);
        QCOMPARE(view.currentTab(), SettingsTab::Advanced);
        QCOMPARE(view.tabs()->currentWidget(), static_cast<QWidget *>(view.advanced()));

        QTabBar *bar = view.tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(selected.value(), SettingsTab::Updates);
        QCOMPARE(view.currentTab(), SettingsTab::Updates);

        // From the keyboard too.
        view.tabs()->setFocus();
        QTest::keyClick(view.tabs(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(selected.value(), SettingsTab::Advanced);
    }

    void opensOnTheTabChosenBeforehand()
    {
        platform::ui::State<SettingsTab> selected(SettingsTab::General);
        platform::ui::WindowRegistry registry;
        registry.addSettings([&selected] { return new SettingsView(selected.binding(), nullptr); })
            .setResizability(platform::ui::Resizability::ContentSize);
        // "Edit Profiles…" chooses the tab, then opens the window.
        selected.set(SettingsTab::Profiles);
        QWidget *window = registry.openSettings();
        QVERIFY(window);
        auto *view = qobject_cast<SettingsView *>(window);
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(view->currentTab(), SettingsTab::Profiles);
        QVERIFY(window->width() >= 500);
        // The window takes the height of the tab it shows.
        const int profilesHeight = window->height();
        selected.set(SettingsTab::General);
        QTRY_VERIFY(window->height() < profilesHeight);
        // A second opening brings the same window forward, on the tab chosen meanwhile.
        selected.set(SettingsTab::Advanced);
        QCOMPARE(registry.openSettings(), window);
        QCOMPARE(view->currentTab(), SettingsTab::Advanced);
        window->close();
    }

    void generalTabStoresAutomaticCopying()
    {
        settings::GeneralSettingsView general;
        Prefs::Toggle *toggle = general.copyAutomaticallyToggle();
        QCOMPARE(toggle->text(), QStringLiteral("Copy automatically"));
        QVERIFY(!toggle->isChecked());
        general.show();
        QVERIFY(QTest::qWaitForWindowExposed(&general));
        toggle->click();
        QCOMPARE(Prefs::Keys::copyTextOutputAutomatically().get(), true);
        Prefs::Keys::copyTextOutputAutomatically().set(false);
        QTRY_VERIFY(!toggle->isChecked());
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
