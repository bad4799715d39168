/*
 * Paints a round light whose colour follows a boolean and fades between its states. setCondition
 * changes the state and points the animation at the new colour. The animation's valueChanged
 * handler copies each step into m_shown and schedules a repaint, and paintEvent draws from m_shown
 * alone, never from the condition.
 */
#include "app/settings/StatusLight.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace settings {

StatusLight::StatusLight(bool critical, QWidget *parent)
    : QWidget(parent), m_critical(critical), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // Set directly, so the first paint shows a settled colour: m_condition starts false, which
    // gives red or orange.
    m_shown = targetColor();
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.value<QColor>();
        update();
    });
}

QColor StatusLight::colorFor(bool condition, bool critical)
{
    if (condition)
        return QColor(0x2e, 0xc2, 0x7e);
    return critical ? QColor(0xe0, 0x1b, 0x24) : QColor(0xff, 0x78, 0x00);
}

QColor StatusLight::targetColor() const
{
    return colorFor(m_condition, m_critical);
}

void StatusLight::setCondition(bool condition)
{
    if (condition == m_condition)
        return;
    m_condition = condition;
    m_animation->stop();
    // A hidden light skips the fade and already has its final colour when it appears.
    if (!isVisible()) {
        m_shown = targetColor();
        update();
        return;
    }
    // Starting from the colour on screen lets a reversal in mid-fade continue without a jump.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(targetColor());
    m_animation->start();
}

void StatusLight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The spare pixel leaves room for the offsets: at 14x14 the side is 13, the dot spans 0.25 to
    // 13.25 vertically and its shadow ends at 13.75.
    const qreal side = qMin(width(), height()) - 1.0;
    const QRectF dot((width() - side) / 2.0, (height() - side) / 2.0 - 0.25, side, side);

    // A faint shadow below the dot, then the dot itself.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(dot.translated(0, 0.5));
    painter.setBrush(m_shown);
    painter.drawEllipse(dot);

    QPainterPath clip;
    clip.addEllipse(dot);
    // Set after the shadow is drawn, because the clip would cut off its lower rim.
    painter.setClipPath(clip);

    // Darker towards the top, a bright sheen across the upper half and a soft glow below.
    QLinearGradient shade(dot.topLeft(), dot.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 64));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setBrush(shade);
    painter.drawEllipse(dot);

    const QRectF sheenRect = dot.adjusted(1, 1, -1, -1);
    QLinearGradient sheen(sheenRect.topLeft(), QPointF(sheenRect.left(), sheenRect.center().y()));
    sheen.setColorAt(0, QColor(255, 255, 255, 204));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(sheen);
    painter.drawEllipse(sheenRect);

    const QRectF glowRect = dot.adjusted(2, dot.height() * 0.55, -2, -1);
    QRadialGradient glow(glowRect.center(), glowRect.width() / 2.0);
    glow.setColorAt(0, QColor(255, 255, 255, 128));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(glow);
    painter.drawEllipse(glowRect);
}

} // namespace settings
