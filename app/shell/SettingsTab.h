#pragma once

#include "platform/foundation/Json.h"
#include "prefs/Serializable.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// The four tabs of the Settings window. The application keeps the one to show for the run
/// (`AppState::selectedSettingsTab`), so that any view can pick the tab before opening Settings.
enum class SettingsTab
{
    General,
    Profiles,
    Updates,
    Advanced
};

namespace SettingsTabs {
/// Every tab in case order.
QList<SettingsTab> allCases();
/// "general", "profiles", "updates", "advanced".
QString rawValue(SettingsTab tab);
/// Exact, case-sensitive match of a raw text; anything else gives no value.
std::optional<SettingsTab> fromRawValue(const QString &raw);
/// The tab's label: "General", "Profiles", "Updates", "Advanced".
QString title(SettingsTab tab);
/// The symbol name of the tab's icon ("gear", "doc.badge.gearshape", ...).
QString symbolName(SettingsTab tab);
} // namespace SettingsTabs

size_t qHash(SettingsTab tab, size_t seed = 0) noexcept;

/// Coded in JSON as its raw text.
namespace platform {
template<> struct JsonCoder<SettingsTab>
{
    static void encode(JsonEncoder &encoder, const SettingsTab &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, SettingsTab &out);
};
} // namespace platform

template<> struct Prefs::RawRepresentable<SettingsTab>
{
    using RawValue = QString;
    static QString rawValue(const SettingsTab &tab) { return SettingsTabs::rawValue(tab); }
    static std::optional<SettingsTab> init(const QString &raw)
    {
        return SettingsTabs::fromRawValue(raw);
    }
};

/// Stored (where anyone stores it) as the JSON text of its raw value; not natively storable.
template<> struct Prefs::Serializable<SettingsTab> : Prefs::DefaultSerializable<SettingsTab>
{
};
