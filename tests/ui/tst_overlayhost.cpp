/*
 * Checks how overlays laid over a target widget are placed, stacked and taken away. A test makes a
 * target on the stack, gets the host for it from OverlayHost::of and hands over widgets that have
 * no parent yet. Adding makes an overlay a child of the target, so the target's destruction frees
 * it. The tests that check geometry start from a target of 400 by 200, so the expected rectangles
 * follow by hand from the fixed 160 by 40 notice.
 */
#include "platform/ui/OverlayHost.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using platform::ui::OverlayHost;

namespace {

// A notice of a fixed size, like the copied-output capsule.
class Notice final : public QLabel
{
public:
    Notice() : QLabel(QStringLiteral("Copied output")) {}
    // A fixed hint keeps fonts and styles out of the expected rectangles below.
    QSize sizeHint() const override { return QSize(160, 40); }
};

} // namespace

class TestOverlayHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placesOverlayByAlignment_data();
    void placesOverlayByAlignment();
    void followsTargetSize();
    void staysAboveChildrenAddedLater();
    void passesPointerEventsUnlessAsked();
    void oneHostPerTarget();
    void removedOverlayHides();
    void rightToLeftMirrorsLeading();
};

void TestOverlayHost::placesOverlayByAlignment_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QRect>("expected");
    // Centred on both axes: x = (400 - 160) / 2 = 120 and y = (200 - 40) / 2 = 80.
    QTest::newRow("centre") << int(Qt::AlignCenter) << QRect(120, 80, 160, 40);
    // No horizontal flag is given, so the overlay fills that axis and keeps its hinted height of
    // 40.
    QTest::newRow("top spans the width") << int(Qt::AlignTop) << QRect(0, 0, 400, 40);
    // Flush with both far edges: x = 400 - 160 = 240 and y = 200 - 40 = 160.
    QTest::newRow("bottom right") << int(Qt::AlignBottom | Qt::AlignRight)
                                  << QRect(240, 160, 160, 40);
    QTest::newRow("leading spans the height") << int(Qt::AlignLeft) << QRect(0, 0, 160, 200);
}

void TestOverlayHost::placesOverlayByAlignment()
{
    QFETCH(int, alignment);
    QFETCH(QRect, expected);
    QWidget target;
    target.resize(400, 200);
    auto *notice = new Notice;
    // The target is never shown here, so the place must be right as soon as add returns, without a
    // show or resize event.
    OverlayHost::of(&target)->add(notice, Qt::Alignment(alignment));
    QCOMPARE(notice->parentWidget(), &target);
    QCOMPARE(notice->geometry(), expected);
}

void TestOverlayHost::followsTargetSize()
{
    QWidget target;
    target.resize(400, 200);
    auto *notice = new Notice;
    // The bottom margin is taken off before centring: at 600 by 300 the room is 600 by 280, so y =
    // (280 - 40) / 2 = 120. Without the margin it would be 130.
    OverlayHost::of(&target)->add(notice, Qt::AlignCenter, QMargins(0, 0, 0, 20));
    target.show();
    target.resize(600, 300);
    QCOMPARE(notice->geometry(), QRect(220, 120, 160, 40));
}

void TestOverlayHost::staysAboveChildrenAddedLater()
{
    QWidget target;
    target.resize(400, 200);
    auto *notice = new Notice;
    OverlayHost::of(&target)->add(notice);
    target.show();
    // A new child goes to the end of the target's list, above the notice, until the host raises
    // the notice again.
    auto *later = new QLabel(QStringLiteral("editor"), &target);
    later->setGeometry(target.rect());
    later->show();
    // The last child is drawn on top.
    QTRY_COMPARE(target.children().last(), static_cast<QObject *>(notice));
}

void TestOverlayHost::passesPointerEventsUnlessAsked()
{
    QWidget target;
    auto *passing = new Notice;
    auto *catching = new QPushButton(QStringLiteral("Undo"));
    OverlayHost::of(&target)->add(passing);
    OverlayHost::of(&target)->add(catching, Qt::AlignBottom, {}, false);
    QVERIFY(passing->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(!catching->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestOverlayHost::oneHostPerTarget()
{
    QWidget target;
    OverlayHost *host = OverlayHost::of(&target);
    QCOMPARE(OverlayHost::of(&target), host);
    QCOMPARE(host->target(), &target);
    host->add(new Notice);
    host->add(new Notice);
    QCOMPARE(host->overlays().size(), 2);
}

void TestOverlayHost::removedOverlayHides()
{
    QWidget target;
    target.resize(400, 200);
    target.show();
    auto *notice = new Notice;
    OverlayHost *host = OverlayHost::of(&target);
    host->add(notice);
    // Qt leaves a child added to a visible parent hidden until it is shown, so add has to show it.
    QVERIFY(notice->isVisible());
    host->remove(notice);
    QVERIFY(!notice->isVisible());
    QVERIFY(host->overlays().isEmpty());
    // A host that still placed the notice would centre it at (170, 130) in the new size; the old
    // place shows it was let go.
    target.resize(500, 300);
    QCOMPARE(notice->geometry(), QRect(120, 80, 160, 40));
}

void TestOverlayHost::rightToLeftMirrorsLeading()
{
    QWidget target;
    target.setLayoutDirection(Qt::RightToLeft);
    target.resize(400, 200);
    auto *notice = new Notice;
    // Leading has the same value as left in Qt, so only the target's direction moves the notice: x
    // = 400 - 160 = 240.
    OverlayHost::of(&target)->add(notice, Qt::AlignLeading | Qt::AlignTop);
    QCOMPARE(notice->geometry(), QRect(240, 0, 160, 40));
}

QTEST_MAIN(TestOverlayHost)
#include "tst_overlayhost.moc"
