/*
 * Tests the lookups that lead from a location or a point to a line, a caret position or a frame,
 * using a real layout of short texts in a monospace font. Each case builds its own Stack, which
 * connects storage, container and layout manager, then calls the free functions and compares their
 * answers with known offsets or with what the fragments report. Some tests use a very long
 * paragraph instead and read laidOutBlockCount to make sure that a lookup lays out only a small
 * part of it. Line ranges count from the start of their fragment, while locations count from the
 * start of the document.
 */
#include "text/common/LayoutLookups.h"

#include "platform/textkit/TextContainer.h"
#include "platform/textkit/TextContentStorage.h"

#include <QFontMetricsF>
#include <QTest>

using namespace ed;
using textkit::TextSelection;

namespace {

// Equal advances and a fixed pixel size let the tests give x positions as a number of characters.
QFont monospace()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(10);
    return font;
}

// Measured rather than written down, so expected positions follow the metrics of the font in use.
qreal advance()
{
    return QFontMetricsF(monospace()).horizontalAdvance(QLatin1Char('a'));
}

// A document laid out in a monospace font, without padding. `columns` > 0 wraps lines at that
// many characters.
struct Stack
{
    // Members are destroyed in reverse order, so the manager goes first, before the container
    // whose address it was given and the storage it was added to. Keep this order when adding
    // members.
    textkit::TextContentStorage storage;
    textkit::TextContainer container;
    textkit::TextLayoutManager manager;

    explicit Stack(const QString &text, int columns = 0)
    {
        // Without padding the text begins at x = 0, so the caret before character n of a line is
        // at n * advance().
        container.setLineFragmentPadding(0);
        // Half an advance of slack keeps rounding from pushing the last column to the next line,
        // yet leaves no room for another character: 5 columns give 5.5 advances. The height is
        // large enough not to matter. With 0 columns the container keeps its default size.
        if (columns > 0)
            container.setSize(QSizeF(columns * advance() + advance() / 2, 1.0e6));
        manager.setDefaultFont(monospace());
        manager.setTextContainer(&container);
        storage.addTextLayoutManager(&manager);
        // The text comes last, when the manager already has its font and container and is attached
        // to the storage.
        storage.textStorage().setAttributedString(textkit::AttributedString(text));
    }
    // The offset counts from the start of the document. The end of the text is accepted too and
    // gives the last fragment, although no character is there.
    TextLayoutFragmentPtr fragment(qsizetype offset)
    {
        return manager.textLayoutFragment(TextLocation(offset));
    }
    // Not for the tests that count blocks, since it lays out the whole document.
    void layoutAll() { manager.ensureLayout(storage.documentRange()); }
};

// One paragraph of 2800 characters in words, without a line break.
QString longParagraph()
{
    QString text;
    // Each round adds six characters, and the spaces are the places where a line can wrap.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("word%1 ").arg(i % 10);
    return text;
}

TextRange range(qsizetype start, qsizetype end)
{
    return TextRange::fromOffsets(start, end);
}

} // namespace

class TestLayoutLookups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineAtLocation_data();
    void lineAtLocation();
    void lineAtPointFindsEveryLine_data();
    void lineAtPointFindsEveryLine();
    void lineAtPointOutsideLines();
    void extraLine_data();
    void extraLine();
    void extraLineStaysLazyInLongParagraph_data();
    void extraLineStaysLazyInLongParagraph();
    void noFinalBreakAnsweredWithoutLayout();
    void lookupsStayLazyInLongParagraph();
    void caretHitTest_data();
    void caretHitTest();
    void caretHitTestOnTheExtraLine();
    void segmentFrameUnitesLines();
    void caretSegmentFrame();
    void fragmentsOfRange_data();
    void fragmentsOfRange();
    void insertionPoints();
    void lineRangeInDocument();
};

void TestLayoutLookups::lineAtLocation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qsizetype>("location");
    QTest::addColumn<qsizetype>("lineStart"); // relative to the fragment; -1: none
    // At 5 columns a line holds one word and its space, so this text has lines starting at 0, 5
    // and 10.
    QTest::newRow("first line") << QStringLiteral("aaaa bbbb cccc") << 5 << qsizetype(2)
                                << qsizetype(0);
    QTest::newRow("wrapped second line")
        << QStringLiteral("aaaa bbbb cccc") << 5 << qsizetype(6) << qsizetype(5);
    // A location on the border of two lines belongs to the one that starts there.
    QTest::newRow("start of a wrapped line")
        << QStringLiteral("aaaa bbbb cccc") << 5 << qsizetype(10) << qsizetype(10);
    // Line ranges are half-open, so location 14, after the last character, is on no line.
    QTest::newRow("end of the text")
        << QStringLiteral("aaaa bbbb cccc") << 5 << qsizetype(14) << qsizetype(-1);
    // The second paragraph starts at 3; its first line is 0 because the expected value counts from
    // the fragment.
    QTest::newRow("second paragraph")
        << QStringLiteral("ab\ncd") << 0 << qsizetype(4) << qsizetype(0);
    QTest::newRow("end of the document")
        << QStringLiteral("ab\ncd") << 0 << qsizetype(5) << qsizetype(-1);
    // CR LF is one break of two characters, so the second paragraph starts at 4 and location 5 is
    // its second character.
    QTest::newRow("CR LF paragraph")
        << QStringLiteral("ab\r\ncd") << 0 << qsizetype(5) << qsizetype(0);
}

void TestLayoutLookups::lineAtLocation()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(qsizetype, location);
    QFETCH(qsizetype, lineStart);
    Stack stack(text, columns);
    const std::optional<TextLineFragment> line =
        textLineFragment(stack.manager, TextLocation(location));
    QCOMPARE(line.has_value(), lineStart >= 0);
    if (line) {
        QCOMPARE(line->characterRange().location, lineStart);
        // The line's range is relative to the fragment, so the fragment's own offset has to be
        // added before comparing with a document location.
        const qsizetype base = stack.manager.textLayoutFragment(TextLocation(location))
                                   ->rangeInElement()
                                   .location.offset;
        QVERIFY(line->characterRange().location + base <= location);
        QVERIFY(location < line->characterRange().end() + base);
    }
}

void TestLayoutLookups::lineAtPointFindsEveryLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("fragmentAt");
    QTest::addColumn<int>("lineIndex");
    QTest::newRow("first line") << QStringLiteral("aaaa bbbb cccc") << qsizetype(0) << 0;
    QTest::newRow("second line") << QStringLiteral("aaaa bbbb cccc") << qsizetype(0) << 1;
    QTest::newRow("third line") << QStringLiteral("aaaa bbbb cccc") << qsizetype(0) << 2;
    // This fragment lies below the line with "x", so its frame does not start at y = 0 and an
    // answer that ignores the frame's origin would be wrong.
    QTest::newRow("second line of a lower fragment")
        << QStringLiteral("x\naaaa bbbb") << qsizetype(2) << 1;
}

void TestLayoutLookups::lineAtPointFindsEveryLine()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, fragmentAt);
    QFETCH(int, lineIndex);
    Stack stack(text, 5);
    stack.layoutAll();
    const TextLayoutFragmentPtr fragment = stack.fragment(fragmentAt);
    const QList<TextLineFragment> lines = fragment->textLineFragments();
    // A failed QVERIFY leaves the test function, so the at() below is not reached with an index
    // out of range.
    QVERIFY(lines.size() > lineIndex);
    const TextLineFragment &expected = lines.at(lineIndex);
    // A point in the middle of the line, in container coordinates.
    const QPointF point =
        expected.typographicBounds().center() + fragment->layoutFragmentFrame().topLeft();
    const std::optional<TextLineFragment> found = textLineFragment(*fragment, point);
    QVERIFY(found);
    QCOMPARE(found->characterRange(), expected.characterRange());
    // This overload has to find the fragment under the point first and must then reach the same
    // line.
    const std::optional<TextLineFragment> viaManager = textLineFragment(stack.manager, point);
    QVERIFY(viaManager);
    QCOMPARE(viaManager->characterRange(), expected.characterRange());
}

void TestLayoutLookups::lineAtPointOutsideLines()
{
    Stack stack(QStringLiteral("ab"), 5);
    stack.layoutAll();
    const TextLayoutFragmentPtr fragment = stack.fragment(0);
    const QRectF line = fragment->textLineFragments().at(0).typographicBounds();
    // The text is two advances wide and the container five and a half, so this point, at about
    // five, is inside the container but beside the line. Only the line's own bounds count, not the
    // free space after it.
    QVERIFY(!textLineFragment(*fragment, QPointF(line.right() + 3 * advance(), line.center().y())));
    QVERIFY(!textLineFragment(*fragment, QPointF(line.center().x(), line.bottom() + 100)));
}

void TestLayoutLookups::extraLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("extra");
    QTest::newRow("final line feed") << QStringLiteral("ab\n") << true;
    QTest::newRow("final CR LF") << QStringLiteral("ab\r\ncd\r\n") << true;
    QTest::newRow("no final break") << QStringLiteral("ab\ncd") << false;
    QTest::newRow("only a line feed") << QStringLiteral("\n") << true;
}

void TestLayoutLookups::extraLine()
{
    QFETCH(QString, text);
    QFETCH(bool, extra);
    Stack stack(text);
    stack.layoutAll();
    // The extra line has no fragment of its own; it belongs to the last paragraph's fragment,
    // which the end location finds.
    const TextLayoutFragmentPtr last = stack.fragment(text.size());
    QVERIFY(last);
    QCOMPARE(hasExtraLineFragment(*last), extra);
    const TextLayoutFragmentPtr host = extraLineTextLayoutFragment(stack.manager);
    QCOMPARE(bool(host), extra);
    const std::optional<TextLineFragment> line = extraLineFragment(stack.manager);
    QCOMPARE(line.has_value(), extra);
    if (line) {
        QCOMPARE(host, last);
        QCOMPARE(line->characterRange().length, qsizetype(0));
        QVERIFY(line->isExtraLineFragment());
    }
    // The first fragment may have an extra line only if it is also the last. In "ab\r\ncd\r\n" the
    // break after "ab" is followed by another paragraph, so it must not produce one.
    if (text.startsWith(QStringLiteral("ab\n")) || text.startsWith(QStringLiteral("ab\r\n")))
        QVERIFY(!hasExtraLineFragment(*stack.fragment(0)) || stack.fragment(0) == last);
}

void TestLayoutLookups::extraLineStaysLazyInLongParagraph_data()
{
    QTest::addColumn<int>("columns"); // 0: no wrapping
    QTest::addColumn<QString>("terminator");
    QTest::newRow("wrapped, line feed") << 40 << QStringLiteral("\n");
    QTest::newRow("wrapped, CR LF") << 40 << QStringLiteral("\r\n");
    QTest::newRow("unwrapped, line feed") << 0 << QStringLiteral("\n");
}

void TestLayoutLookups::extraLineStaysLazyInLongParagraph()
{
    QFETCH(int, columns);
    QFETCH(QString, terminator);
    // The stack starts empty so that the block threshold is set before the text arrives. At 64 it
    // is far below the paragraph's length, so the layout proceeds in blocks that can be counted.
    Stack stack(QString(), columns);
    stack.manager.setBlockThreshold(64);
    QString text = longParagraph();
    const qsizetype contentLength = text.size();
    text += terminator;
    stack.storage.textStorage().setAttributedString(textkit::AttributedString(text));
    // Lay out the end of the document, as showing it does before the caret view asks.
    const TextLayoutFragmentPtr end = stack.fragment(text.size());
    QVERIFY(end);
    QVERIFY(end->textLineFragment(contentLength - 1).isValid());
    // Taken after the end is laid out, so that the later comparison counts only the blocks added
    // by the search for the extra line.
    const qsizetype laidOut = stack.manager.laidOutBlockCount();

    const std::optional<TextLineFragment> extra = extraLineFragment(stack.manager);
    QVERIFY(extra);
    QVERIFY(extra->isExtraLineFragment());
    QCOMPARE(extra->characterRange().location, text.size());
    // The lines it looked at: the last line with text and the extra line, found without laying
    // out the rest of the paragraph.
    const TextLayoutFragmentPtr last = extraLineTextLayoutFragment(stack.manager);
    QVERIFY(last);
    // The range covers just the line break, yet two lines answer: the one that the break ends and
    // the empty one after it.
    const QList<TextLineFragment> tail =
        last->textLineFragments(CharRange{contentLength, terminator.size()});
    QCOMPARE(tail.size(), qsizetype(2));
    // The last line's range stops before the terminator, while the extra line starts after it.
    // With CR LF the two are therefore two characters apart.
    QCOMPARE(tail.at(0).characterRange().end(), contentLength);
    QCOMPARE(tail.at(1).typographicBounds(), extra->typographicBounds());
    QVERIFY2(
        stack.manager.laidOutBlockCount() <= laidOut + 1,
        qPrintable(QStringLiteral("%1 -> %2").arg(laidOut).arg(stack.manager.laidOutBlockCount())));
    // The fragment reports this state only after a complete layout, so it would reveal a lookup
    // that laid out everything on the way.
    QVERIFY(last->state() != TextLayoutFragment::State::LayoutAvailable);
}

void TestLayoutLookups::noFinalBreakAnsweredWithoutLayout()
{
    Stack stack(QString(), 40);
    stack.manager.setBlockThreshold(64);
    const QString text = longParagraph();
    stack.storage.textStorage().setAttributedString(textkit::AttributedString(text));
    const TextLayoutFragmentPtr last = stack.fragment(text.size());
    QVERIFY(last);
    // Whether a final break exists can be told from the text alone. Nothing before this line may
    // trigger layout, or the count of zero below would not hold.
    QVERIFY(!hasExtraLineFragment(*last));
    QVERIFY(!extraLineFragment(stack.manager));
    QCOMPARE(stack.manager.laidOutBlockCount(), qsizetype(0));
}

void TestLayoutLookups::lookupsStayLazyInLongParagraph()
{
    Stack stack(QString(), 40);
    stack.manager.setBlockThreshold(64);
    QString text = longParagraph();
    // Computed before the line feed is appended, hence the + 1. It is both the length of the first
    // paragraph with its break and the offset where the second one starts.
    const qsizetype firstLength = text.size() + 1;
    text += QStringLiteral("\n");
    text += text; // a second long paragraph, ending with a line break
    stack.storage.textStorage().setAttributedString(textkit::AttributedString(text));

    const TextLayoutFragmentPtr first = stack.fragment(0);
    QVERIFY(!hasExtraLineFragment(*first));
    QCOMPARE(stack.manager.laidOutBlockCount(), qsizetype(0)); // answered without any layout
    const TextLayoutFragmentPtr last = stack.fragment(text.size());
    QVERIFY(last != first);
    QVERIFY(hasExtraLineFragment(*last));

    const qsizetype at = firstLength + 1500;
    const std::optional<TextLineFragment> line = textLineFragment(stack.manager, TextLocation(at));
    QVERIFY(line);
    // The location is 1500 characters into the second paragraph, and the line's range counts from
    // there, so it is compared with 1500 and not with `at`.
    QVERIFY(line->characterRange().location <= 1500 && 1500 < line->characterRange().end());
    // Only the blocks around the end and around the location were laid out, not the paragraph.
    QVERIFY2(stack.manager.laidOutBlockCount() <= 6,
             qPrintable(QString::number(stack.manager.laidOutBlockCount())));
    QVERIFY(last->state() != TextLayoutFragment::State::LayoutAvailable);
}

void TestLayoutLookups::caretHitTest_data()
{
    QTest::addColumn<int>("columns");        // 0: no wrapping
    QTest::addColumn<qreal>("columnsX");     // x in character advances
    QTest::addColumn<qsizetype>("expected"); // -1: none
    QTest::addColumn<qreal>("fromLine");     // y from the first line's middle, in its heights
    QTest::newRow("left edge") << 0 << 0.0 << qsizetype(0) << 0.0;
    // Carets stand at whole advances: 2.4 is 0.4 away from caret 2 and 0.6 away from caret 3.
    QTest::newRow("nearer the left caret") << 0 << 2.4 << qsizetype(2) << 0.0;
    QTest::newRow("nearer the right caret") << 0 << 2.6 << qsizetype(3) << 0.0;
    QTest::newRow("equally near: first met wins") << 0 << 2.5 << qsizetype(2) << 0.0;
    // With 20 columns the frame reaches beyond the four characters, so x = 9 still hits the
    // fragment and gets the line's last caret, 4. Without wrapping, the next row's x = 30 misses
    // the frame and finds nothing.
    QTest::newRow("past the line end, inside the frame") << 20 << 9.0 << qsizetype(4) << 0.0;
    QTest::newRow("outside the fragment's frame") << 0 << 30.0 << qsizetype(-1) << 0.0;
    // One line height down is "efgh", which starts at 5, so one advance to the right gives 6.
    QTest::newRow("second line") << 0 << 1.0 << qsizetype(6) << 1.0;
    QTest::newRow("above the first line") << 0 << 1.0 << qsizetype(-1) << -2.0;
    QTest::newRow("below the last line") << 0 << 1.0 << qsizetype(-1) << 5.0;
}

void TestLayoutLookups::caretHitTest()
{
    QFETCH(int, columns);
    QFETCH(qreal, columnsX);
    QFETCH(qsizetype, expected);
    QFETCH(qreal, fromLine);
    Stack stack(QStringLiteral("abcd\nefgh"), columns);
    stack.layoutAll();
    // The first paragraph has a single line, so its frame height serves as the line height for all
    // rows.
    const QRectF frame = stack.fragment(0)->layoutFragmentFrame();
    qreal x = columnsX * advance();
    // 2.5 has an exact binary form, so comparing with == picks out just the row for the tie.
    if (columnsX == 2.5) {
        // Exactly halfway between the carets as laid out, so that neither is nearer.
        const auto caretX = [&](qsizetype at) {
            return textSegmentFrame(stack.manager, TextLocation(at), TextSegmentType::Standard, {})
                ->x();
        };
        x = (caretX(2) + caretX(3)) / 2;
    }
    const QPointF point(x, frame.top() + frame.height() / 2 + fromLine * frame.height());
    const std::optional<TextLocation> hit =
        location(stack.manager, point, stack.storage.documentRange().location);
    QCOMPARE(hit.has_value(), expected >= 0);
    if (hit)
        QCOMPARE(hit->offset, expected);
}

void TestLayoutLookups::caretHitTestOnTheExtraLine()
{
    // The empty line after a final line break is a line: a point on it finds the document's end.
    Stack stack(QStringLiteral("abcd\n"), 0);
    stack.layoutAll();
    const QRectF frame = stack.fragment(0)->layoutFragmentFrame();
    // The fragment's frame includes the extra line, so one pixel above its bottom is below "abcd".
    // That line has a single caret, so the x of one advance makes no difference.
    const std::optional<TextLocation> hit =
        location(stack.manager, QPointF(advance(), frame.bottom() - 1),
                 stack.storage.documentRange().location);
    QVERIFY(hit);
    QCOMPARE(hit->offset, qsizetype(5));
}

void TestLayoutLookups::segmentFrameUnitesLines()
{
    Stack stack(QStringLiteral("aaaa bbbb cccc"), 5);
    stack.layoutAll();
    // Lines start at 0 and 5, so 2 to 7 covers the end of the first and two characters of the
    // second.
    const TextRange twoLines = range(2, 7);
    const QList<QRectF> frames =
        textSegmentFrames(stack.manager, twoLines, TextSegmentType::Standard, {});
    QVERIFY(frames.size() >= 2);
    const std::optional<QRectF> united = textSegmentFrame(stack.manager, twoLines);
    QVERIFY(united);
    // Frames are shrunk by 0.01 on each side so that rounding at a shared edge does not fail the
    // check. A frame without width has no inside to compare and is let through.
    for (const QRectF &frame : frames)
        QVERIFY(united->contains(frame.adjusted(0.01, 0.01, -0.01, -0.01)) || frame.width() == 0);
    QVERIFY(united->height() >= frames.first().height() * 2 - 0.01);
    // The text has 14 characters, so this range lies wholly after it and has no frame.
    QVERIFY(!textSegmentFrame(stack.manager, range(20, 30)));
}

void TestLayoutLookups::caretSegmentFrame()
{
    Stack stack(QStringLiteral("abcd"));
    stack.layoutAll();
    const std::optional<QRectF> caret =
        textSegmentFrame(stack.manager, TextLocation(2), TextSegmentType::Standard,
                         TextSegmentOption::RangeNotRequired);
    QVERIFY(caret);
    // A location has no length, so its frame is a line without width whose x is the caret
    // position.
    QCOMPARE(caret->width(), 0.0);
    QCOMPARE(caret->x(), 2 * advance());
}

void TestLayoutLookups::fragmentsOfRange_data()
{
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<QList<qsizetype>>("starts");
    // "ab\ncd\nef": fragments start at 0, 3 and 6.
    QTest::newRow("first only") << range(0, 2) << QList<qsizetype>{0};
    // The range ends at 3, where the second fragment starts, and touching it is enough. The row
    // above ends at 2, before the line feed, and so stays within the first.
    QTest::newRow("starting exactly at the end is included")
        << range(0, 3) << QList<qsizetype>{0, 3};
    QTest::newRow("middle to end") << range(4, 8) << QList<qsizetype>{3, 6};
    QTest::newRow("empty range") << range(4, 4) << QList<qsizetype>{3};
}

void TestLayoutLookups::fragmentsOfRange()
{
    QFETCH(TextRange, range);
    QFETCH(QList<qsizetype>, starts);
    // No layoutAll here: the fragments can be enumerated without laying out the document first.
    Stack stack(QStringLiteral("ab\ncd\nef"));
    QList<qsizetype> seen;
    enumerateTextLayoutFragments(stack.manager, range, {},
                                 [&](const TextLayoutFragmentPtr &fragment) {
                                     seen.append(fragment->rangeInElement().location.offset);
                                     return true;
                                 });
    QCOMPARE(seen, starts);

    // The block's answer stops the enumeration.
    seen.clear();
    // The fetched column named `range` hides the helper function, so the helper needs the `::`.
    enumerateTextLayoutFragments(stack.manager, ::range(0, 8), {},
                                 [&](const TextLayoutFragmentPtr &fragment) {
                                     seen.append(fragment->rangeInElement().location.offset);
                                     return false;
                                 });
    QCOMPARE(seen, QList<qsizetype>{0});
}

void TestLayoutLookups::insertionPoints()
{
    Stack stack(QStringLiteral("0123456789"));
    TextSelection logical(TextLocation(7));
    logical.setLogical(true);
    stack.manager.setTextSelections({
        TextSelection(QList<TextRange>{range(5, 5), range(1, 3)},
                      TextSelection::Affinity::Downstream, TextSelection::Granularity::Character),
        TextSelection(range(2, 2)), TextSelection(range(4, 6)), // no caret: not an insertion point
        logical,                                                // logical: not an insertion point
    });
    // The two are the first selection, which has a caret at 5 beside its range 1 to 3, and the
    // caret at 2.
    QCOMPARE(insertionPointSelections(stack.manager).size(), 2);
    QList<qsizetype> offsets;
    for (TextLocation l : insertionPointLocations(stack.manager))
        offsets.append(l.offset);
    // In a selection that counts, a range with length contributes its start, so 1 to 3 gives 1.
    // The result is sorted by offset and not in the order of the selections.
    QCOMPARE(offsets, (QList<qsizetype>{1, 2, 5}));
}

void TestLayoutLookups::lineRangeInDocument()
{
    Stack stack(QStringLiteral("x\naaaa bbbb"), 5);
    stack.layoutAll();
    const TextLayoutFragmentPtr fragment = stack.fragment(2);
    const QList<TextLineFragment> lines = fragment->textLineFragments();
    QVERIFY(lines.size() >= 2);
    QCOMPARE(textRange(lines.at(1), *fragment), std::optional<TextRange>(range(7, 11)));
    QCOMPARE(textRange(lines.at(0), *fragment), std::optional<TextRange>(range(2, 7)));
}

// Fonts need a GUI application object, which this main creates.
QTEST_MAIN(TestLayoutLookups)
#include "tst_layoutlookups.moc"
