/*
 * Drives channels from both ends: values go in through a sender and its copies, and come out
 * through blocking next(), polling tryNext() or consume() callbacks on the context's thread. Much
 * of it pins down how a channel ends. A finish leaves buffered values to be drained, a cancel
 * drops them, and losing the last handle on either side also terminates the channel, with the
 * termination handler run just once.
 */
#include "platform/foundation/Channel.h"
#include "platform/foundation/Executor.h"

#include <QTest>
#include <QThread>

#include <atomic>

using namespace platform;
using namespace std::chrono_literals;

class TestChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesArriveInOrderThenEnd();
    void blockingNextWaitsForProducer();
    void manyProducersLoseNothing();
    void consumeDeliversOnContextThreadWithoutBlocking();
    void consumeOutlivesDroppedHandle();
    void destroyingConsumerContextCancels();
    void terminationRunsOnce_data();
    void terminationRunsOnce();
    void sendAfterTerminationIsRefused();
    void cancelWakesBlockedConsumer();
};

void TestChannel::valuesArriveInOrderThenEnd()
{
    auto [channel, sender] = Channel<int>::create();
    for (int i = 0; i < 5; ++i)
        QVERIFY(sender.send(i));
    sender.finish();
    QVERIFY(!channel.isFinished()); // finished but not drained
    for (int i = 0; i < 5; ++i)
        QCOMPARE(channel.next(), std::optional<int>(i));
    // An empty optional marks the end of the stream, and the channel counts as finished only now
    // that the buffer is drained.
    QCOMPARE(channel.next(), std::nullopt);
    QVERIFY(channel.isFinished());
}

void TestChannel::blockingNextWaitsForProducer()
{
    auto [channel, sender] = Channel<QString>::create();
    Task<QStringList> consumer = runAsync([channel] {
        QStringList received;
        while (auto value = channel.next())
            received << *value;
        return received;
    });
    // An open but empty channel must make next() block. If it returned an empty optional instead,
    // the loop would take that for the end and the consumer would finish early.
    QVERIFY(!consumer.waitFor(20ms).has_value());
    sender.send(QStringLiteral("a"));
    sender.send(QStringLiteral("b"));
    sender.finish();
    const auto received = consumer.waitFor(5s);
    QVERIFY(received.has_value());
    QCOMPARE(received->value(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

void TestChannel::manyProducersLoseNothing()
{
    auto [channel, sender] = Channel<int>::create();
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    QList<Task<void>> producing;
    for (int p = 0; p < producers; ++p) {
        producing << runAsync([sender, p] {
            // Each value encodes its producer: item 203 of producer 2 is 2 * 500 + 203 = 1203, and
            // 1203 / 500 gives back 2.
            for (int i = 0; i < perProducer; ++i)
                sender.send(p * perProducer + i);
        });
    }
    // All producers must be done before finish(), because sends after it are refused and those
    // values would be missing from the count.
    QVERIFY(whenAll(producing).waitFor(10s).has_value());
    sender.finish();
    QList<int> lastPerProducer(producers, -1);
    int count = 0;
    // Everything has been sent by now, so an empty answer from the non-blocking tryNext() means
    // drained and not merely late.
    while (auto value = channel.tryNext()) {
        const int p = *value / perProducer;
        QVERIFY(*value > lastPerProducer[p]); // per-producer order kept
        lastPerProducer[p] = *value;
        ++count;
    }
    QCOMPARE(count, producers * perProducer);
}

void TestChannel::consumeDeliversOnContextThreadWithoutBlocking()
{
    auto [channel, sender] = Channel<int>::create();
    QObject context;
    QList<int> received;
    bool ended = false;
    bool wrongThread = false;
    channel.consume(
        &context,
        [&](const int &value) {
            // Accumulated with |= so that a single call on the wrong thread is not overwritten by
            // later good ones.
            wrongThread |= QThread::currentThread() != context.thread();
            received << value;
        },
        [&] { ended = true; });
    // Sent from a worker while the GUI thread keeps running its loop.
    runAsync([sender] {
        for (int i = 0; i < 100; ++i)
            sender.send(i);
        sender.finish();
    });
    // The end callback must come after the last value, which is why the size can be checked as
    // soon as ended is set.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
    QCOMPARE(received.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(received[i], i);
    QVERIFY(!wrongThread);
}

void TestChannel::consumeOutlivesDroppedHandle()
{
    QObject context;
    QList<int> received;
    // Kept outside the inner scope so that only the consumer handle is dropped there; losing the
    // last sender would end the channel as well.
    ChannelSender<int> sender;
    {
        auto [channel, s] = Channel<int>::create();
        sender = s;
        channel.consume(&context, [&](const int &value) { received << value; });
    }
    QVERIFY(sender.send(1));
    QTRY_COMPARE_WITH_TIMEOUT(received, QList<int>{1}, 5000);
    QVERIFY(!sender.isTerminated());
}

void TestChannel::destroyingConsumerContextCancels()
{
    auto [channel, sender] = Channel<int>::create();
    bool terminated = false;
    sender.onTermination([&terminated] { terminated = true; });
    auto *context = new QObject;
    int received = 0;
    channel.consume(context, [&received](const int &) { ++received; });
    // Drops the test's own handle, so the context is all that keeps consumption going.
    channel = Channel<int>();
    // The loop gets no turn between this send and the deletion, so the value is still undelivered
    // when the context dies. The later processEvents() would expose a stray delivery.
    sender.send(1);
    delete context;
    QVERIFY(terminated);
    QVERIFY(!sender.send(2));
    QCoreApplication::processEvents();
    QCOMPARE(received, 0);
}

void TestChannel::terminationRunsOnce_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("producer finishes") << QStringLiteral("finish");
    QTest::newRow("consumer cancels") << QStringLiteral("cancel");
    QTest::newRow("consumer handle dropped") << QStringLiteral("drop consumer");
    QTest::newRow("last sender dropped") << QStringLiteral("drop sender");
}

void TestChannel::terminationRunsOnce()
{
    QFETCH(QString, cause);
    auto created = Channel<int>::create();
    std::optional<Channel<int>> channel = created.first;
    std::optional<ChannelSender<int>> sender = created.second;
    // The pair still holds a copy of each handle. Unless it is cleared, the resets below would not
    // drop the last one and nothing would terminate.
    created = {};
    int terminations = 0;
    sender->onTermination([&terminations] { ++terminations; });
    // One value stays in the buffer to tell the causes apart: it survives a finish or a lost
    // sender, but not a cancel.
    sender->send(1);
    if (cause == QLatin1String("finish")) {
        sender->finish();
        sender->finish();
        QCOMPARE(channel->next(), std::optional<int>(1)); // buffered values survive a finish
    } else if (cause == QLatin1String("cancel")) {
        channel->cancel();
        channel->cancel();
        QCOMPARE(channel->next(), std::nullopt); // a cancel drops the buffer
    } else if (cause == QLatin1String("drop consumer")) {
        channel.reset();
        QVERIFY(sender->isTerminated());
    } else {
        // Losing the last sender acts like a finish: the buffered value comes first, then the end.
        sender.reset();
        QCOMPARE(channel->next(), std::optional<int>(1));
        QCOMPARE(channel->next(), std::nullopt);
    }
    QCOMPARE(terminations, 1);
    // Dropping the remaining handles must not run the handler a second time.
    channel.reset();
    sender.reset();
    QCOMPARE(terminations, 1);

    // A handler installed after termination runs at once.
    auto [c2, s2] = Channel<int>::create();
    s2.finish();
    bool late = false;
    s2.onTermination([&late] { late = true; });
    QVERIFY(late);
}

void TestChannel::sendAfterTerminationIsRefused()
{
    auto [channel, sender] = Channel<int>::create();
    sender.finish();
    QVERIFY(!sender.send(1));
    QCOMPARE(channel.next(), std::nullopt);
    // A default sender belongs to no channel, so its send must simply report failure.
    QVERIFY(!ChannelSender<int>().send(1));
}

void TestChannel::cancelWakesBlockedConsumer()
{
    auto [channel, sender] = Channel<int>::create();
    std::atomic<bool> waiting{false};
    Task<bool> consumer = runAsync([channel, &waiting] {
        // Set just before next(), so the cancel may arrive shortly before the consumer blocks or
        // while it is blocked. Either way next() must return empty.
        waiting = true;
        return channel.next().has_value();
    });
    QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 5000);
    channel.cancel();
    const auto result = consumer.waitFor(5s);
    QVERIFY(result.has_value());
    QCOMPARE(result->value(), false);
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
