#include "asyncbuttons/ThrowableButtonStyle.h"

#include "platform/ui/Environment.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace asyncbuttons {

QWidget *ThrowableButtonStyle::makeLabel(const ThrowableButtonStyleLabelConfiguration &configuration) const
{
    return configuration.label;
}

void ThrowableButtonStyle::updateLabel(QWidget *, const ThrowableButtonStyleLabelConfiguration &) const {}

QWidget *ThrowableButtonStyle::makeButton(const ThrowableButtonStyleButtonConfiguration &configuration) const
{
    return configuration.button;
}

void ThrowableButtonStyle::updateButton(QWidget *, const ThrowableButtonStyleButtonConfiguration &) const {}

double Shake::offset() const
{
    return amount * std::sin(animatableData * 3.141592653589793 * double(shakesPerUnit));
}

QTransform Shake::effectValue() const
{
    return QTransform::fromTranslate(offset(), 0.0);
}

ThrowableButtonStyleKey::Value ThrowableButtonStyleKey::defaultValue()
{
    static const AnyThrowableButtonStyle style = ShakeThrowableButtonStyle();
    return style;
}

void throwableButtonStyle(QWidget *widget, AnyThrowableButtonStyle style)
{
    platform::ui::Environment::set<ThrowableButtonStyleKey>(widget, std::move(style));
}

ShakeEffect::ShakeEffect(QObject *parent) : QGraphicsEffect(parent) {}

void ShakeEffect::setAnimatableData(double value)
{
    if (value == m_shake.animatableData)
        return;
    m_shake.animatableData = value;
    update();
}

QRectF ShakeEffect::boundingRectFor(const QRectF &rect) const
{
    return rect.adjusted(-m_shake.amount, 0.0, m_shake.amount, 0.0);
}

void ShakeEffect::draw(QPainter *painter)
{
    const double offset = m_shake.offset();
    if (offset == 0.0) {
        drawSource(painter);
        return;
    }
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin);
    painter->save();
    painter->setWorldTransform(m_shake.effectValue(), true);
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

ShakeView::ShakeView(QWidget *button, qint64 errorCount)
    : m_effect(new ShakeEffect(this)), m_animation(new QVariantAnimation(this)), m_target(errorCount)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    m_effect->setAnimatableData(double(errorCount));
    setGraphicsEffect(m_effect);
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_effect->setAnimatableData(value.toDouble()); });
}

void ShakeView::animateTo(qint64 errorCount)
{
    if (errorCount == m_target)
        return;
    m_target = errorCount;
    // A failure during a shake retargets it from wherever it is now.
    m_animation->stop();
    m_animation->setStartValue(m_effect->shake().animatableData);
    m_animation->setEndValue(double(errorCount));
    m_animation->start();
}

double ShakeView::animatableData() const
{
    return m_effect->shake().animatableData;
}

double ShakeView::offset() const
{
    return m_effect->shake().offset();
}

bool ShakeView::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QWidget *ShakeThrowableButtonStyle::makeButton(const ThrowableButtonStyleButtonConfiguration &configuration) const
{
    return new ShakeView(configuration.button, configuration.errorCount);
}

void ShakeThrowableButtonStyle::updateButton(QWidget *made, const ThrowableButtonStyleButtonConfiguration &configuration) const
{
    if (auto *view = qobject_cast<ShakeView *>(made))
        view->animateTo(configuration.errorCount);
}

} // namespace asyncbuttons
