#include "TextKitFixture.h"

#include "platform/textkit/TextViewportLayoutController.h"

#include <QtTest>

using namespace textkit;

namespace {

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

QString manyLines(int count)
{
    QString s;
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
};

void TestTextViewportLayoutController::passConfiguresVisibleFragmentsInOrder()
{
    TextKitFixture f(manyLines(100));
    RecordingDelegate d;
    d.bounds = QRectF(0, 0, 500, 100);
    auto &vc = f.manager->textViewportLayoutController();
    vc.setMargin(0);
    vc.setDelegate(&d);
    vc.layoutViewport();
    QVERIFY(d.events.size() >= 3);
    QCOMPARE(d.events.first(), QStringLiteral("will"));
    QCOMPARE(d.events.last(), QStringLiteral("did"));
    QVERIFY(d.fragments.size() < 20);
    for (qsizetype i = 0; i < d.frames.size(); ++i) {
        QVERIFY(d.frames[i].top() <= d.bounds.bottom());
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
    const qreal total = f.manager->usageBoundsForTextContainer().height();
    d.bounds = QRectF(0, total / 2, 400, 300);
    auto &vc = f.manager->textViewportLayoutController();
    vc.setDelegate(&d);
    vc.layoutViewport();
    QVERIFY(!d.fragments.isEmpty());
    QVERIFY(d.fragments.size() < 40);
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
    QCOMPARE(d.fragments.size(), 1);
    QVERIFY2(f.manager->laidOutBlockCount() <= 3,
             qPrintable(QString::number(f.manager->laidOutBlockCount())));
    const auto lines = d.fragments.first()->textLineFragments(QRectF(2.0e6, 0, 1000, 800));
    QVERIFY(!lines.isEmpty());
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
    f.manager->setBlockThreshold(64);
    QString text = QStringLiteral("first line\n");
    while (text.size() < 40000)
        text += QStringLiteral("<path d=\"M10 20L30 40\"/> ");
    f.setText(text);
    RecordingDelegate d;
    d.bounds = bounds;
    auto &vc = f.manager->textViewportLayoutController();
    vc.setMargin(100);
    if (!bounds.isNull()) {
        vc.setDelegate(&d);
        vc.layoutViewport();
    }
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
    QVERIFY(last->state() != TextLayoutFragment::State::LayoutAvailable);
}

void TestTextViewportLayoutController::withoutDelegateNothingHappens()
{
    TextKitFixture f(QStringLiteral("abc"));
    auto &vc = f.manager->textViewportLayoutController();
    vc.layoutViewport();
    QVERIFY(!vc.viewportRange());
    QCOMPARE(f.manager->laidOutBlockCount(), 0);
}

QTEST_MAIN(TestTextViewportLayoutController)
#include "tst_textviewportlayoutcontroller.moc"
