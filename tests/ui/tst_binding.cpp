/*
 * Exercises the chain from a State through a Binding to its subscribers. Writes made through a
 * binding must reach the state, and changes to the state must reach whoever subscribed through the
 * binding. Further tests build bindings by projecting a field, by wrapping an optional text, from
 * a constant and from a hand-written getter, setter and subscribe function. The rest cover how
 * subscriptions end, and a line edit wired in both directions.
 */
#include "platform/foundation/Publisher.h"
#include "platform/ui/Binding.h"

#include <QLineEdit>
#include <QTest>

#include <memory>
#include <optional>

using namespace platform;
using namespace platform::ui;

namespace {

// The defaulted comparison covers all three fields, so comparing whole items also shows that a
// write to one field left the others alone.
struct Item
{
    QString name;
    std::optional<QString> prefix;
    int width = 4;
    bool operator==(const Item &) const = default;
};

} // namespace

class TestBinding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateBindingReadsWritesAndNotifies();
    void settingEqualValueDoesNotNotify();
    void fieldProjectionWritesBackWholeValue();
    void textOrEmpty_data();
    void textOrEmpty();
    void constantIgnoresWrites();
    void getterSetterPairWithPublisher();
    void defaultBindingIsInert();
    void subscriptionEndsWithOwner();
    void subscriptionCancelStopsDelivery();
    void publisherSubscriberMayCancelDuringDelivery();
    void lineEditFollowsBinding();
};

void TestBinding::stateBindingReadsWritesAndNotifies()
{
    State<int> state(1);
    Binding<int> binding = state.binding();
    QList<int> seen;
    Subscription subscription = binding.onChange([&seen](const int &value) { seen << value; });
    QCOMPARE(binding.get(), 1);
    // One write goes through the binding and the next through the state. Each must be visible from
    // the other side and reported once, which gives 2 and then 3.
    binding.set(2);
    QCOMPARE(state.value(), 2);
    state.set(3);
    QCOMPARE(binding(), 3);
    QCOMPARE(seen, (QList<int>{2, 3}));
}

void TestBinding::settingEqualValueDoesNotNotify()
{
    State<QString> state(QStringLiteral("same"));
    int changes = 0;
    Subscription subscription = state.onChange([&changes](const QString &) { ++changes; });
    // The state already holds this text, so the write must not notify; the different text after it
    // raises the count to 1.
    state.binding().set(QStringLiteral("same"));
    QCOMPARE(changes, 0);
    state.binding().set(QStringLiteral("other"));
    QCOMPARE(changes, 1);
}

void TestBinding::fieldProjectionWritesBackWholeValue()
{
    State<Item> state(Item{QStringLiteral("Default"), std::nullopt, 4});
    Binding<QString> name = state.binding().field(&Item::name);
    Binding<int> width = state.binding().field(&Item::width);
    QList<QString> names;
    // Subscribes to the name only, yet the later write to width is reported too. The list thus
    // gets "Renamed" twice, once for each write.
    Subscription subscription = name.onChange([&names](const QString &value) { names << value; });
    name.set(QStringLiteral("Renamed"));
    width.set(2);
    QCOMPARE(state.value(), (Item{QStringLiteral("Renamed"), std::nullopt, 2}));
    QCOMPARE(name.get(), QStringLiteral("Renamed"));
    // The projection reports every change of the whole value, with its own part.
    QCOMPARE(names, (QList<QString>{QStringLiteral("Renamed"), QStringLiteral("Renamed")}));
}

// Each row gives the stored prefix, the mode and the text to write, then the text expected before
// the write and the prefix expected after it.
void TestBinding::textOrEmpty_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("emptyIsAbsent");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shownBefore");
    QTest::addColumn<std::optional<QString>>("storedAfter");
    QTest::newRow("absent shows empty, text stored")
        << std::optional<QString>() << false << QStringLiteral("<g>") << QString()
        << std::optional<QString>(QStringLiteral("<g>"));
    QTest::newRow("present shows text")
        << std::optional<QString>(QStringLiteral("a")) << false << QStringLiteral("b")
        << QStringLiteral("a") << std::optional<QString>(QStringLiteral("b"));
    // An optional that holds an empty string differs from one that holds nothing. This row and the
    // next write the same empty text and differ only in emptyIsAbsent, which decides between the
    // two results.
    QTest::newRow("empty kept as empty text")
        << std::optional<QString>(QStringLiteral("a")) << false << QString() << QStringLiteral("a")
        << std::optional<QString>(QString());
    QTest::newRow("empty stored as absent")
        << std::optional<QString>(QStringLiteral("a")) << true << QString() << QStringLiteral("a")
        << std::optional<QString>();
}

void TestBinding::textOrEmpty()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, emptyIsAbsent);
    QFETCH(QString, written);
    QFETCH(QString, shownBefore);
    QFETCH(std::optional<QString>, storedAfter);
    State<Item> state(Item{QStringLiteral("n"), stored, 4});
    // The ui:: qualifier is needed because the test slot has the same name and would hide the free
    // function inside this class.
    Binding<QString> text = ui::textOrEmpty(state.binding().field(&Item::prefix), emptyIsAbsent);
    QCOMPARE(text.get(), shownBefore);
    text.set(written);
    QCOMPARE(state.value().prefix, storedAfter);
}

void TestBinding::constantIgnoresWrites()
{
    Binding<int> constant = Binding<int>::constant(7);
    QVERIFY(constant.isReadOnly());
    constant.set(8);
    QCOMPARE(constant.get(), 7);
    // A constant never changes, so subscribing to it has to give back an inactive subscription.
    QVERIFY(!constant.onChange([](const int &) {}).isActive());
    // A projection of a read-only binding stays read-only.
    QVERIFY(Binding<Item>::constant(Item{}).field(&Item::width).isReadOnly());
}

void TestBinding::getterSetterPairWithPublisher()
{
    // The lambdas below copy these shared pointers, so the value and the publisher live as long as
    // the binding that uses them.
    auto stored = std::make_shared<int>(0);
    auto changed = std::make_shared<Publisher<int>>();
    Binding<int> binding([stored] { return *stored; },
                         [stored, changed](const int &value) {
                             *stored = value;
                             // Sent after the value is stored, so a subscriber that reads the
                             // binding in its callback gets the new value.
                             changed->send(value);
                         },
                         [changed](std::function<void(const int &)> callback) {
                             return changed->subscribe(std::move(callback));
                         });
    // Starts at -1, which is neither the initial 0 nor the written 5, so a callback that never ran
    // would show.
    int last = -1;
    Subscription subscription = binding.onChange([&last](const int &value) { last = value; });
    binding.set(5);
    QCOMPARE(*stored, 5);
    QCOMPARE(last, 5);
}

void TestBinding::defaultBindingIsInert()
{
    // Without a source the binding reads as a default-constructed value and drops writes.
    Binding<QString> none;
    QCOMPARE(none.get(), QString());
    none.set(QStringLiteral("ignored"));
    QVERIFY(none.isReadOnly());
}

void TestBinding::subscriptionEndsWithOwner()
{
    State<int> state(0);
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    state.binding().onChange(owner.get(), [&calls](const int &) { ++calls; });
    state.set(1);
    QCOMPARE(calls, 1);
    // Destroying the owner must end the subscription without an explicit cancel. The second set
    // then leaves the count at 1.
    owner.reset();
    state.set(2);
    QCOMPARE(calls, 1);
}

void TestBinding::subscriptionCancelStopsDelivery()
{
    Publisher<int> publisher;
    int calls = 0;
    Subscription subscription = publisher.subscribe([&calls](const int &) { ++calls; });
    QCOMPARE(publisher.subscriberCount(), 1);
    publisher.send(1);
    subscription.cancel();
    publisher.send(2);
    QCOMPARE(calls, 1);
    QCOMPARE(publisher.subscriberCount(), 0);
    // A subscription may outlive its publisher.
    Subscription late;
    {
        // The inner scope destroys the publisher while the subscription is still held, so the
        // cancel after it must cope with a publisher that is gone.
        Publisher<int> shortLived;
        late = shortLived.subscribe([](const int &) {});
    }
    late.cancel();
}

void TestBinding::publisherSubscriberMayCancelDuringDelivery()
{
    Publisher<int> publisher;
    QList<QString> calls;
    // Declared before the first subscription because that callback captures it by reference. It is
    // filled in only afterwards, which makes "second" the later subscriber.
    Subscription second;
    Subscription first = publisher.subscribe([&](const int &) {
        calls << QStringLiteral("first");
        second.cancel();
    });
    second = publisher.subscribe([&](const int &) { calls << QStringLiteral("second"); });
    // The first callback cancels the second while this send is under way, so the second must be
    // skipped within the same delivery and not just from the next one on.
    publisher.send(1);
    QCOMPARE(calls, QList<QString>{QStringLiteral("first")});
}

void TestBinding::lineEditFollowsBinding()
{
    // How a view uses a binding: show the value, write edits back, follow outside changes.
    State<Item> state(Item{QStringLiteral("Default"), std::nullopt, 4});
    const Binding<QString> name = state.binding().field(&Item::name);
    QLineEdit edit;
    edit.setText(name.get());
    name.onChange(&edit, [&edit](const QString &value) {
        // While the user types, the edit already shows the value that comes back from the state.
        // Calling setText then would move the cursor to the end and clear the undo history.
        if (edit.text() != value)
            edit.setText(value);
    });
    // textEdited fires for user input but not for setText, so a change that comes from outside is
    // not written back to the state.
    connect(&edit, &QLineEdit::textEdited, &edit, [name](const QString &text) { name.set(text); });

    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // With the old text selected, the first key replaces it. Each key then writes to the state,
    // from "M" up to "Mine".
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("Mine"));
    QCOMPARE(state.value().name, QStringLiteral("Mine"));
    state.set(Item{QStringLiteral("Outside"), std::nullopt, 4});
    QCOMPARE(edit.text(), QStringLiteral("Outside"));
}

QTEST_MAIN(TestBinding)
#include "tst_binding.moc"
