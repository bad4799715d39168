/*
 * Checks how single edits are gathered into undo steps. A small document reports each edit to the
 * undo manager, either joining it to the current typing run or ending that run, and then registers
 * the inverse edit in a nested group. Undo and redo run those inverses through the same
 * replacement routine, which registers the opposite edit in turn. The report has to come before
 * the registration, because it decides which group the inverse lands in. One table test leaves the
 * document out and counts the actions that a single undo runs.
 */
#include "text/common/CoalescingUndoManager.h"

#include <QSignalSpy>
#include <QTest>

using ed::CoalescingUndoManager;
using textkit::TextRange;

namespace {

// Edits a string the way the editor's replacement routine does: coalesce or break, then register
// the inverse edit in a group of its own (nested in the typing group while one is open).
class Document : public QObject
{
public:
    // The manager is borrowed, not owned; the tests declare it before the document so that it
    // outlives it.
    explicit Document(CoalescingUndoManager *undo) : m_undo(undo) {}

    void replace(qsizetype from, qsizetype length, const QString &with, bool coalescing)
    {
        // Read before the text changes, since the inverse edit needs what was there.
        const QString old = text.mid(from, length);
        text.replace(from, length, with);
        // Measured in the new text: a deletion leaves an empty range at its start, while typing
        // "a" at 1 gives 1 to 2.
        const TextRange edited = TextRange::fromOffsets(from, from + with.size());
        // Inverse edits also come through here during undo and redo. They must leave the typing
        // state alone, or replaying a step would open or close groups in the middle of it.
        if (!m_undo->isUndoing() && !m_undo->isRedoing()) {
            if (coalescing)
                m_undo->coalesce(edited);
            else
                m_undo->breakCoalescing();
        }
        // Opened after the coalescing decision: with a typing group open this one nests inside it,
        // otherwise it becomes an undo step of its own.
        m_undo->beginUndoGrouping();
        // The inverse puts the old text back over the new. Typing "a" at 1 registers replace(1, 1,
        // "", false), and running that during an undo registers the insertion again, which becomes
        // the redo. The values are captured by copy, as they are used long after this call
        // returns.
        m_undo->registerUndo(
            this, [from, n = with.size(), old](Document *d) { d->replace(from, n, old, false); });
        m_undo->endUndoGrouping();
    }
    void type(qsizetype at, const QString &s) { replace(at, 0, s, true); }
    void backspace(qsizetype caret) { replace(caret - 1, 1, QString(), true); }
    void paste(qsizetype at, const QString &s) { replace(at, 0, s, false); }

    // Counts by undoing until nothing is left, so the document ends up in its starting state and
    // the undo stack is used up.
    int undoSteps()
    {
        int steps = 0;
        while (m_undo->canUndo()) {
            m_undo->undo();
            ++steps;
        }
        return steps;
    }

    // Public so that a test can set a starting text without registering an undo action for it.
    QString text;

private:
    CoalescingUndoManager *m_undo;
};

} // namespace

class TestCoalescingUndoManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshManager();
    void consecutiveTypingIsOneStep();
    void editAwayFromLastStartsNewGroup();
    void runRules_data();
    void runRules();
    void editsByKindAndPlace_data();
    void editsByKindAndPlace();
    void undoClosesOpenGroupFirst();
    void redoAfterCoalescedUndo();
    void pasteBetweenTypingSplitsSteps();
    void breakCoalescingWhenIdleCallsNothing();
    void startCoalescingTwiceOpensOneGroup();
};

void TestCoalescingUndoManager::freshManager()
{
    CoalescingUndoManager undo;
    // With grouping by event off, steps begin and end where groups are opened and closed in code,
    // not at turns of the event loop.
    QVERIFY(!undo.groupsByEvent());
    // Lists compare element by element, so the order of the modes is checked too.
    QCOMPARE(undo.runLoopModes(), (QStringList{QStringLiteral("kCFRunLoopDefaultMode"),
                                               QStringLiteral("kCFRunLoopCommonModes"),
                                               QStringLiteral("NSEventTrackingRunLoopMode"),
                                               QStringLiteral("NSModalPanelRunLoopMode")}));
    QVERIFY(!undo.isCoalescing());
    QVERIFY(!undo.lastRange());
    QCOMPARE(undo.groupingLevel(), 0);
}

void TestCoalescingUndoManager::consecutiveTypingIsOneStep()
{
    CoalescingUndoManager undo;
    Document doc(&undo);
    doc.type(0, QStringLiteral("a"));
    doc.type(1, QStringLiteral("b"));
    doc.type(2, QStringLiteral("c"));
    QCOMPARE(doc.text, QStringLiteral("abc"));
    QVERIFY(undo.isCoalescing());
    // Holds just the newest edit, 2 to 3, not the whole run from 0 to 3.
    QCOMPARE(undo.lastRange(), std::optional(TextRange::fromOffsets(2, 3)));
    // The nested group of each edit has closed again; the remaining level is the typing group,
    // still open for more.
    QCOMPARE(undo.groupingLevel(), 1);
    QVERIFY(undo.canUndo()); // the open typing group is what Undo takes back
    QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo"));

    undo.undo();
    QCOMPARE(doc.text, QString());
    QVERIFY(!undo.canUndo());
    // The three letters come back together, so the redo step keeps the grouping of the undo step.
    undo.redo();
    QCOMPARE(doc.text, QStringLiteral("abc"));
}

void TestCoalescingUndoManager::editAwayFromLastStartsNewGroup()
{
    CoalescingUndoManager undo;
    Document doc(&undo);
    doc.text = QStringLiteral("0123456789");
    doc.type(2, QStringLiteral("a"));
    doc.type(3, QStringLiteral("b"));
    // The last edit covered 3 to 4, so an insertion at 9 does not touch it and the first group
    // ends here.
    doc.type(9, QStringLiteral("c")); // away from the run
    QCOMPARE(doc.text, QStringLiteral("01ab23456c789"));
    // The newest group goes first, which keeps the offsets stored in the older inverses valid.
    undo.undo();
    QCOMPARE(doc.text, QStringLiteral("01ab23456789"));
    undo.undo();
    QCOMPARE(doc.text, QStringLiteral("0123456789"));
    QVERIFY(!undo.canUndo());
}

void TestCoalescingUndoManager::runRules_data()
{
    // Each row: a text, then two edits as (from, length, replacement); the number of undo steps.
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("from1");
    QTest::addColumn<int>("length1");
    QTest::addColumn<QString>("with1");
    // Offsets of the second edit refer to the text as the first edit left it.
    QTest::addColumn<int>("from2");
    QTest::addColumn<int>("length2");
    QTest::addColumn<QString>("with2");
    QTest::addColumn<int>("steps");

    // The first edit leaves 1 to 2 as the last range, and the second starts at 2, its end, which
    // still counts as touching.
    QTest::newRow("insert at end of previous")
        << QStringLiteral("xy") << 1 << 0 << QStringLiteral("a") << 2 << 0 << QStringLiteral("b")
        << 1;
    QTest::newRow("insert at same place as previous")
        << QStringLiteral("xy") << 1 << 0 << QStringLiteral("a") << 1 << 0 << QStringLiteral("b")
        << 1;
    // "abc" covers 1 to 4, so an insertion at 2 falls within it and joins.
    QTest::newRow("insert inside previous")
        << QStringLiteral("xy") << 1 << 0 << QStringLiteral("abc") << 2 << 0 << QStringLiteral("d")
        << 1;
    // Offset 0 lies before the last range, 1 to 2, even though the new letter ends up right beside
    // it.
    QTest::newRow("insert just before previous")
        << QStringLiteral("xy") << 1 << 0 << QStringLiteral("a") << 0 << 0 << QStringLiteral("b")
        << 2;
    // The last range is 0 to 1 and the insertion at 3 lies beyond its end.
    QTest::newRow("insert far after") << QStringLiteral("xyz") << 0 << 0 << QStringLiteral("a") << 3
                                      << 0 << QStringLiteral("b") << 2;
    // Deleting the "a" leaves an empty range at 1, the start of the last range, so both edits undo
    // together.
    QTest::newRow("backspace over last typed")
        << QStringLiteral("xy") << 1 << 0 << QStringLiteral("a") << 1 << 1 << QStringLiteral("")
        << 1;
    // The first deletion leaves an empty range at 2; the next one is at 1, before it. Judged by
    // range alone, a run of backspaces therefore splits, unlike in the table below that also gives
    // the kind of edit.
    QTest::newRow("second backspace breaks")
        << QStringLiteral("xyz") << 2 << 1 << QStringLiteral("") << 1 << 1 << QStringLiteral("")
        << 2;
    QTest::newRow("replace overlapping previous")
        << QStringLiteral("xyz") << 0 << 0 << QStringLiteral("abc") << 1 << 1 << QStringLiteral("Q")
        << 1;
}

void TestCoalescingUndoManager::runRules()
{
    QFETCH(QString, start);
    QFETCH(int, from1);
    QFETCH(int, length1);
    QFETCH(QString, with1);
    QFETCH(int, from2);
    QFETCH(int, length2);
    QFETCH(QString, with2);
    QFETCH(int, steps);

    CoalescingUndoManager undo;
    Document doc(&undo);
    doc.text = start;
    // Both edits ask to coalesce, so the place of the second alone decides whether there are one
    // or two steps.
    doc.replace(from1, length1, with1, true);
    doc.replace(from2, length2, with2, true);
    QCOMPARE(doc.undoSteps(), steps);
    // The count above has undone everything, so this proves that the inverses restore the text
    // exactly.
    QCOMPARE(doc.text, start);
}

namespace {

/// Ranges written "from-to", apart by blanks.
QList<TextRange> ranges(const QString &spec)
{
    // The second number is an end offset, not a length: "3-4" covers one character and "4-4" is an
    // empty range. "0-1 6-7" gives two ranges, one per caret.
    QList<TextRange> out;
    for (const QString &range : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QLatin1Char('-'));
        out << TextRange::fromOffsets(ends.first().toLongLong(), ends.last().toLongLong());
    }
    return out;
}

} // namespace

void TestCoalescingUndoManager::editsByKindAndPlace_data()
{
    // Two edits, each of a kind, with what it replaced (in the text before it) and where its new
    // text lies (in the text after it); whether the second joins the first's step.
    QTest::addColumn<bool>("firstDeletes");
    QTest::addColumn<QString>("firstReplaced");
    QTest::addColumn<QString>("firstInserted");
    QTest::addColumn<bool>("secondDeletes");
    QTest::addColumn<QString>("secondReplaced");
    QTest::addColumn<QString>("secondInserted");
    QTest::addColumn<bool>("joins");
    // The first text ends at 4 and the second edit replaces the empty range there, so it carries
    // straight on.
    QTest::newRow("typing on") << false << "3-3"
                               << "3-4" << false << "4-4"
                               << "4-5" << true;
    QTest::newRow("typing elsewhere") << false << "3-3"
                                      << "3-4" << false << "6-6"
                                      << "6-7" << false;
    // The replaced part, 4 to 6, lies within the typed 3 to 6, so the correction belongs to the
    // same step.
    QTest::newRow("typing over what was typed") << false << "3-3"
                                                << "3-6" << false << "4-6"
                                                << "4-5" << true;
    // Removing 4 to 5 leaves the caret at 4; the next deletion, 3 to 4, ends there and so joins.
    QTest::newRow("backspace after backspace") << true << "4-5"
                                               << "4-4" << true << "3-4"
                                               << "3-3" << true;
    // Forward deletion stays in place: the second one starts at 4, where the first left off.
    QTest::newRow("delete after delete") << true << "4-5"
                                         << "4-4" << true << "4-5"
                                         << "4-4" << true;
    // The places touch, but the kinds differ, and that alone starts a new step. The same pair
    // joins when just the range is given, as in "backspace over last typed".
    QTest::newRow("backspace after typing") << false << "3-3"
                                            << "3-4" << true << "3-4"
                                            << "3-3" << false;
    QTest::newRow("typing after backspace") << true << "3-4"
                                            << "3-3" << false << "3-3"
                                            << "3-4" << false;
    QTest::newRow("backspace elsewhere") << true << "4-5"
                                         << "4-4" << true << "1-2"
                                         << "1-1" << false;
    // The second caret's text lands at 6, not 5, because the insertion at the first caret moves it
    // along by one. Both carets then go on from the ends at 1 and 7.
    QTest::newRow("typing on at two carets") << false << "0-0 5-5"
                                             << "0-1 6-7" << false << "1-1 7-7"
                                             << "1-2 8-9" << true;
    // The first caret carries on at 1, but the second is at 9 instead of 7; one mismatch is enough
    // to split.
    QTest::newRow("typing on at one of two carets") << false << "0-0 5-5"
                                                    << "0-1 6-7" << false << "1-1 9-9"
                                                    << "1-2 10-11" << false;
    // The edit at 7 touches the second range, yet one range cannot continue two.
    QTest::newRow("two carets, then one") << false << "0-0 5-5"
                                          << "0-1 6-7" << false << "7-7"
                                          << "7-8" << false;
}

void TestCoalescingUndoManager::editsByKindAndPlace()
{
    QFETCH(bool, firstDeletes);
    QFETCH(QString, firstReplaced);
    QFETCH(QString, firstInserted);
    QFETCH(bool, secondDeletes);
    QFETCH(QString, secondReplaced);
    QFETCH(QString, secondInserted);
    QFETCH(bool, joins);
    using Kind = CoalescingUndoManager::EditKind;
    CoalescingUndoManager undo;
    QObject target;
    int undone = 0;
    // Keeps the document's order, coalescing first and then a nested group, but its action just
    // counts. It registers no inverse, so no redo can be tested with it.
    const auto edit = [&](bool deletes, const QString &replaced, const QString &inserted) {
        undo.coalesce(deletes ? Kind::Deletion : Kind::Typing, ranges(replaced), ranges(inserted));
        undo.beginUndoGrouping();
        undo.registerUndo(&target, [&undone](QObject *) { ++undone; });
        undo.endUndoGrouping();
    };
    edit(firstDeletes, firstReplaced, firstInserted);
    edit(secondDeletes, secondReplaced, secondInserted);
    // True in both cases, as an edit that does not join opens a typing group of its own.
    QVERIFY(undo.isCoalescing());
    // With several carets the last of the inserted ranges is remembered.
    QCOMPARE(undo.lastRange(), std::optional(ranges(secondInserted).last()));
    undo.undo();
    // One undo runs both actions if the edits share a step; otherwise it runs the second and
    // leaves the first to undo.
    QCOMPARE(undone, joins ? 2 : 1);
    QCOMPARE(undo.canUndo(), !joins);
}

void TestCoalescingUndoManager::undoClosesOpenGroupFirst()
{
    CoalescingUndoManager undo;
    Document doc(&undo);
    doc.type(0, QStringLiteral("a"));
    doc.type(1, QStringLiteral("b"));
    QVERIFY(undo.isCoalescing());
    // The typing group is still open at this point; undo has to close it before it can take it
    // back as a whole.
    undo.undo();
    QVERIFY(!undo.isCoalescing());
    QVERIFY(!undo.lastRange());
    QCOMPARE(undo.groupingLevel(), 0);
    QCOMPARE(doc.text, QString());

    // Typing after the undo starts a fresh group; the redo step is gone.
    doc.type(0, QStringLiteral("z"));
    QVERIFY(!undo.canRedo());
    QCOMPARE(doc.undoSteps(), 1);
}

void TestCoalescingUndoManager::redoAfterCoalescedUndo()
{
    CoalescingUndoManager undo;
    Document doc(&undo);
    doc.type(0, QStringLiteral("a"));
    doc.type(1, QStringLiteral("b"));
    undo.undo();
    undo.redo();
    QCOMPARE(doc.text, QStringLiteral("ab"));
    // Redo registers the inverse without touching the typing state.
    QVERIFY(!undo.isCoalescing());
    // Works because the redo ran the edits through the document again, which registered fresh
    // inverses.
    undo.undo();
    QCOMPARE(doc.text, QString());
}

void TestCoalescingUndoManager::pasteBetweenTypingSplitsSteps()
{
    CoalescingUndoManager undo;
    Document doc(&undo);
    doc.type(0, QStringLiteral("a"));
    doc.type(1, QStringLiteral("b"));
    // Ends the typing run, so the paste is registered at the top level as its own step.
    doc.paste(2, QStringLiteral("PASTE"));
    // Offset 7 is the 2 typed letters plus the 5 pasted ones. It touches the paste but cannot join
    // it, as no typing group is open any more.
    doc.type(7, QStringLiteral("c"));
    doc.type(8, QStringLiteral("d"));
    QCOMPARE(doc.text, QStringLiteral("abPASTEcd"));
    undo.undo();
    QCOMPARE(doc.text, QStringLiteral("abPASTE"));
    undo.undo();
    QCOMPARE(doc.text, QStringLiteral("ab"));
    undo.undo();
    QCOMPARE(doc.text, QString());
    QVERIFY(!undo.canUndo());
}

void TestCoalescingUndoManager::breakCoalescingWhenIdleCallsNothing()
{
    CoalescingUndoManager undo;
    // Both spies are attached before the call, since a spy records just what is emitted after it
    // is made.
    QSignalSpy closes(&undo, &platform::UndoManager::didCloseUndoGroup);
    QSignalSpy checkpoints(&undo, &platform::UndoManager::checkpoint);
    undo.breakCoalescing();
    QCOMPARE(closes.count(), 0);
    QCOMPARE(checkpoints.count(), 0);
    QCOMPARE(undo.groupingLevel(), 0);
}

void TestCoalescingUndoManager::startCoalescingTwiceOpensOneGroup()
{
    CoalescingUndoManager undo;
    QSignalSpy opens(&undo, &platform::UndoManager::didOpenUndoGroup);
    undo.startCoalescing();
    undo.startCoalescing();
    QCOMPARE(opens.count(), 1);
    QCOMPARE(undo.groupingLevel(), 1);
    // Opening a group by hand records no edit, so there is no last range yet.
    QVERIFY(!undo.lastRange());
    // A single break is enough to return to level 0, which confirms that the second start did not
    // nest.
    undo.breakCoalescing();
    QCOMPARE(undo.groupingLevel(), 0);
}

QTEST_GUILESS_MAIN(TestCoalescingUndoManager)
#include "tst_coalescingundomanager.moc"
