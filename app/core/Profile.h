#pragma once

#include <QCoreApplication>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include "platform/foundation/Json.h"
#include "prefs/Serializable.h"

#include <optional>

/// Whether svgo writes optimized files itself or prints them for the application to collect.
enum class OperationMode
{
    File,
    Text
};

/// How pretty-printed text output is indented.
enum class IndentationStyle
{
    Tabs,
    Spaces
};

namespace OperationModes {
/// Every mode in case order.
QList<OperationMode> allCases();
/// The stored form: "file" or "text".
QString rawValue(OperationMode mode);
/// Exact, case-sensitive match of a stored form; anything else gives no value.
std::optional<OperationMode> fromRawValue(const QString &raw);
/// Localized display title ("File", "Text"), looked up on every call.
QString title(OperationMode mode);
} // namespace OperationModes

namespace IndentationStyles {
QList<IndentationStyle> allCases();
QString rawValue(IndentationStyle style);
std::optional<IndentationStyle> fromRawValue(const QString &raw);
/// Localized display title ("Tabs", "Spaces").
QString title(IndentationStyle style);
} // namespace IndentationStyles

size_t qHash(OperationMode mode, size_t seed = 0) noexcept;
size_t qHash(IndentationStyle style, size_t seed = 0) noexcept;

/// The unit of configuration of one optimization run. A plain value: it checks none of its fields,
/// so an empty name or a prefix without its flag are representable.
struct Profile
{
    /// The identifier that marks the default profile everywhere.
    static inline const QString defaultProfileId = QStringLiteral("DefaultProfile");

    QString id;
    QString name;
    OperationMode mode = OperationMode::File;
    bool overwrite = true;
    std::optional<QUrl> outputFolder;
    std::optional<QUrl> svgoConfigFile;
    bool wrapOutput = false;
    std::optional<QString> wrapOutputPrefix;
    std::optional<QString> wrapOutputSuffix;
    bool wrapIndividual = false;
    std::optional<QString> wrapIndividualPrefix;
    std::optional<QString> wrapIndividualSuffix;
    bool prettyPrint = false;
    IndentationStyle indentationStyle = IndentationStyle::Tabs;
    qint64 indentationWidth = 4;
    bool keepItemAndWrapperTogether = false;

    /// The default profile: "DefaultProfile", named by `defaultProfileName`, file mode, overwrite
    /// on, tabs of width 4, everything else off or absent.
    static Profile makeDefault();

    /// True exactly in file mode with overwrite off; only then is the output folder passed on.
    bool writesToOutputFolder() const noexcept { return mode == OperationMode::File && !overwrite; }

    friend bool operator==(const Profile &, const Profile &) = default;
};

size_t qHash(const Profile &profile, size_t seed = 0) noexcept;

// JSON forms (platform::encodeJson / decodeJson). A profile is one object with the sixteen field
// names as keys: absent optionals leave their key out, URLs are their absolute string; decoding
// requires the ten non-optional keys, checks kinds strictly, takes a missing or null optional as
// absent and ignores unknown keys. The two enumerations are their raw text.
namespace platform {
template<> struct JsonCoder<OperationMode>
{
    static void encode(JsonEncoder &encoder, const OperationMode &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, OperationMode &out);
};
template<> struct JsonCoder<IndentationStyle>
{
    static void encode(JsonEncoder &encoder, const IndentationStyle &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, IndentationStyle &out);
};
template<> struct JsonCoder<Profile>
{
    static void encode(JsonEncoder &encoder, const Profile &value, nlohmann::json &out);
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, Profile &out);
};
} // namespace platform

/// Stored in preferences as its JSON text (compact, sorted keys).
template<> struct Prefs::Serializable<Profile> : Prefs::DefaultSerializable<Profile>
{
};
