/*
 * Tests the progress views through the state they report and the pixels they paint. The animation
 * tests compare the value a view was given with the one it displays at that moment. The drawing
 * tests paint a view into an image with render() and sample points of it with ink(), so no window
 * has to be on screen.
 */
#include "asyncbuttons/ProgressViews.h"

#include <QImage>
#include <QTest>

#include <cmath>

using namespace asyncbuttons;

namespace {

// Black on white lets ink() measure how strongly the view paints. grab() also paints a widget that
// was never shown.
QImage render(QWidget &widget, QSize size)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
    widget.resize(size);
    return widget.grab().toImage();
}

// How dark a pixel is: 0 for white, 255 for black.
int ink(const QImage &image, QPointF point)
{
    // The point is rounded to the nearest pixel and must lie inside the image.
    return 255 - qGray(image.pixel(point.toPoint()));
}

} // namespace

class TestProgressViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resetToZeroJumps();
    void changeAnimates();
    void barFillsItsFraction();
    void ringDrawsQuarterFromTwelveClockwise();
    void spinnerTurnsOnlyWhileShown();
};

void TestProgressViews::resetToZeroJumps()
{
    BarProgressView bar(0.6, 1.0);
    bar.setValue(0.0);
    // No event is processed in between, so the drop from 0.6 has to happen inside setValue().
    QVERIFY(!bar.isAnimating());
    QCOMPARE(bar.displayedValue(), 0.0);
}

void TestProgressViews::changeAnimates()
{
    BarProgressView bar(0.2, 1.0);
    bar.setValue(0.6);
    QVERIFY(bar.isAnimating());
    // value() gives the target at once, while displayedValue() is still on its way there.
    QCOMPARE(bar.value(), 0.6);
    QVERIFY(bar.displayedValue() < 0.6);
    QTRY_COMPARE_WITH_TIMEOUT(bar.displayedValue(), 0.6, 5000);
}

void TestProgressViews::barFillsItsFraction()
{
    BarProgressView bar(0.5, 1.0);
    const QImage image = render(bar, QSize(100, 6));
    // At 0.5 the fill covers x = 0 to 50: 25 is in it, 75 is on the faint track.
    QVERIFY(ink(image, {25, 3}) > 200);
    QVERIFY(ink(image, {75, 3}) < 100);
    QVERIFY(ink(image, {75, 3}) > 10);
}

void TestProgressViews::ringDrawsQuarterFromTwelveClockwise()
{
    CircularProgressView ring(0.25, 1.0);
    const int edge = 64;
    const QImage image = render(ring, QSize(edge, edge));
    // The stroke's middle line: the circle inset by 2 and half the line width.
    const double radius =
        edge / 2.0 - CircularProgressView::inset - CircularProgressView::lineWidth / 2;
    const QPointF centre(edge / 2.0, edge / 2.0);
    auto at = [&](double clockDegrees) {
        // Image y grows downwards, hence the minus sign: 90 degrees gives (radius, 0), three
        // o'clock.
        const double radians = clockDegrees * M_PI / 180.0;
        return centre + QPointF(std::sin(radians) * radius, -std::cos(radians) * radius);
    };
    const int arc = ink(image, at(45));         // half past one: on the arc
    const int track = ink(image, at(180));      // six o'clock: the faint ring only
    // An arc running anticlockwise from twelve would cover 270 to 360 degrees, and so this point.
    const int trackOther = ink(image, at(300)); // ten o'clock
    QVERIFY2(arc > 200, qPrintable(QString::number(arc)));
    QVERIFY2(track > 40 && track < 150, qPrintable(QString::number(track)));
    QVERIFY2(trackOther > 40 && trackOther < 150, qPrintable(QString::number(trackOther)));
    QCOMPARE(ink(image, centre), 0);
}

void TestProgressViews::spinnerTurnsOnlyWhileShown()
{
    IndeterminateProgressView spinner;
    QVERIFY(!spinner.isSpinning());
    spinner.show();
    QVERIFY(spinner.isSpinning());
    spinner.hide();
    QVERIFY(!spinner.isSpinning());
}

QTEST_MAIN(TestProgressViews)
#include "tst_progressviews.moc"
