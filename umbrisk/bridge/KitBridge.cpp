/*
 * Carries Umbrisk's modifier and action calls over to the widget kit and its window registry.
 * Widget modifiers pass straight to the kit's functions, with Umbrisk's own enums translated on
 * the way; scene modifiers first check that the object really is a registry scene. Actions go
 * through a weak pointer to the registry, so they turn into no-ops once it is destroyed. A
 * KitBridge owns both handlers, installs them on construction and puts the earlier ones back on
 * destruction.
 */
#include "umbrisk/bridge/KitBridge.h"

#include "platform/foundation/PlatformTraits.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/UiLogging.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace umbrisk::bridge {

namespace ui = platform::ui;
namespace kit = platform::ui::hidden;

namespace {

// Narrows the untyped scene of the handler interface to the registry's type. A null object fails
// the cast too, so it gives the same warning and a null result, which callers must test.
ui::Scene *sceneOf(QObject *object)
{
    auto *scene = qobject_cast<ui::Scene *>(object);
    if (!scene)
        qCWarning(lcUi) << "A scene modifier needs a scene of the window registry, not" << object;
    return scene;
}

// Runs `work` on the GUI thread: at once when called there, else queued to it.
template<class Work> void onGuiThread(Work work)
{
    // Without an application object there is no GUI thread to queue to, so the work runs in the
    // caller's thread.
    if (!qApp || QThread::currentThread() == qApp->thread())
        work();
    else
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

} // namespace

// ---- Values ----

ui::FullScreenToolbarBehavior toKit(FullScreenToolbarBehavior behavior)
{
    // Maps by name, not by a numeric cast, so the two enums may number their values differently.
    // Automatic has no case of its own: it takes the default branch, as would a number outside the
    // enum, such as 7.
    switch (behavior) {
    case FullScreenToolbarBehavior::ShowsWithWindow:
        return ui::FullScreenToolbarBehavior::ShowsWithWindow;
    case FullScreenToolbarBehavior::ShowsWithMenuBar:
        return ui::FullScreenToolbarBehavior::ShowsWithMenuBar;
    default:
        return ui::FullScreenToolbarBehavior::Automatic;
    }
}

ui::ListAccessoryVisibility toKit(ListAccessoryVisibility visibility)
{
    switch (visibility) {
    case ListAccessoryVisibility::Always:
        return ui::ListAccessoryVisibility::Always;
    case ListAccessoryVisibility::Editing:
        return ui::ListAccessoryVisibility::Editing;
    default:
        return ui::ListAccessoryVisibility::Automatic;
    }
}

// ---- KitModifierHandler ----

QWidget *KitModifierHandler::formInsets(QWidget *content, Edges edges, qreal length)
{
    return kit::formInsets(content, edges, length);
}

QWidget *KitModifierHandler::formInsets(QWidget *content, Edges edges, const EdgeInsets &insets)
{
    return kit::formInsets(content, edges, insets);
}

// An empty optional is passed on as it is, not replaced by zero insets, so the kit can tell the
// two apart.
QWidget *KitModifierHandler::formRowInsets(QWidget *content,
                                           const std::optional<EdgeInsets> &insets)
{
    return kit::formRowInsets(content, insets);
}

QWidget *KitModifierHandler::formRowIndentationLevel(QWidget *content, std::optional<int> level)
{
    return kit::formRowIndentationLevel(content, level);
}

QWidget *KitModifierHandler::formBackground(QWidget *content, const std::optional<QBrush> &style)
{
    return kit::formBackground(content, style);
}

QWidget *KitModifierHandler::formRowBackground(QWidget *content, const std::optional<QBrush> &style)
{
    return kit::formRowBackground(content, style);
}

QWidget *KitModifierHandler::sectionBackground(QWidget *content, Visibility visibility)
{
    return kit::sectionBackground(content, visibility);
}

QWidget *KitModifierHandler::formInfoAction(QWidget *content, std::function<void()> action)
{
    return kit::formInfoAction(content, std::move(action));
}

QWidget *KitModifierHandler::formRowInfoVisibility(QWidget *content, Visibility visibility)
{
    return kit::formRowInfoVisibility(content, visibility);
}

QWidget *KitModifierHandler::formAccessory(QWidget *content, QWidget *accessories)
{
    return kit::formAccessory(content, accessories);
}

QWidget *KitModifierHandler::formAccessoryVisibility(QWidget *content, Visibility visibility)
{
    return kit::formAccessoryVisibility(content, visibility);
}

QWidget *KitModifierHandler::bottomBar(QWidget *content, QWidget *bar)
{
    return kit::bottomBar(content, bar);
}

QWidget *KitModifierHandler::accessoryBar(QWidget *content, QWidget *bar)
{
    return kit::accessoryBar(content, bar);
}

QWidget *KitModifierHandler::variableBlur(QWidget *content, qreal maxRadius, const QImage &mask,
                                          bool opaque)
{
    return kit::variableBlur(content, maxRadius, mask, opaque);
}

// The callback is handed over even when `enabled` is false; the kit receives both and applies the
// flag itself.
QWidget *KitModifierHandler::onReselect(QWidget *content, bool enabled,
                                        std::function<void()> perform)
{
    return kit::onReselect(content, enabled, std::move(perform));
}

QWidget *KitModifierHandler::fullScreenToolbarBehavior(QWidget *content,
                                                       FullScreenToolbarBehavior behavior)
{
    return kit::fullScreenToolbarBehavior(content, toKit(behavior));
}

QWidget *KitModifierHandler::listReorderControlVisibility(QWidget *content,
                                                          ListAccessoryVisibility visibility)
{
    return kit::listReorderControlVisibility(content, toKit(visibility));
}

QWidget *KitModifierHandler::formWithFooter(QWidget *content, QWidget *footer)
{
    return kit::formWithFooter(content, footer);
}

QObject *KitModifierHandler::windowBackground(QObject *scene, const QBrush &style)
{
    ui::Scene *target = sceneOf(scene);
    // An object that is no scene comes back unchanged, so a chain of modifiers can go on with it.
    return target ? kit::windowBackground(target, style) : scene;
}

QObject *KitModifierHandler::defaultVisibility(QObject *scene, Visibility visibility)
{
    ui::Scene *target = sceneOf(scene);
    return target ? kit::defaultVisibility(target, visibility) : scene;
}

QObject *KitModifierHandler::windowShouldClose(QObject *scene, std::function<bool()> shouldClose)
{
    ui::Scene *target = sceneOf(scene);
    // For an object that is no scene, the callback is dropped without ever being called.
    return target ? kit::windowShouldClose(target, std::move(shouldClose)) : scene;
}

QVariant KitModifierHandler::floatingWindowStyle()
{
    return QVariant::fromValue(kit::floatingWindowStyle());
}

// ---- KitActionHandler ----

KitActionHandler::KitActionHandler(ui::WindowRegistry &registry) : m_registry(&registry) {}

// Builds a two-part version: major 13 and minor 4 give 13.4. Qt orders 14.0 after a plain 14, so a
// "14 or later" comparison also holds for 14.0.
QVersionNumber KitActionHandler::systemVersion() const
{
    const platform::SystemVersion version = platform::PlatformTraits::current().version();
    return QVersionNumber(version.major, version.minor);
}

void KitActionHandler::openWindow(const QString &id)
{
    if (m_registry)
        m_registry->openWindow(id);
}

void KitActionHandler::openWindow(const QString &id, const QVariant &value)
{
    if (m_registry)
        m_registry->openWindow(id, value);
}

void KitActionHandler::openWindow(const QVariant &value)
{
    if (m_registry)
        m_registry->openWindow(value);
}

// Reports the error before returning, in the caller's thread; a completion that holds a string
// here means failure.
void KitActionHandler::openDocument(const QUrl &url,
                                    std::function<void(const QVariant &error)> completion)
{
    completion(QVariant(QStringLiteral("This application does not open documents such as %1")
                            .arg(url.toDisplayString())));
}

void KitActionHandler::openURL(const QUrl &url, std::function<void(bool accepted)> completion)
{
    // The lambda keeps its own copy of the URL, since a queued call runs after the caller's
    // reference may have ended. The completion runs on the GUI thread too: before openURL returns
    // when called from there, later when called from another thread.
    onGuiThread([url, completion = std::move(completion)] {
        const bool accepted = ui::UrlOpener::current().open(url);
        if (completion)
            completion(accepted);
    });
}

void KitActionHandler::openSettings()
{
    if (m_registry)
        m_registry->openSettings();
}

std::function<void()> KitActionHandler::settingsAction(QWidget *widget)
{
    // The registry is chosen now, not when the action runs: the widget's own first, else the
    // handler's.
    QPointer<ui::WindowRegistry> registry = ui::WindowRegistry::of(widget);
    if (!registry)
        registry = m_registry;
    // Captures a weak pointer, so the action may outlive the registry and then does nothing.
    return [registry] {
        if (registry)
            registry->openSettings();
    };
}

bool KitActionHandler::sendAction(const QByteArray &selector)
{
    // The trailing colon is part of the match: "showSettingsWindow" without it falls through to
    // the warning and returns false.
    if (selector == "showSettingsWindow:" || selector == "showPreferencesWindow:") {
        if (!m_registry)
            return false;
        // Counts as handled only if the registry returns a window.
        return m_registry->openSettings() != nullptr;
    }
    qCWarning(lcUi) << "No handler for the action" << selector;
    return false;
}

void KitActionHandler::withCurrentWindow(QWidget *widget,
                                         const std::function<void(QWidget *window)> &body)
{
    if (!body)
        return;
    // With no widget, the application's active window is used. That is null when none is active,
    // so `body` must accept a null window.
    QWidget *window = widget ? widget->window() : QApplication::activeWindow();
    body(window);
}

// ---- KitBridge ----

KitBridge::KitBridge(ui::WindowRegistry &registry)
    : m_actions(registry), m_previousModifiers(installModifierHandler(&m_modifiers)),
      m_previousActions(installActionHandler(&m_actions))
{
}

// Runs before the member handlers are destroyed, so the installed pointers do not outlive them.
// Bridges that overlap must end in reverse order of creation: if A is made before B, B holds A's
// handlers as its previous ones and would reinstall them after A had gone.
KitBridge::~KitBridge()
{
    installModifierHandler(m_previousModifiers);
    installActionHandler(m_previousActions);
}

} // namespace umbrisk::bridge
