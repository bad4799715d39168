/*
 * Checks how a delegate proxy answers a text view's calls from a client and a list of plugins, and
 * which defaults it gives without them. The tests attach a client with setSource and plugins with
 * setPlugins, call the delegate methods directly with a null view, and compare the results with
 * what the helpers recorded. Completion requests run later from the event loop, so their tests
 * wait for the outcome. Two tests leave the proxy aside and check the completion list itself: how
 * it treats the views of its items and how it holds its delegate.
 */
#include "text/editor/EdCompletion.h"
#include "text/editor/EdPlugin.h"
#include "text/editor/EdTextViewDelegate.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include "EdLabelCompletionItem.h"

using namespace editor;
using textkit::TextLocation;
using textkit::TextRange;

namespace {
struct Client : EdTextViewDelegate
{
    // The answer given to each change request; a test sets it to false to play a client that
    // refuses.
    bool consent = true;
    int consentAsked = 0;
    // Will and did calls share one list, each with the new text behind it, such as "will a" and
    // "did b".
    QStringList calls;
    bool shouldChangeText(EdTextView *, const TextRange &, const std::optional<QString> &) override
    {
        ++consentAsked;
        return consent;
    }
    void willChangeText(EdTextView *, const TextRange &, const QString &s) override
    {
        calls << QStringLiteral("will ") + s;
    }
    void didChangeText(EdTextView *, const TextRange &, const QString &s) override
    {
        calls << QStringLiteral("did ") + s;
    }
};

// Refuses only when answer is false; with true it makes a plugin that agrees. The handler keeps
// the bare pointer asked, so the counter has to outlive the returned events.
std::shared_ptr<EdPluginEvents> eventsRefusing(bool answer, int *asked)
{
    auto events = std::make_shared<EdPluginEvents>();
    events->shouldChangeText([answer, asked](const TextRange &, const std::optional<QString> &) {
        ++*asked;
        return answer;
    });
    return events;
}

using edtest::LabelItem;

/// Answers completion requests later, with one item per request, as a real source would.
struct CompletingClient : EdTextViewDelegate
{
    int asked = 0;
    // Makes the client reply again with no value right after its real answer, to check that the
    // proxy passes on just the first.
    bool answerTwice = false;
    // The list handed out last, kept for comparison only. Whoever asked for it deletes it, so this
    // pointer may dangle afterwards.
    EdCompletionViewController *ownList = nullptr;
    void completionItems(EdTextView *, TextLocation at,
                         std::function<void(std::optional<EdCompletionItems>)> reply) override
    {
        ++asked;
        // The timer fires after this call has returned, so location, reply and flag are copied
        // into the lambda. It does not capture the client, which may therefore be gone by then.
        QTimer::singleShot(0, [at, reply, twice = answerTwice] {
            reply(EdCompletionItems{
                std::make_shared<LabelItem>(QStringLiteral("item at %1").arg(at.offset))});
            if (twice)
                reply(std::nullopt);
        });
    }
    EdCompletionViewControllerProtocol *completionViewController(EdTextView *) override
    {
        ownList = new EdCompletionViewController;
        return ownList;
    }
};

// Does nothing on purpose: the test that uses it looks only at when the list stops pointing to it.
struct ListDelegate : EdCompletionViewControllerDelegate
{
    void completionViewController(EdCompletionViewControllerProtocol *,
                                  const std::shared_ptr<EdCompletionItem> &,
                                  EdTextMovement) override
    {
    }
    void completionViewControllerCancel(EdCompletionViewControllerProtocol *) override {}
};

// Numbers the actions from 0, so "T" with 3 items gives T0, T1 and T2. The menu has no parent, and
// with 0 items it is a real menu without actions, not a null one.
QMenu *menuWith(const QString &title, int items)
{
    auto *menu = new QMenu(title);
    for (int i = 0; i < items; ++i)
        menu->addAction(title + QString::number(i));
    return menu;
}
} // namespace

class TestEdDelegateProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsWithoutClientOrPlugins()
    {
        EdTextViewDelegateProxy proxy;
        QCOMPARE(proxy.source(), nullptr);
        // With nobody to ask, a change is allowed.
        QVERIFY(proxy.shouldChangeText(nullptr, TextRange(), QStringLiteral("x")));
        QMenu given;
        // Without a client the view's own menu shows.
        QCOMPARE(proxy.menu(nullptr, &given, nullptr, TextLocation()), &given);
        QCOMPARE(proxy.clickedOnLink(nullptr, QVariant(), TextLocation()), false);
        QCOMPARE(proxy.shouldAllowInteractionWith(nullptr, QVariant(), TextLocation()), true);
        QCOMPARE(proxy.insertionPointIndicator(nullptr, QRectF(0, 0, 2, 10)), nullptr);
        QVERIFY(!proxy.immediateCompletionItems(nullptr, TextLocation()).has_value());
        // The caller owns the returned list, hence the unique_ptr. It comes without items and
        // without a delegate, ready for the view to set up.
        std::unique_ptr<EdCompletionViewControllerProtocol> list(
            proxy.completionViewController(nullptr));
        QVERIFY(dynamic_cast<EdCompletionViewController *>(list.get()));
        QVERIFY(list->items().isEmpty());
        QCOMPARE(list->delegate(), nullptr);
        std::unique_ptr<EdCompletionViewControllerProtocol> another(
            proxy.completionViewController(nullptr));
        // The first list is still alive here, so different addresses prove that each of the two
        // calls made a list of its own.
        QVERIFY(another.get() != list.get());
    }

    // The value -1 stands for a reply without a value, which is not the same as a reply with an
    // empty list.
    void completionItemsAreAnsweredLater_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("answerTwice");
        QTest::addColumn<int>("expectedItems"); // -1: none
        QTest::newRow("no client: none") << false << false << -1;
        QTest::newRow("client answers") << true << false << 1;
        QTest::newRow("client answering twice is heard once") << true << true << 1;
    }
    void completionItemsAreAnsweredLater()
    {
        QFETCH(bool, client);
        QFETCH(bool, answerTwice);
        QFETCH(int, expectedItems);
        EdTextViewDelegateProxy proxy;
        CompletingClient source;
        source.answerTwice = answerTwice;
        if (client)
            proxy.setSource(&source);
        QList<std::optional<EdCompletionItems>> replies;
        // The proxy's callback captures locals by reference, which works because the test stays in
        // this function until the reply has come.
        proxy.completionItems(
            nullptr, TextLocation(7),
            [&](std::optional<EdCompletionItems> items) { replies.append(items); });
        // Nothing is asked or answered within the call: the request runs on its own.
        QCOMPARE(source.asked, 0);
        QVERIFY(replies.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 2000);
        // Exactly one question reaches the client even when it answers twice; without a client the
        // proxy makes up the empty reply by itself.
        QCOMPARE(source.asked, client ? 1 : 0);
        QCOMPARE(replies.first().has_value(), expectedItems >= 0);
        // The list may be looked into only when the reply has a value. The id "item at 7" shows
        // that the location given to the proxy came through to the client.
        if (expectedItems >= 0) {
            QCOMPARE(replies.first()->size(), expectedItems);
            QCOMPARE(replies.first()->first()->id(), QStringLiteral("item at 7"));
        }
        // The client's second answer came right after its first: it was not passed on.
        QCOMPARE(replies.size(), 1);
    }

    // A request that has not run yet is dropped when its proxy is destroyed. The client outlives
    // the proxy, so a count of 0 means it was not asked, and the caller's callback stays silent as
    // well.
    void completionRequestEndsWithItsProxy()
    {
        CompletingClient source;
        int replies = 0;
        {
            EdTextViewDelegateProxy proxy;
            proxy.setSource(&source);
            proxy.completionItems(nullptr, TextLocation(),
                                  [&](std::optional<EdCompletionItems>) { ++replies; });
        }
        // A task queued after the request runs after it.
        bool later = false;
        QTimer::singleShot(0, [&] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 2000);
        QCOMPARE(source.asked, 0);
        QCOMPARE(replies, 0);
    }

    void clientSuppliesItsOwnCompletionList()
    {
        EdTextViewDelegateProxy proxy;
        CompletingClient source;
        proxy.setSource(&source);
        std::unique_ptr<EdCompletionViewControllerProtocol> list(
            proxy.completionViewController(nullptr));
        // Both sides are compared as protocol pointers, since QCOMPARE wants one type and a
        // pointer to a base class may differ from a pointer to the whole object.
        QCOMPARE(list.get(), static_cast<EdCompletionViewControllerProtocol *>(source.ownList));
    }

    void completionListShowsItemViewsAndGivesThemBack()
    {
        auto first = std::make_shared<LabelItem>(QStringLiteral("first"));
        auto second = std::make_shared<LabelItem>(QStringLiteral("second"));
        auto list = std::make_unique<EdCompletionViewController>();
        list->setItems({first, second});
        QCOMPARE(list->items().size(), 2);
        // Showing an item puts its own label into the list's widget tree, where the list gives it
        // the fixed row height.
        QVERIFY(list->isAncestorOf(first->label));
        QCOMPARE(first->label->height(), EdCompletionViewController::RowHeight);
        list->setItems({second});
        // An item dropped from the list gets its label back without a parent. The label is not
        // deleted, so the item can be shown again elsewhere.
        QCOMPARE(first->label->parentWidget(), nullptr);
        QVERIFY(list->isAncestorOf(second->label));
        // Qt deletes child widgets with their parent, so the list has to detach the labels before
        // it goes; otherwise the item would lose its view here.
        list.reset();
        // The item's view outlives the list that showed it.
        QVERIFY(second->label);
        QCOMPARE(second->label->parentWidget(), nullptr);
    }

    void completionListHoldsItsDelegateWeakly()
    {
        EdCompletionViewController list;
        {
            ListDelegate delegate;
            list.setDelegate(&delegate);
            QCOMPARE(list.delegate(), &delegate);
        }
        // Nobody called setDelegate(nullptr): the pointer cleared itself when the delegate was
        // destroyed at the end of the inner scope.
        QCOMPARE(list.delegate(), nullptr);
    }

    // The client is asked first, then the plugins in order, and the first refusal ends the round.
    // The two counters show where it stopped: 1 and 0 mean that the first plugin refused and the
    // second was not reached.
    void consent_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("second");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("firstAsked");
        QTest::addColumn<int>("secondAsked");
        QTest::newRow("all agree") << true << true << true << true << 1 << 1;
        QTest::newRow("client refuses, no plugin asked")
            << false << true << true << false << 0 << 0;
        QTest::newRow("first plugin refuses, second not asked")
            << true << false << true << false << 1 << 0;
        QTest::newRow("second plugin refuses") << true << true << false << false << 1 << 1;
    }
    void consent()
    {
        QFETCH(bool, client);
        QFETCH(bool, first);
        QFETCH(bool, second);
        QFETCH(bool, expected);
        QFETCH(int, firstAsked);
        QFETCH(int, secondAsked);
        Client c;
        c.consent = client;
        int askedFirst = 0;
        int askedSecond = 0;
        // Declared before the proxy, which is given only its address, so the vector outlives the
        // proxy. The counters above it outlive the handlers that write to them.
        std::vector<Plugin> plugins;
        plugins.push_back({nullptr, eventsRefusing(first, &askedFirst)});
        plugins.push_back({nullptr, nullptr}); // not set up yet: takes no part
        plugins.push_back({nullptr, eventsRefusing(second, &askedSecond)});
        EdTextViewDelegateProxy proxy;
        proxy.setSource(&c);
        proxy.setPlugins(&plugins);
        QCOMPARE(proxy.shouldChangeText(nullptr, TextRange(), QStringLiteral("x")), expected);
        QCOMPARE(askedFirst, firstAsked);
        QCOMPARE(askedSecond, secondAsked);
    }

    // The client refuses while it lives, and the same question is allowed once it is gone. The
    // proxy thus drops its source by itself and keeps nothing of the last answer.
    void releasedClientFallsBackToDefaults()
    {
        EdTextViewDelegateProxy proxy;
        {
            Client c;
            c.consent = false;
            proxy.setSource(&c);
            QCOMPARE(proxy.source(), &c);
            QVERIFY(!proxy.shouldChangeText(nullptr, TextRange(), std::nullopt));
        }
        QCOMPARE(proxy.source(), nullptr);
        QVERIFY(proxy.shouldChangeText(nullptr, TextRange(), std::nullopt));
    }

    void changeCallsGoToClientThenPlugins()
    {
        Client c;
        QStringList order;
        auto events = std::make_shared<EdPluginEvents>();
        // The handler for the coming change gets just the range, while the one for the finished
        // change also gets the text. That is why only the second entry carries a letter.
        events->onWillChangeText([&](const TextRange &) { order << QStringLiteral("plugin will"); })
            .onDidChangeText([&](const TextRange &, const QString &s) {
                order << QStringLiteral("plugin did ") + s;
            });
        std::vector<Plugin> plugins{{nullptr, events}};
        EdTextViewDelegateProxy proxy;
        proxy.setSource(&c);
        proxy.setPlugins(&plugins);
        proxy.willChangeText(nullptr, TextRange(), QStringLiteral("a"));
        QCOMPARE(c.calls, QStringList({QStringLiteral("will a")}));
        QCOMPARE(order, QStringList({QStringLiteral("plugin will")}));
        proxy.didChangeText(nullptr, TextRange(), QStringLiteral("b"));
        QCOMPARE(c.calls.last(), QStringLiteral("did b"));
        QCOMPARE(order.last(), QStringLiteral("plugin did b"));
    }

    // A plugin menu with a single action is merged as that action, a larger one becomes a submenu
    // under its title, and an empty one adds nothing. Copy, the separator, Single0 and T make the
    // 4 actions expected below.
    void pluginMenusAreMergedAfterASeparator()
    {
        Client c; // returns the given menu
        auto one = std::make_shared<EdPluginEvents>();
        one->onContextMenu([](TextLocation) { return menuWith(QStringLiteral("Single"), 1); });
        auto three = std::make_shared<EdPluginEvents>();
        three->onContextMenu([](TextLocation) { return menuWith(QStringLiteral("T"), 3); });
        auto empty = std::make_shared<EdPluginEvents>();
        empty->onContextMenu([](TextLocation) { return menuWith(QStringLiteral("Empty"), 0); });
        std::vector<Plugin> plugins{{nullptr, one}, {nullptr, three}, {nullptr, empty}};
        EdTextViewDelegateProxy proxy;
        proxy.setSource(&c);
        proxy.setPlugins(&plugins);
        QMenu given;
        given.addAction(QStringLiteral("Copy"));
        QMenu *result = proxy.menu(nullptr, &given, nullptr, TextLocation());
        // The merge adds to the menu that was passed in and returns that same menu, not a copy.
        QCOMPARE(result, &given);
        const QList<QAction *> actions = given.actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Copy"));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Single0"));
        QCOMPARE(actions.at(3)->text(), QStringLiteral("T"));
        QVERIFY(actions.at(3)->menu());
        // The submenu keeps all three actions of the plugin's menu.
        QCOMPARE(actions.at(3)->menu()->actions().size(), 3);
    }
};

// Supplies main() for this test program, which is separate from other test classes; each has its
// own application object and moc include.
QTEST_MAIN(TestEdDelegateProxy)
#include "tst_eddelegateproxy.moc"
