/*
 * Checks that calls made through the wrapper returned by hidden(), along with a few scene, window
 * style and footer calls, reach the installed modifier handler with their arguments intact. A
 * recording handler turns each call into a line of text, and the tests compare those lines with
 * expected strings. One table of lambdas drives a data-driven test, while the other tests cover
 * return values, chaining, a missing handler and a deleted view. The handler is shared state:
 * init() has to install a reset recorder before a test runs, and cleanup() has to put the earlier
 * handler back.
 */
#include "RecordingHandlers.h"
#include "umbrisk/Umbrisk.h"

#include <QLabel>
#include <QTest>

using namespace umbrisk;
using umbrisk::testing::RecordingModifierHandler;

namespace {

using Forward = QWidget *(*)(QWidget *view, QWidget *extra);

// Holds plain pointers only, so a row relies on string literals and on lambdas without captures,
// which convert to a function pointer.
struct ForwardCase
{
    // Becomes the tag of the data row, so a distinct text is what tells one failing case from
    // another.
    const char *name;
    Forward forward;
    // The recorder writes widgets by object name, which is why this text says "view" and "extra".
    const char *expected;
};

// The table only tells "action" from "none" in the recorded text, so an empty body is enough.
void noAction() {}

// Each forwarder with arguments of every kind, and the call the kit must receive.
const ForwardCase forwardCases[] = {
    {"formInsets with a length",
     [](QWidget *v, QWidget *) { return hidden(v).formInsets(allEdges(), 16); },
     "formInsets(view, 15, 16)"},
    {"formInsets with insets",
     [](QWidget *v, QWidget *) {
         // Top and Bottom combine to the 5 in the expected text, against 15 for allEdges(). Four
         // different inset values make a swap of two sides visible.
         return hidden(v).formInsets(Edges(Edge::Top) | Edge::Bottom, EdgeInsets{1, 2, 3, 4});
     },
     "formInsets(view, 5, {1,2,3,4})"},
    {"formRowInsets with insets",
     [](QWidget *v, QWidget *) {
         return hidden(v).formRowInsets(EdgeInsets{5, 6, 7, 8});
     },
     "formRowInsets(view, {5,6,7,8})"},
    {"formRowInsets without insets",
     [](QWidget *v, QWidget *) { return hidden(v).formRowInsets(std::nullopt); },
     "formRowInsets(view, none)"},
    {"formRowIndentationLevel with a level",
     [](QWidget *v, QWidget *) { return hidden(v).formRowIndentationLevel(2); },
     "formRowIndentationLevel(view, 2)"},
    {"formRowIndentationLevel without a level",
     [](QWidget *v, QWidget *) { return hidden(v).formRowIndentationLevel(std::nullopt); },
     "formRowIndentationLevel(view, none)"},
    {"formBackground with a style",
     [](QWidget *v, QWidget *) { return hidden(v).formBackground(QBrush(Qt::red)); },
     "formBackground(view, #ff0000)"},
    {"formBackground without a style",
     [](QWidget *v, QWidget *) { return hidden(v).formBackground(std::nullopt); },
     "formBackground(view, none)"},
    {"formRowBackground without a style",
     [](QWidget *v, QWidget *) { return hidden(v).formRowBackground(std::nullopt); },
     "formRowBackground(view, none)"},
    {"sectionBackground",
     [](QWidget *v, QWidget *) { return hidden(v).sectionBackground(Visibility::Hidden); },
     "sectionBackground(view, hidden)"},
    {"formInfoAction", [](QWidget *v, QWidget *) { return hidden(v).formInfoAction(&noAction); },
     "formInfoAction(view, action)"},
    {"formRowInfoVisibility",
     [](QWidget *v, QWidget *) { return hidden(v).formRowInfoVisibility(Visibility::Visible); },
     "formRowInfoVisibility(view, visible)"},
    {"formAccessory", [](QWidget *v, QWidget *e) { return hidden(v).formAccessory(e); },
     "formAccessory(view, extra)"},
    {"formAccessoryVisibility",
     [](QWidget *v, QWidget *) { return hidden(v).formAccessoryVisibility(Visibility::Hidden); },
     "formAccessoryVisibility(view, hidden)"},
    {"bottomBar", [](QWidget *v, QWidget *e) { return hidden(v).bottomBar(e); },
     "bottomBar(view, extra)"},
    {"accessoryBar", [](QWidget *v, QWidget *e) { return hidden(v).accessoryBar(e); },
     "accessoryBar(view, extra)"},
    {"variableBlur",
     [](QWidget *v, QWidget *) {
         // Unequal sides make swapped dimensions show up in the recorded 4x3. The pixels are never
         // filled, as the expected text holds only the size.
         return hidden(v).variableBlur(12, QImage(4, 3, QImage::Format_ARGB32), true);
     },
     "variableBlur(view, 12, 4x3, opaque)"},
    {"onReselect without an action",
     [](QWidget *v, QWidget *) { return hidden(v).onReselect(true); },
     "onReselect(view, enabled, none)"},
    {"onReselect disabled with an action",
     [](QWidget *v, QWidget *) { return hidden(v).onReselect(false, &noAction); },
     "onReselect(view, disabled, action)"},
    {"fullScreenToolbarBehavior",
     [](QWidget *v, QWidget *) {
         return hidden(v).fullScreenToolbarBehavior(FullScreenToolbarBehavior::ShowsWithMenuBar);
     },
     "fullScreenToolbarBehavior(view, 1)"},
    {"listReorderControlVisibility",
     [](QWidget *v, QWidget *) {
         return hidden(v).listReorderControlVisibility(ListAccessoryVisibility::Editing);
     },
     "listReorderControlVisibility(view, 1)"},
    {"formWithFooter", [](QWidget *v, QWidget *e) { return formWithFooter(v, e); },
     "formWithFooter(view, extra)"},
};

} // namespace

class TestUmbriskForwarders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no recorded
    // call carries over.
    void init();
    void cleanup();
    void forwarderPassesArgumentsUnchanged_data();
    void forwarderPassesArgumentsUnchanged();
    void forwarderReturnsTheKitsResult();
    void forwardedActionIsTheCallersOwn();
    void resultTakesAnotherModifier();
    void sceneForwardersPassTheirArguments();
    void withoutHandlerTheViewStaysAsItIs();
    void goneViewIsNotForwarded();
    void equalCasesAreEqualAndHashAlike();

private:
    // Installed by address, so it has to stay alive until cleanup() has replaced it.
    RecordingModifierHandler m_handler;
    // The handler found by init(), which may be null.
    ModifierHandler *m_previous = nullptr;
};

void TestUmbriskForwarders::init()
{
    // Assigning a new value clears the recorded calls, the preset result and the stored actions,
    // while the object keeps the address that gets installed.
    m_handler = RecordingModifierHandler();
    m_previous = installModifierHandler(&m_handler);
}

void TestUmbriskForwarders::cleanup()
{
    // Qt Test calls this after a failed check too, so the handler is restored even when a test
    // returns early.
    installModifierHandler(m_previous);
}

void TestUmbriskForwarders::forwarderPassesArgumentsUnchanged_data()
{
    QTest::addColumn<int>("index");
    // The row stores an index because int is already a type the test data can hold, while
    // ForwardCase is not registered as one. Taking the size from the array keeps new cases from
    // being forgotten.
    for (int i = 0; i < int(std::size(forwardCases)); ++i)
        QTest::newRow(forwardCases[i].name) << i;
}

void TestUmbriskForwarders::forwarderPassesArgumentsUnchanged()
{
    QFETCH(int, index);
    const ForwardCase &forwardCase = forwardCases[index];
    QLabel view;
    view.setObjectName(QStringLiteral("view"));
    QLabel extra;
    extra.setObjectName(QStringLiteral("extra"));
    QWidget *result = forwardCase.forward(&view, &extra);
    // Comparing the whole list also fails when the forwarder calls the handler twice or makes
    // another call besides the expected one.
    QCOMPARE(m_handler.calls, QStringList{QString::fromLatin1(forwardCase.expected)});
    // No result was preset in the recorder, so the view itself is expected back.
    QCOMPARE(result, &view);
}

void TestUmbriskForwarders::forwarderReturnsTheKitsResult()
{
    QLabel view;
    QLabel container;
    // A widget other than the view, so that a forwarder which simply returned its own view would
    // fail the next check.
    m_handler.result = &container;
    // The label is a child of the view and is destroyed with it.
    QCOMPARE(hidden(&view).accessoryBar(new QLabel(&view)), &container);
    // The wrapper still refers to the original view: a result from the handler does not replace
    // its content.
    QCOMPARE(hidden(&view).content(), &view);
}

void TestUmbriskForwarders::forwardedActionIsTheCallersOwn()
{
    QLabel view;
    int runs = 0;
    hidden(&view).formInfoAction([&runs] { ++runs; });
    QVERIFY(m_handler.lastAction);
    m_handler.lastAction();
    QCOMPARE(runs, 1);
}

void TestUmbriskForwarders::resultTakesAnotherModifier()
{
    QLabel view;
    view.setObjectName(QStringLiteral("view"));
    QLabel bar;
    bar.setObjectName(QStringLiteral("bar"));
    // The returned widget is wrapped again below. It is the view here, so both recorded lines name
    // "view".
    QWidget *inset = hidden(&view).formInsets(allEdges(), 16);
    hidden(inset).accessoryBar(&bar);
    // The outer parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(m_handler.calls, (QStringList{QStringLiteral("formInsets(view, 15, 16)"),
                                           QStringLiteral("accessoryBar(view, bar)")}));
}

void TestUmbriskForwarders::sceneForwardersPassTheirArguments()
{
    // A plain QObject is enough for a scene, since these forwarders do not ask for a widget.
    QObject scene;
    scene.setObjectName(QStringLiteral("scene"));
    QCOMPARE(hidden(&scene).windowBackground(QBrush(Qt::blue)), &scene);
    hidden(&scene).defaultVisibility(Visibility::Hidden);
    hidden(&scene).windowShouldClose([] { return false; });
    // This call takes no object at all. The value comes from the recorder, and the call shows up
    // as the last line of the list below.
    QCOMPARE(HiddenWindowStyle::hidden().floating(), QVariant(QStringLiteral("floating")));
    QCOMPARE(m_handler.calls, (QStringList{QStringLiteral("windowBackground(scene, #0000ff)"),
                                           QStringLiteral("defaultVisibility(scene, hidden)"),
                                           QStringLiteral("windowShouldClose(scene)"),
                                           QStringLiteral("floatingWindowStyle()")}));
    // The recorded line for windowShouldClose does not show the callback, so it is run here to see
    // its answer come through.
    QCOMPARE(m_handler.lastShouldClose(), false);
}

void TestUmbriskForwarders::withoutHandlerTheViewStaysAsItIs()
{
    // Undoes what init() installed. The returned pointer is dropped on purpose: m_previous still
    // holds the handler that cleanup() has to restore.
    installModifierHandler(nullptr);
    QLabel view;
    // Has to come before the call that warns. Qt Test also fails the test if the announced message
    // never arrives, so this checks the warning as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("formInsets: no modifier handler")));
    QCOMPARE(hidden(&view).formInsets(allEdges(), 16), &view);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no modifier handler")));
    // With no view to fall back on, the missing handler shows as an invalid QVariant.
    QVERIFY(!HiddenWindowStyle::hidden().floating().isValid());
}

void TestUmbriskForwarders::goneViewIsNotForwarded()
{
    auto *view = new QLabel;
    // Made while the label is alive, so the modifier has to notice the deletion by itself.
    HiddenViewModifier modifier = hidden(view);
    delete view;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the view is gone")));
    QCOMPARE(modifier.formInsets(allEdges(), 16), nullptr);
    // Shows that the call stopped before the handler, which would otherwise have been given a
    // deleted widget.
    QVERIFY(m_handler.calls.isEmpty());
}

void TestUmbriskForwarders::equalCasesAreEqualAndHashAlike()
{
    // Four entries with Automatic twice, so three remain if equality and hashing agree.
    QSet<FullScreenToolbarBehavior> behaviors{
        FullScreenToolbarBehavior::ShowsWithWindow, FullScreenToolbarBehavior::ShowsWithMenuBar,
        FullScreenToolbarBehavior::Automatic, FullScreenToolbarBehavior::Automatic};
    QCOMPARE(behaviors.size(), 3);
    QSet<ListAccessoryVisibility> visibilities{ListAccessoryVisibility::Editing,
                                               ListAccessoryVisibility::Always,
                                               ListAccessoryVisibility::Editing};
    QCOMPARE(visibilities.size(), 2);
    QVERIFY(visibilities.contains(ListAccessoryVisibility::Editing));
    // A hash that ignored the case would put every case in one bucket.
    QSet<size_t> hashes;
    // The same seed is used for each case, so differing hashes can only come from the case itself.
    for (const auto visibility : {ListAccessoryVisibility::Always, ListAccessoryVisibility::Editing,
                                  ListAccessoryVisibility::Automatic})
        hashes.insert(qHash(visibility, 7u));
    QCOMPARE(hashes.size(), 3);
    // Pins the numeric values, which the recorded texts also depend on: they print these enums as
    // numbers.
    QCOMPARE(int(FullScreenToolbarBehavior::Automatic), 2);
    QCOMPARE(int(ListAccessoryVisibility::Always), 0);
}

// Creates the application object that the QLabel widgets above cannot exist without.
QTEST_MAIN(TestUmbriskForwarders)
#include "tst_umbrisk_forwarders.moc"
