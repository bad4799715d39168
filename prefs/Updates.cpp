#include "prefs/Updates.h"

namespace Prefs {

platform::Channel<Void> updates(const QList<const _AnyKey *> &keys, bool initial)
{
    // Named copies rather than structured bindings, which lambdas cannot capture under clang 14.
    auto created = platform::Channel<Void>::create();
    auto channel = std::move(created.first);
    auto sender = std::move(created.second);
    std::vector<std::shared_ptr<PrefsObservation>> observers;
    for (qsizetype index = 0; index < keys.size(); ++index) {
        auto observer = PrefsObservation::create(
            keys[index]->suite(), keys[index]->name(),
            [sender](const SuiteKeyPair &, const BaseChange &) { sender.send(Void()); });
        observers.push_back(observer);
        observer->start(initial && index == 0 ? ObservationOptions(ObservationOption::initial)
                                              : ObservationOptions());
    }
    sender.onTermination([observers] { detail::invalidateOnMain(observers); });
    return channel;
}

} // namespace Prefs
