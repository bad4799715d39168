/*
 * Checks how the errors and task states that buttons report are merged and handed to handlers on a
 * widget above them. Each preference key starts from a default value and folds in the reports one
 * after another: error counts are added up, while for task states the last report wins. The
 * handlers act on changes, so the order of reports matters, and the error count is what tells a
 * repeated failure from an unchanged one. The last test covers the loading settings, which a child
 * widget takes from its parent.
 */
#include "asyncbuttons/LoadingBehaviour.h"

#include "platform/ui/UpwardReport.h"

#include <QTest>

#include <vector>

using asyncbuttons::AsyncButtonErrorPreferenceKey;
using asyncbuttons::AsyncButtonState;
using asyncbuttons::AsyncButtonTaskPreferenceKey;
using asyncbuttons::ErrorHolder;
using platform::Error;
using platform::ui::UpwardReports;

namespace {

using Reports = std::vector<std::optional<ErrorHolder>>;

// Returns an optional so that a holder can stand next to std::nullopt in a list of reports and be
// passed straight to reduce() and report().
std::optional<ErrorHolder> holder(qint64 increment, const QString &message)
{
    return ErrorHolder{increment, Error(QStringLiteral("test"), 1, message)};
}

} // namespace

// Needed to store the whole list in a QVariant for the data column and QFETCH.
Q_DECLARE_METATYPE(Reports)

class TestLoadingBehaviour : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorReduce_data();
    void errorReduce();
    void holdersCompareByCountOnly();
    void taskReduceKeepsLast();
    void errorHandlerSeesEachNewFailure();
    void errorHandlerIgnoresNothing();
    void taskHandlersFollowState();
    void defaultsLeaveLoadingBehaviourOff();
};

void TestLoadingBehaviour::errorReduce_data()
{
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<qint64>("increment");
    QTest::addColumn<QString>("error");
    // -1 marks a row that must end with no value at all. Real counts in these rows are 1 or more,
    // so the test can tell the two apart with increment >= 0.
    QTest::newRow("no reports") << Reports{} << qint64(-1) << QString();
    QTest::newRow("only nothing") << Reports{std::nullopt, std::nullopt} << qint64(-1) << QString();
    QTest::newRow("one failing button") << Reports{holder(1, "a")} << qint64(1) << "a";
    // 2 + 1 gives 3, and "b" is kept because it is reported later, although "a" has the higher
    // count.
    QTest::newRow("two and one: summed, later error kept")
        << Reports{holder(2, "a"), holder(1, "b")} << qint64(3) << "b";
    QTest::newRow("nothing after an error keeps it")
        << Reports{holder(2, "a"), std::nullopt} << qint64(2) << "a";
    QTest::newRow("nothing before an error")
        << Reports{std::nullopt, holder(4, "b")} << qint64(4) << "b";
}

void TestLoadingBehaviour::errorReduce()
{
    QFETCH(Reports, reports);
    QFETCH(qint64, increment);
    QFETCH(QString, error);
    auto value = AsyncButtonErrorPreferenceKey::defaultValue();
    // Folds from left to right, starting with the default value, which the row without reports
    // shows to be empty.
    for (const auto &next : reports)
        AsyncButtonErrorPreferenceKey::reduce(value, next);
    QCOMPARE(value.has_value(), increment >= 0);
    if (value) {
        QCOMPARE(value->increment, increment);
        QCOMPARE(value->error.localizedDescription(), error);
    }
}

void TestLoadingBehaviour::holdersCompareByCountOnly()
{
    // The messages differ and the holders are still equal, so a new error goes unnoticed unless
    // its count changes as well.
    QCOMPARE(*holder(2, "a"), *holder(2, "b"));
    QVERIFY(!(*holder(2, "a") == *holder(3, "a")));
}

void TestLoadingBehaviour::taskReduceKeepsLast()
{
    auto value = AsyncButtonTaskPreferenceKey::defaultValue();
    QCOMPARE(value.kind(), AsyncButtonState::Kind::Idle);
    platform::TaskSource<void> source;
    AsyncButtonTaskPreferenceKey::reduce(value, AsyncButtonState::started(source.task()));
    // The last report wins even if it is idle, so an idle button reported after a running one
    // hides the running one in the merged value.
    AsyncButtonTaskPreferenceKey::reduce(value, AsyncButtonState::idle());
    QCOMPARE(value.kind(), AsyncButtonState::Kind::Idle);
}

void TestLoadingBehaviour::errorHandlerSeesEachNewFailure()
{
    QWidget root;
    auto *first = new QWidget(&root);
    auto *second = new QWidget(&root);
    QStringList seen;
    asyncbuttons::onButtonError(&root, [&](const Error &e) { seen << e.localizedDescription(); });
    UpwardReports::report<AsyncButtonErrorPreferenceKey>(first, holder(1, "same"));
    // The same error again, with the count now 2: still a change.
    UpwardReports::report<AsyncButtonErrorPreferenceKey>(first, holder(2, "same"));
    // The merged count goes 1, 2 and now 2 + 1 = 3. Each step is a change, so the handler is
    // called three times, the last time with the later widget's error.
    UpwardReports::report<AsyncButtonErrorPreferenceKey>(second, holder(1, "other"));
    QCOMPARE(seen, (QStringList{"same", "same", "other"}));
}

void TestLoadingBehaviour::errorHandlerIgnoresNothing()
{
    QWidget root;
    auto *button = new QWidget(&root);
    int calls = 0;
    asyncbuttons::onButtonError(&root, [&](const Error &) { ++calls; });
    UpwardReports::report<AsyncButtonErrorPreferenceKey>(button, holder(1, "x"));
    // Withdrawing the report does change the merged value, but it leaves no error to hand over, so
    // the handler is not called again.
    UpwardReports::report<AsyncButtonErrorPreferenceKey>(button, std::nullopt);
    QCOMPARE(calls, 1);
}

void TestLoadingBehaviour::taskHandlersFollowState()
{
    QWidget root;
    auto *button = new QWidget(&root);
    QStringList seen;
    asyncbuttons::onButtonTaskStart(&root, [&] { seen << QStringLiteral("start"); });
    asyncbuttons::onButtonTaskEnd(&root, [&] { seen << QStringLiteral("end"); });
    std::vector<bool> withTask;
    asyncbuttons::onButtonTaskChange(&root, [&](std::optional<platform::Task<void>> task) {
        withTask.push_back(task.has_value());
    });
    // Idle is the default already, so this report changes nothing and adds no entry to withTask.
    UpwardReports::report<AsyncButtonTaskPreferenceKey>(button, AsyncButtonState::idle());
    platform::TaskSource<void> source;
    UpwardReports::report<AsyncButtonTaskPreferenceKey>(button,
                                                        AsyncButtonState::started(source.task()));
    UpwardReports::report<AsyncButtonTaskPreferenceKey>(button, AsyncButtonState::ended());
    // Neither ended nor idle carries a task, so this step is no change for the task handler:
    // withTask ends as true, false, without a second false.
    UpwardReports::report<AsyncButtonTaskPreferenceKey>(button, AsyncButtonState::idle());
    QCOMPARE(seen, (QStringList{"start", "end"}));
    QCOMPARE(withTask, (std::vector<bool>{true, false}));
}

void TestLoadingBehaviour::defaultsLeaveLoadingBehaviourOff()
{
    QWidget root;
    // Nothing has been set on the widget yet, so this reads the key's default.
    QCOMPARE(platform::ui::Environment::value<asyncbuttons::DisabledWhenLoadingKey>(&root), false);
    QCOMPARE(platform::ui::Environment::value<asyncbuttons::AllowsHitTestingWhenLoadingKey>(&root),
             false);
    asyncbuttons::disabledWhenLoading(&root, true);
    // Created after the value was set on root, and it still finds true: the lookup goes through
    // the parent, so the order does not matter here.
    auto *child = new QWidget(&root);
    QCOMPARE(platform::ui::Environment::value<asyncbuttons::DisabledWhenLoadingKey>(child), true);
}

QTEST_MAIN(TestLoadingBehaviour)
#include "tst_loadingbehaviour.moc"
