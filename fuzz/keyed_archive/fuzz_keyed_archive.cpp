// The keyed archive reader: any bytes, unarchived as each class the store archives, either fail
// cleanly or give a value that archives and unarchives to itself.
#include "platform/foundation/KeyedArchive.h"
#include "prefs/Serializable.h"

#include "fuzz/FuzzGuiApplication.h"
#include "fuzz/FuzzSupport.h"

#include <QColor>
#include <QFont>

#include <cstddef>
#include <cstdint>

namespace {

using platform::KeyedArchive;

template<typename T> std::optional<T> unarchive(const QByteArray &bytes)
{
    platform::CodingError error;
    std::optional<T> value = KeyedArchive::unarchive<T>(bytes, &error);
    fuzzsupport::require(value || !error.description.isEmpty(), "a refused archive says why");
    return value;
}

template<typename T> void roundTrip(const QByteArray &bytes)
{
    const std::optional<T> value = unarchive<T>(bytes);
    if (!value)
        return;
    const std::optional<T> again = KeyedArchive::unarchive<T>(KeyedArchive::archive(*value));
    fuzzsupport::require(again.has_value(), "an archived value unarchives");
    fuzzsupport::require(*again == *value, "a value survives a round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    (void)KeyedArchive::className(bytes);
    roundTrip<QString>(bytes);
    roundTrip<QByteArray>(bytes);
    roundTrip<QStringList>(bytes);
    (void)unarchive<QDateTime>(bytes);
    (void)unarchive<QUrl>(bytes);
    (void)unarchive<QColor>(bytes);
    (void)unarchive<QFont>(bytes);
    // The preferences store's own readers of archives.
    (void)Prefs::value<QFont>(std::optional<Prefs::Object>(bytes));
    (void)Prefs::value<QColor>(std::optional<Prefs::Object>(bytes));
    return 0;
}
