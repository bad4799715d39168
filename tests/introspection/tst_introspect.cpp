/*
 * Builds small widget windows, calls introspect() on a widget in them and checks which object the
 * callback is handed, how often and when. The ModifiedContent that introspect() returns ties the
 * content to an anchor before it and a host after it in the parent's child order, which is why
 * many tests compare child lists. A search succeeds once the content is in a shown window, so
 * tests call showAndWait() before they look at results. An introspection that finds its target at
 * that point calls back twice, for the load and for the appearance, and the expected counts build
 * on that.
 */
#include "introspection/Introspection.h"

#include "platform/foundation/Output.h"

#ifdef QUORVANE_HAS_EDITOR_VIEW
#include "text/editor/EdTextView.h"
#endif

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <functional>

using namespace introspection;
using introspection::detail::IntrospectionStore;

namespace {

/// Stands in for the main window's file table: a heading, the table and an add/remove bar, all in
/// one widget.
class FileTableStandIn : public QWidget
{
public:
    // The widgets are created without a parent; the layout gives them this widget as parent, so
    // they are deleted with it. The table is therefore a direct child here, one level below the
    // widget that the tests introspect.
    explicit FileTableStandIn(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Files")));
        table = new QTableView;
        model.setColumnCount(2);
        model.appendRow({new QStandardItem(QStringLiteral("logo")),
                         new QStandardItem(QStringLiteral("/tmp/logo.svg"))});
        table->setModel(&model);
        layout->addWidget(table);
        auto *bar = new QHBoxLayout;
        bar->addWidget(new QToolButton);
        bar->addWidget(new QToolButton);
        layout->addLayout(bar);
    }

    // A member, because a QTableView does not own its model. It is destroyed before the table,
    // which goes later with the other children in the QWidget destructor; the view lets go of a
    // model that is destroyed.
    QStandardItemModel model;
    QTableView *table = nullptr;
};

QWidgetList childWidgets(const QWidget *parent)
{
    // children() also lists layouts and other plain objects. The isWidgetType() test leaves them
    // out and makes the static_cast valid.
    QWidgetList widgets;
    for (QObject *child : parent->children()) {
        if (child->isWidgetType())
            widgets.append(static_cast<QWidget *>(child));
    }
    return widgets;
}

/// The child widgets right before and after `content` in its parent's stacking order.
std::pair<QWidget *, QWidget *> neighbours(const QWidget *content)
{
    // The content must have a parent. At either end of the list value() is asked for an index out
    // of range and gives null instead of failing, so a first child has a null left neighbour. The
    // const_cast serves the lookup alone; nothing is changed through it.
    const QWidgetList widgets = childWidgets(content->parentWidget());
    const qsizetype at = widgets.indexOf(const_cast<QWidget *>(content));
    return {widgets.value(at - 1), widgets.value(at + 1)};
}

bool showAndWait(QWidget *window)
{
    // A fixed size gives the layouts the same room on each run. The wait runs the event loop until
    // the window is exposed and returns false on a timeout, so callers check the result.
    window->resize(480, 360);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

/// One stock composite: the widget to introspect, what should be found behind it, and the call.
struct Composite
{
    // Created without a parent; the test that runs the row puts it into a layout, whose window
    // then owns it.
    QWidget *content = nullptr;
    QObject *expected = nullptr;
    // Writes its result through the reference when the callback runs, which is later than the call
    // itself, so `found` must outlive the showing of the window.
    std::function<ModifiedContent *(QPointer<QObject> &found)> introspectInto;
};
using MakeComposite = std::function<Composite()>;

} // namespace

// Lets QtTest carry the factory as a data column. The macro has to stand at global scope, hence
// after the unnamed namespace is closed.
Q_DECLARE_METATYPE(MakeComposite)

class TestIntrospect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void childOrderFollowsStacking();
    void stockCompositesRevealTheirParts_data();
    void stockCompositesRevealTheirParts();
    void fileTableInASplitterFindsItsTableView();
    void editorViewsAreTextEditorTargets();
    void customizeRunsOnLoadAppearanceAndRefresh();
    void introspectingAShownViewFindsAtOnce();
    void refreshLooksAgainOnceTheTargetIsGone();
    void withoutAChosenSelectorNothingIsAdded_data();
    void withoutAChosenSelectorNothingIsAdded();
    void firstPredicateWithASelectorWins();
    void scopeDecidesWhereToLook_data();
    void scopeDecidesWhereToLook();
    void onlyTheAnyViewTypeGetsABackground();
    void helpersTakeNoRoomInputOrAttention();
    void helpersFollowTheContent();
    void introspectionLeavesTheWindowLookingTheSame();
    void searchStaysWithinTheContentWhenASiblingSlipsIn();
    void twoIntrospectionsOfOneContentShareItCalmly();
    void oneModifierAppliedTwiceKeepsItsPairsApart();
    void contentWithoutParentHoldsTheHelpersInside();
    void windowTypeAnswersTheShownWindow();
    void deletingTheIntrospectionStopsIt();
    void contentTakesItsIntrospectionAlong();
    void storeForgetsEveryPairOnceItsViewsAreGone();
};

void TestIntrospect::initTestCase()
{
    // Sends QStandardPaths to separate test locations, so that a run does not touch the user's own
    // files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestIntrospect::childOrderFollowsStacking()
{
    // The searches rely on children() listing widgets in stacking order, which raise(), lower()
    // and stackUnder() change.
    QWidget parent;
    // Children are appended as they are created, so the starting order is a, b, c, with the last
    // one on top.
    auto *a = new QWidget(&parent);
    auto *b = new QWidget(&parent);
    auto *c = new QWidget(&parent);
    QCOMPARE(childWidgets(&parent), (QWidgetList{a, b, c}));
    // raise() moves a child to the end of the list and lower() to its start, so the second call
    // brings back a, b, c.
    a->raise();
    QCOMPARE(childWidgets(&parent), (QWidgetList{b, c, a}));
    a->lower();
    QCOMPARE(childWidgets(&parent), (QWidgetList{a, b, c}));
    // stackUnder() puts c directly before b: from a, b, c to a, c, b.
    c->stackUnder(b);
    QCOMPARE(childWidgets(&parent), (QWidgetList{a, c, b}));
}

void TestIntrospect::stockCompositesRevealTheirParts_data()
{
    // Each row holds a factory rather than finished widgets, because the rows are all set up
    // before the first one runs. The widgets are then built when their own row needs them, and its
    // window deletes them.
    QTest::addColumn<MakeComposite>("make");

    QTest::newRow("editable combo box: its line edit") << MakeComposite([] {
        auto *combo = new QComboBox;
        // This creates the line edit. It has to come before the Composite is filled in, since
        // lineEdit() returns null for a combo box that is not editable.
        combo->setEditable(true);
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        return Composite{combo, combo->lineEdit(), [combo](QPointer<QObject> &found) {
                             return introspect(combo, TextFieldType(),
                                               {qt(from(TextFieldType::qt6_4()))},
                                               [&found](QLineEdit *edit) { found = edit; });
                         }};
    });
    QTest::newRow("tab widget: its tab bar, as a segmented picker") << MakeComposite([] {
        auto *tabs = new QTabWidget;
        tabs->addTab(new QLabel(QStringLiteral("a")), QStringLiteral("A"));
        tabs->addTab(new QLabel(QStringLiteral("b")), QStringLiteral("B"));
        return Composite{tabs, tabs->tabBar(), [tabs](QPointer<QObject> &found) {
                             return introspect(tabs, PickerWithSegmentedStyleType(),
                                               {qt(from(PickerWithSegmentedStyleType::qt6_4()))},
                                               [&found](QTabBar *bar) { found = bar; });
                         }};
    });
    QTest::newRow("tab widget: its tab bar, through a selector of the caller's")
        << MakeComposite([] {
               auto *tabs = new QTabWidget;
               tabs->addTab(new QLabel(QStringLiteral("a")), QStringLiteral("A"));
               // The selector works in two steps: it looks for a QTabWidget as the search would
               // for any target, then the lambda leads from that widget to the tab bar. The result
               // type, QTabBar, thus differs from the type searched for.
               const auto tabBar = PlatformViewVersion<QtVersion, TabViewType, QTabBar>::available(
                   QtVersion::qt6_4(), IntrospectionSelector<QTabBar>::from<QTabWidget>(
                                           [](QTabWidget *widget) { return widget->tabBar(); }));
               // tabBar is captured by value because the lambda is stored in the Composite and
               // runs after this factory has returned.
               return Composite{tabs, tabs->tabBar(), [tabs, tabBar](QPointer<QObject> &found) {
                                    return introspect(tabs, TabViewType(), {qt(from(tabBar))},
                                                      [&found](QTabBar *bar) { found = bar; });
                                }};
           });
    // The target is the content itself, so the search has to consider the content and not just
    // what lies below it.
    QTest::newRow("tab widget: itself, as a tab view") << MakeComposite([] {
        auto *tabs = new QTabWidget;
        tabs->addTab(new QLabel(QStringLiteral("a")), QStringLiteral("A"));
        return Composite{tabs, tabs, [tabs](QPointer<QObject> &found) {
                             return introspect(tabs, TabViewType(),
                                               {qt(from(TabViewType::qt6_4()))},
                                               [&found](QTabWidget *widget) { found = widget; });
                         }};
    });
    QTest::newRow("scroll area: its viewport") << MakeComposite([] {
        auto *area = new QScrollArea;
        area->setWidget(new QLabel(QStringLiteral("inside")));
        // A viewport is a plain QWidget, a type that nearly anything would match. Searching for
        // the QScrollArea first and asking it for its viewport makes the answer definite.
        const auto viewport = PlatformViewVersion<QtVersion, ScrollViewType, QWidget>::available(
            QtVersion::qt6_4(),
            IntrospectionSelector<QWidget>::from<QScrollArea>(
                [](QScrollArea *scrollArea) { return scrollArea->viewport(); }));
        return Composite{area, area->viewport(), [area, viewport](QPointer<QObject> &found) {
                             return introspect(area, ScrollViewType(), {qt(from(viewport))},
                                               [&found](QWidget *widget) { found = widget; });
                         }};
    });
}

void TestIntrospect::stockCompositesRevealTheirParts()
{
    QFETCH(MakeComposite, make);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The two line edits can be mistaken for the target in the combo box row, where a QLineEdit is
    // wanted. A search that strayed from the content to either side would return one of them
    // instead of the combo box's own.
    layout->addWidget(new QLineEdit); // a decoy of the wanted kind before the content
    const Composite composite = make();
    layout->addWidget(composite.content);
    layout->addWidget(new QLineEdit); // and one after it

    QPointer<QObject> found;
    // A non-null result means that a selector was chosen and the helpers were added. Whether the
    // target is found shows after the window is up, in `found`.
    QVERIFY(composite.introspectInto(found));
    QVERIFY(showAndWait(&window));
    QCOMPARE(found.data(), composite.expected);
}

void TestIntrospect::fileTableInASplitterFindsItsTableView()
{
    QMainWindow window;
    auto *splitter = new QSplitter;
    // Tables on both sides of the content: a search that passed the anchor or the host would pick
    // up one of these.
    auto *before = new QTableView;
    auto *fileTable = new FileTableStandIn;
    auto *inspector = new QTableView;
    splitter->addWidget(before);
    splitter->addWidget(fileTable);
    splitter->addWidget(inspector);
    window.setCentralWidget(splitter);

    // A list rather than one pointer, so that a wrong table in an earlier call is not hidden by a
    // right one in a later call.
    QList<QTableView *> found;
    auto *modified = introspect(fileTable, TableType(), {qt(from(TableType::qt6_4()))},
                                [&found](QTableView *table) { found.append(table); });
    QVERIFY(modified);
    QVERIFY(showAndWait(&window));

    QVERIFY(!found.isEmpty());
    for (QTableView *table : found)
        QCOMPARE(table, fileTable->table);
    // The splitter took none of the helpers for a pane.
    QCOMPARE(splitter->count(), 3);
    QCOMPARE(splitter->widget(1), fileTable);
    // A QSplitter makes a pane of a child widget added to it, yet the helpers must be its children
    // to sit beside the content. So both are checked: the splitter is the host's parent, but
    // indexOf() gives -1 because it does not count as a pane.
    QCOMPARE(modified->hostController()->view()->parentWidget(), splitter);
    QCOMPARE(splitter->indexOf(modified->hostController()->view()), -1);
    QCOMPARE(splitter->indexOf(modified->anchorController()->view()), -1);
}

void TestIntrospect::editorViewsAreTextEditorTargets()
{
#ifdef QUORVANE_HAS_EDITOR_VIEW
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *composite = new QFrame;
    auto *inner = new QVBoxLayout(composite);
    auto *editorView = editor::EdTextView::scrollableTextView();
    auto *plain = new QPlainTextEdit;
    // QTextEdit and QPlainTextEdit are not derived from each other, so a search by type cannot
    // take one for the other.
    auto *rich = new QTextEdit;
    inner->addWidget(editorView);
    inner->addWidget(plain);
    inner->addWidget(rich);
    layout->addWidget(composite);

    QPointer<editor::EdTextView> foundEditor;
    QPointer<QPlainTextEdit> foundPlain;
    QPointer<QTextEdit> foundRich;
    // The template argument names the editor class to look for; without one, as in the next call,
    // TextEditorType::qt6_4() stands for QPlainTextEdit. Three introspections share the one
    // composite, and each must find its own kind.
    QVERIFY(introspect(composite, TextEditorType(),
                       {qt(from(TextEditorType::qt6_4<editor::EdTextView>()))},
                       [&](editor::EdTextView *view) { foundEditor = view; }));
    QVERIFY(introspect(composite, TextEditorType(), {qt(from(TextEditorType::qt6_4()))},
                       [&](QPlainTextEdit *edit) { foundPlain = edit; }));
    QVERIFY(introspect(composite, TextEditorType(), {qt(from(TextEditorType::qt6_4<QTextEdit>()))},
                       [&](QTextEdit *edit) { foundRich = edit; }));
    QVERIFY(showAndWait(&window));
    QCOMPARE(foundEditor.data(), editorView);
    QCOMPARE(foundPlain.data(), plain);
    QCOMPARE(foundRich.data(), rich);
#else
    // Reported as skipped, so that a build without the editor view does not count as having passed
    // this check.
    QSKIP("The editor view is not built in this tree");
#endif
}

void TestIntrospect::customizeRunsOnLoadAppearanceAndRefresh()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new QComboBox;
    combo->setEditable(true);
    layout->addWidget(combo);

    QList<QLineEdit *> calls;
    auto *modified = introspect(combo, TextFieldType(), {qt(from(TextFieldType::qt6_4()))},
                                [&calls](QLineEdit *edit) { calls.append(edit); });
    QVERIFY(modified);
    QCOMPARE(calls.size(), 0); // nothing loads before the window shows

    QVERIFY(showAndWait(&window));
    QCOMPARE(calls.size(), 2); // the load, then the appearance
    modified->refresh();
    QCOMPARE(calls.size(), 3);
    // Hiding and showing again adds one call, from 3 to 4: the appearance is repeated, the load is
    // not. No wait is needed, since show() delivers the show event before it returns.
    window.hide();
    window.show();
    QCOMPARE(calls.size(), 4); // each appearance hands it over again
    for (QLineEdit *edit : calls)
        QCOMPARE(edit, combo->lineEdit());
}

void TestIntrospect::introspectingAShownViewFindsAtOnce()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Optimize"));
    layout->addWidget(button);
    // The window is up before introspect() is called, so no later show event will start the
    // search.
    QVERIFY(showAndWait(&window));

    QList<QAbstractButton *> calls;
    QVERIFY(introspect(button, ButtonType(), {qt(from(ButtonType::qt6_4()))},
                       [&calls](QAbstractButton *found) { calls.append(found); }));
    // Two entries without running the event loop in between: the load and the appearance both
    // happen inside introspect().
    QCOMPARE(calls, (QList<QAbstractButton *>{button, button}));
}

void TestIntrospect::refreshLooksAgainOnceTheTargetIsGone()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new QComboBox;
    combo->setEditable(true);
    layout->addWidget(combo);
    // QPointers, because the first line edit is deleted during the test and a raw pointer to it
    // would be left dangling in the list.
    QList<QPointer<QLineEdit>> calls;
    auto *modified = introspect(combo, TextFieldType(), {qt(from(TextFieldType::qt6_4()))},
                                [&calls](QLineEdit *edit) { calls.append(edit); });
    QVERIFY(showAndWait(&window));
    QVERIFY(!calls.isEmpty());

    QPointer<QLineEdit> first = combo->lineEdit();
    auto *second = new QLineEdit;
    combo->setLineEdit(second);
    // QComboBox may have deleted its old line edit in setLineEdit() already. The QPointer is then
    // null, and deleting null does nothing, so the old edit is gone either way.
    delete first.data();
    // The target found earlier no longer exists, so refresh() cannot hand it over again and has to
    // search. It must arrive at the line edit now in the combo box.
    modified->refresh();
    QCOMPARE(calls.last().data(), second);
}

void TestIntrospect::withoutAChosenSelectorNothingIsAdded_data()
{
    // A row is the call itself, because the view types and the callbacks' argument types differ
    // and could not share a column otherwise.
    QTest::addColumn<std::function<ModifiedContent *(QWidget *, int &)>>("apply");
    using Apply = std::function<ModifiedContent *(QWidget *, int &)>;
    QTest::newRow("macOS versions on a system that is not macOS")
        << Apply([](QWidget *w, int &calls) {
               return introspect(w, ButtonType(), {macOS(from(ButtonType::macOS10_15()))},
                                 [&calls](QAbstractButton *) { ++calls; });
           });
    // Here the predicates do name Qt, but ColorPickerType offers nothing for these versions, so
    // there is still no selector to choose.
    QTest::newRow("only unavailable versions") << Apply([](QWidget *w, int &calls) {
        return introspect(w, ColorPickerType(),
                          {qt(ColorPickerType::qt6_4(), ColorPickerType::qt6_5()),
                           qt(from(ColorPickerType::qt6_4()))},
                          [&calls](ColorWell *) { ++calls; });
    });
    QTest::newRow("versions of other platforms") << Apply([](QWidget *w, int &calls) {
        return introspect(w, MapType(),
                          {iOS(from(MapType::iOS14())), tvOS(MapType::tvOS17()),
                           visionOS(MapType::visionOS1(), MapType::visionOS2())},
                          [&calls](MapView *) { ++calls; });
    });
}

void TestIntrospect::withoutAChosenSelectorNothingIsAdded()
{
    QFETCH(std::function<ModifiedContent *(QWidget *, int &)>, apply);
    platform::Output::Capture warnings;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *content = new QPushButton(QStringLiteral("Content"));
    layout->addWidget(content);
    // Taken after the layout is filled and before the call, so a difference later can come from
    // introspect() alone. children() is compared in full, not just the widgets, so a helper object
    // without a view would show as well.
    const QObjectList before = window.children();
    const QObjectList contentBefore = content->children();

    int calls = 0;
    // With no selector the result is null, which means that callers must check it before using the
    // ModifiedContent.
    QCOMPARE(apply(content, calls), nullptr);
    QVERIFY(showAndWait(&window));
    QCOMPARE(window.children(), before);
    QCOMPARE(content->children(), contentBefore);
    QCOMPARE(calls, 0);
}

void TestIntrospect::firstPredicateWithASelectorWins()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *composite = new QFrame;
    auto *inner = new QHBoxLayout(composite);
    auto *first = new QPushButton(QStringLiteral("first"));
    auto *last = new QPushButton(QStringLiteral("last"));
    inner->addWidget(first);
    inner->addWidget(last);
    layout->addWidget(composite);

    // Picks the composite's last button, where the default selector would take the first.
    const auto lastButton = PlatformViewVersion<QtVersion, ButtonType, QAbstractButton>::available(
        QtVersion::qt6_4(), IntrospectionSelector<QAbstractButton>::from<QFrame>(
                                [](QFrame *frame) -> QAbstractButton * {
                                    // findChildren() follows the order of the children, so for
                                    // this row of two it gives first, last. last() needs a list
                                    // that is not empty, which the two buttons ensure.
                                    return frame->findChildren<QAbstractButton *>().last();
                                }));
    QPointer<QAbstractButton> found;
    // Predicates are tried in the order given. The macOS one does not apply, the second has a
    // selector and is taken, and the third, which would have found the first button, is not
    // reached.
    QVERIFY(introspect(composite, ButtonType(),
                       {macOS(from(ButtonType::macOS10_15())), qt(from(lastButton)),
                        qt(from(ButtonType::qt6_4()))},
                       [&found](QAbstractButton *button) { found = button; }));
    QVERIFY(showAndWait(&window));
    QCOMPARE(found.data(), last);
}

void TestIntrospect::scopeDecidesWhereToLook_data()
{
    QTest::addColumn<std::optional<IntrospectionScope>>("scope");
    QTest::addColumn<bool>("withInner");
    // The object name of the scroll area that should be found; an empty string means none.
    QTest::addColumn<QString>("expected");
    const auto receiver = IntrospectionScope::receiver;
    const auto ancestor = IntrospectionScope::ancestor;
    QTest::newRow("no scope: the view type's own, the receiver")
        << std::optional<IntrospectionScope>() << true << "inner";
    QTest::newRow("no scope and nothing at the receiver")
        << std::optional<IntrospectionScope>() << false << "";
    QTest::newRow("receiver") << std::optional(receiver) << true << "inner";
    QTest::newRow("ancestor") << std::optional(ancestor) << true << "outer";
    QTest::newRow("receiver, then ancestor")
        << std::optional(receiver | ancestor) << true << "inner";
    // The scopes are searched in turn: without an inner scroll area the receiver gives nothing, so
    // the search goes on to the ancestors and finds "outer". In the row above, the inner one ends
    // the search first.
    QTest::newRow("receiver finds nothing, then ancestor")
        << std::optional(receiver | ancestor) << false << "outer";
    // An empty scope is not the same as no scope. std::nullopt falls back on the view type's own
    // scope, while the empty one looks nowhere, so nothing is found even though an inner scroll
    // area is there.
    QTest::newRow("neither") << std::optional(IntrospectionScope()) << true << "";
}

void TestIntrospect::scopeDecidesWhereToLook()
{
    QFETCH(std::optional<IntrospectionScope>, scope);
    QFETCH(bool, withInner);
    QFETCH(QString, expected);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *outer = new QScrollArea;
    outer->setObjectName(QStringLiteral("outer"));
    outer->setWidgetResizable(true);
    layout->addWidget(outer);
    auto *content = new QFrame;
    auto *inner = new QVBoxLayout(content);
    inner->addWidget(new QLabel(QStringLiteral("heading")));
    if (withInner) {
        auto *innerArea = new QScrollArea;
        innerArea->setObjectName(QStringLiteral("inner"));
        inner->addWidget(innerArea);
    }
    // This makes the content a descendant of `outer`. It has to come before introspect(), which
    // then starts with its final surroundings in place.
    outer->setWidget(content);

    QPointer<QScrollArea> found;
    // The result is non-null in the rows that find nothing too: a selector was chosen and the
    // helpers are there, but the search comes back empty.
    QVERIFY(introspect(content, ScrollViewType(), {qt(from(ScrollViewType::qt6_4()))}, scope,
                       [&found](QScrollArea *area) { found = area; }));
    QVERIFY(showAndWait(&window));
    // `found` stays null when the callback never ran, and is then compared as an empty string.
    QCOMPARE(found ? found->objectName() : QString(), expected);
}

void TestIntrospect::onlyTheAnyViewTypeGetsABackground()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("any view"));
    auto *button = new QPushButton(QStringLiteral("a button"));
    layout->addWidget(label);
    layout->addWidget(button);

    QPointer<QWidget> found;
    auto *anyView = introspect(label, ViewType(), {qt(from(ViewType::qt6_4()))},
                               [&found](QWidget *widget) { found = widget; });
    auto *buttonView =
        introspect(button, ButtonType(), {qt(from(ButtonType::qt6_4()))}, [](QAbstractButton *) {});
    QVERIFY(anyView && buttonView);
    // A ButtonType search looks for a button among the content, so it has no need of a widget
    // standing in for it.
    QVERIFY(!buttonView->background());
    QWidget *background = anyView->background();
    QVERIFY(background);

    QVERIFY(showAndWait(&window));
    // Behind the content, inside the anchor and the host, the size of the content.
    const QWidgetList widgets = childWidgets(&window);
    // The order around the label is anchor, background, label, host, at positions at - 2, at - 1,
    // at and at + 1. If one were missing, value() would give null or another widget and the
    // comparison would fail.
    const qsizetype at = widgets.indexOf(label);
    QCOMPARE(widgets.value(at - 2), anyView->anchorController()->view());
    QCOMPARE(widgets.value(at - 1), background);
    QCOMPARE(widgets.value(at + 1), anyView->hostController()->view());
    QCOMPARE(background->geometry(), label->geometry());
    QVERIFY(background->isVisible());
    // For ViewType the callback is handed the background, not the label itself.
    QCOMPARE(found.data(), background);
}

void TestIntrospect::helpersTakeNoRoomInputOrAttention()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("any view"));
    layout->addWidget(label);
    auto *modified = introspect(label, ViewType(), {qt(from(ViewType::qt6_4()))}, [](QWidget *) {});
    QVERIFY(showAndWait(&window));

    // Three properties keep the helpers from being noticed although they count as visible: mouse
    // events pass through them, they never take the focus, and assistive tools are told that they
    // are invisible and without a role.
    for (QWidget *helper : {modified->anchorController()->view(), modified->background(),
                            modified->hostController()->view()}) {
        QVERIFY(helper->isVisible());
        QVERIFY(helper->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(helper->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(helper);
        QVERIFY(accessible);
        QVERIFY(accessible->state().invisible);
        QCOMPARE(accessible->role(), QAccessible::NoRole);
    }
    // The background is left out of this loop because it takes the size of the content. The anchor
    // and the host are points at the content's centre.
    for (QWidget *helper :
         {modified->anchorController()->view(), modified->hostController()->view()}) {
        QCOMPARE(helper->size(), QSize(0, 0));
        QCOMPARE(helper->geometry().topLeft(), label->geometry().center());
    }
}

void TestIntrospect::helpersFollowTheContent()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *left = new QFrame;
    auto *right = new QFrame;
    auto *leftLayout = new QVBoxLayout(left);
    // The second frame needs a layout of its own, since the content is moved into it further down.
    new QVBoxLayout(right);
    layout->addWidget(left);
    layout->addWidget(right);
    auto *content = new QLabel(QStringLiteral("content"));
    leftLayout->addWidget(new QLabel(QStringLiteral("before")));
    leftLayout->addWidget(content);
    leftLayout->addWidget(new QLabel(QStringLiteral("after")));

    auto *modified =
        introspect(content, ViewType(), {qt(from(ViewType::qt6_4()))}, [](QWidget *) {});
    QWidget *anchor = modified->anchorController()->view();
    QWidget *host = modified->hostController()->view();
    QVERIFY(showAndWait(&window));
    QCOMPARE(neighbours(content), std::pair(modified->background(), host));

    // raise() takes the content to the end of the list, past its host. The helpers have to move
    // after it, or the search between anchor and host would no longer enclose the content.
    content->raise();
    QCOMPARE(neighbours(content), std::pair(modified->background(), host));
    QCOMPARE(neighbours(modified->background()).first, anchor);

    // Adding the content to the other layout changes its parent from left to right. The helpers
    // are siblings and not children of the content, so Qt does not move them with it; the
    // introspection must.
    right->layout()->addWidget(content);
    QCOMPARE(anchor->parentWidget(), right);
    QCOMPARE(host->parentWidget(), right);
    QCOMPARE(neighbours(content), std::pair(modified->background(), host));
    // A layout shows a newly added child later, through the event loop, so this check is retried
    // instead of made once.
    QTRY_VERIFY(content->isVisible() && host->isVisible() && anchor->isVisible());

    // Changes the size directly, and the checks follow without running the event loop, so the
    // helpers have to be moved within the resize() call itself.
    content->resize(content->width() + 40, content->height() + 10);
    QCOMPARE(host->geometry(), QRect(content->geometry().center(), QSize(0, 0)));
    QCOMPARE(modified->background()->geometry(), content->geometry());

    content->hide();
    // The background must be hidden with the content, or it would stay behind as a visible widget
    // where the content was.
    QVERIFY(host->isHidden() && anchor->isHidden() && modified->background()->isHidden());
    content->show();
    QVERIFY(host->isVisible() && anchor->isVisible() && modified->background()->isVisible());
}

void TestIntrospect::introspectionLeavesTheWindowLookingTheSame()
{
    QMainWindow window;
    auto *splitter = new QSplitter;
    auto *fileTable = new FileTableStandIn;
    splitter->addWidget(fileTable);
    splitter->addWidget(new QLabel(QStringLiteral("Inspector")));
    window.setCentralWidget(splitter);
    QVERIFY(showAndWait(&window));
    // Taken once the window is shown and laid out, so that the second picture can differ only by
    // what the introspections do.
    const QImage before = window.grab().toImage();

    QVERIFY(
        introspect(fileTable, TableType(), {qt(from(TableType::qt6_4()))}, [](QTableView *) {}));
    // The file table gets a second introspection and its inner table one of its own. Two of the
    // three use ViewType and so bring a background, the helper with a real size and the likeliest
    // to be seen.
    QVERIFY(introspect(fileTable, ViewType(), {qt(from(ViewType::qt6_4()))}, [](QWidget *) {}));
    QVERIFY(
        introspect(fileTable->table, ViewType(), {qt(from(ViewType::qt6_4()))}, [](QWidget *) {}));
    // Delivers layout requests that are waiting, so the second picture shows the window as it
    // would settle, not a state before the helpers had their effect.
    QCoreApplication::sendPostedEvents();
    const QImage after = window.grab().toImage();
    QCOMPARE(splitter->count(), 2);
    QVERIFY(after == before);
}

void TestIntrospect::searchStaysWithinTheContentWhenASiblingSlipsIn()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *content = new QFrame;
    auto *own = new QLineEdit;
    (new QVBoxLayout(content))->addWidget(own);
    auto *intruder = new QLineEdit;
    layout->addWidget(content);
    layout->addWidget(intruder);

    QList<QLineEdit *> found;
    // Has to come before the intruder is moved: the anchor then already stands before the content,
    // and stackUnder() can put the intruder between the two.
    QVERIFY(introspect(content, TextFieldType(), {qt(from(TextFieldType::qt6_4()))},
                       [&found](QLineEdit *edit) { found.append(edit); }));
    // Between the anchor and the content, where the search would meet it first.
    intruder->stackUnder(content);
    QVERIFY(showAndWait(&window));
    // The content's own line edit twice, for the load and the appearance, and the intruder not at
    // all. Lying between anchor and host is thus not enough; a target must belong to the content.
    QCOMPARE(found, (QList<QLineEdit *>{own, own}));
}

void TestIntrospect::twoIntrospectionsOfOneContentShareItCalmly()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Buttons on both sides give the helpers neighbours, so that one of them moving out of place
    // changes the order of the children.
    layout->addWidget(new QPushButton(QStringLiteral("before")));
    auto *fileTable = new FileTableStandIn;
    layout->addWidget(fileTable);
    layout->addWidget(new QPushButton(QStringLiteral("after")));

    QList<QTableView *> tables;
    QList<QWindow *> windows;
    // Both introspections put helpers around the same widget, so for one of the two the nearest
    // neighbours are not its own.
    auto *byTable = introspect(fileTable, TableType(), {qt(from(TableType::qt6_4()))},
                               [&tables](QTableView *table) { tables.append(table); });
    auto *byWindow = introspect(fileTable, WindowType(), {qt(from(WindowType::qt6_4()))},
                                [&windows](QWindow *shown) { windows.append(shown); });
    QVERIFY(showAndWait(&window));
    QCOMPARE(tables, (QList<QTableView *>{fileTable->table, fileTable->table}));
    QCOMPARE(windows, (QList<QWindow *>{window.windowHandle(), window.windowHandle()}));

    // Each accepts the other's helpers beside the content: neither moves them again.
    const QWidgetList settled = childWidgets(&window);
    // The calls alternate so that each side reacts to what the other left. If each insisted on
    // being next to the content, they would swap places at every call and the order would differ
    // from `settled`.
    byTable->ensureOrder();
    byWindow->ensureOrder();
    byTable->ensureOrder();
    QCOMPARE(childWidgets(&window), settled);
}

void TestIntrospect::oneModifierAppliedTwiceKeepsItsPairsApart()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new FileTableStandIn;
    auto *second = new FileTableStandIn;
    layout->addWidget(first);
    layout->addWidget(second);
    QList<QTableView *> found;
    const std::array predicates{qt(from(TableType::qt6_4()))};
    // The modifier is used directly here, since introspect() makes one for a single content. The
    // callback is shared by both uses, so `found` collects the results of the two.
    const IntrospectModifier<TableType, QTableView> modifier(
        predicates, std::nullopt, [&found](QTableView *table) { found.append(table); });
    auto *onFirst = modifier.body(first);
    auto *onSecond = modifier.body(second);
    // The store is asked by id, so two contents under one id could not be told apart.
    QVERIFY(onFirst->id() != onSecond->id());

    QVERIFY(showAndWait(&window));
    // Two calls for each table, for load and appearance, and four in total: neither content was
    // answered with the other's table, and no further calls came.
    QCOMPARE(found.count(first->table), 2);
    QCOMPARE(found.count(second->table), 2);
    QCOMPARE(found.size(), 4);
}

void TestIntrospect::contentWithoutParentHoldsTheHelpersInside()
{
    auto *fileTable = new FileTableStandIn;
    QList<QTableView *> found;
    auto *modified = introspect(fileTable, TableType(), {qt(from(TableType::qt6_4()))},
                                [&found](QTableView *table) { found.append(table); });
    QWidget *anchor = modified->anchorController()->view();
    QWidget *host = modified->hostController()->view();
    // With no parent there is no place beside the content, so the anchor becomes its first child
    // and the host its last, with the heading, table and buttons between them.
    QCOMPARE(childWidgets(fileTable).first(), anchor);
    QCOMPARE(childWidgets(fileTable).last(), host);
    QVERIFY(showAndWait(fileTable));
    QVERIFY(!found.isEmpty());
    // The content is itself the shown window here, and the search still finds the table inside it.
    QCOMPARE(found.last(), fileTable->table);

    // Put into a window, the content takes its helpers along, beside it.
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(fileTable);
    // Gaining a parent moves the helpers out of the content: they were its children and become its
    // siblings, directly before and after it.
    QCOMPARE(anchor->parentWidget(), &window);
    QCOMPARE(host->parentWidget(), &window);
    QCOMPARE(neighbours(fileTable), std::pair(anchor, host));
    // Emptied so that the checks below depend on a search made in the new window and cannot pass
    // on results from the first showing.
    found.clear();
    QVERIFY(showAndWait(&window));
    QVERIFY(!found.isEmpty());
    QCOMPARE(found.last(), fileTable->table);
}

void TestIntrospect::windowTypeAnswersTheShownWindow()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *content = new QLabel(QStringLiteral("in a window"));
    layout->addWidget(content);
    QList<QWindow *> found;
    auto *modified = introspect(content, WindowType(), {qt(from(WindowType::qt6_4()))},
                                [&found](QWindow *shown) { found.append(shown); });
    // A window handle belongs to a shown window, so this early refresh() has nothing to hand over.
    // It must skip the callback rather than pass null.
    modified->refresh();
    QVERIFY(found.isEmpty()); // not in a shown window yet
    QVERIFY(showAndWait(&window));
    QVERIFY(!found.isEmpty());
    // Checked first, because without a handle the comparisons in the loop would be against null.
    QVERIFY(window.windowHandle());
    for (QWindow *shown : found)
        QCOMPARE(shown, window.windowHandle());
}

void TestIntrospect::deletingTheIntrospectionStopsIt()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("button"));
    layout->addWidget(button);
    const QWidgetList before = childWidgets(&window);
    int calls = 0;
    auto *modified = introspect(button, ButtonType(), {qt(from(ButtonType::qt6_4()))},
                                [&calls](QAbstractButton *) { ++calls; });
    QVERIFY(showAndWait(&window));
    QCOMPARE(calls, 2);
    // Copied before the delete, since the ModifiedContent can no longer be asked for it
    // afterwards.
    const QUuid id = modified->id();
    QVERIFY(IntrospectionStore::contains(id));

    delete modified;
    // The same widgets in the same order as before introspect(): deleting the ModifiedContent
    // takes the anchor and the host with it and leaves the button in place.
    QCOMPARE(childWidgets(&window), before);
    QVERIFY(!IntrospectionStore::contains(id));
    // Another appearance, which would raise calls from 2 to 3 if the deleted introspection were
    // still listening.
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(calls, 2);
}

void TestIntrospect::contentTakesItsIntrospectionAlong()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("button"));
    layout->addWidget(button);
    // QPointers here and below, because these objects are deleted by something other than the
    // test, and the checks need to see them become null.
    QPointer<ModifiedContent> modified =
        introspect(button, ButtonType(), {qt(from(ButtonType::qt6_4()))}, [](QAbstractButton *) {});
    const QUuid id = modified->id();
    QPointer<QWidget> anchor = modified->anchorController()->view();
    QPointer<QWidget> host = modified->hostController()->view();

    // Anchor and host are siblings of the button, so Qt's deletion of children does not reach
    // them. The introspection has to notice the content going and remove them, with its entry in
    // the store.
    delete button;
    QVERIFY(!modified);
    QVERIFY(!anchor);
    QVERIFY(!host);
    QVERIFY(childWidgets(&window).isEmpty());
    QVERIFY(!IntrospectionStore::contains(id));
}

void TestIntrospect::storeForgetsEveryPairOnceItsViewsAreGone()
{
    // Measured rather than taken to be 0, so the test does not depend on what is in the store when
    // it starts.
    const qsizetype baseline = IntrospectionStore::size();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    for (int round = 0; round < 20; ++round) {
        auto *button = new QPushButton(QStringLiteral("button"));
        layout->addWidget(button);
        introspect(button, ButtonType(), {qt(from(ButtonType::qt6_4()))}, [](QAbstractButton *) {});
        introspect(button, ViewType(), {qt(from(ViewType::qt6_4()))}, [](QWidget *) {});
        // One entry for each introspection; the background of the ViewType one does not add
        // another. The check also catches a leak early: if one pair outlived its button, the next
        // round would find baseline + 3.
        QCOMPARE(IntrospectionStore::size(), baseline + 2);
        // Takes both introspections with it. The window is never shown, so this also covers pairs
        // that are dropped before they have searched.
        delete button;
    }
    QCOMPARE(IntrospectionStore::size(), baseline);
}

// These tests show real widgets, so unlike a guiless test they need the QApplication that this
// macro sets up. The moc file below belongs to the Q_OBJECT class declared in this source file.
QTEST_MAIN(TestIntrospect)
#include "tst_introspect.moc"
