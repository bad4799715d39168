/*
 * Draws the progress widgets: a bar and a ring that share an animated value, and a spinner.
 * setValue() in AnimatedProgressValue moves m_displayed towards the target through an animation
 * whose ticks trigger repaints, and the bar and ring paint from shownFraction(), so they follow
 * the animation rather than the target. The spinner has no value; its rotation runs between show
 * and hide events. Colours come from the widget's palette, with tracks and spokes as fainter
 * versions of the foreground.
 */
#include "asyncbuttons/ProgressViews.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace asyncbuttons {

namespace {

QColor foreground(const QWidget *widget)
{
    return widget->palette().color(widget->foregroundRole());
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

AnimatedProgressValue::AnimatedProgressValue(double value, double total, QWidget *parent)
    : QWidget(parent), m_value(value), m_total(total), m_displayed(value),
      m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_displayed = v.toDouble();
        update();
    });
}

bool AnimatedProgressValue::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void AnimatedProgressValue::setValue(double value, double total)
{
    m_total = total;
    // An unchanged value needs only a repaint for a possible new total; an animation towards it
    // goes on undisturbed.
    if (value == m_value) {
        update();
        return;
    }
    m_value = value;
    m_animation->stop();
    if (value == 0.0) {
        m_displayed = 0.0;
        update();
        return;
    }
    // Starts from what is shown, not from the old target: a bar at 0.3 on its way to 0.5 that is
    // given 0.8 runs from 0.3 to 0.8.
    m_animation->setStartValue(m_displayed);
    m_animation->setEndValue(value);
    m_animation->start();
}

double AnimatedProgressValue::shownFraction() const
{
    // Written as a negation so that a NaN total also ends here, as does 0 before it could divide.
    if (!(m_total > 0.0))
        return 0.0;
    return std::clamp(m_displayed / m_total, 0.0, 1.0);
}

BarProgressView::BarProgressView(double value, double total, QWidget *parent)
    : AnimatedProgressValue(value, total, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BarProgressView::sizeHint() const
{
    return {100, 6};
}

QSize BarProgressView::minimumSizeHint() const
{
    return {12, 6};
}

void BarProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2.0;
    const QColor color = foreground(this);
    painter.setBrush(withOpacity(color, 0.2));
    painter.drawRoundedRect(track, radius, radius);
    const double fraction = shownFraction();
    if (fraction <= 0.0)
        return;
    QRectF filled = track;
    // Never narrower than high, so the rounded ends stay whole: at 100 by 6 the track is 99 by 5,
    // and a fraction of 0.01 is drawn 5 wide instead of 0.99.
    filled.setWidth(std::max(track.height(), track.width() * fraction));
    painter.setBrush(color);
    painter.drawRoundedRect(filled, radius, radius);
}

CircularProgressView::CircularProgressView(double value, double total, QWidget *parent)
    : AnimatedProgressValue(value, total, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CircularProgressView::sizeHint() const
{
    return {smallIndicatorSize, smallIndicatorSize};
}

void CircularProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double edge = std::min(width(), height());
    // The largest centred square. At 16 by 16 the circle below is inset by 4, giving 8 across, and
    // its 4 wide stroke covers 2 to 14.
    QRectF square((width() - edge) / 2.0, (height() - edge) / 2.0, edge, edge);
    // The stroke runs on the circle's line, half of it inside: keep it within the inset square.
    const QRectF circle = square.adjusted(inset + lineWidth / 2, inset + lineWidth / 2,
                                          -(inset + lineWidth / 2), -(inset + lineWidth / 2));
    const QColor color = foreground(this);
    QPen track(withOpacity(color, trackOpacity), lineWidth, Qt::SolidLine, Qt::FlatCap,
               Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    const double fraction = shownFraction();
    if (fraction <= 0.0)
        return;
    QPen arc(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    arc.setMiterLimit(10);
    painter.setPen(arc);
    // Qt angles are in 1/16 degree, counter-clockwise from 3 o'clock: start at 12, run clockwise.
    painter.drawArc(circle, 90 * 16, -int(std::lround(fraction * 360.0 * 16.0)));
}

IndeterminateProgressView::IndeterminateProgressView(QWidget *parent)
    : QWidget(parent), m_rotation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(1000);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize IndeterminateProgressView::sizeHint() const
{
    return {smallIndicatorSize, smallIndicatorSize};
}

bool IndeterminateProgressView::isSpinning() const
{
    return m_rotation->state() == QAbstractAnimation::Running;
}

void IndeterminateProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_rotation->start();
}

void IndeterminateProgressView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_rotation->stop();
}

void IndeterminateProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double edge = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    // The origin is now the centre, so this turns the whole wheel; the loop below then adds 45
    // degrees per spoke.
    painter.rotate(m_rotation->currentValue().toDouble());
    const QColor color = foreground(this);
    // Eight spokes fading around the circle, as the platform's small spinner draws them.
    constexpr int spokes = 8;
    // Opacity climbs from 0.25 for the first spoke to 1 for the last, so the brightest one leads
    // the clockwise turn.
    for (int i = 0; i < spokes; ++i) {
        QPen pen(withOpacity(color, 0.25 + 0.75 * double(i) / (spokes - 1)), edge / 8.0,
                 Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Spokes run from 0.22 to 0.42 of the edge: at 16 that is 3.52 to 6.72, and the round cap
        // of the 2 wide pen ends at 7.72, inside the half edge of 8.
        painter.drawLine(QPointF(0, -edge * 0.22), QPointF(0, -edge * 0.42));
        painter.rotate(360.0 / spokes);
    }
}

} // namespace asyncbuttons
