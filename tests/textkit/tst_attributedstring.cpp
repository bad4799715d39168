/*
 * Checks how a string and its attribute runs stay in step through edits, queries and enumeration.
 * Most tests join a red and a blue stretch, make one change across or beside the border, and read
 * back the attributes with the range they cover. Ranges are a start and a length, so {3, 2} means
 * characters 3 and 4. Edits report success as a bool, which the tests check along with the result.
 */
#include "platform/textkit/AttributedString.h"

#include <QColor>
#include <QtTest>

using namespace textkit;

namespace {
// Two values of one attribute, so that runs differ in nothing but colour.
const Attributes red{{Attr::ForegroundColor, QColor(Qt::red)}};
const Attributes blue{{Attr::ForegroundColor, QColor(Qt::blue)}};
} // namespace

class TestAttributedString : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replaceKeepsRunsAroundTheEdit();
    void replacingEverythingTakesTheNewTextWithoutCopying_data();
    void replacingEverythingTakesTheNewTextWithoutCopying();
    void plainTextTakesTheAttributesOfTheReplacedText();
    void plainInsertionTakesTheAttributesBefore();
    void equalNeighboursMerge();
    void enumerateAttributeMergesRunsWithOneValue();
    void enumerateReverse();
    void substringCarriesItsRuns();
    void rangesOutsideTheStringAreRefused();
    void paragraphStyleMultiple_data();
    void paragraphStyleMultiple();
};

void TestAttributedString::replaceKeepsRunsAroundTheEdit()
{
    AttributedString s(QStringLiteral("aaaa"), red);
    s.append(QStringLiteral("bbbb"), blue);
    // Takes out the last "a" and the first "b", so the edit cuts into both runs. The new text is
    // attributed and brings its own, empty, attributes instead of inheriting a colour.
    QVERIFY(s.replace(CharRange{3, 2}, AttributedString(QStringLiteral("XYZ"))));
    QCOMPARE(s.string(), QStringLiteral("aaaXYZbbb"));
    CharRange r;
    QCOMPARE(s.attributes(0, &r), red);
    QCOMPARE(r, (CharRange{0, 3}));
    // Position 4 is inside the new text, yet the range returned is the full run from 3, not the
    // part from 4 on.
    QCOMPARE(s.attributes(4, &r), Attributes());
    QCOMPARE(r, (CharRange{3, 3}));
    QCOMPARE(s.attributes(6, &r), blue);
    QCOMPARE(r, (CharRange{6, 3}));
}

void TestAttributedString::replacingEverythingTakesTheNewTextWithoutCopying_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Here the range replaced is {0, 0}, which is still the whole string.
    QTest::newRow("empty text") << QString() << QStringLiteral("new");
    QTest::newRow("longer text") << QStringLiteral("old") << QStringLiteral("a new text");
    QTest::newRow("shorter text") << QStringLiteral("an old text") << QStringLiteral("new");
    // The test appends "!" to each new text, so an empty one becomes a single character.
    QTest::newRow("one character") << QStringLiteral("old") << QString();
}

void TestAttributedString::replacingEverythingTakesTheNewTextWithoutCopying()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    AttributedString s(before, red);
    AttributedString with(after, blue);
    // Gives the new text a second run, so the comparison also covers run borders.
    with.append(QStringLiteral("!"), red);
    QVERIFY(s.replace(s.range(), with));
    QCOMPARE(s, with);
    // The characters are shared, not copied...
    QCOMPARE(s.string().constData(), with.string().constData());
    // ...and an edit of either leaves the other as it was.
    QVERIFY(s.replace(CharRange{0, 0}, QStringLiteral("x")));
    QCOMPARE(with.string(), after + u'!');
    QCOMPARE(s.string(), u'x' + after + u'!');
    // The "!" has moved one place to the right and must have kept its red run.
    QCOMPARE(s.attributes(s.length() - 1), red);
}

void TestAttributedString::plainTextTakesTheAttributesOfTheReplacedText()
{
    AttributedString s(QStringLiteral("aaaa"), red);
    s.append(QStringLiteral("bbbb"), blue);
    // Position 4 is the first "b": the new text takes blue from what it replaces, not red from the
    // character before it.
    QVERIFY(s.replace(CharRange{4, 2}, QStringLiteral("Q")));
    QCOMPARE(s.string(), QStringLiteral("aaaaQbb"));
    QCOMPARE(s.attributes(4), blue);
}

void TestAttributedString::plainInsertionTakesTheAttributesBefore()
{
    AttributedString s(QStringLiteral("aaaa"), red);
    s.append(QStringLiteral("bbbb"), blue);
    // An empty range on the border replaces nothing, so the red character before it decides.
    QVERIFY(s.replace(CharRange{4, 0}, QStringLiteral("Q")));
    QCOMPARE(s.attributes(4), red);
    // Nothing stands before position 0, so the attributes come from the first character instead.
    QVERIFY(s.replace(CharRange{0, 0}, QStringLiteral("P")));
    QCOMPARE(s.attributes(0), red);
}

void TestAttributedString::equalNeighboursMerge()
{
    AttributedString s(QStringLiteral("abcdef"), red);
    QVERIFY(s.setAttributes({2, 2}, blue));
    // The runs are "ab", "cd" and "ef"; making the middle red again must join all three, or
    // repeated edits would leave ever more runs behind.
    QCOMPARE(s.runs().runs().size(), size_t(3));
    QVERIFY(s.setAttributes({2, 2}, red));
    QCOMPARE(s.runs().runs().size(), size_t(1));
    QVERIFY(s.removeAttribute({0, 6}, Attr::ForegroundColor));
    QCOMPARE(s.attributes(3), Attributes());
}

void TestAttributedString::enumerateAttributeMergesRunsWithOneValue()
{
    AttributedString s(QStringLiteral("abcdef"), red);
    s.addAttribute({2, 2}, Attr::Kern, 1.5); // splits runs, keeps the colour
    QList<CharRange> ranges;
    s.enumerateAttribute(Attr::ForegroundColor, s.range(), false,
                         [&](const QVariant &v, CharRange r) {
                             ranges.append(r);
                             return v.isValid();
                         });
    // The kerning on "cd" makes three runs, but the colour is the same in all of them, so it is
    // reported once for the whole string.
    QCOMPARE(ranges, QList<CharRange>{(CharRange{0, 6})});
}

void TestAttributedString::enumerateReverse()
{
    AttributedString s(QStringLiteral("aa"), red);
    s.append(QStringLiteral("bb"), blue);
    QList<CharRange> ranges;
    s.enumerateAttributes({1, 3}, true, [&](const Attributes &, CharRange r) {
        ranges.append(r);
        return true;
    });
    // The range asked for covers "abb". The last run comes first, and the red run is clipped from
    // {0, 2} to {1, 1}; each range still counts forward from its start.
    QCOMPARE(ranges, (QList<CharRange>{{2, 2}, {1, 1}}));
}

void TestAttributedString::substringCarriesItsRuns()
{
    AttributedString s(QStringLiteral("aa"), red);
    s.append(QStringLiteral("bb"), blue);
    const AttributedString sub = s.substring({1, 2});
    QCOMPARE(sub.string(), QStringLiteral("ab"));
    // Positions in the substring start again at 0, so the colour border moves from 2 to 1.
    QCOMPARE(sub.attributes(0), red);
    QCOMPARE(sub.attributes(1), blue);
}

void TestAttributedString::rangesOutsideTheStringAreRefused()
{
    AttributedString s(QStringLiteral("abc"));
    // A bad range is refused whole, not clipped: {2, 5} would end at 7 in a string of 3, and the
    // "c" inside it stays untouched.
    QVERIFY(!s.replace(CharRange{2, 5}, QStringLiteral("x")));
    QVERIFY(!s.setAttributes({-1, 1}, red));
    // Position 3 is the end of the text, and no character follows it to take an attribute.
    QVERIFY(!s.addAttributes({3, 1}, red));
    QCOMPARE(s.string(), QStringLiteral("abc"));
    // Reads have no bool to return, so they answer with an empty string or an invalid value; "c"
    // is not returned as a partial result.
    QVERIFY(s.substring({2, 9}).isEmpty());
    QVERIFY(!s.attribute(Attr::Font, 7).isValid());
}

void TestAttributedString::paragraphStyleMultiple_data()
{
    QTest::addColumn<qreal>("multiple");
    QTest::addColumn<qreal>("effective");
    QTest::newRow("zero means one") << 0.0 << 1.0;
    // A value this close to zero counts as unset too, so a test for exactly zero would not do.
    QTest::newRow("tiny means one") << 1e-9 << 1.0;
    QTest::newRow("one and a half") << 1.5 << 1.5;
}

void TestAttributedString::paragraphStyleMultiple()
{
    QFETCH(qreal, multiple);
    QFETCH(qreal, effective);
    ParagraphStyle p;
    p.lineHeightMultiple = multiple;
    QCOMPARE(p.effectiveLineHeightMultiple(), effective);
}

QTEST_APPLESS_MAIN(TestAttributedString)
#include "tst_attributedstring.moc"
