#pragma once

#include "platform/foundation/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

/// The intervals between automatic update checks that the settings offer. The raw value is the
/// interval in seconds; a month is 30.4375 days (2629800 seconds).
enum class UpdateCheckInterval
{
    Hourly,
    Daily,
    Weekly,
    Monthly
};

namespace UpdateCheckIntervals {
/// Every interval in case order.
QList<UpdateCheckInterval> allCases();
double rawValue(UpdateCheckInterval interval);
/// Exactly one of the four numbers of seconds; any other gives no value.
std::optional<UpdateCheckInterval> fromRawValue(double seconds);
/// "Hourly", "Daily", "Weekly" or "Monthly", localized.
QString title(UpdateCheckInterval interval);
} // namespace UpdateCheckIntervals

size_t qHash(UpdateCheckInterval interval, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(UpdateCheckInterval)

/// Coded in JSON as its number of seconds.
namespace platform {
template<> struct JsonCoder<UpdateCheckInterval>
{
    static void encode(JsonEncoder &encoder, const UpdateCheckInterval &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, UpdateCheckInterval &out);
};
} // namespace platform
