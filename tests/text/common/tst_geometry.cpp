/*
 * Checks the geometry helpers on plain values, without any window or layout: tolerant comparison,
 * insets and outsets, scaling, moving and rounding to whole pixels. For the two table-driven tests
 * Qt Test first runs the function with the `_data` suffix to build the rows, then runs the test
 * once per row, and QFETCH reads the columns by name. No state passes from one test to another.
 */
#include "text/common/Geometry.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ed;

class TestGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void almostEqual_data();
    void almostEqual();
    void almostEqualRectAndSize();
    void insetByEdgeInsets();
    void insetList();
    void insetByAmountsAndExpanded();
    void scaledAndMoved();
    void pixelAligned_data();
    void pixelAligned();
    void rulerInsetsEquality();
};

void TestGeometry::almostEqual_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double maxFinite = std::numeric_limits<double>::max();
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("100 and 100 + 1e-7") << 100.0 << 100.0 + 1e-7 << true;
    QTest::newRow("100 and 100.001") << 100.0 << 100.001 << false;
    // The tolerance is relative to the values, so next to zero nothing but zero is equal;
    // isAlmostZero has an absolute tolerance for that case.
    QTest::newRow("0 and 1e-300") << 0.0 << 1e-300 << false;
    QTest::newRow("0 and 0") << 0.0 << 0.0 << true;
    QTest::newRow("-1 and 1") << -1.0 << 1.0 << false;
    QTest::newRow("NaN and NaN") << nan << nan << false;
    QTest::newRow("NaN and 1") << nan << 1.0 << false;
    QTest::newRow("+inf and +inf") << inf << inf << true;
    QTest::newRow("+inf and -inf") << inf << -inf << false;
    QTest::newRow("+inf and 1") << inf << 1.0 << false;
    // Against an infinity the finite side is halved and the infinity stands in as ±2^1023, so
    // only values near the largest finite magnitude come close.
    QTest::newRow("+inf and the largest finite") << inf << maxFinite << true;
    QTest::newRow("-inf and the most negative finite") << -inf << -maxFinite << true;
    QTest::newRow("-inf and the largest finite") << -inf << maxFinite << false;
    QTest::newRow("+inf and half the largest finite") << inf << maxFinite / 2 << false;
}

void TestGeometry::almostEqual()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, equal);
    QCOMPARE(isAlmostEqual(a, b), equal);
    QCOMPARE(isAlmostEqual(b, a), equal);
}

void TestGeometry::almostEqualRectAndSize()
{
    const QRectF r(10, 20, 300, 400);
    QVERIFY(isAlmostEqual(r, QRectF(10 + 1e-9, 20, 300, 400 - 1e-9)));
    QVERIFY(!isAlmostEqual(r, QRectF(10, 20, 300, 400.01)));
    QVERIFY(isAlmostEqual(QSizeF(5, 6), QSizeF(5, 6)));
    QVERIFY(!isAlmostEqual(QSizeF(5, 6), QSizeF(5, 6.5)));
    QVERIFY(isAlmostZero(1e-9));
    QVERIFY(!isAlmostZero(1e-7));
}

void TestGeometry::insetByEdgeInsets()
{
    const QRectF r(10, 20, 100, 50);
    const QMarginsF m(1, 2, 3, 4); // left, top, right, bottom
    // Left and top move the origin, and each size loses both of its margins: 100 - 1 - 3 = 96 and
    // 50 - 2 - 4 = 44. Four different margins make swapped edges show.
    QCOMPARE(inset(r, m), QRectF(11, 22, 96, 44));
    QCOMPARE(outset(r, m), QRectF(9, 18, 104, 56));
    QCOMPARE(outset(inset(r, m), m), r);
}

void TestGeometry::insetList()
{
    const QRectF r(0, 0, 100, 50);
    QCOMPARE(inset(r, {RectInset::left(2), RectInset::top(3)}), QRectF(2, 3, 98, 47));
    QCOMPARE(inset(r, {RectInset::right(5), RectInset::bottom(7)}), QRectF(0, 0, 95, 43));
    QCOMPARE(inset(r, {}), r);
}

void TestGeometry::insetByAmountsAndExpanded()
{
    const QRectF r(10, 10, 20, 10);
    QCOMPARE(insetBy(r, 2, 3), QRectF(12, 13, 16, 4));
    QCOMPARE(insetBy(r, -1, -1), QRectF(9, 9, 22, 12));
    QCOMPARE(insetBy(r, 11, 0), QRectF()); // would be negative: nothing left
    // Unlike insetBy, the amounts are totals split over both sides: 4 moves x by 2 and adds 4 to
    // the width.
    QCOMPARE(expanded(r, 4, 2), QRectF(8, 9, 24, 12));
}

void TestGeometry::scaledAndMoved()
{
    QCOMPARE(scaled(QRectF(1, 2, 3, 4), 2, 3), QRectF(2, 6, 6, 12));
    // The edges 1 and 4 map to -1 and -4; the result is normalized, so the width stays positive.
    QCOMPARE(scaled(QRectF(1, 2, 3, 4), -1, 1), QRectF(-4, 2, 3, 4));
    QCOMPARE(moved(QRectF(1, 2, 3, 4), 0, 5), QRectF(1, 7, 3, 4));
    QCOMPARE(moved(QPointF(1, 2), -1, 3), QPointF(0, 5));
}

void TestGeometry::pixelAligned_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("aligned");
    QTest::newRow("already whole") << QRectF(1, 2, 3, 4) << QRectF(1, 2, 3, 4);
    // Edges are rounded, not the size: the bottom 0.6 + 10.2 = 10.8 becomes 11 and the top becomes
    // 1, so the height is 10.
    QTest::newRow("edges to nearest") << QRectF(0.4, 0.6, 10.2, 10.2) << QRectF(0, 1, 11, 10);
    QTest::newRow("halves go up") << QRectF(0.5, -0.5, 1.0, 1.0) << QRectF(1, 0, 1, 1);
    QTest::newRow("thin rect can vanish") << QRectF(3.1, 0, 0.2, 5) << QRectF(3, 0, 0, 5);
    QTest::newRow("negative size normalized") << QRectF(10, 10, -2.4, 3) << QRectF(8, 10, 2, 3);
}

void TestGeometry::pixelAligned()
{
    QFETCH(QRectF, rect);
    QFETCH(QRectF, aligned);
    // The qualifier is needed: inside the class the bare name finds this test slot.
    QCOMPARE(ed::pixelAligned(rect), aligned);
}

void TestGeometry::rulerInsetsEquality()
{
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE((EdRulerInsets{4, 6}), (EdRulerInsets{4, 6}));
    QVERIFY(!(EdRulerInsets{4, 6} == EdRulerInsets{4, 7}));
    QVERIFY(!(EdRulerInsets{3, 6} == EdRulerInsets{4, 6}));
}

QTEST_GUILESS_MAIN(TestGeometry)
#include "tst_geometry.moc"
