#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitterHandle>
#include <QTableView>
#include <QToolButton>

namespace platform::ui {

namespace {

QString withoutMnemonic(QString text)
{
    // "&&" stands for "&"; a single "&" marks the mnemonic.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&')
            text.remove(i, 1);
    }
    return text;
}

/// A tool button whose menu pops up at once. Both of its actions open the menu, after the
/// current event: the menu runs its own event loop, which must not hold up the reader's call.
class MenuButtonAccessible final : public QAccessibleWidget
{
public:
    explicit MenuButtonAccessible(QToolButton *button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QToolButton *b = button();
        if (!b->accessibleName().isEmpty())
            return b->accessibleName();
        if (const QString shown = withoutMnemonic(b->text()); !shown.isEmpty())
            return shown;
        return b->toolTip();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction() && actionName != showMenuAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        if (!widget()->isEnabled())
            return;
        const QPointer<QToolButton> target = button();
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (target && target->isEnabled() && target->isVisible() && target->menu())
                    target->showMenu();
            },
            Qt::QueuedConnection);
    }

private:
    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }
};

/// Qt's own table: gives it out unchanged, but for the corner above the row headers. Qt lists that
/// corner among the table's children, nameless and showing, also when the row headers are hidden
/// (as a list's are); here it is hidden whenever they are.
class TableCorner final : public QAccessibleInterface
{
public:
    explicit TableCorner(QTableView *view) : m_view(view) {}

    bool isValid() const override { return m_view; }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Pane; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_view || m_view->verticalHeader()->isHidden();
        return s;
    }

private:
    QPointer<QTableView> m_view;
};

class TableAccessible final : public QAccessibleInterface, public QAccessibleTableInterface
{
public:
    TableAccessible(QTableView *view, QAccessibleInterface *qt) : m_view(view), m_qt(qt) {}
    ~TableAccessible() override
    {
        if (m_cornerId)
            QAccessible::deleteAccessibleInterface(m_cornerId);
        // Qt's table stays in the accessibility cache under its own number; it goes with us.
        QAccessible::deleteAccessibleInterface(m_qtId);
    }

    void setQtId(QAccessible::Id id) { m_qtId = id; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return m_qt->interface_cast(type);
    }
    bool isValid() const override { return m_view && m_qt->isValid(); }
    QObject *object() const override { return m_view; }
    QWindow *window() const override { return m_qt->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return m_qt->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_qt->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_qt->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_qt->parent(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0 && hasCorner()) {
            if (QAccessibleInterface *corner = QAccessible::accessibleInterface(m_cornerId))
                return corner;
            auto *corner = new TableCorner(m_view);
            m_cornerId = QAccessible::registerAccessibleInterface(corner);
            return corner;
        }
        return m_qt->child(index);
    }
    int childCount() const override { return m_qt->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && m_cornerId && child == QAccessible::accessibleInterface(m_cornerId))
            return 0;
        return m_qt->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_qt->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_qt->setText(t, text); }
    QRect rect() const override { return m_qt->rect(); }
    QAccessible::Role role() const override { return m_qt->role(); }
    QAccessible::State state() const override { return m_qt->state(); }
    QColor foregroundColor() const override { return m_qt->foregroundColor(); }
    QColor backgroundColor() const override { return m_qt->backgroundColor(); }

    // The table itself is Qt's.
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        return table()->cellAt(row, column);
    }
    QAccessibleInterface *caption() const override { return table()->caption(); }
    QAccessibleInterface *summary() const override { return table()->summary(); }
    QString columnDescription(int column) const override
    {
        return table()->columnDescription(column);
    }
    QString rowDescription(int row) const override { return table()->rowDescription(row); }
    int columnCount() const override { return table()->columnCount(); }
    int rowCount() const override { return table()->rowCount(); }
    int selectedCellCount() const override { return table()->selectedCellCount(); }
    int selectedColumnCount() const override { return table()->selectedColumnCount(); }
    int selectedRowCount() const override { return table()->selectedRowCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        return table()->selectedCells();
    }
    QList<int> selectedColumns() const override { return table()->selectedColumns(); }
    QList<int> selectedRows() const override { return table()->selectedRows(); }
    bool isColumnSelected(int column) const override { return table()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return table()->isRowSelected(row); }
    bool selectRow(int row) override { return table()->selectRow(row); }
    bool selectColumn(int column) override { return table()->selectColumn(column); }
    bool unselectRow(int row) override { return table()->unselectRow(row); }
    bool unselectColumn(int column) override { return table()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        table()->modelChange(event);
    }

private:
    // Qt counts the corner as the first child while the table has both headers.
    bool hasCorner() const
    {
        return m_view && m_view->verticalHeader() && m_view->horizontalHeader();
    }
    QAccessibleTableInterface *table() const { return m_qt->tableInterface(); }

    QPointer<QTableView> m_view;
    QAccessibleInterface *m_qt;
    QAccessible::Id m_qtId = 0;
    mutable QAccessible::Id m_cornerId = 0;
};

bool g_makingQtTable = false;

/// Qt's interface for `view`, made by Qt's own factory; it stays in the cache until ours goes.
QAccessibleInterface *wrappedTable(QTableView *view)
{
    g_makingQtTable = true;
    QAccessibleInterface *qt = QAccessible::queryAccessibleInterface(view);
    g_makingQtTable = false;
    if (!qt || !qt->tableInterface())
        return nullptr;
    auto *table = new TableAccessible(view, qt);
    table->setQtId(QAccessible::uniqueId(qt));
    return table;
}

/// A plain widget: a frame (a dialog for a dialog) named by its title while it is a window, a
/// filler as Qt makes it otherwise. The role follows the widget, which may be made a window or put
/// in one after a reader first asked for it.
class PlainWidgetAccessible final : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::Role role() const override
    {
        const QWidget *w = widget();
        const Qt::WindowType type = w->windowType();
        if (!w->isWindow() || (type != Qt::Window && type != Qt::Dialog))
            return QAccessible::Client;
        return qobject_cast<const QDialog *>(w) || type == Qt::Dialog ? QAccessible::Dialog
                                                                      : QAccessible::Window;
    }
};

/// A frame: a separator while it is drawn as a line, a border as Qt makes it otherwise.
class FrameAccessible final : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::Role role() const override
    {
        const QFrame::Shape shape = static_cast<const QFrame *>(widget())->frameShape();
        return shape == QFrame::HLine || shape == QFrame::VLine ? QAccessible::Separator
                                                                : QAccessible::Border;
    }
};

QAccessibleInterface *accessibilityFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("platform::ui::MenuButton"))
        return new MenuButtonAccessible(static_cast<QToolButton *>(widget));
    if (className == QLatin1String("QTableView") && !g_makingQtTable)
        return wrappedTable(static_cast<QTableView *>(widget));
    if (className == QLatin1String("QSplitterHandle"))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (className == QLatin1String("QFrame"))
        return new FrameAccessible(widget);
    // Reached only by widgets that no more specific interface claimed.
    if (className == QLatin1String("QWidget"))
        return new PlainWidgetAccessible(widget);
    return nullptr;
}

/// Turns Shift+F10 into the context menu event the Menu key makes: sent to the focused widget (of
/// the open popup, if any), at the place its text cursor or current item stands.
class KeyboardContextMenu final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        QWidget *target = QApplication::activePopupWidget();
        if (target && target->focusWidget())
            target = target->focusWidget();
        if (!target)
            target = QApplication::focusWidget();
        if (!target)
            target = static_cast<QWidget *>(watched);
        if (!target->isEnabled())
            return false;
        const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at),
                               key->modifiers());
        QApplication::sendEvent(target, &menu);
        return true;
    }
};

} // namespace

void installKeyboardContextMenu()
{
    static QPointer<KeyboardContextMenu> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new KeyboardContextMenu(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&accessibilityFactory);
}

void nameClearButton(QWidget *field)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    if (!edit)
        return;
    const QString name = QCoreApplication::translate("platform::ui::Accessibility", "Clear");
    for (QToolButton *button : edit->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        const QAction *action = button->defaultAction();
        if (action && action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            button->setAccessibleName(name);
            button->setToolTip(name);
        }
    }
}

} // namespace platform::ui
