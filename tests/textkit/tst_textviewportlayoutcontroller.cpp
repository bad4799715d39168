/*
 * Checks that viewport layout does work only for the text that shows, and that the results hold
 * together. A delegate supplies the viewport rectangle, a pass hands it the fragments to show, and
 * the tests then compare those frames and the manager's count of laid out blocks with what the
 * rectangle calls for. Content heights are read from the manager before or after a pass to place
 * the viewport or judge its result. The last test pages two stacks through the same text, one with
 * a small layout cache and one that keeps everything, and expects equal geometry as text, before
 * and after the same edits.
 */
#include "TextKitFixture.h"

#include "platform/textkit/TextViewportLayoutController.h"

#include <QtTest>

#include <functional>

using namespace textkit;

namespace {

// Logs the callbacks of a pass in the order they arrive. Nothing here clears the lists, so a
// second pass with the same object would append to the first one's records.
class RecordingDelegate : public TextViewportLayoutControllerDelegate
{
public:
    QRectF viewportBounds(TextViewportLayoutController &) override { return bounds; }
    void willLayout(TextViewportLayoutController &) override
    {
        events.append(QStringLiteral("will"));
    }
    void configureRenderingSurface(TextViewportLayoutController &,
                                   const TextLayoutFragmentPtr &f) override
    {
        events.append(QStringLiteral("configure"));
        // The frame is copied at the moment of the callback, so the tests check what the fragment
        // reported during the pass and not what later layout makes of it.
        frames.append(f->layoutFragmentFrame());
        fragments.append(f);
    }
    void didLayout(TextViewportLayoutController &) override
    {
        events.append(QStringLiteral("did"));
    }

    QRectF bounds;
    QStringList events;
    QList<QRectF> frames;
    QList<TextLayoutFragmentPtr> fragments;
};

/// Keeps the fragments of the last pass only, as a view keeps the fragments it shows.
class LastPassDelegate : public TextViewportLayoutControllerDelegate
{
public:
    QRectF viewportBounds(TextViewportLayoutController &) override { return bounds; }
    // Letting go at the start of a pass keeps this delegate from holding every page's fragments,
    // which would defeat a test of how many stay alive.
    void willLayout(TextViewportLayoutController &) override { fragments.clear(); }
    void configureRenderingSurface(TextViewportLayoutController &,
                                   const TextLayoutFragmentPtr &f) override
    {
        fragments.append(f);
    }

    QRectF bounds;
    QList<TextLayoutFragmentPtr> fragments;
};

/// A layout stack shown through a viewport that pages down (or along a line that does not wrap).
struct PagedStack
{
    // The font and the cache limit are set before the first pass, so no layout is made under other
    // settings. The controller is given the address of this object's own member, so a copied stack
    // would still report to the delegate of the one it was copied from.
    PagedStack(const QString &text, qreal width, const QFont &font, qsizetype cacheLimit)
        : fixture(text, width)
    {
        fixture.manager->setDefaultFont(font);
        fixture.manager->setLayoutCacheLimit(cacheLimit);
        controller().setDelegate(&delegate);
        // The viewport is as wide as the container up to 600, so a container 300 wide shows whole
        // lines while a line that does not wrap is seen 600 at a time.
        delegate.bounds = QRectF(0, 0, std::min<qreal>(width, 600), 300);
    }

    TextViewportLayoutController &controller()
    {
        return fixture.manager->textViewportLayoutController();
    }
    /// Down the text, or along it when it is one line that does not wrap.
    bool pagesDown() const
    {
        return fixture.container->wrapsLines() || fixture.storage->paragraphCount() > 1;
    }
    /// Lays out the viewport at the start of the text, then a page further each pass, to the end.
    /// Calls back after each pass.
    void pageThrough(const std::function<void()> &afterPass = {})
    {
        delegate.bounds.moveTopLeft(QPointF(0, 0));
        // The guard ends the loop even if the content's edge is never reached.
        for (int guard = 0; guard < 100000; ++guard) {
            controller().layoutViewport();
            if (afterPass)
                afterPass();
            // Read again after each pass, since laying out can replace estimated sizes and move
            // the end. With a page 300 high and a used bottom of 700, the passes start at 0, 300
            // and 600, and the third one stops at 900.
            const QRectF used = fixture.manager->usageBoundsForTextContainer();
            if (pagesDown() ? delegate.bounds.bottom() >= used.bottom()
                            : delegate.bounds.right() >= used.right())
                break;
            delegate.bounds.translate(pagesDown() ? 0 : delegate.bounds.width(),
                                      pagesDown() ? delegate.bounds.height() : 0);
        }
        // Goes back to the start with one more pass, so the stack ends showing the first page. The
        // callback is not run for this pass.
        delegate.bounds.moveTopLeft(QPointF(0, 0));
        controller().layoutViewport();
    }
    /// The geometry a view relies on, at locations spread over the whole text: first the frames
    /// as they stand (a fragment made again has its size before anything lays it out), then
    /// what laying out finds there.
    QStringList geometry()
    {
        QStringList out;
        TextLayoutManager &m = *fixture.manager;
        const qsizetype length = fixture.storage->length();
        QList<TextLocation> samples;
        // Gives 41 offsets by integer division, the first 0 and the last the text's length, which
        // is the location after the last character. For a length of 100 they begin 0, 2, 5, 7. A
        // text shorter than 40 repeats some offsets.
        for (int k = 0; k <= 40; ++k)
            samples << TextLocation(length * k / 40);
        for (const TextLocation at : samples) {
            const QRectF frame = m.textLayoutFragment(at)->layoutFragmentFrame();
            out << QStringLiteral("%1: frame %2,%3 %4x%5")
                       .arg(at.offset)
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height());
        }
        // Taken between the frames and the carets, because caret lookups may lay out text and
        // change the total. Both stacks must be asked in the same order for the strings to match.
        const QRectF used = m.usageBoundsForTextContainer();
        out << QStringLiteral("bounds %1 %2").arg(used.width()).arg(used.height());
        for (const TextLocation at : samples) {
            const auto caret = m.caretRect(at);
            if (!caret) {
                out << QStringLiteral("%1: no caret").arg(at.offset);
                continue;
            }
            // Half a unit right of the caret's middle, so the hit test does not land exactly on
            // the boundary between two characters.
            const QPointF inside = caret->center() + QPointF(0.5, 0);
            const auto line = m.lineFragmentRange(inside, TextLocation(0));
            // Numbers are written with six significant digits, the default of arg, so tiny
            // rounding differences between two stacks do not count: 1234567.8 becomes 1.23457e+06.
            // A point without a line gives -1 for both ends.
            out << QStringLiteral("%1: caret %2,%3 %4 line %5-%6 caret at point %7")
                       .arg(at.offset)
                       .arg(caret->x())
                       .arg(caret->y())
                       .arg(caret->height())
                       .arg(line ? line->location.offset : -1)
                       .arg(line ? line->endLocation.offset : -1)
                       .arg(m.caretLocation(inside).offset);
        }
        return out;
    }

    TextKitFixture fixture;
    LastPassDelegate delegate;
};

QString manyLines(int count)
{
    QString s;
    // Numbers run from 0 to count - 1, and every line ends with a line feed, the last one too.
    for (int i = 0; i < count; ++i)
        s += QStringLiteral("line %1 with some text in it to make it longer\n").arg(i);
    return s;
}

} // namespace

class TestTextViewportLayoutController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passConfiguresVisibleFragmentsInOrder();
    void passInTheMiddleOfManyLinesFindsItsFirstFragment();
    void unwrappedLongLineLaysOutOnlyTheVisibleBlocks();
    void wrappedLongLineLaysOutOnlyTheVisibleBlocks();
    void relocateToTheEndGivesTheContentHeight();
    void relocateToTheEndOfALongLineLaysOutWhatShows_data();
    void relocateToTheEndOfALongLineLaysOutWhatShows();
    void withoutDelegateNothingHappens();
    void layoutsFarFromTheViewportAreLetGoAndComeBackTheSame_data();
    void layoutsFarFromTheViewportAreLetGoAndComeBackTheSame();
};

void TestTextViewportLayoutController::passConfiguresVisibleFragmentsInOrder()
{
    TextKitFixture f(manyLines(100));
    RecordingDelegate d;
    d.bounds = QRectF(0, 0, 500, 100);
    auto &vc = f.manager->textViewportLayoutController();
    // Without a margin the pass has to cover just the bounds, which the checks on the first and
    // last frames below rely on.
    vc.setMargin(0);
    vc.setDelegate(&d);
    vc.layoutViewport();
    // The least a pass can report here is one will, one configure and one did.
    QVERIFY(d.events.size() >= 3);
    QCOMPARE(d.events.first(), QStringLiteral("will"));
    QCOMPARE(d.events.last(), QStringLiteral("did"));
    QVERIFY(d.fragments.size() < 20);
    for (qsizetype i = 0; i < d.frames.size(); ++i) {
        QVERIFY(d.frames[i].top() <= d.bounds.bottom());
        // Each frame must start where the one before ended, so a skipped, repeated or misordered
        // fragment fails.
        if (i > 0)
            QCOMPARE(d.frames[i].top(), d.frames[i - 1].bottom());
        QCOMPARE(d.fragments[i]->state(), TextLayoutFragment::State::LayoutAvailable);
    }
    QVERIFY(d.frames.last().bottom() >= d.bounds.bottom());
    QCOMPARE(vc.viewportRange(), TextRange(d.fragments.first()->rangeInElement().location,
                                           d.fragments.last()->rangeInElement().endLocation));
    QCOMPARE(vc.viewportBounds(), d.bounds);
}

void TestTextViewportLayoutController::passInTheMiddleOfManyLinesFindsItsFirstFragment()
{
    TextKitFixture f(manyLines(100000), 400);
    RecordingDelegate d;
    // Asked before any pass, so the height has to come without laying out the text: the block
    // count at the end still has to be under 60 for 100000 lines.
    const qreal total = f.manager->usageBoundsForTextContainer().height();
    d.bounds = QRectF(0, total / 2, 400, 300);
    auto &vc = f.manager->textViewportLayoutController();
    vc.setDelegate(&d);
    vc.layoutViewport();
    QVERIFY(!d.fragments.isEmpty());
    QVERIFY(d.fragments.size() < 40);
    // The first fragment must straddle the top edge of the bounds widened by the margin. The next
    // check is strict: a fragment that ends exactly on that edge is above it and must not come
    // first.
    QVERIFY(d.frames.first().top() <= d.bounds.top() - vc.margin() + 1e-6);
    QVERIFY(d.frames.first().bottom() > d.bounds.top() - vc.margin());
    QVERIFY(d.frames.last().bottom() >= d.bounds.bottom());
    QVERIFY(f.manager->laidOutBlockCount() < 60);
}

void TestTextViewportLayoutController::unwrappedLongLineLaysOutOnlyTheVisibleBlocks()
{
    QString text;
    while (text.size() < 1000000)
        text += QStringLiteral("<path d=\"M10 20L30 40\" fill=\"#fff\"/>");
    TextKitFixture f(text);
    RecordingDelegate d;
    d.bounds = QRectF(2.0e6, 0, 1000, 800); // far along the line
    auto &vc = f.manager->textViewportLayoutController();
    vc.setDelegate(&d);
    vc.layoutViewport();
    // The text has no line feed, so it is one paragraph and one fragment. Leaving out whole
    // fragments saves nothing here; the block count shows whether only part of the line was laid
    // out.
    QCOMPARE(d.fragments.size(), 1);
    QVERIFY2(f.manager->laidOutBlockCount() <= 3,
             qPrintable(QString::number(f.manager->laidOutBlockCount())));
    const auto lines = d.fragments.first()->textLineFragments(QRectF(2.0e6, 0, 1000, 800));
    QVERIFY(!lines.isEmpty());
    // The first and last lines returned must reach both sides of the viewport, from 2000000 to
    // 2001000, so laying out too few blocks fails as well as too many.
    QVERIFY(lines.first().typographicBounds().left() <= 2.0e6);
    QVERIFY(lines.last().typographicBounds().right() >= 2.0e6 + 1000);
}

void TestTextViewportLayoutController::wrappedLongLineLaysOutOnlyTheVisibleBlocks()
{
    QString text;
    while (text.size() < 1000000)
        text += QStringLiteral("<path d=\"M10 20L30 40\" fill=\"#fff\"/> ");
    TextKitFixture f(text, 800);
    RecordingDelegate d;
    const qreal total = f.manager->usageBoundsForTextContainer().height();
    d.bounds = QRectF(0, total * 0.75, 800, 600);
    auto &vc = f.manager->textViewportLayoutController();
    vc.setDelegate(&d);
    vc.layoutViewport();
    QCOMPARE(d.fragments.size(), 1);
    QVERIFY(f.manager->laidOutBlockCount() <= 3);
    // The lines laid out cover the bounds from top to bottom, one below the other, whatever
    // the font's line height.
    const auto local = d.bounds.translated(0, -d.frames.first().top());
    // The rectangle passed in counts from the fragment's top, so the viewport was first shifted up
    // by the frame's top.
    const auto lines = d.fragments.first()->textLineFragments(local);
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.first().typographicBounds().top() <= local.top());
    QVERIFY(lines.last().typographicBounds().bottom() >= local.bottom());
    for (qsizetype i = 1; i < lines.size(); ++i)
        QCOMPARE(lines[i].typographicBounds().top(), lines[i - 1].typographicBounds().bottom());
}

void TestTextViewportLayoutController::relocateToTheEndGivesTheContentHeight()
{
    TextKitFixture f(manyLines(2000));
    RecordingDelegate d;
    d.bounds = QRectF(0, 0, 500, 400);
    auto &vc = f.manager->textViewportLayoutController();
    vc.setDelegate(&d);
    vc.layoutViewport();
    const qreal bottom = vc.relocateViewport(f.manager->documentRange().endLocation);
    QCOMPARE(bottom, f.manager->usageBoundsForTextContainer().height());
    // The pass put the top at 0, so 0 - 10 gives -10. This holds only if relocating left the
    // viewport bounds in place and the offset is not clamped at the start of the text.
    vc.adjustViewportByVerticalOffset(-10);
    QCOMPARE(vc.viewportBounds().top(), -10.0);
}

void TestTextViewportLayoutController::relocateToTheEndOfALongLineLaysOutWhatShows_data()
{
    QTest::addColumn<qreal>("containerWidth");
    QTest::addColumn<QRectF>("bounds"); // null: no pass before
    const qreal unwrapped = TextContainer::DefaultSize.width();
    QTest::newRow("unwrapped, at the left") << unwrapped << QRectF(0, 0, 500, 400);
    QTest::newRow("unwrapped, scrolled sideways") << unwrapped << QRectF(20000, 0, 500, 400);
    QTest::newRow("unwrapped, before any pass") << unwrapped << QRectF();
    QTest::newRow("wrapped") << 500.0 << QRectF(0, 0, 500, 400);
}

void TestTextViewportLayoutController::relocateToTheEndOfALongLineLaysOutWhatShows()
{
    // Anchoring the view at the bottom relocates to the document end; on a long last line that
    // must not lay out the whole line.
    QFETCH(qreal, containerWidth);
    QFETCH(QRectF, bounds);
    TextKitFixture f({}, containerWidth);
    // Set while the text is still empty, so the long line is only ever divided under this
    // threshold.
    f.manager->setBlockThreshold(64);
    // The short paragraph puts the long line's fragment below the top, so its frame's bottom
    // differs from its own height.
    QString text = QStringLiteral("first line\n");
    while (text.size() < 40000)
        text += QStringLiteral("<path d=\"M10 20L30 40\"/> ");
    f.setText(text);
    RecordingDelegate d;
    d.bounds = bounds;
    auto &vc = f.manager->textViewportLayoutController();
    vc.setMargin(100);
    // The row with null bounds leaves the controller without a delegate and without a pass, so
    // relocating has no earlier viewport to go by.
    if (!bounds.isNull()) {
        vc.setDelegate(&d);
        vc.layoutViewport();
    }
    // Blocks laid out by the first pass are subtracted. The lookup of the last fragment falls
    // within the measured span, so it must be cheap too. The whole line would be about 40000 / 64
    // = 625 blocks, against a limit of 40.
    const qsizetype before = f.manager->laidOutBlockCount();
    const qreal bottom = vc.relocateViewport(f.manager->documentRange().endLocation);
    const TextLayoutFragmentPtr last =
        f.manager->textLayoutFragment(f.manager->documentRange().endLocation);
    QVERIFY(last);
    QCOMPARE(bottom, last->layoutFragmentFrame().bottom());
    QCOMPARE(bottom, f.manager->usageBoundsForTextContainer().height());
    // A few blocks of about 64 characters cover a viewport's width, not the 40000 of the line.
    const qsizetype laidOut = f.manager->laidOutBlockCount() - before;
    QVERIFY2(laidOut <= 40, qPrintable(QString::number(laidOut)));
    // A fragment laid out only in part must not report its layout as available.
    QVERIFY(last->state() != TextLayoutFragment::State::LayoutAvailable);
}

void TestTextViewportLayoutController::withoutDelegateNothingHappens()
{
    TextKitFixture f(QStringLiteral("abc"));
    auto &vc = f.manager->textViewportLayoutController();
    vc.layoutViewport();
    // The pass must stop before it sets a range or lays out even this short text.
    QVERIFY(!vc.viewportRange());
    QCOMPARE(f.manager->laidOutBlockCount(), 0);
}

QTEST_MAIN(TestTextViewportLayoutController)
void TestTextViewportLayoutController::layoutsFarFromTheViewportAreLetGoAndComeBackTheSame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("proportional");
    QString longLine;
    while (longLine.size() < 200000)
        longLine += QStringLiteral("<path d=\"M10 20L30 40\" fill=\"#fff\"/> ");
    // The 300 lines added next have lengths i * 7 % 300 before their ending. As 7 and 300 share no
    // factor, each length from 0 to 299 occurs once: i = 1 gives 7 wide letters, i = 2 gives 14
    // narrow ones, i = 43 gives 301 % 300 = 1.
    QString mixed = manyLines(1500);
    // Lines of every length, of wide and of narrow letters (their sizes are far from estimates
    // made with an average advance), a blank one and a last one without a line feed.
    for (int i = 0; i < 300; ++i)
        mixed += QString(i * 7 % 300, QLatin1Char(i % 2 ? 'W' : 'i')) + QStringLiteral(" end\n\n");
    mixed += QStringLiteral("last");
    QTest::newRow("short lines, wrapped, proportional font") << mixed << qreal(300) << true;
    QTest::newRow("short lines, not wrapped")
        << mixed << TextContainer::DefaultSize.width() << false;
    QTest::newRow("a long line, wrapped, proportional font") << longLine << qreal(500) << true;
    QTest::newRow("a long line, not wrapped")
        << longLine << TextContainer::DefaultSize.width() << false;
}

void TestTextViewportLayoutController::layoutsFarFromTheViewportAreLetGoAndComeBackTheSame()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(bool, proportional);
    QFont font = TextKitFixture::fixedFont();
    if (proportional)
        font = QFont(QStringLiteral("Sans Serif"), 11);
    // The same text and the same passes, with a small cache and with one that keeps everything.
    PagedStack small(text, width, font, 6000);
    PagedStack whole(text, width, font, std::numeric_limits<qsizetype>::max() / 2);

    qsizetype mostBlocks = 0;
    qsizetype mostFragments = 0;
    // The peaks are sampled after every pass, since counts read only at the end would miss a cache
    // that grew midway and shrank later.
    small.pageThrough([&] {
        mostBlocks = std::max(mostBlocks, small.fixture.manager->laidOutBlockCount());
        mostFragments = std::max(mostFragments, small.fixture.manager->madeFragmentCount());
    });
    whole.pageThrough();
    // Memory stays near what one viewport needs, however far the pages went.
    QVERIFY2(mostBlocks < 200, qPrintable(QString::number(mostBlocks)));
    QVERIFY2(mostFragments < 400, qPrintable(QString::number(mostFragments)));
    // Shows that the text is long enough for the limits above to mean something: the stack that
    // keeps everything must hold over twice the small one's peak.
    QVERIFY(whole.fixture.manager->laidOutBlockCount() > 2 * mostBlocks);
    QCOMPARE(small.geometry(), whole.geometry());

    // Edits after the layouts were let go: in a paragraph without a fragment any more, a font
    // change there, and the end of the text taken away so that another paragraph is last.
    for (PagedStack *stack : {&small, &whole}) {
        TextStorage &storage = stack->fixture.storage->textStorage();
        // Kept from before the insertion, so the font change starts at old offset length / 2 - 15,
        // as 15 characters went in ahead of it. The removal below reads the length again to hit
        // the true end.
        const qsizetype length = storage.length();
        QVERIFY(storage.replaceCharacters({length / 3, 0}, QStringLiteral("inserted words ")));
        QFont large = font;
        large.setPointSizeF(font.pointSizeF() * 2);
        QVERIFY(storage.addAttribute({length / 2, 40}, Attr::Font, large));
        // In the mixed text these ten characters are " end", two line feeds and "last", so the
        // line of 293 wide letters (i = 299) becomes the last paragraph. In the long line they
        // only shorten it.
        QVERIFY(storage.replaceCharacters({storage.length() - 10, 10}, QString()));
        stack->controller().layoutViewport();
    }
    // Compared once with just the first page laid out again after the edits, and once more after
    // full paging, so both the sizes kept for text let go and the renewed layouts are checked.
    QCOMPARE(small.geometry(), whole.geometry());
    small.pageThrough();
    whole.pageThrough();
    QCOMPARE(small.geometry(), whole.geometry());
}

#include "tst_textviewportlayoutcontroller.moc"
