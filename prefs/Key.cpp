/*
 * Holds the parts of the typed keys that do not depend on the value type: resetting, hashing,
 * registering defaults, backing up unreadable values and checking names. Everything acts on a
 * suite through a name, and a key itself holds only that name and a shared suite pointer. The
 * templates in the header call the detail functions while constructing keys and decoding stored
 * objects.
 */
#include "prefs/Key.h"

#include "prefs/Prefs+iCloud.h"

#include <QTextBoundaryFinder>

namespace Prefs {

_AnyKey::_AnyKey(const QString &name, SuitePtr suite) : m_name(name), m_suite(std::move(suite))
{
    // reset() and the hash's callers rely on a suite being present; reset() dereferences it
    // unchecked.
    Q_ASSERT(m_suite);
}

void _AnyKey::reset() const
{
    m_suite->removeObject(m_name);
}

// Mixes the name with the suite's address, the same two things operator== compares, so equal keys
// hash alike.
size_t qHash(const _AnyKey &key, size_t seed)
{
    return qHashMulti(seed, key.name(), quintptr(key.suite().get()));
}

namespace detail {

void registerDefault(const Suite &suite, const QString &name, const Object &object)
{
    // The cast is valid because keys pass a suite held through a pointer to non-const.
    const_cast<Suite &>(suite).registerDefaults({{name, object}});
}

void addToCloud(const _AnyKey &key)
{
    // A clone is handed over, so the caller's key may be a temporary.
    iCloud::add({key.clone()});
}

void preserveUnreadable(Suite &suite, const QString &name, const Object &stored,
                        qsizetype readableCount)
{
    if (suite.persistentDomain().value(name) != stored)
        return; // a registered default, or already replaced
    const QString first = name + QStringLiteral(".unreadable-backup");
    QString backupName = first;
    // Tries the plain name, then "-2", "-3" and so on. Finding an equal backup ends the search, so
    // reading the same bad value repeatedly adds no copies; a different one is stepped over.
    for (int n = 2;; ++n) {
        const Object existing = suite.object(backupName);
        if (existing == stored)
            return; // kept already
        if (existing.isAbsent())
            break;
        backupName = first + QLatin1Char('-') + QString::number(n);
    }
    if (!suite.set(stored, backupName))
        return;
    // With 5 stored entries of which 3 decode, this says "2 of 5". The numbers are filled in first
    // and both names in one call, so a "%1" inside a key name is left alone.
    const QString announcement =
        readableCount < 0
            ? QStringLiteral("Prefs: the stored value of \"%1\" could not be read; it is kept "
                             "under \"%2\".")
                  .arg(name, backupName)
            : QStringLiteral("Prefs: %1 of %2 stored entries of \"%3\" could not be read; the "
                             "stored value is kept under \"%4\".")
                  .arg(stored.array().size() - readableCount)
                  .arg(stored.array().size())
                  .arg(name, backupName);
    // Said once it is true: a backup that cannot be written is reported by the suite instead.
    suite.whenSaved(backupName, [announcement] { printLine(announcement); });
}

} // namespace detail

void reset(const QList<const _AnyKey *> &keys)
{
    for (const _AnyKey *key : keys)
        key->reset();
}

void reset(std::initializer_list<std::reference_wrapper<const _AnyKey>> keys)
{
    for (const _AnyKey &key : keys)
        key.reset();
}

void reset(const QStringList &names, Suite &suite)
{
    for (const QString &name : names)
        suite.removeObject(name);
}

void removeAllValues(Suite &suite)
{
    // The listing is a local copy, so removing values does not disturb the loop.
    const ObjectMap all = suite.dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        suite.removeObject(it.key());
}

bool isValidKeyName(const QString &name)
{
    if (name.startsWith(u'@'))
        return false;
    // Walks whole graphemes so that a carriage return and line feed arrive as one unit. A letter
    // with a combining accent is also one unit, longer than one code unit, and is refused.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (start < name.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = name.size();
        const QStringView character = QStringView(name).mid(start, end - start);
        const bool ascii =
            (character.size() == 1 && character.at(0).unicode() < 0x80) || character == u"\r\n";
        if (!ascii || character == u".")
            return false;
        start = end;
    }
    return true;
}

} // namespace Prefs
