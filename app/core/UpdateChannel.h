#pragma once

#include "platform/foundation/Json.h"
#include "prefs/Serializable.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// The software update channel: "standard" or "express".
enum class UpdateChannel
{
    Standard,
    Express
};

namespace UpdateChannels {
/// Every channel in case order.
QList<UpdateChannel> allCases();
QString rawValue(UpdateChannel channel);
/// Exact match of a raw text only.
std::optional<UpdateChannel> fromRawValue(const QString &raw);
/// The channel's name for people: "Standard" or "Express".
QString title(UpdateChannel channel);
/// What choosing the channel means, when that needs saying (only express has one).
std::optional<QString> channelDescription(UpdateChannel channel);
/// The label shown beside the update command: empty for standard, the upper-cased localized
/// "Express" for express.
QString badge(UpdateChannel channel);
} // namespace UpdateChannels

size_t qHash(UpdateChannel channel, size_t seed = 0) noexcept;

/// Coded in JSON as its raw text.
namespace platform {
template<> struct JsonCoder<UpdateChannel>
{
    static void encode(JsonEncoder &encoder, const UpdateChannel &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, UpdateChannel &out);
};
} // namespace platform

template<> struct Prefs::RawRepresentable<UpdateChannel>
{
    using RawValue = QString;
    static QString rawValue(const UpdateChannel &channel)
    {
        return UpdateChannels::rawValue(channel);
    }
    static std::optional<UpdateChannel> init(const QString &raw)
    {
        return UpdateChannels::fromRawValue(raw);
    }
};

/// Stored in preferences as the JSON text of its raw value ("\"standard\"").
template<> struct Prefs::Serializable<UpdateChannel> : Prefs::DefaultSerializable<UpdateChannel>
{
};
