/*
 * Checks the segmented picker in two respects: that the chosen segment can be told apart and read
 * in several palettes, and that a choice made by the user is reported once. For the first, the
 * colours the picker computes are measured for contrast, then a shown picker is grabbed and its
 * pixels compared with them. For the second, a signal spy watches activated() while the choice is
 * made by mouse, keyboard or accessibility action, and then by the program.
 */
#include "app/shell/SegmentedPicker.h"

#include "platform/ui/Contrast.h"
#include "tests/ui/Palettes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using quorvane::shell::SegmentedPicker;
namespace contrast = platform::ui::contrast;

namespace {

/// The colour drawn most often in a band at the left of `rect` (the segment's fill, not its text).
QColor fillOf(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    // Skips a quarter of the height at both ends and samples five columns, which avoids border and
    // text. For a rect with top 0 and height 24, bottom() is 23, so y runs from 6 to 16.
    for (int y = rect.top() + rect.height() / 4; y < rect.bottom() - rect.height() / 4; ++y) {
        for (int x = rect.left() + 3; x < rect.left() + 8; ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb best = 0;
    // Below any real count, so the first colour found is taken. With no pixels sampled, best stays
    // 0 and the result is black.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

} // namespace

class tst_SegmentedPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chosenSegmentStandsOutAndReads_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("light") << "light";
        QTest::newRow("dark, dark selection") << "dark";
        QTest::newRow("dark, light selection") << "dark, light selection";
    }

    void chosenSegmentStandsOutAndReads()
    {
        QFETCH(QString, palette);
        const QPalette colours = palettes::named(palette);
        const SegmentedPicker::Colors c = SegmentedPicker::colors(colours);
        QVERIFY2(contrast::ratio(c.chosenFill, c.fill) >= contrast::control,
                 qPrintable(QStringLiteral("%1 vs %2").arg(c.chosenFill.name(), c.fill.name())));
        QVERIFY(contrast::ratio(c.chosenText, c.chosenFill) >= contrast::text);
        QVERIFY(contrast::ratio(c.text, c.fill) >= contrast::text);
        QVERIFY(contrast::ratio(c.border, colours.color(QPalette::Window)) >= contrast::control);

        // And that is what is drawn.
        SegmentedPicker picker(QStringLiteral("Mode"),
                               {QStringLiteral("File"), QStringLiteral("Text")});
        picker.setPalette(colours);
        picker.setCurrentIndex(1);
        // At least 160×24, so that segments are large enough for the band that fillOf() samples,
        // even where the size hint is smaller.
        picker.resize(picker.sizeHint().expandedTo(QSize(160, 24)));
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        const QImage image = picker.grab().toImage();
        const qreal scale = image.devicePixelRatio();
        // Geometry is in logical pixels and the grabbed image in device pixels. At a ratio of 2, a
        // segment at x 80 and 80 wide is found at x 160 and 160 wide.
        auto area = [&](int index) {
            const QRect r = picker.segment(index)->geometry();
            return QRect(r.topLeft() * scale, r.size() * scale);
        };
        const QColor chosen = fillOf(image, area(1));
        const QColor other = fillOf(image, area(0));
        // A ratio of 1 means no contrast at all; the small margin allows for rounding in drawing.
        QVERIFY2(contrast::ratio(chosen, c.chosenFill) < 1.05, qPrintable(chosen.name()));
        QVERIFY2(contrast::ratio(other, c.fill) < 1.05, qPrintable(other.name()));
    }

    void disabledPickerKeepsItsChoiceVisible()
    {
        const SegmentedPicker::Colors c =
            SegmentedPicker::colors(palettes::named(QStringLiteral("light")), QPalette::Disabled);
        // Disabled colours need not reach the contrast asked of an enabled control, but the two
        // fills must still differ.
        QVERIFY(contrast::ratio(c.chosenFill, c.fill) > 1.0);
    }

    void everyWayOfChoosingIsReported_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("arrow key") << QStringLiteral("key");
        // What a screen reader (or any AT-SPI client) does: it shows the choice, so it must make
        // it.
        QTest::newRow("reader's toggle") << QStringLiteral("toggle");
        QTest::newRow("reader's press") << QStringLiteral("press");
    }

    void everyWayOfChoosingIsReported()
    {
        QFETCH(QString, way);
        SegmentedPicker picker(QStringLiteral("Mode"),
                               {QStringLiteral("File"), QStringLiteral("Text")});
        // Set before the spy exists, so that the starting choice cannot be counted.
        picker.setCurrentIndex(0);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QSignalSpy activated(&picker, &SegmentedPicker::activated);
        QAbstractButton *text = picker.segment(1);
        if (way == QLatin1String("click")) {
            QTest::mouseClick(text, Qt::LeftButton);
        } else if (way == QLatin1String("key")) {
            // The key goes to the chosen segment, and the arrow moves the choice from it to the
            // next, index 1.
            QTest::keyClick(picker.segment(0), Qt::Key_Right);
        } else {
            // Asks the button itself for its actions, the way assistive tools reach it, with no
            // mouse or key event involved.
            QAccessibleActionInterface *actions =
                QAccessible::queryAccessibleInterface(text)->actionInterface();
            QVERIFY(actions);
            actions->doAction(way == QLatin1String("toggle")
                                  ? QAccessibleActionInterface::toggleAction()
                                  : QAccessibleActionInterface::pressAction());
        }
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toInt(), 1);
        QCOMPARE(picker.currentIndex(), 1);

        // The program's own choice is not the user's: nothing is reported.
        activated.clear();
        picker.setCurrentIndex(0);
        QCOMPARE(picker.currentIndex(), 0);
        QCOMPARE(activated.size(), 0);
    }
};

QTEST_MAIN(tst_SegmentedPicker)
#include "tst_segmentedpicker.moc"
