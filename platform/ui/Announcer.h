#pragma once

#include "platform/ui/Seam.h"

#include <QString>

class QAccessibleEvent;
class QObject;

namespace platform::ui {

/// Spoken announcements to assistive technology ("SVG optimized and output copied").
///
/// The editor view keeps its own replaceable announcer for accessibility events (selection
/// changes); this one carries messages meant to be spoken, which have no widget of their own.
class Announcer : public Seam<Announcer>
{
public:
    virtual ~Announcer() = default;

    /// Asks assistive technology to speak `message` on behalf of `source`, a widget (or an object
    /// under one) of the window that announces. GUI thread only.
    virtual void announce(const QString &message, QObject *source) = 0;

    /// Shows the message through Qt's accessibility bridge (AT-SPI on Linux) as a notification of
    /// the source's window, which readers speak when it shows; does nothing while no assistive
    /// technology listens. The notification stays for some seconds, so that a reader that asks
    /// for it after the event still finds it.
    static Announcer &system();

    /// Where the system announcer's accessibility events go; by default
    /// `QAccessible::updateAccessibility`, which drops them while no assistive technology
    /// listens. Tests install their own sink to see the events. Returns the previous sink;
    /// nullptr brings back the default.
    using EventSink = void (*)(QAccessibleEvent *event);
    static EventSink setEventSink(EventSink sink);
};

} // namespace platform::ui
