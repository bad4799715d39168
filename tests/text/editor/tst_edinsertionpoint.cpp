/*
 * Checks how carets are aligned, made, reused, painted and blinked. rebuildInsertionPointViews
 * takes caret rectangles, a colour, an enabled flag and a factory, and leaves one caret view in
 * the content view for each usable rectangle, each holding an indicator from the factory. Of the
 * two indicators, the old one hides and shows itself on a timer or on a clock set for testing,
 * while the new one only switches its display mode. That clock is shared by all old indicators, so
 * it is reset after each case.
 */
#include "text/editor/EdInsertionPointView.h"
#include "text/editor/EdOverlayViews.h"

#include "platform/foundation/PlatformTraits.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QtTest>

#include <limits>

using namespace editor;

namespace {
// Serves as the factory passed to rebuildInsertionPointViews. The indicator it returns is
// destroyed together with its caret.
EdInsertionPointIndicator *makeOld(const QRectF &frame)
{
    return new EdTextInsertionIndicatorOld(frame);
}
EdInsertionPointIndicator *makeNew(const QRectF &frame)
{
    return new EdTextInsertionIndicatorNew(frame);
}
} // namespace

class TestEdInsertionPoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The clock is static and one case points it at a local object. It is cleared here, where a
    // failed case passes too, so that no later indicator uses a clock that is gone.
    void cleanup() { EdTextInsertionIndicatorOld::setBlinkClockForTesting(nullptr); }

    void alignment_data()
    {
        QTest::addColumn<QRectF>("input");
        QTest::addColumn<QRectF>("expected");
        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        QTest::newRow("zero width becomes two") << QRectF(10, 5, 0, 17) << QRectF(10, 5, 2, 17);
        // NaN compares false with any number, so a plain "less than two" test would let it
        // through.
        QTest::newRow("NaN width becomes two") << QRectF(10, 5, nan, 17) << QRectF(10, 5, 2, 17);
        QTest::newRow("wide caret keeps its width") << QRectF(10, 5, 3, 17) << QRectF(10, 5, 3, 17);
        // The edges are rounded, not the size: the top 5.6 goes to 6 and the bottom 5.6 + 16.8 =
        // 22.4 goes to 22, which leaves a height of 16 and not 17.
        QTest::newRow("edges go to the nearest unit")
            << QRectF(10.4, 5.6, 0, 16.8) << QRectF(10, 6, 2, 16);
        // Both 0.5 edges go to 1 and the bottom 1.5 goes to 2, so the height stays 1, while the
        // width of 1 is raised to the least width of two.
        QTest::newRow("half rounds away from zero") << QRectF(0.5, 0.5, 1, 1) << QRectF(1, 1, 2, 1);
    }
    void alignment()
    {
        QFETCH(QRectF, input);
        QFETCH(QRectF, expected);
        const std::optional<QRectF> aligned = alignedCaretRect(input);
        QVERIFY(aligned.has_value());
        QCOMPARE(*aligned, expected);
    }

    void nullAndInfiniteRectsAreSkipped()
    {
        const qreal inf = std::numeric_limits<qreal>::infinity();
        QVERIFY(!alignedCaretRect(QRectF()).has_value());
        QVERIFY(!alignedCaretRect(QRectF(inf, 0, 2, 10)).has_value());
        EdContentView content;
        // A null QRectF has neither width nor height. The second rectangle has a height and so is
        // kept, although its zero width makes it empty in Qt's sense.
        rebuildInsertionPointViews(&content, {QRectF(), QRectF(1, 1, 0, 10)}, EdColor(Qt::red),
                                   true, makeNew);
        QCOMPARE(insertionPointViews(&content).size(), 1);
    }

    void reuseKeepsFirstCaretAndDropsTheRest()
    {
        EdContentView content;
        auto *other = new EdSelectionView;
        content.addSublayer(other);
        rebuildInsertionPointViews(&content, {QRectF(0, 0, 0, 10), QRectF(0, 20, 0, 10)},
                                   EdColor(Qt::red), true, makeNew);
        const QList<EdInsertionPointView *> two = insertionPointViews(&content);
        QCOMPARE(two.size(), 2);
        // A QPointer becomes null when its object is destroyed, so the check below tells deletion
        // from mere removal out of the content view.
        QPointer<EdInsertionPointView> second = two.at(1);
        rebuildInsertionPointViews(&content, {QRectF(5, 40, 0, 10)}, EdColor(Qt::red), true,
                                   makeNew);
        const QList<EdInsertionPointView *> one = insertionPointViews(&content);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.first(), two.first());
        QCOMPARE(one.first()->frame(), QRectF(5, 40, 2, 10));
        // The indicator's frame is relative to its caret view: it starts at 0, 0 wherever the
        // caret goes and shares its aligned size, with the zero width made 2.
        QCOMPARE(one.first()->textInsertionIndicator()->frame(), QRectF(0, 0, 2, 10));
        QVERIFY(second.isNull());
        // The rebuild may remove only caret views, so the selection view added first has to keep
        // its place.
        QCOMPARE(content.sublayers().first(), other);
    }

    void reusedCaretTakesTheCurrentColour()
    {
        EdContentView content;
        rebuildInsertionPointViews(&content, {QRectF(0, 0, 0, 10)}, EdColor(Qt::red), true,
                                   makeNew);
        // The first caret view is reused here, so a colour applied only on creation would leave it
        // red.
        rebuildInsertionPointViews(&content, {QRectF(4, 0, 0, 10)}, EdColor(Qt::blue), true,
                                   makeNew);
        const QList<EdInsertionPointView *> carets = insertionPointViews(&content);
        QCOMPARE(carets.size(), 1);
        QCOMPARE(carets.first()->textInsertionIndicator()->insertionPointColor(),
                 EdColor(Qt::blue));
    }

    void caretsArePaintedInFront()
    {
        EdContentView content(QRectF(0, 0, 20, 20));
        auto *line = new EdLineHighlightView(QRectF(0, 0, 20, 20));
        line->setBackgroundColor(EdColor(Qt::green));
        content.addSublayer(line);
        // The caret covers x from 4 to 6 and y from 0 to 10. Of the sampled points only 5, 5 is
        // inside; 10, 5 lies to the right and 5, 15 below, where the highlight added earlier must
        // show through.
        rebuildInsertionPointViews(&content, {QRectF(4, 0, 0, 10)}, EdColor(Qt::red), true,
                                   makeNew);
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        content.paint(painter, QPalette(), QRectF(0, 0, 20, 20));
        painter.end();
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(image.pixelColor(10, 5), QColor(Qt::green));
        QCOMPARE(image.pixelColor(5, 15), QColor(Qt::green));
    }

    void newIndicatorFollowsEnableAndDisable()
    {
        EdContentView content;
        rebuildInsertionPointViews(&content, {QRectF(0, 0, 0, 10)}, EdColor(Qt::red), false,
                                   makeNew);
        // The pointer stays valid across the second rebuild because the first caret and its
        // indicator are reused, so both modes are read from one object.
        auto *indicator = qobject_cast<EdTextInsertionIndicatorNew *>(
            insertionPointViews(&content).first()->textInsertionIndicator());
        QVERIFY(indicator);
        QCOMPARE(indicator->displayMode(), EdTextInsertionIndicatorNew::DisplayMode::Hidden);
        rebuildInsertionPointViews(&content, {QRectF(0, 0, 0, 10)}, EdColor(Qt::red), true,
                                   makeNew);
        QCOMPARE(indicator->displayMode(), EdTextInsertionIndicatorNew::DisplayMode::Automatic);
        QVERIFY(indicator->findChildren<QTimer *>().isEmpty());
    }

    void oldIndicatorBlinksOnTheClock()
    {
        // Declared before the indicator, so the clock is destroyed after it.
        EdBlinkClock clock;
        EdTextInsertionIndicatorOld::setBlinkClockForTesting(&clock);
        EdTextInsertionIndicatorOld indicator(QRectF(0, 0, 2, 10));
        indicator.enable();
        QVERIFY(!indicator.isHidden());
        clock.advance();
        QVERIFY(indicator.isHidden());
        clock.advance();
        QVERIFY(!indicator.isHidden());
        // This third tick hides the indicator, so disabling it must bring it back into view. The
        // tick after that must change nothing, since a disabled indicator no longer follows the
        // clock.
        clock.advance();
        indicator.disable();
        QVERIFY(!indicator.isHidden());
        QCOMPARE(indicator.blinkTimer(), nullptr);
        clock.advance();
        QVERIFY(!indicator.isHidden());
    }

    void oldIndicatorBlinksAtTheFlashTime()
    {
        EdTextInsertionIndicatorOld indicator(QRectF(0, 0, 2, 10));
        indicator.enable();
        QTimer *timer = indicator.blinkTimer();
        QVERIFY(timer);
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        // The flash time covers a whole cycle of shown and hidden, so each phase gets half: 1000
        // ms gives a tick every 500 ms. When the platform reports 0 or less, the timer exists with
        // 500 ms but must not run.
        QCOMPARE(timer->interval(), flash > 0 ? flash / 2 : 500);
        QCOMPARE(timer->isActive(), flash > 0);
        QCOMPARE(timer->parent(), &indicator);
    }

    // A second timer would add its own ticks and upset the rhythm, so enabling again must keep the
    // one that exists.
    void enablingTwiceKeepsOneTimer()
    {
        EdTextInsertionIndicatorOld indicator(QRectF(0, 0, 2, 10));
        indicator.enable();
        QTimer *first = indicator.blinkTimer();
        indicator.enable();
        QCOMPARE(indicator.blinkTimer(), first);
        QCOMPARE(indicator.findChildren<QTimer *>().size(), 1);
    }

    void timerEndsWithItsCaret()
    {
        EdContentView content;
        rebuildInsertionPointViews(&content, {QRectF(0, 0, 0, 10)}, EdColor(Qt::red), true,
                                   makeOld);
        auto *indicator = qobject_cast<EdTextInsertionIndicatorOld *>(
            insertionPointViews(&content).first()->textInsertionIndicator());
        QVERIFY(indicator);
        // The timer is a child of the indicator, so it should end when removing the caret destroys
        // its indicator; the QPointer shows whether it did.
        QPointer<QTimer> timer = indicator->blinkTimer();
        QVERIFY(timer);
        removeInsertionPointViews(&content);
        QVERIFY(insertionPointViews(&content).isEmpty());
        QVERIFY(timer.isNull());
    }

    void oldIndicatorDrawsARoundedBar()
    {
        EdTextInsertionIndicatorOld indicator(QRectF(0, 0, 4, 10));
        indicator.setInsertionPointColor(EdColor(Qt::red));
        QImage image(4, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        indicator.paint(painter, QPalette(), QRectF(0, 0, 4, 10));
        painter.end();
        QCOMPARE(image.pixelColor(2, 5), QColor(Qt::red));
        // The rounding cuts the corner, so that pixel is at most partly covered and cannot be pure
        // red, unlike the middle of the bar.
        QVERIFY(image.pixelColor(0, 0) != QColor(Qt::red));
    }
    void oldIndicatorColourFollowsTheSystem_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("role");
        QTest::newRow("before 14: the accent") << 13 << int(QPalette::Highlight);
        QTest::newRow("from 14 on: the insertion point colour") << 14 << int(QPalette::Text);
    }
    void oldIndicatorColourFollowsTheSystem()
    {
        QFETCH(int, major);
        QFETCH(int, role);
        // The override is a named local, so the chosen major version holds from before the
        // indicator is built until its colour has been read.
        const platform::PlatformTraits::Override system(major);
        EdTextInsertionIndicatorOld indicator;
        QCOMPARE(indicator.insertionPointColor(), EdColor::role(QPalette::ColorRole(role), 0.9));
    }
};

QTEST_MAIN(TestEdInsertionPoint)
#include "tst_edinsertionpoint.moc"
