/*
 * Drives the line-number gutter of a shown text view and checks which numbers it lists, where they
 * stand, how wide it is and how its colours and markers react. Most cases build a Fixture, change
 * the text, selection or scroll position, settle the view and then read the gutter's cells. Cell
 * frames are in document coordinates: they compare directly with layout fragment frames, but need
 * the gutter's document offset to become widget positions. Expected positions are taken from the
 * view's own layout and paragraph index, so they do not depend on the font's exact size. The last
 * two cases use the marker path and a cell without a view.
 */
#include "text/editor/EdGutterView.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

#include "EdViewTestSupport.h"

using namespace editor;
using textkit::TextRange;
using textkit::TextSelection;

namespace {

using edtest::settle;

// The last line ends in a break too, so a view of this text has one number more than count:
// numberedLines(8) gives the numbers 1 to 9, with 9 beside an empty line.
QString numberedLines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

/// A shown view with line numbers on and a known monospace font.
struct Fixture
{
    // The view is shown and settled last, after text, font and line numbers are in place, so a
    // case can read the cells as soon as the constructor returns.
    explicit Fixture(const QString &text, bool wrap = false, QSize size = QSize(400, 300))
    {
        view.resize(size);
        view.setFont(QFont(QStringLiteral("Monospace"), 12));
        // A view that may grow sideways leaves long lines unbroken and scrolls to them, so
        // wrapping means turning this off.
        view.setIsHorizontallyResizable(!wrap);
        // The selection cases need highlighting to tell strong numbers from plain ones; a case
        // that wants it off turns it off itself.
        view.setHighlightSelectedLine(true);
        view.setText(text);
        view.setShowsLineNumbers(true);
        view.show();
        settle(view);
    }

    // Returns the numbers in the order the gutter keeps its cells. The comparisons rely on that
    // order being ascending, and cells just outside the viewport are included.
    QList<int> numbers() const
    {
        QList<int> shown;
        for (const EdGutterLineNumberCell *cell : view.gutterView()->lineNumberCells())
            shown.append(cell->lineNumber());
        return shown;
    }

    /// The numbers whose cells meet what the viewport shows.
    QList<int> visibleNumbers() const
    {
        QList<int> shown;
        const QRectF visible = view.visibleRect();
        for (const EdGutterLineNumberCell *cell : view.gutterView()->lineNumberCells()) {
            // Cells may reach past the viewport by the layout pass's margin, so each frame is
            // tested against the visible rectangle, both in document coordinates.
            if (cell->frame().intersects(visible))
                shown.append(cell->lineNumber());
        }
        return shown;
    }

    EdTextView view;
};

} // namespace

class TestEdGutter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode sends the standard paths to separate locations, so a run does not touch the user's
    // own settings or data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void numbersCountParagraphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("empty document") << QString() << QList<int>{1};
        QTest::newRow("two lines, no final break") << QStringLiteral("a\nb") << QList<int>{1, 2};
        QTest::newRow("two lines and a final break")
            << QStringLiteral("a\nb\n") << QList<int>{1, 2, 3};
        QTest::newRow("empty lines between")
            << QStringLiteral("a\n\n\nb") << QList<int>{1, 2, 3, 4};
        // CR and LF together make one break. Counted apart, the four characters would give five
        // numbers instead of three.
        QTest::newRow("CR LF counts once") << QStringLiteral("a\r\nb\r\n") << QList<int>{1, 2, 3};
    }

    void numbersCountParagraphs()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        Fixture f(text);
        QCOMPARE(f.numbers(), expected);
    }

    void extraLineNumberStandsOneLineBelow()
    {
        Fixture f(QStringLiteral("a\nb\n"));
        const EdGutterLineNumberCell *two = f.view.gutterView()->lineNumberCell(2);
        const EdGutterLineNumberCell *three = f.view.gutterView()->lineNumberCell(3);
        QVERIFY(two && three);
        QVERIFY(three->frame().top() >= two->frame().bottom() - 1);
        QVERIFY(three->frame().top() <= two->frame().bottom() + 1);
    }

    // The text becomes 300 pairs of "w" and a space, 600 characters with a place to break after
    // each letter, which is far wider than the 400-unit view.
    void wrappedParagraphHasOneNumberOnItsFirstLine()
    {
        // One paragraph that wraps over several lines, then a short one.
        Fixture f(QString(300, QLatin1Char('w')).replace(QLatin1Char('w'), QStringLiteral("w ")) +
                      QStringLiteral("\nshort"),
                  true);
        QCOMPARE(f.numbers(), (QList<int>{1, 2}));
        const auto fragment =
            f.view.textLayoutManager()->textLayoutFragment(textkit::TextLocation(0));
        // More than two line fragments prove that the paragraph wrapped. Without this, the
        // position checks below would pass for an unbroken line as well.
        QVERIFY(fragment->textLineFragments().size() > 2);
        const EdGutterLineNumberCell *first = f.view.gutterView()->lineNumberCell(1);
        const EdGutterLineNumberCell *second = f.view.gutterView()->lineNumberCell(2);
        // A line's bounds are relative to its fragment, so the fragment's top is added to reach
        // document coordinates. Cell tops lie on whole units, hence the rounding in the
        // comparison.
        const qreal firstLineTop = fragment->layoutFragmentFrame().top() +
                                   fragment->textLineFragment(0).typographicBounds().top();
        QCOMPARE(first->frame().top(), std::round(firstLineTop));
        // The next number stands below the whole wrapped paragraph.
        QVERIFY(second->frame().top() >= fragment->layoutFragmentFrame().bottom() - 1);
    }

    void scrolledLongDocumentNumbersFromTheParagraphIndex()
    {
        Fixture f(numberedLines(100000));
        // Scroll to line 50,000 as the reader would, by the scroll bar.
        const auto fragment = f.view.textLayoutManager()->textLayoutFragment(
            f.view.textContentStorage()->paragraphRange(49999).location);
        // The scroll bar takes whole units, so cutting the fraction can leave the viewport's top
        // slightly above the paragraph. The first number is therefore worked out below from what
        // really lies at the top, not assumed to be 50,000.
        f.view.verticalScrollBar()->setValue(int(fragment->layoutFragmentFrame().top()));
        settle(f.view);
        const QList<int> visible = f.visibleNumbers();
        QVERIFY(!visible.isEmpty());
        // Every shown number is the paragraph the cell stands beside.
        for (const EdGutterLineNumberCell *cell : f.view.gutterView()->lineNumberCells()) {
            const qsizetype paragraph = cell->lineNumber() - 1;
            // A number past the last stored paragraph has no range to look up, so its position
            // cannot be compared this way.
            if (paragraph >= f.view.textContentStorage()->paragraphCount())
                continue;
            const auto at = f.view.textLayoutManager()->textLayoutFragment(
                f.view.textContentStorage()->paragraphRange(paragraph).location);
            QCOMPARE(cell->frame().top(), std::round(at->layoutFragmentFrame().top()));
        }
        // Finds the expected first number without asking the gutter: the fragment at the
        // viewport's top gives an offset, the offset gives a paragraph index, and adding one gives
        // the line number.
        const auto top =
            f.view.textLayoutManager()->textLayoutFragment(QPointF(0, f.view.visibleRect().top()));
        const int expectedFirst = int(f.view.textContentStorage()->paragraphIndex(
                                      top->rangeInElement().location.offset)) +
                                  1;
        QCOMPARE(visible.first(), expectedFirst);
        // Guards against the layout and the gutter agreeing on a wrong place, such as the start of
        // the document when the scroll had no effect.
        QVERIFY(expectedFirst >= 49990 && expectedFirst <= 50010);
        // Consecutive and only what shows (plus the pass's margin), never the whole document.
        for (qsizetype i = 1; i < visible.size(); ++i)
            QCOMPARE(visible.at(i), visible.at(i - 1) + 1);
        // A view 300 units high shows far fewer than 200 lines at this font size, so the bound
        // leaves room for the margin yet fails if cells were made for all the lines.
        QVERIFY(f.numbers().size() < 200);
    }

    // The lines column counts breaks, one less than the widest number: 8 gives 9 and one digit,
    // 999 gives 1,000 and four digits, 99999 gives 100,000 and six digits.
    void gutterGrowsToFitTheWidestNumber_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("digits");
        QTest::newRow("9 lines") << 8 << 1;
        QTest::newRow("1,000 lines") << 999 << 4;
        QTest::newRow("100,000 lines") << 99999 << 6;
    }

    void gutterGrowsToFitTheWidestNumber()
    {
        QFETCH(int, lines);
        QFETCH(int, digits);
        Fixture f(numberedLines(lines)); // the extra line makes it one more
        EdGutterView *gutter = f.view.gutterView();
        // The thickness can be a fraction while a widget's width is whole. It is rounded up, since
        // rounding down would leave less room than the digits need.
        QCOMPARE(qreal(gutter->width()), std::ceil(gutter->thicknessForDigits(digits)));
        // This lower bound holds whatever the digit count, so even a gutter with one-digit numbers
        // does not shrink below it.
        QVERIFY(gutter->width() >= 40);
        // The widest number fits between the insets, whatever its digits.
        f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->maximum());
        settle(f.view);
        // Long texts have cells only around the viewport, so the view has to be scrolled to its
        // end and settled before the last number has a cell to look up.
        const EdGutterLineNumberCell *last = gutter->lineNumberCell(lines + 1);
        QVERIFY(last);
        QVERIFY(last->intrinsicContentSize().width() <= gutter->width());
        QCOMPARE(last->frame().width(), qreal(gutter->width()));
        // The text stands right of the gutter.
        QCOMPARE(f.view.contentView()->frame().left(), qreal(gutter->width()));
    }

    // The widest number goes from 99 to 100,001, from two digits to six. The text must move by the
    // same amount, so its left edge is checked against the new width.
    void gutterWidensWhenTheTextGrows()
    {
        Fixture f(numberedLines(98));
        const int before = f.view.gutterView()->width();
        f.view.setText(numberedLines(100000));
        settle(f.view);
        QVERIFY(f.view.gutterView()->width() > before);
        QCOMPARE(f.view.contentView()->frame().left(), qreal(f.view.gutterView()->width()));
    }

    // A caret selects the line it stands on, while a range selects each line it covers, with its
    // end excluded. Only carets also give their lines a background.
    void selectedNumbers_data()
    {
        QTest::addColumn<QList<TextRange>>("ranges");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("background");
        // "one\ntwo\nthree\nfour\n": lines start at 0, 4, 8, 14; the end is 19.
        QTest::newRow("caret inside line 2")
            << QList<TextRange>{TextRange::fromOffsets(5, 5)} << QList<int>{2} << true;
        QTest::newRow("caret at the end of line 1")
            << QList<TextRange>{TextRange::fromOffsets(3, 3)} << QList<int>{1} << true;
        QTest::newRow("caret on the empty last line")
            << QList<TextRange>{TextRange::fromOffsets(19, 19)} << QList<int>{5} << true;
        QTest::newRow("two carets on lines 1 and 3")
            << QList<TextRange>{TextRange::fromOffsets(1, 1), TextRange::fromOffsets(9, 9)}
            << QList<int>{1, 3} << true;
        QTest::newRow("selection over lines 2 to 4")
            << QList<TextRange>{TextRange::fromOffsets(5, 15)} << QList<int>{2, 3, 4} << false;
        QTest::newRow("whole line 1 with its break")
            << QList<TextRange>{TextRange::fromOffsets(0, 4)} << QList<int>{1} << false;
        QTest::newRow("no selection at all") << QList<TextRange>{} << QList<int>{} << false;
    }

    void selectedNumbers()
    {
        QFETCH(QList<TextRange>, ranges);
        QFETCH(QList<int>, selected);
        QFETCH(bool, background);
        Fixture f(QStringLiteral("one\ntwo\nthree\nfour\n"));
        QList<TextSelection> selections;
        for (const TextRange &r : ranges)
            selections.append(TextSelection(r));
        // The layout manager takes a list of selections, which allows the rows with two carets and
        // with none.
        f.view.textLayoutManager()->setTextSelections(selections);
        settle(f.view);
        EdGutterView *gutter = f.view.gutterView();
        QCOMPARE(f.numbers(), (QList<int>{1, 2, 3, 4, 5}));
        QList<int> strong;
        QList<int> withBackground;
        for (const EdGutterLineNumberCell *cell : gutter->lineNumberCells()) {
            // The selected colour is optional and dereferenced here, so it must be set, and it
            // must differ from the plain colour or each number would count as strong. A cell with
            // neither colour fails in the else branch.
            if (cell->textColor() == *gutter->selectedLineTextColor())
                strong.append(cell->lineNumber());
            else
                QCOMPARE(cell->textColor(), gutter->textColor());
            if (cell->backgroundColor())
                withBackground.append(cell->lineNumber());
        }
        QCOMPARE(strong, selected);
        QCOMPARE(withBackground, background ? selected : QList<int>{});
    }

    void selectedNumbersNeedHighlightingOn()
    {
        Fixture f(QStringLiteral("one\ntwo"));
        f.view.setHighlightSelectedLine(false);
        // Offset 5 is inside "two", so number 2 would be strong and have a background if
        // highlighting were still on.
        f.view.setSelectedRange({5, 0});
        settle(f.view);
        for (const EdGutterLineNumberCell *cell : f.view.gutterView()->lineNumberCells()) {
            QCOMPARE(cell->textColor(), f.view.gutterView()->textColor());
            QVERIFY(!cell->backgroundColor());
        }
    }

    // "alpha" and its break take six characters, so offset 6 is the start of "beta" and its
    // fragment belongs to number 2.
    void numbersStandOnTheirLinesBaseline()
    {
        Fixture f(QStringLiteral("alpha\nbeta"));
        const auto fragment =
            f.view.textLayoutManager()->textLayoutFragment(textkit::TextLocation(6));
        const textkit::TextLineFragment line = fragment->textLineFragment(0);
        const EdGutterLineNumberCell *cell = f.view.gutterView()->lineNumberCell(2);
        // Three nested positions add up to the baseline in document coordinates: the fragment in
        // the document, the line in the fragment, and the glyph origin in the line.
        const qreal baseline = fragment->layoutFragmentFrame().top() +
                               line.typographicBounds().top() + line.glyphOrigin().y();
        // The cell's top is rounded to a whole unit, so its baseline may miss the text's by a
        // fraction; one unit is the most allowed.
        QVERIFY(std::abs(cell->frame().top() + cell->firstBaseline() - baseline) <= 1.0);
    }

    void togglingShowsAndHidesOneGutter()
    {
        Fixture f(QStringLiteral("a\nb"));
        EdGutterView *gutter = f.view.gutterView();
        QVERIFY(gutter);
        // Asking again for what is already on must neither replace the gutter nor add a second one
        // to the viewport.
        f.view.setShowsLineNumbers(true);
        QCOMPARE(f.view.gutterView(), gutter);
        QCOMPARE(f.view.viewport()->findChildren<EdGutterView *>().size(), 1);
        // From here on the pointer taken above must not be used: the gutter leaves the view, and
        // the next toggle gives the view a gutter that has to be fetched anew.
        f.view.toggleRuler();
        settle(f.view);
        QVERIFY(!f.view.gutterView());
        QCOMPARE(f.view.contentView()->frame().left(), 0.0);
        QVERIFY(f.view.viewport()->findChildren<EdGutterView *>().isEmpty());
        f.view.toggleRuler();
        settle(f.view);
        QVERIFY(f.view.gutterView());
        QCOMPARE(f.view.contentView()->frame().left(), qreal(f.view.gutterView()->width()));
    }

    void gutterStaysAtTheLeftWhenScrolledSideways()
    {
        Fixture f(QString(500, QLatin1Char('x')) + QStringLiteral("\nshort"));
        // The long line must overflow the viewport. Otherwise the scroll below would do nothing
        // and the checks after it would prove nothing.
        QVERIFY(f.view.horizontalScrollBar()->maximum() > 0);
        f.view.horizontalScrollBar()->setValue(f.view.horizontalScrollBar()->maximum());
        settle(f.view);
        QCOMPARE(f.view.gutterView()->geometry().left(), 0);
        QCOMPARE(f.view.gutterView()->height(), f.view.viewport()->height());
        QCOMPARE(f.numbers(), (QList<int>{1, 2}));
        // The caret at the start of a line is shown beside the gutter, not under it.
        f.view.setSelectedRange({501, 0});
        f.view.scrollRangeToVisible(textkit::CharRange{501, 0});
        settle(f.view);
        // Scrolling just far enough to bring the caret to the viewport's left edge would leave it
        // covered by the gutter. Only a value of 0 shows the line's start to the right of it.
        QCOMPARE(f.view.horizontalScrollBar()->value(), 0);
    }

    void scrollingMovesTheNumbersWithTheText()
    {
        Fixture f(numberedLines(200));
        const qreal before = f.view.gutterView()->documentOffset();
        f.view.verticalScrollBar()->setValue(100);
        // No settle comes between the scroll and this line, so the gutter has to follow the scroll
        // bar at once. The offset falls as the scroll value grows, since adding it to a document
        // position gives the widget position.
        QCOMPARE(f.view.gutterView()->documentOffset(), before - 100);
    }

    void gutterFollowsTheViewsColoursAndHighlighting()
    {
        // Set after the gutter exists, as the bridge may do.
        Fixture f(QStringLiteral("a"));
        f.view.setHighlightSelectedLine(false);
        QCOMPARE(f.view.gutterView()->highlightSelectedLine(), false);
        f.view.setBackgroundColor(EdColor(QColor(Qt::darkBlue)));
        QCOMPARE(f.view.gutterView()->backgroundColor(),
                 std::optional<EdColor>(QColor(Qt::darkBlue)));
        // The view's text colour is what the gutter uses for the numbers of selected lines.
        f.view.setTextColor(QColor(Qt::red));
        QCOMPARE(f.view.gutterView()->selectedLineTextColor(),
                 std::optional<EdColor>(QColor(Qt::red)));
    }

    void markers_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<bool>("marked");
        QTest::newRow("markers off: a click adds none") << false << false << false;
        QTest::newRow("markers on: a click marks the line") << true << false << true;
        // A second toggle would remove the marker again, so the expected result is that the marker
        // from the first click is still there.
        QTest::newRow("markers on: a double click marks nothing more") << true << true << true;
    }

    void markers()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, doubleClick);
        QFETCH(bool, marked);
        Fixture f(QStringLiteral("a\nb\nc"));
        EdGutterView *gutter = f.view.gutterView();
        gutter->setAreMarkersEnabled(enabled);
        // Mouse events need widget coordinates, so the cell's frame is moved by the document
        // offset before its centre is taken.
        const QPoint onTwo = gutter->lineNumberCell(2)
                                 ->frame()
                                 .translated(0, gutter->documentOffset())
                                 .center()
                                 .toPoint();
        QTest::mouseClick(gutter, Qt::LeftButton, {}, onTwo);
        if (doubleClick)
            QTest::mouseDClick(gutter, Qt::LeftButton, {}, onTwo);
        QCOMPARE(gutter->marker(2).has_value(), marked);
        // The rest reads the marker's view, which exists only in the rows that leave a marker
        // behind.
        if (!marked)
            return;
        QWidget *badge = gutter->marker(2)->view;
        QVERIFY(badge && badge->isVisible());
        const EdGutterLineNumberCell *cell = gutter->lineNumberCell(2);
        QVERIFY(badge->height() <= cell->frame().height() + 1);
        // A marker outlives the cells: it comes back over its number after a new pass.
        f.view.setNeedsLayout();
        settle(f.view);
        // The badge must be the same widget after the pass, not a new one made in its place.
        QCOMPARE(gutter->marker(2)->view.data(), badge);
        // A click on the marked number takes the marker away.
        QTest::mouseClick(gutter, Qt::LeftButton, {}, onTwo);
        QVERIFY(!gutter->marker(2));
    }

    void addingASecondMarkerForALineKeepsTheFirst()
    {
        Fixture f(QStringLiteral("a\nb"));
        EdGutterView *gutter = f.view.gutterView();
        const EdGutterMarker first(1);
        gutter->addMarker(first);
        gutter->addMarker(EdGutterMarker(1));
        QCOMPARE(gutter->markers().size(), 1);
        QCOMPARE(gutter->markers().first(), first);
        gutter->removeMarker(1);
        QVERIFY(gutter->markers().isEmpty());
    }

    // An inset of 1 leaves 38 by 18 units of a 40 by 20 view, so the path runs from 1 to 19
    // vertically. Its right end lies at 1 + 82.5 * 38 / 83, about 38.77, slightly short of 39.
    void markerPathFillsTheViewLessTheInset()
    {
        const QRectF bounds = EdGutterMarkerView::markerPath(40, 20, 1).boundingRect();
        QVERIFY(std::abs(bounds.left() - 1) < 0.01);
        QVERIFY(std::abs(bounds.top() - 1) < 0.01);
        QVERIFY(std::abs(bounds.right() - (1 + 82.5 * 38 / 83)) < 0.05);
        QVERIFY(std::abs(bounds.bottom() - 19) < 0.01);
    }

    void cellDrawsItsNumberAgainstTheTrailingInset()
    {
        QImage image(60, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        EdGutterLineNumberCell cell(15, QFont(QStringLiteral("Monospace"), 12),
                                    EdColor(QColor(Qt::black)), 7);
        cell.setInsets({6, 6});
        cell.setFrame(QRectF(0, 0, 60, 20));
        // The cell's own width is its text plus both insets, 6 + 6 = 12.
        QCOMPARE(cell.intrinsicContentSize().width(), cell.textSize().width() + 12);
        QPainter painter(&image);
        cell.paint(painter, QPalette(), QRectF(0, 0, 60, 20));
        painter.end();
        // Searches for the rightmost column holding a dark pixel. It stays -1 if nothing was
        // drawn, which fails the first check below, and faint smoothed edges are not counted as
        // ink.
        int rightmostInk = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y).lightness() < 128)
                    rightmostInk = std::max(rightmostInk, x);
        QVERIFY(rightmostInk > 40);
        // The trailing inset keeps the last 6 of the 60 columns free, while ink beyond column 40
        // shows that the digit is not centred or set to the left.
        QVERIFY(rightmostInk <= 60 - 6);
    }
};

// The cases show real widgets, which need the application object this macro creates. The generated
// file is included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestEdGutter)
#include "tst_edgutter.moc"
