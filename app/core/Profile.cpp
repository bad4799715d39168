/*
 * Gives profiles and their two enumerations their stored text, JSON form, display titles and
 * hashes. Both enumerations rest on one table each, which listing, lookup, encoding and decoding
 * share, so what is written can be read back. The profile coder passes each field through a JSON
 * object writer or reader, and the enumeration fields reach the coders defined here. The profile
 * hash walks the same fields and tells absent optionals from empty ones.
 */
#include "app/core/Profile.h"

#include "app/core/Constants.h"
#include "app/core/RawText.h"

namespace {

// The texts are what stored profiles contain, so changing one makes existing data fail to decode.
// Row order is the order allCases returns. A new case needs its own row and a larger size: without
// a row, rawValue asserts in debug builds and otherwise returns an empty string.
constexpr rawtext::Table<OperationMode, 2> modeTexts{
    {{OperationMode::File, u"file"}, {OperationMode::Text, u"text"}}};
constexpr rawtext::Table<IndentationStyle, 2> styleTexts{
    {{IndentationStyle::Tabs, u"tabs"}, {IndentationStyle::Spaces, u"spaces"}}};

} // namespace

namespace OperationModes {

QList<OperationMode> allCases()
{
    return rawtext::allCases(modeTexts);
}

QString rawValue(OperationMode mode)
{
    return rawtext::rawValue(modeTexts, mode);
}

std::optional<OperationMode> fromRawValue(const QString &raw)
{
    return rawtext::fromRawValue(modeTexts, raw);
}

// Whatever is not Text is titled "File", so a further case would need a branch of its own here.
QString title(OperationMode mode)
{
    return mode == OperationMode::Text ? QCoreApplication::translate("Quorvane", "Text")
                                       : QCoreApplication::translate("Quorvane", "File");
}

} // namespace OperationModes

namespace IndentationStyles {

QList<IndentationStyle> allCases()
{
    return rawtext::allCases(styleTexts);
}

QString rawValue(IndentationStyle style)
{
    return rawtext::rawValue(styleTexts, style);
}

std::optional<IndentationStyle> fromRawValue(const QString &raw)
{
    return rawtext::fromRawValue(styleTexts, raw);
}

QString title(IndentationStyle style)
{
    // The third argument is the translation's disambiguation text; a translation entered under
    // another one is not found.
    return style == IndentationStyle::Spaces
               ? QCoreApplication::translate("Quorvane", "Spaces", "Indentation style")
               : QCoreApplication::translate("Quorvane", "Tabs", "Indentation style");
}

} // namespace IndentationStyles

// Hashes the stored text rather than the number, so reordering the cases leaves the result for a
// given seed unchanged.
size_t qHash(OperationMode mode, size_t seed) noexcept
{
    return qHash(OperationModes::rawValue(mode), seed);
}

size_t qHash(IndentationStyle style, size_t seed) noexcept
{
    return qHash(IndentationStyles::rawValue(style), seed);
}

// Sets only the identifier and the name; the rest comes from the member initializers in the
// struct, so editing one of those also changes the default profile.
Profile Profile::makeDefault()
{
    Profile profile;
    profile.id = defaultProfileId;
    profile.name = defaultProfileName();
    return profile;
}

namespace {

// Presence marker first, so that an absent value and a present empty one hash apart.
template<typename T>
void hashOptional(QtPrivate::QHashCombine &combine, size_t &seed, const std::optional<T> &value)
{
    // An absent value adds one step, a present one two: absent mixes in 0, while an empty string
    // mixes in 1 and then the string's own hash.
    seed = combine(seed, value.has_value() ? 1 : 0);
    if (value)
        seed = combine(seed, *value);
}

} // namespace

namespace platform {

void JsonCoder<OperationMode>::encode(JsonEncoder &encoder, const OperationMode &value,
                                      nlohmann::json &out)
{
    encoder.encode(OperationModes::rawValue(value), out);
}

// Matching is exact, so "file" decodes but "File" fails the decoder. On failure the output value
// keeps what it held before.
void JsonCoder<OperationMode>::decode(JsonDecoder &decoder, const nlohmann::json &in,
                                      OperationMode &out)
{
    rawtext::decode(decoder, in, out, modeTexts, "OperationMode");
}

void JsonCoder<IndentationStyle>::encode(JsonEncoder &encoder, const IndentationStyle &value,
                                         nlohmann::json &out)
{
    encoder.encode(IndentationStyles::rawValue(value), out);
}

void JsonCoder<IndentationStyle>::decode(JsonDecoder &decoder, const nlohmann::json &in,
                                         IndentationStyle &out)
{
    rawtext::decode(decoder, in, out, styleTexts, "IndentationStyle");
}

// The key strings are the stored format and must stay the same as those in decode. Renaming a
// required key in both places would make profiles saved earlier fail to decode.
void JsonCoder<Profile>::encode(JsonEncoder &encoder, const Profile &p, nlohmann::json &out)
{
    JsonObjectWriter writer(encoder);
    writer.field("id", p.id)
        .field("name", p.name)
        .field("mode", p.mode)
        .field("overwrite", p.overwrite)
        .optionalField("outputFolder", p.outputFolder)
        .optionalField("svgoConfigFile", p.svgoConfigFile)
        .field("wrapOutput", p.wrapOutput)
        .optionalField("wrapOutputPrefix", p.wrapOutputPrefix)
        .optionalField("wrapOutputSuffix", p.wrapOutputSuffix)
        .field("wrapIndividual", p.wrapIndividual)
        .optionalField("wrapIndividualPrefix", p.wrapIndividualPrefix)
        .optionalField("wrapIndividualSuffix", p.wrapIndividualSuffix)
        .field("prettyPrint", p.prettyPrint)
        .field("indentationStyle", p.indentationStyle)
        .field("indentationWidth", p.indentationWidth)
        .field("keepItemAndWrapperTogether", p.keepItemAndWrapperTogether);
    out = writer.take();
}

// A new field read with field() is required, so profiles stored without it would be rejected;
// optionalField accepts its absence.
void JsonCoder<Profile>::decode(JsonDecoder &decoder, const nlohmann::json &in, Profile &p)
{
    JsonObjectReader reader(decoder, in);
    reader.field("id", p.id);
    reader.field("name", p.name);
    reader.field("mode", p.mode);
    reader.field("overwrite", p.overwrite);
    reader.optionalField("outputFolder", p.outputFolder);
    reader.optionalField("svgoConfigFile", p.svgoConfigFile);
    reader.field("wrapOutput", p.wrapOutput);
    reader.optionalField("wrapOutputPrefix", p.wrapOutputPrefix);
    reader.optionalField("wrapOutputSuffix", p.wrapOutputSuffix);
    reader.field("wrapIndividual", p.wrapIndividual);
    reader.optionalField("wrapIndividualPrefix", p.wrapIndividualPrefix);
    reader.optionalField("wrapIndividualSuffix", p.wrapIndividualSuffix);
    reader.field("prettyPrint", p.prettyPrint);
    reader.field("indentationStyle", p.indentationStyle);
    reader.field("indentationWidth", p.indentationWidth);
    reader.field("keepItemAndWrapperTogether", p.keepItemAndWrapperTogether);
}

} // namespace platform

// Covers the sixteen fields that the defaulted equality compares, so equal profiles get equal
// hashes. The combining depends on order, which keeps a prefix and a suffix that swap values from
// simply cancelling out. Leaving a new field out would still be correct but would cause more
// collisions.
size_t qHash(const Profile &p, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, p.id);
    seed = combine(seed, p.name);
    seed = combine(seed, p.mode);
    seed = combine(seed, p.overwrite);
    hashOptional(combine, seed, p.outputFolder);
    hashOptional(combine, seed, p.svgoConfigFile);
    seed = combine(seed, p.wrapOutput);
    hashOptional(combine, seed, p.wrapOutputPrefix);
    hashOptional(combine, seed, p.wrapOutputSuffix);
    seed = combine(seed, p.wrapIndividual);
    hashOptional(combine, seed, p.wrapIndividualPrefix);
    hashOptional(combine, seed, p.wrapIndividualSuffix);
    seed = combine(seed, p.prettyPrint);
    seed = combine(seed, p.indentationStyle);
    seed = combine(seed, p.indentationWidth);
    seed = combine(seed, p.keepItemAndWrapperTogether);
    return seed;
}
