#pragma once

#include "introspection/IntrospectionScope.h"
#include "introspection/IntrospectionSelector.h"
#include "introspection/IntrospectionView.h"
#include "introspection/MainThread.h"
#include "introspection/ModifiedContent.h"
#include "introspection/PlatformEntity.h"
#include "introspection/PlatformViewVersion.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace introspection {

struct ViewType;

/**
 * An introspection as a value: the id that pairs its anchor and host, the scope, the selector
 * chosen for the running system (none: the introspection adds nothing) and the caller's callback.
 */
template<IntrospectableViewType V, PlatformEntity E> struct IntrospectModifier
{
    QUuid id;
    IntrospectionScope scope;
    std::optional<IntrospectionSelector<E>> selector;
    std::function<void(E *)> customize;

    IntrospectModifier(std::span<const PlatformViewVersionPredicate<V, E>> predicates,
                       std::optional<IntrospectionScope> givenScope,
                       std::function<void(E *)> callback)
        : id(QUuid::createUuid()), scope(givenScope.value_or(IntrospectionScope(V::scope))),
          customize(std::move(callback))
    {
        for (const auto &predicate : predicates) {
            if (predicate.selector) {
                selector = predicate.selector;
                break;
            }
        }
    }

    /**
     * Applies the introspection to `content`: places the anchor before it and the host after it,
     * and answers the result. Answers null, adding nothing, when no selector was chosen or the
     * content is missing.
     */
    ModifiedContent *body(QWidget *content) const
    {
        if (!selector)
            return nullptr;
        if (!content) {
            qCWarning(lcIntrospection) << "An introspection needs a widget to apply to";
            return nullptr;
        }
        if (!detail::onMainThread())
            return nullptr;
        // Applied a second time, the value pairs its new anchor and host under an id of their own.
        const QUuid pairId = detail::IntrospectionStore::contains(id) ? QUuid::createUuid() : id;
        auto *modified = new ModifiedContent(content, pairId, std::is_same_v<V, ViewType>);
        const QPointer<ModifiedContent> placement(modified);
        auto host = std::make_unique<IntrospectionView<E>>(
            pairId,
            [modifier = *this, placement](IntrospectionPlatformViewController *controller) -> E * {
                if (placement)
                    placement->ensureOrder();
                return (*modifier.selector)(controller, modifier.scope);
            },
            customize);
        modified->install(std::make_unique<IntrospectionAnchorView>(pairId), std::move(host));
        return modified;
    }
};

/**
 * Finds the widget (or window) of class E that stands behind `content` for the view type V, and
 * calls `customize` with it: when the helper widgets load, each time they appear, and at each
 * `ModifiedContent::refresh()`.
 *
 * The first predicate that chose a selector for the running system wins; when none did, nothing
 * is added and `customize` is never called (the answer is null). `scope` replaces the view type's
 * own. The answer belongs to `content`; delete it to stop.
 *
 * @code
 * introspect(table, TableType(), {qt(from(TableType::qt6_4()))},
 *            [](QTableView *view) { view->setAlternatingRowColors(true); });
 * @endcode
 */
template<IntrospectableViewType V, PlatformEntity E>
ModifiedContent *introspect(QWidget *content, V,
                            std::initializer_list<PlatformViewVersionPredicate<V, E>> predicates,
                            std::optional<IntrospectionScope> scope,
                            std::type_identity_t<std::function<void(E *)>> customize)
{
    const IntrospectModifier<V, E> modifier(std::span(predicates.begin(), predicates.size()), scope,
                                            std::move(customize));
    return modifier.body(content);
}

template<IntrospectableViewType V, PlatformEntity E>
ModifiedContent *introspect(QWidget *content, V viewType,
                            std::initializer_list<PlatformViewVersionPredicate<V, E>> predicates,
                            std::type_identity_t<std::function<void(E *)>> customize)
{
    return introspect(content, viewType, predicates, std::nullopt, std::move(customize));
}

} // namespace introspection
