/*
 * Converts URLs, UUIDs and colours to and from the forms kept in the store. Each bridge is a pair
 * of stateless methods: an absent value maps to an absent result in both directions, and input
 * that does not fit yields an absent value instead of a substitute. URLs go through the JSON text
 * helpers, UUIDs are checked against a fixed text form, and colours use either a two-element list
 * or an archive.
 */
#include "prefs/Serializable.h"

#include "prefs/PlatformHooks.h"

#include <QRegularExpression>

namespace Prefs {

std::optional<QString> URLBridge::serialize(const std::optional<QUrl> &value) const
{
    if (!value)
        return std::nullopt;
    return encodeJSONText(*value);
}

std::optional<QUrl> URLBridge::deserialize(const std::optional<QString> &text) const
{
    if (!text)
        return std::nullopt;
    return decodeJSONText<QUrl>(*text);
}

std::optional<QString> UUIDBridge::serialize(const std::optional<QUuid> &value) const
{
    if (!value)
        return std::nullopt;
    // Written in upper case without braces, a form that deserialize() accepts; reading takes
    // either case.
    return value->toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> UUIDBridge::deserialize(const std::optional<QString> &text) const
{
    if (!text)
        return std::nullopt;
    // Only the standard form: 8-4-4-4-12 hexadecimal digits, no braces.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(*text).hasMatch())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(*text);
    // fromString() answers unparsable text with the null UUID, so a null result counts as a value
    // only when the text really spells out the all-zero UUID.
    if (uuid.isNull() && *text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

namespace {
// These names are part of the stored format: deserialize() compares them exactly, so changing one
// makes colours already stored under it unreadable.
const QString srgbSpace = QStringLiteral("kCGColorSpaceSRGB");
const QString extendedSrgbSpace = QStringLiteral("kCGColorSpaceExtendedSRGB");
const QString cmykSpace = QStringLiteral("kCGColorSpaceGenericCMYK");

Object components(std::initializer_list<float> values)
{
    ObjectList list;
    for (float v : values)
        list.append(Object(double(v)));
    return Object(list);
}

// The negated test also rejects NaN, for which both comparisons are false. An empty list passes,
// so callers check the count first.
bool inUnitRange(const QList<double> &values)
{
    for (double v : values)
        if (!(v >= 0.0 && v <= 1.0))
            return false;
    return true;
}
} // namespace

std::optional<Object> ColorBridge::serialize(const std::optional<QColor> &value) const
{
    if (!value)
        return std::nullopt;
    const QColor &c = *value;
    // Colours kept in a colour space travel as [space name, components]; the others (hue-based
    // specs, the invalid colour) as an archive, which keeps their spec.
    switch (c.spec()) {
    case QColor::Rgb:
        return objects::fromList(
            {Object(srgbSpace), components({c.redF(), c.greenF(), c.blueF(), c.alphaF()})});
    // Components may lie outside 0 to 1 here, hence the separate space name and the looser check
    // on reading.
    case QColor::ExtendedRgb:
        return objects::fromList(
            {Object(extendedSrgbSpace), components({c.redF(), c.greenF(), c.blueF(), c.alphaF()})});
    case QColor::Cmyk:
        return objects::fromList(
            {Object(cmykSpace),
             components({c.cyanF(), c.magentaF(), c.yellowF(), c.blackF(), c.alphaF()})});
    default:
        return Object(platform::KeyedArchive::archive(c));
    }
}

std::optional<QColor> ColorBridge::deserialize(const std::optional<Object> &object) const
{
    if (!object)
        return std::nullopt;
    // Binary data can only be the archive form, so a failed unarchive is reported and ends the
    // read without trying the list form.
    if (const std::optional<QByteArray> data = object->asData()) {
        platform::CodingError error;
        std::optional<QColor> color = platform::KeyedArchive::unarchive<QColor>(*data, &error);
        if (!color)
            detail::printLine(error.description);
        return color;
    }
    const std::optional<ObjectList> list = object->asArray();
    // Elements after the second are ignored.
    if (!list || list->size() < 2)
        return std::nullopt;
    const std::optional<QString> space = list->at(0).asString();
    if (!space)
        return std::nullopt;
    const std::optional<ObjectList> entries = list->at(1).asArray();
    if (!entries)
        return std::nullopt;
    // One entry that is not a number discards the whole colour.
    QList<double> values;
    for (const Object &entry : *entries) {
        const std::optional<double> v = entry.asDouble();
        if (!v)
            return std::nullopt;
        values.append(*v);
    }
    // For example, the sRGB name with [1, 0, 0, 0.5] gives half-transparent red, while [1.2, 0, 0,
    // 1] matches no branch and reads as absent. The count is tested before any indexing.
    if (*space == srgbSpace && values.size() == 4 && inUnitRange(values))
        return QColor::fromRgbF(values[0], values[1], values[2], values[3]);
    // Red, green and blue need only be finite, so 1.2 or -0.1 is accepted; alpha must still lie
    // within 0 to 1.
    if (*space == extendedSrgbSpace && values.size() == 4 && std::isfinite(values[0]) &&
        std::isfinite(values[1]) && std::isfinite(values[2]) && values[3] >= 0.0 &&
        values[3] <= 1.0) {
        QColor color = QColor::fromRgbF(0, 0, 0, 1).toExtendedRgb();
        color.setRgbF(values[0], values[1], values[2], values[3]);
        return color;
    }
    if (*space == cmykSpace && values.size() == 5 && inUnitRange(values))
        return QColor::fromCmykF(values[0], values[1], values[2], values[3], values[4]);
    return std::nullopt; // unknown colour space or components that do not fit it
}

} // namespace Prefs
