#include "text/editor/EdCompletion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace editor {

EdCompletionWindow::EdCompletionWindow(QWidget *content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("EdCompletionWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
    setMinimumSize(MinimumSize);
    resize(DefaultSize);
}

void EdCompletionWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

EdCompletionWindowController::EdCompletionWindowController(
    EdCompletionViewControllerProtocol *viewController)
    : m_viewController(viewController)
{
    // The window owns the list's widget from here on, and this controller owns the window.
    m_viewControllerWidget = viewController ? viewController->widget() : nullptr;
    m_window = new EdCompletionWindow(m_viewControllerWidget);
    if (m_viewControllerWidget)
        viewController->setDelegate(this);
}

EdCompletionWindowController::~EdCompletionWindowController()
{
    stopWatching();
    if (EdCompletionViewControllerProtocol *list = viewController())
        list->setDelegate(nullptr);
    delete m_window.data();
}

EdCompletionWindowDelegate *EdCompletionWindowController::delegate() const
{
    return m_delegateLifetime.expired() ? nullptr : m_delegate;
}

void EdCompletionWindowController::setDelegate(EdCompletionWindowDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateLifetime = delegate ? delegate->lifetime() : std::weak_ptr<void>();
}

bool EdCompletionWindowController::isVisible() const
{
    return m_window && m_window->isVisible();
}

void EdCompletionWindowController::show(const EdCompletionItems &items, QWidget *parentWindow,
                                        QPoint topLeft, QWidget *owner)
{
    EdCompletionViewControllerProtocol *list = viewController();
    if (!m_window || !list)
        return;
    if (!isVisible()) {
        // Above its parent window, and watching it: the keys pressed there, and its leaving.
        // The window stays this controller's: the parent window only carries it.
        if (parentWindow) {
            m_window->winId();
            parentWindow->winId();
            m_window->windowHandle()->setTransientParent(parentWindow->windowHandle());
        }
        stopWatching();
        m_parentWindow = parentWindow;
        m_owner = owner;
        qApp->installEventFilter(this);
        m_watching = true;
    }
    list->setItems(items);
    m_window->move(topLeft);
    m_window->show();
}

void EdCompletionWindowController::close()
{
    if (!isVisible())
        return;
    stopWatching();
    m_window->hide();
    cleanUp();
}

void EdCompletionWindowController::cleanUp()
{
    if (EdCompletionViewControllerProtocol *list = viewController())
        list->setItems({});
}

void EdCompletionWindowController::stopWatching()
{
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
    m_watching = false;
    m_parentWindow.clear();
    m_owner.clear();
    m_keyText.clear();
}

void EdCompletionWindowController::completionViewController(
    EdCompletionViewControllerProtocol *, const std::shared_ptr<EdCompletionItem> &item,
    EdTextMovement movement)
{
    if (EdCompletionWindowDelegate *d = delegate())
        d->completionWindowController(this, item, movement);
}

void EdCompletionWindowController::completionViewControllerCancel(
    EdCompletionViewControllerProtocol *)
{
    if (EdCompletionWindowDelegate *d = delegate())
        d->completionWindowControllerCancel(this);
}

bool EdCompletionWindowController::eventFilter(QObject *watched, QEvent *event)
{
    EdCompletionViewControllerProtocol *list = viewController();
    if (!m_watching || !list)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate && watched == m_parentWindow) {
        // The user went to another window: the popup goes, without cancelling anything.
        close();
        return false;
    }
    if (type == QEvent::FocusOut && m_owner && watched == m_owner &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason) {
        // The user went to another widget of the window: the popup's keys would be that
        // widget's, so it goes, as Escape takes it.
        completionViewControllerCancel(list);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !m_parentWindow || widget->window() != m_parentWindow)
        return false;
    // Keys pressed in another widget of the window are that widget's.
    if (m_owner && widget != m_owner && !m_owner->isAncestorOf(widget))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool listKey =
        key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier
            ? (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
               key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
               key->key() == Qt::Key_Tab || key->key() == Qt::Key_Escape)
            : false;
    if (type == QEvent::ShortcutOverride) {
        // These keys are the list's while it shows, whatever shortcut they have elsewhere.
        if (listKey) {
            key->accept();
            return true;
        }
        return false;
    }
    if (listKey && list->handleKeyPress(key))
        return true;
    // Every other key goes on to the text view; the popup learns what is being typed, so that
    // a selection moved by typing does not close it.
    m_keyText = key->text();
    QMetaObject::invokeMethod(
        this, [this] { m_keyText.clear(); }, Qt::QueuedConnection);
    return false;
}

} // namespace editor
