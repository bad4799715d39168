#pragma once

// Merging a list that two programs changed at the same time, entry by entry.

#include "prefs/Key.h"

#include <functional>
#include <optional>

namespace Prefs {

/// The identity of one stored list entry (a profile's identifier), or nothing when the entry
/// cannot be read.
using EntryIdentity = std::function<std::optional<QString>(const Object &entry)>;

/// Three-way merge of a stored list: `base` is what both programs started from, `mine` the list
/// written here, `theirs` the list another program wrote meanwhile. Entries are matched by
/// identity (entries without one, by their whole stored value):
/// - an entry changed on one side only takes that change; changed on both, the one made here wins;
/// - an entry added on either side is kept, placed after its neighbour on that side;
/// - an entry removed on one side stays removed, unless the other side changed it meanwhile;
/// - the order is the one of the side that reordered, added or removed entries, or of this side
///   when both did.
/// When any of the three is not an array (a removed key), the value written here wins whole.
Object mergeListEntries(const Object &base, const Object &mine, const Object &theirs,
                        const EntryIdentity &identity);

/// Lets programs that change different entries of the list under `key` at the same time each keep
/// their change: registers `mergeListEntries` as the merge handler of the key's name with its
/// suite, entries identified by `identityOf` of their decoded element.
template<typename E, typename F> void mergeEntriesByIdentity(const Key<QList<E>> &key, F identityOf)
{
    EntryIdentity identity = [identityOf](const Object &entry) -> std::optional<QString> {
        if (std::optional<E> element = Prefs::value<E>(std::optional<Object>(entry)))
            return identityOf(*element);
        return std::nullopt;
    };
    key.suite()->setMergeHandler(
        key.name(), [identity](const Object &base, const Object &mine, const Object &theirs) {
            return mergeListEntries(base, mine, theirs, identity);
        });
}

} // namespace Prefs
