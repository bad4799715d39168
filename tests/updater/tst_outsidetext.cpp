/*
 * Checks the function that prepares outside text for display: runs of white space collapse to one
 * space, directional control characters go, and long text is shortened in the middle. The data
 * function fills one row per case, and Qt Test runs the test function once for each row.
 */
#include "platform/updater/OutsideText.h"

#include <QTest>

using updater::outsideText;

class TestOutsideText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outsideText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximumLength");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short text as it is") << "2.1 (beta)" << 80 << "2.1 (beta)";
        QTest::newRow("markup stays text")
            << "<a href=\"file:///x\">2.1</a>" << 80 << "<a href=\"file:///x\">2.1</a>";
        QTest::newRow("empty") << "" << 80 << "";
        QTest::newRow("line breaks and tabs become one space")
            << "2.1\r\n\n\tClick\u0007 here" << 80 << "2.1 Click here";
        QTest::newRow("leading and trailing space dropped") << "  \n2.1\t " << 80 << "2.1";
        QTest::newRow("bidirectional overrides dropped")
            << QStringLiteral("2.1\u202Eexe.txt\u202C done\u2066x\u2069") << 80
            << "2.1exe.txt donex";
        QTest::newRow("exactly the maximum") << QString(80, u'a') << 80 << QString(80, u'a');
        // The text has 5 + 71 + 5 = 81 units for a maximum of 80. The ellipsis takes one, which
        // leaves 79: the odd unit goes to the start, so 40 units stand before the ellipsis and 39
        // after it.
        QTest::newRow("one over: start and end around an ellipsis")
            << QStringLiteral("start") + QString(71, u'm') + QStringLiteral("end!!") << 80
            << QStringLiteral("start") + QString(35, u'm') + u'\u2026' + QString(34, u'm') +
                   QStringLiteral("end!!");
        QTest::newRow("a short maximum") << "abcdefghij" << 5 << QStringLiteral("ab\u2026ij");
        // U+1F600 is two UTF-16 units: a cut never leaves half of one.
        QTest::newRow("no half character before the ellipsis")
            << QStringLiteral("ab\U0001F600cdefghij") << 6 << QStringLiteral("ab\u2026ij");
        QTest::newRow("no half character after the ellipsis")
            << QStringLiteral("abcdefg\U0001F600j") << 6 << QStringLiteral("abc\u2026\U0001F600j");
    }

    void outsideText()
    {
        QFETCH(QString, text);
        QFETCH(int, maximumLength);
        QFETCH(QString, expected);
        // Qualified, because inside this class the plain name finds the test method itself.
        QCOMPARE(updater::outsideText(text, maximumLength), expected);
    }
};

QTEST_APPLESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
