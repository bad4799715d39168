/*
 * Checks values that are attached to widgets under a key type and read by their descendants. A
 * read starts at the given widget, goes up through its parents and takes the nearest value, or the
 * key's default if there is none. The tests set, unset and reparent along small widget trees, then
 * look at the result from the leaf. One test follows the change signal, and another the end of a
 * widget that still holds a value.
 */
#include "platform/ui/Environment.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using platform::ui::Environment;

namespace {

// A key is a type that is never instantiated: it names the value's type and supplies the default
// for reads that find nothing.
struct FlagKey
{
    using Value = bool;
    static bool defaultValue() { return false; }
};

struct NameKey
{
    using Value = QString;
    // Differs from every text the tests set, so a read that fell back to the default can be told
    // from one that found a value.
    static QString defaultValue() { return QStringLiteral("default"); }
};

} // namespace

class TestEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDefaultWithoutValue();
    void nearestValueWins_data();
    void nearestValueWins();
    void unsetShowsAncestorValueAgain();
    void keysAreIndependent();
    void reparentedWidgetReadsNewAncestors();
    void changeIsAnnouncedForSubtree();
    void valueGoesAwayWithWidget();
};

void TestEnvironment::readsDefaultWithoutValue()
{
    QWidget root;
    auto *child = new QWidget(&root);
    QCOMPARE(Environment::value<FlagKey>(child), false);
    QCOMPARE(Environment::value<NameKey>(child), QStringLiteral("default"));
    // Reading a default must not count as holding a value.
    QVERIFY(!Environment::holds<NameKey>(child));
}

void TestEnvironment::nearestValueWins_data()
{
    QTest::addColumn<bool>("onRoot");
    QTest::addColumn<bool>("onMiddle");
    QTest::addColumn<bool>("onLeaf");
    QTest::addColumn<QString>("expected");
    // Qt Test turns these C strings into QString, so they fit the QString column.
    QTest::newRow("nothing set") << false << false << false << "default";
    QTest::newRow("root only") << true << false << false << "root";
    QTest::newRow("root and middle") << true << true << false << "middle";
    QTest::newRow("all three") << true << true << true << "leaf";
    // The root is left unset here, so the leaf's value has to win without a value at the top of
    // the tree.
    QTest::newRow("middle and leaf") << false << true << true << "leaf";
}

void TestEnvironment::nearestValueWins()
{
    QFETCH(bool, onRoot);
    QFETCH(bool, onMiddle);
    QFETCH(bool, onLeaf);
    QFETCH(QString, expected);
    QWidget root;
    auto *middle = new QWidget(&root);
    // The value is read from this leaf in every row, two levels below the root, so "root only" has
    // to pass through a middle widget that holds nothing.
    auto *leaf = new QWidget(middle);
    if (onRoot)
        Environment::set<NameKey>(&root, QStringLiteral("root"));
    if (onMiddle)
        Environment::set<NameKey>(middle, QStringLiteral("middle"));
    if (onLeaf)
        Environment::set<NameKey>(leaf, QStringLiteral("leaf"));
    QCOMPARE(Environment::value<NameKey>(leaf), expected);
}

void TestEnvironment::unsetShowsAncestorValueAgain()
{
    QWidget root;
    auto *leaf = new QWidget(&root);
    Environment::set<NameKey>(&root, QStringLiteral("root"));
    Environment::set<NameKey>(leaf, QStringLiteral("leaf"));
    // Removes only the leaf's own entry; the root's value was covered up, not replaced.
    Environment::unset<NameKey>(leaf);
    QCOMPARE(Environment::value<NameKey>(leaf), QStringLiteral("root"));
}

void TestEnvironment::keysAreIndependent()
{
    QWidget root;
    Environment::set<FlagKey>(&root, true);
    QCOMPARE(Environment::value<FlagKey>(&root), true);
    // A value set under one key must not show under another on the same widget.
    QCOMPARE(Environment::value<NameKey>(&root), QStringLiteral("default"));
}

void TestEnvironment::reparentedWidgetReadsNewAncestors()
{
    QWidget first;
    QWidget second;
    Environment::set<FlagKey>(&second, true);
    auto *leaf = new QWidget(&first);
    QCOMPARE(Environment::value<FlagKey>(leaf), false);
    // Nothing is set on the leaf itself. The new answer can come only from its new parent, so a
    // result remembered from the read above would fail.
    leaf->setParent(&second);
    QCOMPARE(Environment::value<FlagKey>(leaf), true);
}

void TestEnvironment::changeIsAnnouncedForSubtree()
{
    QWidget root;
    auto *leaf = new QWidget(&root);
    QWidget stranger;
    // The spy counts only what is emitted after its construction, so it has to exist before the
    // value is set.
    QSignalSpy spy(Environment::notifier(), &platform::ui::EnvironmentNotifier::valueChanged);
    Environment::set<FlagKey>(&root, true);
    QCOMPARE(spy.count(), 1);
    // The signal carries the widget where the value changed, then the id of the key. A listener
    // passes that widget to affects to learn whether its own widget lies in the changed subtree.
    auto *where = spy.at(0).at(0).value<QWidget *>();
    QCOMPARE(where, &root);
    QVERIFY(platform::ui::EnvironmentNotifier::affects(where, leaf));
    QVERIFY(!platform::ui::EnvironmentNotifier::affects(where, &stranger));
    QCOMPARE(spy.at(0).at(1).value<platform::ui::KeyId>(), platform::ui::keyId<FlagKey>());
}

void TestEnvironment::valueGoesAwayWithWidget()
{
    // A new widget that happens to reuse a destroyed widget's address must not inherit its values.
    for (int i = 0; i < 50; ++i) {
        auto first = std::make_unique<QWidget>();
        Environment::set<NameKey>(first.get(), QStringLiteral("old"));
        // The widget is destroyed while its value is still set; no unset runs before it.
        first.reset();
        QWidget fresh;
        QCOMPARE(Environment::value<NameKey>(&fresh), QStringLiteral("default"));
    }
}

QTEST_MAIN(TestEnvironment)
#include "tst_environment.moc"
