/*
 * Checks the half-open range type and the offset arithmetic that the text code rests on. Most of
 * the work is table-driven: a slot ending in _data fills rows of inputs and an expected result,
 * and the slot of the same name runs once for each row. The remaining slots check a single rule
 * with fixed values. Nothing is shared between the slots, so they can run in any order.
 */
#include "platform/textkit/TextRange.h"
#include "platform/textkit/TextSelection.h"

#include <QtTest>

using namespace textkit;

class TestTextRange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void intersects_data();
    void intersects();
    void clamped_data();
    void clamped();
    void containsExcludesEnd();
    void endBeforeStartIsClampedToStart();
    void shiftedOffset_data();
    void shiftedOffset();
};

void TestTextRange::intersects_data()
{
    QTest::addColumn<TextRange>("a");
    QTest::addColumn<TextRange>("b");
    QTest::addColumn<bool>("expected");
    QTest::newRow("overlapping") << TextRange::fromOffsets(0, 5) << TextRange::fromOffsets(3, 8)
                                 << true;
    QTest::newRow("touching") << TextRange::fromOffsets(0, 5) << TextRange::fromOffsets(5, 8)
                              << false;
    QTest::newRow("disjoint") << TextRange::fromOffsets(0, 2) << TextRange::fromOffsets(4, 8)
                              << false;
    QTest::newRow("contained") << TextRange::fromOffsets(0, 10) << TextRange::fromOffsets(4, 5)
                               << true;
    QTest::newRow("empty inside") << TextRange::fromOffsets(3, 3) << TextRange::fromOffsets(0, 5)
                                  << true;
    QTest::newRow("empty at start")
        << TextRange::fromOffsets(0, 0) << TextRange::fromOffsets(0, 5) << true;
    QTest::newRow("empty at end") << TextRange::fromOffsets(5, 5) << TextRange::fromOffsets(0, 5)
                                  << false;
    QTest::newRow("two equal empties")
        << TextRange::fromOffsets(4, 4) << TextRange::fromOffsets(4, 4) << true;
    QTest::newRow("two different empties")
        << TextRange::fromOffsets(4, 4) << TextRange::fromOffsets(5, 5) << false;
}

void TestTextRange::intersects()
{
    QFETCH(TextRange, a);
    QFETCH(TextRange, b);
    QFETCH(bool, expected);
    QCOMPARE(a.intersects(b), expected);
    // The same answer is required with the operands swapped, so each row also covers its mirror
    // image.
    QCOMPARE(b.intersects(a), expected);
}

void TestTextRange::clamped_data()
{
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<TextRange>("bounds");
    QTest::addColumn<TextRange>("expected");
    // A range wholly outside the bounds shrinks to an empty one at the nearer edge, 0..2 to 5..5
    // and 12..20 to 9..9, so the result stays within the bounds.
    QTest::newRow("wholly before") << TextRange::fromOffsets(0, 2) << TextRange::fromOffsets(5, 9)
                                   << TextRange::fromOffsets(5, 5);
    QTest::newRow("wholly after") << TextRange::fromOffsets(12, 20) << TextRange::fromOffsets(5, 9)
                                  << TextRange::fromOffsets(9, 9);
    QTest::newRow("straddling start")
        << TextRange::fromOffsets(3, 7) << TextRange::fromOffsets(5, 9)
        << TextRange::fromOffsets(5, 7);
    QTest::newRow("inside") << TextRange::fromOffsets(6, 7) << TextRange::fromOffsets(5, 9)
                            << TextRange::fromOffsets(6, 7);
}

void TestTextRange::clamped()
{
    QFETCH(TextRange, range);
    QFETCH(TextRange, bounds);
    QFETCH(TextRange, expected);
    QCOMPARE(range.clamped(bounds), expected);
}

void TestTextRange::containsExcludesEnd()
{
    const TextRange r = TextRange::fromOffsets(2, 4);
    QVERIFY(r.contains(TextLocation(2)));
    QVERIFY(r.contains(TextLocation(3)));
    QVERIFY(!r.contains(TextLocation(4)));
    // An empty range contains no location, not even its own, although intersects() counts two
    // equal empty ranges as meeting.
    QVERIFY(!TextRange(TextLocation(3)).contains(TextLocation(3)));
}

void TestTextRange::endBeforeStartIsClampedToStart()
{
    const TextRange r(TextLocation(5), TextLocation(2));
    QCOMPARE(r.location, TextLocation(5));
    QCOMPARE(r.endLocation, TextLocation(5));
    QVERIFY(r.isEmpty());
}

// The rows fix three cases. An offset before start stays; one from start to start + removed goes
// to start + inserted; one beyond adds inserted - removed. So 20 with 3 removed and 1 inserted
// becomes 18, and 8 with 3 removed from 5 and none inserted becomes 5.
void TestTextRange::shiftedOffset_data()
{
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<qsizetype>("inserted");
    QTest::addColumn<qsizetype>("expected");
    // The casts matter: QTest checks each value's type against its column, and a plain int literal
    // is not a qsizetype.
    QTest::newRow("before the edit stays")
        << qsizetype(2) << qsizetype(5) << qsizetype(3) << qsizetype(1) << qsizetype(2);
    QTest::newRow("inside moves to start plus new length")
        << qsizetype(6) << qsizetype(5) << qsizetype(3) << qsizetype(1) << qsizetype(6);
    QTest::newRow("at the start of a replacement")
        << qsizetype(5) << qsizetype(5) << qsizetype(3) << qsizetype(2) << qsizetype(7);
    QTest::newRow("caret at an insertion moves past it")
        << qsizetype(5) << qsizetype(5) << qsizetype(0) << qsizetype(4) << qsizetype(9);
    QTest::newRow("after shifts by the change")
        << qsizetype(20) << qsizetype(5) << qsizetype(3) << qsizetype(1) << qsizetype(18);
    QTest::newRow("end of the replaced range")
        << qsizetype(8) << qsizetype(5) << qsizetype(3) << qsizetype(0) << qsizetype(5);
}

void TestTextRange::shiftedOffset()
{
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, removed);
    QFETCH(qsizetype, inserted);
    QFETCH(qsizetype, expected);
    QCOMPARE(textkit::shiftedOffset(offset, start, removed, inserted), expected);
}

// No application object is created, which suffices because these tests do no layout and use no
// fonts.
QTEST_APPLESS_MAIN(TestTextRange)
#include "tst_textrange.moc"
