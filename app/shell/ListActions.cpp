/*
 * Builds a bar of fixed height from a configuration and draws its background and outline by hand.
 * The constructor creates the child widgets, then passes the configured flags through the same
 * setters that callers use later, so stored state and widgets agree from the start. The edge is
 * drawn in one of two ways: painting outlines the whole bar when a border is set, otherwise a thin
 * child line runs along the top.
 */
#include "app/shell/ListActions.h"

#include "platform/ui/Symbols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace quorvane::shell {

namespace {

QFrame *verticalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    // With a bar height of 32 this gives 20 pixels, so the line stops short of the bar's edges.
    line->setFixedHeight(ListActions::height - 12);
    return line;
}

} // namespace

ListActions::ListActions(Configuration configuration, QWidget *parent)
    : QWidget(parent), m_configuration(std::move(configuration))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    const int inset = m_configuration.border ? 1 : 0;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);

    m_add = makeButton(m_configuration.addButtonTitle, QStringLiteral("plus"),
                       m_configuration.addAction);
    m_remove = makeButton(m_configuration.removeButtonTitle, QStringLiteral("minus"),
                          m_configuration.removeAction);
    layout->addWidget(m_add);
    layout->addWidget(verticalDivider(this));
    layout->addWidget(m_remove);
    if (QMenu *menu = m_configuration.moreActions) {
        layout->addWidget(verticalDivider(this));
        m_more = new QToolButton(this);
        m_more->setIcon(platform::ui::Symbols::icon(QStringLiteral("ellipsis.circle")));
        m_more->setToolTip(tr("More"));
        m_more->setAccessibleName(tr("More"));
        m_more->setAutoRaise(true);
        m_more->setPopupMode(QToolButton::InstantPopup);
        m_more->setContentsMargins(6, 0, 6, 0);
        // QToolButton::setMenu does not take ownership, so the menu is made a child of the button
        // and dies with it. The flags are passed again because reparenting without them would
        // strip the popup window type.
        menu->setParent(m_more, menu->windowFlags());
        m_more->setMenu(menu);
        layout->addSpacing(6);
        layout->addWidget(m_more);
        layout->addSpacing(6);
    }
    layout->addStretch();

    // This line is kept out of the layout; resizeEvent gives it its place and width.
    m_topDivider = new QFrame(this);
    m_topDivider->setFrameShape(QFrame::HLine);
    m_topDivider->setFrameShadow(QFrame::Plain);
    m_topDivider->setForegroundRole(QPalette::Mid);
    m_topDivider->setFixedHeight(1);
    m_topDivider->setVisible(!m_configuration.border);

    setAddButtonDisabled(m_configuration.addButtonDisabled);
    setRemoveButtonDisabled(m_configuration.removeButtonDisabled);
    setMoreActionsDisabled(m_configuration.moreActionsDisabled);
}

QToolButton *ListActions::makeButton(const QString &title, const QString &symbol,
                                     const std::function<void()> &action)
{
    auto *button = new QToolButton(this);
    button->setIcon(platform::ui::Symbols::icon(symbol));
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(height, height);
    button->setFocusPolicy(Qt::TabFocus);
    // The callback is copied into the connection, and an empty one is never connected, since
    // calling an empty std::function throws.
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    return button;
}

void ListActions::setAddButtonDisabled(bool disabled)
{
    m_configuration.addButtonDisabled = disabled;
    m_add->setEnabled(!disabled);
}

void ListActions::setRemoveButtonDisabled(bool disabled)
{
    m_configuration.removeButtonDisabled = disabled;
    m_remove->setEnabled(!disabled);
}

void ListActions::setMoreActionsDisabled(bool disabled)
{
    m_configuration.moreActionsDisabled = disabled;
    // Without a menu there is no button, and only the flag is kept.
    if (m_more)
        m_more->setEnabled(!disabled);
}

void ListActions::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_topDivider->setGeometry(0, 0, width(), 1);
    // Raised so that sibling buttons reaching the top edge do not cover the line.
    m_topDivider->raise();
}

void ListActions::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Window);
    painter.fillRect(rect(), fill);
    if (m_configuration.border) {
        painter.setPen(palette().color(QPalette::Mid));
        // A one-pixel outline extends one pixel past the rectangle's width and height. For a bar
        // 200 by 32, drawing 199 by 31 keeps the right and bottom edges visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace quorvane::shell
