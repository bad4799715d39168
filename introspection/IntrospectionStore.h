#pragma once

#include <QPointer>
#include <QUuid>

namespace introspection {

class IntrospectionPlatformViewController;
class IntrospectionAnchorPlatformViewController;

namespace detail {

/**
 * Pairs each host controller with its anchor controller by the id they were made with.
 *
 * A pair lives while either of its sides does: the side that goes last removes it, so a process
 * that introspects many views does not keep an entry for each one it ever made. GUI thread only.
 */
class IntrospectionStore final
{
public:
    struct Pair
    {
        QPointer<IntrospectionPlatformViewController> controller;
        QPointer<IntrospectionAnchorPlatformViewController> anchor;
    };

    /// The pair for `id`, made with both sides empty if there is none yet.
    static Pair &pair(const QUuid &id);
    /// The pair for `id`, or null.
    static const Pair *find(const QUuid &id);
    /// Forgets `side` (a controller being destroyed) and removes the pair when its other side
    /// is gone too.
    static void release(const QUuid &id, const QObject *side);

    static qsizetype size();
    static bool contains(const QUuid &id) { return find(id) != nullptr; }
};

} // namespace detail
} // namespace introspection
