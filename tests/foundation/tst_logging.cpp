/*
 * Checks that the logging categories keep debug messages off and warnings and critical messages on
 * until a filter rule says otherwise. Each row passes a category's accessor function.
 */
#include "platform/foundation/Logging.h"

#include <QtTest>

using CategoryFunction = const QLoggingCategory &(*)();
// Lets the table hold the function pointer; the alias gives the macro a plain type name.
Q_DECLARE_METATYPE(CategoryFunction)

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Keeps standard paths away from the user's real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void debugMessagesAreOffByDefault_data()
    {
        QTest::addColumn<CategoryFunction>("category");
        QTest::newRow("trigger") << CategoryFunction(&lcTrigger);
        QTest::newRow("preferences cloud") << CategoryFunction(&lcPrefsCloud);
        QTest::newRow("text view") << CategoryFunction(&lcEdTextView);
        QTest::newRow("platform") << CategoryFunction(&lcPlatform);
        QTest::newRow("updater") << CategoryFunction(&lcUpdater);
        QTest::newRow("application") << CategoryFunction(&lcApp);
    }
    void debugMessagesAreOffByDefault()
    {
        QFETCH(CategoryFunction, category);
        // Rules are process-wide, so they are cleared before the defaults are read, and again at
        // the end for the next row.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!category().isDebugEnabled());
        QVERIFY(category().isWarningEnabled());
        QVERIFY(category().isCriticalEnabled());
        // A user who asks for them gets them.
        QLoggingCategory::setFilterRules(QString::fromLatin1(category().categoryName()) +
                                         QStringLiteral(".debug=true"));
        QVERIFY(category().isDebugEnabled());
        QLoggingCategory::setFilterRules(QString());
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
