/*
 * Turns declared scenes into top-level windows and keeps track of them. A request to the registry
 * is resolved to a scene by id or by value type. The scene then calls its factory, sets the
 * window's flags, size and place, records it, shows it and announces it. From then on the scene
 * watches the window as an event filter, which keeps the activation order, the close question,
 * background dragging and the second fit after framing. Windows are held through guarded pointers,
 * because they delete themselves on closing and the lists must survive that.
 */
#include "platform/ui/WindowRegistry.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Environment.h"
#include "platform/ui/UiLogging.h"
#include "platform/ui/WindowFrames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform::ui {

namespace {

struct WindowRegistryKey
{
    using Value = QPointer<WindowRegistry>;
    // An empty guarded pointer, which `of()` turns into nullptr.
    static Value defaultValue() { return {}; }
};

// How far a further window of a group steps from one in its place.
constexpr int cascadeStep = 26;

// New windows go to the screen the user is working on. The primary screen is the fallback when no
// window is active, and the result can be null when there is no screen, so callers test it.
QScreen *targetScreen()
{
    if (QWidget *active = QApplication::activeWindow()) {
        if (QScreen *screen = active->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

/// The room a window manager's frame takes around a window, as measured on a shown window of
/// the application; none before one has been framed (or where windows have no frame).
QSize frameAllowance()
{
    // The first visible window with a frame stands for the rest: one with 1 pixel left, right and
    // below and 30 above gives 2 x 31.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isWindow())
            continue;
        const QMargins frame = WindowFrames::current().frameOf(widget);
        if (!frame.isNull())
            return {frame.left() + frame.right(), frame.top() + frame.bottom()};
    }
    return {0, 0};
}

} // namespace

// ---- Scene ------------------------------------------------------------------------------------

Scene::Scene(QString id, Kind kind, QMetaType valueType, Factory factory, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_kind(kind), m_valueType(valueType),
      m_factory(std::move(factory))
{
}

Scene::~Scene() = default;

// Like the other setters this returns the scene for chaining. The title is read while a window is
// prepared, so windows already open keep theirs.
Scene &Scene::setTitle(const QString &title)
{
    m_title = title;
    return *this;
}

Scene &Scene::setDefaultSize(QSize size)
{
    m_defaultSize = size;
    return *this;
}

Scene &Scene::setCentered(bool centered)
{
    m_centered = centered;
    return *this;
}

Scene &Scene::setResizability(Resizability resizability)
{
    m_resizability = resizability;
    return *this;
}

Scene &Scene::setMinimizable(bool minimizable)
{
    m_minimizable = minimizable;
    return *this;
}

// Read at each press, so a change also reaches windows that are already open.
Scene &Scene::setMovableByWindowBackground(bool movable)
{
    m_movableByBackground = movable;
    return *this;
}

Scene &Scene::setWindowStyle(WindowStyle style)
{
    m_style = style;
    return *this;
}

Scene &Scene::setDefaultVisibility(Visibility visibility)
{
    m_defaultVisibility = visibility;
    return *this;
}

Scene &Scene::setWindowBackground(std::optional<QBrush> background)
{
    m_background = std::move(background);
    return *this;
}

// Kept by the scene and asked at each close event, so it covers open windows too. An empty
// function lets windows close.
Scene &Scene::setWindowShouldClose(std::function<bool(QWidget *)> shouldClose)
{
    m_shouldClose = std::move(shouldClose);
    return *this;
}

// Gives a copy without the deleted windows, so a caller may delete windows while walking through
// it.
QList<QWidget *> Scene::windows() const
{
    QList<QWidget *> open;
    for (const QPointer<QWidget> &window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

QWidget *Scene::frontmostWindow() const
{
    for (const QPointer<QWidget> &window : m_activation) {
        if (window)
            return window.data();
    }
    return nullptr;
}

QWidget *Scene::open(const QVariant &value)
{
    // An invalid value passes for every scene, as it means a window without a value. A scene that
    // takes no value has an invalid type, so a valid value is refused there.
    if (value.isValid() && value.metaType() != m_valueType) {
        qCWarning(lcUi).noquote().nospace()
            << "The scene \"" << m_id << "\" cannot open a window for a value of type "
            << value.metaType().name() << "; it takes "
            << (m_valueType.isValid() ? m_valueType.name() : "no value");
        return nullptr;
    }
    // An open single window is brought forward as it is: `value` is not handed to it and
    // `windowOpened` is not emitted.
    if (m_kind == Kind::Single) {
        if (QWidget *existing = frontmostWindow()) {
            existing->show();
            existing->raise();
            existing->activateWindow();
            return existing;
        }
    }
    QWidget *window = m_factory(value);
    if (!window) {
        qCWarning(lcUi).noquote().nospace() << "The scene \"" << m_id << "\" made no window";
        return nullptr;
    }
    // Prepared before it is recorded, so that `placeFor` compares the new window with the older
    // ones.
    prepare(window);
    m_windows.append(window);
    // Counts as frontmost from the start, before any activation event arrives.
    m_activation.prepend(window);
    // The guarded pointers are already null when `destroyed` is emitted, so removing the null
    // entries drops this window from all three lists.
    connect(window, &QObject::destroyed, this, [this] {
        m_windows.removeAll(nullptr);
        m_activation.removeAll(nullptr);
        m_awaitingFrame.removeAll(nullptr);
    });
    // A new window shows on top already; only an existing one needs raising.
    window->show();
    // A window sized by its content is left alone here, since fitting would resize it. A
    // default-constructed size is invalid and skips the fit as well.
    if (m_resizability != Resizability::ContentSize && m_defaultSize.isValid()) {
        // Its frame is known once it shows on some platforms; a window manager frames it a
        // little later, and moves it into its frame: it is fitted again then (`eventFilter`).
        fitWithinScreen(window);
        // Without a frame so far, the window is remembered and a later move or resize event
        // triggers another fit.
        if (WindowFrames::current().frameOf(window).isNull())
            m_awaitingFrame.append(window);
        // Runs once control is back in the event loop. With the window as context, the call is
        // dropped if the window is deleted first.
        QTimer::singleShot(0, window, [window] { fitWithinScreen(window); });
    }
    window->activateWindow();
    Q_EMIT windowOpened(window);
    return window;
}

void Scene::prepare(QWidget *window)
{
    // Detaching clears the window type from the flags, so it has to come before they are set.
    window->setParent(nullptr);
    Qt::WindowFlags flags = Qt::Window;
    if (m_style == WindowStyle::FloatingPanel)
        flags = Qt::Tool | Qt::WindowStaysOnTopHint;
    // The customize hint switches off the default title bar buttons, so the wanted ones are named
    // one by one. The maximize button is left out for both cases.
    if (!m_minimizable || m_resizability == Resizability::ContentSize) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (m_minimizable)
            flags |= Qt::WindowMinimizeButtonHint;
    }
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A title set by the content wins over the scene's.
    if (window->windowTitle().isEmpty() && !m_title.isEmpty())
        window->setWindowTitle(m_title);
    if (m_background) {
        QPalette palette = window->palette();
        palette.setBrush(QPalette::Window, *m_background);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    // A scene whose parent is not a registry leaves the environment as it is.
    if (auto *registry = qobject_cast<WindowRegistry *>(parent()))
        Environment::set<WindowRegistryKey>(window, registry);

    if (m_resizability == Resizability::ContentSize) {
        // The layout constraint keeps following the content as it changes, while a window without
        // a layout is fixed once at its present size hint.
        if (QLayout *layout = window->layout())
            layout->setSizeConstraint(QLayout::SetFixedSize);
        else
            window->setFixedSize(window->sizeHint());
    } else if (m_defaultSize.isValid()) {
        // The limits apply in order, and the last one wins. A default of 1200 x 900 in a room of
        // 1024 x 740 with a frame of 2 x 31 becomes 1022 x 709, but a minimum size of 1100 x 600
        // would still widen it to 1100.
        QSize size = m_defaultSize.expandedTo(window->minimumSizeHint());
        // Within the screen's room, less the frame around the window (known once a window of
        // the application has been shown): a small screen shows the whole window.
        if (QScreen *screen = targetScreen())
            size = size.boundedTo(screen->availableGeometry().size() - frameAllowance());
        window->resize(size.expandedTo(window->minimumSize()));
    }
    // Comes after sizing, because the place is worked out from the window's size.
    if (m_centered)
        window->move(placeFor(window));
    // Installed last, so the moves and resizes made above do not pass through the filter.
    window->installEventFilter(this);
}

// Returns the top-left corner for the window's frame, centred in the available room and moved
// aside from the scene's other windows.
QPoint Scene::placeFor(QWidget *window) const
{
    QScreen *screen = targetScreen();
    if (!screen)
        return window->pos();
    const QRect available = screen->availableGeometry();
    QSize size = window->size();
    // The layout has not applied its fixed size yet, so the hint tells the size to come.
    if (m_resizability == Resizability::ContentSize)
        size = window->sizeHint();
    // The window in its frame (known once a window of the application has been framed): where
    // the frame is to go, as a window fitted to the screen would be placed.
    const QSize outer = size + frameAllowance();
    QRect frame(QPoint(), outer);
    frame.moveCenter(available.center());
    const QPoint centred = frame.topLeft();
    QPoint place = centred;
    // A window exactly on top of another hides it: step aside from the group's open windows.
    for (int attempt = 0; attempt < 32; ++attempt) {
        bool taken = false;
        for (const QPointer<QWidget> &other : m_windows) {
            if (!other || other == window)
                continue;
            // Compares frame corners with frame corners: content at (101, 130) inside a border of
            // 1 and 30 counts as (100, 100).
            const QMargins border = WindowFrames::current().frameOf(other);
            const QPoint otherPlace =
                other->geometry().topLeft() - QPoint(border.left(), border.top());
            if ((otherPlace - place).manhattanLength() < 4) {
                taken = true;
                break;
            }
        }
        if (!taken)
            break;
        // With the centred place at (100, 100) taken, the next try is (126, 126). Once the outer
        // rectangle leaves the room, the search restarts at the centred place, shifted 13 pixels
        // right on odd attempts. After 32 attempts the last place is used even if it is taken.
        place += QPoint(cascadeStep, cascadeStep);
        if (!available.contains(QRect(place, outer)))
            place = centred + QPoint(cascadeStep / 2 * (attempt % 2), 0);
    }
    return place;
}

// Returning true keeps the event from the window; false lets it be handled as usual.
bool Scene::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWidget *>(watched);
    if (!window || !window->isWindow())
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        m_activation.removeAll(window);
        m_activation.prepend(window);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Framed by the window manager: fitted once more, with its frame, when the window
        // manager is done moving it.
        if (m_awaitingFrame.contains(window) && !WindowFrames::current().frameOf(window).isNull()) {
            // Removed before fitting, because the fit itself moves or resizes the window and would
            // otherwise lead back here.
            m_awaitingFrame.removeAll(window);
            QTimer::singleShot(0, window, [window] { fitWithinScreen(window); });
        }
        break;
    case QEvent::Close:
        // Ignoring the event tells Qt that the close was refused, so the window is neither hidden
        // nor deleted.
        if (m_shouldClose && !m_shouldClose(window)) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // The filter sits on the window alone, so presses accepted by a control inside do not get
        // here. If the platform cannot start a system move, the press goes on to the window.
        if (m_movableByBackground) {
            auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton && window->windowHandle() &&
                window->windowHandle()->startSystemMove())
                return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// ---- WindowRegistry ---------------------------------------------------------------------------

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent)
{
    // Before the first window shows, so that readers find the windows as Accessibility.h says.
    installAccessibility();
}

WindowRegistry::~WindowRegistry()
{
    // Windows outlive nothing they were opened from: close what is still open.
    for (Scene *scene : m_scenes) {
        // Deleted directly, so no close event is sent and `m_shouldClose` is not asked. The scenes
        // are children of the registry and still alive here, so their lists are updated as the
        // windows go.
        for (QWidget *window : scene->windows())
            delete window;
    }
}

QString WindowRegistry::settingsId()
{
    return QStringLiteral("settings");
}

Scene &WindowRegistry::addScene(const QString &id, Scene::Kind kind, QMetaType valueType,
                                Scene::Factory factory)
{
    // The new factory is dropped, and setters chained on the result change the first scene.
    if (Scene *existing = scene(id)) {
        qCWarning(lcUi).noquote().nospace()
            << "The scene \"" << id << "\" is declared twice; the first one stays";
        return *existing;
    }
    auto *scene = new Scene(id, kind, valueType, std::move(factory), this);
    m_scenes.push_back(scene);
    return *scene;
}

Scene &WindowRegistry::addWindowGroup(const QString &id, std::function<QWidget *()> content)
{
    // The invalid type makes `Scene::open` refuse any valid value for this group.
    return addScene(id, Scene::Kind::Group, QMetaType(),
                    [content = std::move(content)](const QVariant &) { return content(); });
}

Scene &WindowRegistry::addWindow(const QString &id, std::function<QWidget *()> content)
{
    return addScene(id, Scene::Kind::Single, QMetaType(),
                    [content = std::move(content)](const QVariant &) { return content(); });
}

Scene &WindowRegistry::addSettings(std::function<QWidget *()> content)
{
    return addWindow(settingsId(), std::move(content));
}

Scene *WindowRegistry::scene(const QString &id) const
{
    for (Scene *scene : m_scenes) {
        if (scene->id() == id)
            return scene;
    }
    return nullptr;
}

QList<Scene *> WindowRegistry::scenes() const
{
    return QList<Scene *>(m_scenes.begin(), m_scenes.end());
}

QWidget *WindowRegistry::openWindow(const QString &id)
{
    Scene *target = scene(id);
    if (!target) {
        qCWarning(lcUi).noquote().nospace() << "No scene \"" << id << "\" to open a window of";
        return nullptr;
    }
    return target->open();
}

QWidget *WindowRegistry::openWindow(const QString &id, const QVariant &value)
{
    Scene *target = scene(id);
    if (!target) {
        qCWarning(lcUi).noquote().nospace() << "No scene \"" << id << "\" to open a window of";
        return nullptr;
    }
    return target->open(value);
}

QWidget *WindowRegistry::openWindow(const QVariant &value)
{
    // Declaration order decides between groups of the same type. An invalid value matches none and
    // ends in the warning.
    for (Scene *scene : m_scenes) {
        if (scene->kind() == Scene::Kind::Group && value.isValid() &&
            scene->valueType() == value.metaType())
            return scene->open(value);
    }
    qCWarning(lcUi) << "No window group takes values of type"
                    << (value.isValid() ? value.metaType().name() : "none");
    return nullptr;
}

QWidget *WindowRegistry::openSettings()
{
    return openWindow(settingsId());
}

void WindowRegistry::launch()
{
    bool firstGroup = true;
    for (Scene *scene : m_scenes) {
        const bool group = scene->kind() == Scene::Kind::Group;
        const bool atLaunch =
            scene->defaultVisibility() == Visibility::Visible ||
            (scene->defaultVisibility() == Visibility::Automatic && group && firstGroup);
        // Any group uses up the first place, whatever its visibility: after a hidden first group,
        // an automatic second one stays closed.
        if (group)
            firstGroup = false;
        if (atLaunch)
            scene->open();
    }
}

WindowRegistry *WindowRegistry::of(const QWidget *widget)
{
    return Environment::value<WindowRegistryKey>(widget).data();
}

} // namespace platform::ui
