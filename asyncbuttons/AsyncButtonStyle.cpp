/*
 * Supplies the pass-through defaults of a loading style, the style used when none is set, the
 * choice of progress indicator, and the pulsing button. A style's make function wraps the button
 * once, and its update function later passes each new loading state to that same wrapper. For the
 * pulse, both end in PulseView::apply(), which starts or stops one endless opacity animation.
 */
#include "asyncbuttons/AsyncButtonStyle.h"

#include "asyncbuttons/ProgressViews.h"

#include "platform/ui/Environment.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace asyncbuttons {

QWidget *AsyncButtonStyle::makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const
{
    return configuration.label;
}

void AsyncButtonStyle::updateLabel(QWidget *, const AsyncButtonStyleLabelConfiguration &) const {}

QWidget *
AsyncButtonStyle::makeButton(const AsyncButtonStyleButtonConfiguration &configuration) const
{
    return configuration.button;
}

void AsyncButtonStyle::updateButton(QWidget *, const AsyncButtonStyleButtonConfiguration &) const {}

AsyncButtonStyleKey::Value AsyncButtonStyleKey::defaultValue()
{
    // Kept static because styles compare by shared pointer: building one per call would make two
    // defaults unequal.
    static const AnyAsyncButtonStyle style =
        OverlayAsyncButtonStyle(OverlayAsyncButtonStyle::ProgressStyle::Bar);
    return style;
}

void asyncButtonStyle(QWidget *widget, AnyAsyncButtonStyle style)
{
    platform::ui::Environment::set<AsyncButtonStyleKey>(widget, std::move(style));
}

// Takes over `current`: it may be deleted here, so the caller must replace its pointer with the
// result. A new indicator has no parent yet. For example, a spinner given a fraction of 0.4 is
// deleted and a ring at 0.4 returned, while a ring is only moved to the new value.
QWidget *updatedIndicator(QWidget *current, bool isLoading, std::optional<double> fractionCompleted)
{
    if (!isLoading) {
        delete current;
        return nullptr;
    }
    if (fractionCompleted) {
        if (auto *ring = qobject_cast<CircularProgressView *>(current)) {
            ring->setValue(*fractionCompleted, 1.0);
            return ring;
        }
        delete current;
        return new CircularProgressView(*fractionCompleted, 1.0);
    }
    if (qobject_cast<IndeterminateProgressView *>(current))
        return current;
    delete current;
    return new IndeterminateProgressView;
}

PulseView::PulseView(QWidget *button)
    : m_opacity(new QGraphicsOpacityEffect(this)), m_pulse(new QVariantAnimation(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the button a child of this view, so it is destroyed with it.
    layout->addWidget(button);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    // One second to half opacity, one second back, for as long as the load lasts.
    m_pulse->setDuration(2000);
    // Equal start and end values let the loop repeat without a jump; at 500 ms the opacity is
    // 0.75.
    m_pulse->setStartValue(1.0);
    m_pulse->setKeyValueAt(0.5, 0.5);
    m_pulse->setEndValue(1.0);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_opacity->setOpacity(value.toDouble()); });
}

void PulseView::apply(bool isLoading)
{
    if (isLoading) {
        if (!isPulsing())
            m_pulse->start();
        return;
    }
    m_pulse->stop();
    // Stopping leaves the opacity wherever the pulse had reached, so it is set back to full.
    m_opacity->setOpacity(1.0);
}

bool PulseView::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

double PulseView::opacity() const
{
    return m_opacity->opacity();
}

QWidget *
PulseAsyncButtonStyle::makeButton(const AsyncButtonStyleButtonConfiguration &configuration) const
{
    auto *view = new PulseView(configuration.button);
    // The button may be wrapped while a run is already going on, so the pulse must match the state
    // at once.
    view->apply(configuration.isLoading);
    return view;
}

void PulseAsyncButtonStyle::updateButton(
    QWidget *made, const AsyncButtonStyleButtonConfiguration &configuration) const
{
    if (auto *view = qobject_cast<PulseView *>(made))
        view->apply(configuration.isLoading);
}

} // namespace asyncbuttons
