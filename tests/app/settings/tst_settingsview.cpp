#include "app/settings/AdvancedSettingsView.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/ProfileList.h"
#include "app/settings/ProfileSettingsView.h"
#include "app/settings/SettingsView.h"

#include "SettingsScene.h"
#include "SettingsTestSupport.h"

#include "platform/ui/MarkdownLabel.h"
#include "prefs/Observable.h"
#include "tests/ui/AccessibleTree.h"
#include "tests/ui/DrawnContrast.h"
#include "tests/ui/Palettes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using settings::SettingsView;

namespace {

QString toString(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

/// How much of `page` lies empty below the lowest control that shows in it.
int blankBelow(const QWidget *page)
{
    int lowest = 0;
    for (const QWidget *child : page->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(page) || !child->findChildren<QWidget *>().isEmpty())
            continue;
        lowest = std::max(lowest, child->mapTo(page, QPoint(0, child->height())).y());
    }
    return page->height() - lowest;
}

} // namespace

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
        testsupport::SettingsScene scene(SettingsTab::General);
        // "Edit Profiles…" chooses the tab, then opens the window.
        scene.selected().set(SettingsTab::Profiles);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QWidget *window = view;
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(view->currentTab(), SettingsTab::Profiles);
        QVERIFY(window->width() >= 500);
        // The window takes the height of the tab it shows.
        const int profilesHeight = window->height();
        scene.selected().set(SettingsTab::General);
        QTRY_VERIFY(window->height() < profilesHeight);
        // A second opening brings the same window forward, on the tab chosen meanwhile.
        scene.selected().set(SettingsTab::Advanced);
        QCOMPARE(scene.open(), view);
        QCOMPARE(view->currentTab(), SettingsTab::Advanced);
        window->close();
    }

    void windowTakesTheHeightOfEachTab_data()
    {
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("General") << SettingsTab::General;
        QTest::newRow("Profiles") << SettingsTab::Profiles;
        QTest::newRow("Updates") << SettingsTab::Updates;
        QTest::newRow("Advanced") << SettingsTab::Advanced;
    }

    void windowTakesTheHeightOfEachTab()
    {
        QFETCH(SettingsTab, tab);
        testsupport::SettingsScene scene(SettingsTab::Profiles);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QWidget *window = view;
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Coming from the tallest tab, the window shrinks to the one shown.
        scene.selected().set(tab);
        QWidget *page = view->tabs()->currentWidget();
        QTRY_COMPARE_WITH_TIMEOUT(blankBelow(page) <= 48, true, 5000);
        QVERIFY(page->height() > 60);
        const QRect available = window->screen()->availableGeometry();
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1 outside %2")
                                .arg(toString(window->frameGeometry()), toString(available))));
        window->close();
    }

    void escapeAndCtrlWCloseTheWindow_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("Escape on General") << QKeySequence(Qt::Key_Escape) << SettingsTab::General;
        QTest::newRow("Escape from the profile list")
            << QKeySequence(Qt::Key_Escape) << SettingsTab::Profiles;
        QTest::newRow("Escape from the path field")
            << QKeySequence(Qt::Key_Escape) << SettingsTab::Advanced;
        QTest::newRow("Ctrl+W on Updates")
            << QKeySequence(Qt::CTRL | Qt::Key_W) << SettingsTab::Updates;
        QTest::newRow("Ctrl+W from the profile list")
            << QKeySequence(Qt::CTRL | Qt::Key_W) << SettingsTab::Profiles;
    }

    void escapeAndCtrlWCloseTheWindow()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(SettingsTab, tab);
        testsupport::SettingsScene scene(tab);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QPointer<QWidget> window = view;
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget *focus = view->tabs()->tabBar();
        if (tab == SettingsTab::Profiles)
            focus = view->profiles()->list();
        else if (tab == SettingsTab::Advanced)
            focus = view->advanced()->pathField();
        QVERIFY(focus);
        focus->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QTest::keySequence(focus, keys);
        QTRY_VERIFY(!window);
        QVERIFY(scene.registry()
                    .scene(platform::ui::WindowRegistry::settingsId())
                    ->windows()
                    .isEmpty());
    }

    void readersFindEveryTabNamed_data() { windowTakesTheHeightOfEachTab_data(); }

    void readersFindEveryTabNamed()
    {
        QFETCH(SettingsTab, tab);
        testsupport::SettingsScene scene(tab);
        QWidget *window = scene.open();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Settings"));
        QVERIFY2(accessibletree::unnamedControls(window).isEmpty(),
                 qPrintable(accessibletree::unnamedControls(window).join(QStringLiteral("; "))));
        // Nothing is read in its Markdown source.
        for (QAccessibleInterface *node : accessibletree::showingNodes(window)) {
            const QString name = node->text(QAccessible::Name);
            QVERIFY2(!name.contains(QStringLiteral("](")), qPrintable(name));
        }
        if (tab == SettingsTab::General) {
            QAccessibleInterface *copy = accessibletree::find(
                window, QStringLiteral("Copy automatically"), QAccessible::CheckBox);
            QVERIFY(copy);
            QCOMPARE(copy->text(QAccessible::Description), QStringLiteral("Text Output"));
        }
        if (tab == SettingsTab::Advanced) {
            QAccessibleInterface *link =
                accessibletree::find(window, QStringLiteral("SVGO"), QAccessible::Link);
            QVERIFY(link);
            QVERIFY(accessibletree::find(window,
                                         QStringLiteral("Quorvane uses SVGO for "
                                                        "processing SVG files."),
                                         QAccessible::StaticText));
            QTRY_VERIFY(accessibletree::find(window, QStringLiteral("SVGO status")));
        }
        window->close();
    }

    void everyTextReadsOnLightAndDark_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<SettingsTab>("tab");
        for (const char *palette : {"light", "dark"}) {
            QTest::addRow("%s, General", palette) << palette << SettingsTab::General;
            QTest::addRow("%s, Profiles", palette) << palette << SettingsTab::Profiles;
            QTest::addRow("%s, Updates", palette) << palette << SettingsTab::Updates;
            QTest::addRow("%s, Advanced", palette) << palette << SettingsTab::Advanced;
        }
    }

    void everyTextReadsOnLightAndDark()
    {
        QFETCH(QString, palette);
        QFETCH(SettingsTab, tab);
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QApplication::setPalette(palettes::named(palette));
        QVERIFY(m_environment->installSvgoStub());
        testsupport::SettingsScene scene(tab);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        if (tab == SettingsTab::Advanced)
            QTRY_COMPARE(view->advanced()->svgoStatus()->text(), QStringLiteral("Installed"));

        // What the page draws, on what it stands on (a tab's pane): every text, every link.
        const drawncontrast::Reading reading =
            drawncontrast::readAll(view->tabs()->currentWidget());
        QVERIFY2(reading.unreadable.isEmpty(), qPrintable(reading.unreadable.join(u"; ")));
        QVERIFY(reading.texts > 0);
        view->close();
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
