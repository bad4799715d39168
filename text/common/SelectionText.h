#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextRange.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

/// The selected ranges of a layout manager and the text they hold.
namespace ed {

enum class TextSelectionRangesOption : unsigned
{
    WithoutInsertionPoints = 1, ///< leave out empty ranges (carets)
    SecondOption = 2,           ///< declared for completeness; nothing reads it
};
Q_DECLARE_FLAGS(TextSelectionRangesOptions, TextSelectionRangesOption)

/// Every range of every selection, ascending by start (stable: equal starts keep their order).
QList<textkit::TextRange> textSelectionsRanges(const textkit::TextLayoutManager &manager,
                                               TextSelectionRangesOptions options = {});
/// The plain text of the selected ranges (carets left out), joined with line feeds.
QString textSelectionsString(textkit::TextLayoutManager &manager);
/// The attributed text of the selected ranges (carets left out), joined with plain line feeds;
/// none when that is empty.
std::optional<textkit::AttributedString>
textSelectionsAttributedString(const textkit::TextLayoutManager &manager);
/// The text of the ranges in the order given, joined with plain line feeds; ranges that give no
/// text are skipped; none when the result is empty.
std::optional<textkit::AttributedString> attributedString(const textkit::TextLayoutManager &manager,
                                                          const QList<textkit::TextRange> &ranges);
std::optional<textkit::AttributedString> attributedString(const textkit::TextLayoutManager &manager,
                                                          const textkit::TextRange &range);
/// The composed character sequence that encloses the location.
std::optional<textkit::AttributedString> attributedString(textkit::TextLayoutManager &manager,
                                                          textkit::TextLocation location);
/// The plain text of the range, by whole composed characters: a character that starts inside
/// the range is taken whole.
QString substring(textkit::TextLayoutManager &manager, const textkit::TextRange &range);

} // namespace ed

Q_DECLARE_OPERATORS_FOR_FLAGS(ed::TextSelectionRangesOptions)
