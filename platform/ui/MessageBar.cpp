/*
 * Draws a tinted, rounded strip with an icon, a title, wrapping text and a close button, and
 * describes it to assistive technology. The bar's constructor registers an accessibility factory,
 * builds the children, then applies colours and icon. A change of kind, palette or style repeats
 * those last two steps, colours first, since the drawn close icon takes its colour from the
 * title's adjusted palette. Setting the title or text passes it to a child and sends an
 * accessibility event for the bar. The text view measures and paints through one layout routine,
 * so the height it reports matches the lines it draws.
 */
#include "platform/ui/MessageBar.h"

#include "platform/ui/Contrast.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace platform::ui {

namespace {

/// A plain text that wraps at word boundaries, and anywhere inside a word longer than a line (a
/// path), so that one long word never widens the window.
class MessageBarText final : public QWidget
{
    Q_OBJECT
public:
    explicit MessageBarText(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        // An unchanged text returns early, which spares a relayout and a NameChanged event with
        // nothing new to report.
        if (text == m_text)
            return;
        m_text = text;
        updateGeometry();
        update();
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }

    // Makes the surrounding layout ask for heightForWidth(), so the view grows taller when a
    // narrower window wraps the text onto more lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(layOut(width, nullptr))); }
    QSize sizeHint() const override
    {
        // About as wide as a comfortable line of reading, narrower for a short text.
        const int natural = int(std::ceil(fontMetrics().horizontalAdvance(shown()))) + 1;
        // Capped at 70 average characters. With an average of 7 pixels, a text 300 pixels long
        // asks for 301, while one of 2000 asks for 490 and the height its wrapped lines need
        // there.
        const int width = std::min(natural, fontMetrics().averageCharWidth() * 70);
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // Does not depend on the text, since even a long word can be broken: twelve average
        // characters wide and one line high.
        const int width = fontMetrics().averageCharWidth() * 12;
        return QSize(width, fontMetrics().height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QTextLayout layout;
        layOut(width(), &layout);
        layout.draw(&painter, QPointF());
    }

private:
    /// The text with its line breaks as line separators, which a layout breaks at.
    QString shown() const
    {
        QString text = m_text;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return text;
    }

    // Breaks the text into lines for `width` and returns their total height. With a null `into` a
    // local layout serves for measuring alone; otherwise the caller's layout is filled, ready to
    // draw. Three lines of 17 pixels are placed at 0, 17 and 34, and 51 is returned.
    qreal layOut(int width, QTextLayout *into) const
    {
        QTextLayout local;
        QTextLayout &layout = into ? *into : local;
        layout.setText(shown());
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(layoutDirection());
        layout.setTextOption(option);
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Keeps the line width positive when the widget has no width yet.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }

    QString m_text;
};

class MessageBarAccessible final : public QAccessibleWidget
{
public:
    explicit MessageBarAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    {
    }

    // Title and text stand in only while the widget has no accessible name or description set, so
    // an explicit one wins. The cast holds because the factory makes this interface for a
    // MessageBar only.
    QString text(QAccessible::Text t) const override
    {
        const auto *bar = static_cast<const MessageBar *>(widget());
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return bar->title();
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return bar->text();
        return QAccessibleWidget::text(t);
    }
};

class MessageBarTextAccessible final : public QAccessibleWidget
{
public:
    explicit MessageBarTextAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // Read from the view at each query, so there is no copy to keep in step with setText().
        if (t == QAccessible::Name)
            return static_cast<const MessageBarText *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// Qt calls this with an object and a class name from its inheritance chain. A null result means
// "not mine" and leaves the object to other factories. The qobject_cast recognises the text view
// however the unnamed namespace is spelled in its class name.
QAccessibleInterface *messageBarFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("platform::ui::MessageBar"))
        return new MessageBarAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("platform::ui::(anonymous namespace)::MessageBarText") ||
        qobject_cast<MessageBarText *>(object))
        return new MessageBarTextAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installMessageBarAccessibility()
{
    // The initialiser of a static local runs once, so creating further bars does not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&messageBarFactory);
        return true;
    }();
    (void)installed;
}

/// A plain cross in the colour of the bar's words, for desktops whose icon theme has no close
/// icon: the style's own is a window title button, framed and tiny.
QIcon drawnCloseIcon(const QWidget *widget, const QColor &color)
{
    // The pixmap has device pixels while the drawing below uses logical ones: at ratio 2 it is 32
    // by 32 pixels, yet the cross still runs from 4 to 12 in a 16 by 16 square.
    const qreal ratio = widget->devicePixelRatioF();
    const int size = 16;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    return QIcon(pixmap);
}

QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback, const QWidget *widget)
{
    return QIcon::fromTheme(QLatin1String(name),
                            widget->style()->standardIcon(fallback, nullptr, widget));
}

} // namespace

MessageBar::MessageBar(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_title(new QLabel(this)),
      m_text(new MessageBarText(this)), m_close(new QToolButton(this))
{
    installMessageBarAccessibility();
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);

    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setAccessibleName(tr("Close"));
    m_close->setToolTip(tr("Close"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Hiding moves the focus on to the next control when the button had it.
        hide();
        // Emitted after hide(), so connected slots already find the bar hidden.
        Q_EMIT closed();
    });

    auto *words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(2);
    words->addWidget(m_title);
    words->addWidget(m_text);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 6, 8);
    layout->setSpacing(10);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    // Stretch 1 gives the spare width to the words; the icon and the button stay at the top on
    // either side.
    layout->addLayout(words, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);

    updateColors();
    updateIcon();
}

void MessageBar::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    updateColors();
    updateIcon();
    update();
}

QString MessageBar::title() const
{
    return m_title->text();
}

void MessageBar::setTitle(const QString &title)
{
    m_title->setText(title);
    // An empty title is hidden, so that the layout reserves no line for it above the text.
    m_title->setVisible(!title.isEmpty());
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString MessageBar::text() const
{
    return static_cast<MessageBarText *>(m_text)->text();
}

void MessageBar::setText(const QString &text)
{
    // The cast holds because the constructor stores a MessageBarText in this QWidget pointer. That
    // view reports its own name change; the bar's description is a separate property and needs its
    // own event.
    static_cast<MessageBarText *>(m_text)->setText(text);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

QColor MessageBar::kindColor(Kind kind)
{
    // The desktop's colours for neutral, warning and negative states (KDE's Breeze).
    switch (kind) {
    case Kind::Information:
        return QColor(0x3d, 0xae, 0xe9);
    case Kind::Warning:
        return QColor(0xf6, 0x74, 0x00);
    case Kind::Error:
        return QColor(0xda, 0x44, 0x53);
    }
    // Reached only by a value outside the enum, which gets an invalid colour.
    return QColor();
}

void MessageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor frame = kindColor(m_kind);
    // The same mix as in updateColors(). Change both together, or the words' contrast is worked
    // out against a fill that is not the painted one.
    const QColor fill = contrast::mixed(palette().color(QPalette::Window), frame, 0.2);
    // Half a pixel inwards centres the one-pixel pen on the outermost pixels. A bar of 200 by 40
    // gets a box from 0.5 to 199.5 across and 0.5 to 39.5 down, so the frame is neither clipped
    // nor smeared over two rows.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, fill);
    painter.setPen(QPen(frame, 1));
    painter.drawPath(path);
}

void MessageBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both updates change the children only, so they send the bar no further PaletteChange and
    // cannot loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updateColors();
        updateIcon();
    }
}

void MessageBar::updateIcon()
{
    QIcon icon;
    // A reader says what kind of message it is, as the icon shows it.
    switch (m_kind) {
    case Kind::Information:
        icon = themeIcon("dialog-information", QStyle::SP_MessageBoxInformation, this);
        m_icon->setAccessibleName(tr("Information"));
        break;
    case Kind::Warning:
        icon = themeIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this);
        m_icon->setAccessibleName(tr("Warning"));
        break;
    case Kind::Error:
        icon = themeIcon("dialog-error", QStyle::SP_MessageBoxCritical, this);
        m_icon->setAccessibleName(tr("Error"));
        break;
    }
    const int size = style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
    // Asks for the screen's pixel ratio to stay sharp: a size of 22 at ratio 2 requests 44 device
    // pixels.
    m_icon->setPixmap(icon.pixmap(QSize(size, size), devicePixelRatioF()));
    m_icon->setFixedWidth(size);
    const QIcon close = QIcon::fromTheme(QStringLiteral("dialog-close"));
    m_close->setIcon(close.isNull()
                         ? drawnCloseIcon(this, m_title->palette().color(QPalette::WindowText))
                         : close);
}

void MessageBar::updateColors()
{
    // The words stand on the tinted fill: they keep the contrast text needs there.
    const QColor fill = contrast::mixed(palette().color(QPalette::Window), kindColor(m_kind), 0.2);
    // The colour is derived from the bar's own palette, not from the label's already adjusted one,
    // so repeated calls do not build on each other.
    for (QWidget *words : {static_cast<QWidget *>(m_title), m_text}) {
        QPalette p = words->palette();
        p.setColor(
            QPalette::WindowText,
            contrast::standingOut(palette().color(QPalette::WindowText), fill, contrast::text));
        words->setPalette(p);
    }
}

} // namespace platform::ui

#include "MessageBar.moc"
