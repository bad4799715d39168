/*
 * Checks that a layout manager announces each assignment of selections, and that from platform
 * version 14 it widens its usage bounds by the container's line fragment padding. The bounds tests
 * set the platform version for their own duration and compare the result with that of the base
 * class on the same object, so they do not depend on font metrics.
 */
#include "text/common/EdTextLayoutManager.h"

#include "platform/foundation/PlatformTraits.h"
#include "platform/textkit/TextContainer.h"
#include "text/common/EdTextContentStorage.h"

#include <QSignalSpy>
#include <QTest>

using ed::EdTextLayoutManager;
using textkit::TextRange;
using textkit::TextSelection;

class TestEdTextLayoutManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notificationName();
    void freshManagerHasNoSelections();
    void everyAssignmentIsAnnounced();
    void usageBoundsWidenedFromVersion14_data();
    void usageBoundsWidenedFromVersion14();
    void usageBoundsWithoutContainer();
};

void TestEdTextLayoutManager::notificationName()
{
    // The exact string matters, because observers that register by name find the notification
    // through it.
    QCOMPARE(EdTextLayoutManager::didChangeSelectionNotification(),
             QStringLiteral("NSTextViewDidChangeSelectionNotification"));
}

void TestEdTextLayoutManager::freshManagerHasNoSelections()
{
    EdTextLayoutManager manager;
    QVERIFY(manager.textSelections().isEmpty());
}

void TestEdTextLayoutManager::everyAssignmentIsAnnounced()
{
    EdTextLayoutManager manager;
    QSignalSpy announced(&manager, &EdTextLayoutManager::didChangeSelection);
    const QList<TextSelection> selections{TextSelection(TextRange::fromOffsets(0, 0))};
    manager.setTextSelections(selections);
    manager.setTextSelections(selections); // equal to the current ones: still announced
    manager.setTextSelections({});
    // The repeated list and the empty one count too: assignments are not compared with the current
    // value before they are announced.
    QCOMPARE(announced.count(), 3);
    for (const QList<QVariant> &call : announced)
        QCOMPARE(call.at(0).value<EdTextLayoutManager *>(), &manager);
    QVERIFY(manager.textSelections().isEmpty());
}

void TestEdTextLayoutManager::usageBoundsWidenedFromVersion14_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<qreal>("padding");
    QTest::addColumn<qreal>("widening");
    QTest::newRow("13: as the base") << 13 << 5.0 << 0.0;
    QTest::newRow("14: padding added") << 14 << 5.0 << 5.0;
    // A padding other than 5 shows that the widening follows the container and is not a fixed
    // amount.
    QTest::newRow("15: padding added") << 15 << 7.5 << 7.5;
    QTest::newRow("14 without padding") << 14 << 0.0 << 0.0;
}

void TestEdTextLayoutManager::usageBoundsWidenedFromVersion14()
{
    QFETCH(int, major);
    QFETCH(qreal, padding);
    QFETCH(qreal, widening);
    // Given a name so that it lives to the end of the test; a temporary would be gone before the
    // bounds are read.
    const platform::PlatformTraits::Override version(major);

    ed::EdTextContentStorage storage;
    textkit::TextContainer container(QSizeF(300, 1000));
    container.setLineFragmentPadding(padding);
    EdTextLayoutManager manager;
    manager.setTextContainer(&container);
    storage.addTextLayoutManager(&manager);
    storage.textStorage().setAttributedString(
        textkit::AttributedString(QStringLiteral("one line\nand another")));
    // The bounds come from finished layout, so it is forced here before they are measured.
    manager.ensureLayout(storage.documentRange());

    // The qualified call skips the override and gives the base result for the same layout.
    const QRectF base = manager.textkit::TextLayoutManager::usageBoundsForTextContainer();
    const QRectF bounds = manager.usageBoundsForTextContainer();
    QVERIFY(base.width() > 0);
    // The padding is added once, not once per side. With the top left corner unchanged below, the
    // right edge alone moves.
    QCOMPARE(bounds.width(), base.width() + widening);
    QCOMPARE(bounds.topLeft(), base.topLeft());
    QCOMPARE(bounds.height(), base.height());
}

void TestEdTextLayoutManager::usageBoundsWithoutContainer()
{
    const platform::PlatformTraits::Override version(14);
    // No container is set, so there is no padding to add, and even at version 14 the result must
    // equal the base class's.
    EdTextLayoutManager manager;
    QCOMPARE(manager.usageBoundsForTextContainer(),
             manager.textkit::TextLayoutManager::usageBoundsForTextContainer());
}

QTEST_MAIN(TestEdTextLayoutManager)
#include "tst_edtextlayoutmanager.moc"
