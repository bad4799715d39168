/*
 * Checks the conversions between the ways of naming a place in a TextContentStorage: plain
 * character ranges, text ranges, offsets, line indexes and paragraph positions, and the text and
 * elements found there. Each test fills its own storage, mostly through setText, calls one or two
 * conversions and compares. Input outside the document must give an unset optional and is not
 * clamped. The storage is used alone, with no layout manager or container attached.
 */
#include "text/common/TextConversions.h"

#include "platform/textkit/TextLayoutManager.h"

#include <QTest>

using namespace ed;
using textkit::TextContentStorage;

namespace {

// Replaces the whole content with text that carries no attributes, so attributes have to be added
// after this call.
void setText(TextContentStorage &storage, const QString &text)
{
    storage.textStorage().setAttributedString(textkit::AttributedString(text));
}

// Takes start and end, unlike CharRange, which holds start and length: range(1, 3) is the same
// stretch as CharRange{1, 2}.
TextRange range(qsizetype start, qsizetype end)
{
    return TextRange::fromOffsets(start, end);
}

} // namespace

class TestTextConversions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notFoundRange();
    void documentRangeConverts();
    void charRangeToTextRange_data();
    void charRangeToTextRange();
    void locationAtOffset_data();
    void locationAtOffset();
    void locationOfLine_data();
    void locationOfLine();
    void positionOfLocation_data();
    void positionOfLocation();
    void attributedStringOfRange_data();
    void attributedStringOfRange();
    void attributedStringOfWholeDocument();
    void textElementsOfRange_data();
    void textElementsOfRange();
};

void TestTextConversions::notFoundRange()
{
    // The ed:: is needed because inside this class the bare name finds the test method, not the
    // function under test.
    QCOMPARE(ed::notFoundRange().location, CharRange::NotFound);
    QCOMPARE(ed::notFoundRange().length, qsizetype(0));
}

void TestTextConversions::documentRangeConverts()
{
    TextContentStorage storage;
    setText(storage, QStringLiteral("ab\r\ncd\n"));
    const CharRange document = charRange(storage.documentRange(), storage);
    // CR LF counts as two units, so the length is 2 + 2 + 2 + 1 = 7.
    QCOMPARE(document, (CharRange{0, ed::length(storage)}));
    QCOMPARE(ed::length(storage), qsizetype(7));
    // A single location turns into an empty range at that offset.
    QCOMPARE(charRange(TextLocation(4), storage), (CharRange{4, 0}));
    QCOMPARE(ed::length(range(2, 5), storage), qsizetype(3));
}

void TestTextConversions::charRangeToTextRange_data()
{
    QTest::addColumn<CharRange>("chars");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<TextRange>("expected");
    QTest::newRow("inside") << CharRange{1, 2} << true << range(1, 3);
    QTest::newRow("whole document") << CharRange{0, 5} << true << range(0, 5);
    // The tests' text has 5 units, and offset 5, just after the last one, is still a valid place
    // for an empty range.
    QTest::newRow("empty at end") << CharRange{5, 0} << true << range(5, 5);
    QTest::newRow("start past end") << CharRange{6, 0} << false << TextRange();
    // The start is inside, but 3 + 3 = 6 is past the 5 units.
    QTest::newRow("end past end") << CharRange{3, 3} << false << TextRange();
    QTest::newRow("not found") << ed::notFoundRange() << false << TextRange();
    // The end, -1 + 2 = 1, lies inside the document, so checking the end alone would let this
    // through.
    QTest::newRow("negative location") << CharRange{-1, 2} << false << TextRange();
}

void TestTextConversions::charRangeToTextRange()
{
    QFETCH(CharRange, chars);
    QFETCH(bool, converts);
    QFETCH(TextRange, expected);
    TextContentStorage storage;
    setText(storage, QStringLiteral("ab\ncd"));
    const std::optional<TextRange> result = textRange(chars, storage);
    QCOMPARE(result.has_value(), converts);
    // Rows that do not convert carry a default TextRange only to fill the column; it is not
    // compared.
    if (converts) {
        QCOMPARE(*result, expected);
        QCOMPARE(charRange(*result, storage), chars); // and back
    }
}

void TestTextConversions::locationAtOffset_data()
{
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<bool>("exists");
    // The cast matters: Qt Test requires each value to have its column's type, and a bare 0 is an
    // int.
    QTest::newRow("start") << qsizetype(0) << true;
    QTest::newRow("end") << qsizetype(5) << true;
    QTest::newRow("past end") << qsizetype(6) << false;
    QTest::newRow("before start") << qsizetype(-1) << false;
}

void TestTextConversions::locationAtOffset()
{
    QFETCH(qsizetype, offset);
    QFETCH(bool, exists);
    TextContentStorage storage;
    setText(storage, QStringLiteral("ab\ncd"));
    // With two arguments the number counts from the document start; the overload with a third
    // argument takes a line index instead.
    const std::optional<TextLocation> result = location(storage, offset);
    QCOMPARE(result.has_value(), exists);
    if (exists)
        QCOMPARE(result->offset, offset);
}

void TestTextConversions::locationOfLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<std::optional<qsizetype>>("offset");
    QTest::addColumn<qsizetype>("expected"); // -1: none

    // Line starts are 0, 3 and 7, and the document ends at 9.
    const QString three = QStringLiteral("ab\ncd\r\nef");
    QTest::newRow("first line, no offset")
        << three << qsizetype(0) << std::optional<qsizetype>() << qsizetype(0);
    // The offset counts from the line's start, so 3 + 1 = 4.
    QTest::newRow("second line, offset 1")
        << three << qsizetype(1) << std::optional<qsizetype>(1) << qsizetype(4);
    // CR LF is one break: the third line starts at 7, after both units, with no empty line between
    // them.
    QTest::newRow("after CR LF") << three << qsizetype(2) << std::optional<qsizetype>()
                                 << qsizetype(7);
    QTest::newRow("index -1") << three << qsizetype(-1) << std::optional<qsizetype>()
                              << qsizetype(-1);
    QTest::newRow("index = count")
        << three << qsizetype(3) << std::optional<qsizetype>() << qsizetype(-1);
    // 7 + 5 = 12 is beyond the document end at 9.
    QTest::newRow("offset past end")
        << three << qsizetype(2) << std::optional<qsizetype>(5) << qsizetype(-1);
    // An empty document has no lines, so even index 0 finds nothing.
    QTest::newRow("empty document")
        << QString() << qsizetype(0) << std::optional<qsizetype>() << qsizetype(-1);
}

void TestTextConversions::locationOfLine()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, line);
    QFETCH(std::optional<qsizetype>, offset);
    QFETCH(qsizetype, expected);
    TextContentStorage storage;
    setText(storage, text);
    const std::optional<TextLocation> result = location(storage, line, offset);
    // No real offset is negative, which leaves -1 free to mean that no location is expected.
    if (expected < 0) {
        QVERIFY(!result);
    } else {
        QVERIFY(result);
        QCOMPARE(result->offset, expected);
    }
}

void TestTextConversions::positionOfLocation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qsizetype>("element");
    QTest::addColumn<qsizetype>("inElement");

    // The paragraphs start at 0, 3 and 7, and each owns the break that ends it.
    const QString three = QStringLiteral("ab\ncd\r\nef");
    QTest::newRow("start") << three << qsizetype(0) << true << qsizetype(0) << qsizetype(0);
    // The line feed at 2 belongs to the paragraph it closes, not to the next one.
    QTest::newRow("on a line feed")
        << three << qsizetype(2) << true << qsizetype(0) << qsizetype(2);
    // Offset 6 is the LF of the pair, so it is 6 - 3 = 3 units into the second paragraph.
    QTest::newRow("inside CR LF") << three << qsizetype(6) << true << qsizetype(1) << qsizetype(3);
    QTest::newRow("third paragraph")
        << three << qsizetype(8) << true << qsizetype(2) << qsizetype(1);
    // The document end lies in no paragraph's text, so it is counted in the last one: 9 - 7 = 2.
    QTest::newRow("document end") << three << qsizetype(9) << true << qsizetype(2) << qsizetype(2);
    // The final break opens no third element here, so the end at 6 stays in the second: 6 - 3 = 3.
    QTest::newRow("end after final break")
        << QStringLiteral("ab\ncd\n") << qsizetype(6) << true << qsizetype(1) << qsizetype(3);
    // With no element to point into, even offset 0 has no position, although it is both start and
    // end of the document.
    QTest::newRow("empty document")
        << QString() << qsizetype(0) << false << qsizetype(0) << qsizetype(0);
    QTest::newRow("past the end") << three << qsizetype(12) << false << qsizetype(0)
                                  << qsizetype(0);
}

void TestTextConversions::positionOfLocation()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, offset);
    QFETCH(bool, found);
    QFETCH(qsizetype, element);
    QFETCH(qsizetype, inElement);
    TextContentStorage storage;
    setText(storage, text);
    const std::optional<TextPosition> result = position(storage, TextLocation(offset));
    QCOMPARE(result.has_value(), found);
    // The zeros in the rows that find nothing are fillers and are not compared.
    if (found)
        QCOMPARE(*result, (TextPosition{element, inElement}));
}

void TestTextConversions::attributedStringOfRange_data()
{
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("across paragraphs") << range(1, 4) << true << QStringLiteral("b\nc");
    QTest::newRow("empty range") << range(2, 2) << false << QString();
    // The document ends at 5; clamping would give "cd", but the expected answer is nothing.
    QTest::newRow("past the end") << range(3, 9) << false << QString();
    // The break at offset 2 is part of the range and stays in the string.
    QTest::newRow("ends at paragraph end") << range(0, 3) << true << QStringLiteral("ab\n");
}

void TestTextConversions::attributedStringOfRange()
{
    QFETCH(TextRange, range);
    QFETCH(bool, present);
    QFETCH(QString, expected);
    TextContentStorage storage;
    setText(storage, QStringLiteral("ab\ncd"));
    // The tip starts at offset 1, where the row "across paragraphs" begins, so index 0 of that
    // row's result must carry it.
    storage.textStorage().addAttribute({1, 2}, textkit::Attr::ToolTip, QStringLiteral("tip"));
    const std::optional<textkit::AttributedString> result = attributedString(storage, range);
    QCOMPARE(result.has_value(), present);
    if (present) {
        QCOMPARE(result->string(), expected);
        if (range.location.offset == 1) // attributes travel with the text
            QCOMPARE(result->attribute(textkit::Attr::ToolTip, 0).toString(),
                     QStringLiteral("tip"));
    }
}

void TestTextConversions::attributedStringOfWholeDocument()
{
    TextContentStorage empty;
    // Passing nullopt in place of a range asks for the whole document.
    const std::optional<textkit::AttributedString> none = attributedString(empty, std::nullopt);
    // An empty document still gives a set optional with an empty string, whereas an empty range
    // inside a text gives none.
    QVERIFY(none);
    QVERIFY(none->isEmpty());

    TextContentStorage storage;
    setText(storage, QStringLiteral("ab\ncd"));
    QCOMPARE(attributedString(storage, std::nullopt)->string(), QStringLiteral("ab\ncd"));
}

void TestTextConversions::textElementsOfRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<QList<qsizetype>>("starts");

    const QString three = QStringLiteral("ab\ncd\r\nef");
    QTest::newRow("inside first") << three << range(0, 1) << QList<qsizetype>{0};
    // Offset 1 lies in the paragraph at 0 and offset 3 in the one at 3; both are returned whole,
    // not cut to the range.
    QTest::newRow("across two") << three << range(1, 4) << QList<qsizetype>{0, 3};
    // The end is exclusive, so the paragraph that starts at 3 is left out.
    QTest::newRow("ends at paragraph end") << three << range(0, 3) << QList<qsizetype>{0};
    // An empty range still yields the paragraph around it, here the one covering 3 to 7.
    QTest::newRow("empty range") << three << range(4, 4) << QList<qsizetype>{3};
    // Nothing starts at 9, so the end falls to the last paragraph.
    QTest::newRow("document end") << three << range(9, 9) << QList<qsizetype>{7};
    QTest::newRow("whole document") << three << range(0, 9) << QList<qsizetype>{0, 3, 7};
}

void TestTextConversions::textElementsOfRange()
{
    QFETCH(QString, text);
    QFETCH(TextRange, range);
    QFETCH(QList<qsizetype>, starts);
    TextContentStorage storage;
    setText(storage, text);
    // Elements are told apart by their start offsets, and comparing the lists also checks their
    // number and order.
    QList<qsizetype> found;
    for (const textkit::TextElementPtr &element : textElements(storage, range))
        found.append(element->elementRange()->location.offset);
    QCOMPARE(found, starts);
}

// The conversions need only the storage, so a core application without a GUI is enough to run
// them.
QTEST_GUILESS_MAIN(TestTextConversions)
#include "tst_textconversions.moc"
