/*
 * Checks that a small value type for marked text keeps its text and two ranges as given, and that
 * its debug description prints them in a fixed format.
 */
#include "text/common/EdMarkedText.h"

#include <QTest>

using ed::EdMarkedText;
using textkit::CharRange;

class TestEdMarkedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesValuesUnchanged();
    void debugDescription_data();
    void debugDescription();
};

void TestEdMarkedText::storesValuesUnchanged()
{
    const textkit::AttributedString text(QStringLiteral("ka"));
    // The marked range {7, 2} lies outside the two-character text and is still kept as it is: no
    // range is checked against the text or clamped to it.
    EdMarkedText marked(text, {7, 2}, {1, 1});
    QCOMPARE(marked.markedText, text);
    QCOMPARE(marked.markedRange, (CharRange{7, 2}));
    QCOMPARE(marked.selectedRange, (CharRange{1, 1}));
    // The fields can be changed after construction.
    marked.selectedRange = {2, 0};
    QCOMPARE(marked.selectedRange, (CharRange{2, 0}));
}

void TestEdMarkedText::debugDescription_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CharRange>("markedRange");
    QTest::addColumn<CharRange>("selectedRange");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ab at 3")
        << QStringLiteral("ab") << CharRange{3, 2} << CharRange{2, 0}
        << QStringLiteral("markedText: \"ab\", markedRange: {3, 2}, selectedRange: {2, 0}");
    // Empty text still prints its quotation marks, so it can be told from a missing field.
    QTest::newRow("empty text")
        << QString() << CharRange{0, 0} << CharRange{0, 0}
        << QStringLiteral("markedText: \"\", markedRange: {0, 0}, selectedRange: {0, 0}");
    // A range that was not found is printed with its raw location, the largest signed 64-bit
    // number, rather than with a word.
    QTest::newRow("not found range")
        << QStringLiteral("x") << CharRange{CharRange::NotFound, 0} << CharRange{1, 0}
        << QStringLiteral(
               "markedText: \"x\", markedRange: {9223372036854775807, 0}, selectedRange: {1, 0}");
}

void TestEdMarkedText::debugDescription()
{
    QFETCH(QString, text);
    QFETCH(CharRange, markedRange);
    QFETCH(CharRange, selectedRange);
    QFETCH(QString, expected);
    const EdMarkedText marked(textkit::AttributedString(text), markedRange, selectedRange);
    QCOMPARE(marked.debugDescription(), expected);
}

QTEST_GUILESS_MAIN(TestEdMarkedText)
#include "tst_edmarkedtext.moc"
