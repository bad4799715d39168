#pragma once

// Walks what assistive technology finds in a window through QAccessible, the interface the AT-SPI
// bridge serves to screen readers.

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace accessibletree {

/// Whether a reader shows the node: neither it nor any node above it is invisible.
inline bool isShowing(QAccessibleInterface *node)
{
    for (QAccessibleInterface *at = node; at; at = at->parent()) {
        if (at->state().invisible)
            return false;
        if (at->object() && at->object()->isWidgetType() &&
            static_cast<QWidget *>(at->object())->isWindow())
            break;
    }
    return true;
}

/// Every node under `root` that shows, depth first.
inline QList<QAccessibleInterface *> showingNodes(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> nodes;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (!node || node->state().invisible)
            return;
        nodes.append(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(root);
    return nodes;
}

inline QList<QAccessibleInterface *> showingNodes(QWidget *window)
{
    return showingNodes(QAccessible::queryAccessibleInterface(window));
}

/// The roles a user operates or reads one by one, which must say what they are.
inline bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ListItem:
    case QAccessible::ColumnHeader:
    case QAccessible::Graphic:
    case QAccessible::Indicator:
    case QAccessible::ToolBar:
    case QAccessible::Window:
    case QAccessible::Dialog:
    case QAccessible::Separator:
    case QAccessible::Pane:
    case QAccessible::Notification:
    case QAccessible::StaticText:
    // A border shows on AT-SPI as a frame, a window's role, which must say what it is.
    case QAccessible::Border:
        return true;
    default:
        return false;
    }
}

/// A line that says which node it is: its role, its name and its widget's class.
inline QString describe(QAccessibleInterface *node)
{
    const QObject *object = node->object();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::number(int(node->role()), 16), node->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("-"));
}

/// The showing controls under `root` that have no name, described. Separators drawn as plain
/// lines and menus' own separators are lines, not controls.
inline QStringList unnamedControls(QWidget *window)
{
    QStringList unnamed;
    for (QAccessibleInterface *node : showingNodes(window)) {
        if (!isControl(node->role()) || !node->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        if (node->role() == QAccessible::Separator && !node->state().focusable &&
            !(node->object() && node->object()->inherits("QSplitterHandle")))
            continue;
        unnamed.append(describe(node));
    }
    return unnamed;
}

/// The first showing node under `window` with `name` (and `role`, unless NoRole).
inline QAccessibleInterface *find(QWidget *window, const QString &name,
                                  QAccessible::Role role = QAccessible::NoRole)
{
    for (QAccessibleInterface *node : showingNodes(window)) {
        if (node->text(QAccessible::Name) == name &&
            (role == QAccessible::NoRole || node->role() == role))
            return node;
    }
    return nullptr;
}

} // namespace accessibletree
