// Clicks, drags with autoscroll, links and the context menu, through real mouse events on a
// shown view.

#include "EdViewTestSupport.h"

#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/ui/SeamDoubles.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>
#include <QUrl>

using namespace editor;
using edtest::isCharacterBoundary;
using edtest::middleOf;
using edtest::pointAt;
using edtest::select;
using edtest::selections;
using edtest::ShownView;
using textkit::CharRange;
using textkit::TextLocation;

namespace {

// Delivers the event straight to the viewport, the widget that receives mouse input in a Qt scroll
// area. sendEvent is synchronous, so the view has handled the event by the time this returns and a
// caller can check the selection at once. It also leaves the event with its caller, which is why a
// local one will do.
void sendMouse(EdTextView &view, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, quint64 timestamp)
{
    QWidget *port = view.viewport();
    QMouseEvent event(type, at, port->mapToGlobal(at), button, buttons, modifiers);
    // The time comes from the test's own clock, not from the machine, so whether two clicks count
    // as quick does not depend on how fast the test runs.
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(port, &event);
}

/// Clicks @p count times at the point, @p interval milliseconds apart, as Qt reports them:
/// the second press of a quick pair arrives as a double click.
void click(EdTextView &view, QPointF at, int count, Qt::KeyboardModifiers modifiers, int interval,
           quint64 &clock)
{
    // The clock moves on before each press, the first included, so the interval also separates
    // this call from the one before it. With the clock at 10000, three clicks 100 apart press at
    // 10100, 10200 and 10300. The clock is passed by reference so that the next call carries on
    // from there.
    for (int i = 0; i < count; ++i) {
        clock += quint64(interval);
        // Odd indexes are the second press of a pair: four quick clicks arrive as press, double
        // click, press, double click. At 400 milliseconds or more each press is a plain one.
        const bool doubleClick = i % 2 == 1 && interval < 400;
        sendMouse(view, doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at,
                  Qt::LeftButton, Qt::LeftButton, modifiers, clock);
        // On a release the button that changed is the left one, but the set of buttons still held
        // is empty. The extra millisecond is not added to the clock.
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers,
                  clock + 1);
    }
}

// Flattens one level of a menu into strings, with "-" for a separator, so that a whole menu can be
// compared with a list. A submenu shows up as its title only; its entries need a call of their
// own.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Claims the link clicks it is told about by returning true, and counts them so a test can tell
// that it was asked.
class LinkTaker : public EdTextViewDelegate
{
public:
    bool clickedOnLink(EdTextView *, const QVariant &, TextLocation) override
    {
        ++clicks;
        return true;
    }
    int clicks = 0;
};

// Answers the request for a context menu with null, whatever menu the view proposes.
class NoMenu : public EdTextViewDelegate
{
public:
    QMenu *menu(EdTextView *, QMenu *, QContextMenuEvent *, TextLocation) override
    {
        return nullptr;
    }
};

// Supplies two fixed suggestions in place of a real spelling check, so the position of the
// spelling section can be tested without a dictionary. The menu has no parent and the override
// keeps no pointer to it.
class CheckedView : public EdTextView
{
public:
    QMenu *textCheckingMenu(TextLocation) override
    {
        auto *menu = new QMenu;
        menu->addAction(QStringLiteral("Guess One"));
        menu->addAction(QStringLiteral("Guess Two"));
        return menu;
    }
};

} // namespace

// Each test slot with a partner ending in _data runs once for each row that the partner adds. The
// tests build their own view, so no selection, text or delegate carries over from one row to the
// next.
class TestEdTextViewMouse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once, before the first test, so the temporary directory is in place before
    // a view is made.
    void initTestCase() { edtest::useHome(m_home); }

    // Selections are written as text: "5" is a caret, "4-7" a range and "2 20" two carets. In the
    // text that clicks() uses, offset 5 lies inside "two", which covers 4-7, and the first
    // paragraph is 0-14 because its line break at 13 belongs to it.
    void clicks_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("after");
        const int none = 0;
        QTest::newRow("click places one caret")
            << QStringLiteral("2 20") << 5 << 1 << none << 100 << QStringLiteral("5");
        QTest::newRow("double click selects the word")
            << QStringLiteral("0") << 5 << 2 << none << 100 << QStringLiteral("4-7");
        QTest::newRow("triple click selects the paragraph")
            << QStringLiteral("0") << 5 << 3 << none << 100 << QStringLiteral("0-14");
        // The fourth press has index 3, so it arrives as a double click; it must not shrink the
        // paragraph back to the word.
        QTest::newRow("a fourth quick click changes nothing")
            << QStringLiteral("0") << 5 << 4 << none << 100 << QStringLiteral("0-14");
        // 1000 milliseconds is past the limit in click(), so both presses are plain ones and the
        // view must not pair them by their timestamps either.
        QTest::newRow("slow clicks are single clicks")
            << QStringLiteral("0") << 5 << 2 << none << 1000 << QStringLiteral("5");
        QTest::newRow("shift click extends")
            << QStringLiteral("2") << 9 << 1 << int(Qt::ShiftModifier) << 100
            << QStringLiteral("2-9");
        // The caret at 9 is the fixed end, and the range is still reported with its lower offset
        // first.
        QTest::newRow("shift click extends backwards")
            << QStringLiteral("9") << 2 << 1 << int(Qt::ShiftModifier) << 100
            << QStringLiteral("2-9");
        // Shift alone would extend the caret at 2 into 2-9; with Ctrl held as well the old caret
        // stays and a second one appears.
        QTest::newRow("shift ctrl click adds a caret")
            << QStringLiteral("2") << 9 << 1 << int(Qt::ShiftModifier | Qt::ControlModifier) << 100
            << QStringLiteral("2 9");
        QTest::newRow("ctrl click alone is a click")
            << QStringLiteral("2") << 9 << 1 << int(Qt::ControlModifier) << 100
            << QStringLiteral("9");
    }

    void clicks()
    {
        QFETCH(QString, before);
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(int, modifiers);
        QFETCH(int, interval);
        QFETCH(QString, after);
        ShownView v(QStringLiteral("one two three\nfour five six"));
        select(v.view, before);
        quint64 clock = 10000;
        // The modifiers travel through the table as a plain int and become flags again here.
        click(v.view, pointAt(v.view, offset), count, Qt::KeyboardModifiers(modifiers), interval,
              clock);
        QCOMPARE(selections(v.view), after);
    }

    // Presses at offset 2, drags a little to the right, then holds the pointer below the viewport.
    // The start of the selection must stay at 2 throughout, while its end moves down with the
    // scrolling text.
    void dragSelectsAndScrollsPastTheEdge()
    {
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        ShownView v(text);
        select(v.view, QStringLiteral("0"));
        quint64 clock = 10000;
        const QPointF start = pointAt(v.view, 2);
        sendMouse(v.view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier, clock);
        sendMouse(v.view, QEvent::MouseMove, start + QPointF(30, 0), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier, clock + 20);
        // Takes the part before the dash, so "2-6" gives "2". Only the fixed end is checked, since
        // the other end depends on how wide the font's characters are.
        QCOMPARE(selections(v.view).section(QLatin1Char('-'), 0, 0), QStringLiteral("2"));
        QVERIFY(v.view.mouseDraggingSelectionAnchors().has_value());

        // Below the viewport: the view scrolls on its own and the selection follows.
        const QPointF below(start.x(), v.view.viewport()->height() + 40);
        // This is the last move sent. From here on the pointer stays still, so further scrolling
        // has to come from the view itself while the waits below run the event loop.
        sendMouse(v.view, QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton, Qt::NoModifier,
                  clock + 40);
        // Reads the selection afresh on each call, as the waits below need the current end and not
        // a stored one.
        const auto selectionEnd = [&] {
            return v.view.textLayoutManager()
                ->textSelections()
                .last()
                .textRanges()
                .last()
                .endLocation.offset;
        };
        // Taken before the event loop runs again, so it is the end that the move alone produced
        // and a baseline for the growth that scrolling brings.
        const qsizetype firstEnd = selectionEnd();
        QTRY_VERIFY_WITH_TIMEOUT(v.view.verticalScrollBar()->value() > 200, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(selectionEnd() > firstEnd, 5000);
        // Scrolling must extend the one selection, not add others or shift the place where the
        // drag began.
        QCOMPARE(v.view.textLayoutManager()->textSelections().size(), 1);
        QCOMPARE(v.view.textLayoutManager()
                     ->textSelections()
                     .first()
                     .textRanges()
                     .first()
                     .location.offset,
                 qsizetype(2));

        // The anchors exist only while the drag lasts: they were there after the first move and
        // must be gone once the button is up.
        sendMouse(v.view, QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier, clock + 60);
        QVERIFY(!v.view.mouseDraggingSelectionAnchors().has_value());
    }

    void clicksStopOnlyBetweenCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        const QStringList families{QStringLiteral("Monospace"), QStringLiteral("Sans Serif")};
        // Crosses each text with both font families, which makes twelve rows from six texts. Where
        // glyphs lie, and so where a click lands, depends on the font.
        const auto row = [&](const char *name, const QString &text) {
            for (const QString &family : families)
                QTest::addRow("%s, %s", name, qPrintable(family)) << text << family;
        };
        // In UTF-16 the family takes eight units: three surrogate pairs and two joiners. It covers
        // offsets 4 to 12 here, so a caret may stand at 4 or 12 but nowhere between.
        row("ZWJ family after Hangul",
            QStringLiteral("ab \ud55c\U0001F468\u200D\U0001F469\u200D\U0001F467cd"));
        // Regional indicators pair up from the left, four units to a flag: 2-6 and 6-10. Offset 6
        // is a proper stop, while 4 and 8 would cut a flag in half.
        row("flags", QStringLiteral("ab\U0001F1EE\U0001F1F1\U0001F1EB\U0001F1F7cd"));
        row("mark after Hebrew", QStringLiteral("ab\u05dd\u0301cd"));
        row("marks after Arabic", QStringLiteral("ab \u0628\u064e\u0628\u0651\u064f cd"));
        row("right-to-left line, skin tone and accent",
            QStringLiteral("\u05e9\u05dc\u05d5\u05dd \U0001F44D\U0001F3FD e\u0301\u0302"));
        // The keycap is three units, 2 to 5, and the accent joins the blank before it, so 5-7 is
        // one character as well.
        row("keycap and a mark after a blank", QStringLiteral("a 1\uFE0F\u20E3 \u0301b"));
    }

    /// Clicks across the whole line, then drags between the characters: each caret and each
    /// end of a selection lies between two characters, and typing there keeps them whole.
    void clicksStopOnlyBetweenCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, family);
        ShownView v(QString(), QSize(600, 200));
        v.view.setFont(QFont(family, 12));
        v.view.setText(text);
        // Font and text both change the layout, so it has to settle before any point is measured.
        edtest::settle(v.view);
        const QPointF first = pointAt(v.view, 0);
        quint64 clock = 10000;
        QSet<qsizetype> reached;
        // Goes through every pixel column at the height of the first character, so clicks also
        // land within wide glyphs and in the blank space beside the text.
        for (int x = 0; x < v.view.viewport()->width(); ++x) {
            click(v.view, QPointF(x, first.y()), 1, Qt::NoModifier, 1000, clock);
            const CharRange r = v.view.selectedRange();
            QCOMPARE(r.length, qsizetype(0));
            QVERIFY2(
                isCharacterBoundary(text, r.location),
                qPrintable(QStringLiteral("clicked at x %1: caret at %2").arg(x).arg(r.location)));
            reached.insert(r.location);
        }
        // Guards against an empty success: if every click missed the line and gave the same caret,
        // the checks above would still pass.
        QVERIFY2(reached.size() > 3, "the clicks reached too few places");

        // Drags from the middle of each code unit to the middle of every third.
        for (qsizetype from = 0; from < text.size(); ++from) {
            // Stepping the target by three keeps the number of drags down: the 14 units of the
            // family text give 14 starts and 5 targets, 70 drags. Starting at each code unit
            // includes those in the middle of a character.
            for (qsizetype to = 0; to < text.size(); to += 3) {
                const QPointF a = middleOf(v.view, from);
                const QPointF b = middleOf(v.view, to);
                // A full second between drags keeps a press from being taken as the second click
                // of a pair with the last one.
                clock += 1000;
                sendMouse(v.view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, clock);
                // Stops halfway first, so the selection is extended twice and has to be right
                // after the second move as well. Where both offsets are equal the pointer stays in
                // place.
                sendMouse(v.view, QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier, clock + 10);
                sendMouse(v.view, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier, clock + 20);
                sendMouse(v.view, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier, clock + 30);
                const CharRange r = v.view.selectedRange();
                QVERIFY2(isCharacterBoundary(text, r.location) &&
                             isCharacterBoundary(text, r.location + r.length),
                         qPrintable(QStringLiteral("dragged %1 to %2: %3-%4")
                                        .arg(from)
                                        .arg(to)
                                        .arg(r.location)
                                        .arg(r.location + r.length)));
            }
        }

        // Typing where a click put the caret leaves every character whole.
        for (qsizetype at = 0; at < text.size(); ++at) {
            click(v.view, middleOf(v.view, at), 1, Qt::NoModifier, 1000, clock);
            // Read before typing, because the typed letter moves the caret on and the expected
            // text needs the place of insertion.
            const qsizetype caret = v.view.selectedRange().location;
            QTest::keyClicks(&v.view, QStringLiteral("X"));
            QString expected = text;
            expected.insert(caret, QLatin1Char('X'));
            QCOMPARE(v.text(), expected);
            QVERIFY2(isCharacterBoundary(text, caret),
                     qPrintable(QStringLiteral("typed at %1").arg(caret)));
            // Undo restores the text, so the next offset is measured on the same string; the
            // comparison after it also proves that one undo takes back the whole keystroke.
            QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(v.text(), text);
        }
    }

    void randomKeysAndClicksKeepCharactersWhole_data()
    {
        QTest::addColumn<quint32>("seed");
        /// Lines longer than this are laid out in blocks cut apart; 0 for the view's own length.
        QTest::addColumn<int>("blockThreshold");
        for (quint32 seed : {1u, 7u, 23u, 101u, 300u, 321u, 346u})
            QTest::addRow("seed %u", seed) << seed << 0;
        // Every line cut every eight units or so: a cut next to each character.
        for (quint32 seed : {2u, 5u, 88u, 613u})
            QTest::addRow("seed %u, lines cut short", seed) << seed << 16;
    }

    /// Clicks, drags, arrows, Home and End, typing, deletion and undo in random order over
    /// right-to-left text, emoji, flags (after an emoji too), combining marks and every kind of
    /// line end: both ends of every selection a click, a drag or a movement makes (extending or
    /// not) lie between whole characters, and Undo and Redo give back each text exactly.
    void randomKeysAndClicksKeepCharactersWhole()
    {
        QFETCH(quint32, seed);
        QFETCH(int, blockThreshold);
        const QString original =
            QStringLiteral("ab \ud55c\U0001F468\u200D\U0001F469\u200D\U0001F467cd\r\n"
                           "\u05e9\u05dc\u05d5\u05dd e\u0301 \U0001F1EE\U0001F1F1"
                           "\U0001F600\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\r"
                           "ab\u05dd\u0301cd\n"
                           "\u0628\u064e\u0628\u0651 x \U0001F44D\U0001F3FD\r\n"
                           "a 1\uFE0F\u20E3 \u0301b end");
        ShownView v(original, QSize(300, 200));
        if (blockThreshold > 0) {
            // Applied once the view holds its text, and followed by settling, so that the first
            // random click already meets the lines laid out in short blocks.
            v.view.textLayoutManager()->setBlockThreshold(blockThreshold);
            edtest::settle(v.view);
        }
        QWidget *port = v.view.viewport();
        // A fixed seed replays the same draws, so a failing row can be run again by its name.
        QRandomGenerator random(seed);
        quint64 clock = 10000;
        // Several of these join with what stands beside them: the accent, the joiner and the lone
        // regional indicator change where characters begin and end, and a carriage return typed
        // before a line feed becomes one line end with it.
        const QStringList typed{QStringLiteral("X"),      QStringLiteral("\u0301"),
                                QStringLiteral("\u05d0"), QStringLiteral("\U0001F600"),
                                QStringLiteral("\u200D"), QStringLiteral("\r\n"),
                                QStringLiteral("\r"),     QStringLiteral("\U0001F1EB")};
        const auto point = [&] {
            return QPointF(random.bounded(port->width()), random.bounded(port->height()));
        };
        // Fetches the text on each call, as edits keep changing it. A failed QVERIFY2 returns from
        // this lambda only and not from the test, so the loop has to look for the failure itself.
        const auto check = [&](int step) {
            const QString text = v.text();
            for (const textkit::TextSelection &s : v.view.textLayoutManager()->textSelections()) {
                for (const textkit::TextRange &r : s.textRanges()) {
                    QVERIFY2(isCharacterBoundary(text, r.location.offset) &&
                                 isCharacterBoundary(text, r.endLocation.offset),
                             qPrintable(QStringLiteral("step %1: %2-%3 in %4")
                                            .arg(step)
                                            .arg(r.location.offset)
                                            .arg(r.endLocation.offset)
                                            .arg(text.toHtmlEscaped())));
                }
            }
        };
        QStringList texts{original};
        for (int step = 0; step < 400; ++step) {
            // Twelve equal chances: two each for clicks, movement keys and typing, one each for a
            // drag, Backspace, Delete, Return, undo and redo.
            const int what = int(random.bounded(12));
            // Drawn at every step, even for actions that do not use it. About one click or
            // movement key in three extends the selection.
            const Qt::KeyboardModifiers shift =
                random.bounded(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
            switch (what) {
            case 0:
            case 1:
                click(v.view, point(), 1, shift, 1000, clock);
                break;
            case 2: {
                const QPointF a = point();
                const QPointF b = point();
                // Sets the drag apart in time from the click or drag before it, so its press
                // starts a new selection.
                clock += 1000;
                sendMouse(v.view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, clock);
                sendMouse(v.view, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier, clock + 10);
                sendMouse(v.view, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier, clock + 20);
                break;
            }
            case 3:
            case 4: {
                static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,
                                               Qt::Key_Down, Qt::Key_Home,  Qt::Key_End};
                QTest::keyClick(&v.view, keys[random.bounded(6)], shift);
                break;
            }
            case 5:
            case 6: {
                const QString t = typed[random.bounded(typed.size())];
                // The text is sent along with the key event, since there is no key code for an
                // emoji or a combining mark.
                QTest::sendKeyEvent(QTest::Press, &v.view, Qt::Key_unknown, t, Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, &v.view, Qt::Key_unknown, t, Qt::NoModifier);
                break;
            }
            case 7:
                QTest::keyClick(&v.view, Qt::Key_Backspace);
                break;
            case 8:
                QTest::keyClick(&v.view, Qt::Key_Delete);
                break;
            case 9:
                QTest::keyClick(&v.view, Qt::Key_Return);
                break;
            case 10:
                QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
                break;
            case 11:
                QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            }
            // An edit may join characters around a caret (a mark typed before a letter's
            // mark, a line end deleted before a joiner); where a click, a drag or a key that
            // moves puts the caret or extends a selection, both ends lie between characters.
            const bool moved = what <= 4;
            if (moved)
                check(step);
            // Stops at the first bad step, so the reported message names the step that broke the
            // rule and later ones do not bury it.
            if (QTest::currentTestFailed())
                return;
            // Records a text only when it differs from the last one noted. Undo and redo steps are
            // noted like edits, so the list holds each text that the walk left behind.
            if (texts.last() != v.text())
                texts << v.text();
        }
        // Undo all the way gives back the text it started with, Redo all the way the last one
        // that was not undone.
        while (v.view.undoManager()->canRedo()) {
            // The walk may end with some edits undone. Redoing them first brings the history to
            // its far end, so that the undo run below passes through all of it.
            v.view.redo();
            texts << v.text();
        }
        const QString last = v.text();
        // Starts with the final text and gains one entry for each undo. The entries are later
        // looked up by content and not by position, because one undo may take back several steps.
        QStringList undone{last};
        while (v.view.undoManager()->canUndo()) {
            v.view.undo();
            undone << v.text();
        }
        QCOMPARE(v.text(), original);
        while (v.view.undoManager()->canRedo())
            v.view.redo();
        QCOMPARE(v.text(), last);
        // Every text undo passed through is one the user had.
        for (const QString &t : std::as_const(undone))
            QVERIFY2(texts.contains(t), qPrintable(t.toHtmlEscaped()));
    }

    void linkClicks_data()
    {
        QTest::addColumn<QVariant>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QVariant(QUrl(QStringLiteral("https://example.com/a"))) << true;
        // A link may be stored as a string as well as a QUrl, and both forms have to open.
        QTest::newRow("http as text") << QVariant(QStringLiteral("http://example.com")) << true;
        QTest::newRow("mailto") << QVariant(QUrl(QStringLiteral("mailto:a@example.com"))) << true;
        QTest::newRow("file is not opened")
            << QVariant(QUrl(QStringLiteral("file:///etc/passwd"))) << false;
        // Refused schemes are tried in both forms too, so that storing a link as a string does not
        // get round the check.
        QTest::newRow("javascript is not opened")
            << QVariant(QStringLiteral("javascript:alert(1)")) << false;
        QTest::newRow("a program's scheme is not opened")
            << QVariant(QUrl(QStringLiteral("ssh://host"))) << false;
    }

    void linkClicks()
    {
        QFETCH(QVariant, link);
        QFETCH(bool, opened);
        platform::ui::RecordingUrlOpener opener;
        ShownView v(QStringLiteral("see the link here"));
        // In "see the link here" the range 8-12 is the word "link", so the click at offset 9 falls
        // inside it.
        v.view.addAttributes({{textkit::Attr::Link, link}}, CharRange{8, 4});
        edtest::settle(v.view);
        // Puts the caret far from the link, so that a click which moved it would show. This holds
        // for refused links as well as for opened ones.
        select(v.view, QStringLiteral("0"));
        quint64 clock = 10000;
        click(v.view, middleOf(v.view, 9), 1, Qt::NoModifier, 100, clock);
        QCOMPARE(opener.urls().size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(opener.urls().first().scheme(), link.userType() == QMetaType::QUrl
                                                         ? link.toUrl().scheme()
                                                         : QUrl(link.toString()).scheme());
        // A click on a link never moves the caret.
        QCOMPARE(selections(v.view), QStringLiteral("0"));

        // Off the link the click is an ordinary one.
        click(v.view, pointAt(v.view, 2), 1, Qt::NoModifier, 1000, clock);
        QCOMPARE(selections(v.view), QStringLiteral("2"));
    }

    void theDelegateMayTakeALinkClick()
    {
        platform::ui::RecordingUrlOpener opener;
        // Declared before the view and so destroyed after it, which keeps the delegate alive for
        // as long as the view may use it.
        LinkTaker taker;
        ShownView v(QStringLiteral("see the link here"));
        v.view.setDelegate(&taker);
        v.view.addAttributes({{textkit::Attr::Link, QUrl(QStringLiteral("https://example.com"))}},
                             CharRange{8, 4});
        edtest::settle(v.view);
        quint64 clock = 10000;
        click(v.view, middleOf(v.view, 9), 1, Qt::NoModifier, 100, clock);
        // The delegate is asked exactly once, and because it claims the click the link must not be
        // opened too.
        QCOMPARE(taker.clicks, 1);
        QVERIFY(opener.urls().isEmpty());
    }

    void rightClickWithNothingSelectedSelectsTheWord_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("caret elsewhere") << QStringLiteral("0") << QStringLiteral("4-7");
        QTest::newRow("a selection stays") << QStringLiteral("8-13") << QStringLiteral("8-13");
    }

    void rightClickWithNothingSelectedSelectsTheWord()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        ShownView v(QStringLiteral("one two three"));
        select(v.view, before);
        // Only the press is sent, with no release and no context menu event, so the word has to be
        // selected by the press itself. Offset 5 is in "two"; with 8-13 selected the press falls
        // outside the selection, which stays all the same.
        sendMouse(v.view, QEvent::MouseButtonPress, middleOf(v.view, 5), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier, 10000);
        QCOMPARE(selections(v.view), after);
    }

    void contextMenuEntriesAndOrder()
    {
        ShownView v(QStringLiteral("one two three"));
        select(v.view, QStringLiteral("4-7"));
        const QPoint at = middleOf(v.view, 5).toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, v.view.viewport()->mapToGlobal(at));
        // The caller owns the menu that menuForEvent returns, so the unique_ptr deletes it when
        // the test ends.
        std::unique_ptr<QMenu> menu(v.view.menuForEvent(&event));
        QVERIFY(menu);
        QCOMPARE(
            titles(menu.get()),
            QStringList({"Cut", "Copy", "Paste", "Paste and Match Style", "-", "Select All", "-",
                         "Spelling", "Font", "Transformations", "Speech", "Kill and Yank", "-"}));
        // Separators count as actions, so the indexes below follow the list above: 1 is Copy, 5
        // Select All, 7 Spelling and 11 Kill and Yank. A new entry shifts all those after it.
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(titles(actions.at(7)->menu()), QStringList({"Show Spelling", "Check Document Now",
                                                             "-", "Check Spelling While Typing"}));
        QCOMPARE(titles(actions.at(8)->menu()),
                 QStringList({"Show Fonts", "Bold", "Italic", "Underline", "Bigger", "Smaller", "-",
                              "Show Colors"}));
        QCOMPARE(titles(actions.at(9)->menu()),
                 QStringList({"Make Upper Case", "Make Lower Case", "Capitalize"}));
        QCOMPARE(titles(actions.at(10)->menu()), QStringList({"Start Speaking", "Stop Speaking"}));
        QCOMPARE(titles(actions.at(11)->menu()),
                 QStringList({"Kill to End of Paragraph", "Set Mark", "Kill to Mark", "Yank"}));

        // Items are validated, and choosing one sends its command, in a submenu too.
        QVERIFY(actions.at(1)->isEnabled());
        // The first entry of Transformations acts on the selected "two". The length stays the
        // same, so selecting everything afterwards gives 0-13.
        actions.at(9)->menu()->actions().at(0)->trigger();
        QCOMPARE(v.text(), QStringLiteral("one TWO three"));
        actions.at(5)->trigger();
        QCOMPARE(selections(v.view), QStringLiteral("0-13"));
    }

    void contextMenuValidatesItsItems()
    {
        platform::ui::RecordingClipboard clipboard;
        // With a bare caret there is nothing to cut or copy, and Paste is expected to be disabled
        // as well with this clipboard in place.
        ShownView v(QStringLiteral("one two"));
        select(v.view, QStringLiteral("2"));
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        std::unique_ptr<QMenu> menu(v.view.menuForEvent(&event));
        QVERIFY(menu);
        QStringList enabled;
        for (QAction *a : menu->actions()) {
            // Passes over entries that open a submenu, because an enabled submenu title says
            // nothing about the commands in it.
            if (!a->isSeparator() && !a->menu() && a->isEnabled())
                enabled << a->text();
        }
        QCOMPARE(enabled, QStringList({"Select All"}));
    }

    void spellingSectionComesFirst()
    {
        // Made directly and not through ShownView, since the override is in the subclass. It is
        // given a size but not shown.
        CheckedView view;
        view.resize(300, 200);
        view.setText(QStringLiteral("word"));
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        std::unique_ptr<QMenu> menu(view.menuForEvent(&event));
        QVERIFY(menu);
        // The suggestions are followed by a separator and then the usual entries; the first four
        // are enough to prove the order.
        QCOMPARE(titles(menu.get()).mid(0, 4), QStringList({"Guess One", "Guess Two", "-", "Cut"}));
    }

    void aDelegateMayShowNoMenu()
    {
        NoMenu none;
        ShownView v(QStringLiteral("word"));
        v.view.setDelegate(&none);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        // The delegate's null has to come back unchanged, and not be replaced by the standard
        // menu.
        QCOMPARE(v.view.menuForEvent(&event), nullptr);
    }

private:
    // Held as a member so that the directory lasts for the whole run; QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_home;
};

// Provides main(). The moc output is included after it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(TestEdTextViewMouse)
#include "tst_edtextviewmouse.moc"
