#include "platform/ui/Announcer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QWidget>

#include <atomic>

namespace platform::ui {

namespace {

// The object that speaks: assistive technology reads an alert's name when the alert shows.
// Qt 6.4 has no announcement event of its own, so the message travels as a shown alert.
class Announcement final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QString message;
};

class AnnouncementAccessible final : public QAccessibleObject
{
public:
    explicit AnnouncementAccessible(Announcement *announcement) : QAccessibleObject(announcement) {}

    QAccessibleInterface *parent() const override
    {
        QObject *owner = object() ? object()->parent() : nullptr;
        return owner ? QAccessible::queryAccessibleInterface(owner) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        auto *announcement = static_cast<Announcement *>(object());
        return announcement && t == QAccessible::Name ? announcement->message : QString();
    }
    QAccessible::Role role() const override { return QAccessible::AlertMessage; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface *announcementFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("platform::ui::Announcement"))
        return new AnnouncementAccessible(static_cast<Announcement *>(object));
    return nullptr;
}

std::atomic<Announcer::EventSink> g_sink{&QAccessible::updateAccessibility};

class AccessibilityAnnouncer final : public Announcer
{
public:
    void announce(const QString &message, QObject *source) override
    {
        const EventSink sink = g_sink.load();
        if (message.isEmpty() ||
            (sink == &QAccessible::updateAccessibility && !QAccessible::isActive()))
            return;
        static const bool installed = [] {
            QAccessible::installFactory(&announcementFactory);
            return true;
        }();
        Q_UNUSED(installed);
        QObject *owner = source;
        if (auto *widget = qobject_cast<QWidget *>(source))
            owner = widget->window();
        auto *announcement = new Announcement(owner);
        announcement->message = message;
        QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
        sink(&shown);
        QAccessibleEvent alert(announcement, QAccessible::Alert);
        sink(&alert);
        // Kept until the next turn of the event loop, so the bridge can still read its name.
        announcement->deleteLater();
    }
};

} // namespace

Announcer::EventSink Announcer::setEventSink(EventSink sink)
{
    return g_sink.exchange(sink ? sink : &QAccessible::updateAccessibility);
}

Announcer &Announcer::system()
{
    static AccessibilityAnnouncer announcer;
    return announcer;
}

} // namespace platform::ui

#include "Announcer.moc"
