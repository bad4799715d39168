#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextRange.h"

#include <QList>

#include <optional>

/// Conversions between locations, offsets and ranges of a content manager, and lookups of its
/// paragraphs. A range or location that does not fit the document does not convert: the result
/// is none, and the caller then does nothing.
namespace ed {

using textkit::CharRange;
using textkit::TextContentManager;
using textkit::TextLocation;
using textkit::TextRange;

/// The range that stands for "no range": location NotFound, length 0.
constexpr CharRange notFoundRange() noexcept
{
    return {CharRange::NotFound, 0};
}

/// Offset of the range's start from the document start, and the range's length.
CharRange charRange(const TextRange &range, const TextContentManager &manager);
/// Offset of the location from the document start, length 0.
CharRange charRange(TextLocation location, const TextContentManager &manager);
/// The document range for a character range; none when either end falls outside the document.
std::optional<TextRange> textRange(const CharRange &range, const TextContentManager &manager);
/// The number of units from the range's start to its end.
qsizetype length(const TextRange &range, const TextContentManager &manager);

/// The location `offset` units from the document start; none outside the document.
std::optional<TextLocation> location(const TextContentManager &manager, qsizetype offset);
/// The document's length in UTF-16 units.
qsizetype length(const TextContentManager &manager);

/// Where a location stands: the index of its paragraph and its offset inside it.
struct TextPosition
{
    qsizetype element = 0;
    qsizetype offset = 0;
    bool operator==(const TextPosition &) const = default;
};

/**
 * The location `offset` units (0 when absent) after the start of paragraph `line`; none for an
 * index outside [0, paragraph count) or a location outside the document.
 */
std::optional<TextLocation> location(const TextContentManager &manager, qsizetype line,
                                     std::optional<qsizetype> offset);
/// The paragraph holding the location (the last one for the document end); none in an empty
/// document or outside it.
std::optional<TextPosition> position(const TextContentManager &manager, TextLocation location);

/**
 * The attributed text of the range, or of the whole document when none. A present but empty
 * range, or one that does not fit the document, gives none. The whole document of an empty
 * storage is the (empty) text itself.
 */
std::optional<textkit::AttributedString> attributedString(const TextContentManager &manager,
                                                          const std::optional<TextRange> &range);

/**
 * The paragraphs that meet the range: from the one holding its start, each that intersects it or
 * holds its start. At the document end, the last paragraph alone.
 */
QList<textkit::TextElementPtr> textElements(const TextContentManager &manager,
                                            const TextRange &range);

} // namespace ed
