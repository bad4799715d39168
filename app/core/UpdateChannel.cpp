/*
 * Gives each update channel a fixed raw text for storage and separate, translated texts for
 * people. The raw texts come from one table, which also drives JSON decoding; encoding and hashing
 * reach it through `rawValue`. The texts for people bypass the table and depend only on whether
 * the channel is Express.
 */
#include "app/core/UpdateChannel.h"

#include "app/core/RawText.h"

#include <QCoreApplication>

namespace {

// These texts are what JSON holds, so changing one leaves values written earlier without a match.
constexpr rawtext::Table<UpdateChannel, 2> channelTexts{
    {{UpdateChannel::Standard, u"standard"}, {UpdateChannel::Express, u"express"}}};

} // namespace

namespace UpdateChannels {

QList<UpdateChannel> allCases()
{
    return rawtext::allCases(channelTexts);
}

QString rawValue(UpdateChannel channel)
{
    return rawtext::rawValue(channelTexts, channel);
}

std::optional<UpdateChannel> fromRawValue(const QString &raw)
{
    return rawtext::fromRawValue(channelTexts, raw);
}

QString title(UpdateChannel channel)
{
    // Any channel but Express takes the Standard title, so a new channel needs its own branch
    // here.
    return channel == UpdateChannel::Express
               ? QCoreApplication::translate("Quorvane", "Express", "Update channel title")
               : QCoreApplication::translate("Quorvane", "Standard", "Update channel title");
}

std::optional<QString> channelDescription(UpdateChannel channel)
{
    if (channel != UpdateChannel::Express)
        return std::nullopt;
    return QCoreApplication::translate(
        "Quorvane", "You will receive new features faster, but the app may be more fragile.",
        "Update channel description");
}

QString badge(UpdateChannel channel)
{
    if (channel != UpdateChannel::Express)
        return QString();
    // The last argument lets translators word this "Express" differently from the title's.
    // Upper-casing comes after translation, so it applies to the translated word; untranslated,
    // the badge reads "EXPRESS".
    return QCoreApplication::translate("Quorvane", "Express", "Update check menu item badge label")
        .toUpper();
}

} // namespace UpdateChannels

size_t qHash(UpdateChannel channel, size_t seed) noexcept
{
    return qHash(UpdateChannels::rawValue(channel), seed);
}

namespace platform {

void JsonCoder<UpdateChannel>::encode(JsonEncoder &encoder, const UpdateChannel &value,
                                      nlohmann::json &out)
{
    encoder.encode(UpdateChannels::rawValue(value), out);
}

void JsonCoder<UpdateChannel>::decode(JsonDecoder &decoder, const nlohmann::json &in,
                                      UpdateChannel &out)
{
    rawtext::decode(decoder, in, out, channelTexts, "UpdateChannel");
}

} // namespace platform
