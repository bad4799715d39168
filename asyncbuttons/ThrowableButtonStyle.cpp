/*
 * Shows an async button's failed runs by shaking it sideways. The base style hands its widgets
 * back untouched, while the shake style wraps the button in a ShakeView once and later passes that
 * view the new error counts. The view animates a number from the old count to the new one, and
 * each animation step or resize places the button again at the sine offset of that number.
 */
#include "asyncbuttons/ThrowableButtonStyle.h"

#include "platform/ui/Environment.h"

#include <QEvent>
#include <QVariantAnimation>

#include <cmath>

namespace asyncbuttons {

QWidget *
ThrowableButtonStyle::makeLabel(const ThrowableButtonStyleLabelConfiguration &configuration) const
{
    return configuration.label;
}

void ThrowableButtonStyle::updateLabel(QWidget *,
                                       const ThrowableButtonStyleLabelConfiguration &) const
{
}

QWidget *
ThrowableButtonStyle::makeButton(const ThrowableButtonStyleButtonConfiguration &configuration) const
{
    return configuration.button;
}

void ThrowableButtonStyle::updateButton(QWidget *,
                                        const ThrowableButtonStyleButtonConfiguration &) const
{
}

double Shake::offset() const
{
    // With amount 10 and 4 shakes per unit, 0.125 gives sin(pi/2), a shift of 10 to the right;
    // 0.25 gives rest and 0.375 gives 10 to the left.
    return amount * std::sin(animatableData * 3.141592653589793 * double(shakesPerUnit));
}

QTransform Shake::effectValue() const
{
    return QTransform::fromTranslate(offset(), 0.0);
}

ThrowableButtonStyleKey::Value ThrowableButtonStyleKey::defaultValue()
{
    // One static value, so the returned copies share a single style object and compare equal, as
    // equality compares the pointers.
    static const AnyThrowableButtonStyle style = ShakeThrowableButtonStyle();
    return style;
}

void throwableButtonStyle(QWidget *widget, AnyThrowableButtonStyle style)
{
    platform::ui::Environment::set<ThrowableButtonStyleKey>(widget, std::move(style));
}

ShakeView::ShakeView(QWidget *button, qint64 errorCount)
    : m_button(button), m_animation(new QVariantAnimation(this)), m_target(errorCount)
{
    // Must precede place(), which moves the button only while this view is its parent.
    button->setParent(this);
    button->installEventFilter(this);
    setSizePolicy(button->sizePolicy());
    // Starting at the count itself keeps a new view at rest: after 3 earlier failures it begins at
    // 3.0, not with a shake from 0.
    m_shake.animatableData = double(errorCount);
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setAnimatableData(value.toDouble()); });
    place();
}

QSize ShakeView::sizeHint() const
{
    return m_button ? m_button->sizeHint() : QSize();
}

QSize ShakeView::minimumSizeHint() const
{
    return m_button ? m_button->minimumSizeHint() : QSize();
}

void ShakeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool ShakeView::eventFilter(QObject *watched, QEvent *event)
{
    // The button's wishes are this view's wishes.
    if (watched == m_button && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void ShakeView::place()
{
    if (m_button && m_button->parentWidget() == this)
        m_button->setGeometry(rect().translated(qRound(m_shake.offset()), 0));
}

void ShakeView::setAnimatableData(double value)
{
    m_shake.animatableData = value;
    place();
}

void ShakeView::animateTo(qint64 errorCount)
{
    // Compared with the target, not the current value, so a repeated update with the same count
    // lets a running shake go on undisturbed.
    if (errorCount == m_target)
        return;
    m_target = errorCount;
    // A failure during a shake retargets it from wherever it is now.
    m_animation->stop();
    // A second failure at 0.5 runs from 0.5 to 2 in the same 350 ms, without a jump but with
    // faster swings.
    m_animation->setStartValue(m_shake.animatableData);
    m_animation->setEndValue(double(errorCount));
    m_animation->start();
}

double ShakeView::animatableData() const
{
    return m_shake.animatableData;
}

double ShakeView::offset() const
{
    return m_shake.offset();
}

bool ShakeView::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QWidget *ShakeThrowableButtonStyle::makeButton(
    const ThrowableButtonStyleButtonConfiguration &configuration) const
{
    return new ShakeView(configuration.button, configuration.errorCount);
}

void ShakeThrowableButtonStyle::updateButton(
    QWidget *made, const ThrowableButtonStyleButtonConfiguration &configuration) const
{
    // A widget that is not a ShakeView is left alone.
    if (auto *view = qobject_cast<ShakeView *>(made))
        view->animateTo(configuration.errorCount);
}

} // namespace asyncbuttons
