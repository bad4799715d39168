#pragma once

#include "umbrisk/UmbriskGlobal.h"

#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace umbrisk {

class WithCurrentWindowActionPrivate;
class HiddenEnvironmentValuesPrivate;

/// The environment's current-window action: hands a closure the window it decides on.
class UMBRISK_EXPORT WithCurrentWindowAction
{
public:
    using Body = std::function<void(QWidget *window)>;
    using Action = std::function<void(const Body &body)>;

    explicit WithCurrentWindowAction(Action action);
    WithCurrentWindowAction(const WithCurrentWindowAction &other);
    WithCurrentWindowAction &operator=(const WithCurrentWindowAction &other);
    ~WithCurrentWindowAction();

    /// Calls `body` once with the current window, or with nullptr when there is none.
    void operator()(const Body &body) const;

private:
    std::unique_ptr<WithCurrentWindowActionPrivate> d_ptr;
    Q_DECLARE_PRIVATE(WithCurrentWindowAction)
};

/// Unpublished values of a widget's environment. Made by `hiddenEnvironment(widget)`.
class UMBRISK_EXPORT HiddenEnvironmentValues
{
public:
    explicit HiddenEnvironmentValues(QWidget *environment);
    HiddenEnvironmentValues(const HiddenEnvironmentValues &other);
    HiddenEnvironmentValues &operator=(const HiddenEnvironmentValues &other);
    ~HiddenEnvironmentValues();

    /// The widget whose environment this is (nullptr once it was deleted).
    QWidget *environment() const;

    /// An action that opens the Settings window, decided when read: from system version 14 on,
    /// a copy of the environment's own settings action, which keeps working after the
    /// environment is gone; on 13 one that sends "showSettingsWindow:"; before, one that sends
    /// "showPreferencesWindow:". Without a handler, an action that does nothing.
    std::function<void()> openSettings() const;

    /// The environment's current-window action.
    WithCurrentWindowAction withCurrentWindow() const;

private:
    std::unique_ptr<HiddenEnvironmentValuesPrivate> d_ptr;
    Q_DECLARE_PRIVATE(HiddenEnvironmentValues)
};

/// The gate on environments: the unpublished values of `widget`'s environment.
UMBRISK_EXPORT HiddenEnvironmentValues hiddenEnvironment(QWidget *widget);

/// Unpublished window styles: `HiddenWindowStyle::hidden().floating()`.
class UMBRISK_EXPORT HiddenWindowStyle
{
public:
    static HiddenWindowStyle hidden() { return HiddenWindowStyle(); }

    /// The kit's floating-panel window style, an opaque value for a scene's window style;
    /// invalid without a modifier handler.
    QVariant floating() const;
};

} // namespace umbrisk
