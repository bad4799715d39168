// The editor bridge with real bindings (State), a real editor and real widgets under the
// offscreen platform. "Typing" goes through the editor's public editing calls, as input would.

#include "text/bridge/TextView.h"

#include "platform/foundation/UndoManager.h"
#include "text/editor/EdTextView.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <limits>

using bridge::TextView;
using platform::ui::Binding;
using platform::ui::State;
using textkit::AttributedString;
using textkit::CharRange;

namespace {

using Selection = std::optional<CharRange>;

AttributedString plain(const QString &text)
{
    return AttributedString(text);
}

/// The bindings a window would own, and the bridge over them.
struct Fixture
{
    // The bindings come from text and selection while view is being initialised, so this works
    // only because both states are declared before it; members initialise in declaration order,
    // whatever the order of this list.
    explicit Fixture(const QString &initial = QString(), TextView::Options options = {},
                     TextView::Plugins plugins = {})
        : text(plain(initial)),
          view(text.binding(), selection.binding(), options, std::move(plugins))
    {
        view.resize(480, 320);
    }

    editor::EdTextView &editor() { return *view.editorView(); }
    // The editor's text is optional; an absent one reads as empty here, so a comparison with an
    // empty string cannot tell the two apart.
    QString editorString() { return editor().text().value_or(QString()); }

    /// Inserts at the editor's selection, as typing does.
    void type(const QString &string) { editor().insertText(string, {CharRange::NotFound, 0}); }

    // Keep the states above view. Destruction runs in reverse, so the view goes while the states
    // its bindings refer to still exist.
    State<AttributedString> text;
    State<Selection> selection;
    TextView view;
};

/// The bridge inside a window, where modifiers and environment values reach it. The test places
/// the view, or the modifiers it wraps it in, with `place()`.
struct Windowed
{
    // The view starts without a parent, so a test can wrap it in modifiers or set environment
    // values on the window before place() puts it in the tree.
    explicit Windowed(const AttributedString &initial)
        : text(initial), view(new TextView(text.binding(), selection.binding()))
    {
    }
    // A view that was never placed belongs to nobody and is deleted here. Once it has a parent,
    // directly or through a modifier, the widget tree under window deletes it, and that happens
    // before text and selection are destroyed because window is declared after them.
    ~Windowed()
    {
        if (!view->parent())
            delete view;
    }
    // Adding to the window's layout also makes window the widget's parent, which passes ownership
    // to it. The same pointer comes back with its own type, so a caller can place a modifier and
    // still call its setValue().
    template<typename W> W *place(W *widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    editor::EdTextView &editor() { return *view->editorView(); }

    State<AttributedString> text;
    State<Selection> selection;
    QWidget window;
    // Giving the window to the constructor installs the layout on it and hands over ownership. It
    // has to follow window in declaration order.
    QVBoxLayout *layout = new QVBoxLayout(&window);
    TextView *view;
};

/// Runs what is queued for the event loop (write-backs, then the updates they ask for).
void settle()
{
    // One step can queue the next: a new text asks for an update, the update may move the
    // selection, and that queues a write-back. Repeated passes let such a chain finish. Only
    // posted events are delivered, so tests that depend on a shown window wait with QTest's own
    // functions.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// Writes its name to a log shared with other plugins, so the log shows the order of set-up. The
// log is not owned, and must be set before setUp() runs, which dereferences it without a check.
struct RecordingPlugin : editor::EdPlugin
{
    QString name;
    QStringList *log = nullptr;
    void setUp(const editor::EdPluginContext &) override { *log << name; }
};

// Tells a missing attribute from a default one. QVariant::value() would return a
// default-constructed style for a missing attribute, so the stored type is checked first; callers
// that don't care about the difference add value_or().
std::optional<textkit::ParagraphStyle> paragraphStyleAt(const editor::EdTextView &editor,
                                                        qsizetype index)
{
    const QVariant value = editor.attributedText()->attribute(textkit::Attr::ParagraphStyle, index);
    if (value.userType() != qMetaTypeId<textkit::ParagraphStyle>())
        return std::nullopt;
    return value.value<textkit::ParagraphStyle>();
}

} // namespace

// QtTest runs the private slots as tests, apart from initTestCase(), which runs once before them,
// and the slots ending in _data, which supply rows to the test of the same name. Many tests check
// a value before settle() as well as after it, because the moment a change crosses between binding
// and editor is part of what they pin down. Ranges are written as location and length, so {3, 2}
// covers characters 3 and 4.
class TestTextView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points the standard paths at test locations, so a run neither reads nor changes the user's
    // own settings. It has to happen before the first view is made.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void showsBoundTextAtOnce()
    {
        // There is no settle() in this test: the constructor itself must have filled the editor,
        // set its delegate and made it the focus proxy.
        Fixture f(QStringLiteral("<svg/>"));
        QCOMPARE(f.editorString(), QStringLiteral("<svg/>"));
        QCOMPARE(f.editor().selectedRange(), (CharRange{0, 0}));
        QCOMPARE(f.editor().delegate() != nullptr, true);
        QCOMPARE(f.view.focusProxy(), static_cast<QWidget *>(&f.editor()));
    }

    void typingWritesBackOnNextTurnAndIsNotPushedBack()
    {
        Fixture f(QStringLiteral("abc"));
        // The editor starts with its caret at 0, where typing "d" would give "dabc"; the caret
        // goes to the end first.
        f.editor().setSelectedRange(CharRange{3, 0});
        f.type(QStringLiteral("d"));
        // Not inside the editor's own change: the binding follows on the next turn.
        QCOMPARE(f.text.value().string(), QStringLiteral("abc"));
        settle();
        QCOMPARE(f.text.value().string(), QStringLiteral("abcd"));
        QCOMPARE(f.selection.value(), Selection(CharRange{4, 0}));
        // Runs any update still outstanding right now, so that the checks below see the editor
        // after it.
        f.view.updateIfNeeded();
        // The update that followed put nothing back: caret and undo history are as typing left
        // them.
        QCOMPARE(f.editorString(), QStringLiteral("abcd"));
        QCOMPARE(f.editor().selectedRange(), (CharRange{4, 0}));
        QVERIFY(f.editor().undoManager()->canUndo());
    }

    void editsInOneTurnWriteBackOnce()
    {
        Fixture f(QStringLiteral("ab"));
        int changes = 0;
        QString seen;
        const auto subscription = f.text.onChange([&](const AttributedString &value) {
            ++changes;
            seen = value.string();
        });
        f.editor().setSelectedRange(CharRange{2, 0});
        // Three separate edits, but the write-back reads the text when it runs, not when it was
        // queued. One notification with "abcde" is expected, with no "abc" or "abcd" before it.
        f.type(QStringLiteral("c"));
        f.type(QStringLiteral("d"));
        f.type(QStringLiteral("e"));
        settle();
        QCOMPARE(changes, 1);
        QCOMPARE(seen, QStringLiteral("abcde"));
    }

    // Each write-back copies the text into memory of the bridge's own, reused once the binding
    // has let go of it: a value someone still holds is never written over, and the editor's
    // characters are never shared (sharing them would make its next edit copy the whole text).
    void writtenBackValuesStayIntact()
    {
        Fixture f(QStringLiteral("ab"));
        QStringList seen;
        QList<AttributedString> held;
        const auto subscription =
            f.text.onChange([&](const AttributedString &value) { held.append(value); });
        f.editor().setSelectedRange(CharRange{2, 0});
        for (const QString &typed :
             {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")}) {
            f.type(typed);
            settle();
            // Compares addresses, not characters: equal pointers would mean that the binding and
            // the editor share one buffer.
            QVERIFY(f.text.value().string().constData() !=
                    f.editor().attributedText()->string().constData());
        }
        // The held values are read only after all four write-backs. Had a later one reused the
        // memory of a value still held, an earlier entry would no longer read "abc" or "abcd".
        for (const AttributedString &value : std::as_const(held))
            seen.append(value.string());
        QCOMPARE(seen, (QStringList{QStringLiteral("abc"), QStringLiteral("abcd"),
                                    QStringLiteral("abcde"), QStringLiteral("abcdef")}));
        QCOMPARE(f.text.value().string(), QStringLiteral("abcdef"));
    }

    void outsideChangeReplacesWholeText()
    {
        Fixture f(QStringLiteral("old text"));
        f.text.set(plain(QStringLiteral("new")));
        QCOMPARE(f.editorString(), QStringLiteral("old text")); // at the next update
        settle();
        QCOMPARE(f.editorString(), QStringLiteral("new"));
        QCOMPARE(f.text.value().string(), QStringLiteral("new"));
    }

    // A write-back that changes nothing in the binding causes no update; the next change from
    // outside must still reach the editor.
    void outsideChangeAfterWriteBackWithoutUpdateIsShown_data()
    {
        QTest::addColumn<int>("userAction");
        QTest::newRow("typed and deleted in one turn") << 0;
        QTest::newRow("selection set to the range it had") << 1;
        QTest::newRow("caret moved then text edited and restored") << 2;
    }
    void outsideChangeAfterWriteBackWithoutUpdateIsShown()
    {
        QFETCH(int, userAction);
        Fixture f(QStringLiteral("abc"));
        f.selection.set(CharRange{1, 0});
        settle();
        QCOMPARE(f.editor().selectedRange(), (CharRange{1, 0}));

        int textChanges = 0;
        const auto subscription = f.text.onChange([&](const AttributedString &) { ++textChanges; });
        // Each case ends with the text "abc" and the caret at 1, just as the binding has them.
        // Case 0 goes from "abc" to "axbc" and back, the caret returning to 1 with the deletion.
        // Case 2 goes through "abc!" and then has to put the caret back itself.
        switch (userAction) {
        case 0:
            f.type(QStringLiteral("x"));
            f.editor().replaceCharacters(CharRange{1, 1}, QString());
            break;
        case 1:
            f.editor().setSelectedRange(CharRange{1, 0});
            break;
        case 2:
            f.editor().setSelectedRange(CharRange{3, 0});
            f.type(QStringLiteral("!"));
            f.editor().replaceCharacters(CharRange{3, 1}, QString());
            f.editor().setSelectedRange(CharRange{1, 0});
            break;
        }
        settle();
        QCOMPARE(textChanges, 0); // the write-back changed nothing: no update followed it

        // This catches a bridge that, after its own write-back, still waits for an update to skip:
        // it would take this change for that update and leave "abc" on screen.
        f.text.set(plain(QStringLiteral("from outside")));
        settle();
        QCOMPARE(f.editorString(), QStringLiteral("from outside"));
    }

    void outsideChangeBeforePendingWriteBackWins()
    {
        Fixture f(QStringLiteral("abc"));
        settle();
        f.editor().setSelectedRange(CharRange{3, 0});
        f.type(QStringLiteral("d")); // its write-back is queued first, the update after it
        f.text.set(plain(QStringLiteral("replacement")));
        // The range ends at 5, past the end of the typed "abcd" but inside "replacement". It can
        // therefore be applied only after the new text is in the editor; the other order would
        // have the editor refuse it.
        f.selection.set(CharRange{2, 3});
        settle();
        QCOMPARE(f.text.value().string(), QStringLiteral("replacement"));
        QCOMPARE(f.editorString(), QStringLiteral("replacement"));
        QCOMPARE(f.selection.value(), Selection(CharRange{2, 3}));
        QCOMPARE(f.editor().selectedRange(), (CharRange{2, 3}));
    }

    void outsideValueEqualToEditorTextIsNotPushed()
    {
        Fixture f(QStringLiteral("same"));
        f.editor().setSelectedRange(CharRange{1, 2});
        settle();
        // The same characters, held apart: compared in full, found equal, not pushed.
        QString copy = QStringLiteral("sa");
        copy += QStringLiteral("me");
        // Both values are set before an update runs, so the update sees only the second. The empty
        // one in between makes sure the binding really changes, even though it ends with the
        // characters it began with.
        f.text.set(plain(QString()));
        f.text.set(plain(copy));
        f.view.updateIfNeeded();
        // The selection serves as the witness: replacing the whole text would not be expected to
        // leave {1, 2} in place.
        QCOMPARE(f.editor().selectedRange(), (CharRange{1, 2}));
    }

    void selectionBinding_data()
    {
        QTest::addColumn<Selection>("bound");
        QTest::addColumn<CharRange>("expected");
        QTest::addColumn<int>("notifications");
        // Each row starts with the editor at {2, 1} and an absent binding. The last column counts
        // the editor's selection notifications, which shows whether the range was set at all and
        // not just where it ended up.
        QTest::newRow("absent leaves the editor's selection")
            << Selection() << CharRange{2, 1} << 0;
        QTest::newRow("different range moves it")
            << Selection(CharRange{4, 2}) << CharRange{4, 2} << 1;
        QTest::newRow("equal range does nothing")
            << Selection(CharRange{2, 1}) << CharRange{2, 1} << 0;
        QTest::newRow("caret at the end") << Selection(CharRange{8, 0}) << CharRange{8, 0} << 1;
    }
    void selectionBinding()
    {
        QFETCH(Selection, bound);
        QFETCH(CharRange, expected);
        QFETCH(int, notifications);
        Fixture f(QStringLiteral("abcdefgh"));
        f.editor().setSelectedRange(CharRange{2, 1});
        settle();
        // The settle() above wrote {2, 1} into the binding. Clearing it gives the rows a common
        // start, and the editor keeps its selection because an absent value asks for nothing.
        f.selection.set(std::nullopt);
        settle();
        // Created only now, so that the preparation above is not counted.
        QSignalSpy spy(&f.editor(), &editor::EdTextView::didChangeSelectionNotification);
        f.selection.set(bound);
        // The first row sets the absent value the binding already has, which need not cause an
        // update. Asking for one makes sure that the row tests an update and not the lack of one.
        f.view.setNeedsUpdate();
        settle();
        QCOMPARE(f.editor().selectedRange(), expected);
        QCOMPARE(spy.count(), notifications);
    }

    void movingCaretWritesSelection()
    {
        Fixture f(QStringLiteral("abcdef"));
        settle();
        QCOMPARE(f.selection.value(), Selection(CharRange{0, 0})); // where the editor starts
        f.editor().setSelectedRange(CharRange{3, 2});
        // Still the old range: like typed text, a moved caret reaches the binding on the next
        // turn.
        QCOMPARE(f.selection.value(), Selection(CharRange{0, 0}));
        settle();
        QCOMPARE(f.selection.value(), Selection(CharRange{3, 2}));
    }

    // An update that runs before the write-back of the user's selection must not put the
    // binding's older range back into the editor.
    void updateBeforeSelectionWriteBackKeepsUserSelection()
    {
        Fixture f(QStringLiteral("abcdef"));
        f.selection.set(CharRange{1, 0});
        settle();
        f.editor().setSelectedRange(CharRange{4, 1});
        // Forces the update to run at once, ahead of the queued write-back. At this point the
        // editor has {4, 1} and the binding still has {1, 0}, and the user's range has to win.
        f.view.setNeedsUpdate();
        f.view.updateIfNeeded();
        QCOMPARE(f.editor().selectedRange(), (CharRange{4, 1}));
        settle();
        QCOMPARE(f.selection.value(), Selection(CharRange{4, 1}));
    }

    void outOfRangeSelectionIsRefusedByEditor()
    {
        Fixture f(QStringLiteral("abc"));
        f.editor().setSelectedRange(CharRange{1, 1});
        settle();
        // Must be registered before the message is logged. It also works as a check, since QtTest
        // fails the test if the expected message never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Invalid range")));
        // The range ends at 12 in a text of 3 characters. The editor keeps {1, 1}, the selection
        // it had before.
        f.selection.set(CharRange{2, 10});
        settle();
        QCOMPARE(f.editor().selectedRange(), (CharRange{1, 1}));
        QCOMPARE(f.editorString(), QStringLiteral("abc"));
    }

    // A selection binding still holding a range of the old text, when a shorter text comes from
    // outside, is not forced on the new text (the editor would refuse it and log an error); the
    // editor's own selection is written back in its place.
    void staleSelectionIsNotForcedOnReplacedText()
    {
        Fixture f(QStringLiteral("a longer text"));
        // Selects the last word: the range ends at 13, the full length of this text, and so lies
        // wholly outside the 5 characters of "short".
        f.selection.set(CharRange{9, 4});
        settle();
        QCOMPARE(f.editor().selectedRange(), (CharRange{9, 4}));
        // Static because a message handler is a plain function pointer, so the lambda below cannot
        // capture anything. The assignment that follows resets the count if the test runs more
        // than once in a process, as a static is initialised only once.
        static int invalidRangeMessages = 0;
        invalidRangeMessages = 0;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (message.contains(QStringLiteral("Invalid range")))
                    ++invalidRangeMessages;
                // Passes the message on, so QtTest still sees and reports what is logged
                // meanwhile.
                previous(type, context, message);
            });
        f.text.set(plain(QStringLiteral("short")));
        settle();
        // Restored before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave this handler installed for later tests.
        qInstallMessageHandler(previous);
        QCOMPARE(invalidRangeMessages, 0);
        QCOMPARE(f.editorString(), QStringLiteral("short"));
        const CharRange shown = f.editor().selectedRange();
        QVERIFY(shown.end() <= 5);
        QCOMPARE(f.selection.value(), Selection(shown));
    }

    // Updates that no outside text change caused (enabled state, palette, environment, an
    // outside selection) leave the editor's text alone: selection and undo history stay.
    void updatesWithoutTextChangeKeepEditorState_data()
    {
        QTest::addColumn<int>("cause");
        QTest::newRow("enabled state toggled") << 0;
        QTest::newRow("palette changed") << 1;
        QTest::newRow("font changed") << 2;
        QTest::newRow("selection set from outside") << 3;
        QTest::newRow("options changed") << 4;
    }
    void updatesWithoutTextChangeKeepEditorState()
    {
        QFETCH(int, cause);
        Windowed w(plain(QStringLiteral("hello world")));
        TextView *view = w.view;
        // The modifier is what goes into the window, with the view inside it; placing the view
        // itself would take it out of the modifier.
        auto *modifier = w.place(view->font(QFont(QStringLiteral("Monospace"), 11)));
        settle();
        editor::EdTextView &editor = w.editor();
        // Builds state that a needless text push would destroy: "!" typed at the end, 11, gives an
        // undo step, and the selection then moves to "hello", away from where a fresh text would
        // leave it.
        editor.setSelectedRange(CharRange{11, 0});
        editor.insertText(QStringLiteral("!"), {CharRange::NotFound, 0});
        editor.setSelectedRange(CharRange{0, 5});
        settle();
        QVERIFY(editor.undoManager()->canUndo());

        switch (cause) {
        case 0:
            view->setEnabled(false);
            // Lets the disabled state have an update of its own; without this the two calls could
            // fall into a single update that sees no change.
            settle();
            view->setEnabled(true);
            break;
        case 1: {
            QPalette palette = view->palette();
            palette.setColor(QPalette::Window, Qt::darkGray);
            view->setPalette(palette);
            break;
        }
        case 2:
            modifier->setValue(QFont(QStringLiteral("Serif"), 13));
            break;
        case 3:
            w.selection.set(CharRange{6, 5});
            break;
        case 4:
            view->setOptions(TextView::Options::wrapLines);
            break;
        }
        settle();
        QCOMPARE(editor.text().value_or(QString()), QStringLiteral("hello world!"));
        // Only the outside selection may move the range, to "world" at {6, 5}; the other causes
        // leave "hello" selected.
        QCOMPARE(editor.selectedRange(), (cause == 3 ? CharRange{6, 5} : CharRange{0, 5}));
        QVERIFY(editor.undoManager()->canUndo());
    }

    void enabledStateControlsEditability()
    {
        Windowed w(plain(QStringLiteral("x")));
        w.place(w.view);
        editor::EdTextView &editor = w.editor();
        QVERIFY(editor.isEditable() && editor.isSelectable());

        w.window.setEnabled(false); // reaches the view as its own enabled state
        settle();
        // Being disabled takes away selecting as well as editing, so both flags are checked in
        // each direction.
        QVERIFY(!editor.isEditable());
        QVERIFY(!editor.isSelectable());

        w.window.setEnabled(true);
        settle();
        QVERIFY(editor.isEditable());
        QVERIFY(editor.isSelectable());
    }

    void optionsApplyAtCreation_data()
    {
        // The raw value is a set of bits: 1 wraps lines, 2 highlights the selected line, 4 shows
        // line numbers, and 7 is all of them. Wrapping reads inverted in the next column, since an
        // editor that wraps is not horizontally resizable.
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<bool>("lineNumbers");
        QTest::newRow("none") << qint64(0) << true << false << false;
        QTest::newRow("wrapLines") << qint64(1) << false << false << false;
        QTest::newRow("highlightSelectedLine") << qint64(2) << true << true << false;
        QTest::newRow("showLineNumbers") << qint64(4) << true << false << true;
        QTest::newRow("all three") << qint64(7) << false << true << true;
    }
    void optionsApplyAtCreation()
    {
        QFETCH(qint64, raw);
        QFETCH(bool, resizable);
        QFETCH(bool, highlight);
        QFETCH(bool, lineNumbers);
        Fixture f(QStringLiteral("x"), TextView::Options{raw});
        QCOMPARE(f.editor().isHorizontallyResizable(), resizable);
        QCOMPARE(f.editor().highlightSelectedLine(), highlight);
        QCOMPARE(f.editor().showsLineNumbers(), lineNumbers);
        // The option shows the gutter, highlighting the caret's line number when asked.
        QCOMPARE(f.editor().gutterView() != nullptr, lineNumbers);
        // Without line numbers there is no gutter, and the pointer must not be followed.
        if (lineNumbers)
            QCOMPARE(f.editor().gutterView()->highlightSelectedLine(), highlight);
    }

    void optionValuesAndSet()
    {
        QCOMPARE(TextView::Options::wrapLines.rawValue, qint64(1));
        QCOMPARE(TextView::Options::highlightSelectedLine.rawValue, qint64(2));
        QCOMPARE(TextView::Options::showLineNumbers.rawValue, qint64(4));
        const TextView::Options both =
            TextView::Options::wrapLines | TextView::Options::showLineNumbers;
        // contains() asks for every bit of its argument. Here both is 1 | 4 = 5: it contains 1 but
        // not 2, and not 7 either, although it shares two of the three bits with it.
        QVERIFY(both.contains(TextView::Options::wrapLines));
        QVERIFY(!both.contains(TextView::Options::highlightSelectedLine));
        QVERIFY(!both.contains(both | TextView::Options::highlightSelectedLine));
    }

    void onlyWrappingFollowsLaterOptionChanges()
    {
        Fixture f(QStringLiteral("x"), TextView::Options::wrapLines);
        QVERIFY(!f.editor().isHorizontallyResizable());
        // Replaces the whole set: wrapping is taken out while the other two are added. Only the
        // removal shows in the editor, since highlighting and line numbers are applied at
        // creation.
        f.view.setOptions(TextView::Options::highlightSelectedLine |
                          TextView::Options::showLineNumbers);
        settle();
        QVERIFY(f.editor().isHorizontallyResizable());
        QVERIFY(!f.editor().highlightSelectedLine());
        QVERIFY(!f.editor().showsLineNumbers());
        f.view.setOptions(TextView::Options::wrapLines);
        settle();
        QVERIFY(!f.editor().isHorizontallyResizable());
    }

    void longLinesWrapAtVisibleWidth()
    {
        // A single line of 22 * 400 = 8800 characters without a line break, far wider than the 480
        // pixel view in any usual font.
        const QString line = QStringLiteral("<path d=\"M0 0L10 10\"/>").repeated(400);
        Fixture f(line, TextView::Options::wrapLines);
        f.view.show();
        // The viewport has its real width only once the window is shown, and both halves of the
        // test measure against that width.
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        f.editor().layoutIfNeeded();
        const qreal visible = f.editor().viewport()->width();
        // The extra pixel allows for rounding between the laid-out width and the whole-pixel
        // viewport.
        QVERIFY(f.editor().frameSize().width() <= visible + 1);
        QVERIFY(f.editor().frameSize().height() > 5 * f.editor().typingLineHeight());

        f.view.setOptions({});
        settle();
        f.editor().layoutIfNeeded();
        QVERIFY(f.editor().frameSize().width() > 10 * visible);
    }

    void lineSpacing_data()
    {
        QTest::addColumn<qreal>("environment");
        QTest::addColumn<qreal>("expected");
        // The last column says whether the editor shows a changed copy of the text, with its font
        // and paragraph style added, or the bound text untouched. Negative and non-finite spacings
        // count as 0, which equals the editor's own, so nothing is added for them.
        QTest::addColumn<bool>("typingAttributesLaidOver");
        QTest::newRow("equal to the editor's (none)") << 0.0 << 0.0 << false;
        QTest::newRow("four points") << 4.0 << 4.0 << true;
        QTest::newRow("negative reads as none") << -3.0 << 0.0 << false;
        QTest::newRow("not a number reads as none")
            << std::numeric_limits<qreal>::quiet_NaN() << 0.0 << false;
        QTest::newRow("infinite reads as none")
            << std::numeric_limits<qreal>::infinity() << 0.0 << false;
    }
    void lineSpacing()
    {
        QFETCH(qreal, environment);
        QFETCH(qreal, expected);
        QFETCH(bool, typingAttributesLaidOver);
        const AttributedString bound(QStringLiteral("line one\nline two"),
                                     {{textkit::Attr::ForegroundColor, QColor(Qt::red)}});
        Windowed w(bound);
        // Set on the window before the view is placed, so the view meets the value when it enters
        // the tree. The next test covers a change made afterwards.
        platform::ui::Environment::set<bridge::LineSpacingEnvironmentKey>(&w.window, environment);
        w.place(w.view);
        settle();
        editor::EdTextView &editor = w.editor();
        QCOMPARE(editor.text().value_or(QString()), QStringLiteral("line one\nline two"));
        // One index in each paragraph: the newline is at 8, so 12 falls in "line two". The spacing
        // has to reach the whole text, not only its first paragraph.
        for (const qsizetype index : {qsizetype(0), qsizetype(12)}) {
            const AttributedString shown = *editor.attributedText();
            QCOMPARE(
                paragraphStyleAt(editor, index).value_or(textkit::ParagraphStyle()).lineSpacing,
                expected);
            // Colour comes from the bound text and must survive when other attributes are laid
            // over it.
            QCOMPARE(shown.attribute(textkit::Attr::ForegroundColor, index).value<QColor>(),
                     QColor(Qt::red));
            QCOMPARE(shown.attribute(textkit::Attr::Font, index).isValid(),
                     typingAttributesLaidOver);
            if (typingAttributesLaidOver)
                QCOMPARE(shown.attribute(textkit::Attr::Font, index).value<QFont>(), editor.font());
        }
        if (!typingAttributesLaidOver) // shown as bound, attributes and all
            QVERIFY(*editor.attributedText() == bound);
        // The binding keeps its own value: only what the editor shows carries the spacing.
        QVERIFY(w.text.value() == bound);
    }

    void lineSpacingChangeOnLiveViewApplies()
    {
        Windowed w(plain(QStringLiteral("a\nb")));
        TextView *view = w.place(w.view);
        settle();
        platform::ui::Environment::set<bridge::LineSpacingEnvironmentKey>(&w.window, 4.0);
        settle();
        // Index 2 is the "b" of the second paragraph.
        QCOMPARE(paragraphStyleAt(*view->editorView(), 2)
                     .value_or(textkit::ParagraphStyle())
                     .lineSpacing,
                 4.0);
        // Typing after it writes back the text as shown, and pushes nothing.
        view->editorView()->setSelectedRange(CharRange{3, 0});
        view->editorView()->insertText(QStringLiteral("c"), {CharRange::NotFound, 0});
        settle();
        QCOMPARE(w.text.value().string(), QStringLiteral("a\nbc"));
        QVERIFY(view->editorView()->undoManager()->canUndo());
    }

    void defaultFontIsSharedBodyFont()
    {
        Fixture first;
        Fixture second;
        const QFont body = bridge::FontEnvironmentKey::defaultValue();
        QCOMPARE(first.editor().font(), body);
        QCOMPARE(second.editor().font(), body);
        QCOMPARE(bridge::editorFont(&first.view), bridge::editorFont(&second.view));
    }

    void nearestFontModifierWins()
    {
        const QFont a(QStringLiteral("Monospace"), 11);
        const QFont b(QStringLiteral("Serif"), 17);
        Windowed w(plain(QStringLiteral("x")));
        TextView *view = w.view;
        // The modifiers nest outwards, so a sits directly around the view and b around that. The
        // sibling is in the same window but inside neither, and so falls back to the default font.
        auto *outer = w.place(view->font(a)->font(b));
        auto *sibling = w.place(new QWidget);
        settle();
        QCOMPARE(view->editorView()->font(), a);
        QCOMPARE(outer->value(), b);
        QCOMPARE(bridge::editorFont(sibling), bridge::FontEnvironmentKey::defaultValue());
    }

    // The editor's font is set only when it differs: setting it again would give every run of
    // the text that font, over the run's own.
    void equalFontLeavesTextFontsAlone()
    {
        const QFont mono(QStringLiteral("Monospace"), 11);
        QFont bold = mono;
        bold.setBold(true);
        Windowed w(plain(QStringLiteral("x")));
        auto *modifier = w.place(w.view->font(mono));
        settle();
        // The plain run takes characters 0 to 5 and the bold one 6 to 9, so index 7, read below,
        // is inside the bold run.
        AttributedString withBold(QStringLiteral("plain "), {{textkit::Attr::Font, mono}});
        withBold.append(QStringLiteral("bold"), {{textkit::Attr::Font, bold}});
        w.text.set(withBold);
        settle();
        editor::EdTextView &editor = w.editor();
        QCOMPARE(editor.attributedText()->attribute(textkit::Attr::Font, 7).value<QFont>(), bold);

        // A separate QFont object with an equal value: fonts must be compared by value for the
        // bold run to survive.
        modifier->setValue(QFont(mono));
        settle();
        QCOMPARE(editor.attributedText()->attribute(textkit::Attr::Font, 7).value<QFont>(), bold);

        const QFont serif(QStringLiteral("Serif"), 12);
        // A font that does differ is set on the editor and replaces the fonts of the runs too, so
        // the bold at index 7 is expected to be gone.
        modifier->setValue(serif);
        settle();
        QCOMPARE(editor.font(), serif);
        QCOMPARE(editor.attributedText()->attribute(textkit::Attr::Font, 7).value<QFont>(), serif);
    }

    void foreignNotificationsAreIgnored()
    {
        Fixture f(QStringLiteral("abc"));
        // Lets the initial selection reach its binding first; otherwise that write would be
        // counted as a change below.
        settle();
        editor::EdTextView other;
        other.setText(QStringLiteral("other"));
        QObject stranger;
        editor::EdTextViewDelegate *delegate = f.editor().delegate();
        QVERIFY(delegate);
        // Calls the bridge's delegate directly, once on behalf of another editor and once for an
        // object that is no editor at all. Neither may queue a write-back.
        for (QObject *object : {static_cast<QObject *>(&other), &stranger}) {
            delegate->textViewDidChangeText(
                {editor::EdNotificationName::textDidChange(), object, {}});
            delegate->textViewDidChangeSelection(
                {editor::EdNotificationName::didChangeSelection(), object, {}});
        }
        int changes = 0;
        const auto a = f.text.onChange([&](const AttributedString &) { ++changes; });
        const auto b = f.selection.onChange([&](const Selection &) { ++changes; });
        settle();
        QCOMPARE(changes, 0);
        QCOMPARE(f.text.value().string(), QStringLiteral("abc"));
    }

    void pluginsAreAddedInOrderOnce()
    {
        QStringList log;
        auto first = std::make_shared<RecordingPlugin>();
        first->name = QStringLiteral("first");
        first->log = &log;
        auto second = std::make_shared<RecordingPlugin>();
        second->name = QStringLiteral("second");
        second->log = &log;
        // The null entry is skipped and the order of the others kept, so two plugins are expected
        // from three entries.
        Fixture f(QStringLiteral("x"), {}, {first, nullptr, second});
        QCOMPARE(f.editor().plugins().size(), std::size_t(2));
        QCOMPARE(f.editor().plugins().at(0).instance.get(), first.get());
        QCOMPARE(f.editor().plugins().at(1).instance.get(), second.get());
        f.view.show();
        // Set-up may come some time after the view is shown, so the log is polled for up to five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(
            log, (QStringList{QStringLiteral("first"), QStringLiteral("second")}), 5000);
        // Causes a later update, which must not add the plugins a second time.
        f.view.setOptions(TextView::Options::wrapLines);
        settle();
        QCOMPARE(f.editor().plugins().size(), std::size_t(2));
    }

    // Typing just before the view goes away still reaches the bindings, from the event loop.
    void pendingWriteBackSurvivesViewDeletion()
    {
        State<AttributedString> text(plain(QStringLiteral("ab")));
        State<Selection> selection;
        auto *view = new TextView(text.binding(), selection.binding());
        settle();
        view->editorView()->setSelectedRange(CharRange{2, 0});
        view->editorView()->insertText(QStringLiteral("c"), {CharRange::NotFound, 0});
        // The write-back is still queued here. To arrive, it needs the text and selection without
        // the view or its editor; the states outlive both.
        delete view;
        QCOMPARE(text.value().string(), QStringLiteral("ab"));
        settle();
        QCOMPARE(text.value().string(), QStringLiteral("abc"));
        QCOMPARE(selection.value(), Selection(CharRange{3, 0}));
    }

    // A binding that ignores writes keeps its value; the editor shows it again at the next
    // update rather than leaving the two apart.
    void readOnlyBindingIsShownAgain()
    {
        State<Selection> selection;
        TextView view(Binding<AttributedString>::constant(plain(QStringLiteral("fixed"))),
                      selection.binding());
        view.editorView()->setSelectedRange(CharRange{5, 0});
        view.editorView()->insertText(QStringLiteral("!"), {CharRange::NotFound, 0});
        settle();
        // The ignored write changes nothing in the binding, so no update need follow from it. The
        // request stands in for the next one, which turns "fixed!" back into "fixed".
        view.setNeedsUpdate();
        settle();
        QCOMPARE(view.editorView()->text().value_or(QString()), QStringLiteral("fixed"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
