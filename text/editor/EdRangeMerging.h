#pragma once

#include "platform/textkit/TextRange.h"

#include <QList>

#include <algorithm>

namespace editor {

/// The ranges sorted by start, with those that overlap (or, when @p mergeTouching, that touch)
/// joined into one, and carets at the same place, or inside a range, taken into it. Edits made
/// from the last of them to the first then never meet a range an earlier edit has moved.
inline QList<textkit::TextRange> mergedRanges(QList<textkit::TextRange> ranges, bool mergeTouching)
{
    using textkit::TextRange;
    std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange &a, const TextRange &b) {
        return a.location < b.location || (a.location == b.location && a.length() > b.length());
    });
    QList<TextRange> merged;
    for (const TextRange &r : std::as_const(ranges)) {
        if (!merged.isEmpty()) {
            TextRange &last = merged.last();
            const bool touches = r.location == last.endLocation;
            const bool overlaps = r.location < last.endLocation ||
                                  (r.location == last.location && (r.isEmpty() || last.isEmpty()));
            if (overlaps || (mergeTouching && touches)) {
                last = TextRange(last.location, std::max(last.endLocation, r.endLocation));
                continue;
            }
        }
        merged.append(r);
    }
    return merged;
}

} // namespace editor
