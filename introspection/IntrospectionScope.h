#pragma once

#include <QtGlobal>

#include <concepts>

namespace introspection {

/// Where the introspection looks for its target, relative to the view it was applied to.
struct IntrospectionScope
{
    quintptr rawValue = 0;

    /// At the view itself: between the anchor and the host.
    static const IntrospectionScope receiver;
    /// Among the host's ancestors.
    static const IntrospectionScope ancestor;

    constexpr bool contains(IntrospectionScope other) const
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr IntrospectionScope operator|(IntrospectionScope other) const
    {
        return {rawValue | other.rawValue};
    }
    friend constexpr bool operator==(IntrospectionScope, IntrospectionScope) = default;
};

inline constexpr IntrospectionScope IntrospectionScope::receiver{1};
inline constexpr IntrospectionScope IntrospectionScope::ancestor{2};

/// What every view type offers: the scope used when a caller gives none.
template<class V>
concept IntrospectableViewType = requires
{
    {
        V::scope
        } -> std::convertible_to<IntrospectionScope>;
};

/// The default of `IntrospectableViewType`: a view type looks at the receiver unless it says
/// otherwise by declaring its own `scope`.
struct IntrospectableViewTypeDefaults
{
    static constexpr IntrospectionScope scope = IntrospectionScope::receiver;
};

} // namespace introspection
