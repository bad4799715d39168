/*
 * Checks that umbrisk modifiers, passed through KitBridge, have their effect on the kit's forms,
 * lists, tabs and scenes. Each test gets a fresh registry and bridge from init(), and cleanup()
 * takes them down again. Results are read back from the kit itself: from getters, environment
 * keys, layout margins or the way a window closes. The enum conversions are tested directly
 * through toKit, with one row per named case and one for a value outside them.
 */
#include "platform/ui/Environment.h"
#include "platform/ui/FormEnvironment.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/WindowRegistry.h"
#include "umbrisk/bridge/KitBridge.h"
#include "umbrisk/Umbrisk.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace ui = platform::ui;
using umbrisk::hidden;
using umbrisk::bridge::KitBridge;
using umbrisk::bridge::toKit;

class TestUmbriskBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void formInsetsEqualTheKitsOwn();
    void formInsetsThenAccessoryBarAppliesBoth();
    void absentValuesReachTheKitAsAbsent();
    void reselectWithoutActionDoesNothing();
    void fullScreenToolbarBehaviorByCase_data();
    void fullScreenToolbarBehaviorByCase();
    void listAccessoryVisibilityByCase_data();
    void listAccessoryVisibilityByCase();
    void listReorderReachesTheList();
    void sceneModifiersReachTheScene();
    void formWithFooterBuildsAKitForm();
    void bridgeEndsWithItsLife();

private:
    // Declared before the bridge, which refers to it, so that destruction in reverse order also
    // removes the bridge first.
    std::unique_ptr<ui::WindowRegistry> m_registry;
    std::unique_ptr<KitBridge> m_bridge;
};

void TestUmbriskBridge::init()
{
    m_registry = std::make_unique<ui::WindowRegistry>();
    // Creating the bridge is what installs the handlers, so the modifiers in the tests have an
    // effect from here on.
    m_bridge = std::make_unique<KitBridge>(*m_registry);
}

void TestUmbriskBridge::cleanup()
{
    // The bridge goes before the registry it refers to. It may already be null here, as after
    // bridgeEndsWithItsLife, and resetting it again does nothing.
    m_bridge.reset();
    m_registry.reset();
}

// Sets up two equal pages, one changed through umbrisk and one by the kit's own function, and
// expects the same insets and margins on both.
void TestUmbriskBridge::formInsetsEqualTheKitsOwn()
{
    ui::FormPage throughUmbrisk;
    ui::FormPage direct;
    throughUmbrisk.addRow(QStringLiteral("Mode"), new QLineEdit);
    direct.addRow(QStringLiteral("Mode"), new QLineEdit);
    QCOMPARE(hidden(&throughUmbrisk).formInsets(umbrisk::allEdges(), 16), &throughUmbrisk);
    ui::hidden::formInsets(&direct, ui::allEdges(), 16);
    // Pins the actual value. Comparing the two pages alone would also pass if neither call did
    // anything.
    QCOMPARE(throughUmbrisk.effectiveInsets(), ui::EdgeInsets::uniform(16));
    QCOMPARE(throughUmbrisk.effectiveInsets(), direct.effectiveInsets());
    QCOMPARE(throughUmbrisk.body()->layout()->contentsMargins(),
             direct.body()->layout()->contentsMargins());
}

void TestUmbriskBridge::formInsetsThenAccessoryBarAppliesBoth()
{
    ui::FormPage page;
    page.addSection()->addRow(new QListWidget);
    auto *bar = new QPushButton(QStringLiteral("New Profile"));
    // The inner call returns the page, which the outer call then modifies. Getting &page back
    // shows that neither step wrapped it in another widget.
    QWidget *result = hidden(hidden(&page).formInsets(umbrisk::allEdges(), 16)).accessoryBar(bar);
    QCOMPARE(result, &page);
    QCOMPARE(page.effectiveInsets(), ui::EdgeInsets::uniform(16));
    QCOMPARE(page.accessoryBar(), bar);
}

void TestUmbriskBridge::absentValuesReachTheKitAsAbsent()
{
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *page = new ui::FormPage;
    layout->addWidget(page);
    // The parent gets real values first. Without them, a modifier that dropped its absent value
    // would look the same as one that passed it on.
    ui::hidden::formRowIndentationLevel(&holder, 3);
    ui::hidden::formRowInsets(&holder, ui::EdgeInsets::uniform(9));
    ui::hidden::formBackground(&holder, QBrush(Qt::gray));
    ui::hidden::formRowBackground(&holder, QBrush(Qt::yellow));

    hidden(page).formRowIndentationLevel(std::nullopt);
    hidden(page).formRowInsets(std::nullopt);
    hidden(page).formBackground(std::nullopt);
    hidden(page).formRowBackground(std::nullopt);

    // For each of the four keys, the entry has to be there and be empty. Falling back to the
    // parent would give level 3 or insets of 9 instead.
    QVERIFY(ui::Environment::holds<ui::FormRowIndentationLevelKey>(page));
    QCOMPARE(ui::Environment::value<ui::FormRowIndentationLevelKey>(page), std::nullopt);
    QVERIFY(ui::Environment::holds<ui::FormRowInsetsKey>(page));
    QVERIFY(!ui::Environment::value<ui::FormRowInsetsKey>(page).has_value());
    QVERIFY(ui::Environment::holds<ui::FormBackgroundKey>(page));
    QVERIFY(!ui::Environment::value<ui::FormBackgroundKey>(page).has_value());
    QVERIFY(ui::Environment::holds<ui::FormRowBackgroundKey>(page));
    QVERIFY(!ui::Environment::value<ui::FormRowBackgroundKey>(page).has_value());
}

void TestUmbriskBridge::reselectWithoutActionDoesNothing()
{
    QTabWidget tabs;
    auto *page = new QLabel;
    tabs.addTab(page, QStringLiteral("Profiles"));
    // No action is passed, so the click below must not end in a call of an empty function, which
    // would throw.
    hidden(page).onReselect(true);
    tabs.show();
    // The tab bar needs a shown window before its tab rectangle can be clicked reliably.
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // The first tab added is already current, so this click selects it again instead of changing
    // tabs.
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(0).center());
    QCOMPARE(tabs.currentIndex(), 0);
}

void TestUmbriskBridge::fullScreenToolbarBehaviorByCase_data()
{
    QTest::addColumn<umbrisk::FullScreenToolbarBehavior>("value");
    QTest::addColumn<ui::FullScreenToolbarBehavior>("kit");
    QTest::newRow("showsWithWindow") << umbrisk::FullScreenToolbarBehavior::ShowsWithWindow
                                     << ui::FullScreenToolbarBehavior::ShowsWithWindow;
    QTest::newRow("showsWithMenuBar") << umbrisk::FullScreenToolbarBehavior::ShowsWithMenuBar
                                      << ui::FullScreenToolbarBehavior::ShowsWithMenuBar;
    QTest::newRow("automatic") << umbrisk::FullScreenToolbarBehavior::Automatic
                               << ui::FullScreenToolbarBehavior::Automatic;
    // A value outside the named cases must fall back to Automatic, not be passed on as the number
    // 7.
    QTest::newRow("any other case") << static_cast<umbrisk::FullScreenToolbarBehavior>(7)
                                    << ui::FullScreenToolbarBehavior::Automatic;
}

void TestUmbriskBridge::fullScreenToolbarBehaviorByCase()
{
    QFETCH(umbrisk::FullScreenToolbarBehavior, value);
    QFETCH(ui::FullScreenToolbarBehavior, kit);
    QCOMPARE(toKit(value), kit);
}

void TestUmbriskBridge::listAccessoryVisibilityByCase_data()
{
    QTest::addColumn<umbrisk::ListAccessoryVisibility>("value");
    QTest::addColumn<ui::ListAccessoryVisibility>("kit");
    QTest::newRow("always") << umbrisk::ListAccessoryVisibility::Always
                            << ui::ListAccessoryVisibility::Always;
    QTest::newRow("editing") << umbrisk::ListAccessoryVisibility::Editing
                             << ui::ListAccessoryVisibility::Editing;
    QTest::newRow("automatic") << umbrisk::ListAccessoryVisibility::Automatic
                               << ui::ListAccessoryVisibility::Automatic;
    // The same fallback as for the toolbar behaviour, here with 9.
    QTest::newRow("any other case") << static_cast<umbrisk::ListAccessoryVisibility>(9)
                                    << ui::ListAccessoryVisibility::Automatic;
}

void TestUmbriskBridge::listAccessoryVisibilityByCase()
{
    QFETCH(umbrisk::ListAccessoryVisibility, value);
    QFETCH(ui::ListAccessoryVisibility, kit);
    QCOMPARE(toKit(value), kit);
}

void TestUmbriskBridge::listReorderReachesTheList()
{
    QListWidget list;
    hidden(&list).listReorderControlVisibility(umbrisk::ListAccessoryVisibility::Always);
    // InternalMove lets rows be dragged only within this list, which is how a reorder control that
    // is always visible shows up in Qt.
    QCOMPARE(list.dragDropMode(), QAbstractItemView::InternalMove);
}

void TestUmbriskBridge::sceneModifiersReachTheScene()
{
    ui::Scene &scene =
        m_registry->addWindowGroup(QStringLiteral("Panel"), [] { return new QLabel; });
    // Captured by reference, so the answer can change between the two attempts to close the
    // window.
    bool allow = false;
    hidden(&scene).windowBackground(QBrush(Qt::darkGreen));
    hidden(&scene).defaultVisibility(umbrisk::Visibility::Visible);
    hidden(&scene).windowShouldClose([&allow] { return allow; });
    const QVariant style = umbrisk::HiddenWindowStyle::hidden().floating();
    QCOMPARE(style.value<ui::WindowStyle>(), ui::WindowStyle::FloatingPanel);
    // floating() only returns the style inside a variant. It does not touch the scene, so the test
    // unpacks and sets it.
    scene.setWindowStyle(style.value<ui::WindowStyle>());
    QCOMPARE(scene.windowBackground()->color(), QColor(Qt::darkGreen));
    QCOMPARE(scene.defaultVisibility(), ui::Visibility::Visible);
    // Opened after the modifiers are applied, with `allow` still false, so the first close() is
    // refused and the window stays for the second.
    QWidget *window = m_registry->openWindow(QStringLiteral("Panel"));
    QVERIFY(!window->close());
    allow = true;
    QVERIFY(window->close());

    // An object that is not a scene gives a warning and comes back unchanged, so a chain of
    // modifiers can go on.
    QObject notAScene;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("needs a scene")));
    QCOMPARE(hidden(&notAScene).defaultVisibility(umbrisk::Visibility::Hidden), &notAScene);
}

void TestUmbriskBridge::formWithFooterBuildsAKitForm()
{
    auto *footer = new QLabel(QStringLiteral("Profiles are stored at once."));
    // The form has no parent, so the pointer owns it. The cast below shows that it is a real kit
    // page and not some other container.
    std::unique_ptr<QWidget> form(umbrisk::formWithFooter(new QListWidget, footer));
    auto *page = qobject_cast<ui::FormPage *>(form.get());
    QVERIFY(page);
    QCOMPARE(page->footer(), footer);
}

// Ending the bridge early has to clear both handlers, leaving no pointer to the destroyed object.
// The first check shows that one was installed to begin with.
void TestUmbriskBridge::bridgeEndsWithItsLife()
{
    QCOMPARE(umbrisk::modifierHandler() != nullptr, true);
    m_bridge.reset();
    QCOMPARE(umbrisk::modifierHandler(), nullptr);
    QCOMPARE(umbrisk::actionHandler(), nullptr);
}

// Creates the application object before the tests run, which the widgets in them depend on.
QTEST_MAIN(TestUmbriskBridge)
#include "tst_umbrisk_bridge.moc"
