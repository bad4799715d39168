/*
 * Checks which system version the code believes it runs on and how versions compare.
 * PlatformTraits::current() is shared state: an Override changes it for as long as the object
 * lives, and the previous version returns when it is destroyed. With no override it must report
 * the newest version.
 */
#include "platform/foundation/PlatformTraits.h"

#include <QTest>

using namespace platform;

class TestPlatformTraits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultIsNewestBranch();
    void atLeast_data();
    void atLeast();
    void overridesNestAndRestore();
    void versionsOrderByMajorThenMinor();
};

void TestPlatformTraits::defaultIsNewestBranch()
{
    QCOMPARE(PlatformTraits::current().version(), PlatformTraits::newest());
    QVERIFY(PlatformTraits::current().atLeast(13));
    QVERIFY(PlatformTraits::current().atLeast(14));
    QVERIFY(PlatformTraits::current().atLeast(15));
}

void TestPlatformTraits::atLeast_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("askedMajor");
    QTest::addColumn<int>("askedMinor");
    QTest::addColumn<bool>("expected");
    QTest::newRow("same version") << 14 << 0 << 14 << 0 << true;
    // The major number decides first: 13.5 is below 14.0 although its minor is larger.
    QTest::newRow("older major") << 13 << 5 << 14 << 0 << false;
    QTest::newRow("newer major") << 15 << 0 << 14 << 4 << true;
    QTest::newRow("same major, older minor") << 14 << 1 << 14 << 2 << false;
    QTest::newRow("same major, newer minor") << 14 << 3 << 14 << 2 << true;
}

void TestPlatformTraits::atLeast()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, askedMajor);
    QFETCH(int, askedMinor);
    QFETCH(bool, expected);
    // The object must have a name and live to the end of the slot, since the version falls back
    // once it is destroyed.
    PlatformTraits::Override system(major, minor);
    QCOMPARE(PlatformTraits::current().atLeast(askedMajor, askedMinor), expected);
}

void TestPlatformTraits::overridesNestAndRestore()
{
    {
        PlatformTraits::Override older(12, 6);
        QVERIFY(!PlatformTraits::current().atLeast(13));
        {
            // Only the major is given, and 13 must replace the outer 12.6 and not combine with it.
            PlatformTraits::Override middle(13);
            QVERIFY(PlatformTraits::current().atLeast(13));
            QVERIFY(!PlatformTraits::current().atLeast(14));
        }
        // Back to 12.6, the enclosing override, and not straight to the default. The extra
        // parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(PlatformTraits::current().version(), (SystemVersion{12, 6}));
    }
    QCOMPARE(PlatformTraits::current().version(), PlatformTraits::newest());
}

void TestPlatformTraits::versionsOrderByMajorThenMinor()
{
    // Comparing as a decimal or by minor first would go wrong at such borders.
    QVERIFY((SystemVersion{13, 9}) < (SystemVersion{14, 0}));
    QVERIFY((SystemVersion{14, 1}) > (SystemVersion{14, 0}));
    QCOMPARE((SystemVersion{14, 2}).toString(), QStringLiteral("14.2"));
}

QTEST_GUILESS_MAIN(TestPlatformTraits)
#include "tst_platformtraits.moc"
