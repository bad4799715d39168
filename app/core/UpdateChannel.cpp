#include "app/core/UpdateChannel.h"

namespace UpdateChannels {

QList<UpdateChannel> allCases()
{
    return {UpdateChannel::Standard, UpdateChannel::Express};
}

QString rawValue(UpdateChannel channel)
{
    return channel == UpdateChannel::Express ? QStringLiteral("express")
                                             : QStringLiteral("standard");
}

std::optional<UpdateChannel> fromRawValue(const QString &raw)
{
    if (raw == u"standard")
        return UpdateChannel::Standard;
    if (raw == u"express")
        return UpdateChannel::Express;
    return std::nullopt;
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
    QString raw;
    decoder.decode(in, raw);
    if (decoder.failed())
        return;
    if (auto channel = UpdateChannels::fromRawValue(raw))
        out = *channel;
    else
        decoder.fail(QStringLiteral("Cannot initialize UpdateChannel from invalid String value %1")
                         .arg(raw));
}

} // namespace platform
