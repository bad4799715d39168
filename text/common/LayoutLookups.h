#pragma once

#include "platform/textkit/TextLayoutFragment.h"
#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextRange.h"
#include "platform/textkit/TextSelection.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

/// Lookups of layout and line fragments by location or point, caret hit-testing, segment frames
/// and the locations of the carets. Points and frames are in container coordinates.
namespace ed {

using textkit::CharRange;
using textkit::TextLayoutFragment;
using textkit::TextLayoutFragmentPtr;
using textkit::TextLayoutManager;
using textkit::TextLineFragment;
using textkit::TextLocation;
using textkit::TextRange;
using textkit::TextSegmentOption;
using textkit::TextSegmentOptions;
using textkit::TextSegmentType;

/// True when the fragment ends with the empty line that follows a final line break.
bool hasExtraLineFragment(const TextLayoutFragment &fragment);
/// The line holding the location. The end of the last line (or an empty line) holds nothing.
std::optional<TextLineFragment>
textLineFragment(const TextLayoutFragment &fragment, TextLocation location,
                 const textkit::TextContentManager *manager = nullptr);
/// The line whose rectangle, placed where the line is in the fragment, holds the point.
std::optional<TextLineFragment> textLineFragment(const TextLayoutFragment &fragment, QPointF point);
std::optional<TextLineFragment> textLineFragment(TextLayoutManager &manager, TextLocation location);
std::optional<TextLineFragment> textLineFragment(TextLayoutManager &manager, QPointF point);

/// The last fragment, when it is laid out (at least calculated usage bounds) and has the extra
/// line.
TextLayoutFragmentPtr extraLineTextLayoutFragment(TextLayoutManager &manager);
/// The extra line itself, when the last fragment has it after at least one other line.
std::optional<TextLineFragment> extraLineFragment(TextLayoutManager &manager);

/**
 * The location of the leading-edge caret nearest in x to the point, on the line under the point;
 * none when no line is there or the point lies outside the fragment under it. Of two equally near
 * carets the first one met wins.
 */
std::optional<TextLocation> location(TextLayoutManager &manager, QPointF interactingAt,
                                     TextLocation inContainerAt);

/// The union of every segment frame of the range; none without segments.
std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, const TextRange &range,
                                       TextSegmentType type, TextSegmentOptions options);
/// The same with the standard type, range not required and upstream affinity.
std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, const TextRange &range);
/// The caret rectangle: the frame of the empty range at the location.
std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, TextLocation location,
                                       TextSegmentType type, TextSegmentOptions options);
/// Every segment frame, in enumeration order.
QList<QRectF> textSegmentFrames(TextLayoutManager &manager, const TextRange &range,
                                TextSegmentType type, TextSegmentOptions options);

/**
 * Enumerates the fragments from the range's start while fn returns true; stops before the first
 * fragment that starts after the range's end (one that starts exactly at the end is still handed
 * out). Returns where the enumeration stopped.
 */
std::optional<TextLocation>
enumerateTextLayoutFragments(TextLayoutManager &manager, const TextRange &range,
                             textkit::EnumerationOptions options,
                             const std::function<bool(const TextLayoutFragmentPtr &)> &fn);

/// The selections, in order, that are not logical and hold at least one empty range.
QList<textkit::TextSelection> insertionPointSelections(const TextLayoutManager &manager);
/// The start of every range of every insertion-point selection, ascending (stable).
QList<TextLocation> insertionPointLocations(const TextLayoutManager &manager);

/// The line's document range; none without a content manager or outside the document.
std::optional<TextRange> textRange(const TextLineFragment &line,
                                   const TextLayoutFragment &fragment);

} // namespace ed
