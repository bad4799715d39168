/*
 * Checks the values BundleInfo gives for several keys against regular expressions, one row for
 * each key. Version numbers are checked by shape only, so a new release needs no change here,
 * while the identifier is fixed.
 */
#include "platform/foundation/BundleInfo.h"

#include <QRegularExpression>
#include <QtTest>

class TestBundleInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionsComeFromTheBuild_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("short version") << QStringLiteral("CFBundleShortVersionString")
                                       << QStringLiteral("^\\d+\\.\\d+\\.\\d+$");
        QTest::newRow("build") << QStringLiteral("CFBundleVersion") << QStringLiteral("^\\S+$");
        // The installed desktop entry, icon and metadata carry this name; the program must match.
        QTest::newRow("identifier") << QStringLiteral("CFBundleIdentifier")
                                    << QStringLiteral("^com\\.talvenor\\.Quorvane$");
        QTest::newRow("unknown key is empty")
            << QStringLiteral("NoSuchKey") << QStringLiteral("^$");
    }
    void versionsComeFromTheBuild()
    {
        QFETCH(QString, key);
        QFETCH(QString, pattern);
        const QString value = platform::BundleInfo::value(key);
        // match() looks anywhere in the text, so the anchors in the patterns matter: 1.2.3 passes
        // as a short version, 1.2.3-rc1 does not.
        QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(value));
    }
};

QTEST_GUILESS_MAIN(TestBundleInfo)
#include "tst_bundleinfo.moc"
