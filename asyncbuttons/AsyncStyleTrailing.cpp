/*
 * Places the progress indicator after the button's label. makeLabel wraps the label in a trailing
 * IndicatorStackView and applies the first state; updateLabel passes later states to that view and
 * ignores a widget of another type.
 */
#include "asyncbuttons/AsyncButtonStyle.h"

namespace asyncbuttons {

QWidget *TrailingAsyncButtonStyle::makeLabel(const AsyncButtonStyleLabelConfiguration &configuration) const
{
    auto *view = new IndicatorStackView(configuration.label, IndicatorStackView::Side::Trailing);
    view->apply(configuration.isLoading, configuration.fractionCompleted);
    return view;
}

void TrailingAsyncButtonStyle::updateLabel(QWidget *made, const AsyncButtonStyleLabelConfiguration &configuration) const
{
    if (auto *view = qobject_cast<IndicatorStackView *>(made))
        view->apply(configuration.isLoading, configuration.fractionCompleted);
}

} // namespace asyncbuttons
