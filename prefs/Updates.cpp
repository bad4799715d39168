#include "prefs/Updates.h"

namespace Prefs {

platform::Channel<Void> updates(const QList<const _AnyKey *> &keys, bool initial)
{
    auto [channel, sender] = platform::Channel<Void>::create();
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
