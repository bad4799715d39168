/*
 * Checks how lines are measured, where their carets stand, how they are drawn and how font files
 * are registered. Rules that can be stated in numbers are run from tables of made-up metrics,
 * while the tests that build a TextLine compare it with QFontMetricsF, so their expected values
 * follow the font in use. Registration works on font state outside the test object, so the test
 * that registers a file also takes it out again.
 */
#include "text/common/LineMetrics.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace ed;

class TestLineMetrics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultLineHeightByFamily_data();
    void defaultLineHeightByFamily();
    void defaultLineHeightOfResolvedFont();
    void lineHeightKinds_data();
    void lineHeightKinds();
    void typographicHeightIsSumOfBounds();
    void tallerFontRaisesLine();
    void engineRangeConversion_data();
    void engineRangeConversion();
    void caretOffsets();
    void caretOffsetsOfEmptyLine();
    void positionsAndIndexes();
    void drawInksAtBaseline();
    void fontAdvances();
    void registerFontsFromFile();
    void registerFontsRefusesBadFiles_data();
    void registerFontsRefusesBadFiles();
};

void TestLineMetrics::defaultLineHeightByFamily_data()
{
    QTest::addColumn<qreal>("ascent");
    QTest::addColumn<qreal>("descent");
    QTest::addColumn<qreal>("leading");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("expected");
    // Plain: round(leading) + round(descent) + round(ascent).
    QTest::newRow("Menlo plain") << 9.65 << 3.1 << 0.0 << QStringLiteral("Menlo") << 13.0;
    // Adjusted: ascent part round(ascent + round((ascent + descent) × 0.15)).
    QTest::newRow("Helvetica adjusted")
        << 9.65 << 3.1 << 0.0 << QStringLiteral("Helvetica") << 15.0;
    // Traced: 12.75 × 0.15 = 1.91 rounds to 2, 9.65 + 2 rounds to 12, and the descent adds 3,
    // which makes 15. The case of the family name does not matter.
    QTest::newRow("lower-case helvetica adjusted")
        << 9.65 << 3.1 << 0.0 << QStringLiteral("helvetica") << 15.0;
    // The whole name has to match, not just its beginning, so this family gets the plain sum 10 +
    // 3.
    QTest::newRow("Helvetica Neue not adjusted")
        << 9.65 << 3.1 << 0.0 << QStringLiteral("Helvetica Neue") << 13.0;
    QTest::newRow(".Helvetica NeueUI adjusted")
        << 10.0 << 3.0 << 0.0 << QStringLiteral(".Helvetica NeueUI") << 15.0;
    // The leading is rounded on its own and left out of the 15 percent: 13 × 0.15 rounds to 2, and
    // 12 + 3 + 1 = 16.
    QTest::newRow("Times adjusted with leading")
        << 10.0 << 3.0 << 1.4 << QStringLiteral("TIMES") << 16.0;
    QTest::newRow("Courier adjusted") << 10.0 << 4.0 << 0.0 << QStringLiteral("Courier") << 16.0;
    QTest::newRow("Courier New not adjusted")
        << 10.0 << 4.0 << 0.0 << QStringLiteral("Courier New") << 14.0;
    // Gives 11 + 3 + 1. Rounding halves to the even number would give 10 + 2 + 0 = 12 instead.
    QTest::newRow("halves away from zero")
        << 10.5 << 2.5 << 0.5 << QStringLiteral("DejaVu Sans") << 15.0;
}

void TestLineMetrics::defaultLineHeightByFamily()
{
    QFETCH(qreal, ascent);
    QFETCH(qreal, descent);
    QFETCH(qreal, leading);
    QFETCH(QString, family);
    QFETCH(qreal, expected);
    QCOMPARE(defaultLineHeight(ascent, descent, leading, family), expected);
}

void TestLineMetrics::defaultLineHeightOfResolvedFont()
{
    // Only DejaVu is installed here: a request for "Helvetica" resolves to another family, whose
    // own metrics decide, so no adjustment applies.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(13);
    const QFontMetricsF metrics(font);
    // Each part is rounded before adding, which can differ from rounding the sum: 10.4 and 3.4
    // give 13, but their sum 13.8 would give 14.
    const qreal plain = std::round(metrics.leading()) + std::round(metrics.descent()) +
                        std::round(metrics.ascent());
    QCOMPARE(defaultLineHeight(font), plain);
}

void TestLineMetrics::lineHeightKinds_data()
{
    QTest::addColumn<qreal>("ascent");
    QTest::addColumn<qreal>("descent");
    QTest::addColumn<qreal>("leading");
    QTest::addColumn<qreal>("typographic");
    QTest::addColumn<qreal>("normal");
    // The normal height is the sum times 1.2, rounded down: 15.2 × 1.2 = 18.24 becomes 18.
    QTest::newRow("sum 15.2") << 11.0 << 3.2 << 1.0 << 15.2 << 18.0;
    QTest::newRow("sum 10") << 8.0 << 2.0 << 0.0 << 10.0 << 12.0;
    QTest::newRow("zero") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestLineMetrics::lineHeightKinds()
{
    QFETCH(qreal, ascent);
    QFETCH(qreal, descent);
    QFETCH(qreal, leading);
    QFETCH(qreal, typographic);
    QFETCH(qreal, normal);
    const TypographicBounds bounds{ascent, descent, leading};
    QCOMPARE(TextLine::lineHeight(TextLine::LineHeight::Typographic, bounds), typographic);
    QCOMPARE(TextLine::lineHeight(TextLine::LineHeight::Normal, bounds), normal);
}

void TestLineMetrics::typographicHeightIsSumOfBounds()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    const TextLine line(QStringLiteral("12345"), font);
    const TypographicBounds bounds = line.typographicBounds();
    const QFontMetricsF metrics(font);
    // Ascent and descent come from the font and not from the ink, so they do not depend on which
    // characters the line holds.
    QCOMPARE(bounds.ascent, metrics.ascent());
    QCOMPARE(bounds.descent, metrics.descent());
    QCOMPARE(line.typographicHeight(), bounds.ascent + bounds.descent + bounds.leading);
    QCOMPARE(line.lineHeight(TextLine::LineHeight::Normal),
             std::floor(line.typographicHeight() * 1.2));
}

void TestLineMetrics::tallerFontRaisesLine()
{
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPointSizeF(10);
    QFont big = small;
    big.setPointSizeF(30);
    textkit::AttributedString text(QStringLiteral("ab"),
                                   {{textkit::Attr::Font, QVariant::fromValue(small)}});
    // Location 1 and length 1 cover only the "b"; the "a" keeps the small font.
    text.addAttribute({1, 1}, textkit::Attr::Font, QVariant::fromValue(big));
    const TextLine mixed(text);
    // The tallest font on the line decides its ascent, even if it is used for one character.
    QCOMPARE(mixed.typographicBounds().ascent, QFontMetricsF(big).ascent());
}

void TestLineMetrics::engineRangeConversion_data()
{
    QTest::addColumn<qsizetype>("location");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("expectedLocation");
    QTest::newRow("not found") << qsizetype(-1) << qsizetype(0) << textkit::CharRange::NotFound;
    // Only the location -1 is translated; the length passes through unchanged, even where it has
    // no use.
    QTest::newRow("not found keeps length")
        << qsizetype(-1) << qsizetype(3) << textkit::CharRange::NotFound;
    QTest::newRow("ordinary") << qsizetype(4) << qsizetype(2) << qsizetype(4);
}

void TestLineMetrics::engineRangeConversion()
{
    QFETCH(qsizetype, location);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, expectedLocation);
    QCOMPARE(charRangeFromEngineRange(location, length),
             (textkit::CharRange{expectedLocation, length}));
}

void TestLineMetrics::caretOffsets()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    // "e" + combining acute is one cluster; the surrogate pair is one cluster too.
    const QString text = QStringLiteral("ae\u0301") + QString::fromUcs4(U"\U0001F600").left(2);
    const TextLine line(text, font);
    const QList<TextLine::CaretOffset> offsets = line.caretOffsets();
    // Counted in UTF-16 units the text is five long: "a" at 0, "e" and its accent at 1 and 2, the
    // surrogate pair at 3 and 4.
    QCOMPARE(offsets.size(), 6); // two edges for each of three clusters
    QList<qsizetype> leading;
    for (const TextLine::CaretOffset &caret : offsets) {
        if (caret.leadingEdge)
            leading.append(caret.index);
    }
    // Leading edges fall on the starts of clusters. An index of 2 or 4 would put a caret inside
    // one.
    QCOMPARE(leading, (QList<qsizetype>{0, 1, 3}));
    QCOMPARE(offsets.first().offset, 0.0);
    // Equal neighbours are allowed, because one cluster's trailing edge can share its position
    // with the next one's leading edge.
    for (qsizetype i = 1; i < offsets.size(); ++i)
        QVERIFY(offsets.at(i - 1).offset <= offsets.at(i).offset);
    QCOMPARE(line.stringRange(), (textkit::CharRange{0, text.size()}));
}

void TestLineMetrics::caretOffsetsOfEmptyLine()
{
    const TextLine line(QString(), TextLine::defaultFont());
    // Without clusters there are no edges, not even one at 0, so callers have to handle the empty
    // list.
    QVERIFY(line.caretOffsets().isEmpty());
    QCOMPARE(line.width(), 0.0);
}

void TestLineMetrics::positionsAndIndexes()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    const TextLine line(QStringLiteral("abcd"), font);
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('a'));
    QCOMPARE(line.offsetForStringIndex(2), 2 * advance);
    // A position goes to the nearest boundary between characters: 2.4 advances give 2 and 2.6 give
    // 3.
    QCOMPARE(line.stringIndexForPosition(2 * advance + advance * 0.4), qsizetype(2));
    QCOMPARE(line.stringIndexForPosition(2 * advance + advance * 0.6), qsizetype(3));
    // Positions outside the line are clamped, to 0 on the left and to the index after the last
    // character on the right.
    QCOMPARE(line.stringIndexForPosition(-50), qsizetype(0));
    QCOMPARE(line.stringIndexForPosition(1000), qsizetype(4));
}

void TestLineMetrics::drawInksAtBaseline()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    const TextLine line(QStringLiteral("H"), font);
    // The bounds are relative to the baseline with y pointing down, so ink above the baseline has
    // negative y.
    const QRectF ink = line.imageBounds();
    QVERIFY(ink.top() < 0);       // the letter stands above the baseline
    QVERIFY(ink.bottom() <= 0.5); // and does not reach below it
    QImage image(40, 40, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before ink can be told from
    // background.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        // The point is the left end of the baseline and not the top left corner, so the letter
        // stands on y = 30.
        line.draw(&painter, QPointF(5, 30));
    }
    const auto inked = [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only pixels darker than middle grey count as ink, which leaves out the faint edges
            // of antialiasing.
            if (qGray(image.pixel(x, y)) < 128)
                return true;
        }
        return false;
    };
    QVERIFY(inked(25));  // just above the baseline
    QVERIFY(!inked(33)); // below the baseline: nothing
}

void TestLineMetrics::fontAdvances()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    const QList<qreal> advances = FontMetrics::advances(font, QStringLiteral("abc"));
    QCOMPARE(advances.size(), 3);
    // The total has to agree with the separate advances, so the width of a string can be had
    // either way.
    QCOMPARE(FontMetrics::totalAdvance(font, QStringLiteral("abc")),
             advances.at(0) + advances.at(1) + advances.at(2));
    QCOMPARE(FontMetrics::ascent(font), QFontMetricsF(font).ascent());
    QVERIFY(FontMetrics::capHeight(font) > FontMetrics::xHeight(font));
    QVERIFY(FontMetrics::boundingBox(font).height() > 0);
}

void TestLineMetrics::registerFontsFromFile()
{
    // A copy, so that the system's own registration of the font does not mask ours.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("Copy.ttf"));
    QVERIFY(
        QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), copy));
    QString error;
    QVERIFY2(FontManager::registerFonts(copy, &error), qPrintable(error));
    // Registering a path twice succeeds but is not counted: the single unregister below undoes
    // both, and the next one fails with a message.
    QVERIFY(FontManager::registerFonts(copy)); // again: still fine
    QVERIFY(FontManager::availableFontFamilyNames().contains(QStringLiteral("DejaVu Sans Mono")));
    QVERIFY(FontManager::unregisterFonts(copy, &error));
    QVERIFY(!FontManager::unregisterFonts(copy, &error));
    QVERIFY(error.contains(QStringLiteral("No fonts were registered")));
}

void TestLineMetrics::registerFontsRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("does not exist");
    QTest::newRow("not a font") << QByteArray("<svg/>") << QStringLiteral("holds no font");
}

void TestLineMetrics::registerFontsRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("font.ttf"));
    // Empty content stands for the missing file: nothing is created, and the path points into an
    // empty directory.
    if (!content.isEmpty()) {
        // The QFile is closed at the end of this block, so its buffered content is on disk before
        // registerFonts reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString error;
    QVERIFY(!FontManager::registerFonts(path, &error));
    // Only a part of the message is compared, so the wording around it may change. The two reasons
    // keep a missing file apart from one without a font.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Font metrics and the font database need a GUI application, so the guiless main would not do
// here.
QTEST_MAIN(TestLineMetrics)
#include "tst_linemetrics.moc"
