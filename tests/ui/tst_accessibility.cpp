#include "platform/ui/Accessibility.h"
#include "platform/ui/MenuButton.h"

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
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace platform::ui;

namespace {

/// Records the context menu events it is sent.
class MenuTarget final : public QListView
{
public:
    using QListView::QListView;
    QList<QContextMenuEvent::Reason> reasons;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        reasons.append(event->reason());
        event->accept();
    }
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        installAccessibility();
        installKeyboardContextMenu();
    }

    void plainWindowIsAFrameNamedByItsTitle_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<int>("role");
        QTest::newRow("plain widget as a window") << false << int(QAccessible::Window);
        QTest::newRow("dialog") << true << int(QAccessible::Dialog);
    }

    void plainWindowIsAFrameNamedByItsTitle()
    {
        QFETCH(bool, dialog);
        QFETCH(int, role);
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
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(column);
        QCOMPARE(iface->role(), QAccessible::Window);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(column);
        QCOMPARE(QAccessible::queryAccessibleInterface(column), iface);
        QCOMPARE(iface->role(), QAccessible::Client);
    }

    void lineIsASeparatorAndSplitterHandleTooButABoxIsNot()
    {
        QFrame line;
        line.setFrameShape(QFrame::HLine);
        QCOMPARE(QAccessible::queryAccessibleInterface(&line)->role(), QAccessible::Separator);
        QFrame box;
        box.setFrameShape(QFrame::StyledPanel);
        QCOMPARE(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::Border);

        QSplitter splitter;
        splitter.addWidget(new QWidget);
        splitter.addWidget(new QWidget);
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
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("More Options"));
        QVERIFY(iface->state().hasPopup);
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(action));

        bool shown = false;
        connect(menu, &QMenu::aboutToShow, this, [&] {
            shown = true;
            // The menu runs its own loop: close it from inside.
            QTimer::singleShot(0, menu, &QMenu::close);
        });
        actions->doAction(action);
        QTRY_VERIFY(shown);
        QTRY_VERIFY(!menu->isVisible());
    }

    void disabledMenuButtonOffersNothing()
    {
        MenuButton button;
        button.setMenu(new QMenu(&button));
        button.setEnabled(false);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(iface->actionInterface()->actionNames().isEmpty());
    }

    void tableWithHiddenRowHeadersShowsNoNamelessCorner()
    {
        QStandardItemModel model(2, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Path")});
        model.setItem(0, 0, new QStandardItem(QStringLiteral("logo")));
        model.setItem(0, 1, new QStandardItem(QStringLiteral("/tmp/logo.svg")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("icon")));
        model.setItem(1, 1, new QStandardItem(QStringLiteral("/tmp/icon.svg")));
        QWidget window;
        window.setWindowTitle(QStringLiteral("Files"));
        auto *table = new QTableView(&window);
        table->setAccessibleName(QStringLiteral("Files"));
        table->setModel(&model);
        table->verticalHeader()->hide();
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(table);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY2(accessibletree::unnamedControls(&window).isEmpty(),
                 qPrintable(accessibletree::unnamedControls(&window).join(QStringLiteral("; "))));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(iface->role(), QAccessible::Table);
        QAccessibleTableInterface *grid = iface->tableInterface();
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 2);
        QAccessibleInterface *cell = grid->cellAt(1, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("icon"));
        // A cell knows its table as readers see it.
        QCOMPARE(cell->parent(), iface);
        QCOMPARE(iface->child(iface->indexOfChild(cell)), cell);

        // With row headers shown, the corner shows again.
        table->verticalHeader()->show();
        QVERIFY(!iface->child(0)->state().invisible);
    }

    void clearButtonIsNamed()
    {
        QLineEdit field;
        field.setClearButtonEnabled(true);
        nameClearButton(&field);
        QList<QAccessibleInterface *> buttons;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&field);
        for (int i = 0; i < iface->childCount(); ++i) {
            if (iface->child(i)->role() == QAccessible::PushButton)
                buttons.append(iface->child(i));
        }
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
        QCOMPARE(target->reasons, QList<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard});
        // F10 alone is not a menu key.
        QTest::keyClick(target, Qt::Key_F10);
        QCOMPARE(target->reasons.size(), 1);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
