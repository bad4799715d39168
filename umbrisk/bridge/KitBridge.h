#pragma once

#include "platform/ui/HiddenModifiers.h"
#include "platform/ui/LayoutTypes.h"
#include "umbrisk/Handlers.h"

#include <QPointer>

namespace platform::ui {
class WindowRegistry;
}

namespace umbrisk::bridge {

/// Applies the widget kit's unpublished modifiers (platform/ui/HiddenModifiers.h) of the same
/// names as Umbrisk's forwarders.
class KitModifierHandler final : public ModifierHandler
{
public:
    QWidget *formInsets(QWidget *content, Edges edges, qreal length) override;
    QWidget *formInsets(QWidget *content, Edges edges, const EdgeInsets &insets) override;
    QWidget *formRowInsets(QWidget *content, const std::optional<EdgeInsets> &insets) override;
    QWidget *formRowIndentationLevel(QWidget *content, std::optional<int> level) override;
    QWidget *formBackground(QWidget *content, const std::optional<QBrush> &style) override;
    QWidget *formRowBackground(QWidget *content, const std::optional<QBrush> &style) override;
    QWidget *sectionBackground(QWidget *content, Visibility visibility) override;
    QWidget *formInfoAction(QWidget *content, std::function<void()> action) override;
    QWidget *formRowInfoVisibility(QWidget *content, Visibility visibility) override;
    QWidget *formAccessory(QWidget *content, QWidget *accessories) override;
    QWidget *formAccessoryVisibility(QWidget *content, Visibility visibility) override;
    QWidget *bottomBar(QWidget *content, QWidget *bar) override;
    QWidget *accessoryBar(QWidget *content, QWidget *bar) override;
    QWidget *variableBlur(QWidget *content, qreal maxRadius, const QImage &mask,
                          bool opaque) override;
    QWidget *onReselect(QWidget *content, bool enabled, std::function<void()> perform) override;
    QWidget *fullScreenToolbarBehavior(QWidget *content,
                                       FullScreenToolbarBehavior behavior) override;
    QWidget *listReorderControlVisibility(QWidget *content,
                                          ListAccessoryVisibility visibility) override;
    QWidget *formWithFooter(QWidget *content, QWidget *footer) override;
    QObject *windowBackground(QObject *scene, const QBrush &style) override;
    QObject *defaultVisibility(QObject *scene, Visibility visibility) override;
    QObject *windowShouldClose(QObject *scene, std::function<bool()> shouldClose) override;
    QVariant floatingWindowStyle() override;
};

/**
 * Opens the registry's windows and its Settings window, hands links to the kit's URL opener and
 * reads the system version from the platform traits.
 *
 * The older systems' settings messages ("showSettingsWindow:", "showPreferencesWindow:") have no
 * responder chain to travel here; both open the registry's Settings window, as the menu item
 * they stand for does. The application opens no documents: opening one fails with an error.
 */
class KitActionHandler final : public ActionHandler
{
public:
    explicit KitActionHandler(platform::ui::WindowRegistry &registry);

    QVersionNumber systemVersion() const override;
    void openWindow(const QString &id) override;
    void openWindow(const QString &id, const QVariant &value) override;
    void openWindow(const QVariant &value) override;
    void openDocument(const QUrl &url,
                      std::function<void(const QVariant &error)> completion) override;
    void openURL(const QUrl &url, std::function<void(bool accepted)> completion) override;
    void openSettings() override;
    std::function<void()> settingsAction(QWidget *widget) override;
    bool sendAction(const QByteArray &selector) override;
    void withCurrentWindow(QWidget *widget,
                           const std::function<void(QWidget *window)> &body) override;

private:
    QPointer<platform::ui::WindowRegistry> m_registry;
};

/// Installs both handlers for as long as it lives; the application keeps one from start-up on.
class KitBridge final
{
public:
    explicit KitBridge(platform::ui::WindowRegistry &registry);
    ~KitBridge();
    KitBridge(const KitBridge &) = delete;
    KitBridge &operator=(const KitBridge &) = delete;

private:
    KitModifierHandler m_modifiers;
    KitActionHandler m_actions;
    ModifierHandler *m_previousModifiers;
    ActionHandler *m_previousActions;
};

/// The kit's values of the same names.
platform::ui::FullScreenToolbarBehavior toKit(FullScreenToolbarBehavior behavior);
platform::ui::ListAccessoryVisibility toKit(ListAccessoryVisibility visibility);

} // namespace umbrisk::bridge
