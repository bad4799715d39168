/*
 * Defines the application's preference keys, each a function-local static built with its name and
 * default on first call. Later calls return the same object, and the defaults that use Profile's
 * static identifier are not read before something asks for the key.
 */
#include "app/core/SettingsKeys.h"

#include "prefs/ListMerge.h"

namespace Prefs::Keys {

const Key<QString> &svgoExecutablePath()
{
    static const Key<QString> key(QStringLiteral("svgoExecutablePath"), QString());
    return key;
}

const Key<bool> &copyTextOutputAutomatically()
{
    static const Key<bool> key(QStringLiteral("copyTextOutputAutomatically"), false);
    return key;
}

const Key<Profile> &defaultProfile()
{
    static const Key<Profile> key(QStringLiteral("defaultProfile"), Profile::makeDefault());
    return key;
}

const Key<QList<Profile>> &profiles()
{
    // The merge rule is attached inside the one-time initialization, so no caller gets the key
    // without it. Entries are matched by id, so a renamed profile still counts as the same one.
    static const Key<QList<Profile>> key = [] {
        Key<QList<Profile>> profiles(QStringLiteral("profiles"), QList<Profile>());
        // Two running instances that each change a different profile both keep their change.
        Prefs::mergeEntriesByIdentity(profiles, [](const Profile &profile) { return profile.id; });
        return profiles;
    }();
    return key;
}

const Key<QString> &selectedProfile()
{
    static const Key<QString> key(QStringLiteral("selectedProfile"), Profile::defaultProfileId);
    return key;
}

const Key<UpdateChannel> &updateChannel()
{
    static const Key<UpdateChannel> key(QStringLiteral("updateChannel"), UpdateChannel::Standard);
    return key;
}

} // namespace Prefs::Keys
