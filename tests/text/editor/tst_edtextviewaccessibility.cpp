/*
 * Exercises the accessibility element of an EdTextView from both sides: calls made on the element
 * must show in the view, and changes made to the view must show in the element's answers or in the
 * events it sends. A test builds its own view, fetches the element that Qt holds for it, acts, and
 * compares. Functions ending in _data fill a table whose rows Qt Test feeds one by one to the
 * function named without that suffix. The event tests attach an AccessibilityRecorder and compare
 * its strings in order. They depend on initTestCase() having switched accessibility on for the
 * whole process, so a test that switches it off must switch it on again.
 */
#include "AccessibilityRecorder.h"

#include "text/editor/EdTextView.h"
#include "text/editor/EdTextViewAccessibility.h"

#include "platform/foundation/UndoManager.h"

#include <QAccessible>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>

using namespace editor;
using textkit::AttributedString;
using textkit::Attributes;
using textkit::CharRange;
using textkit::TextLocation;
using textkit::TextRange;
using textkit::TextSelection;

// Lets a CharRange travel inside a QVariant, which addColumn<CharRange>() and QFETCH need in the
// tables below. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(textkit::CharRange)

namespace {

// Adds no behaviour, only a meta-object of its own. Qt looks for an accessible interface by class
// name and then climbs to the base classes, so Q_OBJECT is what makes this a real test of that
// climb: without it the class would report the name EdTextView.
class SubclassedView : public EdTextView
{
    Q_OBJECT
public:
    using EdTextView::EdTextView;
};

// Answers every change request with the same flag, whatever the range or the string. The view is
// handed a plain pointer to it, and the tests declare the delegate after the view, so it dies
// first; they therefore detach it with setDelegate(nullptr) before returning.
struct ConsentDelegate : EdTextViewDelegate
{
    // Consent is the default, so a test that wants refusals has to clear the flag itself.
    bool consent = true;
    bool shouldChangeText(EdTextView *, const TextRange &, const std::optional<QString> &) override
    {
        return consent;
    }
};

// Gives null when the view has no interface or one of another class; callers use the result
// unchecked, so such a failure ends the test in a crash and not in a failed comparison. The
// interface belongs to Qt's cache and must not be deleted by the caller.
EdTextViewAccessible *accessibleOf(EdTextView &view)
{
    return dynamic_cast<EdTextViewAccessible *>(QAccessible::queryAccessibleInterface(&view));
}

/// Counts the messages of the editor's log while it lives; the test's own handler still sees
/// them.
class LogCounter
{
public:
    // Publishes itself before the handler is installed, so that the first message already finds a
    // counter. Only one counter may live at a time, because current() holds a single pointer and
    // the destructor clears it.
    LogCounter()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCounter::handle);
    }
    // Puts the old handler back first. In the other order a message arriving in between would
    // reach handle() with no counter, and would be neither kept nor passed on.
    ~LogCounter()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList messages;

private:
    // A message handler is a bare function pointer and cannot carry an object, so the living
    // counter is reached through this static.
    static LogCounter *&current()
    {
        static LogCounter *counter = nullptr;
        return counter;
    }
    // Keeps a message only when its category ends in "EdTextView", but forwards each message to
    // the previous handler whatever its category. That forwarding is what lets
    // QTest::ignoreMessage() go on working while a counter is alive.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCounter *self = current();
        // The category pointer may be null, so it is tested before a byte array is made from it.
        if (self && context.category &&
            QByteArray(context.category).endsWith(QByteArrayLiteral("EdTextView")))
            self->messages << message;
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }
    QtMessageHandler m_previous = nullptr;
};

/// One selection per range, each with its own affinity.
void setSelections(EdTextView &view,
                   const QList<std::pair<CharRange, TextSelection::Affinity>> &ranges)
{
    // Hands the list straight to the layout manager, in the order given, and so can build what
    // setSelectedRange() cannot: several selections at once, or one that grew backward.
    // fromOffsets() takes a start and an end, not a length, so CharRange{8, 5} goes in as 8 and
    // 13.
    QList<TextSelection> selections;
    for (const auto &[range, affinity] : ranges)
        selections << TextSelection(TextRange::fromOffsets(range.location, range.end()), affinity);
    view.textLayoutManager()->setTextSelections(selections);
}

} // namespace

// Between tests only the temporary home and the process-wide accessibility switch persist; views,
// delegates and recorders are locals of each test.
class TestEdTextViewAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. A failed check here makes Qt Test skip the remaining tests,
    // which suits them, since their events and states mean nothing without accessibility.
    void initTestCase()
    {
        // Settings and home are redirected before a view is created, so that a run neither reads
        // nor changes the configuration of the person who starts it. The directory is checked
        // before its path goes into the environment.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        qputenv("HOME", m_home.path().toUtf8());
        // Events are built only while an assistive technology listens, as with Orca running.
        QVERIFY(AccessibilityRecorder::platformAccessibilityAvailable());
        // The recorder's switch is followed by a question to Qt itself: the event tests need
        // QAccessible::isActive() to be true, not merely a request for it to have been made.
        AccessibilityRecorder::setActive(true);
        QVERIFY(QAccessible::isActive());
    }

    // Runs once after the last test and takes back the switch made in initTestCase().
    void cleanupTestCase() { AccessibilityRecorder::setActive(false); }

    // ---- The element ---------------------------------------------------------------------------

    void viewIsAnEditableTextNamedTextEditor()
    {
        EdTextView view;
        // Asked through Qt and not through accessibleOf(), so that a missing element and an
        // element of the wrong class fail in two separate checks.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(accessible);
        QVERIFY(dynamic_cast<EdTextViewAccessible *>(accessible));
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Text Editor"));
        // The optional interfaces are reached through these accessors, which give null when an
        // element does not offer them. An assistive technology sees text, editing and value only
        // if all three are non-null.
        QVERIFY(accessible->textInterface());
        QVERIFY(accessible->editableTextInterface());
        QVERIFY(accessible->valueInterface());
        QVERIFY(accessible->state().multiLine);

        // A name the host gives wins; a subclass is the same element.
        view.setAccessibleName(QStringLiteral("SVG output"));
        // The element was fetched before the view was named, so the name has to be looked up at
        // each call and not kept from the time of creation.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("SVG output"));
        SubclassedView subclassed;
        QVERIFY(dynamic_cast<EdTextViewAccessible *>(
            QAccessible::queryAccessibleInterface(&subclassed)));
    }

    // In these rows enabled equals selectable, and a view that is read-only but selectable still
    // counts as enabled. No row has a view that is editable but not selectable.
    void stateFollowsEditableAndSelectable_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("editable") << true << true << true;
        QTest::newRow("selectable, not editable") << false << true << true;
        QTest::newRow("neither editable nor selectable") << false << false << false;
    }

    void stateFollowsEditableAndSelectable()
    {
        QFETCH(bool, editable);
        QFETCH(bool, selectable);
        QFETCH(bool, enabled);
        // The view is a child of a real window because focus is only given inside an active
        // window. The window owns it, so the bare new needs no delete.
        QWidget window;
        auto *view = new EdTextView(&window);
        view->setIsSelectable(selectable);
        view->setIsEditable(editable);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        // The wait must succeed in all three rows. In the last one the view really is first
        // responder, so the unfocused answer expected below has to come from the element's own
        // rule and not from a missing focus.
        QTRY_VERIFY(view->isFirstResponder());
        EdTextViewAccessible *accessible = accessibleOf(*view);
        const QAccessible::State state = accessible->state();
        // The fields of QAccessible::State are one-bit integers; the casts to bool give QCOMPARE
        // the same type on both sides.
        QCOMPARE(bool(state.editable), editable);
        QCOMPARE(bool(state.readOnly), !editable);
        QCOMPARE(bool(state.selectableText), selectable);
        QCOMPARE(bool(state.focusable), selectable);
        QCOMPARE(bool(state.disabled), !enabled);
        // Enabled and focused are each checked by two routes, the state bits and the element's own
        // call, which must agree.
        QCOMPARE(accessible->isEnabled(), enabled);
        // A view that can be neither selected nor edited is never reported as focused.
        QCOMPARE(bool(state.focused), selectable);
        QCOMPARE(accessible->isFocused(), selectable);
    }

    void focusIsGivenAndTaken()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // A second widget that can hold the focus. Without it, nothing would show whether taking
        // the focus from the view disturbs its real owner.
        auto *other = new QLineEdit(&window);
        auto *view = new EdTextView(&window);
        layout->addWidget(other);
        layout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        EdTextViewAccessible *accessible = accessibleOf(*view);

        // Taking the focus from a view that does not have it leaves the focus where it is.
        accessible->setFocused(false);
        QVERIFY(other->hasFocus());

        accessible->setFocused(true);
        // Gaining the focus is waited for, while giving it up is checked at once below.
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(accessible->isFocused());
        accessible->setFocused(false);
        QVERIFY(!view->hasFocus());
        QVERIFY(!accessible->isFocused());

        // The same request by the route an assistive technology takes, the named action of Qt's
        // action interface.
        accessible->doAction(QAccessibleActionInterface::setFocusAction());
        QTRY_VERIFY(view->hasFocus());
        // The focus left by the action is dropped first; otherwise the last check could not tell a
        // refused request from a focus that was there all along.
        view->clearFocus();

        // A view that cannot be selected does not take the focus.
        view->setIsSelectable(false);
        accessible->setFocused(true);
        QVERIFY(!view->hasFocus());
    }

    // ---- Content -------------------------------------------------------------------------------

    void charactersAreCountedInUtf16Units_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("two lines") << QStringLiteral("ab\ncd") << 5;
        // U+1F600 lies above U+FFFF and takes a surrogate pair, hence 2 units for one visible
        // sign. The next row also gives 2, for another reason: "e" and U+0301 are two code points
        // of one unit each.
        QTest::newRow("one emoji, two units") << QStringLiteral("\U0001F600") << 2;
        QTest::newRow("a letter and its combining accent") << QStringLiteral("e\u0301") << 2;
    }

    void charactersAreCountedInUtf16Units()
    {
        // Every offset the interfaces take counts UTF-16 units; so does the count, or the end
        // of the text could not be reached.
        QFETCH(QString, text);
        QFETCH(int, count);
        EdTextView view;
        view.setText(text);
        EdTextViewAccessible *accessible = accessibleOf(view);
        QCOMPARE(accessible->characterCount(), count);
        // The element's own calls and the text interface must give one count; the last comparison
        // then uses it as an end offset to read the whole text back.
        QCOMPARE(accessible->numberOfCharacters(), count);
        QCOMPARE(accessible->sharedCharacterRange(), (CharRange{0, count}));
        QCOMPARE(accessible->text(0, count), text);
    }

    // Reading is lenient: offsets outside the text are pulled to its bounds. The editing calls
    // tested further down are strict and refuse such offsets.
    void textOfARange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
        // The text is "hello world".
        QTest::newRow("a word") << 6 << 11 << QStringLiteral("world");
        QTest::newRow("an end past the text stops at its end")
            << 6 << 99 << QStringLiteral("world");
        QTest::newRow("-1 is the end") << 6 << -1 << QStringLiteral("world");
        // The two ends treat negative numbers differently: a start of -4 is raised to 0, while an
        // end of -1 stands for the end of the text, here 11.
        QTest::newRow("a start before the text starts at its start")
            << -4 << 5 << QStringLiteral("hello");
        QTest::newRow("an empty range") << 3 << 3 << QString();
        // A reversed range reads as empty and is not turned round, unlike addSelection(5, 0)
        // below, which selects 0 to 5.
        QTest::newRow("an end before the start") << 5 << 2 << QString();
    }

    void textOfARange()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        QCOMPARE(accessibleOf(view)->text(start, end), expected);
    }

    void stringsForRanges()
    {
        EdTextView view;
        // "plain " fills units 0 to 6 and "marked" 6 to 12. The differing underline values let the
        // test see which run a unit came from.
        AttributedString text(QStringLiteral("plain "), {{textkit::Attr::UnderlineStyle, 0}});
        text.append(QStringLiteral("marked"), {{textkit::Attr::UnderlineStyle, 1}});
        view.setAttributedText(text);
        EdTextViewAccessible *accessible = accessibleOf(view);
        // The range would end at 106 and is cut at 12, the end of the text.
        QCOMPARE(accessible->stringForRange(CharRange{6, 100}), QStringLiteral("marked"));
        // An empty range gives no string at all, not an empty one. text(3, 3) on the text
        // interface gives an empty string instead.
        QCOMPARE(accessible->stringForRange(CharRange{3, 0}), std::nullopt);
        // With NotFound as the location the length of 5 plays no part: the whole text comes back.
        QCOMPARE(accessible->stringForRange(CharRange{CharRange::NotFound, 5}),
                 QStringLiteral("plain marked"));
        const std::optional<AttributedString> attributed =
            accessible->attributedStringForRange(CharRange{4, 4});
        QVERIFY(attributed);
        QCOMPARE(attributed->string(), QStringLiteral("n ma"));
        // Attribute offsets count from the start of the returned piece. Units 4 to 8 are "n ma",
        // so offset 2 is the "m" of the underlined run and offset 1 the blank before it.
        QCOMPARE(attributed->attribute(textkit::Attr::UnderlineStyle, 2).toInt(), 1);
        QCOMPARE(attributed->attribute(textkit::Attr::UnderlineStyle, 1).toInt(), 0);
    }

    void valueIsTheWholeText()
    {
        EdTextView view;
        EdTextViewAccessible *accessible = accessibleOf(view);
        // An empty view has no value: the variant is invalid and the optional is unset. A host
        // must not expect an empty string here.
        QVERIFY(!accessible->currentValue().isValid());
        QCOMPARE(accessible->value(), std::nullopt);
        view.setText(QStringLiteral("<svg/>"));
        QCOMPARE(accessible->currentValue(), QVariant(QStringLiteral("<svg/>")));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("<svg/>"));
        // The value interface is written with numbers in mind; a text has no bounds and no step,
        // so these three stay invalid.
        QVERIFY(!accessible->maximumValue().isValid());
        QVERIFY(!accessible->minimumValue().isValid());
        QVERIFY(!accessible->minimumStepSize().isValid());
    }

    // Replacing the value must go through the view's ordinary edit path, which brings undo and the
    // delegate's consent with it. Each part of the test checks one of those effects.
    void settingTheValueIsOneUndoableEdit()
    {
        EdTextView view;
        view.setText(QStringLiteral("old text"));
        EdTextViewAccessible *accessible = accessibleOf(view);
        accessible->setCurrentValue(QStringLiteral("new"));
        QCOMPARE(view.text(), QStringLiteral("new"));
        // The old text is not lost: undo brings it back.
        QVERIFY(view.undoManager()->canUndo());
        // One call restores the full old text, so the removal of "old text" and the insertion of
        // "new" form a single step.
        view.undoManager()->undo();
        QCOMPARE(view.text(), QStringLiteral("old text"));

        // The second way to set the value, through QAccessibleInterface::setText(), must act like
        // setCurrentValue().
        accessible->setText(QAccessible::Value, QStringLiteral("set as text"));
        QCOMPARE(view.text(), QStringLiteral("set as text"));

        // Only text is a value of a text: a number changes nothing.
        accessible->setCurrentValue(42);
        // A QVariant holding 42 would convert to "42" if asked for a string, so the element has to
        // look at the type and not just convert.
        QCOMPARE(view.text(), QStringLiteral("set as text"));

        ConsentDelegate delegate;
        delegate.consent = false;
        view.setDelegate(&delegate);
        accessible->setCurrentValue(QStringLiteral("refused"));
        QCOMPARE(view.text(), QStringLiteral("set as text"));
        // Detached here because the delegate is destroyed before the view.
        view.setDelegate(nullptr);
    }

    // ---- Editing -------------------------------------------------------------------------------

    void editingCalls_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("string");
        QTest::addColumn<QString>("expected");
        // The text is "hello world".
        QTest::newRow("insert") << "insert" << 5 << 5 << QStringLiteral(",") << "hello, world";
        // 11 is the length of the text and still a legal place to insert, whereas 12 in a later
        // row is one too far.
        QTest::newRow("insert at the end") << "insert" << 11 << 11 << "!"
                                           << "hello world!";
        QTest::newRow("delete") << "delete" << 5 << 11 << QString() << "hello";
        QTest::newRow("replace") << "replace" << 0 << 5 << "goodbye"
                                 << "goodbye world";
        QTest::newRow("insert past the end changes nothing") << "insert" << 12 << 12 << "!"
                                                             << "hello world";
        QTest::newRow("delete with an end before the start changes nothing")
            << "delete" << 5 << 2 << QString() << "hello world";
        // The end of 12 is not cut back to 11, as reading would do: the whole edit is refused. A
        // client with outdated offsets thus alters nothing, not even the part that fits.
        QTest::newRow("replace past the end changes nothing") << "replace" << 6 << 12 << "there"
                                                              << "hello world";
        // Nor is -1 read as the end of the text here.
        QTest::newRow("a negative start changes nothing") << "replace" << -1 << 2 << "x"
                                                          << "hello world";
    }

    void editingCalls()
    {
        QFETCH(QString, call);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, string);
        QFETCH(QString, expected);
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        EdTextViewAccessible *accessible = accessibleOf(view);
        if (call == QLatin1String("insert"))
            accessible->insertText(start, string);
        else if (call == QLatin1String("delete"))
            accessible->deleteText(start, end);
        else
            accessible->replaceText(start, end, string);
        // Refused edits are seen through the unchanged text.
        QCOMPARE(view.text(), expected);
        // Each edit is one undo step of its own.
        if (expected != QLatin1String("hello world")) {
            // Rows that expect no change skip this, as they have left no step to take back.
            view.undoManager()->undo();
            QCOMPARE(view.text(), QStringLiteral("hello world"));
        }
    }

    // One refusing delegate must stop all four editing calls. The text is compared once at the
    // end, which is enough because none of them may have touched it.
    void editsAskTheDelegate()
    {
        EdTextView view;
        view.setText(QStringLiteral("hello"));
        ConsentDelegate delegate;
        delegate.consent = false;
        view.setDelegate(&delegate);
        EdTextViewAccessible *accessible = accessibleOf(view);
        accessible->insertText(0, QStringLiteral("x"));
        accessible->deleteText(0, 2);
        accessible->replaceText(0, 5, QStringLiteral("y"));
        // setSelectedText() replaces the selection, so something has to be selected for the
        // refusal to be tested at all.
        view.setSelectedRange(CharRange{0, 5});
        accessible->setSelectedText(QStringLiteral("z"));
        QCOMPARE(view.text(), QStringLiteral("hello"));
        view.setDelegate(nullptr);
    }

    // One row per setter, so that a failure names the route that let a change through.
    void settersCannotChangeAViewThatIsNotEditable_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::newRow("insertText") << "insertText";
        QTest::newRow("deleteText") << "deleteText";
        QTest::newRow("replaceText") << "replaceText";
        QTest::newRow("setCurrentValue") << "setCurrentValue";
        QTest::newRow("setText of the value") << "setText";
        QTest::newRow("setSelectedText") << "setSelectedText";
    }

    void settersCannotChangeAViewThatIsNotEditable()
    {
        QFETCH(QString, setter);
        EdTextView view;
        // The text and the selection are put in place around the switch to read-only; the
        // selection of "read" gives setSelectedText() something it could have replaced.
        view.setText(QStringLiteral("read only"));
        view.setIsEditable(false);
        view.setSelectedRange(CharRange{0, 4});
        EdTextViewAccessible *accessible = accessibleOf(view);
        if (setter == QLatin1String("insertText"))
            accessible->insertText(0, QStringLiteral("x"));
        else if (setter == QLatin1String("deleteText"))
            accessible->deleteText(0, 4);
        else if (setter == QLatin1String("replaceText"))
            accessible->replaceText(0, 4, QStringLiteral("x"));
        else if (setter == QLatin1String("setCurrentValue"))
            accessible->setCurrentValue(QStringLiteral("x"));
        else if (setter == QLatin1String("setText"))
            accessible->setText(QAccessible::Value, QStringLiteral("x"));
        else
            accessible->setSelectedText(QStringLiteral("x"));
        QCOMPARE(view.text(), QStringLiteral("read only"));
        // A refused setter must leave no undo step either. The check also relies on the opening
        // setText() leaving none.
        QVERIFY(!view.undoManager()->canUndo());
    }

    // ---- Selection -----------------------------------------------------------------------------

    void selectedTextAndItsReplacement()
    {
        EdTextView view;
        view.setText(QStringLiteral("one two three"));
        EdTextViewAccessible *accessible = accessibleOf(view);
        // With a caret alone there is no selected text, which is told as an unset optional and not
        // as an empty string.
        QCOMPARE(accessible->selectedText(), std::nullopt);
        // Made in reverse on purpose of the check: "three" at 8 to 13 comes first in the list and
        // "one" at 0 to 3 second, yet the answer starts with "one" and joins the pieces with a
        // line break.
        setSelections(view, {{CharRange{8, 5}, TextSelection::Affinity::Downstream},
                             {CharRange{0, 3}, TextSelection::Affinity::Downstream}});
        // In document order, whatever order the selections were made in.
        QCOMPARE(accessible->selectedText(), QStringLiteral("one\nthree"));

        view.setSelectedRange(CharRange{4, 3});
        QCOMPARE(accessible->selectedTextRange(), (CharRange{4, 3}));
        accessible->setSelectedText(QStringLiteral("2"));
        QCOMPARE(view.text(), QStringLiteral("one 2 three"));
        // In "one 2 three" units 3 and 4 are the blank and the "2". Setting no text deletes them,
        // which leaves "one three".
        view.setSelectedRange(CharRange{3, 2});
        accessible->setSelectedText(std::nullopt);
        QCOMPARE(view.text(), QStringLiteral("one three"));
    }

    void selectionThroughTheTextInterface()
    {
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        EdTextViewAccessible *accessible = accessibleOf(view);
        // A caret is not a selection: the count is 0 although the view has a selected range of
        // length 0.
        QCOMPARE(accessible->selectionCount(), 0);
        QCOMPARE(accessible->cursorPosition(), 0);

        // The text interface speaks in start and end, the view in location and length, so 6 and 11
        // become {6, 5}. The cursor then stands at 11, the end that moved.
        accessible->setSelection(0, 6, 11);
        QCOMPARE(view.selectedRange(), (CharRange{6, 5}));
        int start = -1;
        int end = -1;
        accessible->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(6, 11));
        QCOMPARE(accessible->selectionCount(), 1);
        QCOMPARE(accessible->cursorPosition(), 11);

        // Given backwards, the same range.
        accessible->addSelection(5, 0);
        QCOMPARE(view.selectedRange(), (CharRange{0, 5}));

        // A count of 0 after one removal shows that addSelection() took the place of 6 to 11 and
        // did not join it. The caret is left at 5, so the backward arguments gave the same range
        // without making it a selection grown backward.
        accessible->removeSelection(0);
        QCOMPARE(view.selectedRange(), (CharRange{5, 0}));
        QCOMPARE(accessible->selectionCount(), 0);

        accessible->setCursorPosition(3);
        QCOMPARE(view.selectedRange(), (CharRange{3, 0}));
        QCOMPARE(accessible->cursorPosition(), 3);

        // What does not fit changes nothing.
        accessible->setSelection(0, 6, 12);
        // The text has 11 units, so 12 is past its end. The selection call with index 3 fails for
        // another reason: its offsets fit, but there is no selection of that index.
        accessible->setCursorPosition(12);
        accessible->setCursorPosition(-2);
        accessible->setSelection(3, 0, 1);
        QCOMPARE(view.selectedRange(), (CharRange{3, 0}));
        // For an index that does not exist the outputs are written as 0 and 0. They still held 6
        // and 11 from the earlier call, so untouched outputs would be noticed.
        accessible->selection(4, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 0));
    }

    void severalSelections()
    {
        EdTextView view;
        view.setText(QStringLiteral("one two three"));
        // Three entries, made out of document order: one grown forward, one grown backward and one
        // bare caret.
        setSelections(view, {{CharRange{8, 5}, TextSelection::Affinity::Downstream},
                             {CharRange{0, 3}, TextSelection::Affinity::Upstream},
                             {CharRange{5, 0}, TextSelection::Affinity::Downstream}});
        EdTextViewAccessible *accessible = accessibleOf(view);
        // The caret at 5 is not counted. Indexes follow the document, so 0 means 0 to 3 and 1
        // means 8 to 13, though the view's list holds them the other way round.
        QCOMPARE(accessible->selectionCount(), 2);
        int start = -1;
        int end = -1;
        accessible->selection(1, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(8, 13));

        // Removing the first leaves a caret where its moving end was (its start: it grew
        // backward), and the other selections as they were.
        accessible->removeSelection(0);
        QCOMPARE(accessible->selectionCount(), 1);
        accessible->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(8, 13));
        const QList<TextSelection> selections = view.textLayoutManager()->textSelections();
        // The list keeps its three entries and their order. The removed selection was second in
        // the list, so entry 1 is now a caret at 0; an implementation that used the accessible
        // index as a list index would have changed entry 0.
        QCOMPARE(selections.size(), 3);
        QCOMPARE(selections.at(1).textRanges(), QList<TextRange>{TextRange(TextLocation(0))});

        // Setting one selects it alone.
        accessible->setSelection(0, 1, 2);
        // Unlike removal, setting a selection drops the rest: the caret entries go too, and a
        // single entry remains.
        QCOMPARE(view.textLayoutManager()->textSelections().size(), 1);
        QCOMPARE(view.selectedRange(), (CharRange{1, 1}));
    }

    void cursorIsTheMovingEnd_data()
    {
        // The affinity travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("affinity");
        QTest::addColumn<int>("cursor");
        // Both rows select 3 to 7. Grown forward the cursor is the end, 3 + 4 = 7; grown backward
        // it is the start, 3.
        QTest::newRow("grown forward") << int(TextSelection::Affinity::Downstream) << 7;
        QTest::newRow("grown backward") << int(TextSelection::Affinity::Upstream) << 3;
    }

    void cursorIsTheMovingEnd()
    {
        QFETCH(int, affinity);
        QFETCH(int, cursor);
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        setSelections(view, {{CharRange{3, 4}, TextSelection::Affinity(affinity)}});
        QCOMPARE(accessibleOf(view)->cursorPosition(), cursor);
    }

    void selectionSettersNeedASelectableView()
    {
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        // The caret is placed while the view is still selectable, and it must survive both the
        // switch and the four refused setters after it.
        view.setSelectedRange(CharRange{2, 0});
        view.setIsSelectable(false);
        EdTextViewAccessible *accessible = accessibleOf(view);
        accessible->setSelection(0, 0, 5);
        accessible->setCursorPosition(4);
        accessible->setSelectedTextRange(CharRange{1, 1});
        accessible->setSelectedTextRanges(QList<CharRange>{{0, 1}});
        QCOMPARE(view.selectedRange(), (CharRange{2, 0}));
    }

    void selectedTextRangeOutsideTheTextChangesNothing()
    {
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        view.setSelectedRange(CharRange{1, 1});
        EdTextViewAccessible *accessible = accessibleOf(view);
        // Counts from here on, so that messages from building the view do not matter.
        LogCounter log;
        accessible->setSelectedTextRange(CharRange{2, 5});
        QCOMPARE(view.selectedRange(), (CharRange{1, 1}));
        // {2, 5} would end at 7 in a text of 3 units. This setter refuses it without a word in the
        // log, unlike setSelectedTextRanges() in the next test.
        QCOMPARE(log.messages, QStringList());
        accessible->setSelectedTextRange(CharRange{0, 3});
        QCOMPARE(view.selectedRange(), (CharRange{0, 3}));
    }

    void selectedTextRangesLeaveTheLastThatFits()
    {
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        EdTextViewAccessible *accessible = accessibleOf(view);
        // The ranges do not add up to several selections: the last one that fits is what remains
        // selected.
        accessible->setSelectedTextRanges(QList<CharRange>{{0, 1}, {2, 1}});
        QCOMPARE(view.selectedRange(), (CharRange{2, 1}));

        LogCounter log;
        // Has to be announced before the call, and Qt Test fails the test if the message never
        // comes. The counter passes the message on, so both can see it.
        QTest::ignoreMessage(QtCriticalMsg, "Invalid range {2, 5} setSelectedRange(_:)");
        accessible->setSelectedTextRanges(QList<CharRange>{{2, 5}, {0, 0}});
        // The range that does not fit comes first and must not stop the one after it; the log gets
        // one message for the bad range and none for the good one.
        QCOMPARE(view.selectedRange(), (CharRange{0, 0}));
        QCOMPARE(log.messages.size(), 1);

        // No list at all is different from a list: the selection stays as it is.
        accessible->setSelectedTextRanges(std::nullopt);
        QCOMPARE(view.selectedRange(), (CharRange{0, 0}));
    }

    // ---- Lines ---------------------------------------------------------------------------------

    void lineForIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("line");
        QTest::newRow("empty text") << QString() << 0 << 0;
        QTest::newRow("second line") << QStringLiteral("ab\ncd") << 4 << 1;
        QTest::newRow("the line break belongs to its line") << QStringLiteral("ab\ncd") << 2 << 0;
        QTest::newRow("end of the last line") << QStringLiteral("ab\ncd") << 5 << 1;
        // An index outside the text gives 0, which a caller cannot tell from the first line; only
        // the index itself shows the difference.
        QTest::newRow("past the end") << QStringLiteral("ab\ncd") << 6 << 0;
        QTest::newRow("negative") << QStringLiteral("ab\ncd") << -1 << 0;
        QTest::newRow("a CR LF pair is one line break") << QStringLiteral("ab\r\ncd") << 4 << 1;
        QTest::newRow("the empty line after a final line break")
            << QStringLiteral("ab\n") << 3 << 1;
    }

    void lineForIndex()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, line);
        EdTextView view;
        view.setText(text);
        QCOMPARE(accessibleOf(view)->lineForIndex(index), line);
    }

    void rangeForLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<CharRange>("range");
        const CharRange notFound{CharRange::NotFound, 0};
        QTest::newRow("empty text") << QString() << 0 << notFound;
        QTest::newRow("first line, with its line break")
            << QStringLiteral("ab\ncd") << 0 << CharRange{0, 3};
        QTest::newRow("last line") << QStringLiteral("ab\ncd") << 1 << CharRange{3, 2};
        QTest::newRow("past the last line") << QStringLiteral("ab\ncd") << 2 << notFound;
        QTest::newRow("negative") << QStringLiteral("ab\ncd") << -1 << notFound;
        QTest::newRow("CR LF") << QStringLiteral("ab\r\ncd") << 0 << CharRange{0, 4};
        // The empty last line is a real line with a place, {3, 0}, and must not be confused with
        // the NotFound answer of the next row.
        QTest::newRow("the empty line after a final line break")
            << QStringLiteral("ab\n") << 1 << CharRange{3, 0};
        QTest::newRow("no line after it") << QStringLiteral("ab\n") << 2 << notFound;
    }

    void rangeForLine()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(CharRange, range);
        EdTextView view;
        view.setText(text);
        QCOMPARE(accessibleOf(view)->rangeForLine(line), range);
    }

    // ---- Units of text around an offset ---------------------------------------------------------

    void textAroundAnOffset_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // Boundary types are stored as int columns and cast back to the Qt enum in the test.
        const int character = QAccessible::CharBoundary;
        const int word = QAccessible::WordBoundary;
        const int sentence = QAccessible::SentenceBoundary;
        const int line = QAccessible::LineBoundary;
        const int paragraph = QAccessible::ParagraphBoundary;
        const int whole = QAccessible::NoBoundary;
        // In this text "a" is unit 0, the emoji units 1 and 2, and "b" unit 3. In the next one the
        // "e" and its accent take the same places as the emoji.
        const QString smile = QStringLiteral("a\U0001F600b");
        const QString accent = QStringLiteral("ae\u0301b");
        QTest::newRow("character")
            << QStringLiteral("abc") << "at" << 1 << character << "b" << 1 << 2;
        // Offset 2 falls between the two halves of the pair. The answer must widen to 1 to 3,
        // since half a pair is not valid text.
        QTest::newRow("an emoji is one character")
            << smile << "at" << 2 << character << QStringLiteral("\U0001F600") << 1 << 3;
        QTest::newRow("a letter with its accent is one character")
            << accent << "at" << 1 << character << QStringLiteral("e\u0301") << 1 << 3;
        QTest::newRow("character before an emoji's end")
            << smile << "before" << 3 << character << QStringLiteral("\U0001F600") << 1 << 3;
        QTest::newRow("character after")
            << smile << "after" << 0 << character << QStringLiteral("\U0001F600") << 1 << 3;
        // The end of the text is a legal offset with nothing at it, so the place 3 to 3 is given.
        // Offset 4, a few rows down, is outside and gives -1 and -1.
        QTest::newRow("no character at the end")
            << QStringLiteral("abc") << "at" << 3 << character << "" << 3 << 3;
        QTest::newRow("the last character before the end")
            << QStringLiteral("abc") << "before" << 3 << character << "c" << 2 << 3;
        QTest::newRow("nothing before the start")
            << QStringLiteral("abc") << "before" << 0 << character << "" << -1 << -1;
        QTest::newRow("nothing after the end")
            << QStringLiteral("abc") << "after" << 2 << character << "" << -1 << -1;
        QTest::newRow("an offset past the end")
            << QStringLiteral("abc") << "at" << 4 << character << "" << -1 << -1;

        // The units are "hello" 0 to 5, ", " 5 to 7, "world" 7 to 12, a blank 12 to 13 and "again"
        // 13 to 18. What stands between words is a unit too, so before and after step to it and
        // not to the next real word.
        const QString words = QStringLiteral("hello, world again");
        QTest::newRow("word") << words << "at" << 2 << word << "hello" << 0 << 5;
        QTest::newRow("what stands between words") << words << "at" << 5 << word << ", " << 5 << 7;
        QTest::newRow("word before") << words << "before" << 8 << word << ", " << 5 << 7;
        QTest::newRow("word after") << words << "after" << 8 << word << " " << 12 << 13;
        QTest::newRow("last word") << words << "at" << 15 << word << "again" << 13 << 18;

        // Blanks after the full stop belong to the sentence they follow: "One here. " has 10 units
        // and "Two there. " 11, which puts its end at 21.
        const QString sentences = QStringLiteral("One here. Two there. Three.");
        QTest::newRow("sentence") << sentences << "at" << 12 << sentence << "Two there. " << 10
                                  << 21;
        QTest::newRow("sentence before")
            << sentences << "before" << 12 << sentence << "One here. " << 0 << 10;
        QTest::newRow("sentence after")
            << sentences << "after" << 0 << sentence << "Two there. " << 10 << 21;

        // Each line keeps its break: 5 + 2 = 7 for the first, 12 more to 19 for the second, and 4
        // more to 23, the end of the text.
        const QString lines = QStringLiteral("first\r\nsecond line\nlast");
        QTest::newRow("line, with its CR LF") << lines << "at" << 2 << line << "first\r\n"
                                              << 0 << 7;
        QTest::newRow("a wrapped paragraph is one line")
            << lines << "at" << 10 << line << "second line\n"
            << 7 << 19;
        // Offset 23 is the end of the text, and it still belongs to the last line, whereas the
        // character boundary finds nothing at such an offset.
        QTest::newRow("line at the end of the text")
            << lines << "at" << 23 << line << "last" << 19 << 23;
        QTest::newRow("line before") << lines << "before" << 10 << line << "first\r\n" << 0 << 7;
        QTest::newRow("line after") << lines << "after" << 2 << line << "second line\n" << 7 << 19;
        QTest::newRow("no line after the last") << lines << "after" << 20 << line << "" << -1 << -1;
        QTest::newRow("paragraphs are lines") << lines << "at" << 8 << paragraph << "second line\n"
                                              << 7 << 19;
        QTest::newRow("the empty line after a final line break")
            << QStringLiteral("ab\n") << "at" << 3 << line << "" << 3 << 3;
        QTest::newRow("the line before the final empty line")
            << QStringLiteral("ab\n") << "before" << 3 << line << "ab\n"
            << 0 << 3;
        QTest::newRow("the final empty line follows the last line")
            << QStringLiteral("ab\n") << "after" << 0 << line << "" << 3 << 3;
        // Here the empty text does have a line, at 0 to 0, unlike in rangeForLine().
        QTest::newRow("the line of an empty text")
            << QString() << "at" << 0 << line << "" << 0 << 0;
        // As an argument -1 means the end of the text, here 23; as a result it means that no unit
        // was found.
        QTest::newRow("-1 is the end") << lines << "at" << -1 << line << "last" << 19 << 23;

        QTest::newRow("no boundary: the whole text")
            << QStringLiteral("ab\ncd") << "at" << 1 << whole << "ab\ncd" << 0 << 5;
        // With no boundary the text is a single unit, so no unit can stand before it.
        QTest::newRow("no boundary: nothing before")
            << QStringLiteral("ab\ncd") << "before" << 4 << whole << "" << -1 << -1;

        // Units longer than the window the search starts with are found whole.
        const QString longWord = QString(5000, QLatin1Char('x'));
        // "a " puts the word at 2, and 5000 more units end it at 5002. Offset 2600 lies over 2400
        // units from either end, so a search that stopped at a fixed distance would cut the word.
        QTest::newRow("a word longer than the search window")
            << (QStringLiteral("a ") + longWord + QStringLiteral(" b")) << "at" << 2600 << word
            << longWord << 2 << 5002;
        const QString longSentence = QStringLiteral("Start ") + QString(3000, QLatin1Char('y')) +
                                     QStringLiteral(" end. Next.");
        // "Start " has 6 units, the filler 3000 and " end. " another 6, which makes 3012. "Next."
        // begins a new sentence and stays out.
        QTest::newRow("a sentence longer than the search window")
            << longSentence << "at" << 1500 << sentence
            << (QStringLiteral("Start ") + QString(3000, QLatin1Char('y')) +
                QStringLiteral(" end. "))
            << 0 << 3012;
    }

    void textAroundAnOffset()
    {
        QFETCH(QString, text);
        QFETCH(QString, where);
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(QString, expected);
        QFETCH(int, start);
        QFETCH(int, end);
        EdTextView view;
        view.setText(text);
        QAccessibleTextInterface *accessible =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        // Starts at -2, which no row expects, so that outputs the call never wrote are not taken
        // for the -1 of a missing unit.
        int gotStart = -2;
        int gotEnd = -2;
        const auto type = QAccessible::TextBoundaryType(boundary);
        const QString got = where == QLatin1String("at")
                                ? accessible->textAtOffset(offset, type, &gotStart, &gotEnd)
                            : where == QLatin1String("before")
                                ? accessible->textBeforeOffset(offset, type, &gotStart, &gotEnd)
                                : accessible->textAfterOffset(offset, type, &gotStart, &gotEnd);
        QCOMPARE(got, expected);
        QCOMPARE(std::pair(gotStart, gotEnd), std::pair(start, end));
    }

    void wordInTheMiddleOfAHugeLine()
    {
        // The same word, found from far inside a line of a megabyte.
        QString text;
        // Whole elements are appended until 2^20 units are reached, with no line break among them,
        // so the text is one single line.
        while (text.size() < (1 << 20))
            text += QStringLiteral("<path d=\"M1 2L3 4z\"/>");
        // The search starts at half the length and takes the first "path" from there on. Adding 2
        // below puts the offset inside the word, on its "t".
        const qsizetype middle = text.indexOf(QStringLiteral("path"), text.size() / 2);
        EdTextView view;
        view.setText(text);
        int start = -1;
        int end = -1;
        QAccessibleTextInterface *accessible =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        QCOMPARE(accessible->textAtOffset(int(middle) + 2, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("path"));
        QCOMPARE(start, int(middle));
        // The line around the same offset has to be the whole text; comparing the lengths is
        // enough to show that.
        QCOMPARE(accessible->textAtOffset(int(middle) + 2, QAccessible::LineBoundary, &start, &end)
                     .size(),
                 text.size());
    }

    // Attributes come back as one string of name:value; pairs, together with the bounds of the run
    // that holds the offset. The checks look for single pairs, so other pairs and their order do
    // not matter.
    void attributesOfTheRunAtAnOffset()
    {
        EdTextView view;
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPointSizeF(11);
        QFont bold = mono;
        bold.setBold(true);
        bold.setItalic(true);
        // The first run covers 0 to 6 and the second 6 to 12; offsets 2 and 8 fall well inside
        // them.
        AttributedString text(QStringLiteral("plain "), {{textkit::Attr::Font, mono}});
        text.append(QStringLiteral("strong"), {{textkit::Attr::Font, bold},
                                               {textkit::Attr::UnderlineStyle, 1},
                                               {textkit::Attr::ForegroundColor, QColor(Qt::red)}});
        view.setAttributedText(text);
        QAccessibleTextInterface *accessible =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        int start = -1;
        int end = -1;
        const QString plain = accessible->attributes(2, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 6));
        QVERIFY2(plain.contains(QLatin1String("font-family:DejaVu Sans Mono;")), qPrintable(plain));
        QVERIFY2(plain.contains(QLatin1String("font-size:11pt;")), qPrintable(plain));
        // Weights are told as numbers: 400 for a normal font and 700 for a bold one.
        QVERIFY2(plain.contains(QLatin1String("font-weight:400;")), qPrintable(plain));
        QVERIFY2(plain.contains(QLatin1String("font-style:normal;")), qPrintable(plain));
        // This run has no underline attribute, and the pair must then be left out altogether.
        QVERIFY2(!plain.contains(QLatin1String("underline")), qPrintable(plain));

        const QString strong = accessible->attributes(8, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(6, 12));
        QVERIFY2(strong.contains(QLatin1String("font-weight:700;")), qPrintable(strong));
        QVERIFY2(strong.contains(QLatin1String("font-style:italic;")), qPrintable(strong));
        QVERIFY2(strong.contains(QLatin1String("text-underline-type:single;")), qPrintable(strong));
        QVERIFY2(strong.contains(QLatin1String("color:rgb(255,0,0);")), qPrintable(strong));

        // The text has 12 units, so 13 is outside: an empty string, with both bounds at -1.
        QCOMPARE(accessible->attributes(13, &start, &end), QString());
        QCOMPARE(std::pair(start, end), std::pair(-1, -1));
    }

    // ---- Geometry ------------------------------------------------------------------------------

    void charactersOnTheScreen()
    {
        QWidget window;
        window.resize(400, 300);
        auto *layout = new QVBoxLayout(&window);
        auto *view = new EdTextView(&window);
        layout->addWidget(view);
        view->setText(QStringLiteral("hello world\nsecond line"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Finishes the layout before positions are asked for.
        view->layoutIfNeeded();
        EdTextViewAccessible *accessible = accessibleOf(*view);
        // The element answers in screen coordinates, so the view's own rectangle has to be mapped
        // to the screen before the two are compared.
        const QRect viewOnScreen(view->mapToGlobal(QPoint(0, 0)), view->size());

        const QRect h = accessible->characterRect(0);
        const QRect e = accessible->characterRect(1);
        QVERIFY(!h.isEmpty());
        QVERIFY2(viewOnScreen.contains(h), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(h.x())
                                                          .arg(h.y())
                                                          .arg(h.width())
                                                          .arg(h.height())));
        // QRect::right() is the left edge plus the width minus 1, so rectangles that merely touch
        // satisfy this. The check of bottom() against the second line works the same way.
        QVERIFY(e.left() >= h.right());
        // "hello world" and its line break take 12 units, so 12 is the "s" that opens the second
        // line.
        const QRect second = accessible->characterRect(12);
        QVERIFY(second.top() >= h.bottom());

        // The point in a character's middle is that character's offset.
        QCOMPARE(accessible->offsetAtPoint(QPoint(e.left() + e.width() / 4, e.center().y())), 1);
        QCOMPARE(accessible->offsetAtPoint(second.center()), 12);
        // 50 pixels beyond the view's lower right corner there is no character, and -1 says so.
        QCOMPARE(accessible->offsetAtPoint(viewOnScreen.bottomRight() + QPoint(50, 50)), -1);

        // At the end of the text, the caret's place; outside it, nothing.
        QVERIFY(accessible->characterRect(23).height() > 0);
        // The text has 12 + 11 = 23 units. 23 is still a place for a caret; 24 is not.
        QCOMPARE(accessible->characterRect(24), QRect());
        // {20, 9} would end at 29. The frame of the part that fits is not given; the whole request
        // is refused.
        QCOMPARE(accessible->frameForRange(CharRange{20, 9}), QRect());
        const QRect word = accessible->frameForRange(CharRange{0, 5});
        QVERIFY(word.contains(h));
        QVERIFY(word.contains(accessible->characterRect(4)));
        // The frame covers "hello" only: the "w" at 6 must lie outside, so the frame cannot be
        // that of the whole line.
        QVERIFY(!word.contains(accessible->characterRect(6)));

        // A view that is not shown has no place on the screen.
        window.hide();
        // The text and layout were fine a moment ago; hiding the window alone is enough to empty
        // the answer.
        QCOMPARE(accessible->characterRect(0), QRect());
    }

    void visibleRangeAndScrolling()
    {
        QWidget window;
        window.resize(400, 200);
        auto *layout = new QVBoxLayout(&window);
        auto *view = new EdTextView(&window);
        layout->addWidget(view);
        QString text;
        // Far more lines than a window 200 pixels high can show, so that the visible part differs
        // clearly from the text.
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        view->setText(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->layoutIfNeeded();
        EdTextViewAccessible *accessible = accessibleOf(*view);
        const CharRange visible = accessible->visibleCharacterRange();
        QCOMPARE(visible.location, 0);
        QVERIFY(visible.length > 0);
        // A loose bound that leaves room for any font, yet fails if the element reports the whole
        // text as visible.
        QVERIFY(visible.end() < text.size() / 2);

        const int far = int(text.indexOf(QStringLiteral("line 1500")));
        accessible->scrollToSubstring(far, far + 9);
        // Lets the scrolled view settle before the visible range is read again.
        view->layoutIfNeeded();
        QVERIFY(view->verticalScrollBar()->value() > 0);
        const CharRange shown = accessible->visibleCharacterRange();
        // The line must be visible from its first to its last character, not merely touched by the
        // visible range.
        QVERIFY(shown.location <= far && far + 9 <= shown.end());
    }

    // ---- Events --------------------------------------------------------------------------------

    void typingSendsTheTextThenTheCaret()
    {
        EdTextView view;
        view.setText(QStringLiteral("helo"));
        // Placed before the recorder starts, so that this move of the caret is not among the
        // recorded events.
        view.setSelectedRange(CharRange{3, 0});
        AccessibilityRecorder recorder;
        recorder.start(&view);

        // As a key press types: through the text input path, inside the key event.
        view.setProcessingKeyEvent(true);
        // NotFound as the location means that the text goes in at the caret: 3 for the first
        // character, then 4, because the first insertion moved it.
        view.insertText(QStringLiteral("l"), CharRange{CharRange::NotFound, 0});
        view.insertText(QStringLiteral("!"), CharRange{CharRange::NotFound, 0});
        view.setProcessingKeyEvent(false);
        QCOMPARE(
            recorder.events(),
            (QStringList{QStringLiteral("inserted 3 \"l\" cursor 4"), QStringLiteral("caret 4"),
                         QStringLiteral("inserted 4 \"!\" cursor 5"), QStringLiteral("caret 5")}));
        // "helo" with "l" at 3 becomes "hello", and "!" at 4 then gives "hell!o".
        QCOMPARE(view.text(), QStringLiteral("hell!o"));
        // The events name the view's own element.
        for (QAccessibleInterface *accessible : recorder.interfaces())
            QVERIFY(dynamic_cast<EdTextViewAccessible *>(accessible));

        // Undo takes back each typed character in turn, the last first.
        recorder.clear();
        // A single undo() brings back "helo", so both characters form one undo step, although
        // their removals are told one at a time.
        view.undoManager()->undo();
        QCOMPARE(view.text(), QStringLiteral("helo"));
        QCOMPARE(
            recorder.events(),
            (QStringList{QStringLiteral("removed 4 \"!\" cursor 4"), QStringLiteral("caret 4"),
                         QStringLiteral("removed 3 \"l\" cursor 3"), QStringLiteral("caret 3")}));
    }

    // Each row gives the range selected beforehand, up to four keys pressed in turn, and the
    // events in the exact order they must come: the text first, then the caret, then the
    // selection.
    void keysSendTheirEvents_data()
    {
        QTest::addColumn<CharRange>("selected");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("text");
        // The text is "helo".
        QTest::newRow("typing") << CharRange{3, 0} << QKeySequence(Qt::Key_L, Qt::Key_Exclam)
                                << QStringList{QStringLiteral("inserted 3 \"l\" cursor 4"),
                                               QStringLiteral("caret 4"),
                                               QStringLiteral("inserted 4 \"!\" cursor 5"),
                                               QStringLiteral("caret 5")}
                                << QStringLiteral("hell!o");
        QTest::newRow("a new line")
            << CharRange{2, 0} << QKeySequence(Qt::Key_Return)
            << QStringList{QStringLiteral("inserted 2 \"\n\" cursor 3"), QStringLiteral("caret 3")}
            << QStringLiteral("he\nlo");
        QTest::newRow("backspace")
            << CharRange{3, 0} << QKeySequence(Qt::Key_Backspace)
            << QStringList{QStringLiteral("removed 2 \"l\" cursor 2"), QStringLiteral("caret 2")}
            << QStringLiteral("heo");
        // The caret is at 3 before and after, so no caret event follows the removal.
        QTest::newRow("delete keeps the caret where it is")
            << CharRange{3, 0} << QKeySequence(Qt::Key_Delete)
            << QStringList{QStringLiteral("removed 3 \"o\" cursor 3")} << QStringLiteral("hel");
        // A replacement is told as one update and not as a removal and an insertion. The selection
        // that vanished is then told as an empty one, 1 to 1.
        QTest::newRow("typing over a selection")
            << CharRange{0, 4} << QKeySequence(Qt::Key_Y)
            << QStringList{QStringLiteral("updated 0 \"helo\" \"y\" cursor 1"),
                           QStringLiteral("caret 1"), QStringLiteral("selection 1 1 cursor 1")}
            << QStringLiteral("y");
        QTest::newRow("an arrow moves the caret")
            << CharRange{3, 0} << QKeySequence(Qt::Key_Left, Qt::Key_Left)
            << QStringList{QStringLiteral("caret 2"), QStringLiteral("caret 1")}
            << QStringLiteral("helo");
        // Starting from a caret at 1, the moving end goes to 2 and is told first; the selection 1
        // to 2 follows.
        QTest::newRow("shift and an arrow select")
            << CharRange{1, 0} << QKeySequence(Qt::SHIFT | Qt::Key_Right)
            << QStringList{QStringLiteral("caret 2"), QStringLiteral("selection 1 2 cursor 2")}
            << QStringLiteral("helo");
    }

    void keysSendTheirEvents()
    {
        // What a screen reader hears as a person types: the key press goes the whole way, from
        // the key map through the edit to the events.
        QFETCH(CharRange, selected);
        QFETCH(QKeySequence, keys);
        QFETCH(QStringList, events);
        QFETCH(QString, text);
        EdTextView view;
        view.setText(QStringLiteral("helo"));
        view.show();
        // The view is its own window here and has to be on the screen before key presses are sent
        // to it.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Set before the recorder starts, so only events caused by the keys are compared.
        view.setSelectedRange(selected);
        AccessibilityRecorder recorder;
        recorder.start(&view);
        for (int i = 0; i < keys.count(); ++i)
            QTest::keyClick(&view, keys[i].key(), keys[i].keyboardModifiers());
        QCOMPARE(view.text(), text);
        // A caret that an edit moves is told once the edit's text is, and only once.
        QCoreApplication::processEvents();
        // Compared after the event loop has run, so an event that was put off, or a second one for
        // the same caret, would show up here.
        QCOMPARE(recorder.events(), events);
    }

    // The same rules for edits made by calls and not by keys; the action column picks the call.
    void editsSendTheirEvents_data()
    {
        QTest::addColumn<CharRange>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        // The text is "hello world".
        QTest::newRow("typing over a selection")
            << CharRange{0, 5} << "type"
            << QStringList{QStringLiteral("updated 0 \"hello\" \"J\" cursor 1"),
                           QStringLiteral("caret 1"), QStringLiteral("selection 1 1 cursor 1")};
        QTest::newRow("deleting a selection")
            << CharRange{5, 6} << "delete"
            << QStringList{QStringLiteral("removed 5 \" world\" cursor 5"),
                           QStringLiteral("caret 5"), QStringLiteral("selection 5 5 cursor 5")};
        // An insertion at 0 pushes the caret from 11 to 12, so the caret event is due although the
        // edit was elsewhere.
        QTest::newRow("an edit away from the caret moves it with the text")
            << CharRange{11, 0} << "insert at start"
            << QStringList{QStringLiteral("inserted 0 \">\" cursor 12"),
                           QStringLiteral("caret 12")};
        // The caret is first told at 3, the end of "bye", and then at 2, where it stood before and
        // where the new text still has room for it.
        QTest::newRow("setting the whole text")
            << CharRange{2, 0} << "set text"
            << QStringList{QStringLiteral("updated 0 \"hello world\" \"bye\" cursor 3"),
                           QStringLiteral("caret 3"), QStringLiteral("caret 2")};
        // Replacing "hello" by "hello" changes no text, so no text event comes. The caret was
        // already at 5, so only the loss of the selection is left to tell.
        QTest::newRow("the same text again tells only that the selection went")
            << CharRange{0, 5} << "same" << QStringList{QStringLiteral("selection 5 5 cursor 5")};
    }

    void editsSendTheirEvents()
    {
        QFETCH(CharRange, selected);
        QFETCH(QString, action);
        QFETCH(QStringList, events);
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        view.setSelectedRange(selected);
        AccessibilityRecorder recorder;
        recorder.start(&view);
        // Typing lets the view find the place through NotFound, which replaces the selection; the
        // replaceCharacters() calls name their range. The last branch serves the "same" rows.
        if (action == QLatin1String("type"))
            view.insertText(QStringLiteral("J"), CharRange{CharRange::NotFound, 0});
        else if (action == QLatin1String("delete"))
            view.replaceCharacters(selected, QString());
        else if (action == QLatin1String("insert at start"))
            view.replaceCharacters(CharRange{0, 0}, QStringLiteral(">"));
        else if (action == QLatin1String("set text"))
            view.setText(QStringLiteral("bye"));
        else
            view.replaceCharacters(selected, QStringLiteral("hello"));
        QCOMPARE(recorder.events(), events);
    }

    void selectionAndCaretMovesAreToldOnce()
    {
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        AccessibilityRecorder recorder;
        recorder.start(&view);

        view.setSelectedRange(CharRange{3, 0});
        view.setSelectedRange(CharRange{3, 0}); // the same again: nothing new
        view.setSelectedRange(CharRange{2, 4});
        // Goes through the layout manager because setSelectedRange() takes no affinity. The range
        // 2 to 6 stays, while the moving end jumps from 6 to 2.
        setSelections(view, {{CharRange{2, 4}, TextSelection::Affinity::Upstream}});
        view.setSelectedRange(CharRange{6, 0});
        // The five calls give 1, 0, 2, 1 and 2 events, in that order.
        QCOMPARE(
            recorder.events(),
            (QStringList{QStringLiteral("caret 3"), QStringLiteral("caret 6"),
                         QStringLiteral("selection 2 6 cursor 6"),
                         // The same range grown the other way: only the caret moved.
                         QStringLiteral("caret 2"),
                         // Back to a caret at the end that was the selection's anchor.
                         QStringLiteral("caret 6"), QStringLiteral("selection 6 6 cursor 6")}));
    }

    void nothingIsBuiltWhileNoOneListens()
    {
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        AccessibilityRecorder recorder;
        recorder.start(&view);
        AccessibilityRecorder::setActive(false);
        view.insertText(QStringLiteral("x"), CharRange{CharRange::NotFound, 0});
        view.setSelectedRange(CharRange{0, 2});
        // Switched on again before the first comparison: a failed QCOMPARE returns at once and
        // would otherwise leave accessibility off for the tests that follow.
        AccessibilityRecorder::setActive(true);
        QCOMPARE(recorder.events(), QStringList());

        // Once someone listens, what changes from then on is told.
        view.setSelectedRange(CharRange{1, 0});
        // The selection event is due because 0 to 2 was selected while nobody listened. The view
        // has to know that state even though it told no one, or the collapse to a caret at 1 would
        // go unmentioned.
        QCOMPARE(recorder.events(), (QStringList{QStringLiteral("caret 1"),
                                                 QStringLiteral("selection 1 1 cursor 1")}));
    }

    void replacedAnnouncerTakesTheEvents()
    {
        // The view's own seam still takes every event, with or without a screen reader.
        static QStringList *seen = nullptr;
        // The announcer is set for all views through a static call, and the lambda captures
        // nothing; it finds this local list through the static pointer.
        QStringList events;
        seen = &events;
        AccessibilityRecorder::setActive(false);
        EdTextView view;
        const EdTextView::AccessibilityAnnouncer previous = EdTextView::setAccessibilityAnnouncer(
            [](QAccessibleEvent *event) { *seen << QString::number(int(event->type()), 16); });
        // Typing into an empty view gives the smallest full sequence, an insertion and a caret
        // move, with accessibility switched off.
        view.insertText(QStringLiteral("a"), CharRange{CharRange::NotFound, 0});
        // The old announcer goes back before the pointer is cleared, since the lambda uses the
        // pointer without a check. Both, and the accessibility switch, are restored before the
        // comparison, which may return early.
        EdTextView::setAccessibilityAnnouncer(previous);
        AccessibilityRecorder::setActive(true);
        seen = nullptr;
        // Event types are compared as hexadecimal strings, so that a failure prints readable
        // lists.
        QCOMPARE(events, (QStringList{QString::number(int(QAccessible::TextInserted), 16),
                                      QString::number(int(QAccessible::TextCaretMoved), 16)}));
    }

private:
    // A member and not a local of initTestCase(), because the environment points into it during
    // the whole run; the directory is removed when the test object is destroyed.
    QTemporaryDir m_home;
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because classes with Q_OBJECT are defined in a source file and not in a header.
QTEST_MAIN(TestEdTextViewAccessibility)
#include "tst_edtextviewaccessibility.moc"
