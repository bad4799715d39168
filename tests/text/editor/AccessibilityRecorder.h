#pragma once

// Records what widgets announce to assistive technology, as a screen reader's bridge would
// receive it: Qt's platform accessibility is switched on (as when Orca runs), so that widgets
// build their events, and an update handler takes them in place of the bridge.

#include <QAccessible>
#include <QPointer>
#include <QStringList>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

class AccessibilityRecorder
{
public:
    AccessibilityRecorder() = default;
    AccessibilityRecorder(const AccessibilityRecorder &) = delete;
    AccessibilityRecorder &operator=(const AccessibilityRecorder &) = delete;
    ~AccessibilityRecorder() { stop(); }

    /// Whether the platform has an accessibility layer that can be switched on.
    static bool platformAccessibilityAvailable() { return platformAccessibility() != nullptr; }

    /// Switches platform accessibility on or off, as an assistive technology's arrival or
    /// departure does.
    static void setActive(bool active)
    {
        if (QPlatformAccessibility *accessibility = platformAccessibility())
            accessibility->setActive(active);
    }

    /// Records the text, caret and selection events of @p object from now on.
    void start(QObject *object)
    {
        m_object = object;
        m_events.clear();
        current() = this;
        m_previous = QAccessible::installUpdateHandler(&AccessibilityRecorder::record);
        m_started = true;
    }

    void stop()
    {
        if (!m_started)
            return;
        QAccessible::installUpdateHandler(m_previous);
        current() = nullptr;
        m_started = false;
    }

    /// One line per event, for example `inserted 3 "a" cursor 4`, `caret 4` or
    /// `selection 2 5 cursor 5`.
    QStringList events() const { return m_events; }
    void clear() { m_events.clear(); }
    /// The interfaces the events named, one per event.
    QList<QAccessibleInterface *> interfaces() const { return m_interfaces; }

private:
    static QPlatformAccessibility *platformAccessibility()
    {
        QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
        return integration ? integration->accessibility() : nullptr;
    }

    static AccessibilityRecorder *&current()
    {
        static AccessibilityRecorder *recorder = nullptr;
        return recorder;
    }

    static QString quoted(const QString &text)
    {
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    static void record(QAccessibleEvent *event)
    {
        AccessibilityRecorder *self = current();
        if (!self || !self->m_object || event->object() != self->m_object)
            return;
        QString line;
        switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
            line = QStringLiteral("inserted %1 %2 cursor %3")
                       .arg(e->changePosition())
                       .arg(quoted(e->textInserted()))
                       .arg(e->cursorPosition());
            break;
        }
        case QAccessible::TextRemoved: {
            const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
            line = QStringLiteral("removed %1 %2 cursor %3")
                       .arg(e->changePosition())
                       .arg(quoted(e->textRemoved()))
                       .arg(e->cursorPosition());
            break;
        }
        case QAccessible::TextUpdated: {
            const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
            line = QStringLiteral("updated %1 %2 %3 cursor %4")
                       .arg(e->changePosition())
                       .arg(quoted(e->textRemoved()), quoted(e->textInserted()))
                       .arg(e->cursorPosition());
            break;
        }
        case QAccessible::TextCaretMoved:
            line = QStringLiteral("caret %1")
                       .arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
            break;
        case QAccessible::TextSelectionChanged: {
            const auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
            line = QStringLiteral("selection %1 %2 cursor %3")
                       .arg(e->selectionStart())
                       .arg(e->selectionEnd())
                       .arg(e->cursorPosition());
            break;
        }
        default:
            return;
        }
        self->m_events << line;
        self->m_interfaces << event->accessibleInterface();
    }

    QPointer<QObject> m_object;
    QStringList m_events;
    QList<QAccessibleInterface *> m_interfaces;
    QAccessible::UpdateHandler m_previous = nullptr;
    bool m_started = false;
};
