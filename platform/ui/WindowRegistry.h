#pragma once

#include "platform/ui/Binding.h"
#include "platform/ui/LayoutTypes.h"

#include <QBrush>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace platform::ui {

/// How a window may be resized.
enum class Resizability
{
    /// Freely, down to its content's minimum size.
    Automatic,
    /// Not at all: the window takes its content's size.
    ContentSize,
};

/// The kind of window a scene makes.
enum class WindowStyle
{
    /// An ordinary application window.
    Automatic,
    /// A utility panel that floats above the application's other windows.
    FloatingPanel,
};

/**
 * One declared kind of window: a group that opens any number of windows, by identifier or by a
 * value, or a single window that exists at most once.
 *
 * Windows are deleted when they close. Nothing of them is kept for the next launch: every window
 * opens at the scene's default size and place.
 */
class Scene final : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Group,
        Single,
    };
    /// Makes the window for a value (invalid when the window has none).
    using Factory = std::function<QWidget *(const QVariant &value)>;

    Scene(QString id, Kind kind, QMetaType valueType, Factory factory, QObject *parent = nullptr);
    ~Scene() override;

    QString id() const { return m_id; }
    Kind kind() const { return m_kind; }
    /// The type of the values the group opens windows for; invalid when it takes none.
    QMetaType valueType() const { return m_valueType; }

    /// The title of a window whose content gives none.
    Scene &setTitle(const QString &title);
    QString title() const { return m_title; }
    /// The size a window opens at; it never opens smaller than its content's minimum size.
    Scene &setDefaultSize(QSize size);
    QSize defaultSize() const { return m_defaultSize; }
    /// Whether a window opens centred on the screen (the default). Further windows of the group
    /// step down and right from a window already in that place.
    Scene &setCentered(bool centered);
    bool isCentered() const { return m_centered; }
    Scene &setResizability(Resizability resizability);
    Resizability resizability() const { return m_resizability; }
    Scene &setMinimizable(bool minimizable);
    bool isMinimizable() const { return m_minimizable; }
    /// Whether a press on the window's background (not on a control) moves the window.
    Scene &setMovableByWindowBackground(bool movable);
    bool isMovableByWindowBackground() const { return m_movableByBackground; }
    Scene &setWindowStyle(WindowStyle style);
    WindowStyle windowStyle() const { return m_style; }
    /// Visible: opened by `WindowRegistry::launch()`. Hidden: never opened at launch. Automatic:
    /// opened at launch when it is the first group declared.
    Scene &setDefaultVisibility(Visibility visibility);
    Visibility defaultVisibility() const { return m_defaultVisibility; }
    /// The fill behind the window's content; none keeps the palette's window colour.
    Scene &setWindowBackground(std::optional<QBrush> background);
    std::optional<QBrush> windowBackground() const { return m_background; }
    /// Asked before a window closes, by the user or by a call to `close()`; false keeps it open.
    Scene &setWindowShouldClose(std::function<bool(QWidget *window)> shouldClose);

    /// The scene's open windows, oldest first.
    QList<QWidget *> windows() const;
    /// The window of the scene that was active last (the newest one when none was active yet).
    QWidget *frontmostWindow() const;

    /// Opens a window for `value` (see `WindowRegistry::openWindow`).
    QWidget *open(const QVariant &value = {});

Q_SIGNALS:
    void windowOpened(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepare(QWidget *window);
    QPoint placeFor(QWidget *window) const;

    QString m_id;
    Kind m_kind;
    QMetaType m_valueType;
    Factory m_factory;
    QString m_title;
    QSize m_defaultSize;
    bool m_centered = true;
    Resizability m_resizability = Resizability::Automatic;
    bool m_minimizable = true;
    bool m_movableByBackground = false;
    WindowStyle m_style = WindowStyle::Automatic;
    Visibility m_defaultVisibility = Visibility::Automatic;
    std::optional<QBrush> m_background;
    std::function<bool(QWidget *)> m_shouldClose;
    QList<QPointer<QWidget>> m_windows;
    // Most recently active first.
    QList<QPointer<QWidget>> m_activation;
    // Shown before the window manager framed them: fitted again once it has.
    QList<QPointer<QWidget>> m_awaitingFrame;
};

/**
 * The application's scenes and the windows they open.
 *
 * Every window the registry opens carries the registry in its environment, so the views in it
 * find it with `WindowRegistry::of()`. All calls belong to the GUI thread.
 */
class WindowRegistry final : public QObject
{
    Q_OBJECT
public:
    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    /// The identifier of the Settings window's scene.
    static QString settingsId();

    /// A group whose windows take no value.
    Scene &addWindowGroup(const QString &id, std::function<QWidget *()> content);

    /// A group that opens one window per value of type T. The window's content gets a binding
    /// to the window's own copy of the value (absent when the window was opened without one).
    template<class T>
    Scene &addValueGroup(const QString &id,
                         std::function<QWidget *(Binding<std::optional<T>>)> content)
    {
        return addScene(id, Scene::Kind::Group, QMetaType::fromType<T>(),
                        [content = std::move(content)](const QVariant &value) {
                            State<std::optional<T>> state(value.isValid()
                                                              ? std::optional<T>(value.value<T>())
                                                              : std::nullopt);
                            return content(state.binding());
                        });
    }

    /// A window that exists at most once.
    Scene &addWindow(const QString &id, std::function<QWidget *()> content);

    /// The Settings window: a single window with the identifier `settingsId()`.
    Scene &addSettings(std::function<QWidget *()> content);

    Scene *scene(const QString &id) const;
    QList<Scene *> scenes() const;

    /// Opens a window of the scene `id`: a new one for a group, the existing one brought to the
    /// front for a single window. Returns the window, or nullptr with a warning for an unknown id.
    QWidget *openWindow(const QString &id);

    /// Opens a NEW window of the group `id` for `value`, also when a window shows an equal value:
    /// every result gets its own window. Nullptr with a warning for an unknown id or a value of
    /// another type than the group's.
    QWidget *openWindow(const QString &id, const QVariant &value);

    /// `openWindow(id, value)` on the first group declared for the value's type.
    QWidget *openWindow(const QVariant &value);

    template<class T> QWidget *openWindow(const QString &id, const T &value)
    {
        return openWindow(id, QVariant::fromValue(value));
    }

    /// Opens (or brings to the front) the Settings window.
    QWidget *openSettings();

    /// Opens the scenes presented at launch (see `Scene::setDefaultVisibility`).
    void launch();

    /// The registry of the window that holds `widget`, or nullptr.
    static WindowRegistry *of(const QWidget *widget);

private:
    Scene &addScene(const QString &id, Scene::Kind kind, QMetaType valueType,
                    Scene::Factory factory);

    std::vector<Scene *> m_scenes;
};

} // namespace platform::ui
