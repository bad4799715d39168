#pragma once

#include "introspection/IntrospectionScope.h"
#include "introspection/IntrospectionView.h"
#include "introspection/MainThread.h"
#include "introspection/PlatformEntity.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace introspection {

/**
 * How the target is found from the host's controller: one search at the receiver and one among
 * the ancestors, run as the scope says.
 */
template<PlatformEntity Target> struct IntrospectionSelector
{
    using Selection = std::function<Target *(IntrospectionPlatformViewController *)>;

    Selection receiverSelector;
    Selection ancestorSelector;

    /// Looks for a Target itself.
    static IntrospectionSelector defaultSelector()
    {
        return from<Target>([](Target *target) { return target; });
    }

    /**
     * Looks for an Entry, and answers what `selection` makes of it: a window selector looks for a
     * widget and answers its window.
     */
    template<PlatformEntity Entry>
    static IntrospectionSelector
    from(std::type_identity_t<std::function<Target *(Entry *)>> selection)
    {
        return {[selection](IntrospectionPlatformViewController *controller) -> Target * {
                    return select(receiver<Entry>(entry<Entry>(controller)), selection);
                },
                [selection](IntrospectionPlatformViewController *controller) -> Target * {
                    return select(ancestor<Entry>(entry<Entry>(controller)), selection);
                }};
    }

    IntrospectionSelector withReceiverSelector(Selection selector) const
    {
        return {std::move(selector), ancestorSelector};
    }
    IntrospectionSelector withAncestorSelector(Selection selector) const
    {
        return {receiverSelector, std::move(selector)};
    }

    /// The receiver search first when the scope holds it, then the ancestor search.
    Target *operator()(IntrospectionPlatformViewController *controller,
                       IntrospectionScope scope) const
    {
        if (scope.contains(IntrospectionScope::receiver)) {
            if (Target *found = receiverSelector(controller))
                return found;
        }
        if (scope.contains(IntrospectionScope::ancestor))
            return ancestorSelector(controller);
        return nullptr;
    }

private:
    /// Where a search of Entry starts: the host's view (never loaded for the purpose), or the
    /// host controller itself. Windows are reached through a widget, never directly.
    template<PlatformEntity Entry>
    static PlatformEntityBase<Entry> *entry(IntrospectionPlatformViewController *controller)
    {
        if constexpr (std::derived_from<Entry, QWidget>)
            return controller->isViewLoaded() ? controller->view() : nullptr;
        else if constexpr (std::derived_from<Entry, PlatformViewController>)
            return controller;
        else
            return nullptr;
    }

    template<PlatformEntity Entry>
    static Target *select(Entry *found, const std::function<Target *(Entry *)> &selection)
    {
        if (!found || !detail::onMainThread())
            return nullptr;
        return selection(found);
    }
};

} // namespace introspection
