/*
 * Turns a message into accessibility events about an unseen object that stands for a notification.
 * announce() goes from the source to its window, finds or creates the Announcement kept there, and
 * show() stores the text and sends ObjectShow; a timer sends ObjectHide later. Qt gets at the text
 * through announcementFactory, whose AnnouncementAccessible reads name and state from the
 * Announcement at each query. Both events leave through one atomic sink, which setEventSink can
 * swap.
 */
#include "platform/ui/Announcer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace platform::ui {

namespace {

// How long an announcement stays showing: a reader fetches its name after the event, over the
// bus, and a busy one takes its time.
constexpr int holdMilliseconds = 10000;

// The object that speaks: a notification that shows. Readers speak a notification's name when it
// shows (Orca does so for "object:state-changed:showing" on the notification role). Qt 6.4 has no
// announcement event of its own. One per window, kept while the window lives, so that a reader
// that asks after the event still finds it.
class Announcement final : public QObject
{
    Q_OBJECT
public:
    explicit Announcement(QObject *owner) : QObject(owner)
    {
        m_hide.setSingleShot(true);
        m_hide.setInterval(holdMilliseconds);
        connect(&m_hide, &QTimer::timeout, this, [this] {
            m_showing = false;
            QAccessibleEvent hidden(this, QAccessible::ObjectHide);
            g_sink.load()(&hidden);
        });
    }

    // Only direct children are searched, so an Announcement belongs to exactly the owner it was
    // created under, which also deletes it.
    static Announcement *of(QObject *owner)
    {
        for (QObject *child : owner->children()) {
            if (auto *announcement = qobject_cast<Announcement *>(child))
                return announcement;
        }
        return new Announcement(owner);
    }

    void show(const QString &message)
    {
        // Text and flag are set before the event goes out, because a receiver may query the object
        // while it handles the event. Starting the timer again restarts it: a second message 6
        // seconds after the first hides at 16 seconds, not at 10.
        m_message = message;
        m_showing = true;
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        g_sink.load()(&shown);
        m_hide.start();
    }

    QString message() const { return m_message; }
    bool isShowing() const { return m_showing; }

    static inline std::atomic<Announcer::EventSink> g_sink{&QAccessible::updateAccessibility};

private:
    QString m_message;
    bool m_showing = false;
    QTimer m_hide;
};

class AnnouncementAccessible final : public QAccessibleObject
{
public:
    explicit AnnouncementAccessible(Announcement *announcement) : QAccessibleObject(announcement) {}

    QAccessibleInterface *parent() const override
    {
        // The QObject owner doubles as the accessible parent, which places the notification under
        // its window.
        QObject *owner = object() ? object()->parent() : nullptr;
        return owner ? QAccessible::queryAccessibleInterface(owner) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return announcement() && t == QAccessible::Name ? announcement()->message() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !announcement() || !announcement()->isShowing();
        s.readOnly = true;
        return s;
    }
    QRect rect() const override
    {
        // The notification has no geometry of its own, so it reports the whole window in global
        // coordinates, or an empty rectangle when the owner is not a widget.
        const auto *window =
            announcement() ? qobject_cast<QWidget *>(announcement()->parent()) : nullptr;
        return window ? QRect(window->mapToGlobal(QPoint()), window->size()) : QRect();
    }

private:
    Announcement *announcement() const { return static_cast<Announcement *>(object()); }
};

QAccessibleInterface *announcementFactory(const QString &className, QObject *object)
{
    // The name must match what the meta-object reports, namespaces included; the static_cast
    // relies on it. Returning nullptr leaves other classes to other factories.
    if (className == QLatin1String("platform::ui::Announcement"))
        return new AnnouncementAccessible(static_cast<Announcement *>(object));
    return nullptr;
}

class AccessibilityAnnouncer final : public Announcer
{
public:
    void announce(const QString &message, QObject *source) override
    {
        const EventSink sink = Announcement::g_sink.load();
        // Whether assistive technology is active matters only for the default sink; a sink
        // installed by setEventSink gets its events regardless.
        if (message.isEmpty() || !source ||
            (sink == &QAccessible::updateAccessibility && !QAccessible::isActive()))
            return;
        // The static initialiser installs the factory once, before the first event, so that Qt can
        // build an interface for the Announcement.
        static const bool installed = [] {
            QAccessible::installFactory(&announcementFactory);
            return true;
        }();
        Q_UNUSED(installed);
        QObject *owner = source;
        if (auto *widget = qobject_cast<QWidget *>(source))
            owner = widget->window();
        Announcement::of(owner)->show(message);
    }
};

} // namespace

Announcer::EventSink Announcer::setEventSink(EventSink sink)
{
    // nullptr is replaced before the exchange, so g_sink never holds null and its callers need no
    // check.
    return Announcement::g_sink.exchange(sink ? sink : &QAccessible::updateAccessibility);
}

Announcer &Announcer::system()
{
    static AccessibilityAnnouncer announcer;
    return announcer;
}

} // namespace platform::ui

#include "Announcer.moc"
