/*
 * Ties each settings tab to a fixed text. One table serves the list of cases, both lookups and the
 * JSON decoder, while hashing and JSON encoding go through `rawValue`, so a tab has the same text
 * everywhere.
 */
#include "app/core/SettingsTab.h"

#include "app/core/RawText.h"

namespace {

// The row count is written by hand: a new tab needs its own row and a higher count.
constexpr rawtext::Table<SettingsTab, 4> tabTexts{{{SettingsTab::General, u"general"},
                                                   {SettingsTab::Profiles, u"profiles"},
                                                   {SettingsTab::Updates, u"updates"},
                                                   {SettingsTab::Advanced, u"advanced"}}};

} // namespace

namespace SettingsTabs {

QList<SettingsTab> allCases()
{
    return rawtext::allCases(tabTexts);
}

QString rawValue(SettingsTab tab)
{
    return rawtext::rawValue(tabTexts, tab);
}

std::optional<SettingsTab> fromRawValue(const QString &raw)
{
    return rawtext::fromRawValue(tabTexts, raw);
}

} // namespace SettingsTabs

// Hashes the text rather than the enumerator's number, so reordering the enumerators changes no
// hash.
size_t qHash(SettingsTab tab, size_t seed) noexcept
{
    return qHash(SettingsTabs::rawValue(tab), seed);
}

namespace platform {

void JsonCoder<SettingsTab>::encode(JsonEncoder &encoder, const SettingsTab &value,
                                    nlohmann::json &out)
{
    encoder.encode(SettingsTabs::rawValue(value), out);
}

void JsonCoder<SettingsTab>::decode(JsonDecoder &decoder, const nlohmann::json &in,
                                    SettingsTab &out)
{
    rawtext::decode(decoder, in, out, tabTexts, "SettingsTab");
}

} // namespace platform
