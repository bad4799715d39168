/*
 * Keeps one process-wide hash from id to a pair of weak controller pointers: both controllers
 * register in their constructors through `pair` and leave in their destructors through `release`,
 * while lookups go through `find`, which never inserts.
 */
#include "introspection/IntrospectionStore.h"

#include "introspection/IntrospectionView.h"

#include <QHash>

namespace introspection::detail {

namespace {

QHash<QUuid, IntrospectionStore::Pair> &pairs()
{
    static QHash<QUuid, IntrospectionStore::Pair> store;
    return store;
}

} // namespace

IntrospectionStore::Pair &IntrospectionStore::pair(const QUuid &id)
{
    return pairs()[id];
}

const IntrospectionStore::Pair *IntrospectionStore::find(const QUuid &id)
{
    const auto found = pairs().constFind(id);
    return found == pairs().cend() ? nullptr : &found.value();
}

void IntrospectionStore::release(const QUuid &id, const QObject *side)
{
    const auto found = pairs().find(id);
    if (found == pairs().end())
        return;
    Pair &pair = found.value();
    // Compared first, so a controller whose slot another one with the same id has since taken does
    // not clear the newcomer.
    if (pair.controller == side)
        pair.controller = nullptr;
    if (pair.anchor == side)
        pair.anchor = nullptr;
    if (!pair.controller && !pair.anchor)
        pairs().erase(found);
}

qsizetype IntrospectionStore::size()
{
    return pairs().size();
}

} // namespace introspection::detail
