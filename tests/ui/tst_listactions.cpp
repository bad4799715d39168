/*
 * Tests the bar with add and remove buttons and an optional menu that belongs under a list. Each
 * test fills a ListActions::Configuration, builds the bar from it and then checks its widgets,
 * clicks or drawn pixels. The setters for the disabled states are called on the finished bar, so
 * those states can change after construction while the rest comes from the configuration.
 */
#include "platform/ui/ListActions.h"

#include <QLayout>
#include <QMenu>
#include <QTest>

using platform::ui::ListActions;

class TestListActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elements_data()
    {
        QTest::addColumn<bool>("withMenu");
        QTest::addColumn<int>("visibleElements");
        // The counts include dividers: add, divider and remove make 3, and a menu brings one more
        // divider and its button, which makes 5.
        QTest::newRow("add, divider, remove") << false << 3;
        QTest::newRow("with a menu: a divider and the menu more") << true << 5;
    }

    void elements()
    {
        QFETCH(bool, withMenu);
        QFETCH(int, visibleElements);
        ListActions::Configuration configuration;
        configuration.addButtonTitle = QStringLiteral("Add Files");
        configuration.removeButtonTitle = QStringLiteral("Remove");
        if (withMenu)
            configuration.moreActions = new QMenu;
        ListActions bar(configuration);
        int widgets = 0;
        for (int i = 0; i < bar.layout()->count(); ++i) {
            // Layout items without a widget, such as stretches and spacers, are skipped, so
            // spacing can change without breaking the count.
            if (bar.layout()->itemAt(i)->widget())
                ++widgets;
        }
        QCOMPARE(widgets, visibleElements);
        // Without a menu there is no button for it at all: moreButton() is null and must be
        // checked before use.
        QCOMPARE(bar.moreButton() != nullptr, withMenu);
        QCOMPARE(bar.addButton()->toolTip(), QStringLiteral("Add Files"));
        QCOMPARE(bar.addButton()->accessibleName(), QStringLiteral("Add Files"));
        QCOMPARE(bar.removeButton()->toolTip(), QStringLiteral("Remove"));
    }

    void buttonsRunTheirActionsUnlessDisabled()
    {
        int added = 0;
        int removed = 0;
        ListActions::Configuration configuration;
        configuration.addAction = [&added] { ++added; };
        configuration.removeAction = [&removed] { ++removed; };
        // The action is set as well, so the first click on remove proves that the disabled state
        // alone blocks it.
        configuration.removeButtonDisabled = true;
        ListActions bar(configuration);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::mouseClick(bar.addButton(), Qt::LeftButton);
        QTest::mouseClick(bar.removeButton(), Qt::LeftButton);
        QCOMPARE(added, 1);
        QCOMPARE(removed, 0);
        bar.setRemoveButtonDisabled(false);
        QTest::mouseClick(bar.removeButton(), Qt::LeftButton);
        // Exactly 1: the click made while the button was disabled is dropped, not kept for later.
        QCOMPARE(removed, 1);
        // The whole square takes clicks, not only the symbol.
        QCOMPARE(bar.addButton()->size(), QSize(32, 32));
        // The position is relative to the button, so this is a point near its top left corner.
        QTest::mouseClick(bar.addButton(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(added, 2);
    }

    void disabledMenu()
    {
        ListActions::Configuration configuration;
        configuration.moreActions = new QMenu;
        configuration.moreActionsDisabled = true;
        ListActions bar(configuration);
        QVERIFY(!bar.moreButton()->isEnabled());
        // The button exists even when disabled at the start, so enabling it needs no rebuilding of
        // the bar.
        bar.setMoreActionsDisabled(false);
        QVERIFY(bar.moreButton()->isEnabled());
        QCOMPARE(bar.moreButton()->accessibleName(), QStringLiteral("More"));
    }

    void border_data()
    {
        QTest::addColumn<bool>("border");
        QTest::newRow("line along the top") << false;
        QTest::newRow("frame all around") << true;
    }

    void border()
    {
        QFETCH(bool, border);
        ListActions::Configuration configuration;
        configuration.border = border;
        ListActions bar(configuration);
        QPalette palette = bar.palette();
        palette.setColor(QPalette::Window, Qt::white);
        // Black for Mid on a white Window makes the lines stand out clearly, whatever theme the
        // test runs under.
        palette.setColor(QPalette::Mid, Qt::black);
        bar.setPalette(palette);
        // Fills the bar with the white Window colour, so a pixel without a line reads as light.
        bar.setAutoFillBackground(true);
        bar.resize(200, bar.sizeHint().height());
        // The height is the 32 pixel button plus its lines: at most 33 with the top line only, 34
        // with a frame.
        QVERIFY(bar.height() <= 32 + (border ? 2 : 1));
        const QImage image = bar.grab().toImage();
        const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        // The top line is there either way; the sides and bottom only with a border.
        QVERIFY(dark(150, 0));
        // Column 0 at half height lies on the left side, clear of the top and bottom lines. The
        // next check does the same for the bottom edge, away from the corners.
        QCOMPARE(dark(0, image.height() / 2), border);
        QCOMPARE(dark(150, image.height() - 1), border);
    }
};

QTEST_MAIN(TestListActions)
#include "tst_listactions.moc"
