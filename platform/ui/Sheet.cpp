#include "platform/ui/Sheet.h"

#include "platform/ui/UiLogging.h"
#include "platform/ui/WindowFrames.h"

#include <private/qguiapplication_p.h>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <qpa/qwindowsysteminterface_p.h>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace platform::ui {

namespace {

// The application closes every window when it quits and gives up quitting when one refuses. A
// sheet that the user may not dismiss must not keep the application from quitting, so it learns
// of the quit request here: the flag is up while the application closes its windows, and down
// again from the next turn of the event loop (quitting may have been refused by another window).
class QuitWatcher final : public QObject
{
public:
    using QObject::QObject;

    static bool isQuitting() { return s_quitting; }

    static void install()
    {
        static QPointer<QuitWatcher> watcher;
        if (watcher || !QCoreApplication::instance())
            return;
        watcher = new QuitWatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            s_quitting = true;
            QTimer::singleShot(0, this, [] { s_quitting = false; });
        }
        return false;
    }

private:
    static inline bool s_quitting = false;
};

// The window manager's close button of a window under a sheet: the window system asks the window
// to close, and Qt drops the request, as it drops all input to a window that a modal window
// blocks. Here closing such a window closes its sheet, then the window, as a close() would; a
// sheet that the user may not dismiss keeps its window, as it keeps itself.
class CloseUnderSheet final : public QWindowSystemEventHandler
{
public:
    static void install()
    {
        static CloseUnderSheet handler;
        if (QWindowSystemInterfacePrivate::eventHandler != &handler)
            QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&handler);
    }

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event) override
    {
        if (event->type == QWindowSystemInterfacePrivate::Close) {
            auto *close = static_cast<QWindowSystemInterfacePrivate::CloseEvent *>(event);
            if (QWidget *window = blockedBySheet(close->window)) {
                closeWithItsSheets(window);
                return true;
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }

private:
    /// Whether the modal `modal` blocks `window`: an application-modal one blocks every other
    /// window, a window-modal one the windows it stands over.
    static bool blocks(const QWidget *modal, QWindow *window)
    {
        QWindow *handle = modal->windowHandle();
        if (!handle || !modal->isVisible() || handle == window)
            return false;
        if (handle->modality() == Qt::ApplicationModal)
            return !handle->isAncestorOf(window, QWindow::IncludeTransients);
        if (handle->modality() != Qt::WindowModal)
            return false;
        for (QWindow *over = handle; over;
             over = over->parent() ? over->parent() : over->transientParent()) {
            if (over == window)
                return true;
        }
        return false;
    }

    /// The widget window of `window` when sheets of its own are all that block it. Another
    /// window's sheet blocks only that window; an alert over the sheet blocks this one too.
    static QWidget *blockedBySheet(QWindow *window)
    {
        if (!window || !QGuiApplicationPrivate::instance()->isWindowBlocked(window))
            return nullptr;
        QWidget *widget = nullptr;
        for (QWidget *topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->windowHandle() == window) {
                widget = topLevel;
                break;
            }
        }
        if (!widget)
            return nullptr;
        bool bySheet = false;
        for (QWidget *topLevel : QApplication::topLevelWidgets()) {
            if (topLevel == widget || !blocks(topLevel, window))
                continue;
            auto *sheet = qobject_cast<Sheet *>(topLevel);
            if (!sheet || sheet->parentWidget() != widget)
                return nullptr;
            bySheet = true;
        }
        return bySheet ? widget : nullptr;
    }

    static void closeWithItsSheets(QWidget *window)
    {
        QPointer<QWidget> alive = window;
        for (Sheet *sheet : window->findChildren<Sheet *>(Qt::FindDirectChildrenOnly)) {
            if (!sheet->isVisible())
                continue;
            if (sheet->isInteractiveDismissDisabled())
                return;
            sheet->reject();
        }
        if (alive && !QGuiApplicationPrivate::instance()->isWindowBlocked(alive->windowHandle()))
            alive->close();
    }
};

// The layout of a sheet. A box layout's minimum size leaves wrapped text a single line (a label
// that wraps is told its height only for a width), so a sheet given no more than it would clip
// its paragraphs and the buttons under them. Here the minimum height is what the content needs
// at the minimum width, where it needs the most, as far as the sheet's screen has room.
class SheetLayout final : public QVBoxLayout
{
public:
    explicit SheetLayout(Sheet *sheet) : QVBoxLayout(sheet), m_sheet(sheet) {}

    QSize minimumSize() const override
    {
        QSize size = QVBoxLayout::minimumSize();
        if (hasHeightForWidth()) {
            const int needed =
                std::min(heightForWidth(size.width()),
                         m_sheet->availableSize().height() - contentsMarginsOfSheet());
            size.setHeight(std::max(size.height(), needed));
        }
        return size;
    }

private:
    // What the sheet adds around its layout (QLayout::totalMinimumSize adds it).
    int contentsMarginsOfSheet() const
    {
        const QMargins margins = m_sheet->contentsMargins();
        return margins.top() + margins.bottom();
    }

    Sheet *m_sheet;
};

} // namespace

Sheet::Sheet(QWidget *host, QWidget *content) : QDialog(host ? host->window() : nullptr)
{
    QuitWatcher::install();
    CloseUnderSheet::install();
    setWindowModality(Qt::WindowModal);
    // A sheet belongs to its window: it has no title of its own to show.
    setWindowTitle(parentWidget() ? parentWidget()->windowTitle() : QString());
    auto *layout = new SheetLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    if (content)
        setContent(content);
}

void Sheet::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        layout()->addWidget(content);
        // Readers name the sheet by what it is about, not by the window under it.
        if (!content->accessibleName().isEmpty())
            setAccessibleName(content->accessibleName());
    }
}

void Sheet::present()
{
    open();
}

QSize Sheet::availableSize() const
{
    const QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *screen = isVisible() || !host ? this->screen() : host->screen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QMargins frame = WindowFrames::current().frameOf(this);
    if (frame.isNull() && host)
        frame = WindowFrames::current().frameOf(host);
    return screen->availableGeometry().size() -
           QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void Sheet::dismiss()
{
    if (!isVisible())
        return;
    m_dismissing = true;
    done(Rejected);
    m_dismissing = false;
}

void Sheet::reject()
{
    // Escape and the close button arrive here; a sheet that the user may not dismiss stays, unless
    // the application is quitting.
    if (m_dismissDisabled && !m_dismissing && !QuitWatcher::isQuitting())
        return;
    QDialog::reject();
}

void Sheet::done(int result)
{
    const bool wasVisible = isVisible();
    QDialog::done(result);
    if (wasVisible && !isVisible())
        Q_EMIT dismissed();
}

void Sheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The window system may tell a size smaller than the minimum: a window manager's late notice
    // of the size the window had before it was sized (openbox under load sends one). The sheet
    // asks for its minimum again, once for each such size: a window system that insists on one
    // (a screen too small for the sheet) keeps it.
    if (!event->spontaneous()) {
        // Grown or fitted by the application: it stays within its screen.
        keepWithinScreen();
        return;
    }
    const QSize minimum = size().expandedTo(minimumSize());
    if (minimum == size()) {
        m_toldTooSmall = QSize();
        return;
    }
    if (m_toldTooSmall == size())
        return;
    m_toldTooSmall = size();
    resize(minimum);
}

void Sheet::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // The window manager frames the sheet a moment after it shows, and moves it into its frame:
    // placed before that, the frame's bottom edge may hang below the screen.
    if (!m_fittedInFrame && !WindowFrames::current().frameOf(this).isNull()) {
        m_fittedInFrame = true;
        keepWithinScreen();
    }
}

void Sheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_fittedInFrame = false;
    keepWithinScreen();
}

void Sheet::keepWithinScreen()
{
    if (m_fitPending || !isVisible())
        return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        // The room may have changed with the frame: the minimum size follows it first.
        if (QLayout *sheetLayout = layout()) {
            sheetLayout->invalidate();
            sheetLayout->activate();
        }
        fitWithinScreen(this);
    });
}

Sheet *Sheet::enclosing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<Sheet *>(const_cast<QWidget *>(w)))
            return sheet;
    }
    return nullptr;
}

void Sheet::dismiss(const QWidget *widget)
{
    if (Sheet *sheet = enclosing(widget)) {
        sheet->dismiss();
        return;
    }
    if (widget && widget->window())
        widget->window()->close();
}

namespace {

// Keeps one sheet in step with its presentation flag, for as long as the host lives.
class SheetPresenter final : public QObject
{
public:
    SheetPresenter(QWidget *host, Binding<bool> isPresented, std::function<QWidget *()> content,
                   bool dismissDisabled, std::function<void()> onDismiss)
        : QObject(host), m_host(host), m_isPresented(std::move(isPresented)),
          m_content(std::move(content)), m_dismissDisabled(dismissDisabled),
          m_onDismiss(std::move(onDismiss))
    {
        m_isPresented.onChange(this, [this](bool presented) { follow(presented); });
        host->window()->installEventFilter(this);
        if (m_isPresented.get())
            follow(true);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host->window() && event->type() == QEvent::Show && m_waitingForHost)
            follow(m_isPresented.get());
        return false;
    }

private:
    void follow(bool presented)
    {
        if (!presented) {
            m_waitingForHost = false;
            if (m_sheet)
                m_sheet->dismiss();
            return;
        }
        if (m_sheet)
            return;
        if (!m_host->window()->isVisible()) {
            m_waitingForHost = true;
            return;
        }
        m_waitingForHost = false;
        auto *sheet = new Sheet(m_host, m_content());
        sheet->setInteractiveDismissDisabled(m_dismissDisabled);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet = sheet;
        connect(sheet, &Sheet::dismissed, this, [this, sheet] {
            if (m_sheet == sheet)
                m_sheet = nullptr;
            if (m_isPresented.get())
                m_isPresented.set(false);
            if (m_onDismiss)
                m_onDismiss();
        });
        sheet->present();
    }

    QWidget *m_host;
    Binding<bool> m_isPresented;
    std::function<QWidget *()> m_content;
    bool m_dismissDisabled;
    std::function<void()> m_onDismiss;
    QPointer<Sheet> m_sheet;
    bool m_waitingForHost = false;
};

} // namespace

void Sheet::bind(QWidget *host, Binding<bool> isPresented, std::function<QWidget *()> content,
                 bool interactiveDismissDisabled, std::function<void()> onDismiss)
{
    Q_ASSERT(host);
    new SheetPresenter(host, std::move(isPresented), std::move(content), interactiveDismissDisabled,
                       std::move(onDismiss));
}

} // namespace platform::ui
