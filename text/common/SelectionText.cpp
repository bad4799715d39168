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
            if (options.testFlag(TextSelectionRangesOption::WithoutInsertionPoints) && range.isEmpty())
                continue;
            ranges.append(range);
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const textkit::TextRange &a, const textkit::TextRange &b) {
        return a.location < b.location;
    });
    return ranges;
}

QString textSelectionsString(textkit::TextLayoutManager &manager)
{
    QStringList pieces;
    for (const textkit::TextRange &range : textSelectionsRanges(manager, TextSelectionRangesOption::WithoutInsertionPoints))
        pieces.append(substring(manager, range));
    return pieces.join(QLatin1Char('\n'));
}

std::optional<textkit::AttributedString> textSelectionsAttributedString(const textkit::TextLayoutManager &manager)
{
    return attributedString(manager, textSelectionsRanges(manager, TextSelectionRangesOption::WithoutInsertionPoints));
}

std::optional<textkit::AttributedString> attributedString(const textkit::TextLayoutManager &manager,
                                                          const QList<textkit::TextRange> &ranges)
{
    const textkit::TextContentManager *content = manager.textContentManager();
    textkit::AttributedString result;
    for (const textkit::TextRange &range : ranges) {
        if (!content)
            continue;
        const std::optional<textkit::AttributedString> piece = ed::attributedString(*content, range);
        if (!piece)
            continue;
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
    const std::optional<textkit::TextRange> range =
        manager.textSelectionNavigation().textRange(textkit::TextSelection::Granularity::Character, location);
    if (!range || range->isEmpty())
        return std::nullopt;
    return attributedString(manager, QList<textkit::TextRange>{*range});
}

QString substring(textkit::TextLayoutManager &manager, const textkit::TextRange &range)
{
    if (range.isEmpty())
        return QString();
    QString result;
    const textkit::TextContentManager *content = manager.textContentManager();
    result.reserve(content ? length(range, *content) : 128);
    manager.textSelectionNavigation().enumerateSubstrings(
        range.location, textkit::TextSelectionNavigation::SubstringOption::ByComposedCharacterSequences, false,
        [&](const QString &piece, textkit::TextRange pieceRange, textkit::TextRange) {
            if (!(pieceRange.location < range.endLocation))
                return false;
            result += piece;
            return true;
        });
    return result;
}

} // namespace ed
