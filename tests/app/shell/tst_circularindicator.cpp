/*
 * Tests the coloured dot that tells whether a condition holds and, when it does not, how serious
 * that is. A table checks every pairing of condition and criticality against the target colour,
 * the colour shown now and the painted pixels. Two further tests tell the changes apart: a new
 * condition fades to its colour, a new criticality takes effect at once. The last one checks that
 * layouts cannot stretch the dot.
 */
#include "app/shell/CircularIndicator.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

using quorvane::shell::CircularIndicator;

class tst_CircularIndicator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colourFollowsConditionAndCriticality_data();
    void colourFollowsConditionAndCriticality();
    void conditionChangeFadesToTheNewColour();
    void criticalityChangeIsNotAnimated();
    void keepsItsIdealSize();
};

void tst_CircularIndicator::colourFollowsConditionAndCriticality_data()
{
    QTest::addColumn<bool>("condition");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QColor>("expected");
    // Green is read from colorFor(), so these rows check that criticality makes no difference to
    // it, not its exact shade; orange and red are fixed here.
    const QColor green = CircularIndicator::colorFor(true, false);
    QTest::newRow("good, not critical: green") << true << false << green;
    QTest::newRow("good, critical: still green") << true << true << green;
    QTest::newRow("bad, not critical: orange") << false << false << QColor(255, 149, 0);
    QTest::newRow("bad, critical: red") << false << true << QColor(255, 59, 48);
}

void tst_CircularIndicator::colourFollowsConditionAndCriticality()
{
    QFETCH(bool, condition);
    QFETCH(bool, critical);
    QFETCH(QColor, expected);
    CircularIndicator indicator(condition, critical);
    QCOMPARE(indicator.targetColor(), expected);
    QCOMPARE(indicator.currentColor(), expected);

    // The dot's centre is drawn in (a shade of) that colour: its dominant channel matches.
    indicator.show();
    const QImage image = indicator.grab().toImage();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2 - 1);
    const auto dominant = [](const QColor &c) {
        // Ties go to green, then red. Orange (255, 149, 0) and red (255, 59, 48) both give 'r', so
        // telling those two apart is left to the exact comparisons above.
        if (c.green() >= c.red() && c.green() >= c.blue())
            return 'g';
        return c.red() >= c.blue() ? 'r' : 'b';
    };
    QCOMPARE(dominant(centre), dominant(expected));
}

void tst_CircularIndicator::conditionChangeFadesToTheNewColour()
{
    CircularIndicator indicator(false, true);
    indicator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&indicator));
    QSignalSpy changed(&indicator, &CircularIndicator::conditionChanged);

    indicator.setCondition(true);
    QCOMPARE(changed.count(), 1);
    // No events have been processed since the change, so setCondition() itself must have started
    // the fade.
    QVERIFY(indicator.isAnimating());
    QCOMPARE(indicator.targetColor(), CircularIndicator::colorFor(true, true));
    QTRY_COMPARE_WITH_TIMEOUT(indicator.currentColor(), indicator.targetColor(), 2000);
    QVERIFY(!indicator.isAnimating());

    // Setting the value it already has must not emit the signal again.
    indicator.setCondition(true);
    QCOMPARE(changed.count(), 1);
}

void tst_CircularIndicator::criticalityChangeIsNotAnimated()
{
    CircularIndicator indicator(false, false);
    indicator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&indicator));
    // With the condition false this goes from orange to red, with no wait before the check.
    indicator.setCritical(true);
    QVERIFY(!indicator.isAnimating());
    QCOMPARE(indicator.currentColor(), CircularIndicator::colorFor(false, true));
}

void tst_CircularIndicator::keepsItsIdealSize()
{
    CircularIndicator indicator;
    QCOMPARE(indicator.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(indicator.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(indicator.sizeHint().width() >= CircularIndicator::diameter);
    QCOMPARE(indicator.sizeHint().width(), indicator.sizeHint().height());
}

QTEST_MAIN(tst_CircularIndicator)
#include "tst_circularindicator.moc"
