#pragma once

#include "platform/foundation/Json.h"
#include "prefs/Serializable.h"

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

/// The tabs of the Settings window. The application keeps one value of it for the run, so that
/// any view can choose the tab before it opens the window; no setting stores it.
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
/// "general", "profiles", "updates" or "advanced".
QString rawValue(SettingsTab tab);
/// Exact, case-sensitive match of a raw text only.
std::optional<SettingsTab> fromRawValue(const QString &raw);
} // namespace SettingsTabs

size_t qHash(SettingsTab tab, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SettingsTab)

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

/// Storable as the JSON text of its raw value ("\"profiles\""), like the other raw enumerations.
template<> struct Prefs::Serializable<SettingsTab> : Prefs::DefaultSerializable<SettingsTab>
{
};
