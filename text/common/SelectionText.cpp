/*
 * Turns the selections of a layout manager into sorted ranges, and those ranges into plain or
 * attributed text. Both selection-wide functions start from textSelectionsRanges with carets left
 * out, so their pieces come in ascending order of start, whatever order the selections have. Plain
 * text goes through substring, which widens a range to whole composed characters; attributed text
 * goes through the list overload of attributedString, which passes each range on as it stands.
 */
#include "text/common/SelectionText.h"

#include "platform/textkit/TextSelectionNavigation.h"
#include "text/common/TextConversions.h"

#include <algorithm>

namespace ed {

QList<textkit::TextRange> textSelectionsRanges(const textkit::TextLayoutManager &manager,
                                               TextSelectionRangesOptions options)
{
    QList<textkit::TextRange> ranges;
    for (const textkit::TextSelection &selection : manager.textSelections()) {
        for (const textkit::TextRange &range : selection.textRanges()) {
            if (options.testFlag(TextSelectionRangesOption::WithoutInsertionPoints) &&
                range.isEmpty())
                continue;
            ranges.append(range);
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const textkit::TextRange &a, const textkit::TextRange &b) {
                         return a.location < b.location;
                     });
    return ranges;
}

QString textSelectionsString(textkit::TextLayoutManager &manager)
{
    QStringList pieces;
    for (const textkit::TextRange &range :
         textSelectionsRanges(manager, TextSelectionRangesOption::WithoutInsertionPoints))
        pieces.append(substring(manager, range));
    // A range whose substring is empty still counts as a piece here, so its line feed stays; the
    // attributed version skips a range that gives nothing.
    return pieces.join(QLatin1Char('\n'));
}

std::optional<textkit::AttributedString>
textSelectionsAttributedString(const textkit::TextLayoutManager &manager)
{
    return attributedString(
        manager, textSelectionsRanges(manager, TextSelectionRangesOption::WithoutInsertionPoints));
}

std::optional<textkit::AttributedString> attributedString(const textkit::TextLayoutManager &manager,
                                                          const QList<textkit::TextRange> &ranges)
{
    const textkit::TextContentManager *content = manager.textContentManager();
    textkit::AttributedString result;
    for (const textkit::TextRange &range : ranges) {
        if (!content)
            continue;
        // The content manager as first argument selects the overload from TextConversions, which
        // gives none for an empty range or one that does not fit the document.
        const std::optional<textkit::AttributedString> piece =
            ed::attributedString(*content, range);
        if (!piece)
            continue;
        // The separator depends on the text gathered so far, not on the range's index, so a
        // skipped range leaves no blank line: "a", none, "b" gives "a\nb".
        if (!result.isEmpty())
            result.append(QStringLiteral("\n"));
        result.append(*piece);
    }
    if (result.length() > 0)
        return result;
    return std::nullopt;
}

std::optional<textkit::AttributedString> attributedString(const textkit::TextLayoutManager &manager,
                                                          const textkit::TextRange &range)
{
    return attributedString(manager, QList<textkit::TextRange>{range});
}

std::optional<textkit::AttributedString> attributedString(textkit::TextLayoutManager &manager,
                                                          textkit::TextLocation location)
{
    const std::optional<textkit::TextRange> range = manager.textSelectionNavigation().textRange(
        textkit::TextSelection::Granularity::Character, location);
    if (!range || range->isEmpty())
        return std::nullopt;
    return attributedString(manager, QList<textkit::TextRange>{*range});
}

QString substring(textkit::TextLayoutManager &manager, const textkit::TextRange &range)
{
    if (range.isEmpty())
        return QString();
    const textkit::TextContentManager *content = manager.textContentManager();
    if (!content)
        return QString();
    // Composed characters are taken whole when they start inside the range. Stepping through
    // every character would cost seconds on a select-all of a multi-megabyte line, so only the
    // character at the end is looked at: it alone can reach past the range.
    const QString &text = content->string();
    const qsizetype start = std::clamp<qsizetype>(range.location.offset, 0, text.size());
    // The lower bound is start, so end can never precede it. In a text of 12 units, offsets 5 to
    // 20 become 5 to 12, and 15 to 20 become 12 to 12, which gives an empty string.
    const qsizetype end = std::clamp<qsizetype>(range.endLocation.offset, start, text.size());
    if (start == end)
        return QString();
    textkit::TextSelectionNavigation &navigation = manager.textSelectionNavigation();
    qsizetype stop = navigation.nextCharacter(start);
    if (stop < end) {
        // Jumps close to the end, and max keeps stop from falling back behind the first character.
        // With start 0 and end 5 inside a character spanning 4 to 6, stop goes 1, 4, 6 and six
        // units are returned.
        stop = std::max(stop, navigation.previousCharacter(end));
        while (stop < end)
            stop = navigation.nextCharacter(stop);
    }
    return text.mid(start, stop - start);
}

} // namespace ed
