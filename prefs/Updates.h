#pragma once

// Update streams over several keys at once.

#include "prefs/Observation.h"

#include <tuple>

namespace Prefs {

/// A stream of the current values of a fixed group of keys: one tuple (in argument order) after
/// every change of any of them, and first, with `initial`, one tuple of the values as they are.
/// Each value is read through its own key, so a key with nothing stored gives its default.
template<typename... Values>
platform::Channel<std::tuple<Values...>> updates(const std::tuple<Key<Values>...> &keys,
                                                 bool initial = true)
{
    using Tuple = std::tuple<Values...>;
    // Named copies rather than structured bindings, which lambdas cannot capture under clang 14.
    auto created = platform::Channel<Tuple>::create();
    auto channel = std::move(created.first);
    auto sender = std::move(created.second);
    auto group = std::make_shared<const std::tuple<Key<Values>...>>(keys);
    const auto current = [group] {
        return std::apply([](const auto &...key) { return Tuple(key.get()...); }, *group);
    };
    if (initial)
        sender.send(current());
    std::vector<std::shared_ptr<PrefsObservation>> observers;
    std::apply(
        [&](const auto &...key) {
            (observers.push_back(PrefsObservation::create(
                 key.suite(), key.name(),
                 [current, sender](const SuiteKeyPair &, const BaseChange &) {
                     sender.send(current());
                 })),
             ...);
        },
        *group);
    for (const auto &observer : observers)
        observer->start({});
    sender.onTermination([observers] { detail::invalidateOnMain(observers); });
    return channel;
}

/// One signal per change of any of the keys. With `initial`, the first key also signals once at
/// once, so at most one initial signal arrives.
platform::Channel<Void> updates(const QList<const _AnyKey *> &keys, bool initial = true);

} // namespace Prefs
