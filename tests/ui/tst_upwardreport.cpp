/*
 * Checks how values reported by widgets reach a handler set on an ancestor, and how they are
 * combined on the way. The tests build a small tree under a root widget and let a handler append
 * what it receives to a vector, so the vector shows both the values and how often the handler ran.
 * The two key types supply the starting value and the merging rule: a sum shows which reports are
 * counted, and last-one-wins shows their order.
 */
#include "platform/ui/UpwardReport.h"

#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

using platform::ui::UpwardReports;

namespace {

// Sums what it receives, as an error count would be.
struct SumKey
{
    using Value = int;
    static int defaultValue() { return 0; }
    static void reduce(int &accumulated, const int &next) { accumulated += next; }
};

// The last report in tree order wins.
struct LastKey
{
    using Value = QString;
    static QString defaultValue() { return QString(); }
    // Drops what was accumulated, so the result depends on the order in which reports are visited,
    // which a sum would hide.
    static void reduce(QString &accumulated, const QString &next) { accumulated = next; }
};

} // namespace

class TestUpwardReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsAreCombinedInTreeOrder();
    void handlerRunsOnlyOnChange();
    void nearestInterestedAncestorReceives();
    void withdrawnReportLeavesCombination();
    void destroyedReporterLeavesCombination();
    void newHandlerStartsFromCurrentValue();
    void nestedHandlerTakesOverReports();
};

void TestUpwardReport::reportsAreCombinedInTreeOrder()
{
    QWidget root;
    auto *a = new QWidget(&root);
    auto *b = new QWidget(&root);
    // Created last but placed under a, so tree order (a, deep, b) differs from the order of
    // creation.
    auto *deep = new QWidget(a);
    std::vector<QString> seen;
    UpwardReports::onChange<LastKey>(&root, [&](const QString &v) { seen.push_back(v); });
    UpwardReports::report<LastKey>(b, QStringLiteral("b"));
    UpwardReports::report<LastKey>(deep, QStringLiteral("deep"));
    // deep comes before b in tree order, so b still wins and nothing changed.
    QCOMPARE(UpwardReports::combined<LastKey>(&root), QStringLiteral("b"));
    QCOMPARE(seen, (std::vector<QString>{QStringLiteral("b")}));
}

void TestUpwardReport::handlerRunsOnlyOnChange()
{
    QWidget root;
    auto *a = new QWidget(&root);
    std::vector<int> seen;
    UpwardReports::onChange<SumKey>(&root, [&](int v) { seen.push_back(v); });
    // Equals the default of 0, so the handler stays silent. The repeated 2 is silent too, and 3
    // replaces a's earlier 2 instead of adding up to 5.
    UpwardReports::report<SumKey>(a, 0);
    UpwardReports::report<SumKey>(a, 2);
    UpwardReports::report<SumKey>(a, 2);
    UpwardReports::report<SumKey>(a, 3);
    QCOMPARE(seen, (std::vector<int>{2, 3}));
}

void TestUpwardReport::nearestInterestedAncestorReceives()
{
    QWidget root;
    auto *middle = new QWidget(&root);
    auto *leaf = new QWidget(middle);
    auto *sibling = new QWidget(&root);
    std::vector<int> atRoot;
    std::vector<int> atMiddle;
    UpwardReports::onChange<SumKey>(&root, [&](int v) { atRoot.push_back(v); });
    UpwardReports::onChange<SumKey>(middle, [&](int v) { atMiddle.push_back(v); });
    UpwardReports::report<SumKey>(leaf, 4);
    // The sibling is not below middle, so its 1 goes to the root. The leaf's 4 stops at middle,
    // which is why the root sees 1 and not 5.
    UpwardReports::report<SumKey>(sibling, 1);
    QCOMPARE(atMiddle, (std::vector<int>{4}));
    QCOMPARE(atRoot, (std::vector<int>{1}));
}

void TestUpwardReport::withdrawnReportLeavesCombination()
{
    QWidget root;
    auto *a = new QWidget(&root);
    auto *b = new QWidget(&root);
    std::vector<int> seen;
    UpwardReports::onChange<SumKey>(&root, [&](int v) { seen.push_back(v); });
    UpwardReports::report<SumKey>(a, 2);
    UpwardReports::report<SumKey>(b, 1);
    // The sums run 2, then 2 + 1 = 3, then 1 once a's share is gone.
    UpwardReports::withdraw<SumKey>(a);
    QCOMPARE(seen, (std::vector<int>{2, 3, 1}));
}

void TestUpwardReport::destroyedReporterLeavesCombination()
{
    QWidget root;
    auto *a = new QWidget(&root);
    std::vector<int> seen;
    UpwardReports::onChange<SumKey>(&root, [&](int v) { seen.push_back(v); });
    UpwardReports::report<SumKey>(a, 5);
    // No event loop runs before the comparison, so the drop to the default of 0 has to arrive
    // during the deletion itself.
    delete a;
    QCOMPARE(seen, (std::vector<int>{5, 0}));
}

void TestUpwardReport::newHandlerStartsFromCurrentValue()
{
    QWidget root;
    auto *a = new QWidget(&root);
    UpwardReports::report<SumKey>(a, 5);
    std::vector<int> seen;
    UpwardReports::onChange<SumKey>(&root, [&](int v) { seen.push_back(v); });
    // Setting the handler does not call it with the 5 already reported; only the change to 6 does.
    QVERIFY(seen.empty());
    UpwardReports::report<SumKey>(a, 6);
    QCOMPARE(seen, (std::vector<int>{6}));
}

void TestUpwardReport::nestedHandlerTakesOverReports()
{
    QWidget root;
    auto *middle = new QWidget(&root);
    auto *leaf = new QWidget(middle);
    std::vector<int> atRoot;
    UpwardReports::onChange<SumKey>(&root, [&](int v) { atRoot.push_back(v); });
    UpwardReports::report<SumKey>(leaf, 3);
    UpwardReports::onChange<SumKey>(middle, [](int) {});
    // The root no longer receives the leaf, so its combination falls back to the default.
    QCOMPARE(atRoot, (std::vector<int>{3, 0}));
    // The leaf's earlier 3 counts for middle without being reported again.
    QCOMPARE(UpwardReports::combined<SumKey>(middle), 3);
}

QTEST_MAIN(TestUpwardReport)
#include "tst_upwardreport.moc"
