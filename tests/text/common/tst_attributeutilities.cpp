/*
 * Checks attribute lookups over a small coloured string, a fallback for unset line heights and the
 * clamping of one range to another. The lookup tests build the string afresh for each call, so
 * they share no state. Where a test has a _data method, Qt Test runs that first and then calls the
 * test once per row. No GUI application is started, as nothing here draws.
 */
#include "text/common/AttributeUtilities.h"

#include <QColor>
#include <QTest>

using namespace ed;
using textkit::AttributedString;
using textkit::CharRange;

namespace {

// "red", then "plain", then "blue" with a link over "ue".
AttributedString fixture()
{
    // Offsets: "red" is 0 to 2, "plain" 3 to 7 and "blue" 8 to 11. Ranges are written as location
    // and length, so {8, 4} ends before 12.
    AttributedString text(QStringLiteral("redplainblue"));
    text.addAttribute({0, 3}, textkit::Attr::ForegroundColor, QColor(Qt::red));
    text.addAttribute({8, 4}, textkit::Attr::ForegroundColor, QColor(Qt::blue));
    // The link starts inside the blue stretch, so the set of attributes changes at 10 while the
    // colour stays the same.
    text.addAttribute({10, 2}, textkit::Attr::Link, QStringLiteral("https://example.org"));
    return text;
}

} // namespace

class TestAttributeUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysInRange_data();
    void keysInRange();
    void valuesSkipRunsWithoutKey();
    void valuesInReverse();
    void effectiveLineHeightMultiple_data();
    void effectiveLineHeightMultiple();
    void clampedRange_data();
    void clampedRange();
};

void TestAttributeUtilities::keysInRange_data()
{
    QTest::addColumn<CharRange>("range");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("whole string") << CharRange{0, 12}
                                  << QStringList{textkit::Attr::ForegroundColor,
                                                 textkit::Attr::Link};
    // Covers exactly 3 to 7; one character too many on either side would pick up a colour.
    QTest::newRow("plain middle only") << CharRange{3, 5} << QStringList{};
    // Takes the "n" at 7 and the "b" at 8, and stops short of the link at 10.
    QTest::newRow("colour without link")
        << CharRange{7, 2} << QStringList{textkit::Attr::ForegroundColor};
    // Both keys are present at 10, but a range of length 0 covers no character and so yields none.
    QTest::newRow("empty range") << CharRange{10, 0} << QStringList{};
}

void TestAttributeUtilities::keysInRange()
{
    QFETCH(CharRange, range);
    QFETCH(QStringList, keys);
    // Compared as sets, so the order of the keys does not matter.
    const QSet<QString> expected(keys.begin(), keys.end());
    QCOMPARE(attributeKeys(fixture(), range), expected);
}

void TestAttributeUtilities::valuesSkipRunsWithoutKey()
{
    const auto values = attributeValues(fixture(), textkit::Attr::ForegroundColor, {0, 12});
    QCOMPARE(values.size(), 2);
    QCOMPARE(values.at(0).first.value<QColor>(), QColor(Qt::red));
    QCOMPARE(values.at(0).second, (CharRange{0, 3}));
    QCOMPARE(values.at(1).first.value<QColor>(), QColor(Qt::blue));
    QCOMPARE(values.at(1).second, (CharRange{8, 4})); // one value over "blue", link or not
    // A key found nowhere gives an empty list, not an entry with an invalid value.
    QVERIFY(attributeValues(fixture(), textkit::Attr::Font, {0, 12}).isEmpty());
}

void TestAttributeUtilities::valuesInReverse()
{
    // The range covers 1 to 9, cutting into both colours; the last argument asks for the values
    // from the end backwards.
    const auto values = attributeValues(fixture(), textkit::Attr::ForegroundColor, {1, 9}, true);
    QCOMPARE(values.size(), 2);
    QCOMPARE(values.at(0).second, (CharRange{8, 2})); // clipped to the range
    QCOMPARE(values.at(1).second, (CharRange{1, 2}));
}

void TestAttributeUtilities::effectiveLineHeightMultiple_data()
{
    QTest::addColumn<qreal>("multiple");
    QTest::addColumn<qreal>("effective");
    QTest::newRow("default style (0)") << 0.0 << 1.0;
    // Not exactly zero, so the check for an unset multiple needs a tolerance.
    QTest::newRow("almost zero") << 1e-9 << 1.0;
    QTest::newRow("1.5") << 1.5 << 1.5;
    QTest::newRow("0.8") << 0.8 << 0.8;
}

void TestAttributeUtilities::effectiveLineHeightMultiple()
{
    QFETCH(qreal, multiple);
    QFETCH(qreal, effective);
    textkit::ParagraphStyle style;
    style.lineHeightMultiple = multiple;
    // The ed:: is needed: inside this method the plain name finds the method itself, which hides
    // the free function.
    QCOMPARE(ed::effectiveLineHeightMultiple(style), effective);
}

void TestAttributeUtilities::clampedRange_data()
{
    QTest::addColumn<CharRange>("range");
    QTest::addColumn<CharRange>("bounds");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<CharRange>("expected");
    QTest::newRow("overhanging end")
        << CharRange{8, 10} << CharRange{0, 10} << true << CharRange{8, 2};
    // With nothing in common the result is still valid: an empty range at the nearer bound, here
    // the end, 10.
    QTest::newRow("wholly after") << CharRange{20, 5} << CharRange{0, 10} << true
                                  << CharRange{10, 0};
    QTest::newRow("wholly before")
        << CharRange{0, 3} << CharRange{5, 10} << true << CharRange{5, 0};
    QTest::newRow("inside") << CharRange{6, 2} << CharRange{5, 10} << true << CharRange{6, 2};
    QTest::newRow("covering") << CharRange{0, 100} << CharRange{5, 10} << true << CharRange{5, 10};
    // The expected range is a filler here, since the test compares it just for valid rows.
    QTest::newRow("range not found")
        << CharRange{CharRange::NotFound, 0} << CharRange{0, 10} << false << CharRange{};
    QTest::newRow("bounds not found")
        << CharRange{1, 2} << CharRange{CharRange::NotFound, 0} << false << CharRange{};
}

void TestAttributeUtilities::clampedRange()
{
    QFETCH(CharRange, range);
    QFETCH(CharRange, bounds);
    QFETCH(bool, valid);
    QFETCH(CharRange, expected);
    const std::optional<CharRange> result = clamped(range, bounds);
    QCOMPARE(result.has_value(), valid);
    // An empty optional must not be dereferenced; the comparison above has already ended the test
    // if the two disagree.
    if (valid)
        QCOMPARE(*result, expected);
}

QTEST_GUILESS_MAIN(TestAttributeUtilities)
#include "tst_attributeutilities.moc"
