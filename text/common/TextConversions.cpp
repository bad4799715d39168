/*
 * Converts between a content manager's locations, unit offsets and paragraph positions, and
 * fetches the attributed text or the paragraphs of a range. Offsets are counted from the start of
 * the manager's document range. Conversions to offsets hand back the manager's numbers without a
 * check, while conversions to locations pass on its refusal as none. This is why attributedString
 * tests the result of charRange before it cuts any text.
 */
#include "text/common/TextConversions.h"

#include "platform/textkit/TextLayoutManager.h"

namespace ed {

CharRange charRange(const TextRange &range, const TextContentManager &manager)
{
    const TextLocation start = manager.documentRange().location;
    return {manager.offset(start, range.location),
            manager.offset(range.location, range.endLocation)};
}

CharRange charRange(TextLocation location, const TextContentManager &manager)
{
    return {manager.offset(manager.documentRange().location, location), 0};
}

std::optional<TextRange> textRange(const CharRange &range, const TextContentManager &manager)
{
    // The sentinel must be caught before it is used as a distance, and a negative length would put
    // the end before the start.
    if (range.location == CharRange::NotFound || range.length < 0)
        return std::nullopt;
    const std::optional<TextLocation> start =
        manager.location(manager.documentRange().location, range.location);
    if (!start)
        return std::nullopt;
    // The length is counted from the start just found, not from the document start: location 3
    // with length 4 ends at 7.
    const std::optional<TextLocation> end = manager.location(*start, range.length);
    if (!end)
        return std::nullopt;
    return TextRange(*start, *end);
}

qsizetype length(const TextRange &range, const TextContentManager &manager)
{
    return manager.offset(range.location, range.endLocation);
}

std::optional<TextLocation> location(const TextContentManager &manager, qsizetype offset)
{
    return manager.location(manager.documentRange().location, offset);
}

qsizetype length(const TextContentManager &manager)
{
    const TextRange document = manager.documentRange();
    return manager.offset(document.location, document.endLocation);
}

std::optional<TextLocation> location(const TextContentManager &manager, qsizetype line,
                                     std::optional<qsizetype> offset)
{
    if (line < 0 || line >= manager.paragraphCount())
        return std::nullopt;
    // The offset is not compared with the paragraph's length here, so a large one can lead past
    // this paragraph as long as the manager finds a location.
    return manager.location(manager.paragraphRange(line).location, offset.value_or(0));
}

std::optional<TextPosition> position(const TextContentManager &manager, TextLocation location)
{
    const qsizetype count = manager.paragraphCount();
    // Without a paragraph, count - 1 below would be -1, which is no valid index.
    if (count == 0)
        return std::nullopt;
    const TextRange document = manager.documentRange();
    // The document end is settled before the contains test, so the answer does not depend on
    // whether a range contains its own end. With paragraphs of 4 and 3 units, location 7 gives
    // element 1, offset 3.
    if (textkit::compare(location, document.endLocation) ==
        textkit::ComparisonResult::OrderedSame) {
        const TextRange last = manager.paragraphRange(count - 1);
        return TextPosition{count - 1, manager.offset(last.location, location)};
    }
    if (!document.contains(location))
        return std::nullopt;
    // The paragraph index answers in O(log n) what a scan of every paragraph would.
    const qsizetype index = manager.paragraphIndex(location.offset);
    if (index < 0)
        return std::nullopt;
    const TextRange paragraph = manager.paragraphRange(index);
    Q_ASSERT(paragraph.contains(location));
    return TextPosition{index, manager.offset(paragraph.location, location)};
}

std::optional<textkit::AttributedString> attributedString(const TextContentManager &manager,
                                                          const std::optional<TextRange> &range)
{
    if (!range)
        return manager.textStorage().attributedString();
    if (range->isEmpty())
        return std::nullopt;
    const CharRange chars = charRange(*range, manager);
    // charRange does not vouch for its numbers, so they are held against the stored text before
    // the substring is taken.
    if (!manager.textStorage().attributedString().fits(chars))
        return std::nullopt;
    return manager.textStorage().attributedSubstring(chars);
}

QList<textkit::TextElementPtr> textElements(const TextContentManager &manager,
                                            const TextRange &range)
{
    QList<textkit::TextElementPtr> result;
    const TextLocation end = manager.documentRange().endLocation;
    if (textkit::compare(range.location, end) == textkit::ComparisonResult::OrderedSame) {
        // At the document end: the last paragraph alone.
        manager.enumerateTextElements(
            range.endLocation, textkit::EnumerationOption::Reverse,
            [&](const std::shared_ptr<textkit::TextParagraph> &paragraph) {
                result.append(paragraph);
                // Returning false ends the walk, so the reverse enumeration yields a single
                // paragraph.
                return false;
            });
        return result;
    }
    manager.enumerateTextElements(
        range.location, textkit::EnumerationOption::None,
        [&](const std::shared_ptr<textkit::TextParagraph> &paragraph) {
            const std::optional<TextRange> elementRange = paragraph->elementRange();
            // A paragraph without a range cannot be placed, so it is passed over without ending
            // the walk.
            if (!elementRange)
                return true;
            // The contains test lets an empty range find the paragraph around it. The first
            // paragraph that meets neither test stops the walk: with paragraphs 0 to 4, 4 to 9 and
            // 9 to 12, the range 2 to 6 takes the first two and stops at the third.
            if (elementRange->intersects(range) || elementRange->contains(range.location)) {
                result.append(paragraph);
                return true;
            }
            return false;
        });
    return result;
}

} // namespace ed
