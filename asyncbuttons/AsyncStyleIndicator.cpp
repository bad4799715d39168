/*
 * Shows an async button's label with a progress indicator beside it, on the leading or trailing
 * side. The style's makeLabel builds an IndicatorStackView around the label and applies the first
 * state; updateLabel later applies new states to that same view. The view keeps the current
 * indicator in m_indicator, and one reusable animation fades in a new one.
 */
#include "asyncbuttons/AsyncButtonStyle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>

namespace asyncbuttons {

IndicatorStackView::IndicatorStackView(QWidget *label, Side side) : m_label(label)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // The label is added first and the indicator after it, so reversing the direction puts the
    // indicator before the label.
    if (side == Side::Leading)
        layout->setDirection(QBoxLayout::RightToLeft);
    m_fadeIn = new QPropertyAnimation(this);
    m_fadeIn->setPropertyName("opacity");
    m_fadeIn->setDuration(defaultAnimationMilliseconds);
    m_fadeIn->setStartValue(0.0);
    m_fadeIn->setEndValue(1.0);
}

QWidget *IndicatorStackView::indicator() const
{
    return m_indicator;
}

void IndicatorStackView::apply(bool isLoading, std::optional<double> fractionCompleted)
{
    QWidget *before = m_indicator;
    m_indicator = updatedIndicator(m_indicator, isLoading, fractionCompleted);
    // The same pointer means that the existing indicator was kept, so a mere progress update does
    // not restart the fade.
    if (m_indicator == before || !m_indicator)
        return;
    // A new indicator (loading began, or the kind of progress changed) fades in.
    static_cast<QHBoxLayout *>(layout())->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_fade = new QGraphicsOpacityEffect(m_indicator);
    m_indicator->setGraphicsEffect(m_fade);
    // Qt refuses to change the target of a running animation, so a fade still under way must be
    // stopped first.
    m_fadeIn->stop();
    m_fadeIn->setTargetObject(m_fade);
    m_fadeIn->start();
}

QWidget *
IndicatorAsyncButtonStyle::makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const
{
    auto *view =
        new IndicatorStackView(configuration.label, m_leading ? IndicatorStackView::Side::Leading
                                                              : IndicatorStackView::Side::Trailing);
    view->apply(configuration.isLoading, configuration.fractionCompleted);
    return view;
}

void IndicatorAsyncButtonStyle::updateLabel(
    QWidget *made, const AsyncButtonStyleLabelConfiguration &configuration) const
{
    if (auto *view = qobject_cast<IndicatorStackView *>(made))
        view->apply(configuration.isLoading, configuration.fractionCompleted);
}

} // namespace asyncbuttons
