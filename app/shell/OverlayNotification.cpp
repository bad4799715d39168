/*
 * Draws a short notice as a capsule and ties its visibility to a boolean trigger. A change of the
 * trigger runs follow(), which shows or hides the widget and, when showing, starts a timer that
 * sets the trigger back to false; that change in turn hides the notice. The layout and
 * paintEvent() share the same outer margins, so the painted capsule surrounds the label and the
 * place kept for the symbol.
 */
#include "app/shell/OverlayNotification.h"

#include "platform/ui/Assets.h"
#include "platform/ui/OverlayHost.h"
#include "platform/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSpacerItem>
#include <QTimer>

namespace quorvane::shell {

OverlayNotification::OverlayNotification(const QString &title, const QString &systemImage,
                                         platform::ui::Binding<bool> trigger, int dismissAfter,
                                         QWidget *parent)
    : QWidget(parent), m_title(title), m_trigger(std::move(trigger)), m_dismissAfter(dismissAfter)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title);
    auto *layout = new QHBoxLayout(this);
    // Room for the shadows around the capsule, then the capsule's own insets.
    layout->setContentsMargins(24 + 8, 12 + 2, 24 + 8, 12 + 10);
    layout->setSpacing(8);
    if (!systemImage.isEmpty()) {
        // Painted, not a child: an image child would be a nameless graphic for readers, beside
        // the title that already says it all.
        m_symbol = platform::ui::Symbols::icon(systemImage);
        // The layout owns this spacer; the pointer is kept so that paintEvent() can read where the
        // layout put it. With no symbol name it stays null and nothing is drawn there.
        m_symbolPlace = new QSpacerItem(16, 16, QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addItem(m_symbolPlace);
    }
    m_label = new QLabel(title, this);
    QFont font = m_label->font();
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    layout->addWidget(m_label);
    m_trigger.onChange(this, [this](bool shown) { follow(shown); });
    setVisible(false);
    // A trigger that is true from the start is shown, and dismissed in time.
    if (m_trigger.get())
        QTimer::singleShot(0, this, [this] { follow(m_trigger.get()); });
}

OverlayNotification *OverlayNotification::over(QWidget *target, const QString &title,
                                               const QString &systemImage,
                                               platform::ui::Binding<bool> trigger,
                                               int dismissAfter)
{
    auto *notice = new OverlayNotification(title, systemImage, std::move(trigger), dismissAfter);
    platform::ui::OverlayHost::of(target)->add(notice, Qt::AlignCenter);
    // Stays hidden until follow() shows it. For a trigger that is already true, the constructor's
    // zero timer runs once control is back in the event loop, so after this line.
    notice->setVisible(false);
    return notice;
}

void OverlayNotification::follow(bool shown)
{
    setVisible(shown);
    if (!shown)
        return;
    raise();
    adjustSize();
    if (auto *host = parentWidget() ? platform::ui::OverlayHost::of(parentWidget()) : nullptr)
        host->relayout();
    // The timer holds its own copy of the binding and has the notice as context, so it does not
    // fire once the notice is destroyed. A negative delay counts as 0.
    const platform::ui::Binding<bool> trigger = m_trigger;
    QTimer::singleShot(std::max(0, m_dismissAfter), this, [trigger] { trigger.set(false); });
}

QSize OverlayNotification::sizeHint() const
{
    return QWidget::sizeHint();
}

void OverlayNotification::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Must match the extra 8, 2, 8 and 10 in the constructor's layout margins. A widget 52 high
    // leaves a capsule of 52 - 2 - 10 = 40, with a radius of 20.
    const QMargins shadowRoom(8, 2, 8, 10);
    const QRectF capsule = QRectF(rect()).marginsRemoved(shadowRoom);
    const qreal radius = capsule.height() / 2;
    const bool dark = platform::ui::isDarkAppearance();

    // Four soft shadows straight down.
    for (int r : {8, 4, 2, 1}) {
        QPainterPath shadow;
        shadow.addRoundedRect(capsule.translated(0, r).adjusted(-r / 2.0, 0, r / 2.0, 0), radius,
                              radius);
        painter.fillPath(shadow, QColor(0, 0, 0, 10));
    }

    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor base = palette().color(QPalette::Window);
    base.setAlpha(235);
    painter.fillPath(path, base);
    QColor accent = platform::ui::ColorResource::accentColor().color(dark);
    if (!accent.isValid())
        accent = palette().color(QPalette::Highlight);
    QColor tint = accent;
    tint.setAlphaF(dark ? 0.05 : 0.1);
    painter.fillPath(path, tint);
    QLinearGradient sheen(capsule.topLeft(), capsule.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, dark ? 13 : 153));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(path, sheen);
    QColor stroke = accent;
    stroke.setAlphaF(0.25);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);

    if (m_symbolPlace && !m_symbol.isNull()) {
        const QRect place = m_symbolPlace->geometry();
        m_symbol.paint(&painter, place, Qt::AlignCenter,
                       isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
}

} // namespace quorvane::shell
