/*
 * Checks how a layout manager turns paragraphs into stacked fragments, cuts long ones into blocks,
 * and maps between text offsets and points, before and after edits. A test puts text into a
 * fixture that ties storage, manager and container together, edits through the storage and reads
 * the outcome from the manager. Expected values come from a separate source, such as a single
 * QTextLayout, a QTextBoundaryFinder or a second fixture loaded afresh. Layout is lazy and sizes
 * start as estimates, so order matters: exact frames are read after asking for layout, estimates
 * before it.
 */
#include "TextKitFixture.h"

#include "platform/textkit/CharacterBoundaries.h"
#include "platform/textkit/TextAttachment.h"
#include "platform/textkit/TextSelectionNavigation.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtTest>

#include <functional>
#include <limits>

using namespace textkit;

namespace {

/// SVG-like text: path data with blanks, so that lines can break.
QString svgLikeText(qsizetype length)
{
    // The unit is 37 characters long with blanks at 5, 12, 18, 22 and 36, so a break opportunity
    // is at most 14 characters from the one before. Tests rely on this to have lines wrap and
    // blocks cut at ordinary places.
    const QString unit = QStringLiteral("<path d=\"M10 20L30 40\" fill=\"#fff\"/> ");
    QString s;
    // The loop below may overshoot by up to one unit less a character, so the room reserved covers
    // the longest the string gets and the appends never reallocate.
    s.reserve(length + unit.size());
    while (s.size() < length)
        s.append(unit);
    // Cuts the overshoot so that callers can compute offsets from the length they asked for. The
    // text may therefore stop inside a unit: 600 characters are 16 units (592) and the first 8
    // characters of another.
    s.truncate(length);
    return s;
}

/// The reference: one QTextLayout over the whole paragraph, unwrapped.
struct SingleLayout
{
    // The options have to match what the manager uses for an unwrapped line, tab distance and
    // trailing blanks included, because callers compare caret positions to within 0.01. The line
    // width of a million units is only room: with wrapping off the line does not break there, and
    // positions are measured from x = 0 without the container's padding.
    explicit SingleLayout(const QString &text) : layout(text, TextKitFixture::fixedFont())
    {
        QTextOption o;
        o.setWrapMode(QTextOption::NoWrap);
        o.setFlags(QTextOption::IncludeTrailingSpaces);
        o.setTabStopDistance(28.0);
        layout.setTextOption(o);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLeadingIncluded(true);
        line.setLineWidth(1.0e6);
        layout.endLayout();
    }
    qreal x(qsizetype pos) const { return layout.lineAt(0).cursorToX(int(pos)); }
    QTextLayout layout;
};

// An attachment whose wish for a view can be switched while it sits in the text. The flag is
// public and read on each call, so a test can change the answer without making an edit that would
// by itself refresh the fragment.
class ViewAttachment : public TextAttachment
{
public:
    using TextAttachment::TextAttachment;
    bool hasView() const override { return wantsView; }
    bool wantsView = true;
};

// Adds no behaviour. Its type is the point: a dynamic_cast to it tells a fragment made by the
// delegate below from one the manager made for itself.
class CountingFragment : public TextLayoutFragment
{
public:
    using TextLayoutFragment::TextLayoutFragment;
};

// Stands in for an application that supplies its own fragments. The manager calls it whenever it
// needs a fragment for a paragraph, and the fragment must cover exactly the element's range, or
// the offsets the manager looks up would not match it.
class FragmentMaker : public TextLayoutManagerDelegate
{
public:
    TextLayoutFragmentPtr textLayoutFragment(TextLayoutManager &, TextLocation location,
                                             const std::shared_ptr<TextParagraph> &element) override
    {
        ++made;
        Q_UNUSED(location);
        // The element's range is dereferenced without a check, so this relies on the manager
        // handing over an element that already has its place in the document.
        return std::make_shared<CountingFragment>(element, *element->elementRange());
    }
    int made = 0;
};

/// A regional indicator: one half of a flag, the letter A to Z.
QString regionalIndicator(int letter)
{
    // The letter wraps after 26, so 7 gives H and 26 gives A again; it must not be negative, since
    // the remainder would then be negative too. The code point lies beyond the first plane and
    // takes two UTF-16 units, which makes a whole flag four units long. The tests' offset
    // arithmetic depends on that.
    const char32_t c = U'\U0001F1E6' + char32_t(letter % 26);
    return QString::fromUcs4(&c, 1);
}

/// n flags, varied.
QString flags(qsizetype n)
{
    // The two halves advance by 7 and 11 letters, so neighbouring flags differ: flag 0 is A and D,
    // flag 1 is H and O. Flag i occupies the units from 4i up to 4i + 4, which is also why four
    // units are reserved for each.
    QString s;
    s.reserve(4 * n);
    for (qsizetype i = 0; i < n; ++i)
        s += regionalIndicator(int(i * 7)) + regionalIndicator(int(i * 11 + 3));
    return s;
}

/// Lays out every line of the first paragraph, carets first as a reader jumping about would
/// have it, and hands each line with the caret positions that hit-testing points along it gives;
/// stops at the first failure.
void visitLinesAndHits(
    TextKitFixture &f,
    const std::function<void(const TextLineFragment &, const QList<qsizetype> &)> &fn)
{
    // The content range leaves out a final terminator, so neither the carets nor the lines asked
    // for below reach past the visible text of paragraph 0. The text needs a few characters, as
    // offsets 1 and length - 1 are both used.
    const qsizetype length = f.storage->paragraphContentRange(0).length();
    // The middle comes first on purpose. In a paragraph not cut yet, a caret makes the manager cut
    // a piece around that place, so the later pieces must join cuts made out of order rather than
    // cuts laid down neatly from the start.
    for (const qsizetype at : {length / 2, length - 1, qsizetype(1), length / 3})
        f.manager->caretRect(TextLocation(at));
    const TextLayoutFragmentPtr fragment = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(fragment);
    // Asking by character range, not by area, brings out the lines of the whole paragraph without
    // knowing its height or width in advance.
    const QList<TextLineFragment> lines = fragment->textLineFragments(CharRange{0, length});
    QVERIFY(!lines.isEmpty());
    // A line's bounds are relative to its fragment, while caretLocation() takes a point in the
    // container. The fragment's top left corner bridges the two. It is read after the lines were
    // laid out, when the frame is no longer an estimate.
    const QPointF origin = fragment->layoutFragmentFrame().topLeft();
    for (const TextLineFragment &line : lines) {
        const QRectF r = line.typographicBounds().translated(origin);
        QList<qsizetype> hits;
        const int points = 97;
        for (int k = 0; k <= points; ++k) {
            const QPointF at(r.left() + r.width() * k / points, r.center().y());
            hits << f.manager->caretLocation(at).offset;
        }
        fn(line, hits);
        // A failed QVERIFY inside the callback returns from the callback alone. Without this check
        // the walk would go on over the remaining lines and bury the first failure under hundreds
        // of later ones.
        if (QTest::currentTestFailed())
            return;
    }
}

/// Lays out the whole of a long paragraph piece by piece, as a reader scrolling through it would
/// ask for it, and says whether every character came out on exactly one line.
bool laysOutEveryCharacterOnce(TextKitFixture &f)
{
    // Uses the length of the whole document but the fragment at offset 0, so the text must be a
    // single, non-empty paragraph without a terminator; otherwise the lines of that one fragment
    // could not reach the length.
    const qsizetype length = f.storage->length();
    const TextLayoutFragmentPtr fragment = f.manager->textLayoutFragment(TextLocation(0));
    if (!fragment)
        return false;
    // Carets first (each cuts the piece under it), then every line in order.
    for (const qsizetype at : {qsizetype(0), qsizetype(1), length / 2, length - 1, length}) {
        // The last offset tried is the length itself, one past the last character: the end of the
        // text must have a caret although no character stands there.
        if (!f.manager->caretRect(TextLocation(at)))
            return false;
    }
    const QList<TextLineFragment> lines = fragment->textLineFragments(CharRange{0, length});
    // Holds where the next line must begin. Lines covering 0 to 10 and then 10 to 25 pass; a
    // second line starting at 9 would show a character twice and one starting at 11 would lose a
    // character, and either gives false.
    qsizetype next = 0;
    for (const TextLineFragment &line : lines) {
        if (line.characterRange().location != next)
            return false;
        next = line.characterRange().end();
    }
    // Catches text lost at the end, which the loop cannot see. An empty list of lines also fails
    // here, because next is then still 0.
    return next == length;
}
} // namespace

// Qt Test runs the private slots as tests, and for a slot with a partner whose name ends in _data
// it calls that partner first to build the rows. A new test therefore needs a declaration here as
// well as a body. The tests share no state: each one builds its own fixture, so they can be run
// singly and in any order.
class TestTextLayoutManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fragmentsStackOneParagraphEach();
    void extraLineAfterAFinalLineBreak_data();
    void extraLineAfterAFinalLineBreak();
    void emptyDocumentHasOneLineOfHeight();
    void blocksAgreeWithASingleLayoutAcrossTheirBoundary();
    void hitTestAcrossABlockBoundaryAgreesWithASingleLayout();
    void wrappedBlocksRoundTripCaretAndHitTest();
    void onlyWhatIsAskedForIsLaidOut();
    void anEditLaysOutOnlyTheTouchedBlock();
    void selectionsFollowEdits_data();
    void selectionsFollowEdits();
    void segmentsOfARangeOverTwoLines();
    void segmentsOfAnEmptyRangeIsACaret();
    void mixedDirectionsGiveSeveralSegmentsPerLine();
    void upstreamCaretAtASoftWrapEndsTheUpperLine();
    void caretOffsetsOfALineAscendWithTheEnd();
    void lineFragmentRangeUnderAPoint();
    void linesOfAWrappedParagraphSitWhereTheyAre();
    void renderingAttributesFollowEdits();
    void aLineDrawsOnlyItsOwnGlyphs_data();
    void aLineDrawsOnlyItsOwnGlyphs();
    void usageBoundsCoverEveryFragment();
    void usageWidthFollowsTheWidestParagraph_data();
    void usageWidthFollowsTheWidestParagraph();
    void delegateMakesTheFragments();
    void widthChangeRewrapsLines();
    void enumerateFragmentsBackwardsFromTheEnd();
    void attachmentsTakeTheirWidthAndListTheirViews();
    void movedSelectionsAreAnnounced();
    void lineTextFollowsAttributeEdits();
    void paragraphStyleSetsLineHeights_data();
    void paragraphStyleSetsLineHeights();
    void selectionSegmentsRunOnPastALineEnd();
    void randomEditsKeepFragmentsInStep_data();
    void randomEditsKeepFragmentsInStep();
    void framesHoldTheirPaddingAndAbut_data();
    void framesHoldTheirPaddingAndAbut();
    void linesOfACharacterRangeInALongParagraph_data();
    void linesOfACharacterRangeInALongParagraph();
    void attachmentViewProvidersFollowEdits();
    void cuttingALongParagraphAlwaysEnds_data();
    void cuttingALongParagraphAlwaysEnds();
    void cuttingEndsForEveryThreshold();
    void estimatesAgreeWithTheLayout_data();
    void estimatesAgreeWithTheLayout();
    void exactWidthsOfALineAreAnnounced();
    void linesAndCaretsOfALongParagraphFallBetweenCharacters_data();
    void linesAndCaretsOfALongParagraphFallBetweenCharacters();
    void aRunOfFlagsLongerThanAnyReachPairsAlikeForLinesAndCarets();
    void flagsAfterAnEmojiPairFromTheirFirstHalf_data();
    void flagsAfterAnEmojiPairFromTheirFirstHalf();
    void aCharacterThousandsOfUnitsLongIsCutInPieces_data();
    void aCharacterThousandsOfUnitsLongIsCutInPieces();
    void editsInLongCharactersAndRunsOfFlagsKeepCutsBetweenCharacters_data();
    void editsInLongCharactersAndRunsOfFlagsKeepCutsBetweenCharacters();
    void aPointOnAFreshLayoutHitsTheLineUnderIt_data();
    void aPointOnAFreshLayoutHitsTheLineUnderIt();
};

void TestTextLayoutManager::fragmentsStackOneParagraphEach()
{
    // The paragraphs, terminators included, cover 0 to 3, 3 to 6 and 6 to 8. Offset 4 therefore
    // lies in the second, and a fragment's range takes in the line break that ends it.
    TextKitFixture f(QStringLiteral("ab\ncd\nef"));
    QCOMPARE(f.manager->fragmentCount(), 3);
    const auto a = f.manager->textLayoutFragment(TextLocation(0));
    const auto b = f.manager->textLayoutFragment(TextLocation(4));
    QVERIFY(a && b);
    QCOMPARE(a->rangeInElement(), TextRange::fromOffsets(0, 3));
    QCOMPARE(b->rangeInElement(), TextRange::fromOffsets(3, 6));
    // Both fragments are laid out before a frame is read. The second one's top depends on the
    // first one's height, so reading it earlier could compare an estimate with an exact value.
    a->ensureLayout();
    b->ensureLayout();
    QCOMPARE(a->layoutFragmentFrame().top(), 0.0);
    QCOMPARE(b->layoutFragmentFrame().top(), a->layoutFragmentFrame().bottom());
    QVERIFY(a->layoutFragmentFrame().height() > 0);
    QCOMPARE(a->state(), TextLayoutFragment::State::LayoutAvailable);
    // The lookup by point must return the same object as the lookup by offset, not merely an equal
    // one, since the comparison is between shared pointers.
    QCOMPARE(f.manager->textLayoutFragment(QPointF(3, b->layoutFragmentFrame().center().y())), b);
}

void TestTextLayoutManager::extraLineAfterAFinalLineBreak_data()
{
    // The rule under test is that a document ending in a terminator shows one more, empty line. In
    // the last row the text is a lone break, so the paragraph has its own line for the break and
    // the extra line below it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("extra");
    QTest::newRow("final LF") << QStringLiteral("ab\n") << true;
    QTest::newRow("final CR LF") << QStringLiteral("ab\r\n") << true;
    QTest::newRow("no final break") << QStringLiteral("ab\ncd") << false;
    QTest::newRow("only a break") << QStringLiteral("\n") << true;
}

void TestTextLayoutManager::extraLineAfterAFinalLineBreak()
{
    QFETCH(QString, text);
    QFETCH(bool, extra);
    TextKitFixture f(text);
    TextLayoutFragmentPtr last;
    // Going backwards from no given location starts at the document's end, and returning false
    // after the first fragment stops there. This finds the last fragment without knowing its
    // offset.
    f.manager->enumerateTextLayoutFragments(
        std::nullopt, EnumerationOption::Reverse | EnumerationOption::EnsuresLayout,
        [&](const TextLayoutFragmentPtr &fr) {
            last = fr;
            return false;
        });
    QVERIFY(last);
    const auto lines = last->textLineFragments();
    QCOMPARE(lines.last().isExtraLineFragment(), extra);
    if (extra) {
        // The extra line holds no characters, so its range starts at the end of its paragraph. The
        // offset counts from the start of the fragment: for "ab" and a line feed it is 3.
        QCOMPARE(lines.last().characterRange().location, last->rangeInElement().length());
        QVERIFY(lines.last().typographicBounds().top() >=
                lines.first().typographicBounds().bottom());
        // The caret at the document end sits on the extra line.
        const auto caret = f.manager->caretRect(TextLocation(text.size()));
        QVERIFY(caret);
        // The caret is given in the container and the line's bounds in the fragment, so the
        // fragment's top is added before the two are compared.
        QCOMPARE(caret->top(),
                 last->layoutFragmentFrame().top() + lines.last().typographicBounds().top());
    }
}

void TestTextLayoutManager::emptyDocumentHasOneLineOfHeight()
{
    // With no paragraphs there is no fragment to take a height or a caret from, so the manager has
    // to supply both itself. An editor relies on this to show a caret in an empty document, and a
    // click anywhere must land at offset 0.
    TextKitFixture f;
    QCOMPARE(f.manager->fragmentCount(), 0);
    QVERIFY(f.manager->usageBoundsForTextContainer().height() > 0);
    const auto caret = f.manager->caretRect(TextLocation(0));
    QVERIFY(caret);
    QCOMPARE(caret->width(), 0.0);
    QCOMPARE(f.manager->caretLocation(QPointF(50, 50)), TextLocation(0));
}

void TestTextLayoutManager::blocksAgreeWithASingleLayoutAcrossTheirBoundary()
{
    // At a threshold of 128 these 600 characters need at least five blocks, which gives several
    // seams to cross. The threshold is set before the text goes in, so the paragraph is cut with
    // it from the start.
    const QString text = svgLikeText(600);
    TextKitFixture f;
    f.manager->setBlockThreshold(128);
    f.setText(text);
    const auto fragment = f.manager->textLayoutFragment(TextLocation(0));
    fragment->ensureLayout();
    const auto lines = fragment->textLineFragments();
    QVERIFY2(lines.size() > 3, "the paragraph should be cut into several blocks");
    const SingleLayout single(text);
    const qreal padding = f.container->lineFragmentPadding();
    // Runs to the text's length inclusive, so the caret after the last character is compared too.
    // The container indents its lines by the padding while the single layout starts at 0, hence
    // the sum. A block's x is the total of the widths before it; an error at one seam would shift
    // all later carets and show up here.
    for (qsizetype pos = 0; pos <= text.size(); ++pos) {
        const auto caret = f.manager->caretRect(TextLocation(pos));
        QVERIFY(caret);
        if (std::abs(caret->x() - (padding + single.x(pos))) > 0.01)
            QFAIL(qPrintable(QStringLiteral("caret x differs at %1: %2 vs %3")
                                 .arg(pos)
                                 .arg(caret->x())
                                 .arg(padding + single.x(pos))));
    }
    // Every line sits at the same y: blocks lie side by side.
    for (const auto &l : lines)
        QCOMPARE(l.typographicBounds().top(), 0.0);
}

void TestTextLayoutManager::hitTestAcrossABlockBoundaryAgreesWithASingleLayout()
{
    const QString text = svgLikeText(600);
    TextKitFixture f;
    f.manager->setBlockThreshold(128);
    f.setText(text);
    const SingleLayout single(text);
    const qreal padding = f.container->lineFragmentPadding();
    // Reading the lines lays out the whole paragraph, so the points tried below meet final
    // positions. The line starts then serve as the list of seams.
    const auto lines = f.manager->textLayoutFragment(TextLocation(0))->textLineFragments();
    QVERIFY(lines.size() > 2);
    // Points just left and right of each block boundary, and in the middle of characters.
    for (const auto &line : lines) {
        const qsizetype boundary = line.characterRange().location;
        // The first line starts at 0, which makes boundary - 1 negative; that place is skipped, as
        // is one at or beyond the end.
        for (qsizetype pos : {boundary - 1, boundary, boundary + 1}) {
            if (pos < 0 || pos >= text.size())
                continue;
            // One unit to either side of a caret place should still hit it, while 3 units may
            // reach the next one in a narrow font. The single layout decides which is right, so
            // the test needs no knowledge of the font's advance.
            for (qreal dx : {-1.0, 1.0, 3.0}) {
                const qreal x = single.x(pos) + dx;
                const qsizetype expected = single.layout.lineAt(0).xToCursor(x);
                QCOMPARE(f.manager->caretLocation(QPointF(padding + x, 5)).offset, expected);
            }
        }
    }
}

void TestTextLayoutManager::wrappedBlocksRoundTripCaretAndHitTest()
{
    const QString text = svgLikeText(2000);
    TextKitFixture f({}, 400);
    f.manager->setBlockThreshold(256);
    f.setText(text);
    // The area is as wide as the container and far taller than 2,000 characters need, so the
    // entire paragraph is laid out and the positions read afterwards no longer move.
    f.manager->ensureLayout(QRectF(0, 0, 400, 1e5));
    const auto lines = f.manager->textLayoutFragment(TextLocation(0))->textLineFragments();
    QVERIFY(lines.size() > 10);
    // The step of 7 shares no factor with the 37-character unit, so over some 286 probes each
    // place within the unit is met, blanks at line ends among them. The centre of a caret must
    // lead back to exactly the offset it was made for, which also proves that the lower of two
    // lines owns a wrap position.
    for (qsizetype pos = 0; pos < text.size(); pos += 7) {
        const auto caret = f.manager->caretRect(TextLocation(pos));
        QVERIFY(caret);
        QVERIFY(caret->right() <= 400);
        QCOMPARE(f.manager->caretLocation(caret->center()).offset, pos);
    }
    // Lines are stacked without overlap.
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i].typographicBounds().top() >=
                lines[i - 1].typographicBounds().bottom() - 1e-9);
}

void TestTextLayoutManager::onlyWhatIsAskedForIsLaidOut()
{
    TextKitFixture f(svgLikeText(400000));
    // On one line of 400,000 characters, an area 1,000 wide touches only the beginning. A count
    // above three would mean that layout had spread beyond what was asked for.
    f.manager->ensureLayout(QRectF(0, 0, 1000, 800));
    const qsizetype shown = f.manager->laidOutBlockCount();
    QVERIFY(shown >= 1);
    QVERIFY2(shown <= 3, qPrintable(QString::number(shown)));
    // A point far to the right lays out only the block there.
    const TextLocation hit = f.manager->caretLocation(QPointF(1.0e6, 5));
    // The blocks between the start and the far point are placed by their estimated widths, so the
    // exact offset hit is not known in advance. The test asks only that it lies far into the text
    // and that at most one further block was laid out to find it.
    QVERIFY(hit.offset > 10000);
    QVERIFY(f.manager->laidOutBlockCount() <= shown + 1);
}

void TestTextLayoutManager::anEditLaysOutOnlyTheTouchedBlock()
{
    const QString text = svgLikeText(200000);
    TextKitFixture f(text);
    // The old fragment stays referenced until the end of the test. That keeps its address in use,
    // so the later check that the edit produced a different fragment cannot be upset by a new
    // object placed at the same address.
    const auto before = f.manager->textLayoutFragment(TextLocation(0));
    before->ensureLayout(QRectF(0, 0, 3.0e5, 50)); // several blocks
    const qsizetype laid = f.manager->laidOutBlockCount();
    QVERIFY(laid > 3);
    const QRectF area(0, 0, 3.0e5, 50);
    QList<CharRange> cutsBefore;
    for (const auto &l : before->textLineFragments(area))
        cutsBefore.append(l.characterRange());
    const qsizetype mid = 20000;
    f.storage->textStorage().replaceCharacters({mid, 0}, QStringLiteral("x"));
    // The count is read straight after the edit, before anything asks for a fragment's lines. Just
    // the block holding the new character has lost its layout; the request for lines below lays it
    // out again.
    QCOMPARE(f.manager->laidOutBlockCount(), laid - 1);
    // Cuts away from the edit stay where they were (shifted past it).
    QList<CharRange> cutsAfter;
    for (const auto &l : f.manager->textLayoutFragment(TextLocation(0))->textLineFragments(area))
        cutsAfter.append(l.characterRange());
    // Counts the lines that were really compared. The block holding the edit matches neither
    // branch, as it neither ends before offset 20,000 nor starts after it. A block after the edit
    // keeps its length and moves by one: one starting at 24,000 is looked for at 24,001.
    int kept = 0;
    for (const CharRange &c : std::as_const(cutsBefore)) {
        if (c.end() < mid) {
            QVERIFY(cutsAfter.contains(c));
            ++kept;
        } else if (c.location > mid) {
            QVERIFY(cutsAfter.contains(CharRange{c.location + 1, c.length}));
            ++kept;
        }
    }
    // Guards against an empty success: if the cuts all fell so that nothing was compared, the loop
    // above would pass without having shown anything.
    QVERIFY(kept >= 2);
    // The fragment is new (a new paragraph element) but keeps its blocks.
    const auto after = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(after != before);
    QCOMPARE(after->rangeInElement().length(), qsizetype(text.size() + 1));
    QString expected = text;
    expected.insert(mid, u'x');
    // On an unwrapped line from left to right, a caret's x depends on the text before it. The
    // first 40,000 characters are thus enough to check offset 20,001, and laying out all 200,000
    // in one QTextLayout is avoided.
    const SingleLayout single(expected.left(40000));
    const auto caret = f.manager->caretRect(TextLocation(mid + 1));
    QVERIFY(caret);
    QVERIFY(std::abs(caret->x() - (f.container->lineFragmentPadding() + single.x(mid + 1))) < 0.01);
}

// The rows spell out one rule. A caret before the edit stays, one behind it moves by the inserted
// less the removed length, and one at the edit or inside the removed text goes to the end of the
// inserted text. Selections that become equal are merged into one.
void TestTextLayoutManager::selectionsFollowEdits_data()
{
    QTest::addColumn<QList<TextSelection>>("before");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QList<TextSelection>>("after");
    auto caret = [](qsizetype at) { return TextSelection(TextLocation(at)); };
    auto range = [](qsizetype s, qsizetype e) {
        return TextSelection(TextRange::fromOffsets(s, e));
    };
    QTest::newRow("caret before the edit stays")
        << QList<TextSelection>{caret(1)} << 4 << 2 << QStringLiteral("xyz")
        << QList<TextSelection>{caret(1)};
    // Two characters go and three come, so 8 becomes 8 - 2 + 3 = 9.
    QTest::newRow("caret after shifts") << QList<TextSelection>{caret(8)} << 4 << 2
                                        << QStringLiteral("xyz") << QList<TextSelection>{caret(9)};
    // Offset 5 lies in the removed range 4 to 6, so its own place is gone; it moves to the end of
    // the new text, 4 + 3 = 7.
    QTest::newRow("caret inside moves to the end of the new text")
        << QList<TextSelection>{caret(5)} << 4 << 2 << QStringLiteral("xyz")
        << QList<TextSelection>{caret(7)};
    // The caret stands exactly where the text goes in. It must end up behind the two letters, at
    // 6, or typing would push text out in front of the caret.
    QTest::newRow("typing at the caret moves it")
        << QList<TextSelection>{caret(4)} << 4 << 0 << QStringLiteral("ab")
        << QList<TextSelection>{caret(6)};
    // Both ends of the range 2 to 6 lie at or within the replaced text, so both go to 2 + 1 = 3
    // and the range shrinks to a caret, as expected after typing over a selection.
    QTest::newRow("selection replaced") << QList<TextSelection>{range(2, 6)} << 2 << 4
                                        << QStringLiteral("Q") << QList<TextSelection>{caret(3)};
    // The deletion covers 2 to 8 and holds both carets, which fall together at 2. Keeping both
    // would make the next typed character go in twice for a caller that edits at each selection.
    QTest::newRow("two carets collapse into one")
        << QList<TextSelection>{caret(3), caret(6)} << 2 << 6 << QString()
        << QList<TextSelection>{caret(2)};
    QTest::newRow("a selection keeps one of two equal ranges")
        << QList<TextSelection>{TextSelection(
               {TextRange::fromOffsets(3, 3), TextRange::fromOffsets(5, 5)},
               TextSelection::Affinity::Downstream, TextSelection::Granularity::Character)}
        << 2 << 6 << QString()
        << QList<TextSelection>{TextSelection({TextRange::fromOffsets(2, 2)},
                                              TextSelection::Affinity::Downstream,
                                              TextSelection::Granularity::Character)};
}

void TestTextLayoutManager::selectionsFollowEdits()
{
    QFETCH(QList<TextSelection>, before);
    QFETCH(int, location);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    QFETCH(QList<TextSelection>, after);
    TextKitFixture f(QStringLiteral("0123456789"));
    f.manager->setTextSelections(before);
    f.storage->textStorage().replaceCharacters({location, removed}, inserted);
    QCOMPARE(f.manager->textSelections(), after);
}

void TestTextLayoutManager::segmentsOfARangeOverTwoLines()
{
    TextKitFixture f(QStringLiteral("abc\ndefgh"));
    QList<QRectF> frames;
    QList<std::optional<TextRange>> ranges;
    f.manager->enumerateTextSegments(
        TextRange::fromOffsets(1, 6), TextSegmentType::Standard, {},
        [&](std::optional<TextRange> r, QRectF frame, qreal, TextContainer *) {
            ranges.append(r);
            frames.append(frame);
            return true;
        });
    // Offset 3 is the line break. It lies inside the range asked for, but a standard segment
    // covers just the text of its line, so the first one ends at 3 and the second begins at 4.
    QCOMPARE(ranges, (QList<std::optional<TextRange>>{TextRange::fromOffsets(1, 3),
                                                      TextRange::fromOffsets(4, 6)}));
    QCOMPARE(frames.size(), 2);
    QVERIFY(frames[1].top() >= frames[0].bottom() - 1e-9);
    // The fixture's font has a fixed pitch, so the advance of any letter serves as the width of
    // all of them: "bc" and "de" must each measure two advances.
    const qreal advance =
        QFontMetricsF(TextKitFixture::fixedFont()).horizontalAdvance(QLatin1Char('x'));
    QVERIFY(std::abs(frames[0].width() - 2 * advance) < 0.01);
    QVERIFY(std::abs(frames[1].width() - 2 * advance) < 0.01);
    QVERIFY(std::abs(frames[1].left() - f.container->lineFragmentPadding()) < 0.01);
    // With rangeNotRequired no range is handed out.
    ranges.clear();
    f.manager->enumerateTextSegments(
        TextRange::fromOffsets(1, 2), TextSegmentType::Standard,
        TextSegmentOption::RangeNotRequired,
        [&](std::optional<TextRange> r, QRectF, qreal, TextContainer *) {
            ranges.append(r);
            return true;
        });
    // Exactly one entry is expected, and it is empty: the option drops the range from the
    // callback's argument but not the callback itself.
    QCOMPARE(ranges, (QList<std::optional<TextRange>>{std::nullopt}));
}

void TestTextLayoutManager::segmentsOfAnEmptyRangeIsACaret()
{
    TextKitFixture f(QStringLiteral("abc"));
    int count = 0;
    std::optional<TextRange> range;
    QRectF frame;
    qreal baseline = 0;
    TextContainer *container = nullptr;
    // A caret is drawn through the same call as a selection, so an empty range must not be skipped
    // as having nothing to show. It has to give one segment of no width but with the line's
    // height.
    f.manager->enumerateTextSegments(
        TextRange(TextLocation(2)), TextSegmentType::Standard, {},
        [&](std::optional<TextRange> r, QRectF fr, qreal b, TextContainer *c) {
            ++count;
            range = r;
            frame = fr;
            baseline = b;
            container = c;
            return true;
        });
    QCOMPARE(count, 1);
    QCOMPARE(range, TextRange(TextLocation(2)));
    QCOMPARE(frame.width(), 0.0);
    QVERIFY(frame.height() > 0);
    // The baseline counts from the top of the segment's frame, so it must lie strictly between 0
    // and the frame's height wherever the line sits in the document.
    QVERIFY(baseline > 0 && baseline < frame.height());
    QCOMPARE(container, f.container.get());
}

void TestTextLayoutManager::mixedDirectionsGiveSeveralSegmentsPerLine()
{
    // a b c blank, three Hebrew letters, blank d e f: selecting c through the second Hebrew
    // letter covers two visual pieces.
    const QString text =
        QStringLiteral("abc ") + QString::fromUtf16(u"\u05D0\u05D1\u05D2") + QStringLiteral(" def");
    TextKitFixture f(text);
    QList<QRectF> frames;
    f.manager->enumerateTextSegments(
        TextRange::fromOffsets(2, 6), TextSegmentType::Standard, {},
        [&](std::optional<TextRange>, QRectF frame, qreal, TextContainer *) {
            frames.append(frame);
            return true;
        });
    // The range holds offsets 2 to 5: the letter c and the blank, then the first two Hebrew
    // letters. Hebrew runs from right to left, so the third letter, which is not selected, is
    // drawn between the blank and those two. That gap is why two frames come out and why the first
    // ends strictly before the second begins.
    QCOMPARE(frames.size(), 2);
    QVERIFY(frames[0].right() < frames[1].left());
}

void TestTextLayoutManager::upstreamCaretAtASoftWrapEndsTheUpperLine()
{
    TextKitFixture f(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"), 120);
    const auto fragment = f.manager->textLayoutFragment(TextLocation(0));
    const auto lines = fragment->textLineFragments();
    QVERIFY(lines.size() >= 2);
    // The offset at which the second line starts belongs to two places on screen: the end of the
    // upper line and the start of the lower one. The flag passed to caretRect() picks between
    // them.
    const qsizetype wrap = lines[1].characterRange().location;
    const auto down = f.manager->caretRect(TextLocation(wrap), false);
    const auto up = f.manager->caretRect(TextLocation(wrap), true);
    QVERIFY(down && up);
    QCOMPARE(down->top(), lines[1].typographicBounds().top());
    QCOMPARE(up->top(), lines[0].typographicBounds().top());
    // The upper place lies at the right end of its line and the lower one at the left edge, so x
    // tells them apart even without the heights.
    QVERIFY(up->x() > down->x());
}

void TestTextLayoutManager::caretOffsetsOfALineAscendWithTheEnd()
{
    TextKitFixture f(QStringLiteral("abc\nxy"));
    QList<qreal> xs;
    QList<qsizetype> leading;
    // Offset 1 only picks the line; the enumeration then covers all of it. The entries flagged as
    // leading give 0 to 3, four caret places for three letters, the last being the one before the
    // line break. Entries without the flag still have to keep x in ascending order.
    f.manager->enumerateCaretOffsetsInLineFragment(TextLocation(1),
                                                   [&](qreal x, TextLocation loc, bool lead) {
                                                       xs.append(x);
                                                       if (lead)
                                                           leading.append(loc.offset);
                                                       return true;
                                                   });
    QVERIFY(std::is_sorted(xs.begin(), xs.end()));
    QCOMPARE(leading, (QList<qsizetype>{0, 1, 2, 3}));
}

void TestTextLayoutManager::lineFragmentRangeUnderAPoint()
{
    TextKitFixture f(QStringLiteral("abc\nxyz\n"));
    // Offset 5 is the x in the second paragraph, which covers 4 to 8. Its frame holds two lines:
    // its own text, and the extra line that follows the final line break.
    const auto second = f.manager->textLayoutFragment(TextLocation(5));
    second->ensureLayout();
    // Two units below the fragment's top is well within its first line. The range expected, 4 to
    // 7, leaves out the line break at 7.
    const QPointF inside(10, second->layoutFragmentFrame().top() + 2);
    QCOMPARE(f.manager->lineFragmentRange(inside, TextLocation(0)), TextRange::fromOffsets(4, 7));
    // Below the last line: the extra line's empty range at the end.
    const QPointF below(10, second->layoutFragmentFrame().bottom() - 1);
    QCOMPARE(f.manager->lineFragmentRange(below, TextLocation(0)), TextRange::fromOffsets(8, 8));
}

void TestTextLayoutManager::linesOfAWrappedParagraphSitWhereTheyAre()
{
    TextKitFixture f(QStringLiteral("one two three four five six seven eight nine ten"), 100);
    const auto fragment = f.manager->textLayoutFragment(TextLocation(0));
    const auto lines = fragment->textLineFragments();
    QVERIFY(lines.size() >= 3);
    for (const auto &line : lines) {
        const QPointF p = line.typographicBounds().center();
        // The point is in the fragment's own coordinates, the same as the bounds it was taken
        // from, so nothing has to be added. Taking the centre keeps it off the edges that two
        // lines share.
        const auto hit = fragment->textLineFragment(p);
        QCOMPARE(hit.characterRange(), line.characterRange());
    }
    // locationForCharacterAtIndex is relative to the line.
    QCOMPARE(lines[1].locationForCharacterAtIndex(lines[1].characterRange().location).x(), 0.0);
}

void TestTextLayoutManager::renderingAttributesFollowEdits()
{
    TextKitFixture f(QStringLiteral("0123456789"));
    // A rendering attribute is kept by the layout manager and not in the text, so the storage
    // cannot move it along with the characters. The manager has to do so itself: with three
    // characters inserted at 0, the range 2 to 4 becomes 5 to 7.
    f.manager->addRenderingAttribute(Attr::SpellingState, 1, TextRange::fromOffsets(2, 4));
    f.storage->textStorage().replaceCharacters({0, 0}, QStringLiteral("abc"));
    QList<TextRange> runs;
    QList<int> values;
    f.manager->enumerateRenderingAttributes(
        TextLocation(0), false, [&](TextLayoutManager &, const Attributes &a, const TextRange &r) {
            values.append(a.value(Attr::SpellingState).toInt());
            runs.append(r);
            return true;
        });
    QCOMPARE(values, QList<int>{1});
    QCOMPARE(runs, (QList<TextRange>{TextRange::fromOffsets(5, 7)}));
    // The range is the whole text after the edit, 10 + 3 = 13 characters. Once the attribute is
    // removed, the enumeration must report no run at all, not a run with nothing in it.
    f.manager->removeRenderingAttribute(Attr::SpellingState, TextRange::fromOffsets(0, 13));
    runs.clear();
    f.manager->enumerateRenderingAttributes(
        TextLocation(0), false, [&](TextLayoutManager &, const Attributes &, const TextRange &r) {
            runs.append(r);
            return true;
        });
    QVERIFY(runs.isEmpty());
}

void TestTextLayoutManager::aLineDrawsOnlyItsOwnGlyphs_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<qsizetype>("blockThreshold");
    QTest::addColumn<bool>("coloured");
    // Lines are drawn one by one (the editor lifts each by its own paragraph style); a line that
    // also drew a neighbour would draw that neighbour twice, and its glyphs would look bold.
    QTest::newRow("first line") << 0 << qsizetype(8192) << false;
    QTest::newRow("second line") << 1 << qsizetype(8192) << false;
    QTest::newRow("middle line") << 3 << qsizetype(8192) << false;
    // Stands for the last line, whose index is not known until the text has been wrapped; the test
    // turns -1 into the number of lines less one.
    QTest::newRow("last line") << -1 << qsizetype(8192) << false;
    QTest::newRow("middle line, coloured runs") << 3 << qsizetype(8192) << true;
    QTest::newRow("middle line, paragraph in blocks") << 3 << qsizetype(64) << false;
}

void TestTextLayoutManager::aLineDrawsOnlyItsOwnGlyphs()
{
    QFETCH(int, line);
    QFETCH(qsizetype, blockThreshold);
    QFETCH(bool, coloured);
    TextKitFixture f;
    // Width and threshold are both set while the document is still empty, so the text is wrapped
    // and cut just once, in its final form.
    f.container->setSize(QSizeF(300, f.container->size().height()));
    f.manager->setBlockThreshold(blockThreshold);
    f.setText(svgLikeText(600));
    // Differing attributes may split a line into several runs drawn separately, another way for a
    // neighbour's glyphs to be drawn along. The colour is dark, so it counts as ink against the
    // white ground.
    if (coloured)
        f.manager->addRenderingAttribute(Attr::ForegroundColor, QColor(Qt::darkBlue),
                                         TextRange::fromOffsets(0, 600));
    const auto fragment = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(fragment);
    const QList<TextLineFragment> lines = fragment->textLineFragments();
    QVERIFY(lines.size() >= 5);
    const int drawn = line < 0 ? int(lines.size()) - 1 : line;
    const QRectF frame = fragment->layoutFragmentFrame();
    // The image is as large as the whole fragment, not just the line drawn, so that ink landing on
    // any other line is caught. Sizes are rounded up to keep the last partial row and column.
    QImage image(int(std::ceil(frame.width())), int(std::ceil(frame.height())),
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Passing the line's own top left corner puts it where it sits in the fragment, which lets the
    // boxes of all the lines be laid over the image unchanged.
    lines[drawn].draw(&painter, lines[drawn].typographicBounds().topLeft());
    painter.end();

    // Ink per line, over the rows wholly inside each line's box.
    QList<int> ink;
    for (const TextLineFragment &l : lines) {
        const QRectF box = l.typographicBounds();
        int count = 0;
        // Rounding inwards leaves out pixel rows shared by two lines. For a box from 14.5 to 29.0
        // the rows 15 to 28 are counted; row 14 may hold smoothed ink of the line above and would
        // prove nothing.
        for (int y = int(std::ceil(box.top())); y < int(std::floor(box.bottom())); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        ink.append(count);
    }
    for (int i = 0; i < ink.size(); ++i) {
        if (i == drawn)
            QVERIFY2(ink[i] > 0, "the line itself is drawn");
        else
            QVERIFY2(ink[i] == 0,
                     qPrintable(QStringLiteral("line %1 drew ink on line %2").arg(drawn).arg(i)));
    }
}

void TestTextLayoutManager::usageBoundsCoverEveryFragment()
{
    TextKitFixture f(QStringLiteral("short\na much longer line here\nmid"));
    QSignalSpy changed(f.manager.get(), &TextLayoutManager::usageBoundsChanged);
    qreal bottom = 0, widest = 0;
    // Laying out each fragment on the way turns its size exact. Fragments come in document order,
    // so the last bottom seen is the document's, while the widest may come from any of them.
    f.manager->enumerateTextLayoutFragments(
        std::nullopt, EnumerationOption::EnsuresLayout, [&](const TextLayoutFragmentPtr &fr) {
            bottom = fr->layoutFragmentFrame().bottom();
            widest = std::max(widest, fr->layoutFragmentFrame().width());
            return true;
        });
    const QRectF bounds = f.manager->usageBoundsForTextContainer();
    QCOMPARE(bounds.height(), bottom);
    QCOMPARE(bounds.width(), widest);
    // The spy was set before the layout above, so signals from it count as well; the check is just
    // that changes in the used size are announced at all.
    f.storage->textStorage().replaceCharacters({0, 0}, QStringLiteral("new line\n"));
    QVERIFY(changed.count() > 0);
}

void TestTextLayoutManager::usageWidthFollowsTheWidestParagraph_data()
{
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    // The text is "short\n" (0-5), "the widest line of all\n" (6-28), "middling line" (29-41).
    QTest::newRow("shorten the widest") << 10 << 12 << QString();
    QTest::newRow("delete the widest") << 6 << 23 << QString();
    // Splits the 22 characters into 10 and 12, both shorter than the 13 of the last paragraph. The
    // widest is then a paragraph the edit never touched, so the manager has to find it again among
    // the others.
    QTest::newRow("split the widest") << 16 << 0 << QStringLiteral("\n");
    QTest::newRow("lengthen another past the widest")
        << 3 << 0 << QStringLiteral("0123456789012345678901234567890");
    // Removes the break at 28, joining 22 and 13 characters into 35.
    QTest::newRow("join two into a wider one") << 28 << 1 << QString();
    // Removes offsets 2 to 31, across both breaks, and leaves the lines "shx" and "ydling line" of
    // 3 and 11 characters. No paragraph survives whole, so no earlier width may linger.
    QTest::newRow("replace the widest and its neighbour") << 2 << 30 << QStringLiteral("x\ny");
    QTest::newRow("delete everything") << 0 << 42 << QString();
}

void TestTextLayoutManager::usageWidthFollowsTheWidestParagraph()
{
    QFETCH(int, location);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    TextKitFixture f(QStringLiteral("short\nthe widest line of all\nmiddling line"));
    // Measures the widest frame by walking all the fragments, as a check on a width the manager
    // keeps up to date by itself. The walk lays out what it meets, and the width read afterwards
    // is then exact too.
    auto widestFrame = [&] {
        qreal widest = 0;
        f.manager->enumerateTextLayoutFragments(
            std::nullopt, EnumerationOption::EnsuresLayout, [&](const TextLayoutFragmentPtr &fr) {
                widest = std::max(widest, fr->layoutFragmentFrame().width());
                return true;
            });
        return widest;
    };
    QCOMPARE(f.manager->usageBoundsForTextContainer().width(), widestFrame());
    QVERIFY(f.storage->textStorage().replaceCharacters({location, removed}, inserted));
    // An emptied document has no fragments to measure, and the walk would give 0. Its own width is
    // taken as the expected one there, so for the last row the test shows that the edit is
    // accepted and the width can still be read.
    const qreal expected =
        f.storage->length() ? widestFrame() : f.manager->usageBoundsForTextContainer().width();
    QCOMPARE(f.manager->usageBoundsForTextContainer().width(), expected);
}

void TestTextLayoutManager::delegateMakesTheFragments()
{
    TextKitFixture f(QStringLiteral("ab\ncd"));
    FragmentMaker maker;
    // The text is already in place when the delegate arrives. The fragment asked for next must
    // nevertheless come from the delegate, so one the manager may have made before cannot be
    // handed out.
    f.manager->setDelegate(&maker);
    const auto first = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(dynamic_cast<CountingFragment *>(first.get()));
    QCOMPARE(first->textLayoutManager(), f.manager.get());
    QCOMPARE(first->textElement()->attributedString().string(), QStringLiteral("ab\n"));
    // An edit inside the paragraph replaces its element, and the fragment with it. The replacement
    // also has to come from the delegate, or an application's own fragments would vanish as soon
    // as the user typed.
    f.storage->textStorage().replaceCharacters({1, 0}, QStringLiteral("x"));
    const auto again = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(again != first);
    QVERIFY(dynamic_cast<CountingFragment *>(again.get()));
    QCOMPARE(again->textElement()->attributedString().string(), QStringLiteral("axb\n"));
    // The untouched paragraph keeps its fragment, with its range moved.
    f.manager->setDelegate(&maker);
    const auto second = f.manager->textLayoutFragment(TextLocation(5));
    // The second paragraph starts at 4 and is not touched. Two characters inserted before it move
    // it to 6 to 8, and the same object must be found there at offset 7, with both its own range
    // and its element's range moved.
    f.storage->textStorage().replaceCharacters({0, 0}, QStringLiteral("yy"));
    QCOMPARE(f.manager->textLayoutFragment(TextLocation(7)), second);
    QCOMPARE(second->rangeInElement(), TextRange::fromOffsets(6, 8));
    QCOMPARE(second->textElement()->elementRange(), TextRange::fromOffsets(6, 8));
}

void TestTextLayoutManager::widthChangeRewrapsLines()
{
    TextKitFixture f(QStringLiteral("one two three four five six seven eight nine ten"), 1000);
    QCOMPARE(f.manager->textLayoutFragment(TextLocation(0))->textLineFragments().size(), 1);
    // No character changes here, so the new width alone must make the manager drop the old lines.
    // The fragment is looked up again rather than kept from before, and wraps into at least three
    // lines.
    f.container->setSize(QSizeF(100, 1000));
    QVERIFY(f.manager->textLayoutFragment(TextLocation(0))->textLineFragments().size() >= 3);
}

void TestTextLayoutManager::enumerateFragmentsBackwardsFromTheEnd()
{
    TextKitFixture f(QStringLiteral("a\nb\nc"));
    QList<TextRange> seen;
    const auto stop = f.manager->enumerateTextLayoutFragments(
        std::nullopt, EnumerationOption::Reverse, [&](const TextLayoutFragmentPtr &fr) {
            seen.append(fr->rangeInElement());
            return true;
        });
    QCOMPARE(seen, (QList<TextRange>{TextRange::fromOffsets(4, 5), TextRange::fromOffsets(2, 4),
                                     TextRange::fromOffsets(0, 2)}));
    // The value returned is where the walk ended: going backwards through all three fragments that
    // is the start of the first one, offset 0.
    QCOMPARE(stop, TextLocation(0));
}

void TestTextLayoutManager::attachmentsTakeTheirWidthAndListTheirViews()
{
    // The attachment characters stand at 2 and 5. The character alone is just a placeholder; the
    // size comes from the attribute set on it below.
    TextKitFixture f(QStringLiteral("ab") + QChar(AttachmentCharacter) + QStringLiteral("cd") +
                     QChar(AttachmentCharacter));
    const auto withView = std::make_shared<ViewAttachment>(QSizeF(40, 12));
    const auto plain = std::make_shared<TextAttachment>(QSizeF(30, 12));
    // The pointer is stored as TextAttachmentPtr and not as a pointer to the subclass, because a
    // QVariant keeps the type it was given and code that reads the attribute asks for the base
    // type.
    f.storage->textStorage().addAttribute({2, 1}, Attr::Attachment,
                                          QVariant::fromValue<TextAttachmentPtr>(withView));
    f.storage->textStorage().addAttribute({5, 1}, Attr::Attachment,
                                          QVariant::fromValue<TextAttachmentPtr>(plain));
    const qreal before = f.manager->caretRect(TextLocation(2))->x();
    const qreal after = f.manager->caretRect(TextLocation(3))->x();
    // The carets before and after offset 2 enclose the attachment, so the distance between them is
    // its width on the line.
    QVERIFY2(std::abs((after - before) - 40.0) < 0.5, qPrintable(QString::number(after - before)));
    const auto fragment = f.manager->textLayoutFragment(TextLocation(0));
    const auto providers = fragment->textAttachmentViewProviders();
    // One provider for two attachments: the plain one does not ask for a view and is left to be
    // drawn with the text.
    QCOMPARE(providers.size(), 1);
    QCOMPARE(providers.first().location, TextLocation(2));
    QCOMPARE(providers.first().textAttachment, TextAttachmentPtr(withView));
    const auto frame = fragment->frameForTextAttachment(TextLocation(2));
    QVERIFY(frame);
    QCOMPARE(frame->size(), QSizeF(40, 12));
    QVERIFY(std::abs(frame->x() - before) < 0.01);
    // A location without an attachment gives no frame, so a caller has to test the result before
    // using it.
    QVERIFY(!fragment->frameForTextAttachment(TextLocation(0)));
}

void TestTextLayoutManager::movedSelectionsAreAnnounced()
{
    TextKitFixture f(QStringLiteral("abcdef"));
    QSignalSpy spy(f.manager.get(), &TextLayoutManager::textSelectionsChanged);
    f.manager->setTextSelections({TextSelection(TextLocation(4))});
    QCOMPARE(spy.count(), 1);
    f.storage->textStorage().replaceCharacters({5, 1}, QString()); // after the caret
    // The edit at 5 lies behind the caret at 4 and leaves it alone. The count must stay at 1, or
    // listeners would redraw the selection at every keystroke elsewhere.
    QCOMPARE(spy.count(), 1);
    f.storage->textStorage().replaceCharacters({0, 1}, QString()); // before it: it moves
    QCOMPARE(spy.count(), 2);
    QCOMPARE(f.manager->textSelections().first().textRanges().first(), TextRange(TextLocation(3)));
}

void TestTextLayoutManager::lineTextFollowsAttributeEdits()
{
    TextKitFixture f(QStringLiteral("ab\ncdef"));
    const auto fragment = f.manager->textLayoutFragment(TextLocation(4));
    TextLineFragment line = fragment->textLineFragments().first();
    QCOMPARE(line.attributedString().string(), QStringLiteral("cdef"));
    // Offsets passed to a line count from the line's own start. The second paragraph begins at 3,
    // so index 1 in the line is document offset 4, the letter d, which the attribute edit below
    // colours.
    QCOMPARE(line.substring({1, 2}), QStringLiteral("de"));
    QVERIFY(!line.attribute(Attr::ForegroundColor, 1).isValid());
    f.storage->textStorage().addAttribute({4, 1}, Attr::ForegroundColor, QColor(Qt::red));
    // The line is fetched again after the edit. The test makes no claim about the line object
    // taken earlier, which belongs to the layout before it.
    line = f.manager->textLayoutFragment(TextLocation(4))->textLineFragments().first();
    QCOMPARE(line.attribute(Attr::ForegroundColor, 1).value<QColor>(), QColor(Qt::red));
    QCOMPARE(line.attributedString().attribute(Attr::ForegroundColor, 1).value<QColor>(),
             QColor(Qt::red));
}

void TestTextLayoutManager::paragraphStyleSetsLineHeights_data()
{
    QTest::addColumn<qreal>("multiple");
    QTest::addColumn<qreal>("spacing");
    QTest::addColumn<qreal>("minimum");
    QTest::newRow("default style") << 0.0 << 0.0 << 0.0;
    QTest::newRow("double height") << 2.0 << 0.0 << 0.0;
    QTest::newRow("line spacing below each line") << 1.0 << 6.0 << 0.0;
    QTest::newRow("minimum line height") << 1.0 << 0.0 << 60.0;
}

void TestTextLayoutManager::paragraphStyleSetsLineHeights()
{
    QFETCH(qreal, multiple);
    QFETCH(qreal, spacing);
    QFETCH(qreal, minimum);
    TextKitFixture f(QStringLiteral("alpha beta gamma delta epsilon zeta"), 100);
    ParagraphStyle style;
    style.lineHeightMultiple = multiple;
    style.lineSpacing = spacing;
    style.minimumLineHeight = minimum;
    f.storage->textStorage().addAttribute({0, f.storage->length()}, Attr::ParagraphStyle,
                                          QVariant::fromValue(style));
    const auto fragment = f.manager->textLayoutFragment(TextLocation(0));
    const auto lines = fragment->textLineFragments();
    QVERIFY(lines.size() >= 2);
    const qreal natural = QFontMetricsF(TextKitFixture::fixedFont()).lineSpacing();
    // The multiple scales the font's natural spacing and the minimum then acts as a floor. With a
    // natural spacing of 15, double height gives 30, and a minimum of 60 gives 60 whatever the
    // text needs. The line spacing is no part of the box.
    const qreal box = std::max(natural * style.effectiveLineHeightMultiple(), minimum);
    QVERIFY(std::abs(lines[0].typographicBounds().height() - box) < 1.0);
    // The spacing shows up as a gap: with a box of 15 and a spacing of 6, the second line starts
    // at 21.
    QVERIFY(std::abs(lines[1].typographicBounds().top() - (box + spacing)) < 1.0);
    // Glyphs sit at the bottom of a taller box.
    QVERIFY(lines[0].glyphOrigin().y() >= box - natural);
    // The fragment's height counts the spacing below each line, the last one included. A line's
    // height may be rounded, so the tolerance grows by one unit for each line.
    QVERIFY(std::abs(fragment->layoutFragmentFrame().height() - lines.size() * (box + spacing)) <
            1.0 * lines.size());
}

void TestTextLayoutManager::selectionSegmentsRunOnPastALineEnd()
{
    TextKitFixture f(QStringLiteral("ab\ncd"));
    auto frames = [&](TextSegmentType type) {
        QList<QRectF> out;
        f.manager->enumerateTextSegments(
            TextRange::fromOffsets(1, 4), type, {},
            [&](std::optional<TextRange>, QRectF r, qreal, TextContainer *) {
                out.append(r);
                return true;
            });
        return out;
    };
    // The range holds b, the line break and c. Both types give one frame per line; they differ in
    // how they treat the break that ends the first.
    const auto standard = frames(TextSegmentType::Standard);
    const auto selection = frames(TextSegmentType::Selection);
    QCOMPARE(standard.size(), 2);
    QCOMPARE(selection.size(), 2);
    // The first line's selection shows that its line break is selected too; the last does not.
    QVERIFY(selection[0].right() > standard[0].right());
    QCOMPARE(selection[1], standard[1]);
}

void TestTextLayoutManager::randomEditsKeepFragmentsInStep_data()
{
    QTest::addColumn<qreal>("width");
    QTest::newRow("wrapped") << 300.0;
    // The container's default width serves as the mark for a text that does not wrap; tests below
    // compare a width with it to tell the two modes apart.
    QTest::newRow("unwrapped") << TextContainer::DefaultSize.width();
}

void TestTextLayoutManager::randomEditsKeepFragmentsInStep()
{
    QFETCH(qreal, width);
    // A fixed seed repeats the same 300 edits on each run, so a step number from a failure message
    // leads back to the same text and edit.
    QRandomGenerator rng(42);
    // Letters, blanks and both line break characters are drawn one at a time, so edits split and
    // join paragraphs, and a carriage return and a line feed may come together or apart by chance.
    const QString alphabet = QStringLiteral("abc de\nfg hi\r\n  jk");
    TextKitFixture f({}, width);
    // Blocks of about 32 characters make even these small edits fall near a seam often, and let a
    // removal of up to six characters span one.
    f.manager->setBlockThreshold(32);
    f.setText(svgLikeText(300) + QStringLiteral("\n") + svgLikeText(150));
    for (int step = 0; step < 300; ++step) {
        const qsizetype len = f.storage->length();
        const qsizetype at = rng.bounded(int(len + 1));
        // The generator's upper bound is exclusive, hence the + 1. With two characters left after
        // the place, the draw is from 0 to 2, so the removal never runs past the end; at the very
        // end it is 0.
        const qsizetype removed = rng.bounded(int(std::min<qsizetype>(6, len - at) + 1));
        QString insert;
        for (int k = rng.bounded(5); k > 0; --k)
            insert.append(alphabet[rng.bounded(int(alphabet.size()))]);
        f.storage->textStorage().replaceCharacters({at, removed}, insert);
        // Lay out around the edit, as the viewport would.
        if (const auto caret = f.manager->caretRect(TextLocation(at)))
            f.manager->ensureLayout(caret->adjusted(-200, -40, 200, 40));
        QCOMPARE(f.manager->fragmentCount(), f.storage->paragraphCount());
        // Carries the bottom of the paragraph above. The first fragment must start at 0 and each
        // later one exactly where the previous one ended, whether its height is exact or still an
        // estimate.
        qreal bottom = 0;
        for (qsizetype i = 0; i < f.storage->paragraphCount(); ++i) {
            const auto fr = f.manager->textLayoutFragment(f.storage->paragraphRange(i).location);
            QCOMPARE(fr->rangeInElement(), f.storage->paragraphRange(i));
            QCOMPARE(fr->layoutFragmentFrame().top(), bottom);
            bottom = fr->layoutFragmentFrame().bottom();
        }
        // An emptied document has no fragment to give a bottom but keeps one line's height, so its
        // height is then compared with itself.
        QCOMPARE(f.manager->usageBoundsForTextContainer().height(),
                 f.storage->length() ? bottom : f.manager->usageBoundsForTextContainer().height());
        // Caret and hit-test agree near the edit.
        const qsizetype probe = std::min(at, f.storage->length());
        const auto caret = f.manager->caretRect(TextLocation(probe));
        QVERIFY(caret);
        const qsizetype hit = f.manager->caretLocation(caret->center()).offset;
        const auto again = f.manager->caretRect(TextLocation(hit));
        QVERIFY(again);
        // The offset that comes back may differ from the one probed, as two offsets can share a
        // place. What must agree is where the caret stands, so positions are compared and not
        // offsets.
        QVERIFY2(std::abs(again->x() - caret->x()) < 0.01 &&
                     std::abs(again->y() - caret->y()) < 0.01,
                 qPrintable(QStringLiteral("step %1: %2 -> %3").arg(step).arg(probe).arg(hit)));
    }
}

void TestTextLayoutManager::framesHoldTheirPaddingAndAbut_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("padding");
    QTest::addColumn<qsizetype>("blockThreshold");
    const qreal unwrapped = TextContainer::DefaultSize.width();
    QTest::newRow("unwrapped, padding 5") << unwrapped << 5.0 << qsizetype(8192);
    QTest::newRow("unwrapped, no padding") << unwrapped << 0.0 << qsizetype(8192);
    // A threshold of 64 cuts the long paragraphs into several blocks. Unwrapped, these lie in a
    // row and widen the frame; wrapped, as in the last row, they are stacked and add to its
    // height.
    QTest::newRow("unwrapped, blocks side by side") << unwrapped << 5.0 << qsizetype(64);
    QTest::newRow("wrapped, padding 5") << 160.0 << 5.0 << qsizetype(8192);
    QTest::newRow("wrapped, blocks stacked") << 160.0 << 7.0 << qsizetype(64);
}

void TestTextLayoutManager::framesHoldTheirPaddingAndAbut()
{
    // A caller that sizes a view to a fragment adds the fragment's paddings to its frame's right
    // edge and its margins to its bottom: that must cover every line plus the container's
    // padding once, and fragments must meet with the margins between them.
    QFETCH(qreal, width);
    QFETCH(qreal, padding);
    QFETCH(qsizetype, blockThreshold);
    TextKitFixture f({}, width);
    // Padding and threshold are set before the text, so no fragment exists yet that would have
    // been measured with other values.
    f.container->setLineFragmentPadding(padding);
    f.manager->setBlockThreshold(blockThreshold);
    f.setText(svgLikeText(300) + QStringLiteral("\nshort\n") + svgLikeText(120));
    QList<TextLayoutFragmentPtr> fragments;
    // Collects the fragments without laying them out. The loop below does that one at a time from
    // the top, so the frame above is exact by the time the next one is compared with it.
    f.manager->enumerateTextLayoutFragments(std::nullopt, EnumerationOption::None,
                                            [&](const TextLayoutFragmentPtr &fr) {
                                                fragments.append(fr);
                                                return true;
                                            });
    QCOMPARE(fragments.size(), 3);
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        const TextLayoutFragment &fr = *fragments.at(i);
        fr.ensureLayout();
        const QRectF frame = fr.layoutFragmentFrame();
        // The frame itself leaves out the paddings, so both are added to its right edge to reach
        // the outer edge a view would need.
        const qreal right = frame.right() + fr.leadingPadding() + fr.trailingPadding();
        // The left edge starts at the largest number and the right at 0, so the first line
        // replaces both. The left edge stays in the fragment's coordinates to be compared with the
        // padding; the right one is moved into the container's by the frame's left.
        qreal linesLeft = std::numeric_limits<qreal>::max(), linesRight = 0.0;
        for (const TextLineFragment &line : fr.textLineFragments()) {
            linesLeft = std::min(linesLeft, line.typographicBounds().left());
            linesRight = std::max(linesRight, frame.left() + line.typographicBounds().right());
        }
        // Lines start after the leading padding, and the trailing padding follows the widest.
        QVERIFY2(linesLeft >= padding - 0.01, qPrintable(QString::number(linesLeft)));
        // A wrapped paragraph fills the container however short its lines are, so even "short"
        // must reach the full width. Unwrapped, the edge follows the widest line and one padding.
        if (width < TextContainer::DefaultSize.width())
            QCOMPARE(right, width);
        else
            QVERIFY2(qAbs(right - (linesRight + padding)) < 0.01,
                     qPrintable(QStringLiteral("%1 vs %2").arg(right).arg(linesRight + padding)));
        if (i > 0) {
            const TextLayoutFragment &above = *fragments.at(i - 1);
            QCOMPARE(frame.top(),
                     above.layoutFragmentFrame().bottom() + above.bottomMargin() + fr.topMargin());
        }
    }
}

void TestTextLayoutManager::linesOfACharacterRangeInALongParagraph_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("length");
    const qreal unwrapped = TextContainer::DefaultSize.width();
    QTest::newRow("unwrapped, start") << unwrapped << qsizetype(0) << qsizetype(1);
    QTest::newRow("unwrapped, middle") << unwrapped << qsizetype(2500) << qsizetype(10);
    QTest::newRow("unwrapped, across pieces") << unwrapped << qsizetype(1000) << qsizetype(600);
    // Starts at 4,990 and ends at exactly 5,000, the text's length, so the last piece has to be
    // found without asking for a character behind it.
    QTest::newRow("unwrapped, end") << unwrapped << qsizetype(4990) << qsizetype(10);
    QTest::newRow("wrapped, middle") << 160.0 << qsizetype(2500) << qsizetype(10);
    QTest::newRow("wrapped, across pieces") << 160.0 << qsizetype(1000) << qsizetype(600);
    QTest::newRow("wrapped, empty range at the end") << 160.0 << qsizetype(5000) << qsizetype(0);
}

void TestTextLayoutManager::linesOfACharacterRangeInALongParagraph()
{
    // A long paragraph starts as stretches not cut into pieces yet; asking for the lines of a
    // range must cut and lay out the pieces there, and only those.
    QFETCH(qreal, width);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, length);
    TextKitFixture f({}, width);
    f.manager->setBlockThreshold(64);
    f.setText(svgLikeText(5000));
    const TextLayoutFragmentPtr fragment = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(fragment);
    const QList<TextLineFragment> lines = fragment->textLineFragments(CharRange{from, length});
    QVERIFY(!lines.isEmpty());
    // Lines are handed back whole, so the first may start before the range and the last may end
    // after it. Between them they must cover the range without gaps, which the loop below checks.
    QVERIFY(lines.first().characterRange().location <= from);
    QVERIFY(lines.last().characterRange().end() >= from + length);
    for (qsizetype i = 1; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).characterRange().location, lines.at(i - 1).characterRange().end());
    const qsizetype laidOut = f.manager->laidOutBlockCount();
    // The bound allows pieces as short as half the threshold, 64 / 2 = 32, and two more for the
    // ends. A range of 600 may lay out 2 + 18 = 20 pieces and one of 10 or 0 just two, far fewer
    // than the whole 5,000 characters would need.
    QVERIFY2(laidOut > 0 && laidOut <= 2 + length / 32, qPrintable(QString::number(laidOut)));
    // Most of the paragraph still has no layout, so the fragment must not report itself as
    // finished; a caller that trusted such a state would take estimated sizes for exact ones.
    QVERIFY(fragment->state() != TextLayoutFragment::State::LayoutAvailable);
}

void TestTextLayoutManager::attachmentViewProvidersFollowEdits()
{
    // The providers are asked on every viewport pass; what they list must follow every edit.
    const QString obj(AttachmentCharacter);
    // The second paragraph starts at 3: x and y at 3 and 4, an attachment character at 5, z at 6
    // and another attachment character at 7.
    TextKitFixture f(QStringLiteral("ab\nxy") + obj + QStringLiteral("z") + obj);
    const auto first = std::make_shared<ViewAttachment>(QSizeF(10, 10));
    const auto second = std::make_shared<ViewAttachment>(QSizeF(12, 10));
    f.storage->textStorage().addAttribute({5, 1}, Attr::Attachment,
                                          QVariant::fromValue<TextAttachmentPtr>(first));
    f.storage->textStorage().addAttribute({7, 1}, Attr::Attachment,
                                          QVariant::fromValue<TextAttachmentPtr>(second));
    auto locations = [](const TextLayoutFragmentPtr &fragment) {
        QList<qsizetype> out;
        for (const TextAttachmentViewProvider &p : fragment->textAttachmentViewProviders())
            out << p.location.offset;
        return out;
    };
    const TextLayoutFragmentPtr fragment = f.manager->textLayoutFragment(TextLocation(5));
    QCOMPARE(locations(fragment), (QList<qsizetype>{5, 7}));

    // Text typed in the paragraph before moves the fragment, which stays the same object.
    f.storage->textStorage().replaceCharacters({0, 0}, QStringLiteral("123"));
    // Three characters typed in front move the fragment's start from 3 to 6. As the object stays
    // the same, a list of providers kept with absolute locations would now be out of date; 5 and 7
    // must read 8 and 10.
    QCOMPARE(f.manager->textLayoutFragment(TextLocation(8)), fragment);
    QCOMPARE(locations(fragment), (QList<qsizetype>{8, 10}));

    // An attachment that no longer wants a view drops out without any edit.
    second->wantsView = false;
    QCOMPARE(locations(fragment), (QList<qsizetype>{8}));
    second->wantsView = true;

    // Edits in the paragraph: an attachment removed, then one added.
    f.storage->textStorage().removeAttribute({8, 1}, Attr::Attachment);
    // The character at 8 is still in the text; without its attribute it is no longer an
    // attachment, so only the one at 10 is left.
    QCOMPARE(locations(f.manager->textLayoutFragment(TextLocation(8))), (QList<qsizetype>{10}));
    // The new character goes in at 6, the very start of the paragraph, and pushes the remaining
    // attachment from 10 to 11. The one stripped of its attribute moves to 9 and must stay
    // unlisted.
    f.storage->textStorage().replaceCharacters({6, 0}, obj);
    f.storage->textStorage().addAttribute({6, 1}, Attr::Attachment,
                                          QVariant::fromValue<TextAttachmentPtr>(first));
    QCOMPARE(locations(f.manager->textLayoutFragment(TextLocation(8))), (QList<qsizetype>{6, 11}));
    const auto providers =
        f.manager->textLayoutFragment(TextLocation(8))->textAttachmentViewProviders();
    QCOMPARE(providers.first().textAttachment, TextAttachmentPtr(first));
    QCOMPARE(providers.last().textAttachment, TextAttachmentPtr(second));
}

void TestTextLayoutManager::linesAndCaretsOfALongParagraphFallBetweenCharacters_data()
{
    // A paragraph this long is laid out in pieces cut near every 4,096th unit; each text has a
    // character that may be split across such places.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QList<std::pair<const char *, QString>> texts;
    // The lone half shifts the pairing of everything behind it. Halves pair from the start of the
    // run at offset 1, so characters begin at 1, 5 and 9, whereas the flags as they were generated
    // begin at 3, 7 and 11. Pairing counted from a cut instead of from the run's start would go
    // wrong here.
    texts.append({"a lone half, then 5,000 flags", QStringLiteral("x\U0001F1EB") + flags(5000)});
    texts.append({"5,000 flags", flags(5000)});
    // A skin tone extends whatever stands before it, here a blank. The place after a blank,
    // normally a good one to cut or wrap at, is therefore inside a character throughout this text.
    QString tones;
    for (int i = 0; i < 3000; ++i)
        tones += QStringLiteral("a \U0001F3FD");
    texts.append({"a skin tone after each blank", tones});
    // As with the skin tones, the marks join the blank before them, and each takes two units, so a
    // cut can go wrong both inside a mark and between the marks.
    QString marks;
    for (int i = 0; i < 3000; ++i)
        marks += QStringLiteral("b \U0001D165\U0001D16D");
    texts.append({"astral marks after each blank", marks});
    // Each sequence is one character of 8 units: three emoji of two units with a joiner between
    // them. The 16,000 units hold no blank, so a cut has to be found from the character boundaries
    // alone.
    QString families;
    for (int i = 0; i < 2000; ++i)
        families += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    texts.append({"ZWJ sequences without a blank", families});
    QString thumbs;
    for (int i = 0; i < 4000; ++i)
        thumbs += QStringLiteral("\U0001F44D\U0001F3FD");
    texts.append({"emoji with modifiers without a blank", thumbs});
    QString rainbows;
    for (int i = 0; i < 3000; ++i)
        rainbows += QStringLiteral(" \U0001F3F3\uFE0F\u200D\U0001F308");
    texts.append({"a flag of a ZWJ sequence after each blank", rainbows});
    // The flags start at 4,093 + 1 = 4,094, so unit 4,096 lies exactly between the two halves of
    // the first flag.
    texts.append({"flags after a blank deep in a line",
                  QString(4093, QLatin1Char('x')) + QStringLiteral(" ") + flags(2000)});
    for (const auto &[name, text] : std::as_const(texts)) {
        QTest::addRow("%s, unwrapped", name) << text << TextContainer::DefaultSize.width();
        QTest::addRow("%s, wrapped", name) << text << 300.0;
    }
}

void TestTextLayoutManager::linesAndCaretsOfALongParagraphFallBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    TextKitFixture f({}, width);
    f.setText(text);
    // The reference reads the whole paragraph at once and knows nothing of blocks. An offset
    // counts as a boundary just when the uncut text has one there.
    QTextBoundaryFinder whole(QTextBoundaryFinder::Grapheme, text);
    const auto isBoundary = [&](qsizetype at) {
        whole.setPosition(int(at));
        return whole.isAtBoundary();
    };
    TextSelectionNavigation &navigation = f.manager->textSelectionNavigation();
    visitLinesAndHits(f, [&](const TextLineFragment &line, const QList<qsizetype> &hits) {
        const CharRange range = line.characterRange();
        QVERIFY2(isBoundary(range.location),
                 qPrintable(QStringLiteral("a line starts at %1").arg(range.location)));
        for (const qsizetype hit : hits)
            QVERIFY2(isBoundary(hit), qPrintable(QStringLiteral("a point of the line at %1 hit %2")
                                                     .arg(range.location)
                                                     .arg(hit)));
        // The caret steps over the line's characters as the whole text has them.
        for (qsizetype at = range.location; at < range.end();) {
            const qsizetype next = navigation.nextCharacter(at);
            // The step must move forward, or this loop would not end, and must not leave the line.
            // As lines start on boundaries too, the last step then arrives exactly at the line's
            // end.
            QVERIFY2(next > at && isBoundary(next) && next <= range.end(),
                     qPrintable(QStringLiteral("from %1 to %2").arg(at).arg(next)));
            // Stepping back must undo the step forward; otherwise Left after Right would leave the
            // caret somewhere else.
            QCOMPARE(navigation.previousCharacter(next), at);
            at = next;
        }
    });
}

void TestTextLayoutManager::aRunOfFlagsLongerThanAnyReachPairsAlikeForLinesAndCarets()
{
    // The halves of flags are paired by counting them back to the start of their run, which a
    // run of 40,000 flags takes too long to do at every place; cuts, hit-testing and the caret
    // still agree on one pairing, and it is Unicode's near the run's start.
    const QString text = QStringLiteral("x\U0001F1EB") + flags(40000);
    for (const qreal width : {TextContainer::DefaultSize.width(), 300.0}) {
        TextKitFixture f({}, width);
        f.setText(text);
        TextSelectionNavigation &navigation = f.manager->textSelectionNavigation();
        QTextBoundaryFinder whole(QTextBoundaryFinder::Grapheme, text);
        // The outside reference is used near the start of the run alone, where both must agree.
        // Further on the test asks for agreement between lines, hits and the caret, not for one
        // particular pairing.
        for (qsizetype at = 0; at < 20000; ++at) {
            whole.setPosition(int(at));
            QVERIFY2(navigation.isCharacterBoundary(at) == whole.isAtBoundary(),
                     qPrintable(QString::number(at)));
        }
        qsizetype lines = 0;
        visitLinesAndHits(f, [&](const TextLineFragment &line, const QList<qsizetype> &hits) {
            const CharRange range = line.characterRange();
            // Lines away from the places read first need not all be laid out for this.
            if (++lines % 7 != 0 && !hits.contains(text.size() / 2))
                return;
            QVERIFY2(navigation.isCharacterBoundary(range.location),
                     qPrintable(QStringLiteral("a line starts at %1").arg(range.location)));
            for (const qsizetype hit : hits)
                QVERIFY2(navigation.isCharacterBoundary(hit),
                         qPrintable(QStringLiteral("a point hit %1").arg(hit)));
            // Every character is a flag or a lone half of one.
            for (qsizetype at = range.location; at < range.end();) {
                const qsizetype next = navigation.nextCharacter(at);
                // Flags take four units and a lone half two. The single step of one unit allowed
                // is the letter x at offset 0; anything else would have split a surrogate pair or
                // joined two flags.
                QVERIFY2(next == at + 4 || next == at + 2 || (at == 0 && next == 1),
                         qPrintable(QStringLiteral("from %1 to %2").arg(at).arg(next)));
                at = next;
            }
        });
    }
}

void TestTextLayoutManager::flagsAfterAnEmojiPairFromTheirFirstHalf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    // Qt's own cursor positions (and its boundary finder) take the first half after an emoji for
    // a character of its own; Unicode pairs it with the second, and the font draws them so.
    const QList<std::pair<const char *, QString>> texts{
        {"a face", QStringLiteral("x\U0001F600")},
        {"a rainbow flag", QStringLiteral("x\U0001F3F3\uFE0F\u200D\U0001F308")},
        {"a heart", QStringLiteral("x \u2764")}};
    for (const auto &[name, before] : texts) {
        QTest::addRow("%s, unwrapped", name)
            << before + flags(3000) << TextContainer::DefaultSize.width();
        QTest::addRow("%s, wrapped", name) << before + flags(3000) << 300.0;
    }
}

void TestTextLayoutManager::flagsAfterAnEmojiPairFromTheirFirstHalf()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    TextKitFixture f({}, width);
    f.setText(text);
    // The flags are the last 4 × 3,000 units, so what is left is the length of the text before
    // them. For the face that is 3: the x and a surrogate pair.
    const qsizetype run = text.size() - 4 * 3000;
    // Built by arithmetic because the boundary finder pairs these halves differently. With the run
    // at 3, the boundaries are 3, 7, 11 and so on. Offsets up to the run are accepted without a
    // look, as the text before the flags is not what this test is about.
    const auto isBoundary = [&](qsizetype at) { return at <= run || (at - run) % 4 == 0; };
    TextSelectionNavigation &navigation = f.manager->textSelectionNavigation();
    visitLinesAndHits(f, [&](const TextLineFragment &line, const QList<qsizetype> &hits) {
        const CharRange range = line.characterRange();
        QVERIFY2(isBoundary(range.location),
                 qPrintable(QStringLiteral("a line starts at %1").arg(range.location)));
        for (const qsizetype hit : hits)
            QVERIFY2(isBoundary(hit), qPrintable(QStringLiteral("a point of the line at %1 hit %2")
                                                     .arg(range.location)
                                                     .arg(hit)));
        // Starts at the run when the line begins before it. A line may end in the middle of the
        // last stride only at its own end, hence the smaller of the two values.
        for (qsizetype at = std::max(range.location, run); at < range.end(); at += 4)
            QCOMPARE(navigation.nextCharacter(at), std::min(at + 4, range.end()));
    });
}

void TestTextLayoutManager::aCharacterThousandsOfUnitsLongIsCutInPieces_data()
{
    // Unicode's rules join each of these into one character, however long: laid out as one block
    // it would cost seconds, and stepping over it would read all of it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QString astralMarks = QStringLiteral("b");
    for (int i = 0; i < 10000; ++i)
        astralMarks += QStringLiteral("\U0001D165");
    // The joiner and the heart take one unit each, so the text is 16,001 units long, and as each
    // heart is joined to the one before, no natural boundary lies between them.
    QString hearts = QStringLiteral("x");
    for (int i = 0; i < 8000; ++i)
        hearts += QStringLiteral("\u200D\u2764");
    const QList<std::pair<const char *, QString>> texts{
        {"a letter with 10,000 marks", QStringLiteral("a") + QString(10000, QChar(0x0301))},
        {"a letter with 10,000 marks beyond the first plane", astralMarks},
        {"8,000 joined hearts", hearts},
        {"10,000 Hangul vowels", QStringLiteral("x") + QString(10000, QChar(0x1161))},
        {"7,000 Hangul vowels, one block", QStringLiteral("x") + QString(7000, QChar(0x1161))},
        {"10,000 prepended signs", QString(10000, QChar(0x0600)) + QStringLiteral("x")},
        {"10,000 marks amid words", svgLikeText(3000) + QStringLiteral("e") +
                                        QString(10000, QChar(0x0301)) + svgLikeText(3000)},
    };
    for (const auto &[name, text] : texts) {
        QTest::addRow("%s, unwrapped", name) << text << TextContainer::DefaultSize.width();
        QTest::addRow("%s, wrapped", name) << text << 300.0;
    }
}

void TestTextLayoutManager::aCharacterThousandsOfUnitsLongIsCutInPieces()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    TextKitFixture f({}, width);
    f.setText(text);
    TextSelectionNavigation &navigation = f.manager->textSelectionNavigation();
    // No character is longer than twice the cut, and the caret steps over each one whole.
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype next = navigation.nextCharacter(at);
        // The caret treats such a text as a row of shorter characters. A piece may be up to twice
        // the cut length, so a remainder can be merged into its neighbour instead of standing
        // alone.
        QVERIFY2(next > at && next - at <= 2 * detail::LongCharacterCut,
                 qPrintable(QStringLiteral("from %1 to %2").arg(at).arg(next)));
        QCOMPARE(navigation.previousCharacter(next), at);
        at = next;
    }
    QVERIFY(laysOutEveryCharacterOnce(f));
    // Lines start between characters, a line is no longer than a block, and every point of one
    // hits a place between characters.
    visitLinesAndHits(f, [&](const TextLineFragment &line, const QList<qsizetype> &hits) {
        const CharRange range = line.characterRange();
        QVERIFY2(navigation.isCharacterBoundary(range.location),
                 qPrintable(QStringLiteral("a line starts at %1").arg(range.location)));
        // A line longer than the threshold would mean that a long character had been laid out in
        // one block after all, the cost the cutting is there to avoid.
        QVERIFY2(range.length <= f.manager->blockThreshold(),
                 qPrintable(QStringLiteral("a line of %1").arg(range.length)));
        for (const qsizetype hit : hits)
            QVERIFY2(navigation.isCharacterBoundary(hit),
                     qPrintable(QStringLiteral("a point hit %1").arg(hit)));
    });
    // End, Home, Down and Up from places all along the text stop between characters.
    using Nav = TextSelectionNavigation;
    const QList<std::pair<Nav::Direction, Nav::Destination>> keys{
        {Nav::Direction::Forward, Nav::Destination::Line},
        {Nav::Direction::Backward, Nav::Destination::Line},
        {Nav::Direction::Down, Nav::Destination::Character},
        {Nav::Direction::Up, Nav::Destination::Character}};
    for (qsizetype at = 0; at <= text.size(); at += 1499) {
        // Moves an arbitrary offset onto a character's start. With a character from 10 to 14,
        // offset 12 goes forward to 14 and back to 10. A caret starting inside a character would
        // make the checks on where it lands meaningless.
        const qsizetype from = navigation.previousCharacter(navigation.nextCharacter(at));
        for (const auto &[direction, destination] : keys) {
            const auto moved = navigation.destinationSelection(
                TextSelection(TextRange(TextLocation(from)), TextSelection::Affinity::Downstream),
                direction, destination, false, false);
            QVERIFY(moved);
            const qsizetype to = moved->textRanges().first().location.offset;
            QVERIFY2(navigation.isCharacterBoundary(to),
                     qPrintable(QStringLiteral("from %1 to %2").arg(from).arg(to)));
        }
    }
}

void TestTextLayoutManager::editsInLongCharactersAndRunsOfFlagsKeepCutsBetweenCharacters_data()
{
    // Each text is laid out whole, then edited once: the edit may move the places a long
    // character is cut at, or pair the flag halves after it anew.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<qreal>("width");
    // The letter under the marks stands at 3,000, the marks fill 3,001 to 13,000, and the words go
    // on at 13,001. The offsets in the rows below are chosen by these borders; deleting 3,000, for
    // instance, leaves the marks to join the character before them.
    const QString marks =
        svgLikeText(3000) + QStringLiteral("e") + QString(10000, QChar(0x0301)) + svgLikeText(3000);
    // Just longer than the flag halves are counted back.
    const QString longRun = QStringLiteral("x") + flags(17000);
    // One half typed or deleted at the start of a run changes which halves belong together in all
    // of what follows. The row at 66,001 does so far into the run, 16,500 flags after its start,
    // and the letter at 30,001 starts a new run between two flags.
    const QString half = QStringLiteral("\U0001F1EB");
    const QList<std::tuple<const char *, QString, int, int, QString>> edits{
        {"a letter typed before 10,000 marks", marks, 10, 0, QStringLiteral("x")},
        {"a letter deleted before 10,000 marks", marks, 10, 1, QString()},
        {"a mark typed amid 10,000 marks", marks, 8000, 0, QStringLiteral("\u0302")},
        {"a letter typed amid 10,000 marks", marks, 9001, 0, QStringLiteral("b")},
        {"the letter under 10,000 marks deleted", marks, 3000, 1, QString()},
        {"a letter typed after 10,000 marks", marks, 13001, 0, QStringLiteral("b")},
        {"half a flag typed at the start of 17,000 flags", longRun, 1, 0, half},
        {"half a flag deleted at the start of 17,000 flags", longRun, 1, 2, QString()},
        {"half a flag typed far into 17,000 flags", longRun, 66001, 0, half},
        {"a letter typed amid 17,000 flags", longRun, 30001, 0, QStringLiteral("y")},
    };
    for (const auto &[name, text, at, removed, inserted] : edits) {
        QTest::addRow("%s, unwrapped", name)
            << text << at << removed << inserted << TextContainer::DefaultSize.width();
        QTest::addRow("%s, wrapped", name) << text << at << removed << inserted << 300.0;
    }
}

void TestTextLayoutManager::editsInLongCharactersAndRunsOfFlagsKeepCutsBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    QFETCH(qreal, width);
    TextKitFixture f({}, width);
    f.setText(text);
    // The text is laid out completely before the edit, so the edit meets finished cuts that it
    // must correct, not stretches that would be cut later with the new text already in place.
    QVERIFY(laysOutEveryCharacterOnce(f));
    f.storage->textStorage().replaceCharacters({at, removed}, inserted);
    // The same edit is made on a plain string, which gives both the expected contents and the text
    // for the second fixture.
    text.replace(at, removed, inserted);
    QCOMPARE(f.storage->string(), text);
    QVERIFY(laysOutEveryCharacterOnce(f));
    // Where the rule does not depend on how the text was cut, it is the one a text laid out
    // afresh follows: everywhere but amid flags further than their count reaches.
    TextKitFixture fresh({}, width);
    fresh.setText(text);
    TextSelectionNavigation &navigation = f.manager->textSelectionNavigation();
    TextSelectionNavigation &afresh = fresh.manager->textSelectionNavigation();
    // Tells the flag rows by the unit after the leading x, the first half of the surrogate pair of
    // a regional indicator. It is read after the edit, and none of the rows changes what kind of
    // character stands there.
    const bool flagRun = text.size() > 2 && text.at(1).unicode() == 0xD83C;
    // Every place in a long character; amid the flags, enough places to meet every pairing.
    for (qsizetype offset = 0; offset <= text.size(); offset += flagRun ? 7 : 1) {
        // Beyond the reach of the count, the pairing may depend on where the text was cut, and an
        // edited layout may rightly differ from a fresh one. The step of 7 meets all four offsets
        // within a flag every 28 units.
        if (flagRun && offset > detail::RegionalIndicatorReach)
            break;
        QVERIFY2(navigation.isCharacterBoundary(offset) == afresh.isCharacterBoundary(offset),
                 qPrintable(QStringLiteral("at %1").arg(offset)));
    }
    // Every line starts between characters, every step of the caret stays within its line, and
    // every point of a line hits a place between characters (of a line in seven amid flags).
    qsizetype lines = 0;
    visitLinesAndHits(f, [&](const TextLineFragment &line, const QList<qsizetype> &hits) {
        const CharRange range = line.characterRange();
        QVERIFY2(navigation.isCharacterBoundary(range.location),
                 qPrintable(QStringLiteral("a line starts at %1").arg(range.location)));
        // The line's start is checked for each line, before this return. The costlier walk over
        // its characters and hits is made for one line in seven when the text is flags, whose
        // paragraphs are more than 60,000 units long.
        if (flagRun && ++lines % 7 != 0)
            return;
        for (qsizetype step = range.location; step < range.end();) {
            const qsizetype next = navigation.nextCharacter(step);
            QVERIFY2(next > step && next <= range.end(),
                     qPrintable(QStringLiteral("from %1 to %2").arg(step).arg(next)));
            step = next;
        }
        for (const qsizetype hit : hits)
            QVERIFY2(navigation.isCharacterBoundary(hit),
                     qPrintable(QStringLiteral("a point hit %1").arg(hit)));
    });
}

void TestTextLayoutManager::aPointOnAFreshLayoutHitsTheLineUnderIt_data()
{
    // Laying out the block under the point cuts these texts into many blocks, each of which
    // turns out shorter or narrower than estimated: the point then lies in a later one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<double>("share");
    QString hearts = QStringLiteral("x");
    for (int i = 0; i < 8000; ++i)
        hearts += QStringLiteral("\u200D\u2764");
    const QList<std::pair<const char *, QString>> texts{
        {"10,000 marks amid words", svgLikeText(3000) + QStringLiteral("e") +
                                        QString(10000, QChar(0x0301)) + svgLikeText(3000)},
        {"8,000 joined hearts", hearts},
        {"10,000 Hangul vowels", QStringLiteral("x") + QString(10000, QChar(0x1161))},
        {"words", svgLikeText(30000)},
    };
    for (const auto &[name, text] : texts) {
        // The share is a fraction of the estimated size, so the point is chosen before the true
        // size is known. Three depths let the correction to the estimate build up by different
        // amounts.
        for (const double share : {0.3, 0.6, 0.9}) {
            QTest::addRow("%s at %g, unwrapped", name, share)
                << text << TextContainer::DefaultSize.width() << share;
            QTest::addRow("%s at %g, wrapped", name, share) << text << 300.0 << share;
        }
    }
}

void TestTextLayoutManager::aPointOnAFreshLayoutHitsTheLineUnderIt()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(double, share);
    TextKitFixture f({}, width);
    f.setText(text);
    const TextLayoutFragmentPtr fragment = f.manager->textLayoutFragment(TextLocation(0));
    QVERIFY(fragment);
    const bool wraps = width < TextContainer::DefaultSize.width();
    // Read before any line is asked for, so this is the estimated frame. If it says 1,000 high, a
    // share of 0.6 asks for the line at 600, even if the finished layout turns out to be only 700
    // high.
    const QRectF before = fragment->layoutFragmentFrame();
    const QPointF point =
        wraps ? QPointF(width / 2, before.height() * share) : QPointF(before.width() * share, 1.0);
    // This call lays out blocks and may thereby shift what lies under the point. It must look
    // again after such a shift instead of returning the line it found first.
    const TextLineFragment line = fragment->textLineFragment(point);
    const QRectF bounds = line.typographicBounds();
    // Taken again after the call, because the size has changed with the layout. If the text now
    // ends short of the point, no line lies there and nothing is compared.
    const QRectF after = fragment->layoutFragmentFrame();
    // Whatever the layout turned out to be, the line handed back is the one under the point,
    // unless the text now ends before it.
    if (wraps) {
        if (point.y() < after.height() - 1.0)
            QVERIFY2(bounds.top() <= point.y() && point.y() < bounds.bottom() + 0.5,
                     qPrintable(QStringLiteral("y %1 hit a line from %2 to %3")
                                    .arg(point.y())
                                    .arg(bounds.top())
                                    .arg(bounds.bottom())));
    } else if (point.x() < after.width() - 20.0) {
        QVERIFY2(bounds.left() - 0.5 <= point.x() && point.x() <= bounds.right() + 0.5,
                 qPrintable(QStringLiteral("x %1 hit a line from %2 to %3")
                                .arg(point.x())
                                .arg(bounds.left())
                                .arg(bounds.right())));
    }
}

// The generated main creates the application object that fonts and text layout need, then runs the
// slots declared in the class. Those whose bodies follow below are among them.
QTEST_MAIN(TestTextLayoutManager)
void TestTextLayoutManager::cuttingALongParagraphAlwaysEnds_data()
{
    QTest::addColumn<qsizetype>("threshold");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    const qreal unwrapped = TextContainer::DefaultSize.width();
    const auto x = [](qsizetype n) { return QString(n, QLatin1Char('x')); };
    const auto y = [](qsizetype n) { return QString(n, QLatin1Char('y')); };
    const QString space(QLatin1Char(' '));
    // The only cut point lies within a quarter of the piece size of the end.
    QTest::newRow("64: the only cut point near the end")
        << qsizetype(64) << x(62) + space + y(7) << unwrapped;
    QTest::newRow("64: the same, wrapped") << qsizetype(64) << x(62) + space + y(7) << 200.0;
    QTest::newRow("1024: the only cut point near the end")
        << qsizetype(1024) << x(1000) + space + y(99) << unwrapped;
    // Seventeen characters with the one cut point at 16 leave a last piece of a single character.
    QTest::newRow("16, the smallest: one character after the cut")
        << qsizetype(16) << x(15) + space + y(1) << unwrapped;
    QTest::newRow("64: no cut point at all") << qsizetype(64) << x(5000) << unwrapped;
    // The marks all belong to the letter before them, so these 301 units offer no place between
    // characters at all, yet the paragraph is far over the threshold and has to be cut.
    QTest::newRow("64: one cluster of combining marks")
        << qsizetype(64) << QStringLiteral("e") + QString(300, QChar(0x0301)) << unwrapped;
    QString pairs;
    for (int i = 0; i < 200; ++i)
        pairs += QStringLiteral("\U0001F600");
    // The 400 units have a boundary at even offsets only. A cut forced at an odd offset would
    // separate the halves of a pair.
    QTest::newRow("64: surrogate pairs only") << qsizetype(64) << pairs << unwrapped;
    QTest::newRow("default: the only cut point near the end")
        << qsizetype(8192) << x(8190) + space + y(100) << unwrapped;
    QTest::newRow("default: no cut point in a long line")
        << qsizetype(8192) << x(40000) << unwrapped;
    QTest::newRow("default: svg text, wrapped") << qsizetype(8192) << svgLikeText(30000) << 300.0;
}

void TestTextLayoutManager::cuttingALongParagraphAlwaysEnds()
{
    QFETCH(qsizetype, threshold);
    QFETCH(QString, text);
    QFETCH(qreal, width);
    TextKitFixture f({}, width);
    f.manager->setBlockThreshold(threshold);
    f.setText(text);
    // Two things are asked at once: that the calls return, since a cut that made no headway would
    // repeat without end, and that the pieces add up to the text with nothing lost or doubled.
    QVERIFY(laysOutEveryCharacterOnce(f));
}

void TestTextLayoutManager::cuttingEndsForEveryThreshold()
{
    // Every small threshold against a cut point at every place near the end of the span.
    for (qsizetype threshold = 16; threshold <= 160; threshold += 3) {
        for (qsizetype tail = 0; tail <= threshold / 2; tail += 3) {
            // The text is longer than the threshold in each round, so at least one cut is needed.
            // For a threshold of 16 and a tail of 6 there are 13 letters, a blank and 6 more
            // letters: 20 characters whose one blank ends at 14.
            const QString text = QString(threshold - tail / 2, QLatin1Char('x')) +
                                 QLatin1Char(' ') + QString(tail, QLatin1Char('y'));
            TextKitFixture f;
            f.manager->setBlockThreshold(threshold);
            f.setText(text);
            QVERIFY2(laysOutEveryCharacterOnce(f),
                     qPrintable(QStringLiteral("threshold %1, tail %2").arg(threshold).arg(tail)));
        }
    }
}

void TestTextLayoutManager::estimatesAgreeWithTheLayout_data()
{
    // Every family installed that draws the whole of printable ASCII itself: what a reader may
    // choose for the editor. The default fixed font comes first, under its own name.
    QTest::addColumn<QFont>("font");
    QTest::newRow("the default fixed font") << TextKitFixture::fixedFont();
    QString ascii;
    // Collects 0x21 to 0x7e. The blank is left out, as it draws nothing.
    for (char16_t c = 0x21; c < 0x7f; ++c)
        ascii.append(QChar(c));
    for (const QString &family : QFontDatabase::families(QFontDatabase::Latin)) {
        QFont font(family);
        font.setPointSizeF(12);
        const QRawFont raw = QRawFont::fromFont(font);
        // A font asked for by name may be replaced by another. If the raw font's family differs
        // from the one the font resolved to, the row would measure something other than its name
        // says, so it is passed over.
        if (!raw.isValid() || raw.familyName() != QFontInfo(font).family())
            continue;
        // A family lacking one of these characters would take it from a fallback font with a
        // different height and advance, and its lines would no longer follow its own metrics.
        if (std::all_of(ascii.begin(), ascii.end(),
                        [&](QChar c) { return raw.supportsCharacter(c); }))
            QTest::newRow(qPrintable(family)) << font;
    }
}

void TestTextLayoutManager::estimatesAgreeWithTheLayout()
{
    // Heights are estimated for whatever is not laid out; a reader's font must not make them
    // drift from the laid-out heights line by line, or the end of a long document lies far from
    // where the scroll range says. Widths of fixed-pitch text are estimated exactly.
    QFETCH(QFont, font);
    QString lines;
    for (int i = 0; i < 400; ++i)
        lines += QStringLiteral("<path d=\"M%1 20L30 40\" fill=\"#fff\"/>\n").arg(i);
    TextKitFixture f(lines);
    f.manager->setDefaultFont(font);
    // The estimate is read after the font is set and before any layout is asked for. The area in
    // the next call is large enough to hold all 400 lines, so the second reading is exact
    // throughout.
    const qreal estimated = f.manager->usageBoundsForTextContainer().height();
    f.manager->ensureLayout(QRectF(0, 0, 1.0e6, 1.0e7));
    QCOMPARE(f.manager->usageBoundsForTextContainer().height(), estimated);

    // Equal advances for a narrow and a wide letter mark a fixed pitch. For other fonts a width
    // estimate can only be approximate, so the test ends here with the heights checked.
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(QLatin1Char('i')) != metrics.horizontalAdvance(QLatin1Char('M')))
        return;
    // Printable ASCII in code order: no pair that a font might join into a ligature.
    QString text;
    // Cycles through the 95 characters from 0x20 to 0x7e: index 0 is a blank, index 94 a tilde,
    // and index 95 a blank again.
    while (text.size() < 20000)
        text += QChar(char16_t(0x20 + text.size() % 95));
    TextKitFixture line(text);
    line.manager->setDefaultFont(font);
    const qreal estimatedWidth = line.manager->usageBoundsForTextContainer().width();
    line.manager->ensureLayout(QRectF(0, 0, 1.0e7, 100));
    const qreal exactWidth = line.manager->usageBoundsForTextContainer().width();
    // The tolerance is one unit for the whole line of 20,000 characters, so an error of even a
    // ten-thousandth of a unit in the advance would fail.
    QVERIFY2(qAbs(exactWidth - estimatedWidth) < 1.0,
             qPrintable(
                 QStringLiteral("%1 laid out, %2 estimated").arg(exactWidth).arg(estimatedWidth)));
}

void TestTextLayoutManager::exactWidthsOfALineAreAnnounced()
{
    // An unwrapped line keeps its height as its far blocks turn exact; their widths still
    // change the used bounds, and whoever sizes a view to them must hear of it.
    QFont narrow(QStringLiteral("Serif"));
    narrow.setPointSizeF(12);
    TextKitFixture f;
    f.manager->setDefaultFont(narrow);
    // The letter i is much narrower than an average letter in a proportional font, so an estimate
    // for 100,000 of them is bound to differ from the exact width.
    f.setText(QString(100000, QLatin1Char('i')));
    const qreal estimated = f.manager->usageBoundsForTextContainer().width();
    // Created after the text is in place, so the signals it counts come from the layout below and
    // not from loading the text.
    QSignalSpy changed(f.manager.get(), &TextLayoutManager::usageBoundsChanged);
    // The area lies at the far end of the line, going by the estimated width. The blocks there are
    // laid out while those before them keep their estimates, and that partial change alone must be
    // announced.
    f.manager->ensureLayout(QRectF(estimated - 500, 0, 400, 20));
    const qreal now = f.manager->usageBoundsForTextContainer().width();
    QVERIFY(now != estimated);
    QVERIFY(changed.size() > 0);
}

#include "tst_textlayoutmanager.moc"
