#pragma once

#include "umbrisk/UmbriskGlobal.h"

#include <QBrush>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVersionNumber>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace umbrisk {

/**
 * What the forwarders of `HiddenViewModifier` and `HiddenSceneModifier` forward to.
 *
 * The library links against Qt only; it cannot call the application's widget kit itself. The
 * application installs a handler at start-up (`installModifierHandler`) whose members apply the
 * kit's modifiers of the same names. Each member receives the forwarder's arguments unchanged and
 * returns the kit's result. All calls come from the GUI thread.
 */
class UMBRISK_EXPORT ModifierHandler
{
public:
    virtual ~ModifierHandler();

    virtual QWidget *formInsets(QWidget *content, Edges edges, qreal length) = 0;
    virtual QWidget *formInsets(QWidget *content, Edges edges, const EdgeInsets &insets) = 0;
    virtual QWidget *formRowInsets(QWidget *content, const std::optional<EdgeInsets> &insets) = 0;
    virtual QWidget *formRowIndentationLevel(QWidget *content, std::optional<int> level) = 0;
    virtual QWidget *formBackground(QWidget *content, const std::optional<QBrush> &style) = 0;
    virtual QWidget *formRowBackground(QWidget *content, const std::optional<QBrush> &style) = 0;
    virtual QWidget *sectionBackground(QWidget *content, Visibility visibility) = 0;
    virtual QWidget *formInfoAction(QWidget *content, std::function<void()> action) = 0;
    virtual QWidget *formRowInfoVisibility(QWidget *content, Visibility visibility) = 0;
    virtual QWidget *formAccessory(QWidget *content, QWidget *accessories) = 0;
    virtual QWidget *formAccessoryVisibility(QWidget *content, Visibility visibility) = 0;
    virtual QWidget *bottomBar(QWidget *content, QWidget *bar) = 0;
    virtual QWidget *accessoryBar(QWidget *content, QWidget *bar) = 0;
    virtual QWidget *variableBlur(QWidget *content, qreal maxRadius, const QImage &mask,
                                  bool opaque) = 0;
    virtual QWidget *onReselect(QWidget *content, bool enabled, std::function<void()> perform) = 0;
    virtual QWidget *fullScreenToolbarBehavior(QWidget *content,
                                               FullScreenToolbarBehavior behavior) = 0;
    virtual QWidget *listReorderControlVisibility(QWidget *content,
                                                  ListAccessoryVisibility visibility) = 0;
    virtual QWidget *formWithFooter(QWidget *content, QWidget *footer) = 0;

    virtual QObject *windowBackground(QObject *scene, const QBrush &style) = 0;
    virtual QObject *defaultVisibility(QObject *scene, Visibility visibility) = 0;
    virtual QObject *windowShouldClose(QObject *scene, std::function<bool()> shouldClose) = 0;
    /// The kit's floating-panel window style, as an opaque value for its scenes.
    virtual QVariant floatingWindowStyle() = 0;
};

/**
 * What the application actions (`AppActions`, `HiddenEnvironmentValues`) reach: the
 * application's windows, its Settings window, documents and links. Installed by the application
 * at start-up (`installActionHandler`). All calls come from the thread of the caller of the
 * action, which is the GUI thread for everything but the completions.
 */
class UMBRISK_EXPORT ActionHandler
{
public:
    virtual ~ActionHandler();

    /// The system version that the settings actions choose their way by (major.minor). A null
    /// version counts as the newest system.
    virtual QVersionNumber systemVersion() const = 0;

    virtual void openWindow(const QString &id) = 0;
    virtual void openWindow(const QString &id, const QVariant &value) = 0;
    virtual void openWindow(const QVariant &value) = 0;
    /// Opens the document at `url`, then calls `completion` with an invalid value on success or
    /// with the error (of any kind) on failure.
    virtual void openDocument(const QUrl &url,
                              std::function<void(const QVariant &error)> completion) = 0;
    /// Hands `url` on, then calls `completion` with whether it was accepted.
    virtual void openURL(const QUrl &url, std::function<void(bool accepted)> completion) = 0;

    /// The settings-opening action of the newest systems.
    virtual void openSettings() = 0;
    /// The settings-opening action found in the environment of `widget`. The action must stay
    /// usable after the widget is gone.
    virtual std::function<void()> settingsAction(QWidget *widget) = 0;
    /// The action message of older systems, such as "showSettingsWindow:", sent with no target
    /// and no sender. True when something handled it.
    virtual bool sendAction(const QByteArray &selector) = 0;
    /// The current-window action of the environment of `widget`: calls `body` once, with the
    /// window it decides on, or nullptr when there is none.
    virtual void withCurrentWindow(QWidget *widget,
                                   const std::function<void(QWidget *window)> &body) = 0;
};

/// Installs the modifier handler (nullptr removes it) and returns the previous one. The handler
/// stays owned by the caller. Without a handler the forwarders change nothing and warn.
UMBRISK_EXPORT ModifierHandler *installModifierHandler(ModifierHandler *handler);
UMBRISK_EXPORT ModifierHandler *modifierHandler();

/// Installs the action handler (nullptr removes it) and returns the previous one. The handler
/// stays owned by the caller. Without a handler the actions do nothing and warn.
UMBRISK_EXPORT ActionHandler *installActionHandler(ActionHandler *handler);
UMBRISK_EXPORT ActionHandler *actionHandler();

} // namespace umbrisk
