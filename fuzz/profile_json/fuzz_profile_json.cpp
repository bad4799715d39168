// The JSON decoder of profiles, alone and in lists: any text either fails cleanly or gives
// profiles that are written and read back unchanged.
#include "app/core/Profile.h"

#include "fuzz/FuzzGuiApplication.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

template<typename T> void roundTrip(const QByteArray &text)
{
    platform::CodingError error;
    const std::optional<T> decoded = platform::decodeJson<T>(text, &error);
    fuzzsupport::require(decoded || !error.description.isEmpty(), "a failed decode says why");
    if (!decoded)
        return;
    const std::optional<QByteArray> encoded = platform::encodeJson(*decoded, &error);
    fuzzsupport::require(encoded.has_value(), "profiles that read can be written");
    const std::optional<T> again = platform::decodeJson<T>(*encoded);
    fuzzsupport::require(again.has_value(), "written profiles read back");
    fuzzsupport::require(*again == *decoded, "profiles survive a round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzsupport::bytes(data, size);
    roundTrip<Profile>(text);
    roundTrip<QList<Profile>>(text);
    // The stored form goes through the preferences bridge as well.
    (void)Prefs::value<Profile>(std::optional<Prefs::Object>(QString::fromUtf8(text)));
    return 0;
}
