/*
 * Checks the kill ring through its public calls, with a new ring in every test so that no state
 * carries over. Calls to `kill` fill the slots, and `index` and `buffer` then show which slot was
 * written and how texts were joined. The last delete action links one kill to the next: the same
 * action again stays in its slot, while another action, or a reset in between, moves on to the
 * next.
 */
#include "text/editor/YankingManager.h"

#include <QtTest>

using editor::YankingManager;
using Action = YankingManager::DeleteAction;

// Test data columns carry values as metatypes, so the enum has to be declared as one, at global
// scope, before `addColumn` and `QFETCH` use it.
Q_DECLARE_METATYPE(YankingManager::DeleteAction)

class TestYankingManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringSize_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("slots");
        // Zero and negative sizes still give one slot, so a kill has somewhere to go.
        QTest::newRow("absent key reads as zero") << qint64(0) << 1;
        QTest::newRow("negative size") << qint64(-4) << 1;
        QTest::newRow("three slots") << qint64(3) << 3;
    }
    void ringSize()
    {
        QFETCH(qint64, stored);
        QFETCH(int, slots);
        YankingManager ring(stored);
        QCOMPARE(ring.buffer().size(), slots);
        QCOMPARE(ring.index(), 0);
        QCOMPARE(ring.isYanking(), false);
        QVERIFY(!ring.lastDeleteAction().has_value());
        for (const QString &slot : ring.buffer())
            QVERIFY(slot.isEmpty());
    }

    void accumulation_data()
    {
        QTest::addColumn<YankingManager::DeleteAction>("action");
        QTest::addColumn<QString>("expected");
        // The text joins on the side where it stood in the document: killing "abc" backward and
        // then "x" before it gives "xabc".
        QTest::newRow("backward word kills prepend")
            << Action::DeleteWordBackward << QStringLiteral("xabc");
        QTest::newRow("forward word kills append")
            << Action::DeleteWordForward << QStringLiteral("abcx");
        QTest::newRow("to end of line appends")
            << Action::DeleteToEndOfLine << QStringLiteral("abcx");
        QTest::newRow("to beginning of paragraph prepends")
            << Action::DeleteToBeginningOfParagraph << QStringLiteral("xabc");
        QTest::newRow("plain delete replaces") << Action::Delete << QStringLiteral("x");
    }
    void accumulation()
    {
        QFETCH(YankingManager::DeleteAction, action);
        QFETCH(QString, expected);
        YankingManager ring(3);
        ring.kill(action, QStringLiteral("abc"));
        ring.kill(action, QStringLiteral("x"));
        // Still 1 after two kills, since repeating the action does not advance the ring, not even
        // for the plain delete that overwrites.
        QCOMPARE(ring.index(), 1);
        QCOMPARE(ring.buffer().at(1), expected);
    }

    void firstKillGoesToSlotOneOrZero()
    {
        YankingManager three(3);
        three.kill(Action::Delete, QStringLiteral("a"));
        QCOMPARE(three.index(), 1);
        // With a single slot the step from 0 wraps straight back to 0.
        YankingManager one(0);
        one.kill(Action::Delete, QStringLiteral("a"));
        QCOMPARE(one.index(), 0);
        QCOMPARE(one.buffer().at(0), QStringLiteral("a"));
    }

    void fourthKillReusesFirstSlot()
    {
        YankingManager ring(3);
        ring.kill(Action::DeleteWordForward, QStringLiteral("one"));
        ring.kill(Action::DeleteWordBackward, QStringLiteral("two"));
        ring.kill(Action::DeleteWordForward, QStringLiteral("three"));
        QCOMPARE(ring.index(), 0);
        // The kills went to slots 1, 2 and then 0, so the buffer's order is not the order of the
        // kills.
        QCOMPARE(ring.buffer(), QStringList({QStringLiteral("three"), QStringLiteral("one"),
                                             QStringLiteral("two")}));
        // This appends just as a forward word kill does, yet it is a different action, so it takes
        // slot 1 and overwrites "one" instead of extending "three".
        ring.kill(Action::DeleteToEndOfLine, QStringLiteral("four"));
        QCOMPARE(ring.index(), 1);
        QCOMPARE(ring.buffer().at(1), QStringLiteral("four"));
    }

    void resetStartsANewSlot()
    {
        YankingManager ring(4);
        ring.kill(Action::DeleteWordForward, QStringLiteral("a"));
        ring.setYanking(true);
        ring.resetAfterTextChange();
        QCOMPARE(ring.isYanking(), false);
        QVERIFY(!ring.lastDeleteAction().has_value());
        // The same action as before the reset would otherwise have made "ab" in slot 1.
        ring.kill(Action::DeleteWordForward, QStringLiteral("b"));
        QCOMPARE(ring.index(), 2);
        QCOMPARE(ring.buffer().at(1), QStringLiteral("a"));
        QCOMPARE(ring.buffer().at(2), QStringLiteral("b"));
    }
};

QTEST_GUILESS_MAIN(TestYankingManager)
#include "tst_yankingmanager.moc"
