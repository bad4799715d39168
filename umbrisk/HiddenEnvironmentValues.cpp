/*
 * Turns a widget's environment into actions that can be stored and run later. The widget is held
 * through a QPointer, so these values never keep it alive and see null once it is deleted. Which
 * settings route applies is fixed when `openSettings()` is read, while the message-sending
 * closures and the current-window action look up the installed handler each time they run. The
 * window style at the end needs no widget and asks the modifier handler directly.
 */
#include "umbrisk/HiddenEnvironmentValues.h"

#include "umbrisk/Handlers.h"
#include "umbrisk/Settings_p.h"
#include "umbrisk/UmbriskLogging_p.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace umbrisk {

class WithCurrentWindowActionPrivate
{
public:
    WithCurrentWindowAction::Action action;
};

class HiddenEnvironmentValuesPrivate
{
public:
    QPointer<QWidget> environment;
};

// ---- WithCurrentWindowAction ----

WithCurrentWindowAction::WithCurrentWindowAction(Action action)
    : d_ptr(new WithCurrentWindowActionPrivate{std::move(action)})
{
}

// Copies the private object itself, so the two actions share no `d_ptr`. The declared copy
// operations also suppress implicit moves: a move becomes a copy, and `d_ptr` is not left null in
// the source.
WithCurrentWindowAction::WithCurrentWindowAction(const WithCurrentWindowAction &other)
    : d_ptr(new WithCurrentWindowActionPrivate(*other.d_ptr))
{
}

WithCurrentWindowAction &WithCurrentWindowAction::operator=(const WithCurrentWindowAction &other)
{
    *d_ptr = *other.d_ptr;
    return *this;
}

// Defaulted here because unique_ptr needs the complete private class to delete it, and the header
// only declares that class.
WithCurrentWindowAction::~WithCurrentWindowAction() = default;

void WithCurrentWindowAction::operator()(const Body &body) const
{
    Q_D(const WithCurrentWindowAction);
    // With no action set, `body` still gets its one call, with nullptr; an empty `body` is skipped
    // because calling it would throw.
    if (d->action)
        d->action(body);
    else if (body)
        body(nullptr);
}

// ---- HiddenEnvironmentValues ----

HiddenEnvironmentValues::HiddenEnvironmentValues(QWidget *environment)
    : d_ptr(new HiddenEnvironmentValuesPrivate{environment})
{
}

HiddenEnvironmentValues::HiddenEnvironmentValues(const HiddenEnvironmentValues &other)
    : d_ptr(new HiddenEnvironmentValuesPrivate(*other.d_ptr))
{
}

HiddenEnvironmentValues &HiddenEnvironmentValues::operator=(const HiddenEnvironmentValues &other)
{
    *d_ptr = *other.d_ptr;
    return *this;
}

HiddenEnvironmentValues::~HiddenEnvironmentValues() = default;

QWidget *HiddenEnvironmentValues::environment() const
{
    Q_D(const HiddenEnvironmentValues);
    return d->environment;
}

std::function<void()> HiddenEnvironmentValues::openSettings() const
{
    ActionHandler *handler = actionHandler();
    if (!handler) {
        qCWarning(lcUmbrisk, "openSettings: no action handler is installed");
        return [] {};
    }
    // Decided once: a closure made for version 13 keeps sending "showSettingsWindow:" even if a
    // handler reporting another version is installed before it runs.
    const SettingsWay way = settingsWay(*handler);
    // Copies of the returned closure share this one boxed action. The handler may return an empty
    // function, hence the check before the call.
    if (way == SettingsWay::SettingsAction) {
        // The action is copied now, so the closure outlives the environment it came from.
        auto box = std::make_shared<std::function<void()>>(handler->settingsAction(environment()));
        return [box] {
            if (*box)
                (*box)();
        };
    }
    if (way == SettingsWay::ShowSettingsWindow) {
        return [] {
            // The handler is looked up again at run time, so one removed since then makes the
            // closure do nothing, without a warning.
            if (ActionHandler *current = actionHandler())
                current->sendAction(QByteArrayLiteral("showSettingsWindow:"));
        };
    }
    return [] {
        if (ActionHandler *current = actionHandler())
            current->sendAction(QByteArrayLiteral("showPreferencesWindow:"));
    };
}

WithCurrentWindowAction HiddenEnvironmentValues::withCurrentWindow() const
{
    QPointer<QWidget> environment = this->environment();
    return WithCurrentWindowAction([environment](const WithCurrentWindowAction::Body &body) {
        ActionHandler *handler = actionHandler();
        if (!handler) {
            qCWarning(lcUmbrisk, "withCurrentWindow: no action handler is installed");
            if (body)
                body(nullptr);
            return;
        }
        // `data()` is read at call time, so the handler receives nullptr as the widget if it was
        // deleted after this action was made.
        handler->withCurrentWindow(environment.data(), body);
    });
}

HiddenEnvironmentValues hiddenEnvironment(QWidget *widget)
{
    return HiddenEnvironmentValues(widget);
}

QVariant HiddenWindowStyle::floating() const
{
    ModifierHandler *handler = modifierHandler();
    if (!handler) {
        qCWarning(lcUmbrisk, "floating: no modifier handler is installed");
        return {};
    }
    return handler->floatingWindowStyle();
}

} // namespace umbrisk
