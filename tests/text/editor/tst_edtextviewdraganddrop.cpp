// Dragging selected text and dropping on the view, through the events the desktop's drag loop
// sends: a press and move on selected text start the drag, and the drag's own data comes back in
// enter, move and drop events, on the same view or on another one.

#include "EdViewTestSupport.h"

#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/ui/SeamDoubles.h"
#include "text/common/Rtf.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace editor;
using edtest::middleOf;
using edtest::pointAt;
using edtest::select;
using edtest::selections;
using edtest::ShownView;
namespace Attr = textkit::Attr;
using textkit::AttributedString;
using textkit::Attributes;
using textkit::TextLocation;
using textkit::TextRange;

namespace {

// Gives the event its place in the viewport and the same place on the screen, and sends it
// directly, so the view has handled it by the time this returns. The button named as the cause is
// the left one for each type; callers vary only the buttons still held, the left one for a press
// or a drag and none for a release.
void sendMouse(EdTextView &view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QWidget *port = view.viewport();
    QMouseEvent event(type, at, port->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &event);
}

/// Presses on @p from and moves far enough to start a drag.
void pressAndDrag(EdTextView &view, QPointF from)
{
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Qt's start distance is the least movement that counts as a drag. Two pixels more clear it
    // whichever way the comparison is written: a distance of 10 gives a move of 12. The move is
    // level, so the point stays on the same line of text.
    const QPointF away = from + QPointF(QApplication::startDragDistance() + 2, 0);
    sendMouse(view, QEvent::MouseMove, away, Qt::LeftButton);
    // The scripted drag runs to its end inside the move above, drop included, so this release
    // reaches the view after the drag is over. The view must still exist here; a test whose drag
    // deletes the view has to send its own events.
    sendMouse(view, QEvent::MouseButtonRelease, away, Qt::NoButton);
}

// What a drag of selected text is expected to offer, and so also the offer `dropOn` makes by
// default. With both allowed, the choice between copying and moving is left to the view.
constexpr Qt::DropActions kBoth = Qt::CopyAction | Qt::MoveAction;

/// Brings data over the view at @p at and drops it there, as the drag loop does; the action the
/// view took, or `Qt::IgnoreAction`.
Qt::DropAction dropOn(EdTextView &view, const QMimeData *data, QPointF at,
                      Qt::DropActions actions = kBoth)
{
    QWidget *port = view.viewport();
    // Qt creates drop events ignored, so an accepted one shows that the view took it. The enter
    // event has to be accepted before a move or a drop is sent; a refusal ends the sequence here,
    // with no leave event.
    QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(at.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &move);
    if (!move.isAccepted()) {
        // The view had accepted the enter, so it is told that the drag has gone. Otherwise it
        // would keep what it changed when the data came over it, such as its selection.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(port, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &drop);
    // The event carries a proposed action even when the view ignores it, so the action counts only
    // after an accepted drop.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

/// Records every consent asked, and refuses the one numbered @p refuse (from 0).
class ConsentLog : public EdTextViewDelegate
{
public:
    // The default of -1 refuses nothing, because the number of a request starts at 0.
    explicit ConsentLog(int refuse = -1) : m_refuse(refuse) {}
    bool shouldChangeText(EdTextView *view, const TextRange &range,
                          const std::optional<QString> &string) override
    {
        // A request is written as start-end:text. Removing two characters at the start reads
        // "0-2:", and inserting at 3 reads "3-3:" and the text. No string and an empty string look
        // the same here.
        asked << QStringLiteral("%1-%2:%3")
                     .arg(range.location.offset)
                     .arg(range.endLocation.offset)
                     .arg(string.value_or(QString()));
        textWhenAsked << view->text().value_or(QString());
        // The request was appended above, so its own number is the size less one. With a refusal
        // of 1, the first request gives 0 and is allowed, the second gives 1 and is refused.
        return asked.size() - 1 != m_refuse;
    }
    QStringList asked;
    QStringList textWhenAsked;

private:
    int m_refuse;
};

} // namespace

class TestEdTextViewDragAndDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { edtest::useHome(m_home); }

    // ---- Within one view -----------------------------------------------------------------------

    void moveWithinTheView_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selection");
        // The character pressed has to lie inside the selection, or the press starts a new
        // selection instead of a drag. Both this and the drop point count in the text before the
        // move.
        QTest::addColumn<qsizetype>("pressOn");
        QTest::addColumn<qsizetype>("dropAt");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("selectionAfter");
        // Taking out "one " leaves nine characters, so the drop point 13 becomes 9. The four
        // characters go in there and the caret ends after them, at 13.
        QTest::newRow("a word to a later point")
            << "one two three"
            << "0-4" << qsizetype(1) << qsizetype(13) << true << "two threeone "
            << "13";
        QTest::newRow("a word to an earlier point")
            << "one two three"
            << "8-13" << qsizetype(9) << qsizetype(0) << true << "threeone two "
            << "5";
        // The selected pieces travel joined by a newline, as "ab\nef". Removing "ab" shifts the
        // drop point from 3 to 1, while removing "ef" behind it shifts nothing; five characters
        // inserted at 1 leave the caret at 6.
        QTest::newRow("two selected words gathered between them")
            << "ab cd ef"
            << "0-2 6-8" << qsizetype(7) << qsizetype(3) << true << " ab\nefcd "
            << "6";
        QTest::newRow("two selected words gathered at the end")
            << "ab cd ef"
            << "0-2 3-5" << qsizetype(1) << qsizetype(8) << true << "  efab\ncd"
            << "9";
        QTest::newRow("a drop inside the dragged text changes nothing")
            << "one two three"
            << "0-7" << qsizetype(1) << qsizetype(3) << false << "one two three"
            << "0-7";
        // The end of the dragged range counts as part of it: "two" dropped at 7 would land where
        // it already is, so the view answers with no action.
        QTest::newRow("a drop at the dragged text's end changes nothing")
            << "one two three"
            << "4-7" << qsizetype(5) << qsizetype(7) << false << "one two three"
            << "4-7";
        QTest::newRow("a drop inside one of two dragged words changes nothing")
            << "ab cd ef"
            << "0-2 6-8" << qsizetype(0) << qsizetype(7) << false << "ab cd ef"
            << "0-2 6-8";
    }

    void moveWithinTheView()
    {
        QFETCH(QString, text);
        QFETCH(QString, selection);
        QFETCH(qsizetype, pressOn);
        QFETCH(qsizetype, dropAt);
        QFETCH(bool, moved);
        QFETCH(QString, after);
        QFETCH(QString, selectionAfter);
        ShownView v(text);
        select(v.view, selection);
        bool draggingDuringDrop = false;
        // The lambda plays the drag loop: it gets the drag the view started, sends the drop
        // events, and the action it returns becomes the recorded result. The view's remembered
        // selections are read in here because they are gone once the drag ends.
        platform::ui::ScriptedDragRunner runner([&](QDrag &drag) {
            draggingDuringDrop = v.view.originalDragSelections().has_value();
            return dropOn(v.view, drag.mimeData(), pointAt(v.view, dropAt));
        });
        pressAndDrag(v.view, middleOf(v.view, pressOn));
        QCOMPARE(runner.records().size(), 1);
        QVERIFY(draggingDuringDrop);
        QCOMPARE(runner.records().first().result, moved ? Qt::MoveAction : Qt::IgnoreAction);
        QCOMPARE(v.text(), after);
        QCOMPARE(selections(v.view), selectionAfter);
        QVERIFY(!v.view.originalDragSelections());
        // One undo puts the text back where it came from.
        if (moved) {
            // A single undo has to bring back each removed piece and take out the inserted text,
            // so the whole move is one step.
            v.view.undo();
            QCOMPARE(v.text(), text);
        }
    }

    void consentIsAskedForEveryChangeBeforeAny_data()
    {
        QTest::addColumn<int>("refuse");
        QTest::newRow("all agreed") << -1;
        QTest::newRow("the first removal refused") << 0;
        QTest::newRow("the second removal refused") << 1;
        QTest::newRow("the insertion refused") << 2;
    }

    void consentIsAskedForEveryChangeBeforeAny()
    {
        QFETCH(int, refuse);
        ShownView v(QStringLiteral("ab cd ef"));
        ConsentLog consent(refuse);
        v.view.setDelegate(&consent);
        select(v.view, QStringLiteral("0-2 6-8"));
        platform::ui::ScriptedDragRunner runner(
            [&](QDrag &drag) { return dropOn(v.view, drag.mimeData(), pointAt(v.view, 3)); });
        pressAndDrag(v.view, middleOf(v.view, 0));
        // The ranges in the text as it was, the insertion at the drop point in it too.
        const QStringList all = {QStringLiteral("0-2:"), QStringLiteral("6-8:"),
                                 QStringLiteral("3-3:ab\nef")};
        // Asking stops at the first refusal, so refusing number 1 leaves the first two requests in
        // the log and the insertion is not asked about.
        QCOMPARE(consent.asked, refuse < 0 ? all : all.mid(0, refuse + 1));
        // Nothing had changed while consent was asked.
        QCOMPARE(consent.textWhenAsked,
                 QStringList(consent.asked.size(), QStringLiteral("ab cd ef")));
        if (refuse < 0) {
            QCOMPARE(v.text(), QStringLiteral(" ab\nefcd "));
            return;
        }
        QCOMPARE(runner.records().first().result, Qt::IgnoreAction);
        QCOMPARE(v.text(), QStringLiteral("ab cd ef"));
        QCOMPARE(selections(v.view), QStringLiteral("0-2 6-8"));
        v.view.setDelegate(nullptr);
    }

    void readOnlyViewRefusesTheMove()
    {
        ShownView v(QStringLiteral("one two three"));
        v.view.setIsEditable(false);
        select(v.view, QStringLiteral("0-4"));
        platform::ui::ScriptedDragRunner runner(
            [&](QDrag &drag) { return dropOn(v.view, drag.mimeData(), pointAt(v.view, 13)); });
        pressAndDrag(v.view, middleOf(v.view, 1));
        // The drag starts (the text may be copied elsewhere) but this view takes nothing.
        QCOMPARE(runner.records().size(), 1);
        QCOMPARE(runner.records().first().result, Qt::IgnoreAction);
        QCOMPARE(v.text(), QStringLiteral("one two three"));
        QCOMPARE(selections(v.view), QStringLiteral("0-4"));
    }

    // ---- Starting a drag -----------------------------------------------------------------------

    void dragCarriesTheTextAndItsPicture()
    {
        ShownView v(QStringLiteral("one two three"));
        select(v.view, QStringLiteral("4-7 8-13"));
        QByteArray rtf;
        QString plain;
        platform::ui::ScriptedDragRunner runner([&](QDrag &drag) {
            plain = drag.mimeData()->text();
            rtf = drag.mimeData()->data(QStringLiteral("text/rtf"));
            const QImage picture = drag.pixmap().toImage();
            // Something of the text is drawn, on a clear ground.
            bool inked = false;
            for (int y = 0; y < picture.height() && !inked; ++y) {
                for (int x = 0; x < picture.width() && !inked; ++x)
                    inked = qAlpha(picture.pixel(x, y)) > 0;
            }
            // Whether anything was drawn is passed out as the result: a wholly transparent picture
            // would be recorded as no action and fail the comparison below.
            return inked ? Qt::CopyAction : Qt::IgnoreAction;
        });
        pressAndDrag(v.view, middleOf(v.view, 5));
        QCOMPARE(runner.records().size(), 1);
        const auto record = runner.records().first();
        QCOMPARE(record.result, Qt::CopyAction);
        QCOMPARE(record.supportedActions, kBoth);
        QCOMPARE(plain, QStringLiteral("two\nthree"));
        QCOMPARE(ed::attributedStringFromRtf(rtf)->string(), QStringLiteral("two\nthree"));
        // The picture is of the first piece, the press point inside it.
        QVERIFY(!record.pixmapSize.isEmpty());
        QVERIFY(QRect(QPoint(0, 0), record.pixmapSize).contains(record.hotSpot));
        // A copy elsewhere leaves this view as it was.
        QCOMPARE(v.text(), QStringLiteral("one two three"));
        QVERIFY(!v.view.originalDragSelections());
    }

    void pictureOfALongSelectionIsWhatShows()
    {
        // 1 << 20 is 1,048,576 characters. Drawn whole, at even one pixel each, the picture would
        // be over a million pixels wide; the bounds below hold it to twice the viewport each way.
        const QString line(1 << 20, QLatin1Char('x'));
        ShownView v(line);
        select(v.view, QStringLiteral("0-%1").arg(line.size()));
        platform::ui::ScriptedDragRunner runner;
        pressAndDrag(v.view, middleOf(v.view, 2));
        QCOMPARE(runner.records().size(), 1);
        const QSize picture = runner.records().first().pixmapSize;
        QVERIFY(!picture.isEmpty());
        QVERIFY(picture.width() <= v.view.viewport()->width() * 2);
        QVERIFY(picture.height() <= v.view.viewport()->height() * 2);
    }

    void pressElsewhereSelectsAsUsual_data()
    {
        QTest::addColumn<qsizetype>("pressOn");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QString>("selectionAfter");
        QTest::newRow("a press and move outside the selection selects")
            << qsizetype(9) << true << "9-10";
        QTest::newRow("a click on the selection puts the caret there")
            << qsizetype(5) << false << "5";
    }

    void pressElsewhereSelectsAsUsual()
    {
        QFETCH(qsizetype, pressOn);
        QFETCH(bool, moves);
        QFETCH(QString, selectionAfter);
        ShownView v(QStringLiteral("one two three"));
        select(v.view, QStringLiteral("4-7"));
        // No drag is expected. The runner is here so that one started by mistake would show up as
        // a record.
        platform::ui::ScriptedDragRunner runner;
        const QPointF press = pointAt(v.view, pressOn);
        sendMouse(v.view, QEvent::MouseButtonPress, press, Qt::LeftButton);
        if (moves) {
            sendMouse(v.view, QEvent::MouseMove, pointAt(v.view, pressOn + 1), Qt::LeftButton);
            sendMouse(v.view, QEvent::MouseButtonRelease, pointAt(v.view, pressOn + 1),
                      Qt::NoButton);
        } else {
            sendMouse(v.view, QEvent::MouseButtonRelease, press, Qt::NoButton);
        }
        QCOMPARE(runner.records().size(), 0);
        QCOMPARE(selections(v.view), selectionAfter);
    }

    void viewClosedWhileDraggingIsLeftAlone()
    {
        // On the heap so that the drag can destroy it halfway. The pointer is cleared together
        // with the deletion, which is how the end of the test knows that the script ran.
        auto *v = new ShownView(QStringLiteral("one two"));
        select(v->view, QStringLiteral("0-3"));
        platform::ui::ScriptedDragRunner runner([&](QDrag &) {
            delete v;
            v = nullptr;
            return Qt::IgnoreAction;
        });
        const QPointF press = middleOf(v->view, 1);
        // Taken while the view exists, since the pointer is null once the drag has run. The events
        // are sent one by one rather than through `pressAndDrag`, whose release would go to a view
        // that is gone.
        EdTextView &view = v->view;
        sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
        sendMouse(view, QEvent::MouseMove,
                  press + QPointF(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
        QCOMPARE(runner.records().size(), 1);
        QVERIFY(!v);
    }

    // ---- Between views, and from other programs ------------------------------------------------

    void dropOnAnotherViewCopiesWithAttributes()
    {
        ShownView from;
        Attributes blue = from.view.typingAttributes();
        blue.insert(Attr::ForegroundColor, QColor(0, 0, 200));
        from.view.setAttributedText(AttributedString(QStringLiteral("blue text"), blue));
        select(from.view, QStringLiteral("0-4"));
        ShownView to(QStringLiteral("[]"));
        platform::ui::ScriptedDragRunner runner(
            [&](QDrag &drag) { return dropOn(to.view, drag.mimeData(), pointAt(to.view, 1)); });
        pressAndDrag(from.view, middleOf(from.view, 1));
        QVERIFY(runner.records().first().result != Qt::IgnoreAction);
        QCOMPARE(to.text(), QStringLiteral("[blue]"));
        // Offset 2 is the "l" of "[blue]", inside the dropped text, so the colour found there came
        // with the drag.
        const Attributes dropped = to.view.textContentStorage()->textStorage().attributes(2);
        QCOMPARE(dropped.value(Attr::ForegroundColor).value<QColor>(), QColor(0, 0, 200));
        QCOMPARE(selections(to.view), QStringLiteral("5"));
        // The view the text came from keeps it.
        QCOMPARE(from.text(), QStringLiteral("blue text"));
        QVERIFY(!from.view.originalDragSelections());
    }

    void dropFromAnotherProgram_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("after");
        // The colour table's first entry is empty, which makes green entry 1, the one \cf1 picks.
        // The space after it ends the control word and is not text, so the content is "green".
        const QByteArray rtf = "{\\rtf1\\ansi{\\colortbl;\\red0\\green128\\blue0;}\\cf1 green}";
        QTest::newRow("plain text") << "" << QByteArray() << "new" << true << true << "abnewcd";
        QTest::newRow("rich text wins over plain")
            << "text/rtf" << rtf << "plain" << true << true << "abgreencd";
        // The format is offered but its data breaks off, so being present is not enough: the view
        // has to notice that it cannot read it and fall back to the plain text.
        QTest::newRow("damaged rich text gives way to plain")
            << "text/rtf" << QByteArray("{\\rt") << "plain" << true << true << "abplaincd";
        QTest::newRow("neither is refused")
            << "image/png" << QByteArray("\x89PNG") << QString() << true << false << "abcd";
        QTest::newRow("a read-only view refuses")
            << "" << QByteArray() << "new" << false << false << "abcd";
    }

    void dropFromAnotherProgram()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(QString, plain);
        QFETCH(bool, editable);
        QFETCH(bool, taken);
        QFETCH(QString, after);
        ShownView v(QStringLiteral("abcd"));
        v.view.setIsEditable(editable);
        // All of the text is selected, yet a drop inserts at its point and replaces nothing: "new"
        // at 2 gives "abnewcd".
        select(v.view, QStringLiteral("0-4"));
        QMimeData offered;
        if (!format.isEmpty())
            offered.setData(format, data);
        // Null and empty differ here: a null string adds no text format at all, which is what the
        // row with neither format needs.
        if (!plain.isNull())
            offered.setText(plain);
        const Qt::DropAction action = dropOn(v.view, &offered, pointAt(v.view, 2));
        // From outside the program the text is copied.
        QCOMPARE(action, taken ? Qt::CopyAction : Qt::IgnoreAction);
        QCOMPARE(v.text(), after);
        if (!taken)
            QCOMPARE(selections(v.view), QStringLiteral("0-4"));
    }

    void dropFromAnotherProgramAsksForConsent_data()
    {
        QTest::addColumn<int>("refuse");
        QTest::addColumn<QString>("after");
        QTest::newRow("agreed") << -1 << "abnewcd";
        QTest::newRow("refused") << 0 << "abcd";
    }

    void dropFromAnotherProgramAsksForConsent()
    {
        QFETCH(int, refuse);
        QFETCH(QString, after);
        ShownView v(QStringLiteral("abcd"));
        ConsentLog consent(refuse);
        v.view.setDelegate(&consent);
        select(v.view, QStringLiteral("0-1"));
        QMimeData offered;
        offered.setText(QStringLiteral("new"));
        const Qt::DropAction action = dropOn(v.view, &offered, pointAt(v.view, 2));
        QCOMPARE(action, refuse < 0 ? Qt::CopyAction : Qt::IgnoreAction);
        QCOMPARE(v.text(), after);
        // Agreed or refused, consent is asked once, for an empty range at the drop point; the
        // selected text is no part of the change.
        QCOMPARE(consent.asked, QStringList{QStringLiteral("2-2:new")});
        // A refused drop leaves the selection as it was before the drag came over.
        if (refuse >= 0)
            QCOMPARE(selections(v.view), QStringLiteral("0-1"));
    }

    void aDropIsAnUndoStepOfItsOwn()
    {
        ShownView v;
        QTest::keyClicks(&v.view, QStringLiteral("abcd"));
        QMimeData offered;
        offered.setText(QStringLiteral("new"));
        QCOMPARE(dropOn(v.view, &offered, pointAt(v.view, 2)), Qt::CopyAction);
        QTest::keyClicks(&v.view, QStringLiteral("xy"));
        QCOMPARE(v.text(), QStringLiteral("abnewxycd"));
        // The drop splits the typing: undo takes out "xy", then "new", then "abcd". Typing after a
        // drop goes on at its end but must not join its step.
        for (const char *undone : {"abnewcd", "abcd", ""}) {
            QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(v.text(), QString::fromLatin1(undone));
        }
    }

    void droppedPlainTextTakesTheTypingAttributes()
    {
        ShownView v(QStringLiteral("abcd"));
        QMimeData offered;
        offered.setText(QStringLiteral("new"));
        QCOMPARE(dropOn(v.view, &offered, pointAt(v.view, 2)), Qt::CopyAction);
        const Attributes attributes = v.view.textContentStorage()->textStorage().attributes(3);
        QCOMPARE(attributes.value(Attr::Font).value<QFont>(), v.view.font());
    }

    void caretFollowsThePointerAndComesBackOnLeave()
    {
        ShownView v(QStringLiteral("one two three"));
        select(v.view, QStringLiteral("0-3"));
        QMimeData offered;
        offered.setText(QStringLiteral("x"));
        QWidget *port = v.view.viewport();
        // The events are sent singly because `dropOn` would run on to the drop, and the selection
        // has to be looked at after each of them.
        QDragEnterEvent enter(pointAt(v.view, 5).toPoint(), kBoth, &offered, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(port, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(selections(v.view), QStringLiteral("5"));
        QDragMoveEvent move(pointAt(v.view, 9).toPoint(), kBoth, &offered, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(port, &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(selections(v.view), QStringLiteral("9"));
        // Leaving without a drop restores the selection of 0 to 3 that the enter event replaced
        // with a caret; the caret at 9 only showed where a drop would go.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(port, &leave);
        QCOMPARE(selections(v.view), QStringLiteral("0-3"));
        QCOMPARE(v.text(), QStringLiteral("one two three"));
    }

private:
    QTemporaryDir m_home;
};

// Makes the QApplication that widgets, events and the drag distance need, then runs the slots. The
// class is declared in this source, so its generated moc code is included right after.
QTEST_MAIN(TestEdTextViewDragAndDrop)
#include "tst_edtextviewdraganddrop.moc"
