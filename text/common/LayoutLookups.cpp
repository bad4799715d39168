/*
 * Answers questions about laid-out text by asking the layout manager for a fragment and then
 * narrowing down to a line, a caret or a segment frame. Document locations are turned into
 * character indexes relative to the fragment's start, and points into coordinates relative to its
 * frame, before lines are searched. Failed lookups give an empty optional, a null pointer or an
 * empty list. The functions keep no state between calls, and several ask for a small part of a
 * fragment so that a long paragraph need not be laid out whole.
 */
#include "text/common/LayoutLookups.h"

#include "platform/textkit/TextContentStorage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ed {

bool hasExtraLineFragment(const TextLayoutFragment &fragment)
{
    // Only the extra line has an empty character range. It follows a final line break, so only
    // the last paragraph can have it, and only its lines at the end need a look: a long
    // paragraph is not laid out whole, and the others not at all.
    const TextLayoutManager *layout = fragment.textLayoutManager();
    const textkit::TextContentManager *content = layout ? layout->textContentManager() : nullptr;
    // Without a content manager this test is skipped and the terminator and the lines decide
    // alone.
    if (content && fragment.rangeInElement().endLocation != content->documentRange().endLocation)
        return false;
    const std::shared_ptr<textkit::TextParagraph> paragraph = fragment.textElement();
    if (paragraph && paragraph->terminatorLength() == 0)
        return false;
    // The query is an empty range at the very end of the fragment. For a paragraph of 4 characters
    // including its line break it is {4, 0}, where the extra line stands.
    const QList<TextLineFragment> lines =
        fragment.textLineFragments(CharRange{fragment.rangeInElement().length(), 0});
    return std::any_of(lines.begin(), lines.end(), [](const TextLineFragment &line) {
        return line.characterRange().length == 0;
    });
}

std::optional<TextLineFragment> textLineFragment(const TextLayoutFragment &fragment,
                                                 TextLocation location,
                                                 const textkit::TextContentManager *manager)
{
    if (!manager) {
        TextLayoutManager *layout = fragment.textLayoutManager();
        manager = layout ? layout->textContentManager() : nullptr;
    }
    if (!manager)
        return std::nullopt;
    const TextLocation documentStart = manager->documentRange().location;
    const qsizetype offset = manager->offset(documentStart, location);
    // Both offsets are measured from the document start, so their difference is the character
    // index inside the fragment. With a fragment starting at 100 and 10 long, location 109 gives
    // index 9, while 110 gives 10 and is rejected by the check below.
    const qsizetype base = manager->offset(documentStart, fragment.rangeInElement().location);
    const qsizetype index = offset - base;
    if (index < 0 || index >= fragment.rangeInElement().length())
        return std::nullopt;
    const TextLineFragment line = fragment.textLineFragment(index);
    if (!line.isValid())
        return std::nullopt;
    const CharRange chars = line.characterRange();
    // The returned line is checked again, because it has to contain the index itself: its start
    // counts and its end does not. An empty line therefore fails here.
    if (chars.location <= index && index - chars.location < chars.length)
        return line;
    return std::nullopt;
}

std::optional<TextLineFragment> textLineFragment(const TextLayoutFragment &fragment, QPointF point)
{
    const QRectF frame = fragment.layoutFragmentFrame();
    const QPointF inFragment = point - frame.topLeft();
    // Each line is tested where it stands in the fragment, not at the fragment's origin.
    const QList<TextLineFragment> lines =
        fragment.textLineFragments(QRectF(inFragment - QPointF(0.5, 0.5), QSizeF(1, 1)));
    for (const TextLineFragment &line : lines) {
        if (line.typographicBounds().contains(inFragment))
            return line;
    }
    return std::nullopt;
}

std::optional<TextLineFragment> textLineFragment(TextLayoutManager &manager, TextLocation location)
{
    const TextLayoutFragmentPtr fragment = manager.textLayoutFragment(location);
    if (!fragment)
        return std::nullopt;
    // The manager's own content manager is passed on, so the fragment's link to its layout manager
    // is not needed for the conversion.
    return textLineFragment(*fragment, location, manager.textContentManager());
}

std::optional<TextLineFragment> textLineFragment(TextLayoutManager &manager, QPointF point)
{
    const TextLayoutFragmentPtr fragment = manager.textLayoutFragment(point);
    if (!fragment)
        return std::nullopt;
    return textLineFragment(*fragment, point);
}

TextLayoutFragmentPtr extraLineTextLayoutFragment(TextLayoutManager &manager)
{
    TextLayoutFragmentPtr result;
    // Going in reverse from no given start hands out the last fragment first, and the callback
    // returns false whatever it finds, so no earlier fragment is looked at.
    manager.enumerateTextLayoutFragments(
        std::nullopt, textkit::EnumerationOption::Reverse,
        [&](const TextLayoutFragmentPtr &fragment) {
            // The state is tested first, so a fragment that is not laid out far enough gives a
            // null result and its lines are not requested.
            if (int(fragment->state()) >= int(TextLayoutFragment::State::CalculatedUsageBounds) &&
                hasExtraLineFragment(*fragment))
                result = fragment;
            return false;
        });
    return result;
}

std::optional<TextLineFragment> extraLineFragment(TextLayoutManager &manager)
{
    const TextLayoutFragmentPtr fragment = extraLineTextLayoutFragment(manager);
    if (!fragment)
        return std::nullopt;
    // Only the last line with text and the extra line matter: a long last paragraph is not laid
    // out whole for them.
    const qsizetype length = fragment->rangeInElement().length();
    const std::shared_ptr<textkit::TextParagraph> paragraph = fragment->textElement();
    const qsizetype terminator = paragraph ? paragraph->terminatorLength() : 0;
    // The range covers just the line terminator. With a length of 4 and a terminator of 1 it is
    // {3, 1}: the line that ends with the break, and the extra line after it.
    const QList<TextLineFragment> lines =
        fragment->textLineFragments(CharRange{length - terminator, terminator});
    // A lone empty line is not accepted; the extra line has to come after another one in the
    // result.
    if (lines.size() >= 2 && lines.constLast().characterRange().length == 0)
        return lines.constLast();
    return std::nullopt;
}

std::optional<TextLocation> location(TextLayoutManager &manager, QPointF interactingAt,
                                     TextLocation inContainerAt)
{
    const std::optional<TextRange> lineRange =
        manager.lineFragmentRange(interactingAt, inContainerAt);
    if (!lineRange)
        return std::nullopt;
    // Above the first line or below the last, the point is on no line.
    const TextLayoutFragmentPtr fragment = manager.textLayoutFragment(interactingAt);
    // The frame is tested separately because finding a fragment for a point does not by itself
    // mean that the point lies inside it.
    if (!fragment || !fragment->layoutFragmentFrame().contains(interactingAt))
        return std::nullopt;
    qreal best = std::numeric_limits<qreal>::infinity();
    std::optional<TextLocation> candidate;
    manager.enumerateCaretOffsetsInLineFragment(
        lineRange->location, [&](qreal x, TextLocation caret, bool leadingEdge) {
            // Trailing edges are passed over without ending the enumeration, so the result is the
            // location of a leading edge.
            if (!leadingEdge)
                return true;
            const qreal distance = std::fabs(x - interactingAt.x());
            // Starting from infinity, the first leading caret is taken and the search ends once
            // the distance grows. This relies on the carets coming in order of x. For carets at 0,
            // 10 and 20 and a point at 14, the distances are 14, 4 and 6, so 10 wins. At 15 the
            // last two tie and the strict comparison keeps 10.
            if (distance < best) {
                best = distance;
                candidate = caret;
            } else if (distance > best) {
                return false;
            }
            return true;
        });
    return candidate;
}

std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, const TextRange &range,
                                       TextSegmentType type, TextSegmentOptions options)
{
    std::optional<QRectF> result;
    manager.enumerateTextSegments(
        range, type, options,
        [&](std::optional<TextRange>, QRectF frame, qreal, textkit::TextContainer *) {
            // The union starts from the first frame and not from a default rectangle, so the
            // optional stays empty when no segment is handed out.
            result = result ? result->united(frame) : frame;
            return true;
        });
    return result;
}

std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, const TextRange &range)
{
    return textSegmentFrame(manager, range, TextSegmentType::Standard,
                            TextSegmentOption::RangeNotRequired |
                                TextSegmentOption::UpstreamAffinity);
}

std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, TextLocation location,
                                       TextSegmentType type, TextSegmentOptions options)
{
    // The single location becomes an empty range, and the union then runs over whatever frames the
    // manager reports for it.
    return textSegmentFrame(manager, TextRange(location), type, options);
}

QList<QRectF> textSegmentFrames(TextLayoutManager &manager, const TextRange &range,
                                TextSegmentType type, TextSegmentOptions options)
{
    QList<QRectF> frames;
    manager.enumerateTextSegments(
        range, type, options,
        [&](std::optional<TextRange>, QRectF frame, qreal, textkit::TextContainer *) {
            frames.append(frame);
            return true;
        });
    return frames;
}

std::optional<TextLocation>
enumerateTextLayoutFragments(TextLayoutManager &manager, const TextRange &range,
                             textkit::EnumerationOptions options,
                             const std::function<bool(const TextLayoutFragmentPtr &)> &fn)
{
    return manager.enumerateTextLayoutFragments(
        range.location, options, [&](const TextLayoutFragmentPtr &fragment) {
            // The comparison is strict so that an empty range at the start of a fragment still
            // reaches that fragment: for 5 to 5, a fragment starting at 5 is handed to fn.
            if (fragment->rangeInElement().location > range.endLocation)
                return false;
            return fn(fragment);
        });
}

QList<textkit::TextSelection> insertionPointSelections(const TextLayoutManager &manager)
{
    QList<textkit::TextSelection> result;
    for (const textkit::TextSelection &selection : manager.textSelections()) {
        if (selection.isLogical())
            continue;
        const QList<TextRange> &ranges = selection.textRanges();
        // One empty range is enough, and the selection is then taken whole, together with its
        // ranges that are not empty.
        if (std::any_of(ranges.begin(), ranges.end(),
                        [](const TextRange &r) { return r.isEmpty(); }))
            result.append(selection);
    }
    return result;
}

QList<TextLocation> insertionPointLocations(const TextLayoutManager &manager)
{
    QList<TextLocation> locations;
    for (const textkit::TextSelection &selection : insertionPointSelections(manager)) {
        // Ranges with text in them contribute their start as well, and equal locations are not
        // merged, so the list can be longer than the number of distinct carets.
        for (const TextRange &range : selection.textRanges())
            locations.append(range.location);
    }
    // Sorting is needed because the locations arrive grouped by selection, which need not follow
    // document order.
    std::stable_sort(locations.begin(), locations.end(),
                     [](TextLocation a, TextLocation b) { return a < b; });
    return locations;
}

std::optional<TextRange> textRange(const TextLineFragment &line, const TextLayoutFragment &fragment)
{
    const TextLayoutManager *layout = fragment.textLayoutManager();
    const textkit::TextContentManager *content = layout ? layout->textContentManager() : nullptr;
    if (!content)
        return std::nullopt;
    const TextLocation base = fragment.rangeInElement().location;
    const CharRange chars = line.characterRange();
    // The line counts its characters from the fragment's start, so both ends are resolved from
    // there. A line without characters gives an empty range at its position.
    const std::optional<TextLocation> start = content->location(base, chars.location);
    const std::optional<TextLocation> end = content->location(base, chars.location + chars.length);
    if (!start || !end)
        return std::nullopt;
    return TextRange(*start, *end);
}

} // namespace ed
