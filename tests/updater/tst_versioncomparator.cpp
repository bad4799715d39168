/*
 * Pins down the order that compareVersions gives to version strings. Qt Test runs order and same
 * once for every row of the _data function with the matching name, so a new case needs just a row.
 * Rows of order_data hold a strictly older and a newer version, rows of same_data two spellings
 * that must compare equal. Both tests also swap the arguments, so a comparison that is right in
 * one direction only still fails.
 */
#include "platform/updater/VersionComparator.h"

#include <QTest>

using updater::compareVersions;

class TestVersionComparator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        QTest::newRow("patch level") << "1.2.3"
                                     << "1.2.4";
        QTest::newRow("numbers, not text: 9 < 10") << "1.9"
                                                   << "1.10";
        QTest::newRow("extra component") << "1.2"
                                         << "1.2.1";
        // The first component decides, 1 against 2, although the newer version has fewer
        // components.
        QTest::newRow("major beats minor") << "1.99.99"
                                           << "2";
        QTest::newRow("beta before its release") << "1.2b1"
                                                 << "1.2";
        QTest::newRow("dashed pre-release before release") << "2.0-beta"
                                                           << "2.0";
        QTest::newRow("alpha before beta") << "2.0a3"
                                           << "2.0b1";
        QTest::newRow("beta before release candidate") << "2.0b9"
                                                       << "2.0rc1";
        QTest::newRow("beta 9 before beta 10") << "2.0b9"
                                               << "2.0b10";
        // A missing component counts as zero, so 1.2 and 1.2.0 tie and the final 1 decides.
        QTest::newRow("release before next patch") << "1.2"
                                                   << "1.2.0.1";
        QTest::newRow("pre-release of a patch after the release") << "1.2"
                                                                  << "1.2.1b1";
        // After the shared 1.2, a letter meets the number 1 and must rank below it.
        QTest::newRow("pre-release below a following number") << "1.2b"
                                                              << "1.2.1";
        // The padding zero must not make the longer string newer: b1 still marks it as coming
        // before 1.2.
        QTest::newRow("zero-padded build after a pre-release") << "1.2.0b1"
                                                               << "1.2";
        // These are 2^64 and 2^64 + 1; a conversion to 64 bits that fails or saturates would make
        // them equal.
        QTest::newRow("numbers longer than any integer") << "1.18446744073709551616"
                                                         << "1.18446744073709551617";
        QTest::newRow("empty before anything") << ""
                                               << "0.0.1";
        QTest::newRow("build numbers") << "41"
                                       << "42";
    }

    void order()
    {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        // Only the sign is checked, so the size of the result is free to vary.
        QVERIFY2(compareVersions(older, newer) < 0,
                 qPrintable(older + QStringLiteral(" < ") + newer));
        QVERIFY2(compareVersions(newer, older) > 0,
                 qPrintable(newer + QStringLiteral(" > ") + older));
    }

    void same_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("identical") << "1.2.3"
                                   << "1.2.3";
        QTest::newRow("trailing zeros") << "1.2"
                                        << "1.2.0.0";
        QTest::newRow("leading zeros") << "1.01"
                                       << "1.1";
        QTest::newRow("letters ignore case") << "2.0RC1"
                                             << "2.0rc1";
        QTest::newRow("separators are only separators") << "1-2_3"
                                                        << "1.2.3";
        QTest::newRow("surrounding space") << " 1.2 "
                                           << "1.2";
        QTest::newRow("both empty") << ""
                                    << "";
    }

    void same()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QCOMPARE(compareVersions(a, b), 0);
        QCOMPARE(compareVersions(b, a), 0);
    }
};

QTEST_APPLESS_MAIN(TestVersionComparator)
#include "tst_versioncomparator.moc"
