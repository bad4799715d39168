#include "platform/ui/Accessibility.h"

#include "platform/ui/KeyPresses.h"

#include "platform/ui/TableAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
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

/// A frame: a separator while it is drawn as a line, otherwise a grouping of what it holds (named
/// where it has a name). Qt makes every frame a border, which AT-SPI serves as a "frame": the
/// role of a window.
class FrameAccessible final : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::Role role() const override
    {
        const QFrame::Shape shape = static_cast<const QFrame *>(widget())->frameShape();
        return shape == QFrame::HLine || shape == QFrame::VLine ? QAccessible::Separator
                                                                : QAccessible::Grouping;
    }
};

QAccessibleInterface *accessibilityFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("platform::ui::MenuButton"))
        return new MenuButtonAccessible(static_cast<QToolButton *>(widget));
    if (className == QLatin1String("QTableView"))
        return makeTableAccessible(static_cast<QTableView *>(widget));
    if (className == QLatin1String("QSplitterHandle"))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (className == QLatin1String("QFrame"))
        return new FrameAccessible(widget);
    // Reached only by widgets that no more specific interface claimed.
    if (className == QLatin1String("QWidget"))
        return new PlainWidgetAccessible(widget);
    return nullptr;
}

} // namespace

void installKeyboardContextMenu()
{
    // Shift+F10 becomes the context menu event the Menu key makes: sent to the focused widget
    // (of the open popup, if any), at the place its text cursor or current item stands.
    static QPointer<QObject> filter;
    if (filter)
        return;
    filter = onEveryKeyPress([](QWidget *watched, const QKeyEvent *key) {
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        QWidget *target = QApplication::activePopupWidget();
        if (target && target->focusWidget())
            target = target->focusWidget();
        if (!target)
            target = QApplication::focusWidget();
        if (!target)
            target = watched;
        if (!target->isEnabled())
            return false;
        const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at),
                               key->modifiers());
        QApplication::sendEvent(target, &menu);
        return true;
    });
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
