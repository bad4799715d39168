/*
 * Collects attribute keys and values from runs of an attributed string, and settles two numeric
 * rules: the line-height fallback and range clamping. The functions are independent and keep no
 * state; both queries gather their results in a callback that the string's enumeration calls for
 * each run.
 */
#include "text/common/AttributeUtilities.h"

#include "text/common/Geometry.h"

#include <algorithm>
#include <cmath>

namespace ed {

QSet<QString> attributeKeys(const textkit::AttributedString &text, textkit::CharRange range)
{
    QSet<QString> keys;
    text.enumerateAttributes(range, false,
                             [&](const textkit::Attributes &attributes, textkit::CharRange) {
                                 for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                                     keys.insert(it.key());
                                 return true;
                             });
    return keys;
}

QList<std::pair<QVariant, textkit::CharRange>>
attributeValues(const textkit::AttributedString &text, const QString &key, textkit::CharRange range,
                bool reverse)
{
    QList<std::pair<QVariant, textkit::CharRange>> values;
    text.enumerateAttribute(key, range, reverse,
                            [&](const QVariant &value, textkit::CharRange run) {
                                // An invalid variant marks a run without the key, so the ranges
                                // returned may have gaps between them.
                                if (value.isValid())
                                    values.append({value, run});
                                return true;
                            });
    return values;
}

qreal effectiveLineHeightMultiple(const textkit::ParagraphStyle &style)
{
    // The tolerance applies to the absolute value, so a clearly negative multiple is returned
    // unchanged.
    return std::fabs(style.lineHeightMultiple) < kAlmostEqualTolerance ? 1.0
                                                                       : style.lineHeightMultiple;
}

std::optional<textkit::CharRange> clamped(const textkit::CharRange &range,
                                          const textkit::CharRange &bounds)
{
    if (range.location == textkit::CharRange::NotFound ||
        bounds.location == textkit::CharRange::NotFound)
        return std::nullopt;
    const qsizetype low = bounds.location;
    const qsizetype high = bounds.location + bounds.length;
    // Clamping each end separately turns {2, 10} within {5, 4} into 5 and 9, giving {5, 4}. A
    // range wholly outside, such as {0, 2}, becomes the empty {5, 0}, not nullopt.
    const qsizetype start = std::clamp(range.location, low, high);
    const qsizetype end = std::clamp(range.location + range.length, low, high);
    return textkit::CharRange{start, end - start};
}

} // namespace ed
