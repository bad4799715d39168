/*
 * Checks the replaceable services for the clipboard, opening URLs, revealing files and
 * announcements to screen readers, each reached through current(). Constructing a recording double
 * makes it the current one, and its destruction puts the former one back, so the scopes in these
 * tests decide who receives a call. Other tests go to system() directly and look at the real
 * clipboard or at the accessibility events it causes.
 */
#include "platform/ui/SeamDoubles.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QWidget>

using namespace platform::ui;

namespace {

// Copies what is needed out of an event. The id can be turned back into an interface later, which
// also tells whether the object still exists.
struct Heard
{
    QAccessible::Event type;
    QAccessible::Id id;
};
// Shared because recordEvent is a free function with no object to keep state in; a test clears it
// before installing the sink.
QList<Heard> g_events;

void recordEvent(QAccessibleEvent *event)
{
    // Events without an interface are dropped, so the count in the list covers only those that can
    // be traced to an object.
    if (QAccessibleInterface *iface = event->accessibleInterface())
        g_events.append({event->type(), QAccessible::uniqueId(iface)});
}

} // namespace

class TestSeams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void doublesReplaceTheSystemWhileTheyLive();
    void doublesNest();
    void systemClipboardReplacesItsContents();
    void recordingClipboardKeepsEveryWrite();
    void clipboardHandsOutEveryFormat();
    void systemAnnouncerShowsANotificationWithTheMessage();
    void systemAnnouncerIsSilentWithoutListeners();
};

void TestSeams::doublesReplaceTheSystemWhileTheyLive()
{
    QCOMPARE(&Clipboard::current(), &Clipboard::system());
    {
        RecordingClipboard clipboard;
        // The argument is the answer open() will give: the call reports failure, yet the URL is
        // still recorded.
        RecordingUrlOpener opener(false);
        RecordingFileRevealer revealer;
        RecordingAnnouncer announcer;
        QCOMPARE(&Clipboard::current(), static_cast<Clipboard *>(&clipboard));
        Clipboard::current().setText(QStringLiteral("<svg/>"));
        QVERIFY(!UrlOpener::current().open(QUrl(QStringLiteral("https://svgo.dev"))));
        FileRevealer::current().reveal({QUrl::fromLocalFile(QStringLiteral("/tmp/a.svg"))});
        QWidget source;
        Announcer::current().announce(QStringLiteral("SVG optimized and output copied"), &source);

        QCOMPARE(clipboard.writes(), QStringList{QStringLiteral("<svg/>")});
        QCOMPARE(opener.urls(), QList<QUrl>{QUrl(QStringLiteral("https://svgo.dev"))});
        QCOMPARE(revealer.requests().size(), 1);
        QCOMPARE(announcer.messages(),
                 QStringList{QStringLiteral("SVG optimized and output copied")});
        QCOMPARE(announcer.sources().first(), &source);
    }
    // The doubles went out of scope with the block, so every service must be the system's again.
    QCOMPARE(&Clipboard::current(), &Clipboard::system());
    QCOMPARE(&UrlOpener::current(), &UrlOpener::system());
    QCOMPARE(&FileRevealer::current(), &FileRevealer::system());
    QCOMPARE(&Announcer::current(), &Announcer::system());
}

void TestSeams::doublesNest()
{
    RecordingClipboard outer;
    {
        RecordingClipboard inner;
        Clipboard::current().setText(QStringLiteral("inner"));
    }
    // With the inner double gone the outer one is current again, not the system's. Its list holds
    // only this write, so the inner text never reached it.
    Clipboard::current().setText(QStringLiteral("outer"));
    QCOMPARE(outer.writes(), QStringList{QStringLiteral("outer")});
}

void TestSeams::systemClipboardReplacesItsContents()
{
    auto *rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>bold</b>"));
    rich->setText(QStringLiteral("bold"));
    Clipboard::system().setMimeData(rich);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasHtml());
    Clipboard::system().setText(QStringLiteral("<svg viewBox=\"0 0 1 1\"/>"));
    QCOMPARE(Clipboard::system().text(), QStringLiteral("<svg viewBox=\"0 0 1 1\"/>"));
    // Writing text must drop the formats offered before; leftover HTML would let a rich text
    // editor paste the old bold text instead of the SVG.
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
}

void TestSeams::recordingClipboardKeepsEveryWrite()
{
    RecordingClipboard clipboard;
    Clipboard::current().setText(QStringLiteral("one"));
    auto *data = new QMimeData;
    data->setText(QStringLiteral("two"));
    Clipboard::current().setMimeData(data);
    QCOMPARE(clipboard.writes(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    QCOMPARE(clipboard.text(), QStringLiteral("two"));
    // Compares pointers: the double holds the very object it was given. It also logs that object's
    // text, which is why "two" appears among the writes.
    QCOMPARE(clipboard.mimeData(), data);
}

void TestSeams::clipboardHandsOutEveryFormat()
{
    auto *offered = new QMimeData;
    offered->setData(QStringLiteral("text/rtf"), QByteArrayLiteral("{\\rtf1 x}"));
    offered->setText(QStringLiteral("x"));
    Clipboard::system().setMimeData(offered);
    // Read back through the same service, so a format lost on the way in or out would show here.
    const QMimeData *held = Clipboard::system().mimeData();
    QVERIFY(held);
    QCOMPARE(held->data(QStringLiteral("text/rtf")), QByteArrayLiteral("{\\rtf1 x}"));
    QCOMPARE(held->text(), QStringLiteral("x"));

    // Text written alone is plain text in the double as on the desktop.
    RecordingClipboard recording;
    recording.setText(QStringLiteral("alone"));
    QVERIFY(recording.mimeData());
    QCOMPARE(recording.mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
    QCOMPARE(recording.mimeData()->text(), QStringLiteral("alone"));
}

void TestSeams::systemAnnouncerShowsANotificationWithTheMessage()
{
    g_events.clear();
    const Announcer::EventSink previous = Announcer::setEventSink(&recordEvent);
    QWidget window;
    // The announcement comes from a child, while the notification is expected directly under the
    // window, as the last check of this test shows.
    auto *button = new QWidget(&window);
    window.show();
    Announcer::system().announce(QStringLiteral("SVG optimized and output copied"), button);
    Announcer::system().announce(QStringLiteral("Copied again"), button);
    // Restored before the first check, because a failing QCOMPARE returns at once and would leave
    // recordEvent installed for the next test, which needs the default sink.
    Announcer::setEventSink(previous);

    // Readers speak a notification that shows: one per window, shown once per announcement.
    QCOMPARE(g_events.size(), 2);
    QCOMPARE(g_events.at(0).type, QAccessible::ObjectShow);
    QCOMPARE(g_events.at(1).type, QAccessible::ObjectShow);
    QCOMPARE(g_events.at(0).id, g_events.at(1).id);
    // A reader asks for the name over the bus, after the event: the notification is still there.
    QCoreApplication::processEvents();
    // processEvents alone may leave deferred deletions waiting. Forcing them here would destroy a
    // notification that had been given to deleteLater, and the lookup by id would then fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAccessibleInterface *notification = QAccessible::accessibleInterface(g_events.at(0).id);
    QVERIFY(notification);
    QVERIFY(notification->isValid());
    QCOMPARE(notification->role(), QAccessible::Notification);
    // Both events carry one id, so the second announcement must have replaced the text of the
    // first.
    QCOMPARE(notification->text(QAccessible::Name), QStringLiteral("Copied again"));
    QVERIFY(!notification->state().invisible);
    QCOMPARE(notification->parent(), QAccessible::queryAccessibleInterface(&window));
}

void TestSeams::systemAnnouncerIsSilentWithoutListeners()
{
    // With the default sink and no assistive technology, nothing is even made to speak.
    QVERIFY(!QAccessible::isActive());
    QWidget window;
    // The count is taken before the call so that a notification made as a child of the window
    // would be noticed.
    const qsizetype before = window.children().size();
    Announcer::system().announce(QStringLiteral("nobody hears this"), &window);
    QCOMPARE(window.children().size(), before);
}

QTEST_MAIN(TestSeams)
#include "tst_seams.moc"
