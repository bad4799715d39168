// Stored preference values read back as typed values: the input is a value in the preferences
// file's typed form (or, when it is not one, a stored text), read as each kind of key the store
// offers. Nothing may crash, and a list of profiles that reads is written and read back unchanged.
#include "app/core/Profile.h"
#include "app/core/UpdateChannel.h"
#include "platform/foundation/PlistDocument.h"
#include "prefs/AnySerializable.h"
#include "prefs/ListMerge.h"
#include "prefs/Serializable.h"

#include "fuzz/FuzzGuiApplication.h"
#include "fuzz/FuzzSupport.h"

#include <QColor>
#include <QFont>
#include <QUuid>

#include <cstddef>
#include <cstdint>

namespace {

using Prefs::Object;

template<typename... T> void readAs(const Object &object)
{
    (static_cast<void>(Prefs::value<T>(std::optional<Object>(object))), ...);
}

void readEveryWay(const Object &object)
{
    readAs<QString, bool, int, qint8, quint64, double, float, QByteArray, QDateTime>(object);
    readAs<QList<int>, QList<QString>, QMap<QString, int>, QMap<int, int>, QMap<qint64, QString>>(
        object);
    readAs<QSet<QString>, QSet<Profile>, std::optional<QString>, std::optional<Profile>>(object);
    readAs<Prefs::Range<int>, Prefs::ClosedRange<double>, Prefs::Range<QString>>(object);
    readAs<QUrl, QList<QUrl>, QUuid, QColor, QFont, UpdateChannel, Prefs::AnySerializable>(object);
    readAs<Profile, QList<QList<Profile>>>(object);

    if (const auto profiles = Prefs::value<QList<Profile>>(std::optional<Object>(object))) {
        const auto stored = Prefs::storedObject(*profiles);
        fuzzsupport::require(stored.has_value(), "a list of profiles that reads can be stored");
        const auto again = Prefs::value<QList<Profile>>(stored);
        fuzzsupport::require(again && *again == *profiles, "profiles survive a round trip");
        // Merging a list with itself, or with nothing changed on one side, changes nothing.
        const Prefs::EntryIdentity identity = [](const Object &entry) -> std::optional<QString> {
            if (auto profile = Prefs::value<Profile>(std::optional<Object>(entry)))
                return profile->id;
            return std::nullopt;
        };
        const Object merged = Prefs::mergeListEntries(object, object, *stored, identity);
        fuzzsupport::require(merged == *stored, "a change on one side only is taken whole");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    if (const std::optional<Object> typed = platform::plistdocument::decodeValue(bytes))
        readEveryWay(*typed);
    else
        readEveryWay(Object(QString::fromUtf8(bytes)));
    return 0;
}
