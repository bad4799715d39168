/*
 * Checks what a screen reader would learn from the widgets: each test builds a small window, asks
 * Qt for a widget's accessible interface and compares its role, name, state, actions and children
 * with what the window shows. Other tests follow events instead: they switch platform
 * accessibility on, install a handler that writes to a global list, act on the widget and then
 * read the list. That switch, the handler and the lists are shared by the whole process, so a test
 * clears its list first and puts the switch and handler back when done. The accessibility and the
 * keyboard menu support are installed once, before the first test.
 */
#include "platform/ui/Accessibility.h"
#include "platform/ui/MarkdownLabel.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/MessageBar.h"

#include "tests/ui/AccessibleTree.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScopeGuard>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

using namespace platform::ui;

namespace {

/// Records the context menu events it is sent.
class MenuTarget final : public QListView
{
public:
    using QListView::QListView;
    // In order of arrival, so a test can tell from it both how often a menu was asked for and by
    // what means.
    QList<QContextMenuEvent::Reason> reasons;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        reasons.append(event->reason());
        // An accepted event stops here. An ignored one would go on to the parent widget.
        event->accept();
    }
};

/// A window with a table of two files, as the main window shows them.
struct FileTable
{
    // The model is used, not owned, and must outlive the table: the tests declare it before the
    // FileTable, so that it is destroyed after it. The window owns the table and the layout, and
    // the model owns its items.
    explicit FileTable(QStandardItemModel &model)
    {
        model.setColumnCount(2);
        // These labels are also the names that the column header cells are expected to give to
        // readers.
        model.setHorizontalHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Path")});
        model.appendRow({new QStandardItem(QStringLiteral("logo")),
                         new QStandardItem(QStringLiteral("/tmp/logo.svg"))});
        model.appendRow({new QStandardItem(QStringLiteral("icon")),
                         new QStandardItem(QStringLiteral("/tmp/icon.svg"))});
        window.setWindowTitle(QStringLiteral("Files"));
        table = new QTableView(&window);
        table->setAccessibleName(QStringLiteral("Files"));
        table->setModel(&model);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(table);
    }
    void show()
    {
        window.resize(400, 300);
        window.show();
    }

    QWidget window;
    // A child of the window, which deletes it.
    QTableView *table = nullptr;
};

/// Switches platform accessibility on or off, as a screen reader's arrival or departure does:
/// only then do widgets send their events.
void setReaderListening(bool listening)
{
    // Reached through Qt's private headers. Where there is no platform integration, or it has no
    // accessibility, the call does nothing. The switch holds for the whole process, so a test that
    // turns it on has to turn it off again.
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility *accessibility =
            integration ? integration->accessibility() : nullptr)
        accessibility->setActive(listening);
}

// The names of the objects that took the focus, oldest first. It is a global because QAccessible
// takes a plain function as its update handler, which cannot capture a test's own variables.
QStringList g_focused;

// Installed as the update handler while a test listens. It hears events of all kinds and keeps
// those of focus.
void recordFocus(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::Focus)
        return;
    // The interface is that of the event's child where the event names one, so a table's event
    // about a cell gives the cell's name, not the table's. It can be null, and then nothing is
    // recorded.
    if (QAccessibleInterface *iface = event->accessibleInterface())
        g_focused.append(iface->text(QAccessible::Name));
}

/// The notifications that showed: role and name of each object shown.
QStringList g_shownNotifications;

// Works as recordFocus does, but for objects being shown, and of these it keeps the ones whose
// role is Notification. The lines and windows that show at the same time are left out.
void recordShownNotifications(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::ObjectShow)
        return;
    QAccessibleInterface *iface = event->accessibleInterface();
    if (iface && iface->role() == QAccessible::Notification)
        g_shownNotifications.append(iface->text(QAccessible::Name));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the test of the same name, which then runs once for each row.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test makes a widget, so no interface is created before the
    // installation.
    void initTestCase()
    {
        installAccessibility();
        installKeyboardContextMenu();
    }

    void plainWindowIsAFrameNamedByItsTitle_data()
    {
        // The role travels through the table as an int, and the test casts the role it finds to
        // match.
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<int>("role");
        QTest::newRow("plain widget as a window") << false << int(QAccessible::Window);
        QTest::newRow("dialog") << true << int(QAccessible::Dialog);
    }

    void plainWindowIsAFrameNamedByItsTitle()
    {
        QFETCH(bool, dialog);
        QFETCH(int, role);
        // The window has no parent to delete it, so the pointer does, even when a failed check
        // returns early.
        std::unique_ptr<QWidget> window(dialog ? new QDialog : new QWidget);
        window->setWindowTitle(QStringLiteral("Settings"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window.get());
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Settings"));
    }

    void widgetPutInAWindowIsNoLongerAFrame()
    {
        // A reader may ask while a view is still being built, before it has a parent.
        auto *column = new QWidget;
        // Without a parent the widget is a window of its own, and its interface is created in that
        // state.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(column);
        QCOMPARE(iface->role(), QAccessible::Window);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The layout already belongs to the window, so adding the widget makes it the window's
        // child. The window deletes it from then on.
        layout->addWidget(column);
        // Qt keeps one interface for each object, so the reader still holds the same one. Its role
        // therefore has to be worked out when asked: a role stored at creation would still say
        // Window here.
        QCOMPARE(QAccessible::queryAccessibleInterface(column), iface);
        QCOMPARE(iface->role(), QAccessible::Client);
    }

    void lineIsASeparatorAndSplitterHandleTooButABoxIsNot()
    {
        QFrame line;
        line.setFrameShape(QFrame::HLine);
        QCOMPARE(QAccessible::queryAccessibleInterface(&line)->role(), QAccessible::Separator);
        // A box groups what it holds; it is no window's frame.
        for (const QFrame::Shape shape : {QFrame::StyledPanel, QFrame::NoFrame, QFrame::Box}) {
            QFrame box;
            box.setFrameShape(shape);
            QCOMPARE(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::Grouping);
        }

        QSplitter splitter;
        splitter.addWidget(new QWidget);
        splitter.addWidget(new QWidget);
        // Handle 1 lies between the two widgets. QSplitter also has a handle 0, before the first
        // widget, but that one is always hidden.
        splitter.handle(1)->setAccessibleName(QStringLiteral("Inspector Divider"));
        QAccessibleInterface *handle = QAccessible::queryAccessibleInterface(splitter.handle(1));
        QCOMPARE(handle->role(), QAccessible::Separator);
        QCOMPARE(handle->text(QAccessible::Name), QStringLiteral("Inspector Divider"));
    }

    void menuButtonOpensItsMenuThroughItsActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Press") << QAccessibleActionInterface::pressAction();
        QTest::newRow("ShowMenu") << QAccessibleActionInterface::showMenuAction();
    }

    void menuButtonOpensItsMenuThroughItsActions()
    {
        QFETCH(QString, action);
        QWidget window;
        auto *button = new MenuButton(&window);
        // Named before it has its menu, as a reader may see it first.
        button->setAccessibleName(QStringLiteral("More Options"));
        auto *menu = new QMenu(button);
        menu->addAction(QStringLiteral("Copy File Path"));
        button->setMenu(menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        // The name set before the menu was attached must still stand, while the popup state must
        // reflect the menu that came later.
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("More Options"));
        QVERIFY(iface->state().hasPopup);
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(action));

        bool shown = false;
        // Connected before the action runs, since the action may not return until the menu has
        // closed.
        connect(menu, &QMenu::aboutToShow, this, [&] {
            shown = true;
            // The menu runs its own loop: close it from inside.
            QTimer::singleShot(0, menu, &QMenu::close);
        });
        actions->doAction(action);
        // Waiting on both conditions lets the test pass whether the action opens the menu at once
        // or from the event loop.
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!menu->isVisible());
    }

    void disabledMenuButtonOffersNothing()
    {
        MenuButton button;
        // The menu is there, so it is the disabled state alone that must empty the list of
        // actions.
        button.setMenu(new QMenu(&button));
        button.setEnabled(false);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(iface->actionInterface()->actionNames().isEmpty());
    }

    void tableWithHiddenRowHeadersShowsNoNamelessCorner()
    {
        QStandardItemModel model;
        FileTable files(model);
        files.table->verticalHeader()->hide();
        files.show();
        QVERIFY(QTest::qWaitForWindowExposed(&files.window));

        // The list of unnamed controls is also the failure message, so a failed run says which
        // ones they are.
        QVERIFY2(accessibletree::unnamedControls(&files.window).isEmpty(),
                 qPrintable(accessibletree::unnamedControls(&files.window).join(u"; ")));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(files.table);
        QCOMPARE(iface->role(), QAccessible::Table);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Files"));
        QAccessibleTableInterface *grid = iface->tableInterface();
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->columnCount(), 2);
        // Row 1, column 0 is the second file's name, "icon". Rows and columns are counted without
        // the headers.
        QAccessibleInterface *cell = grid->cellAt(1, 0);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("icon"));
        // A cell knows its table as readers see it, and the table knows it.
        QCOMPARE(cell->parent(), iface);
        // Going from the cell to its index and back must give the very same interface, not an
        // equal one: readers move through the tree by such indexes.
        QCOMPARE(iface->child(iface->indexOfChild(cell)), cell);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(cell->tableCellInterface()->columnIndex(), 0);
        const QList<QAccessibleInterface *> columnHeaders =
            cell->tableCellInterface()->columnHeaderCells();
        // A cell has one column header, the one above it. With the row headers hidden it has no
        // row header, which is checked below.
        QCOMPARE(columnHeaders.size(), 1);
        QCOMPARE(columnHeaders.first()->role(), QAccessible::ColumnHeader);
        QCOMPARE(columnHeaders.first()->text(QAccessible::Name), QStringLiteral("File Name"));
        QVERIFY(cell->tableCellInterface()->rowHeaderCells().isEmpty());
        // The cell stands where the view shows it.
        const QRect shown = files.table->visualRect(model.index(1, 0));
        // visualRect counts from the viewport, which begins below the column headers, while
        // accessible rectangles are in screen coordinates. Mapping from the table itself would be
        // off by the header's height.
        QCOMPARE(cell->rect().topLeft(), files.table->viewport()->mapToGlobal(shown.topLeft()));
        // The way back: the point at the cell's centre, on the screen, must lead to the same cell.
        QCOMPARE(iface->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    }

    void tableCornerIsTheSelectAllButtonWhileRowHeadersShow()
    {
        QStandardItemModel model;
        FileTable files(model);
        // Select All can take more than one cell only in a mode that allows it.
        files.table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        files.show();
        QVERIFY(QTest::qWaitForWindowExposed(&files.window));

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(files.table);
        // The table's children are counted row by row, with the header row and the header column
        // included, so the first one is the corner where the two meet.
        QAccessibleInterface *corner = iface->child(0);
        QVERIFY(corner);
        QVERIFY(!corner->state().invisible);
        QCOMPARE(corner->role(), QAccessible::PushButton);
        QCOMPARE(corner->text(QAccessible::Name), QStringLiteral("Select All"));
        QVERIFY(accessibletree::unnamedControls(&files.window).isEmpty());
        // The row headers show, and are read from the model's header.
        QAccessibleInterface *rowHeader =
            iface->tableInterface()->cellAt(1, 0)->tableCellInterface()->rowHeaderCells().value(0);
        QVERIFY(rowHeader);
        QCOMPARE(rowHeader->role(), QAccessible::RowHeader);
        // The model has no labels for its rows, so it gives their numbers, counted from 1: row 1
        // reads "2".
        QCOMPARE(rowHeader->text(QAccessible::Name), QStringLiteral("2"));

        corner->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Two rows of two columns make four selected cells.
        QCOMPARE(files.table->selectionModel()->selectedIndexes().size(), 4);

        // The interface was created with the row headers showing. Hiding them must change its
        // answers at once, and the corner keeps its place as child 0, invisible and with nothing
        // to press.
        files.table->verticalHeader()->hide();
        QVERIFY(iface->child(0)->state().invisible);
        QVERIFY(iface->child(0)->actionInterface()->actionNames().isEmpty());
    }

    void tableSelectsAsItsViewDoes()
    {
        QStandardItemModel model;
        FileTable files(model);
        files.table->verticalHeader()->hide();
        // Selecting any cell now takes its whole row, and the accessible calls below have to
        // follow the same rule.
        files.table->setSelectionBehavior(QAbstractItemView::SelectRows);
        files.table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        files.show();
        QVERIFY(QTest::qWaitForWindowExposed(&files.window));

        QAccessibleTableInterface *grid =
            QAccessible::queryAccessibleInterface(files.table)->tableInterface();
        // Toggling a cell selects its row, as clicking it does; toggling again unselects it.
        QAccessibleInterface *cell = grid->cellAt(1, 1);
        QVERIFY(cell->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // Cell (1, 1) was toggled, so row 1 is selected with both its cells: one row, a count of
        // two.
        QCOMPARE(grid->selectedRows(), QList<int>{1});
        QCOMPARE(grid->selectedCellCount(), 2);
        QVERIFY(cell->state().selected);
        QVERIFY(grid->cellAt(1, 0)->state().selected);
        QVERIFY(!grid->cellAt(0, 0)->state().selected);
        // Adds row 0 to the selection and keeps row 1, so two rows are selected. Toggling the cell
        // again then takes row 1 out and leaves row 0.
        QVERIFY(grid->selectRow(0));
        QCOMPARE(grid->selectedRowCount(), 2);
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(grid->selectedRows(), QList<int>{0});
        // Rows only: a column is not for the taking.
        QVERIFY(!grid->selectColumn(0));
        // Row 0 was the last one selected, so no cell is left.
        QVERIFY(grid->unselectRow(0));
        QCOMPARE(grid->selectedCellCount(), 0);
    }

    void tableFollowsItsModelWhileReadersHoldItsCells_data()
    {
        QTest::addColumn<bool>("listening");
        // Told of each change by the view, or not (no reader listened then).
        QTest::newRow("reader listening") << true;
        QTest::newRow("no reader listening") << false;
    }

    void tableFollowsItsModelWhileReadersHoldItsCells()
    {
        QFETCH(bool, listening);
        setReaderListening(listening);
        // A failed check returns from the test at once, so the switch is put back by a guard. It
        // is declared before the model and the table, and therefore runs after both are destroyed.
        const auto quiet = qScopeGuard([] { setReaderListening(false); });
        QStandardItemModel model;
        FileTable files(model);
        files.show();
        QVERIFY(QTest::qWaitForWindowExposed(&files.window));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(files.table);
        QAccessibleTableInterface *grid = iface->tableInterface();
        QCOMPARE(grid->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("logo"));
        // Both names are asked for before the model changes, so interfaces for these cells already
        // exist. One that stayed tied to its old row would give a wrong name below.
        QAccessibleInterface *icon = grid->cellAt(1, 0);
        QCOMPARE(icon->text(QAccessible::Name), QStringLiteral("icon"));

        // "icon" moves up from row 1 to row 0.
        model.removeRow(0);
        QCOMPARE(grid->rowCount(), 1);
        // One row and the header row, times two columns and the header column: 2 * 3 = 6 children.
        QCOMPARE(iface->childCount(), 2 * 3);
        QCOMPARE(grid->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("icon"));
        QCOMPARE(grid->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("/tmp/icon.svg"));
        // Row 1 no longer exists, and a cell outside the table is null, not an interface without
        // content.
        QVERIFY(!grid->cellAt(1, 0));
        // The opposite case: "icon" is pushed down again, from row 0 to row 1.
        model.insertRow(0, {new QStandardItem(QStringLiteral("new")),
                            new QStandardItem(QStringLiteral("/tmp/new.svg"))});
        QCOMPARE(grid->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("new"));
        QCOMPARE(grid->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("icon"));
        // Clearing removes the columns and the header labels too, so no cell is left to ask for.
        model.clear();
        QCOMPARE(grid->rowCount(), 0);
        QVERIFY(!grid->cellAt(0, 0));
    }

    void tableFocusEventsNameTheCurrentCell_data()
    {
        QTest::addColumn<bool>("rowHeaders");
        QTest::newRow("row headers hidden") << false;
        QTest::newRow("row headers shown") << true;
    }

    void tableFocusEventsNameTheCurrentCell()
    {
        QFETCH(bool, rowHeaders);
        QStandardItemModel model;
        FileTable files(model);
        files.table->verticalHeader()->setVisible(rowHeaders);
        files.show();
        // The window has to be active, not just exposed, for the table to take the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&files.window));
        files.table->setFocus();
        QTRY_VERIFY(files.table->hasFocus());

        // What the view tells readers (as the AT-SPI bridge hears it) names the cell it focuses.
        setReaderListening(true);
        QVERIFY(QAccessible::isActive());
        // Cleared after the table took the focus and just before the one change to be heard, so
        // that what is recorded comes from setCurrentIndex.
        g_focused.clear();
        QAccessible::installUpdateHandler(&recordFocus);
        files.table->setCurrentIndex(model.index(1, 1));
        QAccessible::installUpdateHandler(nullptr);
        setReaderListening(false);
        // Exactly one event, with the name of the cell at row 1, column 1. A second event, or one
        // naming the table, would fail.
        QCOMPARE(g_focused, QStringList{QStringLiteral("/tmp/icon.svg")});
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(files.table);
        // A reader that asks, instead of waiting for an event, must be led to the same cell.
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QStringLiteral("/tmp/icon.svg"));
        QVERIFY(iface->focusChild()->state().focused);
    }

    // Tab reaches the link inside a paragraph: the reader hears the link, not nothing.
    void aLinkTheKeyboardReachesIsTheOneReadersHear()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        before->setAccessibleName(QStringLiteral("Before"));
        auto *paragraph = new MarkdownLabel(
            QStringLiteral("Quorvane uses [SVGO](https://svgo.dev) for processing SVG files."),
            &window);
        layout->addWidget(before);
        layout->addWidget(paragraph);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());

        setReaderListening(true);
        // Declared after the window, so it runs before the window is destroyed: the handler is
        // gone by then and hears nothing of the teardown.
        const auto restore = qScopeGuard([] {
            QAccessible::installUpdateHandler(nullptr);
            setReaderListening(false);
        });
        g_focused.clear();
        QAccessible::installUpdateHandler(&recordFocus);
        QTest::keyClick(before, Qt::Key_Tab);
        // The paragraph first, read as a whole; the next Tab goes to its link.
        QTRY_VERIFY(paragraph->hasFocus());
        // -1 means that none of the links has the focus: the paragraph has it as a whole.
        QCOMPARE(paragraph->focusedLink(), -1);
        // This Tab goes to the paragraph, which keeps the widget focus while its first link, index
        // 0, becomes the focused one. Qt sees no change of focus between widgets here, so readers
        // depend on the label's own event.
        QTest::keyClick(paragraph, Qt::Key_Tab);
        QVERIFY(paragraph->hasFocus());
        QCOMPARE(paragraph->focusedLink(), 0);
        QVERIFY2(!g_focused.isEmpty(), "nothing focused for readers");
        // The last name counts, since the first Tab may have recorded the paragraph.
        QCOMPARE(g_focused.last(), QStringLiteral("SVGO"));
        QAccessibleInterface *label = QAccessible::queryAccessibleInterface(paragraph);
        // The link is a child of the paragraph's interface, and its state has to agree with the
        // event.
        QVERIFY(label->child(0)->state().focused);
    }

    void clearButtonIsNamed()
    {
        QLineEdit field;
        field.setClearButtonEnabled(true);
        // Called after the button is enabled, since QLineEdit has no clear button before that.
        nameClearButton(&field);
        QList<QAccessibleInterface *> buttons;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&field);
        for (int i = 0; i < iface->childCount(); ++i) {
            if (iface->child(i)->role() == QAccessible::PushButton)
                buttons.append(iface->child(i));
        }
        // The button is looked for by its role, not by a fixed index, and there must be exactly
        // one, so the name checked next is surely its own.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(QAccessible::Name), QStringLiteral("Clear"));
    }

    void shiftF10OpensTheFocusedControlsMenuFromTheKeyboard()
    {
        QWidget window;
        auto *target = new MenuTarget(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(target);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(target));
        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        // One entry shows that the key led to a single event, and its reason shows that the event
        // counts as coming from the keyboard, not the mouse.
        QCOMPARE(target->reasons, QList<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard});
        // F10 alone is not a menu key.
        QTest::keyClick(target, Qt::Key_F10);
        QCOMPARE(target->reasons.size(), 1);
    }

    void messageBarIsANotificationReadAsItShows_data()
    {
        // A bar can become visible in two ways: by being added to a holder that already shows, or
        // together with a holder that was hidden. Readers must be told in both.
        QTest::addColumn<bool>("holderShownLater");
        QTest::newRow("bar added to a shown window") << false;
        QTest::newRow("hidden strip of bars shown") << true;
    }

    void messageBarIsANotificationReadAsItShows()
    {
        QFETCH(bool, holderShownLater);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *holder = new QWidget(&window);
        // The new layout installs itself on the holder, which owns it. The bar is added to it
        // later.
        new QVBoxLayout(holder);
        layout->addWidget(holder);
        layout->addWidget(new QLineEdit(&window));
        if (holderShownLater)
            holder->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Switched on after the window is shown, so the window's own appearance is not among the
        // events.
        setReaderListening(true);
        const auto quiet = qScopeGuard([] {
            QAccessible::installUpdateHandler(nullptr);
            setReaderListening(false);
        });
        g_shownNotifications.clear();
        QAccessible::installUpdateHandler(&recordShownNotifications);
        auto *bar = new platform::ui::MessageBar(holder);
        bar->setKind(platform::ui::MessageBar::Kind::Error);
        // Title and text are set before the bar can show, because the handler reads the name at
        // the moment of the event.
        bar->setTitle(QStringLiteral("Settings are not being saved"));
        bar->setText(QStringLiteral("<b>not bold</b> /a/very/long/path"));
        holder->layout()->addWidget(bar);
        if (holderShownLater)
            holder->show();
        QTRY_VERIFY(bar->isVisible());
        // The bar's title alone, and once: the event must come from the bar, with its name already
        // in place.
        QTRY_COMPARE(g_shownNotifications,
                     QStringList{QStringLiteral("Settings are not being saved")});

        // Its parts: the text as static text, as it is, and a named close button.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
        // The description is the text as it was given, tags included, so it was not taken for rich
        // text.
        QCOMPARE(iface->text(QAccessible::Description),
                 QStringLiteral("<b>not bold</b> /a/very/long/path"));
        QStringList parts;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            // Each part becomes its role number and its name, as in "43 Close", so one string
            // checks both. Parts that do not show are left out, as a reader would skip them.
            if (!child->state().invisible)
                parts.append(QStringLiteral("%1 %2")
                                 .arg(int(child->role()))
                                 .arg(child->text(QAccessible::Name)));
        }
        QVERIFY2(parts.contains(QStringLiteral("%1 <b>not bold</b> /a/very/long/path")
                                    .arg(int(QAccessible::StaticText))),
                 qPrintable(parts.join(u'|')));
        // Qt gives Button and PushButton the same value, so this is the role that other tests here
        // call PushButton.
        QVERIFY2(parts.contains(QStringLiteral("%1 Close").arg(int(QAccessible::Button))),
                 qPrintable(parts.join(u'|')));
        // The icon says in words what its picture shows: the kind set above was Error.
        QVERIFY2(parts.contains(QStringLiteral("%1 Error").arg(int(QAccessible::Graphic))),
                 qPrintable(parts.join(u'|')));
    }
};

// Makes the application object and runs the slots. The class is declared in a .cpp file, so the
// moc output that describes its slots has to be included below.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
