/*
 * Checks that replacing document contents with text elements makes one edit, refuses bad input as
 * a whole and then rebuilds the selections of the attached layout managers. A small helper wires
 * storage, container and manager together and runs each replacement inside an editing transaction.
 * Selections are set on a manager before the edit and read back from it afterwards. Signal spies
 * are attached between those two steps, so that they count what the edit causes and not the setup.
 * A GUI application is started, since text layout needs fonts.
 */
#include "text/common/EdTextContentStorage.h"
#include "text/common/EdTextLayoutManager.h"

#include "platform/textkit/TextContainer.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using ed::EdTextContentStorage;
using ed::EdTextLayoutManager;
using textkit::AttributedString;
using textkit::TextElementPtr;
using textkit::TextParagraph;
using textkit::TextRange;
using textkit::TextSelection;

namespace {

// An element that carries no attributed text.
class OpaqueElement : public textkit::TextElement
{
};

// Members are destroyed in reverse order, so the manager goes first, while the container and the
// storage it is wired to still exist.
struct Stack
{
    EdTextContentStorage storage;
    textkit::TextContainer container;
    EdTextLayoutManager manager;

    explicit Stack(const QString &text)
    {
        manager.setTextContainer(&container);
        storage.addTextLayoutManager(&manager);
        storage.setPrimaryTextLayoutManager(&manager);
        // Loaded last, when the manager is already attached and primary.
        storage.textStorage().setAttributedString(AttributedString(text));
    }

    bool replace(qsizetype start, qsizetype end, const QList<TextElementPtr> &elements)
    {
        // Set from inside the transaction, whose body is captured by reference. It stays false if
        // the replacement is refused.
        bool ok = false;
        storage.performEditingTransaction(
            [&] { ok = storage.replaceContents(TextRange::fromOffsets(start, end), elements); });
        return ok;
    }
};

TextElementPtr paragraph(const QString &text)
{
    // The text is used as it is, without an added line break; a caller that wants a paragraph to
    // end passes "\n" itself.
    return std::make_shared<TextParagraph>(AttributedString(text));
}

} // namespace

class TestEdTextContentStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacementJoinsElementsInOneEdit();
    void replacementKeepsElementAttributes();
    void absentElementsDeleteLikeBase();
    void elementWithoutTextIsRefused();
    void rangeOutsideDocumentIsRefused();
    void selectionsAreRebuiltAndAnnounced();
    void duplicateSelectionsCollapse();
    void selectionPropertiesSurvive();
    void everyLayoutManagerIsRebuilt();
    void selectionsFollowTheEdit_data();
    void selectionsFollowTheEdit();
};

void TestEdTextContentStorage::replacementJoinsElementsInOneEdit()
{
    Stack stack(QStringLiteral("0123456789"));
    QSignalSpy edits(&stack.storage, &textkit::TextContentStorage::textEdited);
    QVERIFY(
        stack.replace(2, 4, {paragraph(QStringLiteral("ab\n")), paragraph(QStringLiteral("cd"))}));
    // "23" at 2 to 4 gives way to "ab\n" and "cd", joined with nothing in between.
    QCOMPARE(stack.storage.string(), QStringLiteral("01ab\ncd456789"));
    // Two elements still make one edit, so observers never see the text with just the first of
    // them in it. Its inserted length is 3 + 2 = 5.
    QCOMPARE(edits.count(), 1);
    const auto edit = edits.at(0).at(0).value<textkit::TextEdit>();
    QCOMPARE(edit.location, qsizetype(2));
    QCOMPARE(edit.removedLength, qsizetype(2));
    QCOMPARE(edit.insertedLength, qsizetype(5));
}

void TestEdTextContentStorage::replacementKeepsElementAttributes()
{
    Stack stack(QStringLiteral("xy"));
    AttributedString linked(QStringLiteral("link"));
    linked.addAttribute({0, 4}, textkit::Attr::Link, QStringLiteral("https://example.org"));
    // The range 1 to 1 is empty, so nothing is removed and the element goes in between "x" and
    // "y".
    QVERIFY(stack.replace(1, 1, {std::make_shared<TextParagraph>(linked)}));
    QCOMPARE(stack.storage.string(), QStringLiteral("xlinky"));
    QCOMPARE(stack.storage.textStorage().attribute(textkit::Attr::Link, 1).toString(),
             QStringLiteral("https://example.org"));
    // The link covers 1 to 4; offset 5 is the old "y", which must not take on the attribute of its
    // new neighbour.
    QVERIFY(!stack.storage.textStorage().attribute(textkit::Attr::Link, 5).isValid());
}

void TestEdTextContentStorage::absentElementsDeleteLikeBase()
{
    Stack stack(QStringLiteral("abcdef"));
    bool ok = false;
    // Calls the storage directly because the helper takes a list, and an absent list is a case of
    // its own. The text at 1 to 3, "bc", is removed.
    stack.storage.performEditingTransaction(
        [&] { ok = stack.storage.replaceContents(TextRange::fromOffsets(1, 3), std::nullopt); });
    QVERIFY(ok);
    QCOMPARE(stack.storage.string(), QStringLiteral("adef"));
}

void TestEdTextContentStorage::elementWithoutTextIsRefused()
{
    Stack stack(QStringLiteral("abcdef"));
    stack.manager.setTextSelections({TextSelection(textkit::TextLocation(4))});
    QSignalSpy announced(&stack.manager, &EdTextLayoutManager::didChangeSelection);
    // Has to come before the call that warns. Qt Test also fails the test if the message does not
    // appear, so the warning itself is checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not attributed text")));
    // The paragraph's text must not be inserted without the opaque element's: nothing changes.
    QVERIFY(
        !stack.replace(1, 3, {paragraph(QStringLiteral("XY")), std::make_shared<OpaqueElement>()}));
    QCOMPARE(stack.storage.string(), QStringLiteral("abcdef"));
    // A refused edit must not announce a selection change either, and the caret stays at 4.
    QCOMPARE(announced.count(), 0);
    QCOMPARE(stack.manager.textSelections().at(0).textRanges().at(0), TextRange::fromOffsets(4, 4));
}

void TestEdTextContentStorage::rangeOutsideDocumentIsRefused()
{
    Stack stack(QStringLiteral("abc"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    // The start, 2, is valid but the end, 9, is past the length of 3. The edit is refused whole,
    // not cut to fit.
    QVERIFY(!stack.replace(2, 9, {paragraph(QStringLiteral("x"))}));
    QCOMPARE(stack.storage.string(), QStringLiteral("abc"));
}

void TestEdTextContentStorage::selectionsAreRebuiltAndAnnounced()
{
    Stack stack(QStringLiteral("abc"));
    stack.manager.setTextSelections({TextSelection(textkit::TextLocation(3))});
    // Attached after the selection is set, because that assignment is announced as well and would
    // make the count 2.
    QSignalSpy announced(&stack.manager, &EdTextLayoutManager::didChangeSelection);
    QVERIFY(stack.replace(3, 3, {paragraph(QStringLiteral("d"))}));
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).value<EdTextLayoutManager *>(), &stack.manager);
    QCOMPARE(stack.manager.textSelections().size(), 1);
    // The caret stood at 3, where "d" was inserted, and ends up behind it at 4.
    QCOMPARE(stack.manager.textSelections().at(0).textRanges(),
             QList<TextRange>{TextRange::fromOffsets(4, 4)});
}

void TestEdTextContentStorage::duplicateSelectionsCollapse()
{
    Stack stack(QStringLiteral("abcdef"));
    const TextRange caret = TextRange::fromOffsets(2, 2);
    const TextRange word = TextRange::fromOffsets(3, 5);
    // Two kinds of repetition: the same range twice within one selection, and the same caret in
    // two selections that are not neighbours.
    stack.manager.setTextSelections({
        TextSelection(caret),
        TextSelection(QList<TextRange>{word, word}, TextSelection::Affinity::Downstream,
                      TextSelection::Granularity::Character),
        TextSelection(caret),
    });
    // Replacing nothing with an empty paragraph still sets off the rebuild, so the duplicates go
    // while the offsets stay as they were.
    QVERIFY(stack.replace(0, 0, {paragraph(QString())})); // an edit that moves nothing
    const QList<TextSelection> selections = stack.manager.textSelections();
    // Of equal selections the first keeps its place: the caret comes before the word.
    QCOMPARE(selections.size(), 2);
    QCOMPARE(selections.at(0).textRanges(), QList<TextRange>{caret});
    QCOMPARE(selections.at(1).textRanges(), QList<TextRange>{word});
}

void TestEdTextContentStorage::selectionPropertiesSurvive()
{
    Stack stack(QStringLiteral("abcdef"));
    TextSelection selection(QList<TextRange>{TextRange::fromOffsets(1, 3)},
                            TextSelection::Affinity::Upstream, TextSelection::Granularity::Word);
    selection.setAnchorPositionOffset(42.5);
    selection.setLogical(true);
    selection.setTypingAttributes({{textkit::Attr::ToolTip, QStringLiteral("typing")}});
    stack.manager.setTextSelections({selection});
    // The edit at 5 to 6 lies after the selection at 1 to 3, so what is tested is whether the
    // other properties are carried over, not how positions move.
    QVERIFY(stack.replace(5, 6, {paragraph(QStringLiteral("F"))}));
    const TextSelection rebuilt = stack.manager.textSelections().at(0);
    QCOMPARE(rebuilt.affinity(), TextSelection::Affinity::Upstream);
    QCOMPARE(rebuilt.granularity(), TextSelection::Granularity::Word);
    QCOMPARE(rebuilt.anchorPositionOffset(), 42.5);
    QVERIFY(rebuilt.isLogical());
    QCOMPARE(rebuilt.typingAttributes().value(textkit::Attr::ToolTip).toString(),
             QStringLiteral("typing"));
}

void TestEdTextContentStorage::everyLayoutManagerIsRebuilt()
{
    Stack stack(QStringLiteral("abcdef"));
    textkit::TextContainer secondContainer;
    EdTextLayoutManager second;
    second.setTextContainer(&secondContainer);
    stack.storage.addTextLayoutManager(&second);
    const TextRange caret = TextRange::fromOffsets(5, 5);
    // Each manager gets a duplicated caret, so ending up with one selection shows that its list
    // really was rebuilt.
    stack.manager.setTextSelections({TextSelection(caret), TextSelection(caret)});
    second.setTextSelections(
        {TextSelection(TextRange::fromOffsets(1, 1)), TextSelection(TextRange::fromOffsets(1, 1))});
    QSignalSpy firstAnnounced(&stack.manager, &EdTextLayoutManager::didChangeSelection);
    QSignalSpy secondAnnounced(&second, &EdTextLayoutManager::didChangeSelection);

    QVERIFY(stack.replace(2, 2, {paragraph(QStringLiteral("XY"))}));
    QCOMPARE(firstAnnounced.count(), 1);
    QCOMPARE(secondAnnounced.count(), 1);
    QCOMPARE(stack.manager.textSelections().size(), 1);
    // Two characters inserted at 2 move this caret from 5 to 7, while the second manager's caret
    // at 1 lies before the edit and stays.
    QCOMPARE(stack.manager.textSelections().at(0).textRanges().at(0), TextRange::fromOffsets(7, 7));
    QCOMPARE(second.textSelections().size(), 1);
    QCOMPARE(second.textSelections().at(0).textRanges().at(0), TextRange::fromOffsets(1, 1));
    // The second manager is a local made after the stack and so is destroyed before it; it is
    // detached while both still exist.
    stack.storage.removeTextLayoutManager(&second);
}

void TestEdTextContentStorage::selectionsFollowTheEdit_data()
{
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<qsizetype>("expected");
    // "0123456789": replace [3, 6) with "ab".
    QTest::newRow("before the edit stays") << qsizetype(2) << qsizetype(2);
    // A caret exactly at the start counts as touched by the edit and goes to 3 + 2 = 5, not to the
    // front of the new text.
    QTest::newRow("at the edit start moves past the new text") << qsizetype(3) << qsizetype(5);
    // Its old position no longer exists, so it goes to the end of the new text, just like a caret
    // at the start.
    QTest::newRow("inside moves to start + new length") << qsizetype(4) << qsizetype(5);
    // Three characters out and two in shift it by minus one, from 8 to 7.
    QTest::newRow("after shifts by the change") << qsizetype(8) << qsizetype(7);
}

void TestEdTextContentStorage::selectionsFollowTheEdit()
{
    QFETCH(qsizetype, caret);
    QFETCH(qsizetype, expected);
    Stack stack(QStringLiteral("0123456789"));
    stack.manager.setTextSelections({TextSelection(textkit::TextLocation(caret))});
    QVERIFY(stack.replace(3, 6, {paragraph(QStringLiteral("ab"))}));
    QCOMPARE(stack.manager.textSelections().at(0).textRanges().at(0).location.offset, expected);
}

QTEST_MAIN(TestEdTextContentStorage)
#include "tst_edtextcontentstorage.moc"
