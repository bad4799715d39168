#pragma once

#include "platform/foundation/Json.h"

#include <QString>

#include <concepts>

/// What a typed description of one svgo plugin setting offers: its value type `V` has a JSON form
/// (svgo's configuration is JSON-like), the plugin's name and its default are read-only, and the
/// current value can be read and written. Nothing uses it yet; it fixes the shape for profiles that
/// carry plugin settings.
template<typename P>
concept SVGOPlugin = requires(P plugin, const P constPlugin, const typename P::V value,
                              platform::JsonEncoder &encoder, platform::JsonDecoder &decoder,
                              nlohmann::json &json, typename P::V &out)
{
    platform::JsonCoder<typename P::V>::encode(encoder, value, json);
    platform::JsonCoder<typename P::V>::decode(decoder, json, out);
    {
        constPlugin.name()
        } -> std::convertible_to<QString>;
    {
        constPlugin.defaultValue()
        } -> std::convertible_to<typename P::V>;
    {
        constPlugin.value()
        } -> std::convertible_to<typename P::V>;
    plugin.setValue(value);
};
