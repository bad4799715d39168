/*
 * Checks an undo manager's grouping, undo and redo stacks, step names and signals, mostly by
 * watching a small text buffer or a call counter. An edit to the buffer registers the opposite
 * edit, and undoing runs that through the same replace(), whose own registration then becomes the
 * redo step. Redo works the same way in the other direction. Since each edit opens and closes a
 * group, it is a step of its own at the top level and part of a larger step inside an open group.
 */
#include "platform/foundation/UndoManager.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using platform::UndoManager;

namespace {

// A tiny text buffer whose edits register their own inverse, the way an editor does.
class Buffer : public QObject
{
public:
    // The manager is not owned. The tests declare it before the buffer, so it is destroyed after
    // the buffer that points to it.
    explicit Buffer(UndoManager *undo) : m_undo(undo) {}

    // Replacing 0 to 5 of "hello" with "world" registers replace(0, 5, "hello"). Inserting "!" at
    // 5 registers replace(5, 1, ""), which deletes it again.
    void replace(int from, int length, const QString &with)
    {
        // The old text must be copied before the edit overwrites it, as the inverse needs it.
        const QString old = text.mid(from, length);
        text.replace(from, length, with);
        const int newLength = int(with.size());
        // An explicit group makes the edit one closed step even with no other group open, whether
        // or not the manager groups by event.
        m_undo->beginUndoGrouping();
        // The inverse has to cover the text now in place, so it captures the new length rather
        // than the length that was replaced. The captures are copies, because the action runs long
        // after this call has returned.
        m_undo->registerUndo(
            this, [from, newLength, old](Buffer *b) { b->replace(from, newLength, old); });
        m_undo->endUndoGrouping();
    }
    void insert(int at, const QString &s) { replace(at, 0, s); }

    // Public so that a test can set a starting text without registering an undo step.
    QString text;

private:
    UndoManager *m_undo;
};

} // namespace

class TestUndoManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshManagerIsIdle();
    void nestedGroupsFoldIntoOuterGroup();
    void actionsRunInReverseOrder();
    void undoRegistersRedoAndRedoRestores();
    void redoingKeepsRemainingRedoSteps();
    void newRegistrationClearsRedo();
    void emptyGroupsAreDropped_data();
    void emptyGroupsAreDropped();
    void disabledRegistrationIsCounted();
    void unbalancedEnableIsRefused();
    void undoingAndRedoingFlags();
    void undoClosesSingleOpenGroup();
    void undoRefusedWithNestedGroupsOpen();
    void endWithoutOpenGroupIsHarmless();
    void removeAllActionsWithTarget();
    void removeAllActionsKeepsOpenGroupsBalanced();
    void levelsOfUndoDropOldestSteps();
    void actionNamesAndMenuTitles();
    void redoStepKeepsActionName();
    void eventGroupClosesOnNextEventLoopTurn();
    void registrationOutsideGroupWithoutEventGrouping();
    void destroyedTargetIsSkipped();
    void undoNotificationsInOrder();
    void actionWithoutInverseLeavesNoRedo();
    void actionLeavingGroupOpenIsFolded();
    void undoFromInsideAnActionIsRefused();
};

// Pins down the defaults the other tests build on: grouping by event is on, registration is
// enabled, and the undo limit reads 0. That 0 does not mean that no steps are kept, since other
// tests undo several steps with it.
void TestUndoManager::freshManagerIsIdle()
{
    UndoManager undo;
    QVERIFY(!undo.canUndo());
    QVERIFY(!undo.canRedo());
    QCOMPARE(undo.groupingLevel(), 0);
    QVERIFY(undo.groupsByEvent());
    QVERIFY(undo.isUndoRegistrationEnabled());
    QCOMPARE(undo.levelsOfUndo(), 0);
    QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo"));
    QCOMPARE(undo.redoMenuItemTitle(), QStringLiteral("Redo"));
    undo.undo(); // nothing to undo: no effect
    QVERIFY(!undo.canRedo());
}

// Three edits inside one outer group must undo and redo as a single step.
void TestUndoManager::nestedGroupsFoldIntoOuterGroup()
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Buffer buffer(&undo);
    undo.beginUndoGrouping();
    buffer.insert(0,
                  QStringLiteral("a")); // each edit opens a group of its own inside the outer one
    buffer.insert(1, QStringLiteral("b"));
    buffer.insert(2, QStringLiteral("c"));
    // Each edit's own group is closed again, so only the outer one still counts.
    QCOMPARE(undo.groupingLevel(), 1);
    undo.endUndoGrouping();

    QCOMPARE(buffer.text, QStringLiteral("abc"));
    // The inverses have to run from c back to a, as each one refers to a position that is right
    // only once the later edits are gone.
    undo.undo();
    QCOMPARE(buffer.text, QString());
    QVERIFY(!undo.canUndo());
    undo.redo();
    QCOMPARE(buffer.text, QStringLiteral("abc"));
    QVERIFY(!undo.canRedo());
}

// Within one group the action registered last runs first.
void TestUndoManager::actionsRunInReverseOrder()
{
    UndoManager undo;
    QStringList order;
    undo.beginUndoGrouping();
    undo.registerUndo(this, [&order](TestUndoManager *) { order << QStringLiteral("first"); });
    undo.registerUndo(this, [&order](TestUndoManager *) { order << QStringLiteral("second"); });
    undo.endUndoGrouping();
    undo.undo();
    QCOMPARE(order, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

void TestUndoManager::undoRegistersRedoAndRedoRestores()
{
    UndoManager undo;
    Buffer buffer(&undo);
    // Assigned directly, so it leaves no step, and "hello" is the furthest that undo can go back.
    buffer.text = QStringLiteral("hello");
    // This edit and the next are made in the same event loop turn, yet each closes its own group
    // at the top level and so becomes a separate step.
    buffer.replace(0, 5, QStringLiteral("world"));
    buffer.insert(5, QStringLiteral("!"));
    QCOMPARE(buffer.text, QStringLiteral("world!"));

    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("world"));
    QVERIFY(undo.canRedo());
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("hello"));
    QVERIFY(!undo.canUndo());

    undo.redo();
    QCOMPARE(buffer.text, QStringLiteral("world"));
    undo.redo();
    QCOMPARE(buffer.text, QStringLiteral("world!"));
    QVERIFY(!undo.canRedo());
    // A step that has been redone can be undone again, so redo must have put an inverse back on
    // the undo stack.
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("world"));
}

void TestUndoManager::redoingKeepsRemainingRedoSteps()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    buffer.insert(1, QStringLiteral("b"));
    // After both undos the insertion of "a" is the next redo step, and that of "b" waits behind
    // it.
    undo.undo();
    undo.undo();
    QCOMPARE(buffer.text, QString());
    undo.redo(); // registers on the undo stack while redoing: must not clear the second redo step
    QCOMPARE(buffer.text, QStringLiteral("a"));
    QVERIFY(undo.canRedo());
    undo.redo();
    QCOMPARE(buffer.text, QStringLiteral("ab"));
}

void TestUndoManager::newRegistrationClearsRedo()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    undo.undo();
    QVERIFY(undo.canRedo());
    // A new edit outside undo and redo makes the undone step meaningless, so it has to be
    // discarded.
    buffer.insert(0, QStringLiteral("x"));
    QVERIFY(!undo.canRedo());
    undo.redo(); // nothing: the redo step is gone
    QCOMPARE(buffer.text, QStringLiteral("x"));
}

// Qt Test pairs this slot with emptyGroupsAreDropped() by the _data suffix and runs that test once
// for each row.
void TestUndoManager::emptyGroupsAreDropped_data()
{
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("disabled");
    QTest::newRow("empty group") << false << false;
    QTest::newRow("empty nested groups") << true << false;
    QTest::newRow("registration disabled inside group") << false << true;
}

void TestUndoManager::emptyGroupsAreDropped()
{
    QFETCH(bool, nested);
    QFETCH(bool, disabled);
    UndoManager undo;
    Buffer buffer(&undo);
    // Gives the stack one real step. If an empty group were kept on top of it, the single undo
    // below would be spent on that group and "a" would stay.
    buffer.insert(0, QStringLiteral("a"));

    if (disabled)
        undo.disableUndoRegistration();
    undo.beginUndoGrouping();
    if (nested) {
        undo.beginUndoGrouping();
        undo.endUndoGrouping();
    }
    if (disabled)
        buffer.insert(1, QStringLiteral("b"));
    undo.endUndoGrouping();
    if (disabled)
        undo.enableUndoRegistration();

    // The only step is the first insertion ("b", when inserted, was not recorded).
    undo.undo();
    // In the disabled row the text is "ab" before the undo. The recorded inverse deletes one
    // character at 0, which leaves "b".
    QCOMPARE(buffer.text, disabled ? QStringLiteral("b") : QString());
    QVERIFY(!undo.canUndo());
}

// Two disables need two enables. After the first enable registration is still off, so inserting
// "a" leaves no step and the final undo takes back only "b".
void TestUndoManager::disabledRegistrationIsCounted()
{
    UndoManager undo;
    Buffer buffer(&undo);
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    undo.enableUndoRegistration();
    QVERIFY(!undo.isUndoRegistrationEnabled());
    buffer.insert(0, QStringLiteral("a"));
    QVERIFY(!undo.canUndo());
    undo.enableUndoRegistration();
    QVERIFY(undo.isUndoRegistrationEnabled());
    buffer.insert(1, QStringLiteral("b"));
    QVERIFY(undo.canUndo());
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("a"));
}

void TestUndoManager::unbalancedEnableIsRefused()
{
    UndoManager undo;
    // The pattern has to be set up before the call that warns, and the test fails if no matching
    // warning appears.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("enableUndoRegistration")));
    undo.enableUndoRegistration();
    QVERIFY(undo.isUndoRegistrationEnabled());
    // The refused call must not bank an enable: one disable still disables.
    undo.disableUndoRegistration();
    QVERIFY(!undo.isUndoRegistrationEnabled());
}

void TestUndoManager::undoingAndRedoingFlags()
{
    UndoManager undo;
    QList<std::pair<bool, bool>> seen;
    // The action registers itself again each time it runs, so the undo creates a redo step and the
    // redo creates an undo step. It is a named std::function because the lambda has to refer to
    // itself, and it captures by reference, so these locals must outlive the calls below.
    const std::function<void(TestUndoManager *)> record = [&](TestUndoManager *target) {
        seen.append({undo.isUndoing(), undo.isRedoing()});
        undo.registerUndo(target, record);
    };
    undo.beginUndoGrouping();
    undo.registerUndo(this, record);
    undo.endUndoGrouping();
    undo.undo();
    undo.redo();
    QCOMPARE(seen.size(), 2);
    // Each pair holds isUndoing() and isRedoing() as seen from inside the action, first during the
    // undo and then during the redo.
    QCOMPARE(seen.at(0), std::make_pair(true, false));
    QCOMPARE(seen.at(1), std::make_pair(false, true));
    QVERIFY(!undo.isUndoing());
    QVERIFY(!undo.isRedoing());
}

// With exactly one group open, undo() closes it and takes it back at once, so the caller need not
// end it first.
void TestUndoManager::undoClosesSingleOpenGroup()
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Buffer buffer(&undo);
    undo.beginUndoGrouping();
    buffer.insert(0, QStringLiteral("a"));
    buffer.insert(1, QStringLiteral("b"));
    QVERIFY(undo.canUndo()); // the open group is what undo would take back
    undo.undo();
    QCOMPARE(undo.groupingLevel(), 0);
    QCOMPARE(buffer.text, QString());
}

// With two groups open undo() must refuse and leave both the text and the nesting level alone.
void TestUndoManager::undoRefusedWithNestedGroupsOpen()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    undo.beginUndoGrouping();
    undo.beginUndoGrouping();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nested undo groups")));
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("a"));
    QCOMPARE(undo.groupingLevel(), 2);
    // Both groups are empty when they close, so they leave no step and the next undo reaches the
    // insertion of "a".
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    undo.undo();
    QCOMPARE(buffer.text, QString());
}

// A surplus end must neither push the level below 0 nor damage the step already recorded.
void TestUndoManager::endWithoutOpenGroupIsHarmless()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("without an open undo group")));
    undo.endUndoGrouping();
    QCOMPARE(undo.groupingLevel(), 0);
    undo.undo();
    QCOMPARE(buffer.text, QString());
}

void TestUndoManager::removeAllActionsWithTarget()
{
    UndoManager undo;
    Buffer first(&undo);
    Buffer second(&undo);
    // Three steps are recorded, alternating between the targets, so that removing one target has
    // to pick out steps on both sides of the other's.
    first.insert(0, QStringLiteral("1"));
    second.insert(0, QStringLiteral("2"));
    first.insert(1, QStringLiteral("1"));
    undo.undo(); // first's last edit moves to redo
    QCOMPARE(first.text, QStringLiteral("1"));

    undo.removeAllActions(&first);
    QVERIFY(!undo.canRedo()); // its redo step was first's only action: gone

    undo.undo();
    QCOMPARE(second.text, QString());
    QVERIFY(!undo.canUndo()); // first's undo step is gone too
    // Removing actions only forgets them. The text that first already holds is not changed.
    QCOMPARE(first.text, QStringLiteral("1"));
}

// Clearing everything while a group is open must empty both stacks but keep the level at 1, so
// that the caller's matching end still finds its group.
void TestUndoManager::removeAllActionsKeepsOpenGroupsBalanced()
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    undo.undo();
    undo.beginUndoGrouping();
    buffer.insert(0, QStringLiteral("b"));
    undo.removeAllActions();
    QCOMPARE(undo.groupingLevel(), 1);
    QVERIFY(!undo.canUndo());
    QVERIFY(!undo.canRedo());
    undo.endUndoGrouping();
    QCOMPARE(undo.groupingLevel(), 0);
    QVERIFY(!undo.canUndo());
}

// The limit applies at once to steps already recorded, and again as new ones arrive, with the
// oldest step dropped first.
void TestUndoManager::levelsOfUndoDropOldestSteps()
{
    UndoManager undo;
    Buffer buffer(&undo);
    for (int i = 0; i < 4; ++i)
        buffer.insert(i, QString::number(i));
    // Of the four steps that built "0123", only those for 2 and 3 survive, so two undos stop at
    // "01".
    undo.setLevelsOfUndo(2);
    undo.undo();
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("01"));
    QVERIFY(!undo.canUndo());
    buffer.insert(2, QStringLiteral("x"));
    buffer.insert(3, QStringLiteral("y"));
    buffer.insert(4, QStringLiteral("z"));
    // Three more insertions exceed the limit by one, so the step for x is dropped. Undoing z and y
    // leaves "01x".
    undo.undo();
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("01x"));
    QVERIFY(!undo.canUndo());
}

void TestUndoManager::actionNamesAndMenuTitles()
{
    UndoManager undo;
    Buffer buffer(&undo);
    undo.beginUndoGrouping();
    buffer.insert(0, QStringLiteral("a"));
    // The edit's own group has already closed, so the name goes to the outer group that is still
    // open and labels the whole step.
    undo.setActionName(QStringLiteral("Typing"));
    undo.endUndoGrouping();
    QCOMPARE(undo.undoActionName(), QStringLiteral("Typing"));
    QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo Typing"));

    buffer.insert(1, QStringLiteral("b"));
    QCOMPARE(undo.undoActionName(), QString()); // a new step has no name of its own
    // No group is open here, so the name goes to the step recorded last, the insertion of "b".
    undo.setActionName(QStringLiteral("Paste"));
    QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo Paste"));
    undo.undo();
    // The name travels with its step: Paste has moved to the redo title, and the undo title falls
    // back to the step below.
    QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo Typing"));
    QCOMPARE(undo.redoMenuItemTitle(), QStringLiteral("Redo Paste"));
}

// Undo and redo each record a new inverse through replace(), which sets no name, so the manager
// itself has to carry the name across both moves.
void TestUndoManager::redoStepKeepsActionName()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    undo.setActionName(QStringLiteral("Cut"));
    undo.undo();
    undo.redo();
    QCOMPARE(undo.undoActionName(), QStringLiteral("Cut"));
}

void TestUndoManager::eventGroupClosesOnNextEventLoopTurn()
{
    UndoManager undo;
    int calls = 0;
    // No group is open, so with grouping by event the first registration opens one by itself and
    // the second joins it.
    undo.registerUndo(this, [&calls](TestUndoManager *) { ++calls; });
    undo.registerUndo(this, [&calls](TestUndoManager *) { ++calls; });
    QCOMPARE(undo.groupingLevel(), 1);
    // Waiting runs the event loop, which is what lets the manager close the group.
    QTRY_COMPARE_WITH_TIMEOUT(undo.groupingLevel(), 0, 5000);
    undo.registerUndo(this, [&calls](TestUndoManager *) { calls += 10; });
    QTRY_COMPARE_WITH_TIMEOUT(undo.groupingLevel(), 0, 5000);

    // The later turn is undone first and adds 10. The second undo runs both actions of the earlier
    // turn and adds 2.
    undo.undo();
    QCOMPARE(calls, 10);
    undo.undo();
    QCOMPARE(calls, 12); // both registrations of the first turn are one step
}

// With grouping by event off and no group open, the manager warns but still records the action as
// a step of its own and leaves no group open.
void TestUndoManager::registrationOutsideGroupWithoutEventGrouping()
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int calls = 0;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("outside an undo group")));
    undo.registerUndo(this, [&calls](TestUndoManager *) { ++calls; });
    QCOMPARE(undo.groupingLevel(), 0);
    QVERIFY(undo.canUndo());
    undo.undo();
    QCOMPARE(calls, 1);
}

// One group holds actions for two targets, one of which is destroyed before the undo. The total of
// 10, not 11, shows that only the living target's action ran.
void TestUndoManager::destroyedTargetIsSkipped()
{
    UndoManager undo;
    auto target = std::make_unique<QObject>();
    int calls = 0;
    undo.beginUndoGrouping();
    undo.registerUndo(target.get(), [&calls](QObject *) { ++calls; });
    undo.registerUndo(this, [&calls](TestUndoManager *) { calls += 10; });
    undo.endUndoGrouping();
    target.reset();
    undo.undo();
    QCOMPARE(calls, 10);
}

// The did signals append the buffer's text, which proves that they come after the change: empty
// after the undo, "a" after the redo.
void TestUndoManager::undoNotificationsInOrder()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    QStringList events;
    connect(&undo, &UndoManager::willUndoChange, this,
            [&] { events << QStringLiteral("willUndo"); });
    connect(&undo, &UndoManager::didUndoChange, this,
            [&] { events << QStringLiteral("didUndo:") + buffer.text; });
    connect(&undo, &UndoManager::willRedoChange, this,
            [&] { events << QStringLiteral("willRedo"); });
    connect(&undo, &UndoManager::didRedoChange, this,
            [&] { events << QStringLiteral("didRedo:") + buffer.text; });
    undo.undo();
    undo.redo();
    QCOMPARE(events, (QStringList{QStringLiteral("willUndo"), QStringLiteral("didUndo:"),
                                  QStringLiteral("willRedo"), QStringLiteral("didRedo:a")}));
}

void TestUndoManager::actionWithoutInverseLeavesNoRedo()
{
    UndoManager undo;
    int calls = 0;
    undo.beginUndoGrouping();
    undo.registerUndo(this, [&calls](TestUndoManager *) { ++calls; });
    undo.endUndoGrouping();
    undo.undo();
    QCOMPARE(calls, 1);
    QVERIFY(!undo.canRedo()); // the undo registered nothing: no empty redo step
    QCOMPARE(undo.groupingLevel(), 0);
}

void TestUndoManager::actionLeavingGroupOpenIsFolded()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    undo.beginUndoGrouping();
    // The stray group is open when the insertion registers its inverse, so that inverse lies one
    // level deeper than usual and must not be lost when the manager closes the group.
    undo.registerUndo(&buffer, [&undo](Buffer *b) {
        undo.beginUndoGrouping(); // never closed
        b->insert(0, QStringLiteral("x"));
    });
    undo.endUndoGrouping();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("left an undo group open")));
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("xa"));
    // The manager has closed the stray group itself. A level left above 0 would draw later
    // registrations into it.
    QCOMPARE(undo.groupingLevel(), 0);
    undo.redo(); // the inverse recorded inside the stray group is part of the redo step
    QCOMPARE(buffer.text, QStringLiteral("a"));
}

void TestUndoManager::undoFromInsideAnActionIsRefused()
{
    UndoManager undo;
    Buffer buffer(&undo);
    buffer.insert(0, QStringLiteral("a"));
    undo.beginUndoGrouping();
    // Calls undo() while the outer undo is still running. The outer call uses up this step, while
    // the nested one is refused with a warning and leaves the insertion of "a" on the stack.
    undo.registerUndo(this, [&undo](TestUndoManager *) { undo.undo(); });
    undo.endUndoGrouping();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("while an undo or redo is running")));
    undo.undo();
    QCOMPARE(buffer.text, QStringLiteral("a")); // the inner undo did not reach the first step
    QVERIFY(undo.canUndo());
}

// The event grouping test needs the event loop of the QCoreApplication that this macro creates. No
// display is required.
QTEST_GUILESS_MAIN(TestUndoManager)
#include "tst_undomanager.moc"
