// Update streams over several keys.

#include "PrefsTestSupport.h"

#include "prefs/Updates.h"

#include <QTest>

using namespace prefs_test;
using Prefs::Key;

class TestPrefsUpdates : public SuiteTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void groupWithInitialYieldsDefaultsFirst()
    {
        Key<int> a(QStringLiteral("a"), 1, suite);
        Key<QString> b(QStringLiteral("b"), QStringLiteral("x"), suite);
        // The initial element is one tuple for the whole group, not one per key, so the second
        // tryNext() finds nothing.
        auto stream = Prefs::updates(std::tuple{a, b}, true);
        QCOMPARE(stream.tryNext(), std::optional(std::tuple(1, QStringLiteral("x"))));
        QCOMPARE(stream.tryNext(), (std::optional<std::tuple<int, QString>>()));
    }

    void writingEitherKeyYieldsBothCurrentValues()
    {
        Key<int> a(QStringLiteral("a"), 1, suite);
        Key<QString> b(QStringLiteral("b"), QStringLiteral("x"), suite);
        auto stream = Prefs::updates(std::tuple{a, b}, false);
        a.set(2);
        b.set(QStringLiteral("y"));
        // Both writes happen before the first read. The first element still shows "x" for b, so
        // each element holds the values as they were at its write, not at the time of reading.
        QCOMPARE(stream.tryNext(), std::optional(std::tuple(2, QStringLiteral("x"))));
        QCOMPARE(stream.tryNext(), std::optional(std::tuple(2, QStringLiteral("y"))));
        QCOMPARE(stream.tryNext(), (std::optional<std::tuple<int, QString>>()));
    }

    void unconvertibleValueShowsAsDefault()
    {
        Key<int> a(QStringLiteral("a"), 1, suite);
        Key<int> b(QStringLiteral("b"), 2, suite);
        auto stream = Prefs::updates(std::tuple{a, b}, false);
        // Writing through the suite gets text under a key that is read as an int. The write still
        // yields an element, with a falling back to its default 1.
        suite->set(Prefs::Object("text"), QStringLiteral("a"));
        QCOMPARE(stream.tryNext(), std::optional(std::tuple(1, 2)));
    }

    void untypedKeys_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::addColumn<int>("signalsBeforeWrites");
        QTest::newRow("initial gives exactly one signal") << true << 1;
        QTest::newRow("without initial nothing arrives before a write") << false << 0;
    }
    void untypedKeys()
    {
        QFETCH(bool, initial);
        QFETCH(int, signalsBeforeWrites);
        Key<int> a(QStringLiteral("a"), 0, suite);
        Key<int> b(QStringLiteral("b"), 0, suite);
        Key<int> c(QStringLiteral("c"), 0, suite);
        // These elements carry no values, so the test can only count them. Three keys with initial
        // set must give one signal, not three, and the two later writes add one each.
        auto stream = Prefs::updates(QList<const Prefs::_AnyKey *>{&a, &b, &c}, initial);
        int count = 0;
        while (stream.tryNext())
            ++count;
        QCOMPARE(count, signalsBeforeWrites);
        b.set(1);
        c.set(1);
        while (stream.tryNext())
            ++count;
        QCOMPARE(count, signalsBeforeWrites + 2);
    }

    void emptyKeyListYieldsNothing()
    {
        // Even with initial set, an empty group has nothing to report.
        auto stream = Prefs::updates(QList<const Prefs::_AnyKey *>{}, true);
        QCOMPARE(stream.tryNext(), std::optional<Prefs::Void>());
    }

    void stoppedConsumerReleasesEveryObserverOnTheGuiThread()
    {
        Key<int> a(QStringLiteral("a"), 0, suite);
        Key<int> b(QStringLiteral("b"), 0, suite);
        // The baseline is taken after the keys are built, so references they hold to the suite are
        // already counted and any rise comes from the stream.
        const long before = suite.use_count();
        {
            auto stream = Prefs::updates(std::tuple{a, b}, false);
            QVERIFY(suite.use_count() > before);
        }
        // The observers may be released a little after the stream is gone, so the count is polled
        // while events are processed, for up to two seconds, instead of being compared once.
        QTRY_COMPARE_WITH_TIMEOUT(suite.use_count(), before, 2000);
    }
};

QTEST_GUILESS_MAIN(TestPrefsUpdates)
#include "tst_prefs_updates.moc"
