/*
 * Turns the run states that buttons report upward into plain callbacks. onButtonTaskChange maps a
 * started state to its task and an ended one to nullopt; the start and end variants are filters on
 * top of it, each passing on one of the two cases.
 */
#include "asyncbuttons/LoadingBehaviour.h"

#include "platform/ui/UpwardReport.h"

namespace asyncbuttons {

void onButtonTaskChange(QWidget *widget,
                        std::function<void(std::optional<platform::Task<void>>)> handler)
{
    platform::ui::UpwardReports::onChange<AsyncButtonTaskPreferenceKey>(
        widget, [handler = std::move(handler)](const AsyncButtonState &state) {
            switch (state.kind()) {
            case AsyncButtonState::Kind::Started:
                handler(state.task());
                break;
            case AsyncButtonState::Kind::Ended:
                handler(std::nullopt);
                break;
            // Idle must not reach the handler, which takes nullopt to mean the end of a run.
            case AsyncButtonState::Kind::Idle:
                break;
            }
        });
}

void onButtonTaskStart(QWidget *widget, std::function<void()> handler)
{
    onButtonTaskChange(widget,
                       [handler = std::move(handler)](std::optional<platform::Task<void>> task) {
                           if (task)
                               handler();
                       });
}

void onButtonTaskEnd(QWidget *widget, std::function<void()> handler)
{
    onButtonTaskChange(widget,
                       [handler = std::move(handler)](std::optional<platform::Task<void>> task) {
                           if (!task)
                               handler();
                       });
}

} // namespace asyncbuttons
