/*
 * Tests the searches that lead from a placeholder host view to a nearby widget or window, and the
 * views that run those searches. Most tests build a small widget tree by hand, run a search on it
 * and compare the exact pointer or order that comes back. The receiver search looks between an
 * anchor and its host, which are paired through a shared id. The ancestor search looks upwards,
 * and a scope decides which of the two run. Later tests drive a whole view through making,
 * showing, updating and dismantling, and count its searches and customizations.
 */
#include "introspection/Introspection.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <thread>

using namespace introspection;

namespace {

// Drains a search range into a list, so that one QCOMPARE checks both its content and its order.
QWidgetList collect(auto range)
{
    QWidgetList widgets;
    for (QWidget *widget : range)
        widgets.append(widget);
    return widgets;
}

/// An anchor and a host placed by hand around whatever the test puts between them.
struct HandPlaced
{
    // Must stay above the two controllers: members are initialised in declaration order, and both
    // take this id, which pairs them.
    QUuid id = QUuid::createUuid();
    IntrospectionAnchorPlatformViewController anchor{id};
    IntrospectionPlatformViewController host{id, [](IntrospectionPlatformViewController *) {}};
    // Declared last and so destroyed first: it deletes the views and widgets that are still its
    // children before the controllers go.
    QWidget parent;

    HandPlaced()
    {
        // The order matters: children are kept in the order they are added, so the anchor comes
        // before the host and the search has a stretch between them.
        anchor.view()->setParent(&parent);
        host.view()->setParent(&parent);
    }
    /// Puts `widget` between the anchor and the host.
    template<class W> W *between(W *widget)
    {
        // Has to come before stackUnder, which works only among siblings. Setting the parent
        // appends the widget after the host, and stackUnder then moves it to just before the host.
        // A second widget therefore lands between the first one and the host. The parent owns the
        // widget from here on.
        widget->setParent(&parent);
        widget->stackUnder(host.view());
        return widget;
    }
};

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestIntrospectionSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descendantsComeInPreOrderAndAncestorsNearestFirst();
    void widgetsCountThemselvesAmongTheirDescendantsControllersDoNot();
    void windowsStandAlone();
    void scopeDecidesWhichHalvesRun_data();
    void scopeDecidesWhichHalvesRun();
    void receiverSearchPassesOverTheLibrarysOwnObjects();
    void receiverSearchNeedsTheHostsAnchor();
    void unloadedHostViewFindsNothingAndStaysUnloaded();
    void windowSelectorAnswersTheWindowOfTheWidgetItFinds();
    void lateAppearanceAfterDismantleDoesNothing_data();
    void lateAppearanceAfterDismantleDoesNothing();
    void updateHandsOverTheLastTargetWhileItLives();
    void searchesOffTheGuiThreadReportAndTouchNothing();
    void weakBoxNeverKeepsItsObject();
};

void TestIntrospectionSearch::descendantsComeInPreOrderAndAncestorsNearestFirst()
{
    QWidget root;
    auto *a = new QWidget(&root);
    auto *a1 = new QWidget(a);
    auto *a2 = new QWidget(a);
    auto *a21 = new QWidget(a2);
    auto *b = new QWidget(&root);
    auto *dialog = new QWidget(&root, Qt::Window); // another window: not part of this tree
    new QWidget(dialog);

    QCOMPARE(collect(allDescendants<QWidget>(&root)), (QWidgetList{a, a1, a2, a21, b}));
    QCOMPARE(collect(ancestors<QWidget>(a21)), (QWidgetList{a2, a, &root}));
    // The dialog has root as its QObject parent, yet the climb stops at the window boundary, so it
    // has no ancestors.
    QCOMPARE(collect(ancestors<QWidget>(dialog)), QWidgetList());

    QWidgetList window;
    // The start is included and the end is not: from a1 up to b gives a1, a2, a21. Returning false
    // keeps the walk going.
    forEachDescendantBetween<QWidget>(&root, a1, b, [&window](QWidget *widget) {
        window.append(widget);
        return false;
    });
    QCOMPARE(window, (QWidgetList{a1, a2, a21}));
}

void TestIntrospectionSearch::widgetsCountThemselvesAmongTheirDescendantsControllersDoNot()
{
    QWidget root;
    auto *a = new QWidget(&root);
    auto *a1 = new QWidget(a);
    auto *b = new QWidget(&root);
    QWidget elsewhere;
    // A widget counts as its own descendant, so a is the common ancestor of a1 and a, and also of
    // a with itself.
    QCOMPARE(nearestCommonAncestor<QWidget>(a1, a), a);
    QCOMPARE(nearestCommonAncestor<QWidget>(a, a), a);
    QCOMPARE(nearestCommonAncestor<QWidget>(a1, b), &root);
    // Two separate top-level trees share no ancestor.
    QCOMPARE(nearestCommonAncestor<QWidget>(a1, &elsewhere), nullptr);

    PlatformViewController top;
    auto *middle = new PlatformViewController(&top);
    auto *bottom = new PlatformViewController(middle);
    // For controllers the argument order matters, as a controller is not among its own
    // descendants. From middle, bottom lies below it, so middle is the answer. From bottom, middle
    // does not count as below itself, so the answer moves up to top. For top with itself nothing
    // is left.
    QCOMPARE(nearestCommonAncestor<PlatformViewController>(middle, bottom), middle);
    QCOMPARE(nearestCommonAncestor<PlatformViewController>(bottom, middle), &top);
    QCOMPARE(nearestCommonAncestor<PlatformViewController>(&top, &top), nullptr);
    QCOMPARE(top.childViewControllers(), (QList<PlatformViewController *>{middle}));
}

void TestIntrospectionSearch::windowsStandAlone()
{
    QWindow window;
    QWindow child(&window);
    // A range whose begin equals the sentinel is empty. The child window does have a parent, but
    // windows are not treated as a tree.
    QVERIFY(Ancestors<QWindow>(&child).begin() == std::default_sentinel);
    QVERIFY(Descendants<QWindow>(&window).begin() == std::default_sentinel);
    QVERIFY(!PlatformEntityTree<QWindow>::isDescendant(&child, &window));
    QCOMPARE(receiver<QWindow>(&window), nullptr);
    QCOMPARE(ancestor<QWindow>(&child), nullptr);
}

void TestIntrospectionSearch::scopeDecidesWhichHalvesRun_data()
{
    QTest::addColumn<IntrospectionScope>("scope");
    QTest::addColumn<bool>("receiverFinds");
    QTest::addColumn<int>("receiverRuns");
    QTest::addColumn<int>("ancestorRuns");
    QTest::addColumn<QString>("answer");
    // Within this method these locals hide the search functions of the same names.
    const auto receiver = IntrospectionScope::receiver;
    const auto ancestor = IntrospectionScope::ancestor;
    QTest::newRow("receiver, found") << receiver << true << 1 << 0 << "receiver";
    QTest::newRow("receiver, nothing there") << receiver << false << 1 << 0 << "";
    QTest::newRow("ancestor") << ancestor << true << 0 << 1 << "ancestor";
    // With both halves in scope the receiver goes first, and its find ends the search, so the
    // ancestor half runs 0 times.
    QTest::newRow("both, receiver finds") << (receiver | ancestor) << true << 1 << 0 << "receiver";
    // The ancestor half is the fallback: each half runs once, and the ancestor's widget is the
    // answer.
    QTest::newRow("both, receiver finds nothing")
        << (receiver | ancestor) << false << 1 << 1 << "ancestor";
    // An empty scope runs neither half, even though the receiver would have found something.
    QTest::newRow("neither") << IntrospectionScope() << true << 0 << 0 << "";
}

void TestIntrospectionSearch::scopeDecidesWhichHalvesRun()
{
    QFETCH(IntrospectionScope, scope);
    QFETCH(bool, receiverFinds);
    QFETCH(int, receiverRuns);
    QFETCH(int, ancestorRuns);
    QFETCH(QString, answer);

    QWidget atReceiver;
    atReceiver.setObjectName(QStringLiteral("receiver"));
    QWidget atAncestor;
    atAncestor.setObjectName(QStringLiteral("ancestor"));
    int receiverCalls = 0;
    int ancestorCalls = 0;
    // Both halves are replaced by counting lambdas that capture locals by reference, so the
    // selector must not outlive this method.
    const auto selector = IntrospectionSelector<QWidget>::defaultSelector()
                              .withReceiverSelector([&](IntrospectionPlatformViewController *) {
                                  ++receiverCalls;
                                  return receiverFinds ? &atReceiver : nullptr;
                              })
                              .withAncestorSelector([&](IntrospectionPlatformViewController *) {
                                  ++ancestorCalls;
                                  return &atAncestor;
                              });
    // A null host will do, as neither lambda looks at its argument.
    QWidget *found = selector(nullptr, scope);
    QCOMPARE(receiverCalls, receiverRuns);
    QCOMPARE(ancestorCalls, ancestorRuns);
    QCOMPARE(found ? found->objectName() : QString(), answer);
}

void TestIntrospectionSearch::receiverSearchPassesOverTheLibrarysOwnObjects()
{
    HandPlaced placed;
    QCOMPARE(receiver<QWidget>(placed.host.view()), nullptr); // only marked widgets between

    auto *marked = placed.between(new QLineEdit);
    markAsIntrospectionPlatformEntity(marked);
    // The marked line edit has the right type and place, but the mark alone rules it out.
    QCOMPARE(receiver<QLineEdit>(placed.host.view()), nullptr);

    auto *plain = placed.between(new QLineEdit);
    QCOMPARE(receiver<QLineEdit>(placed.host.view()), plain);
    QCOMPARE(receiver<QWidget>(placed.host.view()), plain);
    // A widget after the host is outside the content.
    auto *after = new QLineEdit(&placed.parent);
    QCOMPARE(receiver<QLineEdit>(placed.host.view()), plain);
    // Leaves the marked line edit before the host and the unmarked one after it. Neither may be
    // found.
    delete plain;
    QCOMPARE(receiver<QLineEdit>(placed.host.view()), nullptr);
    Q_UNUSED(after);

    // Searches of controllers pair the host controller with its anchor controller.
    QCOMPARE(introspectionAnchorEntity(&placed.host), &placed.anchor);
    QCOMPARE(introspectionAnchorEntity(placed.host.view()), placed.anchor.view());
}

void TestIntrospectionSearch::receiverSearchNeedsTheHostsAnchor()
{
    QWidget parent;
    auto *plain = new QWidget(&parent);
    new QLineEdit(&parent);
    // A widget that is no host has no anchor, so the line edit beside it must stay unfound.
    QCOMPARE(introspectionAnchorEntity(plain), nullptr);
    QCOMPARE(receiver<QLineEdit>(plain), nullptr);

    auto placed = std::make_unique<HandPlaced>();
    placed->between(new QLineEdit);
    QWidget *hostView = placed->host.view();
    QVERIFY(receiver<QLineEdit>(hostView));
    // Only the anchor's view goes; the line edit and the host stay in place. Without a start for
    // the stretch the search must give nothing rather than fall back to all siblings.
    delete placed->anchor.view();
    QCOMPARE(receiver<QLineEdit>(hostView), nullptr);
}

void TestIntrospectionSearch::unloadedHostViewFindsNothingAndStaysUnloaded()
{
    IntrospectionPlatformViewController host(QUuid::createUuid(),
                                             [](IntrospectionPlatformViewController *) {});
    const auto widgets = IntrospectionSelector<QWidget>::defaultSelector();
    // Both halves are in scope, so each has to cope with a host whose view does not exist yet.
    QCOMPARE(widgets(&host, IntrospectionScope::receiver | IntrospectionScope::ancestor), nullptr);
    const auto windows = *WindowType::qt6_4().selector();
    QCOMPARE(windows.receiverSelector(&host), nullptr);
    QCOMPARE(windows.ancestorSelector(&host), nullptr);
    // Asking for the view would create it, so this proves that none of the searches above did.
    QVERIFY(!host.isViewLoaded());
}

void TestIntrospectionSearch::windowSelectorAnswersTheWindowOfTheWidgetItFinds()
{
    HandPlaced placed;
    const auto windows = *WindowType::qt6_4().selector();
    QCOMPARE(windows.receiverSelector(&placed.host), nullptr); // only marked widgets between
    placed.between(new QLineEdit);
    // The parent has not been shown yet, so it has no window handle to answer with.
    QCOMPARE(windows.receiverSelector(&placed.host), nullptr); // found, but not shown in a window
    QCOMPARE(windows.ancestorSelector(&placed.host), nullptr);

    placed.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&placed.parent));
    QCOMPARE(windows.receiverSelector(&placed.host), placed.parent.windowHandle());
    QCOMPARE(windows.ancestorSelector(&placed.host), placed.parent.windowHandle());
}

void TestIntrospectionSearch::lateAppearanceAfterDismantleDoesNothing_data()
{
    QTest::addColumn<bool>("dismantle");
    QTest::addColumn<int>("calls");
    // Customization is expected twice, once for loading the view and once for its appearance.
    QTest::newRow("in place: load and appearance") << false << 2;
    QTest::newRow("dismantled") << true << 0;
}

void TestIntrospectionSearch::lateAppearanceAfterDismantleDoesNothing()
{
    QFETCH(bool, dismantle);
    QFETCH(int, calls);
    QWidget parent;
    // Declared after its parent and so destroyed before it, which takes it off the child list. In
    // the other order the parent would try to delete an object on the stack.
    QLineEdit target(&parent);
    int customized = 0;
    IntrospectionView<QLineEdit> view(
        QUuid::createUuid(), [&target](IntrospectionPlatformViewController *) { return &target; },
        [&customized](QLineEdit *) { ++customized; });
    std::unique_ptr<PlatformViewController> controller(view.makePlatformViewController(nullptr));
    controller->view()->setParent(&parent);
    // The view was already requested above, yet this row expects 0 calls. Customization must
    // therefore not run directly inside view() or setParent, and whatever is still due must be
    // dropped on dismantling.
    if (dismantle)
        view.dismantlePlatformViewController(controller.get());
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(customized, calls);
}

void TestIntrospectionSearch::updateHandsOverTheLastTargetWhileItLives()
{
    QWidget parent;
    auto *first = new QLineEdit(&parent);
    auto *second = new QLineEdit(&parent);
    QLineEdit *current = first;
    int searches = 0;
    QList<QLineEdit *> customized;
    IntrospectionView<QLineEdit> view(
        QUuid::createUuid(),
        [&](IntrospectionPlatformViewController *) {
            ++searches;
            return current;
        },
        [&customized](QLineEdit *edit) { customized.append(edit); });
    std::unique_ptr<PlatformViewController> controller(view.makePlatformViewController(nullptr));
    controller->view()->setParent(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // One search for loading and one for appearance. Later counts build on this 2.
    QCOMPARE(searches, 2);
    QCOMPARE(view.coordinator().target.data(), first);

    // Changes what a new search would find. As long as first is alive, an update must not notice
    // this.
    current = second;
    view.updatePlatformViewController(controller.get());
    QCOMPARE(searches, 2); // the cached target, no search
    QCOMPARE(customized.last(), first);

    // Destroying the cached target empties the cache, so the next update searches a third time and
    // customizes second.
    delete first;
    view.updatePlatformViewController(controller.get());
    QCOMPARE(searches, 3);
    QCOMPARE(customized.last(), second);
}

void TestIntrospectionSearch::searchesOffTheGuiThreadReportAndTouchNothing()
{
    HandPlaced placed;
    placed.between(new QLineEdit);
    // The same search succeeds on the GUI thread, so the null below can only come from the thread
    // it runs on.
    QVERIFY(receiver<QLineEdit>(placed.host.view()));

    // Has to be registered before the message is sent, and the test fails if the message never
    // comes. The line number is matched by a pattern, so edits to the header don't break the test.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                            "^Unexpected thread: PlatformEntity\\.h:\\d+ "
                                            "belongs to the GUI thread$")));
    QLineEdit sentinel;
    // Starts out non-null, so that a null afterwards proves the search returned and its result was
    // stored.
    QLineEdit *found = &sentinel;
    // Joining at once makes it sound to read found afterwards, and keeps the GUI thread from
    // touching the widgets meanwhile.
    std::thread([&] { found = receiver<QLineEdit>(placed.host.view()); }).join();
    QCOMPARE(found, nullptr);
}

void TestIntrospectionSearch::weakBoxNeverKeepsItsObject()
{
    auto *object = new QObject;
    Weak<QObject> box(object);
    QCOMPARE(box.wrappedValue(), object);
    delete object;
    QCOMPARE(box.wrappedValue(), nullptr);

    QObject other;
    box.setWrappedValue(&other);
    QCOMPARE(box.wrappedValue(), &other);
    // The callback gets a plain pointer by reference, and what it leaves there becomes the box's
    // new content.
    box.modifyWrappedValue([](QObject *&value) { value = nullptr; });
    QCOMPARE(box.wrappedValue(), nullptr);
    {
        QObject scoped;
        // An object set this way is held weakly too: scoped dies at the end of the block and the
        // box is empty afterwards.
        box.modifyWrappedValue([&scoped](QObject *&value) { value = &scoped; });
        QCOMPARE(box.wrappedValue(), &scoped);
    }
    QCOMPARE(box.wrappedValue(), nullptr);
}

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestIntrospectionSearch)
#include "tst_introspectionsearch.moc"
