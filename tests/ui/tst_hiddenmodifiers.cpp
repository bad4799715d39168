/*
 * Checks the modifiers that act on ordinary widgets and scenes: blurring, clicks on a tab that is
 * already current, toolbars in full screen, reordering in lists, bars attached to views, and
 * window settings. The blur tests work on small images and compare pixels, so they need no window.
 * The others call a modifier and then look at the Qt object it steers, such as the graphics
 * effect, the drag mode or the window flags. Several set the value on a widget other than the one
 * that reacts, which shows that it is looked up through the widget tree.
 */
#include "platform/ui/Environment.h"
#include "platform/ui/FormEnvironment.h"
#include "platform/ui/HiddenModifiers.h"
#include "platform/ui/VariableBlurEffect.h"
#include "platform/ui/WindowRegistry.h"

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

using namespace platform::ui;

namespace {

// A picture with a sharp edge: the left half black, the right half white.
QImage edgePicture()
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so the image is no longer being
    // painted on when it is returned. Columns 0 to 19 are black and 20 to 39 white.
    QPainter(&image).fillRect(0, 0, 20, 20, Qt::black);
    return image;
}

// The mask is smaller than the pictures it is used on, so masked() has to fit it to them. Having
// one alpha value throughout, it gives the same strength everywhere after scaling.
QImage maskOf(int alpha)
{
    QImage mask(8, 8, QImage::Format_ARGB32);
    mask.fill(QColor(0, 0, 0, alpha));
    return mask;
}

// tabRect() is in the tab bar's own coordinates, the same ones mouseClick() expects. The tabs need
// to be laid out, so the window is shown before this is called.
void clickTab(QTabBar *bar, int index)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

} // namespace

class TestHiddenModifiers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clearMaskKeepsThePictureSharp();
    void opaqueMaskBlursByTheFullRadius();
    void halfMaskBlursLessThanFull();
    void opaqueBlurTakesNoTransparencyFromOutside();
    void variableBlurIsTheViewsEffect();
    void reselectingTheCurrentTabRunsTheAction();
    void reselectWithoutActionOrDisabledDoesNothing();
    void fullScreenToolbarsFollowTheBehavior_data();
    void fullScreenToolbarsFollowTheBehavior();
    void listReorderFollowsVisibilityAndEditMode();
    void barAroundPlainViewTakesItsPlaceInTheLayout();
    void bottomBarOnMainWindowIsABottomToolBar();
    void sceneModifiersSetTheScene();
};

void TestHiddenModifiers::clearMaskKeepsThePictureSharp()
{
    const QImage sharp = edgePicture();
    // Alpha 0 means no blur at all: the picture must come back pixel for pixel although the radius
    // is 6.
    QCOMPARE(VariableBlurEffect::masked(sharp, 6, maskOf(0), true), sharp);
}

void TestHiddenModifiers::opaqueMaskBlursByTheFullRadius()
{
    const QImage sharp = edgePicture();
    const QImage result = VariableBlurEffect::masked(sharp, 6, maskOf(255), true);
    // At full alpha the masked result must equal the plain blur exactly, so the mask adds no
    // rounding of its own.
    QCOMPARE(result, VariableBlurEffect::blurred(sharp, 6, true));
    // Next to the edge the black has spread into the white, and the far ends stay as they were.
    QVERIFY(qRed(result.pixel(21, 10)) < 200);
    // Column 18 is black in the sharp picture. A value above 40 shows that white spreads into
    // black as well.
    QVERIFY(qRed(result.pixel(18, 10)) > 40);
    QCOMPARE(qRed(result.pixel(0, 10)), 0);
    QCOMPARE(qRed(result.pixel(39, 10)), 255);
}

void TestHiddenModifiers::halfMaskBlursLessThanFull()
{
    const QImage sharp = edgePicture();
    // 128 of 255 is about half strength.
    const QImage half = VariableBlurEffect::masked(sharp, 6, maskOf(128), true);
    const QImage full = VariableBlurEffect::masked(sharp, 6, maskOf(255), true);
    // One pixel into the white side: darker than sharp, lighter than fully blurred.
    QVERIFY(qRed(half.pixel(20, 10)) < 255);
    // Column 20 is the first white one, where the blur is strong. The half mask has to land
    // strictly between sharp and full there.
    QVERIFY(qRed(half.pixel(20, 10)) > qRed(full.pixel(20, 10)));
}

void TestHiddenModifiers::opaqueBlurTakesNoTransparencyFromOutside()
{
    QImage solid(20, 20, QImage::Format_ARGB32_Premultiplied);
    solid.fill(QColor(10, 120, 200));
    // The last argument decides what lies beyond the border. If true, the corner keeps its exact
    // colour; if false, transparency from outside mixes in and lowers its alpha.
    const QImage opaque = VariableBlurEffect::blurred(solid, 6, true);
    const QImage open = VariableBlurEffect::blurred(solid, 6, false);
    QCOMPARE(opaque.pixelColor(0, 0), QColor(10, 120, 200));
    QVERIFY(qAlpha(open.pixel(0, 0)) < 255);
    // The centre is about ten pixels from each side, more than the radius of 6, so no transparency
    // gets that far.
    QCOMPARE(qAlpha(open.pixel(10, 10)), 255);
}

void TestHiddenModifiers::variableBlurIsTheViewsEffect()
{
    QLabel label(QStringLiteral("Behind the toolbar"));
    QCOMPARE(hidden::variableBlur(&label, 8, maskOf(255), true), &label);
    auto *effect = qobject_cast<VariableBlurEffect *>(label.graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->maxRadius(), 8.0);
    QVERIFY(effect->isOpaque());
    // An opaque blur stays within the widget's own rectangle.
    QCOMPARE(effect->boundingRectFor(QRectF(0, 0, 10, 10)), QRectF(0, 0, 10, 10));
    hidden::variableBlur(&label, 8, maskOf(255), false);
    // A blur that is not opaque spreads by its radius on each side: the origin moves to -8 and the
    // size grows to 10 + 2 * 8 = 26. The effect is fetched from the label again, because Qt
    // deletes the old effect when a new one is installed and `effect` may then dangle.
    QCOMPARE(label.graphicsEffect()->boundingRectFor(QRectF(0, 0, 10, 10)), QRectF(-8, -8, 26, 26));
}

void TestHiddenModifiers::reselectingTheCurrentTabRunsTheAction()
{
    QTabWidget tabs;
    auto *general = new QLabel(QStringLiteral("General"));
    auto *profiles = new QLabel(QStringLiteral("Profiles"));
    tabs.addTab(general, QStringLiteral("General"));
    tabs.addTab(profiles, QStringLiteral("Profiles"));
    int reselected = 0;
    // The action is attached to the page inside the tab widget, not to the tab bar, so the
    // modifier has to find the tab that belongs to this page.
    QCOMPARE(hidden::onReselect(profiles, true, [&reselected] { ++reselected; }), profiles);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    clickTab(tabs.tabBar(), 1); // picks the tab: not a reselection
    QCOMPARE(reselected, 0);
    clickTab(tabs.tabBar(), 1);
    QCOMPARE(reselected, 1);
    // This click leaves the Profiles tab; the next one does reselect a tab, but one whose page has
    // no action.
    clickTab(tabs.tabBar(), 0);
    clickTab(tabs.tabBar(), 0); // another page's tab
    QCOMPARE(reselected, 1);
}

void TestHiddenModifiers::reselectWithoutActionOrDisabledDoesNothing()
{
    QTabWidget tabs;
    auto *page = new QLabel;
    tabs.addTab(page, QStringLiteral("Only"));
    int runs = 0;
    // Disabled, so the action must not run although the clicked tab is the current one.
    hidden::onReselect(page, false, [&runs] { ++runs; });
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    clickTab(tabs.tabBar(), 0);
    QCOMPARE(runs, 0);
    // Enabled but with an empty function: the click must do nothing rather than call it, since
    // calling an empty std::function throws.
    hidden::onReselect(page, true, {});
    clickTab(tabs.tabBar(), 0);
    QCOMPARE(runs, 0);
    // Set on the tab widget itself, the action runs for the page in it, even though that page has
    // an empty action of its own. A count of exactly 1 also shows that the first, disabled action
    // stays silent.
    hidden::onReselect(&tabs, true, [&runs] { ++runs; });
    clickTab(tabs.tabBar(), 0);
    QCOMPARE(runs, 1);
}

// The menu bar matters only for ShowsWithMenuBar, where the toolbar follows it. Automatic gives
// the same result here as ShowsWithWindow.
void TestHiddenModifiers::fullScreenToolbarsFollowTheBehavior_data()
{
    QTest::addColumn<FullScreenToolbarBehavior>("behavior");
    QTest::addColumn<bool>("menuBarShows");
    QTest::addColumn<bool>("toolbarInFullScreen");
    QTest::newRow("with the window") << FullScreenToolbarBehavior::ShowsWithWindow << false << true;
    QTest::newRow("with a hidden menu bar")
        << FullScreenToolbarBehavior::ShowsWithMenuBar << false << false;
    QTest::newRow("with a shown menu bar")
        << FullScreenToolbarBehavior::ShowsWithMenuBar << true << true;
    QTest::newRow("automatic") << FullScreenToolbarBehavior::Automatic << false << true;
}

void TestHiddenModifiers::fullScreenToolbarsFollowTheBehavior()
{
    QFETCH(FullScreenToolbarBehavior, behavior);
    QFETCH(bool, menuBarShows);
    QFETCH(bool, toolbarInFullScreen);
    QMainWindow window;
    // A native menu bar, as on macOS, lives outside the window. Turning it off makes it an
    // ordinary widget whose visibility the test can control on every platform.
    window.menuBar()->setNativeMenuBar(false);
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.menuBar()->setVisible(menuBarShows);
    QToolBar *toolbar = window.addToolBar(QStringLiteral("Main"));
    toolbar->addAction(QStringLiteral("Add Files"));
    auto *content = new QLabel;
    window.setCentralWidget(content);
    // Set on the content before the window is shown; it still has to reach the toolbars of the
    // window around it.
    hidden::fullScreenToolbarBehavior(content, behavior);
    window.show();
    QVERIFY(toolbar->isVisible());
    window.showFullScreen();
    // The change to full screen can arrive as a later event, so the check is repeated until it
    // holds or times out.
    QTRY_COMPARE(toolbar->isVisible(), toolbarInFullScreen);
    window.showNormal();
    // The toolbar has to return in normal mode, also in the row where full screen had hidden it.
    QTRY_VERIFY(toolbar->isVisible());
}

void TestHiddenModifiers::listReorderFollowsVisibilityAndEditMode()
{
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *list = new QListWidget;
    layout->addWidget(list);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);

    // Both values in this test are set on the holder, and the list below it has to follow each
    // change at once, without being shown.
    hidden::listReorderControlVisibility(&holder, ListAccessoryVisibility::Always);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::InternalMove);
    // Moving takes the dragged row out of its old place; a copy would leave it there twice.
    QCOMPARE(list->defaultDropAction(), Qt::MoveAction);

    hidden::listReorderControlVisibility(&holder, ListAccessoryVisibility::Editing);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);
    // With Editing, the edit mode alone switches reordering on and off, without the visibility
    // being set again.
    Environment::set<EditModeKey>(&holder, true);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::InternalMove);
    Environment::set<EditModeKey>(&holder, false);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);

    Environment::set<EditModeKey>(&holder, true);
    // Edit mode is on here, yet Automatic gives no reordering, so it is not a synonym for Editing.
    hidden::listReorderControlVisibility(&holder, ListAccessoryVisibility::Automatic);
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);
    QVERIFY(!list->dragEnabled());
}

void TestHiddenModifiers::barAroundPlainViewTakesItsPlaceInTheLayout()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *above = new QLabel(QStringLiteral("above"));
    auto *list = new QListWidget;
    layout->addWidget(above);
    layout->addWidget(list);
    auto *bar = new QLabel(QStringLiteral("+ -"));
    QWidget *result = hidden::accessoryBar(list, bar);
    // A plain view has no place for a bar, so both go into a new widget. Callers must go on with
    // the returned widget, not with the list.
    QVERIFY(result != list);
    // The new widget takes over index 1, where the list was, and the list is no longer in the
    // outer layout itself.
    QCOMPARE(layout->indexOf(result), 1);
    QCOMPARE(layout->indexOf(list), -1);
    QCOMPARE(list->parentWidget(), result);
    QCOMPARE(bar->parentWidget(), result);
    window.resize(300, 300);
    window.show();
    QVERIFY(bar->geometry().top() > list->geometry().bottom());
}

void TestHiddenModifiers::bottomBarOnMainWindowIsABottomToolBar()
{
    QMainWindow window;
    window.setCentralWidget(new QLabel);
    auto *status = new QLabel(QStringLiteral("3 files"));
    QCOMPARE(hidden::bottomBar(&window, status), &window);
    // The toolbar is found by its object name, so that string is part of what other code can rely
    // on.
    auto *bar = window.findChild<QToolBar *>(QStringLiteral("platform.ui.bottomBar"));
    QVERIFY(bar);
    QCOMPARE(window.toolBarArea(bar), Qt::BottomToolBarArea);
    QVERIFY(!bar->isMovable());
    QVERIFY(bar->isAncestorOf(status));
}

void TestHiddenModifiers::sceneModifiersSetTheScene()
{
    WindowRegistry registry;
    // The function builds the content when a window is opened, not when the group is added.
    Scene &scene = registry.addWindowGroup(QStringLiteral("Panel"), [] { return new QLabel; });
    bool allow = false;
    QCOMPARE(hidden::windowBackground(&scene, QBrush(Qt::darkCyan)), &scene);
    hidden::defaultVisibility(&scene, Visibility::Hidden);
    // `allow` is captured by reference, so the answer can change while the window is open.
    hidden::windowShouldClose(&scene, [&allow] { return allow; });
    scene.setWindowStyle(hidden::floatingWindowStyle());
    QCOMPARE(scene.defaultVisibility(), Visibility::Hidden);
    registry.launch();
    // Hidden as default visibility keeps launch() from opening the window; openWindow() still does
    // so on request.
    QVERIFY(scene.windows().isEmpty());
    QWidget *window = registry.openWindow(QStringLiteral("Panel"));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::darkCyan));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // The mask separates the window type from hints such as staying on top. The comparison is for
    // equality because Qt's window types share bits, so testing with & alone would also accept a
    // plain window.
    QCOMPARE(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // close() returns false when the window refuses, which is how the answer of the function set
    // above becomes visible.
    QVERIFY(!window->close());
    allow = true;
    QVERIFY(window->close());
}

QTEST_MAIN(TestHiddenModifiers)
#include "tst_hiddenmodifiers.moc"
