/*
 * Exercises completion in a text view from the request to the insertion, with real windows, key
 * events and focus. A Fixture holds a view and a Client that supplies items at once through
 * immediate or later through the replies kept in pending; tests call complete() or press a key,
 * then compare the text, the popup state and the ids Client recorded. Other tests drive
 * EdCompletionWindowController directly and read what a Recorder logged. Window activation,
 * deferred requests and deferred deletion finish in the event loop, so those checks wait instead
 * of comparing at once.
 */
#include "text/editor/EdCompletion.h"
#include "text/editor/EdTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <QVBoxLayout>

#include "EdLabelCompletionItem.h"
#include <QWindow>

using namespace editor;
using textkit::CharRange;
using textkit::TextLocation;

// Stands at global scope because the macro specialises a Qt template and cannot be expanded inside
// another namespace.
Q_DECLARE_METATYPE(EdTextMovement)

namespace {

using edtest::LabelItem;

// Makes a fresh item for each name, in the given order, so row numbers in the tests match
// positions in the list. The name comes back later as the item's id().
EdCompletionItems items(const QStringList &names)
{
    EdCompletionItems list;
    for (const QString &name : names)
        list.append(std::make_shared<LabelItem>(name));
    return list;
}

/// Answers at once, later, or not at all, and writes down what it inserts.
struct Client : EdTextViewDelegate
{
    // Without a value, or with an empty list, the view goes on to ask through completionItems. The
    // value stays set after a request, so repeated requests get the same items.
    std::optional<EdCompletionItems> immediate;
    // Goes up when a deferred request reaches the client, whether or not a test ever answers it.
    int asyncAsked = 0;
    // Replies in order of arrival: takeFirst() answers the oldest request, which lets a test
    // deliver an answer after a newer request or after a cancel.
    QList<std::function<void(std::optional<EdCompletionItems>)>> pending;
    // The ids of chosen items in order; an id appearing twice would mean one key press was handled
    // twice.
    QStringList inserted;

    std::optional<EdCompletionItems> immediateCompletionItems(EdTextView *, TextLocation) override
    {
        return immediate;
    }
    void completionItems(EdTextView *, TextLocation,
                         std::function<void(std::optional<EdCompletionItems>)> reply) override
    {
        ++asyncAsked;
        pending.append(std::move(reply));
    }
    void insertCompletionItem(EdTextView *view,
                              const std::shared_ptr<EdCompletionItem> &item) override
    {
        inserted << item->id();
        // A NotFound location stands for the current selection. The id goes in at the caret and
        // leaves the typed prefix alone, so "continue" chosen after "co" gives "cocontinue".
        view->insertText(item->id(), CharRange{CharRange::NotFound, 0});
    }
};

struct Fixture
{
    Fixture()
    {
        view.resize(400, 300);
        view.setFont(QFont(QStringLiteral("Monospace"), 12));
        view.setText(QStringLiteral("let x = co"));
        // The text has ten characters, so this is an empty selection at its very end, right behind
        // "co".
        view.setSelectedRange({10, 0});
        view.setDelegate(&client);
        view.show();
        view.activateWindow();
        view.setFocus();
    }

    // Activation is up to the window system and comes later than show(), so this waits for it.
    // Tests wrap it in QVERIFY, because keys are sent to QApplication::focusWidget(), which is
    // null when no window is active.
    bool ready() { return QTest::qWaitForWindowActive(&view) && view.hasFocus(); }
    // The controller hands out its list by a more general type, hence the cast. The result is null
    // when the view has no controller and also when the list is of another class.
    EdCompletionViewController *list()
    {
        return view.completionWindowController()
                   ? dynamic_cast<EdCompletionViewController *>(
                         view.completionWindowController()->viewController())
                   : nullptr;
    }

    // Declared before the view so that it is destroyed after it: the view still has a living
    // delegate while it is torn down.
    Client client;
    EdTextView view;
};

/// Writes down what a popup reports.
struct Recorder : EdCompletionWindowDelegate
{
    QStringList log;
    void completionWindowController(EdCompletionWindowController *,
                                    const std::shared_ptr<EdCompletionItem> &item,
                                    EdTextMovement movement) override
    {
        // The movement is logged as its number, so choosing the second of "a" and "b" with Return
        // reads "b 1".
        log << QStringLiteral("%1 %2").arg(item->id()).arg(int(movement));
    }
    void completionWindowControllerCancel(EdCompletionWindowController *controller) override
    {
        log << QStringLiteral("cancel");
        // Closes the popup while the controller is still reporting, so the controller has to bear
        // being closed from within its own callback. It also lets tests check the closed state
        // right after the key.
        controller->close();
    }
};

} // namespace

// A slot whose name ends in _data fills a table for the slot of the same name, which then runs
// once per row with a Fixture or window of its own.
class TestEdCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. Test mode sends QStandardPaths to separate directories, so the
    // user's own settings and data stay untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void popupShowsUnderTheCaretWithoutTakingFocus()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = items({QStringLiteral("const"), QStringLiteral("continue")});
        f.view.complete();
        EdCompletionWindowController *controller = f.view.completionWindowController();
        QVERIFY(controller->isVisible());
        QVERIFY(f.view.isCompletionActive());
        QCOMPARE(f.client.asyncAsked, 0);
        EdCompletionWindow *popup = controller->window();
        // The flag keeps the popup from taking the focus at any time, a click included, while
        // WA_ShowWithoutActivating below concerns the moment it is shown. The view needs both to
        // keep receiving keys.
        QVERIFY(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(popup->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
        // The transient parent ties the popup to the view's window for the window system. Both
        // window handles exist here because both windows have been shown.
        QCOMPARE(popup->windowHandle()->transientParent(), f.view.window()->windowHandle());
        // The text keeps the focus and its window stays the active one.
        QCOMPARE(QApplication::focusWidget(), &f.view);
        QCOMPARE(QApplication::activeWindow(), f.view.window());
        // Top left: 14 points left of the caret, at the bottom of its line.
        const QRectF caret = f.view.textLayoutManager()->caretRect(TextLocation(10)).value();
        // The origin is in viewport coordinates, while a top-level window's pos() is in screen
        // coordinates, so it has to be mapped before the two can be compared.
        const QPoint expected =
            f.view.viewport()->mapToGlobal(f.view.completionPopupOrigin(caret).toPoint());
        QCOMPARE(popup->pos(), expected);
        // With a caret rectangle at x 100, y 20 and height 16, the left edge is 100 - 14 = 86 and
        // the top is 20 + 16 = 36. The scroll offset is then taken off, as the rectangle is in
        // document coordinates.
        QCOMPARE(f.view.completionPopupOrigin(QRectF(100, 20, 2, 16)),
                 QPointF(86, 36) - f.view.visibleRect().topLeft());
        // The first row is selected from the start, so an accepting key works without an arrow key
        // before it.
        QCOMPARE(f.list()->selectedRow(), 0);
    }

    // By the time the key is sent the second row is selected, so accepting keys are expected to
    // insert "continue". Escape and a letter both insert no item; the open column tells them
    // apart.
    void keysWhileThePopupShows_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<bool>("open");
        QTest::newRow("Return inserts the selected item")
            << int(Qt::Key_Return) << QStringList{QStringLiteral("continue")} << false;
        QTest::newRow("Enter inserts the selected item")
            << int(Qt::Key_Enter) << QStringList{QStringLiteral("continue")} << false;
        QTest::newRow("Tab inserts the selected item")
            << int(Qt::Key_Tab) << QStringList{QStringLiteral("continue")} << false;
        QTest::newRow("Escape only closes") << int(Qt::Key_Escape) << QStringList{} << false;
        QTest::newRow("a letter goes to the text") << int(Qt::Key_N) << QStringList{} << true;
    }

    void keysWhileThePopupShows()
    {
        QFETCH(int, key);
        QFETCH(QStringList, inserted);
        QFETCH(bool, open);
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = items({QStringLiteral("const"), QStringLiteral("continue")});
        f.view.complete();
        QVERIFY(f.view.isCompletionActive());
        // Down and Up move the selected row; real key events, sent where the focus is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(f.list()->selectedRow(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // A second Down at the last of two rows stays there; the selection does not wrap round to
        // row 0.
        QCOMPARE(f.list()->selectedRow(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // Up goes to row 0 and Down back to row 1, which is the row the key under test acts on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // The arrow keys were used up by the list, so the text is as it was.
        QCOMPARE(f.view.text().value(), QStringLiteral("let x = co"));
        // Key_N without Shift types a lower-case n, which is why the text is expected to end in
        // "con".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(f.client.inserted, inserted);
        QCOMPARE(f.view.isCompletionActive(), open);
        if (open) {
            // Typing a letter moves the caret, yet the popup stays with its list.
            QCOMPARE(f.view.text().value(), QStringLiteral("let x = con"));
            QCOMPARE(f.list()->items().size(), 2);
        } else if (!inserted.isEmpty()) {
            // Only the item was added: Return left no line break and Tab no tab character behind.
            QCOMPARE(f.view.text().value(), QStringLiteral("let x = cocontinue"));
        }
        // Holds for each row of the table, whether the popup closed or stayed, since the popup
        // never takes the focus in the first place.
        QCOMPARE(QApplication::focusWidget(), &f.view);
    }

    // The modifiers travel as a plain int and are turned back into Qt::KeyboardModifiers when the
    // key is sent.
    void keysAskForCompletionAndTheListTakesItsKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << int(Qt::ControlModifier);
        QTest::newRow("Alt+slash") << int(Qt::Key_Slash) << int(Qt::AltModifier);
    }

    void keysAskForCompletionAndTheListTakesItsKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        QVERIFY(f.ready());
        // Sends the shortcut to the view itself and leaves the client's answer to the caller, who
        // sets immediate first.
        const auto ask = [&] {
            QTest::keyClick(&f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        f.client.immediate = items({QStringLiteral("const"), QStringLiteral("continue")});
        ask();
        QVERIFY(f.view.isCompletionActive());
        // The shortcut is used up by the request: neither a space nor a slash ends up in the text.
        QCOMPARE(f.view.text().value(), QStringLiteral("let x = co"));
        // Letters typed while it shows reach the text; the list keeps its keys.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("n"));
        QCOMPARE(f.view.text().value(), QStringLiteral("let x = con"));
        QVERIFY(f.view.isCompletionActive());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Typing n moved the caret from 10 to 11. Down changed the list's row and not the caret,
        // which is still there.
        QCOMPARE(f.view.selectedRange(), (CharRange{11, 0}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.client.inserted, QStringList{QStringLiteral("continue")});
        // The caret stood behind "con", so the whole id follows it and gives "concontinue".
        QCOMPARE(f.view.text().value(), QStringLiteral("let x = concontinue"));
        QVERIFY(!f.view.isCompletionActive());
        // Closed, Return is the text's again: a new line, no second insertion.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.view.text().value(), QStringLiteral("let x = concontinue\n"));
        QCOMPARE(f.client.inserted.size(), 1);
        // Escape closes without inserting, and a caret moved by a key closes it too.
        f.client.immediate = items({QStringLiteral("a")});
        ask();
        QVERIFY(f.view.isCompletionActive());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!f.view.isCompletionActive());
        f.client.immediate = items({QStringLiteral("a")});
        ask();
        QVERIFY(f.view.isCompletionActive());
        // Left is no key of the list, so it reaches the text and moves the caret. Unlike a typed
        // letter, such a move ends the completion.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY(!f.view.isCompletionActive());
        // Still the one insertion from the first Return: neither Escape nor Left chose the item
        // that was selected.
        QCOMPARE(f.client.inserted.size(), 1);
        QCOMPARE(QApplication::focusWidget(), &f.view);
    }

    // A choosing key is expected to report the item first and then a cancel, in that order. Return
    // and Enter share movement 1 while Tab has 2, so a delegate can tell them apart; Escape
    // reports the cancel alone.
    void controllerReportsTheMovementOfEachKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("reachesTheField");
        QTest::newRow("Return") << int(Qt::Key_Return)
                                << QStringList{QStringLiteral("b 1"), QStringLiteral("cancel")}
                                << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter)
                               << QStringList{QStringLiteral("b 1"), QStringLiteral("cancel")}
                               << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab)
                             << QStringList{QStringLiteral("b 2"), QStringLiteral("cancel")}
                             << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << QStringList{QStringLiteral("cancel")}
                                << false;
        QTest::newRow("Left goes on") << int(Qt::Key_Left) << QStringList{} << true;
    }

    // Uses a plain QLineEdit in place of a text view, which shows that the controller handles keys
    // for the window it was shown over and needs no help from the focused widget.
    void controllerReportsTheMovementOfEachKey()
    {
        QFETCH(int, key);
        QFETCH(QStringList, log);
        QFETCH(bool, reachesTheField);
        QWidget window;
        auto *field = new QLineEdit(QStringLiteral("abc"), &window);
        window.show();
        window.activateWindow();
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Recorder recorder;
        auto controller =
            std::make_unique<EdCompletionWindowController>(new EdCompletionViewController);
        controller->setDelegate(&recorder);
        controller->show(items({QStringLiteral("a"), QStringLiteral("b")}), &window,
                         QPoint(10, 10));
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(field->cursorPosition(), 3);
        // With the cursor at 2 in "abc", a Left that reaches the field shows as 1, while a key
        // used up by the popup leaves 2.
        field->setCursorPosition(2);
        QTest::keyClick(field, Qt::Key(key));
        QCOMPARE(recorder.log, log);
        QCOMPARE(field->cursorPosition() != 2, reachesTheField);
        // The same flag serves both checks: in this table a key either goes through and leaves the
        // popup open, or is used up and closes it.
        QCOMPARE(controller->isVisible(), reachesTheField);
        if (!reachesTheField) {
            // Closed: the list is empty and the keys go to the field again.
            QVERIFY(controller->viewController()->items().isEmpty());
            QTest::keyClick(field, Qt::Key_Left);
            QCOMPARE(field->cursorPosition(), 1);
        }
    }

    void doubleClickChoosesARowAndAClickOnlySelects()
    {
        Recorder recorder;
        auto *list = new EdCompletionViewController;
        EdCompletionWindowController controller(list);
        controller.setDelegate(&recorder);
        QWidget window;
        window.show();
        controller.show(items({QStringLiteral("a"), QStringLiteral("b")}), &window, QPoint(0, 0));
        const QModelIndex row = list->listView()->model()->index(1, 0);
        // Rows have no size until the view has been laid out, so this waits; a click at the centre
        // of an empty rectangle would miss the row.
        QTRY_VERIFY(list->listView()->visualRect(row).height() > 0);
        const QRect second = list->listView()->visualRect(row);
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates, so the centre can be used as it is.
        QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(list->selectedRow(), 1);
        QVERIFY(recorder.log.isEmpty());
        QTest::mouseDClick(list->listView()->viewport(), Qt::LeftButton, {}, second.center());
        // A double click reports movement 0, apart from the 1 of Return and the 2 of Tab, and is
        // followed by the same cancel.
        QCOMPARE(recorder.log, (QStringList{QStringLiteral("b 0"), QStringLiteral("cancel")}));
    }

    // Calls close() on a controller that was never shown. The popup window exists from
    // construction on, so window() is valid without a show() before it.
    void closingAHiddenPopupDoesNothing()
    {
        Recorder recorder;
        EdCompletionWindowController controller(new EdCompletionViewController);
        controller.setDelegate(&recorder);
        controller.close();
        QVERIFY(!controller.isVisible());
        QVERIFY(controller.window());
    }

    // Activating another top-level window has to close the popup, since its keys would no longer
    // come from the view. The second half makes sure that a later request opens it again and that
    // Escape still closes it.
    void popupClosesWhenItsWindowIsLeft()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = items({QStringLiteral("const")});
        f.view.complete();
        QPointer<EdCompletionWindowController> controller = f.view.completionWindowController();
        QVERIFY(controller->isVisible());
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!controller->isVisible());
        // Shown again, it watches its window again.
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.client.immediate = items({QStringLiteral("const")});
        f.view.complete();
        QVERIFY(f.view.isCompletionActive());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!f.view.isCompletionActive());
    }

    void selectionMovedOtherwiseClosesThePopup()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = items({QStringLiteral("const")});
        f.view.complete();
        QPointer<EdCompletionWindowController> first = f.view.completionWindowController();
        f.view.setSelectedRange({0, 0});
        // Accepts both states: the controller may be gone already, or still exist but be hidden,
        // because its release is deferred.
        QVERIFY(!first || !first->isVisible());
        QVERIFY(!f.view.isCompletionActive());
        // The controller that went is released once its event is over, with its window.
        QTRY_VERIFY(!first);
    }

    void asynchronousAnswers()
    {
        Fixture f;
        QVERIFY(f.ready());
        // No immediate answer: asked later, and shown when the answer comes.
        f.view.complete();
        // complete() returns before the client is asked; the request runs from the event loop, so
        // the count is awaited on the next line.
        QCOMPARE(f.client.asyncAsked, 0);
        QTRY_COMPARE(f.client.asyncAsked, 1);
        f.client.pending.takeFirst()(items({QStringLiteral("late")}));
        QVERIFY(f.view.isCompletionActive());
        // Closes the popup, so that the next checks start with nothing showing.
        f.view.cancelComplete();
        // A newer request supersedes an older one still waiting.
        f.view.complete();
        f.view.complete();
        // One request from before plus these two makes 3. The older request still reaches the
        // client; what gets dropped is its answer.
        QTRY_COMPARE(f.client.asyncAsked, 3);
        f.client.pending.takeFirst()(items({QStringLiteral("stale")}));
        QVERIFY(!f.view.isCompletionActive());
        f.client.pending.takeFirst()(items({QStringLiteral("fresh")}));
        QVERIFY(f.view.isCompletionActive());
        QCOMPARE(f.list()->items().first()->id(), QStringLiteral("fresh"));
        // Cancelled while waiting: the answer shows nothing.
        f.view.cancelComplete();
        f.view.complete();
        // Waits until the client holds the reply, so that the cancel falls between the question
        // and the answer.
        QTRY_COMPARE(f.client.asyncAsked, 4);
        f.view.cancelComplete();
        f.client.pending.takeFirst()(items({QStringLiteral("too late")}));
        QVERIFY(!f.view.isCompletionActive());
    }

    // An immediate list with no items counts as no answer, so the deferred request follows. When
    // that one brings an empty list too, no empty popup is shown.
    void emptyImmediateAnswerAsksLaterToo()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = EdCompletionItems{};
        f.view.complete();
        QVERIFY(!f.view.isCompletionActive());
        QTRY_COMPARE(f.client.asyncAsked, 1);
        f.client.pending.takeFirst()(EdCompletionItems{});
        QVERIFY(!f.view.isCompletionActive());
    }

    // Escape works as a toggle: it asks for completion while nothing shows and closes the popup
    // otherwise. The third press checks that closing this way does not block the next request.
    void escapeOpensAndCloses()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = items({QStringLiteral("const")});
        QTest::keyClick(&f.view, Qt::Key_Escape);
        QVERIFY(f.view.isCompletionActive());
        QTest::keyClick(&f.view, Qt::Key_Escape);
        QVERIFY(!f.view.isCompletionActive());
        QTest::keyClick(&f.view, Qt::Key_Escape);
        QVERIFY(f.view.isCompletionActive());
        QCOMPARE(f.view.text().value_or(QString()), QStringLiteral("let x = co"));
        QVERIFY(f.client.inserted.isEmpty());
    }

    // Builds its own window because the view needs a neighbour that can take the focus; in Fixture
    // the view is the whole window.
    void thePopupActsOnlyForItsView()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new EdTextView;
        auto *line = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(line);
        Client client;
        view->setText(QStringLiteral("let x = co"));
        view->setSelectedRange({10, 0});
        view->setDelegate(&client);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        client.immediate = items({QStringLiteral("const")});
        view->complete();
        QVERIFY(view->isCompletionActive());
        // Counts the Returns the line edit handled itself: 1 while the popup is open, 2 after the
        // focus has moved.
        QSignalSpy returned(line, &QLineEdit::returnPressed);

        // Keys that reach another widget of the window are that widget's.
        QTest::keyClick(line, Qt::Key_Return);
        // keyClick delivers straight to the line edit while the view keeps the focus. The popup
        // therefore has to look at which widget a key is meant for, not just at the window.
        QCOMPARE(returned.count(), 1);
        QTest::keyClicks(line, QStringLiteral("ab"));
        QCOMPARE(line->text(), QStringLiteral("ab"));
        QVERIFY(client.inserted.isEmpty());
        QVERIFY(view->isCompletionActive());

        // The view loses the focus to it: the popup goes, and its keys are the line edit's.
        line->setFocus();
        QTRY_VERIFY(line->hasFocus());
        QVERIFY(!view->isCompletionActive());
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(returned.count(), 2);
        QVERIFY(client.inserted.isEmpty());
        QCOMPARE(view->text().value_or(QString()), QStringLiteral("let x = co"));
    }

    // The first controller and its window are watched through QPointers, which turn null when
    // their objects are deleted. Deletion is deferred, so it is awaited, and the window has to be
    // gone along with its controller.
    void choosingAnItemInsertsItOnceAndTheNextRequestMakesANewPopup()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.client.immediate = items({QStringLiteral("const")});
        f.view.complete();
        QPointer<EdCompletionWindowController> first = f.view.completionWindowController();
        QPointer<EdCompletionWindow> firstWindow = first->window();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.client.inserted, QStringList{QStringLiteral("const")});
        QTRY_VERIFY(!first);
        QVERIFY(!firstWindow);
        f.client.immediate = items({QStringLiteral("const")});
        f.view.complete();
        QVERIFY(f.view.completionWindowController() != nullptr);
        QVERIFY(f.view.isCompletionActive());
    }

    // The view is never shown, so there is no window to attach a popup to. A ready item makes sure
    // that the missing window is the reason nothing opens.
    void viewWithoutAWindowShowsNothing()
    {
        Client client;
        EdTextView view;
        view.setText(QStringLiteral("x"));
        view.setDelegate(&client);
        client.immediate = items({QStringLiteral("x")});
        view.complete();
        QVERIFY(!view.isCompletionActive());
        QCOMPARE(client.asyncAsked, 0);
    }

    // The Fixture is on the heap so that the view can be destroyed in the middle of the test, with
    // its popup still open.
    void viewGoesWhileThePopupShows()
    {
        auto f = std::make_unique<Fixture>();
        QVERIFY(f->ready());
        f->client.immediate = items({QStringLiteral("const")});
        f->view.complete();
        QPointer<EdCompletionWindow> popup = f->view.completionWindowController()->window();
        QVERIFY(popup->isVisible());
        f.reset();
        // No events run between the reset and this check, so the popup has to be deleted together
        // with the view and not by a deferred deletion.
        QVERIFY(!popup);
        // The key monitor went with it: keys reach other windows unharmed.
        QWidget window;
        auto *field = new QLineEdit(QStringLiteral("ab"), &window);
        window.show();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Left);
        // The cursor starts behind "ab" at 2, and one Left brings it to 1. A key handler left over
        // from the deleted view would be called on this key.
        QCOMPARE(field->cursorPosition(), 1);
    }
};

// Creates the application object and runs the test slots. The moc file has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestEdCompletion)
#include "tst_edcompletion.moc"
