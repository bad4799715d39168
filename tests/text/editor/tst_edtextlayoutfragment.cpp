/*
 * Checks the helper functions and views used to draw a text layout fragment, from finding
 * invisible characters to rendering a range of text as an image. The table tests take their rows
 * from the slot with the same name plus _data, which Qt Test runs first. The drawing tests paint
 * into a QImage and count pixels instead of comparing with a stored picture, so they depend on
 * font metrics but not on exact glyph shapes. Each test builds its own objects, and nothing is
 * shared between them.
 */
#include "text/editor/EdTextLayoutFragment.h"
#include "text/editor/EdTextRenderView.h"
#include "text/editor/EdTextView.h"
#include "text/editor/EdViewExtensions.h"

#include <QPainter>
#include <QtTest>

using namespace editor;

class TestEdTextLayoutFragment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void invisibleCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("expected");
        QTest::newRow("space between letters") << QStringLiteral("a b") << QList<qsizetype>{1};
        QTest::newRow("tab and line feed") << QStringLiteral("\t\n") << QList<qsizetype>{0, 1};
        QTest::newRow("surrogate pair is one visible character")
            << QStringLiteral("\U0001F600") << QList<qsizetype>{};
        // Indexes count UTF-16 units, not characters: the emoji takes units 0 and 1, so the space
        // is at 2.
        QTest::newRow("space after a surrogate pair")
            << QStringLiteral("\U0001F600 ") << QList<qsizetype>{2};
        QTest::newRow("combining mark") << QStringLiteral("e\u0301") << QList<qsizetype>{};
        QTest::newRow("no-break and zero-width spaces")
            << QStringLiteral("\u00A0x\u200B") << QList<qsizetype>{0, 2};
        // Both units of the line break are reported, 1 and 2, although together they end one line.
        QTest::newRow("carriage return line feed")
            << QStringLiteral("x\r\n") << QList<qsizetype>{1, 2};
    }
    void invisibleCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, expected);
        QCOMPARE(invisibleCharacterIndexes(text), expected);
    }

    void symbols_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("symbol");
        QTest::newRow("tab") << 0x0009 << 0x00BB;
        QTest::newRow("line feed") << 0x000A << 0x00AC;
        QTest::newRow("carriage return") << 0x000D << 0x21A9;
        QTest::newRow("no-break space") << 0x00A0 << 0x235F;
        QTest::newRow("paragraph separator") << 0x2029 << 0x00B6;
        QTest::newRow("line separator") << 0x2028 << 0x23CE;
        QTest::newRow("word joiner") << 0x2060 << 0x205F;
        QTest::newRow("space gets the middle dot") << 0x0020 << 0x00B7;
    }
    void symbols()
    {
        QFETCH(int, unit);
        QFETCH(int, symbol);
        QCOMPARE(invisibleCharacterSymbol(char16_t(unit)), QString(QChar(symbol)));
    }

    void lineShift_data()
    {
        QTest::addColumn<qreal>("multiple");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("shift");
        // The shift is half of the extra height, upwards: (1 - 1.5) * 30 / 2 = -7.5.
        QTest::newRow("multiple 1.5 lifts by a quarter of the height") << 1.5 << 30.0 << -7.5;
        // Put into the same formula, 0 would push the line down by 15, so it has to be taken as 1.
        QTest::newRow("multiple 0 counts as 1") << 0.0 << 30.0 << 0.0;
        QTest::newRow("multiple 1") << 1.0 << 30.0 << 0.0;
    }
    void lineShift()
    {
        QFETCH(qreal, multiple);
        QFETCH(qreal, height);
        QFETCH(qreal, shift);
        textkit::ParagraphStyle style;
        style.lineHeightMultiple = multiple;
        QCOMPARE(EdTextLayoutFragment::lineShift(style, height), shift);
    }

    void decorationIsRelativeToTheFragmentInBothAxes()
    {
        // The fragment's origin is subtracted on both axes, x 110 - 100 and y 40 - 30. The left
        // edge then moves in by 2.5 while the right edge stays at 60, which gives x 12.5 and width
        // 47.5.
        const QRectF mark = EdTextLayoutFragmentView::decorationRect(QRectF(110, 40, 50, 20),
                                                                     QRectF(100, 30, 400, 60));
        QCOMPARE(mark, QRectF(12.5, 10, 47.5, 20));
    }

    void attributesAtLocation()
    {
        EdTextView view;
        // An empty document has no character to read from, and the answer is an empty set of
        // attributes.
        QCOMPARE(attributesAt(*view.textContentStorage(), textkit::TextLocation(0)),
                 textkit::Attributes());
        textkit::AttributedString text(QStringLiteral("a"), {{textkit::Attr::Kern, 1.0}});
        text.append(QStringLiteral("b"), {{textkit::Attr::Kern, 2.0}});
        view.setAttributedText(text);
        QCOMPARE(attributesAt(*view.textContentStorage(), textkit::TextLocation(0))
                     .value(textkit::Attr::Kern)
                     .toDouble(),
                 1.0);
        // Location 2 is the end of "ab", where no character starts, so the last character's
        // attributes are used.
        QCOMPARE(attributesAt(*view.textContentStorage(), textkit::TextLocation(2))
                     .value(textkit::Attr::Kern)
                     .toDouble(),
                 2.0);
    }

    void startsNotAfterEndRunsTheTestOnlyInside()
    {
        const textkit::TextRange r = textkit::TextRange::fromOffsets(2, 5);
        int runs = 0;
        // Location 5 equals the end of the range and still counts as inside, so the closure runs.
        // For 6 it must not be called at all, which the count of 1 proves.
        QVERIFY(startsNotAfterEnd(textkit::TextLocation(5), r, [&] { return ++runs > 0; }));
        QVERIFY(!startsNotAfterEnd(textkit::TextLocation(6), r, [&] { return ++runs > 0; }));
        QCOMPARE(runs, 1);
    }

    void snapshotOfZeroSizeWidgetIsNone()
    {
        QWidget widget;
        widget.resize(0, 0);
        QVERIFY(!snapshotImage(&widget).has_value());
        widget.resize(10, 10);
        QVERIFY(snapshotImage(&widget).has_value());
    }

    void renderViewClearsOutsideTheRange()
    {
        EdTextView view;
        QFont font(QStringLiteral("Monospace"), 20);
        view.setFont(font);
        view.setText(QStringLiteral("MMMMMMMMMM\nMMMMMMMMMM\n"));
        EdTextRenderView render(view.textLayoutManager(), textkit::TextRange::fromOffsets(3, 6));
        // Layout is put off until image() asks for it, and that call also clears the flag.
        QVERIFY(render.needsLayout());
        const std::optional<QImage> image = render.image();
        QVERIFY(!render.needsLayout());
        QVERIFY(image.has_value());
        // The range is inside the first line: the lines' characters before and after it are gone.
        const QFontMetricsF metrics(font);
        const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
        // Counts the pixels with any opacity in the columns from x0 up to x1, over the full image
        // height.
        auto inkIn = [&](qreal x0, qreal x1) {
            int ink = 0;
            for (int y = 0; y < image->height(); ++y)
                for (int x = int(x0); x < int(x1) && x < image->width(); ++x)
                    ink += image->pixelColor(x, y).alpha() > 0 ? 1 : 0;
            return ink;
        };
        const qreal padding = view.textContainer()->lineFragmentPadding();
        // In a fixed-width font the nth character starts at padding + n * advance. The one unit
        // left out at each border allows for smoothed glyph edges.
        QCOMPARE(inkIn(0, padding + 3 * advance - 1), 0);
        QVERIFY(inkIn(padding + 3 * advance + 1, padding + 6 * advance - 1) > 0);
        QCOMPARE(inkIn(padding + 6 * advance + 1, image->width()), 0);
    }
    void renderViewPlacesEachLineWhereItLies()
    {
        EdTextView view;
        view.setFont(QFont(QStringLiteral("Monospace"), 20));
        view.setText(QStringLiteral("MMMM\nMMMM\nMMMM"));
        const qreal lineHeight = view.typingLineHeight();
        // Offsets 0 to 9 take in the first line with its line feed and the four letters of the
        // second.
        EdTextRenderView render(view.textLayoutManager(), textkit::TextRange::fromOffsets(0, 9));
        const std::optional<QImage> image = render.image();
        QVERIFY(image.has_value());
        QVERIFY(image->height() >= int(2 * lineHeight) - 1);
        auto inkInRow = [&](qreal y0, qreal y1) {
            int ink = 0;
            for (int y = int(y0); y < int(y1) && y < image->height(); ++y)
                for (int x = 0; x < image->width(); ++x)
                    ink += image->pixelColor(x, y).alpha() > 0 ? 1 : 0;
            return ink;
        };
        // Ink in both bands shows that the second line was not painted over the first.
        QVERIFY(inkInRow(0, lineHeight) > 0);
        QVERIFY(inkInRow(lineHeight, 2 * lineHeight) > 0);
    }
    void dottedUnderlineDrawsSeparateDots()
    {
        QImage image(100, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QColor(Qt::red));
        drawDottedUnderline(painter, QRectF(5, 0, 80, 14), 2.5);
        painter.end();
        // Dots every 3.75 units along y = 14 - 2.5, with white between them.
        int dots = 0;
        bool inDot = false;
        for (int x = 0; x < 100; ++x) {
            // The thresholds also accept smoothed pixels that are only partly red; plain white
            // fails on its green value of 255.
            const bool red =
                image.pixelColor(x, 11).red() > 200 && image.pixelColor(x, 11).green() < 150;
            // Only a step from white to red counts, so a dot several pixels wide is counted once.
            dots += red && !inDot ? 1 : 0;
            inDot = red;
        }
        // 80 / 3.75 gives about 21 dots; the lower bound leaves room for neighbours that touch
        // after rounding.
        QVERIFY(dots >= 15);
        QCOMPARE(image.pixelColor(50, 3), QColor(Qt::white));
    }
};

QTEST_MAIN(TestEdTextLayoutFragment)
#include "tst_edtextlayoutfragment.moc"
