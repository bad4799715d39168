/*
 * Exercises a text view from the outside: text, fonts and selections are set, layout is run, and
 * the resulting frames, overlay layers, scroll bar positions, cursors and grabbed pixels are
 * compared with what is expected. Many tests build a Fixture, which shows a 400 by 300 view and
 * lays it out once. Its helpers then pick highlight and caret layers out of the layer tree. A
 * change is followed by layoutIfNeeded(), by a grab or by a timed wait before results are read,
 * because layout may be deferred to the event loop. Where a test reads the result directly after a
 * setter, the immediate effect is itself what is checked.
 */
#include "text/editor/EdInsertionPointView.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextLayoutFragment.h"
#include "text/editor/EdTextView.h"

#include "platform/foundation/PlatformTraits.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace editor;
using textkit::TextLocation;
using textkit::TextRange;
using textkit::TextSelection;

namespace {

/// A shown view of a fixed size with a known monospace font.
struct Fixture
{
    // Size, font and text are in place before the view is shown, and the closing layoutIfNeeded()
    // means that a test starts from a view already laid out. Focus is only requested here: window
    // activation arrives later through the event loop, so tests that need carets must also call
    // waitForCaretsAllowed().
    explicit Fixture(const QString &text = QString(), bool focused = false)
    {
        view.resize(400, 300);
        view.setFont(QFont(QStringLiteral("Monospace"), 12));
        view.setText(text);
        view.show();
        if (focused) {
            view.activateWindow();
            view.setFocus();
        }
        view.layoutIfNeeded();
    }

    // Waits first for the window to become active, then up to two seconds for the view itself to
    // allow an insertion point. If activation fails, the second wait is skipped. A focused Fixture
    // is the precondition; without it the result is expected to be false.
    bool waitForCaretsAllowed()
    {
        return QTest::qWaitForWindowActive(&view) &&
               QTest::qWaitFor([&] { return view.shouldDrawInsertionPoint(); }, 2000);
    }

    // Looks at direct sublayers only and keeps their order, so the first element found is the
    // first such child. The match is made by qobject_cast, which requires T to be a QObject class
    // with its own meta-object.
    template<typename T> QList<T *> layers(EdLayer *parent) const
    {
        QList<T *> found;
        for (EdLayer *l : parent->sublayers()) {
            if (auto *t = qobject_cast<T *>(l))
                found.append(t);
        }
        return found;
    }

    QList<EdLineHighlightView *> lineHighlights() const
    {
        return layers<EdLineHighlightView>(view.selectionView());
    }
    QList<EdSelectionHighlightView *> selectionHighlights() const
    {
        return layers<EdSelectionHighlightView>(view.selectionView());
    }
    // Carets are looked up under the content view, whereas both kinds of highlight are looked up
    // under the selection view.
    QList<EdInsertionPointView *> carets() const { return insertionPointViews(view.contentView()); }

    // Sets the selection on the layout manager instead of through the view, so the view has to be
    // marked for layout by hand. After the forced pass, highlights and carets can be read at once.
    // This route does not scroll, which editScrollsTheSelectionIntoView() relies on.
    void select(const QList<TextSelection> &selections)
    {
        view.textLayoutManager()->setTextSelections(selections);
        view.setNeedsLayout();
        view.layoutIfNeeded();
    }

    EdTextView view;
};

/// Lets the view take in what is pending (scroll bars shown or hidden, layout passes) until no
/// layout is owed any more.
void settle(EdTextView &view)
{
    // One round is not enough: handling an event can show or hide a scroll bar, which changes the
    // width and asks for another layout. Ten rounds drain the usual chain before the timed check
    // begins.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
        view.layoutIfNeeded();
    }
    // Waits up to five seconds for layout that is still owed.
    QTRY_VERIFY_WITH_TIMEOUT(!view.needsLayout(), 5000);
}

// Compares exactly, with no tolerance: a width of 2.0 passes, while 2.5 fails because it rounds to
// 3. A rectangle on whole pixels has edges that need no anti-aliasing.
bool isIntegral(const QRectF &r)
{
    return r.x() == std::round(r.x()) && r.y() == std::round(r.y()) &&
           r.width() == std::round(r.width()) && r.height() == std::round(r.height());
}

// Counts pixels that differ at all from the background, so faint anti-aliased edges count as ink
// too. QRect's right and bottom are inclusive, hence the <= tests: a rectangle at x 0 with width
// 60 covers columns 0 to 59. The area is clipped on the right and at the bottom only, so it must
// not start at negative coordinates.
int inkedPixels(const QImage &image, const QRect &area, const QColor &background)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
            count += image.pixelColor(x, y) != background ? 1 : 0;
    return count;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row and reads the row with QFETCH.
// initTestCase() runs once before the others.
class TestEdTextViewLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode redirects QStandardPaths to separate locations, so a run does not read or write
    // the user's own settings and caches.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void wrappedViewIsAsWideAsTheVisibleArea()
    {
        // The 2000 letters contain no space, so the line can only wrap by breaking inside the
        // word.
        Fixture f(QString(2000, QLatin1Char('x')));
        // False is the value for a wrapping view; protocolDispatchesToTheView() shows the property
        // turning true once the view is made horizontally resizable.
        QCOMPARE(f.view.widthTracksTextView(), false);
        QCOMPARE(f.view.frameSize().width(), qreal(f.view.viewport()->width()));
        QCOMPARE(f.view.horizontalScrollBar()->maximum(), 0);
        QVERIFY(f.view.frameSize().height() > f.view.viewport()->height());
    }

    void unwrappedViewGrowsToTheLongestLine()
    {
        Fixture f(QString(2000, QLatin1Char('x')));
        f.view.setIsHorizontallyResizable(true);
        f.view.layoutIfNeeded();
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('x'));
        // A lower bound instead of an equality, because the frame may also hold padding beside the
        // text.
        QVERIFY(f.view.frameSize().width() >= 2000 * advance);
        QVERIFY(f.view.horizontalScrollBar()->maximum() > 0);
        // One line is far shorter than the view, so the frame is stretched to the visible height.
        // The viewport height is read here, after the horizontal scroll bar has had its chance to
        // take room from it.
        QCOMPARE(f.view.frameSize().height(), qreal(f.view.viewport()->height()));
        QVERIFY(f.view.intrinsicContentSize().width() >= 2000 * advance);
    }

    void heightTracking_data()
    {
        QTest::addColumn<bool>("tracks");
        QTest::newRow("tracking keeps the visible height") << true;
        QTest::newRow("not tracking is as tall as the content") << false;
    }
    void heightTracking()
    {
        QFETCH(bool, tracks);
        Fixture f(QStringLiteral("one line"));
        f.view.setHeightTracksTextView(tracks);
        f.view.layoutIfNeeded();
        // With tracking the frame fills the viewport although the text is one line. Without it the
        // frame shrinks to the content: 60 pixels is a loose ceiling for one 12-point line, yet
        // well below the 300 pixels of the view.
        if (tracks)
            QCOMPARE(f.view.frameSize().height(), qreal(f.view.viewport()->height()));
        else
            QVERIFY(f.view.frameSize().height() < 60);
    }

    void emptyDocumentLineHighlight()
    {
        Fixture f;
        f.view.setHighlightSelectedLine(true);
        f.view.layoutIfNeeded();
        // There is no character to measure in an empty document, so the band's height has to come
        // from the typing line height, rounded to whole pixels, and its width from the selection
        // view.
        const QList<EdLineHighlightView *> lines = f.lineHighlights();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first()->frame().y(), 0.0);
        QCOMPARE(lines.first()->frame().width(), f.view.selectionView()->bounds().width());
        QCOMPARE(lines.first()->frame().height(), std::round(f.view.typingLineHeight()));
    }

    void emptyLineHighlightIsAsTallAsATextLine_data()
    {
        // Families a system may lack and replace by others: the empty line must be measured in
        // the family the text is drawn in.
        QTest::addColumn<QString>("family");
        for (const char *family : {"Courier", "Times", "Helvetica", "Monospace", "Sans Serif"})
            QTest::newRow(family) << QString::fromLatin1(family);
    }
    void emptyLineHighlightIsAsTallAsATextLine()
    {
        QFETCH(QString, family);
        Fixture f;
        QFont font(family);
        // A large pixel size makes differences between families show up clearly, so the tolerance
        // of one pixel below covers rounding but not a wrong family.
        font.setPixelSize(40);
        f.view.setFont(font);
        f.view.setHighlightSelectedLine(true);
        f.view.layoutIfNeeded();
        // The first frame is measured with no text at all and the second with "Mx" in the same
        // view and font, so only the source of the measurement differs between the two.
        const QRectF empty = f.lineHighlights().value(0)->frame();
        f.view.setText(QStringLiteral("Mx"));
        f.view.layoutIfNeeded();
        const QRectF text = f.lineHighlights().value(0)->frame();
        // On failure the message names the family that QFontInfo resolved, which may differ from
        // the one requested in the row.
        QVERIFY2(qAbs(empty.height() - text.height()) <= 1.0,
                 qPrintable(QStringLiteral("empty %1, text %2 (%3)")
                                .arg(empty.height())
                                .arg(text.height())
                                .arg(QFontInfo(font).family())));
    }

    void lineHighlightOnTheExtraLineAfterAFinalBreak()
    {
        Fixture f(QStringLiteral("ab\n"));
        f.view.setHighlightSelectedLine(true);
        // In "ab\n" the offsets 0 to 2 belong to the first line, and offset 3, just past the
        // break, belongs to the empty extra line. The first line's band is measured as the
        // reference for the second.
        f.select({TextSelection(TextLocation(0))});
        const QRectF firstLine = f.lineHighlights().value(0)->frame();
        f.select({TextSelection(TextLocation(3))});
        const QList<EdLineHighlightView *> lines = f.lineHighlights();
        QCOMPARE(lines.size(), 1);
        // QRectF::bottom() is y plus height, so equality means that the two bands touch with
        // neither a gap nor an overlap.
        QCOMPARE(lines.first()->frame().y(), firstLine.bottom());
        QCOMPARE(lines.first()->frame().height(), firstLine.height());
    }

    void noLineHighlightWhileTextIsSelected()
    {
        Fixture f(QStringLiteral("abc def"));
        f.view.setHighlightSelectedLine(true);
        // Offsets are start and end, the end excluded: 1 to 4 selects "bc ". A selection that
        // holds text gets a selection band and suppresses the line highlight, even though the
        // highlight is switched on.
        f.select({TextSelection(TextRange::fromOffsets(1, 4))});
        QVERIFY(f.lineHighlights().isEmpty());
        QCOMPARE(f.selectionHighlights().size(), 1);
    }

    void selectionAndCaretsDoNotDependOnOrder_data()
    {
        QTest::addColumn<bool>("caretFirst");
        QTest::newRow("caret first") << true;
        QTest::newRow("range first") << false;
    }
    void selectionAndCaretsDoNotDependOnOrder()
    {
        QFETCH(bool, caretFirst);
        Fixture f(QStringLiteral("one two three\nfour five\n"), true);
        QVERIFY(f.waitForCaretsAllowed());
        // The first line takes 14 characters with its break, so offset 15 lies after the "f" of
        // "four". The range 4 to 7 covers "two".
        const TextSelection caret(TextLocation(15));
        const TextSelection range(TextRange::fromOffsets(4, 7));
        // The same two selections are handed over in either order; an implementation that looked
        // only at the first or the last one would lose the band or the caret in one of the rows.
        f.select(caretFirst ? QList<TextSelection>{caret, range}
                            : QList<TextSelection>{range, caret});
        QCOMPARE(f.selectionHighlights().size(), 1);
        QCOMPARE(f.carets().size(), 1);
    }

    void caretsOutsideTheViewportAreNotDrawn()
    {
        QStringList lines;
        // Two thousand lines are many times taller than the 300-pixel view, which puts the end of
        // the text far outside it.
        for (int i = 0; i < 2000; ++i)
            lines << QStringLiteral("line %1").arg(i);
        Fixture f(lines.join(QLatin1Char('\n')), true);
        QVERIFY(f.waitForCaretsAllowed());
        const qsizetype end = f.view.textContentStorage()->length();
        // Two carets are requested, one in the first line and one at the very end. Only the first
        // lies inside the viewport, so one caret layer is expected, not two.
        f.select({TextSelection(TextLocation(2)), TextSelection(TextLocation(end))});
        QCOMPARE(f.carets().size(), 1);
        QVERIFY(f.carets().first()->frame().y() < f.view.viewport()->height());
    }

    void noCaretWithoutFocus()
    {
        Fixture f(QStringLiteral("abc"));
        QVERIFY(!f.view.shouldDrawInsertionPoint());
        // The update is called directly, so the lack of focus has to be respected by the update
        // itself and not merely by whoever schedules it.
        f.view.updateInsertionPoints();
        QVERIFY(f.carets().isEmpty());
    }

    void emptyDocumentCaret()
    {
        Fixture f(QString(), true);
        QVERIFY(f.waitForCaretsAllowed());
        // As with the line highlight of an empty document, there is no glyph to take a height
        // from: the caret starts at the top and uses the rounded typing line height.
        f.view.updateInsertionPoints();
        QCOMPARE(f.carets().size(), 1);
        const QRectF caret = f.carets().first()->frame();
        QCOMPARE(caret.y(), 0.0);
        QCOMPARE(caret.height(), std::round(f.view.typingLineHeight()));
        // Both conditions matter for a visible caret: at least two pixels wide, and placed on
        // whole pixels so that it is not smeared over neighbouring columns.
        QVERIFY(caret.width() >= 2.0);
        QVERIFY(isIntegral(caret));
    }

    void caretAtTheEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onNextLine");
        // For "ab\n" the end is offset 3, on the extra line below. For "ab" it is offset 2, still
        // on the first line after the "b".
        QTest::newRow("with a final line break") << QStringLiteral("ab\n") << true;
        QTest::newRow("without a final line break") << QStringLiteral("ab") << false;
    }
    void caretAtTheEnd()
    {
        QFETCH(QString, text);
        QFETCH(bool, onNextLine);
        Fixture f(text, true);
        QVERIFY(f.waitForCaretsAllowed());
        f.select({TextSelection(TextLocation(0))});
        QCOMPARE(f.carets().size(), 1);
        // The caret at offset 0 gives the height and the position of the first line. The caret at
        // the end is then checked against it, so no font metric has to be hard-coded.
        const QRectF first = f.carets().first()->frame();
        f.select({TextSelection(TextLocation(text.size()))});
        QCOMPARE(f.carets().size(), 1);
        const QRectF last = f.carets().first()->frame();
        QCOMPARE(last.height(), first.height());
        // With a final break the last caret starts exactly where the first one ends; without it
        // both share the same y.
        QCOMPARE(last.y(), onNextLine ? first.bottom() : first.y());
        QVERIFY(isIntegral(last));
        QVERIFY(last.width() >= 2.0);
    }

    void caretsAreReusedAndDropped()
    {
        Fixture f(QStringLiteral("abc\ndef\n"), true);
        QVERIFY(f.waitForCaretsAllowed());
        // Offset 1 is in "abc" and offset 5 in "def", which begins at 4, so each line gets one
        // caret.
        f.select({TextSelection(TextLocation(1)), TextSelection(TextLocation(5))});
        const QList<EdInsertionPointView *> two = f.carets();
        QCOMPARE(two.size(), 2);
        f.select({TextSelection(TextLocation(2))});
        const QList<EdInsertionPointView *> one = f.carets();
        QCOMPARE(one.size(), 1);
        // Compares addresses: the remaining caret must be the very same object, not a new one
        // created in the same place. The second pointer of the older list is not used again, since
        // its layer has been dropped.
        QCOMPARE(one.first(), two.first());
    }

    void colourChangeReachesExistingCarets()
    {
        Fixture f(QStringLiteral("abc"), true);
        QVERIFY(f.waitForCaretsAllowed());
        f.view.updateInsertionPoints();
        QCOMPARE(f.carets().size(), 1);
        // No layout or caret update follows the setter, so the new colour has to be passed on to
        // the indicator that already exists.
        f.view.setInsertionPointColor(EdColor(Qt::magenta));
        QCOMPARE(f.carets().first()->textInsertionIndicator()->insertionPointColor(),
                 EdColor(Qt::magenta));
    }

    void caretBranches_data()
    {
        QTest::addColumn<bool>("blinking");
        QTest::newRow("newer system indicator") << false;
        QTest::newRow("older blinking bar") << true;
    }
    void caretBranches()
    {
        QFETCH(bool, blinking);
        // Has to come before the Fixture so that the view is built with the overridden system
        // version. Being declared first, it is also destroyed last and stays in force until the
        // view is gone. The value 13 selects the blinking bar and 14 the newer indicator.
        const platform::PlatformTraits::Override system(blinking ? 13 : 14);
        Fixture f(QStringLiteral("abc"), true);
        QVERIFY(f.waitForCaretsAllowed());
        f.view.updateInsertionPoints();
        QCOMPARE(f.carets().size(), 1);
        EdInsertionPointIndicator *indicator = f.carets().first()->textInsertionIndicator();
        // Both casts are checked in both rows, so the indicator must be of the expected type and
        // must not pass for the other one as well.
        QCOMPARE(qobject_cast<EdTextInsertionIndicatorOld *>(indicator) != nullptr, blinking);
        QCOMPARE(qobject_cast<EdTextInsertionIndicatorNew *>(indicator) != nullptr, !blinking);
    }

    void textIsDrawnAtTheTopLeft()
    {
        Fixture f(QStringLiteral("MMMM"));
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.view.setTextColor(Qt::black);
        // Grabbing the viewport renders it into a pixmap, so the checks see what is really painted
        // and not just the frames that layout reports.
        const QImage image = f.view.viewport()->grab().toImage();
        const int lineHeight = int(std::ceil(f.view.typingLineHeight()));
        QVERIFY(inkedPixels(image, QRect(0, 0, 60, lineHeight), Qt::white) > 10);
        // The second area begins four pixels below the first line and must stay blank, which would
        // catch text shifted downwards or painted a second time.
        QCOMPARE(inkedPixels(image, QRect(0, lineHeight + 4, 300, 100), Qt::white), 0);
    }

    void wrappedLinesAreDrawnOnce_data()
    {
        QTest::addColumn<bool>("lineNumbers");
        QTest::addColumn<qreal>("lineSpacing");
        QTest::newRow("plain") << false << 0.0;
        QTest::newRow("line numbers and spacing") << true << 4.0;
    }
    void wrappedLinesAreDrawnOnce()
    {
        // A wrapped paragraph looks exactly like the same lines broken by hand: a visual line
        // drawn twice over would show darker (anti-aliased edges add up).
        QFETCH(bool, lineNumbers);
        QFETCH(qreal, lineSpacing);
        Fixture f;
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.view.setTextColor(Qt::black);
        f.view.setShowsLineNumbers(lineNumbers);
        textkit::ParagraphStyle style = f.view.defaultParagraphStyle();
        style.lineSpacing = lineSpacing;
        f.view.setDefaultParagraphStyle(style);
        QString wrapped;
        // Whole copies are appended until there are at least 300 characters, so the loop ends a
        // little above that. The spaces inside give the wrapping natural places to break.
        while (wrapped.size() < 300)
            wrapped += QStringLiteral("<path fill=\"none\" d=\"m12 2 3.09 6.26L22 9.27\"/> ");
        f.view.setText(wrapped);
        settle(f.view);
        // The wrapped text contains no line break, so it is one paragraph and one layout fragment
        // that holds several visual lines.
        const textkit::TextLayoutFragmentPtr fragment =
            f.view.textLayoutManager()->textLayoutFragment(TextLocation(0));
        QVERIFY(fragment);
        QStringList lines;
        // The fragment starts at offset 0, so the character ranges of its lines can be used
        // directly as positions in the string. Each visual line is copied out with exactly the
        // characters it was given by the wrapping.
        for (const textkit::TextLineFragment &line : fragment->textLineFragments())
            lines.append(wrapped.mid(line.characterRange().location, line.characterRange().length));
        // With fewer lines the comparison would say little about the inner lines of a wrapped
        // paragraph.
        QVERIFY(lines.size() >= 3);
        const QImage shown = f.view.viewport()->grab().toImage();

        f.view.setText(lines.join(QLatin1Char('\n')));
        settle(f.view);
        // Each former visual line is now a paragraph with a fragment of its own. A higher count
        // would mean a different layout, and the pixel comparison would then compare different
        // things.
        QCOMPARE(f.view.textLayoutManager()->fragmentCount(), lines.size());
        const QImage broken = f.view.viewport()->grab().toImage();
        // The loops below use one set of coordinates for both images, which is valid only if their
        // sizes agree.
        QCOMPARE(shown.size(), broken.size());
        // The text only: the gutter numbers the paragraphs, which differ.
        const int left = int(std::ceil(f.view.gutterWidth()));
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = left; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != broken.pixel(x, y) ? 1 : 0;
        QCOMPARE(differing, 0);
    }

    void farEndOfAnUnwrappedLineIsDrawn_data()
    {
        // Widths of text not laid out yet are estimated: exactly for a fixed-pitch font, too
        // short for wide letters of a proportional one and too long for narrow ones.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QChar>("letter");
        QTest::newRow("fixed-pitch") << QStringLiteral("Monospace") << QChar(u'M');
        QTest::newRow("proportional, wider than estimated")
            << QStringLiteral("Sans Serif") << QChar(u'M');
        QTest::newRow("proportional, narrower than estimated")
            << QStringLiteral("Sans Serif") << QChar(u'l');
        QTest::newRow("serif, narrower than estimated") << QStringLiteral("Serif") << QChar(u'i');
    }
    void farEndOfAnUnwrappedLineIsDrawn()
    {
        QFETCH(QString, family);
        QFETCH(QChar, letter);
        Fixture f;
        f.view.setFont(QFont(family, 12));
        // All 300,000 letters form a single line, long enough that a small error in the estimated
        // width of one letter adds up to a large error at the far end.
        f.view.setText(QString(300000, letter));
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.view.setTextColor(Qt::black);
        f.view.setIsHorizontallyResizable(true);
        f.view.layoutIfNeeded();
        QScrollBar *bar = f.view.horizontalScrollBar();
        // A floor that even narrow letters must reach: 500,000 pixels over 300,000 letters is
        // about 1.7 pixels each.
        QVERIFY(bar->maximum() > 500000);
        // The reader drags to the end twice: once the far blocks are laid out, the second
        // time reaches the end of the text as it is laid out.
        for (int drag = 0; drag < 2; ++drag) {
            // The maximum is read afresh in each round, because laying out the far blocks can
            // replace an estimated width with the real one and move the end of the scroll range.
            bar->setValue(bar->maximum());
            f.view.layoutIfNeeded();
            QTRY_VERIFY_WITH_TIMEOUT(!f.view.needsLayout(), 2000);
            const QImage image = f.view.viewport()->grab().toImage();
            const int lineHeight = int(std::ceil(f.view.typingLineHeight()));
            // The rightmost 40 pixels are left out, so ink at the right edge alone is not enough:
            // text must be painted across the rest of the first line.
            QVERIFY(inkedPixels(image, QRect(0, 0, image.width() - 40, lineHeight), Qt::white) >
                    100);
        }
        const std::optional<QRectF> end =
            f.view.textLayoutManager()->caretRect(f.view.documentRange().endLocation);
        QVERIFY(end);
        // The caret at the end of the document must lie strictly between the left and right edges
        // of what is visible. With a width estimated too long, the view could otherwise stop in
        // empty space beyond the text.
        QVERIFY(end->x() > f.view.visibleRect().left());
        QVERIFY(end->x() < f.view.visibleRect().right());
    }

    void aLineCutNearItsEndIsPainted_data()
    {
        QTest::addColumn<qsizetype>("threshold");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        const QString space(QLatin1Char(' '));
        // The line has 62 + 1 + 7 = 70 characters, a little over the threshold of 64, and its only
        // space is at offset 62. The last row has the same shape at a larger scale: 1000 + 1 + 99
        // = 1100 characters against 1024.
        QTest::newRow("64, unwrapped")
            << qsizetype(64) << QString(62, QLatin1Char('x')) + space + QString(7, QLatin1Char('y'))
            << false;
        QTest::newRow("64, wrapped")
            << qsizetype(64) << QString(62, QLatin1Char('x')) + space + QString(7, QLatin1Char('y'))
            << true;
        QTest::newRow("1024, unwrapped")
            << qsizetype(1024)
            << QString(1000, QLatin1Char('x')) + space + QString(99, QLatin1Char('y')) << false;
    }
    void aLineCutNearItsEndIsPainted()
    {
        // The only cut point of the line lies near its end: the first paint must lay it out.
        QFETCH(qsizetype, threshold);
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        Fixture f;
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.view.setTextColor(Qt::black);
        f.view.setIsHorizontallyResizable(!wrap);
        // Set before the text, so that the line is divided with this threshold from its first
        // layout on.
        f.view.textLayoutManager()->setBlockThreshold(threshold);
        f.view.setText(text);
        // No layoutIfNeeded() is called between setting the text and grabbing, so painting alone
        // has to bring about the layout of the line.
        const QImage image = f.view.viewport()->grab().toImage();
        QVERIFY(inkedPixels(image, image.rect(), Qt::white) > 50);
    }

    void theCaretStaysInViewAfterAJumpToTheEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("width");
        QString lines;
        // Each line is padded to 79 characters and followed by a break, which makes 80 characters
        // for each of the 100,000 lines.
        lines.reserve(100000 * 80);
        for (int i = 0; i < 100000; ++i) {
            // The numbers vary from line to line but are the same in every run. Starting at
            // 0x100000 keeps the colour at six hex digits, since the remainder is at most 0xeffffe
            // and the sum at most 0xfffffe. For i = 1 the line holds the colour 101eef and the
            // path "M1 31L17 5z".
            lines += QStringLiteral("  <path fill=\"#%1\" d=\"M%2 %3L%4 5z\"/>")
                         .arg(QString::number(0x100000 + (i * 7919) % 0xefffff, 16))
                         .arg(i % 997)
                         .arg((i * 31) % 1009)
                         .arg((i * 17) % 503)
                         .leftJustified(79, QLatin1Char(' '));
            lines += QLatin1Char('\n');
        }
        // The last line has no break after it, so the end of the document lies on a line with text
        // and not on an extra empty one.
        lines += QStringLiteral("</svg>");
        // The vertical scroll bar appears after the text is set and narrows the view: every
        // line wraps anew, and the end moves far down.
        QTest::newRow("100,000 lines, wrapped narrow") << lines << true << 400;
        QTest::newRow("100,000 lines, wrapped wide") << lines << true << 1000;
        QTest::newRow("100,000 lines, unwrapped") << lines << false << 400;
        QTest::newRow("one long unwrapped line")
            << QString(300000, QLatin1Char('M')) << false << 400;
        QTest::newRow("one long wrapped line") << QString(100000, QLatin1Char('M')) << true << 400;
    }
    void theCaretStaysInViewAfterAJumpToTheEnd()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QFETCH(int, width);
        // Uses a bare view instead of a Fixture, because the width, the font size and the wrapping
        // differ and have to be set before the view is shown.
        EdTextView view;
        view.resize(width, 300);
        view.setFont(QFont(QStringLiteral("Monospace"), 11));
        view.setIsHorizontallyResizable(!wrap);
        view.show();
        // Painting the empty view first means that the text arrives in a view that has already
        // been shown and drawn, without the scroll bars the text will need.
        view.viewport()->grab();
        view.setText(text);
        const TextRange end(view.documentRange().endLocation);
        view.setSelectedTextRange(end, true);
        // The scroll is requested before the new text has settled, so the target position may
        // still rest on estimates. The view must keep the caret in sight while those are
        // corrected.
        view.scrollRangeToVisible(end);
        view.viewport()->grab();
        // Once the view has settled (scroll bars shown, estimates made exact), the caret as it is
        // drawn lies wholly inside what shows.
        settle(view);
        const std::optional<QRectF> caret = view.textLayoutManager()->caretRect(end.location);
        QVERIFY(caret);
        // The raw caret rectangle is converted to the aligned one that is drawn. Widening or
        // rounding could push that one over the edge of the view even if the raw rectangle fits.
        const QRectF drawn = alignedCaretRect(*caret).value();
        const QRectF visible = view.visibleRect();
        QVERIFY2(visible.contains(drawn),
                 qPrintable(QStringLiteral("caret %1,%2 %3x%4 in %5,%6 %7x%8")
                                .arg(drawn.x())
                                .arg(drawn.y())
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(visible.x())
                                .arg(visible.y())
                                .arg(visible.width())
                                .arg(visible.height())));
        // At the end of the widest line, the view is scrolled all the way.
        if (!wrap && !text.contains(QLatin1Char('\n')))
            QCOMPARE(view.horizontalScrollBar()->value(), view.horizontalScrollBar()->maximum());
        // The caret is on the last line in each row of the table, so the vertical bar has to be at
        // its end as well.
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }

    void debugFrameOnlyForYes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("shown");
        // The match is exact and case-sensitive: only the upper-case word switches the frame on.
        QTest::newRow("YES") << QByteArray("YES") << true;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("yes in lower case") << QByteArray("yes") << false;
    }
    void debugFrameOnlyForYes()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, shown);
        // The variable is set only while the view is constructed, shown and first laid out, and
        // removed right after, so that it does not leak into later tests. A frame created in that
        // time must still be there when the layers are searched.
        qputenv("ED_LAYOUT_DEBUG", value);
        Fixture f(QStringLiteral("abc"));
        qunsetenv("ED_LAYOUT_DEBUG");
        bool found = false;
        for (EdLayer *l : f.view.contentViewportView()->sublayers())
            found = found || l->objectName() == QStringLiteral("layoutDebugFrame");
        QCOMPARE(found, shown);
    }

    void aViewPrintsNoDebugLines()
    {
        // Sizing, bottom anchoring and relocation all have debug messages; none reaches a user
        // who did not ask for them.
        static QStringList printed;
        // The list is static and would otherwise keep its content if the test ran again in the
        // same process.
        printed.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                // Only debug messages are collected. The category is put in front so that a
                // failure shows which logger spoke; it may be null, which is replaced by an empty
                // string.
                if (type == QtDebugMsg)
                    printed << QStringLiteral("%1: %2").arg(
                        QString::fromLatin1(context.category ? context.category : ""), message);
            });
        {
            // The inner block ends before the old handler is restored, so messages printed while
            // the view is destroyed are collected too.
            QString text;
            for (int i = 0; i < 3000; ++i)
                text += QStringLiteral("line %1\n").arg(i);
            Fixture f(text);
            QScrollBar *bar = f.view.verticalScrollBar();
            // Jumps to the end, inserts text there and finally empties the document, so that
            // sizing, anchoring at the bottom and moving away from a vanished position are each
            // provoked.
            bar->setValue(bar->maximum());
            f.view.layoutIfNeeded();
            f.view.replaceCharacters(TextRange(f.view.documentRange().endLocation),
                                     QStringLiteral("more"));
            QTRY_VERIFY_WITH_TIMEOUT(!f.view.needsLayout(), 2000);
            f.view.setText(QString());
            f.view.layoutIfNeeded();
        }
        qInstallMessageHandler(previous);
        QCOMPARE(printed, QStringList());
    }

    void pluginsHearOfViewportLayout()
    {
        // Counts layout passes through the event offered to plugins. The callback captures the
        // plugin itself, which stays alive because the test holds a shared pointer to it until the
        // end.
        struct LayoutPlugin : EdPlugin
        {
            int *count = nullptr;
            void setUp(const EdPluginContext &context) override
            {
                context.events->onDidLayoutViewport([this](const TextRange &) { ++*count; });
            }
        };
        // Declared before the view, so the counter outlives it and a layout event during
        // destruction would still find valid memory.
        int count = 0;
        auto plugin = std::make_shared<LayoutPlugin>();
        // The pointer has to be set before addPlugin(), since an event may arrive as soon as the
        // plugin is set up.
        plugin->count = &count;
        Fixture f(QStringLiteral("abc"));
        f.view.addPlugin(plugin);
        // Asks for a pass explicitly, so the test does not depend on whether adding a plugin
        // causes one. That is also why the count is checked as at least one and not as exactly
        // one.
        f.view.setNeedsLayout();
        f.view.layoutIfNeeded();
        QVERIFY(count >= 1);
    }

    void editScrollsTheSelectionIntoView()
    {
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("line %1").arg(i);
        Fixture f(lines.join(QLatin1Char('\n')));
        QCOMPARE(f.view.verticalScrollBar()->value(), 0);
        const qsizetype end = f.view.textContentStorage()->length();
        // Moving the selection alone must leave the scroll position at 0. Only the edit that
        // follows may scroll, so the later change can be put down to it.
        f.select({TextSelection(TextLocation(end))});
        QCOMPARE(f.view.verticalScrollBar()->value(), 0);
        f.view.replaceCharacters(TextRange(TextLocation(end)), QStringLiteral("!"));
        // Scrolling may follow in a later layout pass, so the position is awaited instead of read
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(f.view.verticalScrollBar()->value() > 0, 2000);
        // The last line is in view: the view is scrolled to within one line of its end.
        QVERIFY(f.view.verticalScrollBar()->value() >=
                f.view.verticalScrollBar()->maximum() - f.view.typingLineHeight());
    }
    void focusNotifications_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::newRow("editable view posts both") << true;
        QTest::newRow("read-only view posts neither") << false;
    }
    void focusNotifications()
    {
        QFETCH(bool, editable);
        // Both widgets are children of the window and are deleted with it. The plain widget
        // accepts focus, so that there is somewhere for it to go when the view has to lose it.
        QWidget window;
        auto *other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        auto *view = new EdTextView(&window);
        view->setIsEditable(editable);
        // The spies are connected before the window is shown, so that a notification sent on early
        // activation would be counted as well.
        QSignalSpy begin(view, &EdTextView::textDidBeginEditingNotification);
        QSignalSpy end(view, &EdTextView::textDidEndEditingNotification);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        // The read-only view gains and loses focus just like the editable one; only the
        // notifications differ. Waiting for both changes makes sure that a count of 0 does not
        // merely mean that nothing happened.
        QTRY_VERIFY_WITH_TIMEOUT(view->isFirstResponder(), 2000);
        other->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(!view->isFirstResponder(), 2000);
        QCOMPARE(begin.size(), editable ? 1 : 0);
        QCOMPARE(end.size(), editable ? 1 : 0);
    }

    void unselectableViewRefusesFocus()
    {
        EdTextView view;
        // The view is never shown: focus policy and cursor shape have to follow the setter
        // directly, without a layout pass or a mouse event.
        view.setIsSelectable(false);
        QCOMPARE(view.focusPolicy(), Qt::NoFocus);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
        view.setIsSelectable(true);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::IBeamCursor);
    }

    void pluginsNeverSetUpAreTornDownWithTheView()
    {
        // Counts calls to tearDown(). setUp() does nothing, so the count cannot depend on anything
        // done there.
        struct TearDownPlugin : EdPlugin
        {
            int *tornDown = nullptr;
            void setUp(const EdPluginContext &) override {}
            void tearDown() override { ++*tornDown; }
        };
        int tornDown = 0;
        auto plugin = std::make_shared<TearDownPlugin>();
        plugin->tornDown = &tornDown;
        {
            // The view is neither shown nor laid out before it is destroyed at the end of the
            // block. The plugin survives it through the test's own shared pointer, and the counter
            // is declared outside.
            EdTextView view;
            view.addPlugin(plugin);
        }
        // At once, while the view was still whole, and only once.
        QCOMPARE(tornDown, 1);
        // Gives a queued second call the chance to run before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(tornDown, 1);
    }

    void highlightSwitchLaysOutAtOnce()
    {
        Fixture f(QStringLiteral("abc"));
        QVERIFY(f.lineHighlights().isEmpty());
        // No layoutIfNeeded() follows either switch, so the setter itself has to add and remove
        // the band before it returns.
        f.view.setHighlightSelectedLine(true);
        QCOMPARE(f.lineHighlights().size(), 1);
        f.view.setHighlightSelectedLine(false);
        QVERIFY(f.lineHighlights().isEmpty());
    }

    void selectionColourFollowsThePalette()
    {
        // The text is made of spaces only, so no glyph covers the band and the pixel at its centre
        // shows the pure selection colour.
        Fixture f(QStringLiteral("          "));
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.select({TextSelection(TextRange::fromOffsets(0, 8))});
        QPalette palette = f.view.palette();
        // Active and inactive groups get the same colour, which makes the result independent of
        // whether the window happens to be active.
        palette.setColor(QPalette::Active, QPalette::Highlight, Qt::red);
        palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::red);
        f.view.setPalette(palette);
        // The view is not scrolled, so the centre of the band's frame can be used directly as a
        // position in the grabbed image.
        const QRectF band = f.selectionHighlights().value(0)->frame();
        const QPoint inside = band.center().toPoint();
        QCOMPARE(f.view.viewport()->grab().toImage().pixelColor(inside), QColor(Qt::red));
        // The second colour shows that the band follows later palette changes too and does not
        // keep the first colour it was given.
        palette.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
        palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::blue);
        f.view.setPalette(palette);
        QCOMPARE(f.view.viewport()->grab().toImage().pixelColor(inside), QColor(Qt::blue));
    }

    void invisibleCharactersAreDrawnWhenShown()
    {
        Fixture f(QStringLiteral("M    M"));
        f.view.setBackgroundColor(EdColor(Qt::white));
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('M'));
        const qreal padding = f.view.textContainer()->lineFragmentPadding();
        const int lineHeight = int(std::ceil(f.view.typingLineHeight()));
        // Covers the inside of the gap between the two letters. With a padding of 5 and an advance
        // of 10, the four spaces span x 15 to 55 and the rectangle columns 17 to 46, clear of both
        // letters.
        const QRect spaces(int(padding + advance + 2), 0, int(3 * advance), lineHeight);
        // The gap must be blank at first; only then does ink found after the switch prove that
        // symbols were drawn.
        QCOMPARE(inkedPixels(f.view.viewport()->grab().toImage(), spaces, Qt::white), 0);
        f.view.setShowsInvisibleCharacters(true);
        f.view.layoutIfNeeded();
        QVERIFY(inkedPixels(f.view.viewport()->grab().toImage(), spaces, Qt::white) > 0);
    }

    void invisibleSymbolsTakeTheViewsPalette_data()
    {
        QTest::addColumn<bool>("debugBoxes");
        QTest::newRow("symbols") << false;
        QTest::newRow("symbols with their layout-debug boxes") << true;
    }
    void invisibleSymbolsTakeTheViewsPalette()
    {
        // The view's own palette, not the application's: a view given a dark palette draws its
        // symbols in that palette's placeholder colour.
        QFETCH(bool, debugBoxes);
        // The variable has to be in place before the view is built and is removed directly
        // afterwards, so both the view and its first layout see it.
        if (debugBoxes)
            qputenv("ED_LAYOUT_DEBUG", "YES");
        Fixture f(QStringLiteral("M    M"));
        qunsetenv("ED_LAYOUT_DEBUG");
        const QColor placeholder(0, 200, 0);
        QPalette palette = f.view.palette();
        palette.setColor(QPalette::PlaceholderText, placeholder);
        f.view.setPalette(palette);
        // If the application's palette had the same colour, the test could not tell which of the
        // two palettes had been used.
        QVERIFY(QGuiApplication::palette().color(QPalette::PlaceholderText) != placeholder);
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.view.setShowsInvisibleCharacters(true);
        f.view.layoutIfNeeded();
        const QImage image = f.view.viewport()->grab().toImage();
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('M'));
        const qreal padding = f.view.textContainer()->lineFragmentPadding();
        const int lineHeight = int(std::ceil(f.view.typingLineHeight()));
        const QRect spaces(int(padding + advance + 2), 2, int(3 * advance), lineHeight - 4);
        // Counts pixels that are clearly greener than red. The full colour (0, 200, 0) passes, and
        // so does an even blend with white, about (127, 227, 127). Grey or black ink has equal red
        // and green and is not counted.
        int inPlaceholder = 0;
        for (int y = spaces.top(); y <= spaces.bottom(); ++y) {
            for (int x = spaces.left(); x <= spaces.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Anti-aliased symbol edges blend with white; the hue stays green.
                inPlaceholder += c != Qt::white && c.green() > c.red() + 40 ? 1 : 0;
            }
        }
        QVERIFY2(inPlaceholder > 3, qPrintable(QString::number(inPlaceholder)));
    }

    void protocolDispatchesToTheView()
    {
        // Counts calls to the override and then passes them on, so that the text really changes as
        // well.
        struct CountingView : EdTextView
        {
            int replaced = 0;
            void replaceCharacters(const TextRange &range, const QString &string) override
            {
                ++replaced;
                EdTextView::replaceCharacters(range, string);
            }
        };
        CountingView view;
        // Calls go through the interface type, so the counter rises only if the interface reaches
        // the virtual method of the actual object.
        EdTextViewProtocol &protocol = view;
        protocol.replaceCharacters(TextRange(TextLocation(0)), QStringLiteral("ab"));
        QCOMPARE(view.replaced, 1);
        QCOMPARE(protocol.text().value_or(QString()), QStringLiteral("ab"));
        // The resizable and the tracking properties are two names for linked state: setting
        // horizontal resizing turns width tracking on, and switching height tracking off makes the
        // view not vertically resizable.
        protocol.setIsHorizontallyResizable(true);
        QCOMPARE(protocol.widthTracksTextView(), true);
        protocol.setHeightTracksTextView(false);
        QCOMPARE(protocol.isVerticallyResizable(), false);
        view.setTypingAttributes({{textkit::Attr::Kern, 1.0}});
        // One attribute is set but four are reported, so the view completes the given set with
        // others of its own. Adding or removing such an attribute changes this number.
        QCOMPARE(protocol.typingAttributes().size(), 4);
    }
    void linksShowThePointingHand()
    {
        Fixture f;
        textkit::AttributedString text(QStringLiteral("see "), f.view.typingAttributes());
        textkit::Attributes link = f.view.typingAttributes();
        link.insert(textkit::Attr::Link, QStringLiteral("https://example.org"));
        text.append(QStringLiteral("here"), link);
        f.view.setAttributedText(text);
        f.view.layoutIfNeeded();
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('e'));
        const qreal padding = f.view.textContainer()->lineFragmentPadding();
        const int y = int(f.view.typingLineHeight() / 2);
        // Text starts after the container's padding. In "see here" the link covers columns 4 to 7,
        // so 5.5 advances point at the middle of its second letter, while 1.5 below is inside
        // "see". A fixed-pitch font makes the advance of one letter valid for all columns.
        QTest::mouseMove(f.view.viewport(), QPoint(int(padding + 5.5 * advance), y));
        QTRY_COMPARE_WITH_TIMEOUT(f.view.viewport()->cursor().shape(), Qt::PointingHandCursor,
                                  2000);
        QTest::mouseMove(f.view.viewport(), QPoint(int(padding + 1.5 * advance), y));
        QTRY_COMPARE_WITH_TIMEOUT(f.view.viewport()->cursor().shape(), Qt::IBeamCursor, 2000);
    }
    void cursorOverRuns_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("ownCursor"); // a Qt::CursorShape, or -1 for none
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("overTheRun");
        QTest::addColumn<int>("expected");
        // Read together, the rows give the precedence: a view that is not selectable shows the
        // arrow whatever is underneath, then a run's own cursor wins over the hand of a link, and
        // plain text gets the I-beam.
        QTest::newRow("plain text") << false << -1 << true << true << int(Qt::IBeamCursor);
        QTest::newRow("link") << true << -1 << true << true << int(Qt::PointingHandCursor);
        QTest::newRow("run with its own cursor")
            << false << int(Qt::CrossCursor) << true << true << int(Qt::CrossCursor);
        QTest::newRow("own cursor over a link")
            << true << int(Qt::WaitCursor) << true << true << int(Qt::WaitCursor);
        QTest::newRow("beside the run")
            << true << int(Qt::CrossCursor) << true << false << int(Qt::IBeamCursor);
        QTest::newRow("not selectable")
            << true << int(Qt::CrossCursor) << false << true << int(Qt::ArrowCursor);
    }
    void cursorOverRuns()
    {
        QFETCH(bool, link);
        QFETCH(int, ownCursor);
        QFETCH(bool, selectable);
        QFETCH(bool, overTheRun);
        QFETCH(int, expected);
        Fixture f;
        textkit::AttributedString text(QStringLiteral("see "), f.view.typingAttributes());
        textkit::Attributes special = f.view.typingAttributes();
        if (link)
            special.insert(textkit::Attr::Link, QStringLiteral("https://example.org"));
        // A cursor shape of -1 means that the attribute is left out altogether, which differs from
        // setting an arrow, whose value is 0.
        if (ownCursor >= 0)
            special.insert(CursorAttributeName,
                           QVariant::fromValue(QCursor(Qt::CursorShape(ownCursor))));
        text.append(QStringLiteral("here"), special);
        text.append(QStringLiteral(" and more"), f.view.typingAttributes());
        f.view.setAttributedText(text);
        f.view.setIsEditable(false);
        f.view.setIsSelectable(selectable);
        f.view.layoutIfNeeded();
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('e'));
        const qreal padding = f.view.textContainer()->lineFragmentPadding();
        const int y = int(f.view.typingLineHeight() / 2);
        // Inside the run's last character (the caret nearest it is after it), or two characters on.
        const qreal column = overTheRun ? 7.6 : 10.5;
        // The pointer is first put elsewhere, so that the second move is a real change of position
        // and is delivered. Column 7.6 lies in the last letter of "here", and 10.5 lies in the "n"
        // of "and".
        QTest::mouseMove(f.view.viewport(), QPoint(1, y + 1));
        QTest::mouseMove(f.view.viewport(), QPoint(int(padding + column * advance), y));
        QTRY_COMPARE_WITH_TIMEOUT(int(f.view.viewport()->cursor().shape()), expected, 2000);
    }

    void cursorFollowsSelectabilityUnderARestingPointer()
    {
        Fixture f;
        textkit::AttributedString text(QStringLiteral("see "), f.view.typingAttributes());
        textkit::Attributes own = f.view.typingAttributes();
        own.insert(CursorAttributeName, QVariant::fromValue(QCursor(Qt::CrossCursor)));
        text.append(QStringLiteral("here"), own);
        f.view.setAttributedText(text);
        f.view.layoutIfNeeded();
        // The window must be on screen before the pointer is placed over it, because global
        // coordinates depend on where it ended up.
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('e'));
        const QPoint over(int(f.view.textContainer()->lineFragmentPadding() + 5.5 * advance),
                          int(f.view.typingLineHeight() / 2));
        // Moves the real pointer, so that the viewport can report it as being over it, and then
        // sends the move event that makes the view look up the cursor.
        QCursor::setPos(f.view.viewport()->mapToGlobal(over));
        QTest::mouseMove(f.view.viewport(), over);
        QTRY_COMPARE_WITH_TIMEOUT(f.view.viewport()->cursor().shape(), Qt::CrossCursor, 2000);
        f.view.setIsEditable(false);
        f.view.setIsSelectable(false);
        // The pointer does not move from here on, so the setter has to change the cursor by
        // itself.
        QCOMPARE(f.view.viewport()->cursor().shape(), Qt::ArrowCursor);
        f.view.setIsSelectable(true);
        if (!f.view.viewport()->underMouse())
            QSKIP("this platform does not report the pointer over the view");
        // Returning to the run's own cursor, and not just to the I-beam, requires the view to look
        // up again what lies under the resting pointer.
        QCOMPARE(f.view.viewport()->cursor().shape(), Qt::CrossCursor);
    }

    void resizingRewrapsToTheNewWidth()
    {
        Fixture f(QString(600, QLatin1Char('x')));
        const qreal tallAtNarrow = f.view.frameSize().height();
        // Twice the width needs about half as many lines for the same 600 letters.
        f.view.resize(800, 300);
        f.view.layoutIfNeeded();
        QCOMPARE(f.view.frameSize().width(), qreal(f.view.viewport()->width()));
        QCOMPARE(f.view.contentFrame().width(), f.view.frameSize().width());
        // With height tracking on, the frame would not become smaller than the visible area, which
        // could hide that the text itself has become shorter.
        f.view.setHeightTracksTextView(false);
        f.view.layoutIfNeeded();
        QVERIFY(f.view.frameSize().height() < tallAtNarrow);
    }
    void lineBreakSymbolsShowAtTheEndOfTheirLine()
    {
        // Gives three cases: a line with text and a break, an empty line that consists of its
        // break, and a last line without one.
        Fixture f(QStringLiteral("MM\n\nMM"));
        f.view.setBackgroundColor(EdColor(Qt::white));
        f.view.setShowsInvisibleCharacters(true);
        f.view.layoutIfNeeded();
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('M'));
        const qreal padding = f.view.textContainer()->lineFragmentPadding();
        // Rounded down, so that the measured bands do not reach into the line below. The bands of
        // the later lines also start one pixel in and are shortened by two: with a height of 20
        // the second covers rows 21 to 38.
        const int lineHeight = int(std::floor(f.view.typingLineHeight()));
        const QImage image = f.view.viewport()->grab().toImage();
        // After the text of the first line, and at the start of the empty second line.
        QVERIFY(inkedPixels(image,
                            QRect(int(padding + 2 * advance + 1), 0, int(advance), lineHeight),
                            Qt::white) > 0);
        QVERIFY(inkedPixels(image,
                            QRect(int(padding), lineHeight + 1, int(advance), lineHeight - 2),
                            Qt::white) > 0);
        // Nothing after the last line, which has no break.
        QCOMPARE(inkedPixels(image,
                             QRect(int(padding + 2 * advance + 1), 2 * lineHeight + 1, int(advance),
                                   lineHeight - 2),
                             Qt::white),
                 0);
    }
    void scrolledToTheEndShowsTheLastLine_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::newRow("wrapped") << true;
        QTest::newRow("unwrapped") << false;
    }
    void scrolledToTheEndShowsTheLastLine()
    {
        QFETCH(bool, wrap);
        QString text;
        // The lines are long enough to exceed the 400-pixel width, so the wrapped row has far more
        // visual lines than paragraphs.
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral("line %1 with some words to wrap around the view width maybe\n")
                        .arg(i);
        text += QStringLiteral("THE END");
        Fixture f(text);
        f.view.setIsHorizontallyResizable(!wrap);
        f.view.layoutIfNeeded();
        QScrollBar *bar = f.view.verticalScrollBar();
        bar->setValue(bar->maximum());
        f.view.layoutIfNeeded();
        const QRectF visible = f.view.visibleRect();
        // Starts as a null rectangle with its bottom at 0, so the first layer that extends below
        // the top replaces it. The loop keeps the lowest one, and the null check afterwards
        // catches a view that has no layers.
        QRectF lastFragment;
        for (EdLayer *layer : f.view.contentViewportView()->sublayers()) {
            if (layer->frame().bottom() > lastFragment.bottom())
                lastFragment = layer->frame();
        }
        QVERIFY(!lastFragment.isNull());
        // The lowest fragment must end exactly where the view ends: a gap would show as blank
        // space under the text, and an overshoot would cut off the last line.
        QCOMPARE(lastFragment.bottom(), f.view.frameSize().height());
        QVERIFY(lastFragment.top() >= visible.top());
        // One pixel of tolerance allows for a fractional content height against whole-pixel scroll
        // positions.
        QVERIFY(lastFragment.bottom() <= visible.bottom() + 1);
    }
    void textColourFollowsThePalette()
    {
        Fixture f;
        textkit::AttributedString text(QStringLiteral("plain "), f.view.typingAttributes());
        textkit::Attributes red = f.view.typingAttributes();
        // Only this run is given an explicit colour. The first one keeps the colour from the
        // typing attributes, which stands for the palette's text colour.
        red.insert(textkit::Attr::ForegroundColor, QColor(Qt::red));
        text.append(QStringLiteral("red"), red);
        f.view.setAttributedText(text);
        QPalette dark = f.view.palette();
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        f.view.setPalette(dark);
        const textkit::AttributedString after = *f.view.attributedText();
        // Offset 0 is in "plain " and offset 7 in "red", which begins at 6. The palette change
        // recolours the first run and leaves the explicitly coloured one alone.
        QCOMPARE(after.attribute(textkit::Attr::ForegroundColor, 0).value<QColor>(),
                 QColor(230, 230, 230));
        QCOMPARE(after.attribute(textkit::Attr::ForegroundColor, 7).value<QColor>(),
                 QColor(Qt::red));
        QCOMPARE(f.view.textColor(), QColor(230, 230, 230));
    }
    void layoutRequestsAreMerged()
    {
        struct CountingView : EdTextView
        {
            int layouts = 0;
            void layout() override
            {
                ++layouts;
                EdTextView::layout();
            }
        };
        CountingView view;
        view.resize(300, 200);
        view.setText(QStringLiteral("abc"));
        view.layoutIfNeeded();
        // Reset after the first layout, so that only passes caused by the requests below are
        // counted.
        view.layouts = 0;
        view.setNeedsLayout();
        view.setNeedsLayout();
        view.replaceCharacters(TextRange(TextLocation(0)), QStringLiteral("x"));
        // Two explicit requests and one edit are pending, yet nothing has been laid out: requests
        // only mark the view. Once the event loop runs, one pass has to serve all three.
        QVERIFY(view.needsLayout());
        QCOMPARE(view.layouts, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!view.needsLayout(), 2000);
        QCOMPARE(view.layouts, 1);
    }
    void spellingMarksAreDottedUnderTheirRun()
    {
        Fixture f(QStringLiteral("abcdefghij klmnopqrst"));
        f.view.setBackgroundColor(EdColor(Qt::white));
        // The range is a location and a length, unlike the start and end offsets used for
        // selections: 11 and 10 cover "klmnopqrst".
        f.view.addRenderingAttribute(textkit::Attr::SpellingState, QStringLiteral("1"),
                                     textkit::CharRange{11, 10});
        f.view.layoutIfNeeded();
        const QImage image = f.view.viewport()->grab().toImage();
        const qreal advance = QFontMetricsF(f.view.font()).horizontalAdvance(QLatin1Char('a'));
        const qreal padding = f.view.textContainer()->lineFragmentPadding();
        const int lineHeight = int(std::ceil(f.view.typingLineHeight()));
        // Counts strongly red pixels in the columns from x0 up to but not including x1. Black text
        // fails the red test and the white background fails the green and blue ones. Two rows
        // below the line are included, because the marks sit under the text.
        auto reddish = [&](int x0, int x1) {
            int count = 0;
            for (int y = 0; y < lineHeight + 2; ++y)
                for (int x = x0; x < x1; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += (c.red() > 150 && c.green() < 120 && c.blue() < 120) ? 1 : 0;
                }
            return count;
        };
        QVERIFY(reddish(int(padding + 11 * advance), int(padding + 21 * advance)) > 0);
        // Stops at column 10, one space before the marked run, so a mark that begins slightly
        // early at the run's edge is not counted.
        QCOMPARE(reddish(0, int(padding + 10 * advance)), 0);
    }
    void smallScrollsRepaintWithoutAPass()
    {
        // Counts viewport layout passes by overriding the hook called before each one.
        struct CountingView : EdTextView
        {
            int passes = 0;
            void willLayout(textkit::TextViewportLayoutController &controller) override
            {
                ++passes;
                EdTextView::willLayout(controller);
            }
        };
        CountingView view;
        view.resize(400, 300);
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines << QStringLiteral("line %1").arg(i);
        view.setText(lines.join(QLatin1Char('\n')));
        view.show();
        view.layoutIfNeeded();
        view.passes = 0;
        view.verticalScrollBar()->setValue(20);
        // A scroll of 20 pixels must be served from what is already laid out. The jump to 5000
        // goes far beyond that and needs exactly one pass, which has to be done when setValue()
        // returns, since nothing is awaited.
        QCOMPARE(view.passes, 0);
        view.verticalScrollBar()->setValue(5000);
        QCOMPARE(view.passes, 1);
        view.setBackgroundColor(EdColor(Qt::white));
        const QImage image = view.viewport()->grab().toImage();
        // Checks that the area reached by the jump is really painted, and not only that a pass was
        // counted.
        QVERIFY(inkedPixels(image, QRect(0, 0, 100, image.height()), Qt::white) > 100);
    }
    void invisibleSymbolsStayOnTheirCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("left-to-right") << QStringLiteral("hello world again");
        QTest::newRow("right-to-left")
            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
        QTest::newRow("mixed directions")
            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD hello");
    }
    void invisibleSymbolsStayOnTheirCharacter()
    {
        QFETCH(QString, text);
        Fixture f(text);
        f.view.setBackgroundColor(EdColor(Qt::white));
        // The image without symbols is the baseline: a pixel that differs from it later can only
        // come from the symbols.
        const QImage plain = f.view.viewport()->grab().toImage();
        f.view.setShowsInvisibleCharacters(true);
        f.view.layoutIfNeeded();
        const QImage shown = f.view.viewport()->grab().toImage();
        QList<QRectF> spaces;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char(' '))
                spaces << *textSegmentFrame(*f.view.textLayoutManager(),
                                            TextRange::fromOffsets(i, i + 1));
        }
        int changed = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixelColor(x, y) == plain.pixelColor(x, y))
                    continue;
                ++changed;
                const bool onASpace =
                    std::any_of(spaces.cbegin(), spaces.cend(), [&](const QRectF &r) {
                        // Only x is compared, with one pixel of tolerance on each side for
                        // anti-aliased edges; each sample text is short enough for a single line.
                        return x >= r.left() - 1 && x <= r.right() + 1;
                    });
                QVERIFY2(
                    onASpace,
                    qPrintable(QStringLiteral("symbol ink at x %1 outside every space").arg(x)));
            }
        }
        // Without this, a view that drew no symbols at all would pass, because the loop would have
        // nothing to check.
        QVERIFY(changed > 0);
    }
};

// Supplies main() with an application object and runs the test slots. The generated .moc is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestEdTextViewLayout)
#include "tst_edtextviewlayout.moc"
