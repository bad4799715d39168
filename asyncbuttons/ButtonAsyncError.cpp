/*
 * Sets the loading behaviour for a widget through the environment and carries button failures up
 * to a handler. Failures are merged by reduce(), and onButtonError listens for the merged value.
 */
#include "asyncbuttons/LoadingBehaviour.h"

#include "platform/ui/Environment.h"
#include "platform/ui/UpwardReport.h"

namespace asyncbuttons {

void allowsHitTestingWhenLoading(QWidget *widget, bool allows)
{
    platform::ui::Environment::set<AllowsHitTestingWhenLoadingKey>(widget, allows);
}

void disabledWhenLoading(QWidget *widget, bool disabled)
{
    platform::ui::Environment::set<DisabledWhenLoadingKey>(widget, disabled);
}

void AsyncButtonErrorPreferenceKey::reduce(Value &value, const Value &next)
{
    if (!next)
        return;
    // For example, counts 2 and 1 merge to 3 with the error from next. The sum matters because
    // holders compare by count alone.
    value = ErrorHolder{(value ? value->increment : 0) + next->increment, next->error};
}

void onButtonError(QWidget *widget, std::function<void(const platform::Error &)> handler)
{
    platform::ui::UpwardReports::onChange<AsyncButtonErrorPreferenceKey>(
        widget, [handler = std::move(handler)](const std::optional<ErrorHolder> &holder) {
            if (holder)
                handler(holder->error);
        });
}

} // namespace asyncbuttons
