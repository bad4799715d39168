#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

/// Attribute queries on attributed strings, the paragraph line-height rule and range clamping.
namespace ed {

/// Every attribute key used anywhere in the range.
QSet<QString> attributeKeys(const textkit::AttributedString &text, textkit::CharRange range);
/// (value, range) for each run of the key in the range, in enumeration order (reverse when asked);
/// runs without the key are left out.
QList<std::pair<QVariant, textkit::CharRange>>
attributeValues(const textkit::AttributedString &text, const QString &key, textkit::CharRange range,
                bool reverse = false);
/// The style's line-height multiple, or 1.0 when it is (almost) zero.
qreal effectiveLineHeightMultiple(const textkit::ParagraphStyle &style);
/// Both ends clamped into the bounds; none when either location is NotFound.
std::optional<textkit::CharRange> clamped(const textkit::CharRange &range,
                                          const textkit::CharRange &bounds);

} // namespace ed
