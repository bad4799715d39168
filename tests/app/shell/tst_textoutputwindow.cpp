/*
 * Checks the window that shows text output and the notice laid over it. The window reads its text
 * through a binding to an optional value, and recorders for the clipboard and announcements,
 * created before the window, catch what it does on being shown. The notice is driven by a bound
 * bool: true shows it, and when its delay ends it sets the bool back to false and hides. Tests of
 * that delay compare it with control timers instead of measuring time, so a slow machine does not
 * upset them.
 */
#include "ShellTestSupport.h"

#include "app/shell/OverlayNotification.h"
#include "app/shell/TextOutputWindow.h"

#include "platform/ui/SeamDoubles.h"
#include "tests/ui/AccessibleTree.h"
#include "text/bridge/TextView.h"
#include "text/editor/EdTextView.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <optional>

using platform::ui::State;

namespace {

// Keeps the identifier and not the interface pointer, so the test can look the object up later and
// find out whether it still exists.
struct Shown
{
    QAccessible::Event type;
    QAccessible::Id id;
};
// Global because recordNotifications() is a plain function with no object to keep its results in;
// a test that uses it has to clear it first.
QList<Shown> g_shown;

// Stands in for the announcer's usual event sink. Events without an interface, or for objects that
// are not notifications, are dropped.
void recordNotifications(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (iface && iface->role() == QAccessible::Notification)
        g_shown.append({event->type(), QAccessible::uniqueId(iface)});
}

} // namespace
using quorvane::shell::OverlayNotification;
using quorvane::shell::TextOutputWindow;

class tst_TextOutputWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void textFontIsFixedWidthWhateverTheDesktopSays_data();
    void textFontIsFixedWidthWhateverTheDesktopSays();
    void automaticCopy_data();
    void automaticCopy();
    void windowWithoutValueShowsNothingAndCopiesNothing();
    void automaticCopyShowsTheWindowsNotificationToReaders();
    void copyCommandCopiesTheEditedTextAndAnnouncesNothing();
    void editorIsTheAccessibleTextEditorWithItsOptions();
    void closeShortcutClosesTheWindowFromTheEditor();
    void windowCannotShrinkBelowItsMinimum();
    void noticeHidesItselfAfterItsDelay();
    void noticeTrueFromTheStartIsShownThenHidden();
    void settingTrueWhileShownSchedulesNothingNew();
    void readersFindTheNoticeByItsTitleAlone();

private:
    // Created with the test object, before any slot runs, and kept until the last one is done.
    testsupport::IsolatedHome m_home;
};

void tst_TextOutputWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_TextOutputWindow::init()
{
    // Puts the automatic copy preference back as well, so a test that needs it on must set it
    // itself, before showing the window.
    shelltest::resetPreferences();
}

void tst_TextOutputWindow::cleanup()
{
    shelltest::closeAllWindows();
}

void tst_TextOutputWindow::automaticCopy_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("automatic copy on") << true;
    QTest::newRow("automatic copy off") << false;
}

void tst_TextOutputWindow::automaticCopy()
{
    QFETCH(bool, automatic);
    Prefs::Keys::copyTextOutputAutomatically().set(automatic);
    // Both recorders must exist before the window is shown, as the automatic copy happens on the
    // first showing.
    platform::ui::RecordingClipboard clipboard;
    platform::ui::RecordingAnnouncer announcer;
    // The CRLF line end has to come through unchanged, both in the window's text and on the
    // clipboard.
    State<std::optional<QString>> value(QStringLiteral("<svg>\r\n</svg>"));
    TextOutputWindow window(value.binding());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.text(), QStringLiteral("<svg>\r\n</svg>"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Output"));
    if (automatic) {
        QCOMPARE(clipboard.writes(), QStringList{QStringLiteral("<svg>\r\n</svg>")});
        // The announcement and the visible notice use different words: readers hear the whole
        // message, while the notice shows the shorter title.
        QCOMPARE(announcer.messages(),
                 QStringList{QStringLiteral("SVG optimized and output copied")});
        QVERIFY(window.isNotificationShown());
        QVERIFY(window.notification()->isVisible());
        QCOMPARE(window.notification()->title(), QStringLiteral("Copied output"));
    } else {
        QVERIFY(clipboard.writes().isEmpty());
        QVERIFY(announcer.messages().isEmpty());
        QVERIFY(!window.isNotificationShown());
    }
    // A second showing (after minimizing) copies nothing more.
    window.hide();
    window.show();
    // The count is taken over both showings, so with automatic copy on it must still be 1.
    QCOMPARE(clipboard.writes().size(), automatic ? 1 : 0);
}

void tst_TextOutputWindow::automaticCopyShowsTheWindowsNotificationToReaders()
{
    Prefs::Keys::copyTextOutputAutomatically().set(true);
    platform::ui::RecordingClipboard clipboard;
    g_shown.clear();
    // The sink is shared by the whole process, so the earlier one is kept and put back once the
    // window has been shown.
    const platform::ui::Announcer::EventSink previous =
        platform::ui::Announcer::setEventSink(&recordNotifications);
    State<std::optional<QString>> value(QStringLiteral("<svg/>"));
    TextOutputWindow window(value.binding());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    platform::ui::Announcer::setEventSink(previous);

    // Exactly one notification: a second would make a screen reader speak twice.
    QCOMPARE(g_shown.size(), 1);
    QCOMPARE(g_shown.first().type, QAccessible::ObjectShow);
    // Readers fetch it after the event: it is still there, showing, named by the message.
    QCoreApplication::processEvents();
    // Looked up again by identifier, which gives null if the object went away after its event.
    QAccessibleInterface *notice = QAccessible::accessibleInterface(g_shown.first().id);
    QVERIFY(notice);
    QCOMPARE(notice->text(QAccessible::Name), QStringLiteral("SVG optimized and output copied"));
    QVERIFY(!notice->state().invisible);
    // Being a child of the window tells readers which window the message belongs to.
    QCOMPARE(notice->parent(), QAccessible::queryAccessibleInterface(&window));
}

void tst_TextOutputWindow::windowWithoutValueShowsNothingAndCopiesNothing()
{
    // Automatic copy is on, so an empty clipboard at the end is due to the missing value and not
    // to the preference.
    Prefs::Keys::copyTextOutputAutomatically().set(true);
    platform::ui::RecordingClipboard clipboard;
    State<std::optional<QString>> value;
    TextOutputWindow window(value.binding());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.text(), QString());
    QVERIFY(clipboard.writes().isEmpty());
}

void tst_TextOutputWindow::copyCommandCopiesTheEditedTextAndAnnouncesNothing()
{
    platform::ui::RecordingClipboard clipboard;
    platform::ui::RecordingAnnouncer announcer;
    State<std::optional<QString>> value(QStringLiteral("first"));
    TextOutputWindow window(value.binding());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Changes the text in the window without going through the binding, so the copy below shows
    // which of the two is used.
    window.setText(QStringLiteral("edited"));
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The list holds this one entry, so showing the window copied nothing: the preference is left
    // as init() set it.
    QCOMPARE(clipboard.writes(), QStringList{QStringLiteral("edited")});
    QVERIFY(announcer.messages().isEmpty());
    QVERIFY(window.isNotificationShown());
    // The window's value is not the text edited in it.
    QCOMPARE(value.value(), std::optional<QString>(QStringLiteral("first")));

    // The menu action copies too, a second write after the one from the shortcut.
    window.copyAction()->trigger();
    QCOMPARE(clipboard.writes().size(), 2);
    QCOMPARE(window.copyAction()->text(), QStringLiteral("Copy Output"));
}

void tst_TextOutputWindow::closeShortcutClosesTheWindowFromTheEditor()
{
    State<std::optional<QString>> value(QStringLiteral("<svg/>"));
    TextOutputWindow window(value.binding());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    editor::EdTextView *editor = window.textView()->editorView();
    editor->setFocus();
    // Focus may arrive late, and the shortcut has to be tried from inside the editor, which could
    // otherwise take the key for itself.
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!window.isVisible());
    // Closing hides the window but does not empty it; the object still holds its text.
    QCOMPARE(window.text(), QStringLiteral("<svg/>"));
}

void tst_TextOutputWindow::editorIsTheAccessibleTextEditorWithItsOptions()
{
    State<std::optional<QString>> value(QStringLiteral("x"));
    TextOutputWindow window(value.binding());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    editor::EdTextView *editor = window.textView()->editorView();
    QCOMPARE(editor->accessibleName(), QStringLiteral("Text Editor"));
    QVERIFY(editor->showsLineNumbers());
    QVERIFY(editor->highlightSelectedLine());
    QVERIFY(!editor->isHorizontallyResizable()); // lines wrap at the visible width
    // Brings the text view up to date before its font is read, so that the comparison does not see
    // a stale one.
    window.textView()->updateIfNeeded();
    QCOMPARE(editor->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

void tst_TextOutputWindow::windowCannotShrinkBelowItsMinimum()
{
    State<std::optional<QString>> value(QStringLiteral("x"));
    TextOutputWindow window(value.binding());
    QVERIFY(window.minimumSize().width() >= 300);
    QVERIFY(window.minimumSize().height() >= 300);
}

void tst_TextOutputWindow::noticeHidesItselfAfterItsDelay()
{
    QWidget host;
    host.resize(400, 300);
    State<bool> trigger(false);
    // Takes the parent, title, symbol name, trigger and delay in milliseconds. The notice becomes
    // a child of host, which owns it.
    OverlayNotification *notice =
        OverlayNotification::over(&host, QStringLiteral("Copied output"),
                                  QStringLiteral("doc.on.clipboard"), trigger.binding(), 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // A timer started first with a shorter delay comes due first, however slow the machine:
    // the notice is still up when it fires.
    std::optional<bool> shownAtControl;
    // Started before the trigger is set, at 180 ms against the notice's 200, so it is due first
    // even if both come late.
    QTimer::singleShot(180, Qt::PreciseTimer, &host,
                       [&] { shownAtControl = notice->isVisible() && trigger.value(); });
    trigger.set(true);
    QVERIFY(notice->isVisible());
    // The notice lies over the content, so clicks must pass through to what is below it.
    QVERIFY(notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY_WITH_TIMEOUT(!trigger.value(), 30000);
    // No wait here: by the time the trigger reads false the notice must be hidden already.
    QVERIFY(!notice->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shownAtControl.has_value(), 30000);
    QVERIFY2(*shownAtControl, "the notice went before its delay");

    // A delay of 0 hides it at the next turn.
    OverlayNotification *quick =
        OverlayNotification::over(&host, QStringLiteral("Quick"), {}, trigger.binding(), 0);
    // The first notice is bound to the same trigger, so both react; the delay of 0 is the one that
    // runs out first.
    trigger.set(true);
    QVERIFY(quick->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!quick->isVisible(), 30000);
    // With no symbol the notice shows the title alone: it is narrower by the symbol's room.
    OverlayNotification *titled = OverlayNotification::over(
        &host, QStringLiteral("Quick"), QStringLiteral("doc.on.clipboard"), trigger.binding(), 0);
    // Same title and trigger, so the difference in width comes from the symbol alone and must be
    // at least 16 pixels.
    QVERIFY(titled->sizeHint().width() >= quick->sizeHint().width() + 16);
}

void tst_TextOutputWindow::noticeTrueFromTheStartIsShownThenHidden()
{
    QWidget host;
    // Already true before the notice is created, so no change will ever announce it; the notice
    // has to look at the starting value.
    State<bool> trigger(true);
    OverlayNotification *notice =
        OverlayNotification::over(&host, QStringLiteral("Hi"), {}, trigger.binding(), 100);
    host.show();
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!trigger.value(), 30000);
    QVERIFY(!notice->isVisible());
}

void tst_TextOutputWindow::settingTrueWhileShownSchedulesNothingNew()
{
    QWidget host;
    host.show();
    State<bool> trigger(false);
    OverlayNotification::over(&host, QStringLiteral("Hi"), {}, trigger.binding(), 300);
    trigger.set(true);
    // Already true: no new deadline. Timers come due in order, however slow the machine: a
    // deadline set anew would come after a control started just before it with a slightly
    // shorter delay, while the first deadline comes before it.
    std::optional<bool> shownAtControl;
    // Counting from the first set, the notice is due at 300 ms. At 150 the control starts with
    // 290, due at 440, and the trigger is set again. A new deadline would fall at 450, leaving the
    // trigger still true at 440; without one it went false at 300.
    QTimer::singleShot(150, Qt::PreciseTimer, &host, [&] {
        QTimer::singleShot(290, Qt::PreciseTimer, &host, [&] { shownAtControl = trigger.value(); });
        // Has to come after the control is started, or a new deadline could be due before it.
        trigger.set(true);
    });
    QTRY_VERIFY_WITH_TIMEOUT(shownAtControl.has_value(), 30000);
    QVERIFY2(!*shownAtControl, "setting it again set a new deadline");
}

void tst_TextOutputWindow::readersFindTheNoticeByItsTitleAlone()
{
    QWidget host;
    host.setWindowTitle(QStringLiteral("Output"));
    host.resize(400, 300);
    State<bool> trigger(false);
    // A delay of one minute keeps the notice up while its accessible tree is read.
    OverlayNotification *notice =
        OverlayNotification::over(&host, QStringLiteral("Copied output"),
                                  QStringLiteral("doc.on.clipboard"), trigger.binding(), 60000);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    trigger.set(true);
    QVERIFY(notice->isVisible());

    // The symbol is decoration: no nameless image beside the title.
    QVERIFY2(accessibletree::unnamedControls(&host).isEmpty(),
             qPrintable(accessibletree::unnamedControls(&host).join(u"; ")));
    // Collects the names a reader would meet inside the notice; nodes without a name are left out.
    QStringList read;
    for (QAccessibleInterface *node :
         accessibletree::showingNodes(QAccessible::queryAccessibleInterface(notice))) {
        QVERIFY2(node->role() != QAccessible::Graphic, qPrintable(accessibletree::describe(node)));
        if (!node->text(QAccessible::Name).isEmpty())
            read.append(node->text(QAccessible::Name));
    }
    QCOMPARE(read.first(), QStringLiteral("Copied output"));
    // All collected names must be the title. Two nodes both named "Copied output" pass; if one
    // were named after the symbol instead, the count would be 1 against a size of 2.
    QCOMPARE(read.count(QStringLiteral("Copied output")), int(read.size()));
}

void tst_TextOutputWindow::textFontIsFixedWidthWhateverTheDesktopSays_data()
{
    QTest::addColumn<QString>("fixedFamily");
    // Tells whether the family asked for must be the one used, or whether another may take its
    // place.
    QTest::addColumn<bool>("kept");
    QTest::newRow("the desktop's fixed-width font") << QStringLiteral("DejaVu Sans Mono") << true;
    // Fixed-width, though fontconfig does not say so.
    QTest::newRow("a fixed-width font not marked as one")
        << QStringLiteral("Noto Sans Mono") << true;
    // A desktop whose theme sets no fonts answers the question for its fixed-width font with
    // its general one.
    QTest::newRow("a theme without fonts") << QStringLiteral("DejaVu Sans") << false;
}

void tst_TextOutputWindow::textFontIsFixedWidthWhateverTheDesktopSays()
{
    QFETCH(QString, fixedFamily);
    QFETCH(bool, kept);
    // Without the family Qt would quietly substitute another, and the row would test something
    // else.
    if (!QFontDatabase::hasFamily(fixedFamily))
        QSKIP("This machine does not have that font.");
    QFont general(QStringLiteral("DejaVu Sans"));
    // A fractional size, unlikely to match the fixed font's own, shows that the size is taken from
    // the general font.
    general.setPointSizeF(11.5);
    const QFont shown = TextOutputWindow::textFont(QFont(fixedFamily), general);
    QCOMPARE(shown.pointSizeF(), 11.5);
    // Fontconfig does not mark every fixed-width font as one (Noto Sans Mono is not): the widths
    // tell.
    const QFontMetrics metrics(shown);
    // In a fixed-width font four narrow letters advance as far as four wide ones; in a
    // proportional font they fall short.
    QVERIFY2(metrics.horizontalAdvance(QStringLiteral("iiii")) ==
                 metrics.horizontalAdvance(QStringLiteral("MMMM")),
             qPrintable(QFontInfo(shown).family()));
    // QFontInfo names the font actually in use, not the one requested. Where the family is not
    // kept, any fixed-width one will do, so no name is checked.
    if (kept)
        QCOMPARE(QFontInfo(shown).family(), fixedFamily);
}

// The widgets need the QApplication that this macro creates, and moc's output follows because the
// class is defined in this source.
QTEST_MAIN(tst_TextOutputWindow)
#include "tst_textoutputwindow.moc"
