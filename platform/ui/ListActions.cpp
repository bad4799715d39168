/*
 * Builds and paints the editing bar: fixed-size symbol buttons parted by thin lines, with a
 * stretch after them that holds them at the leading edge. The constructor reads the configuration
 * once and connects its actions; the setters later change only the enabled states. Height, margins
 * and painting all depend on m_border, so they must change together.
 */
#include "platform/ui/ListActions.h"

#include "platform/ui/MenuButton.h"
#include "platform/ui/Symbols.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace platform::ui {

namespace {

constexpr int barHeight = 32;
constexpr int dividerInset = 6;

/// A thin vertical line between the bar's buttons, inset from the bar's top and bottom.
class BarDivider final : public QWidget
{
public:
    explicit BarDivider(QWidget *parent) : QWidget(parent)
    {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, dividerInset, 1, height() - 2 * dividerInset),
                         palette().color(QPalette::Mid));
    }
};

} // namespace

ListActionButton::ListActionButton(const QString &title, const QString &symbol, QWidget *parent)
    : QToolButton(parent)
{
    setIcon(Symbols::icon(symbol));
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the button, but a click leaves the keyboard focus where it was, for example in
    // the list.
    setFocusPolicy(Qt::TabFocus);
}

void ListActionButton::paintEvent(QPaintEvent *)
{
    // Only the symbol, dimmed like secondary text, brighter on hover; no pressed look. The focus
    // ring stays, so the bar can be used from the keyboard.
    QStylePainter painter(this);
    const QIcon::Mode mode = !isEnabled()   ? QIcon::Disabled
                             : underMouse() ? QIcon::Active
                                            : QIcon::Normal;
    // A disabled button stays at full opacity because the icon's Disabled mode already sets its
    // look; dimming it here as well would fade it twice.
    painter.setOpacity(isEnabled() ? (underMouse() ? 1.0 : 0.75) : 1.0);
    const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatioF(), mode);
    // The pixmap is sized in device pixels. At a ratio of 2 a 16-pixel icon comes as 32, and its
    // logical size brings it back to 16 for centring.
    const QSize logical = pixmap.deviceIndependentSize().toSize();
    painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, logical, rect()),
                       pixmap);
    painter.setOpacity(1.0);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

ListActions::ListActions(const Configuration &configuration, QWidget *parent)
    : QWidget(parent), m_border(configuration.border)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Leaves the buttons their 32 pixels: the frame adds one above and one below (34), the top
    // line only one (33).
    setMaximumHeight(barHeight + (m_border ? 2 : 1));

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    // The frame (or the top line) takes a pixel of its own.
    const int edge = m_border ? 1 : 0;
    layout->setContentsMargins(edge, 1, edge, edge);
    layout->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);

    m_add = new ListActionButton(configuration.addButtonTitle, QStringLiteral("plus"), this);
    m_add->setDisabled(configuration.addButtonDisabled);
    // Calling an empty std::function throws, so a missing action leaves the button unconnected.
    // The lambda copies the action because the configuration may be gone by the time of the click.
    if (configuration.addAction)
        connect(m_add, &QToolButton::clicked, this,
                [action = configuration.addAction] { action(); });
    m_remove = new ListActionButton(configuration.removeButtonTitle, QStringLiteral("minus"), this);
    m_remove->setDisabled(configuration.removeButtonDisabled);
    if (configuration.removeAction)
        connect(m_remove, &QToolButton::clicked, this,
                [action = configuration.removeAction] { action(); });

    layout->addWidget(m_add);
    layout->addWidget(new BarDivider(this));
    layout->addWidget(m_remove);

    if (configuration.moreActions) {
        m_menu = configuration.moreActions;
        // Passing the flags again keeps the menu a popup window; setParent with the parent alone
        // would turn it into a child drawn inside the bar.
        m_menu->setParent(this, m_menu->windowFlags());
        layout->addWidget(new BarDivider(this));
        layout->addSpacing(6);
        const QString title = tr("More");
        m_more = new MenuButton(this);
        m_more->setIcon(Symbols::icon(QStringLiteral("ellipsis.circle")));
        m_more->setIconSize(QSize(16, 16));
        m_more->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_more->setPopupMode(QToolButton::InstantPopup);
        m_more->setAutoRaise(true);
        m_more->setMenu(m_menu);
        m_more->setText(title);
        m_more->setToolTip(title);
        m_more->setAccessibleName(title);
        m_more->setFocusPolicy(Qt::TabFocus);
        m_more->setFixedHeight(barHeight - 4);
        layout->addWidget(m_more);
        layout->addSpacing(6);
        setMoreActionsDisabled(configuration.moreActionsDisabled);
    }
    layout->addStretch(1);
}

void ListActions::setAddButtonDisabled(bool disabled)
{
    m_add->setDisabled(disabled);
}

void ListActions::setRemoveButtonDisabled(bool disabled)
{
    m_remove->setDisabled(disabled);
}

void ListActions::setMoreActionsDisabled(bool disabled)
{
    if (m_more)
        m_more->setEnabled(!disabled);
}

QSize ListActions::sizeHint() const
{
    // With the Fixed vertical policy this hint is the bar's height, so the maximum set in the
    // constructor decides it.
    return QSize(QWidget::sizeHint().width(), maximumHeight());
}

void ListActions::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor separator = palette().color(QPalette::Mid);
    if (m_border) {
        painter.setPen(separator);
        // A 1-pixel pen draws one pixel beyond the rectangle's width and height, so without the -1
        // the right and bottom lines would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        painter.fillRect(QRect(0, 0, width(), 1), separator);
    }
}

} // namespace platform::ui
