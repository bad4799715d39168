#include "prefs/ListMerge.h"

#include <QHash>
#include <QStringList>

namespace Prefs {

namespace {

/// One side of the merge: its entries by key, and the keys in list order.
struct Side
{
    QStringList order;
    QHash<QString, Object> entries;

    Side(const Object &list, const EntryIdentity &identity)
    {
        QHash<QString, int> seen;
        for (const Object &entry : list.array()) {
            const std::optional<QString> id = identity(entry);
            // Entries without an identity match by their stored value; the two kinds of key
            // cannot collide, and a repeated key gets a counter.
            QString key = id ? QLatin1Char('#') + *id : QLatin1Char('=') + entry.description();
            if (const int n = seen[key]++; n > 0)
                key += QLatin1Char('\n') + QString::number(n);
            order.append(key);
            entries.insert(key, entry);
        }
    }

    bool has(const QString &key) const { return entries.contains(key); }
    Object at(const QString &key) const { return entries.value(key); }
};

} // namespace

Object mergeListEntries(const Object &base, const Object &mine, const Object &theirs,
                        const EntryIdentity &identity)
{
    if (!base.isArray() || !mine.isArray() || !theirs.isArray())
        return mine;
    const Side b(base, identity), m(mine, identity), t(theirs, identity);

    auto resolved = [&](const QString &key) -> std::optional<Object> {
        if (m.has(key)) {
            if (t.has(key))
                return b.has(key) && m.at(key) == b.at(key) ? t.at(key) : m.at(key);
            if (b.has(key) && m.at(key) == b.at(key))
                return std::nullopt; // removed there, unchanged here
            return m.at(key);        // changed or added here
        }
        if (!t.has(key))
            return std::nullopt;
        if (b.has(key) && t.at(key) == b.at(key))
            return std::nullopt; // removed here, unchanged there
        return t.at(key);        // changed or added there
    };

    // The order of the side that changed the list's shape; this side's when both did.
    const bool mineKeptShape = m.order == b.order;
    const QStringList &skeleton = mineKeptShape ? t.order : m.order;
    const QStringList &other = mineKeptShape ? m.order : t.order;

    QStringList keys;
    ObjectList result;
    for (const QString &key : skeleton) {
        if (std::optional<Object> value = resolved(key)) {
            keys.append(key);
            result.append(*value);
        }
    }
    // What only the other side holds goes after its neighbour there.
    qsizetype anchor = -1;
    for (const QString &key : other) {
        const qsizetype at = keys.indexOf(key);
        if (at >= 0) {
            anchor = at;
            continue;
        }
        if (skeleton.contains(key))
            continue; // resolved away above
        if (std::optional<Object> value = resolved(key)) {
            ++anchor;
            keys.insert(anchor, key);
            result.insert(anchor, *value);
        }
    }
    return Object(result);
}

} // namespace Prefs
