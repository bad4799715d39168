/*
 * Carries an edit into the backing text storage and then refreshes the selections of the attached
 * layout managers. A replacement runs in two stages: the text of the elements is joined first,
 * without touching the document, and the result then goes to the storage in one call. The
 * selection rebuild comes last, so it works on what the managers hold after the text has changed.
 */
#include "text/common/EdTextContentStorage.h"

#include "platform/textkit/TextLayoutManager.h"
#include "text/common/TextConversions.h"

#include <QLoggingCategory>

namespace ed {

namespace {
Q_LOGGING_CATEGORY(lcContent, "com.talvenor.Quorvane.EdTextContentStorage", QtInfoMsg)
}

EdTextContentStorage::EdTextContentStorage(QObject *parent) : textkit::TextContentStorage(parent) {}

EdTextContentStorage::~EdTextContentStorage() = default;

bool EdTextContentStorage::replaceContents(
    const textkit::TextRange &range, const std::optional<QList<textkit::TextElementPtr>> &elements)
{
    // A list that is present but empty does not take this path: it gives an empty replacement,
    // which asks the storage to delete the range.
    if (!elements)
        return textkit::TextContentStorage::replaceContents(range, elements);

    textkit::AttributedString replacement;
    for (const textkit::TextElementPtr &element : *elements) {
        const std::optional<textkit::AttributedString> text =
            element ? element->attributedText() : std::nullopt;
        if (!text) {
            qCWarning(lcContent) << "replacement refused: a text element is not attributed text"
                                 << range;
            return false;
        }
        replacement.append(*text);
    }

    const CharRange chars = textkit::TextContentStorage::charRange(range);
    if (!textStorage().replaceCharacters(chars, replacement)) {
        qCWarning(lcContent) << "replacement refused: the range does not fit the document" << range;
        return false;
    }
    rebuildTextSelections();
    return true;
}

void EdTextContentStorage::rebuildTextSelections()
{
    for (textkit::TextLayoutManager *manager : textLayoutManagers()) {
        if (!manager)
            continue;
        QList<textkit::TextSelection> kept;
        for (const textkit::TextSelection &selection : manager->textSelections()) {
            // Just the range lists are compared, in their order. Of two selections with equal
            // lists the first stays, and the affinity, granularity and typing attributes of the
            // later one go with it.
            const bool duplicate =
                std::any_of(kept.begin(), kept.end(), [&](const textkit::TextSelection &k) {
                    return k.textRanges() == selection.textRanges();
                });
            if (!duplicate)
                kept.append(selection);
        }
        QList<textkit::TextSelection> rebuilt;
        rebuilt.reserve(kept.size());
        for (const textkit::TextSelection &selection : kept) {
            QList<textkit::TextRange> ranges;
            for (const textkit::TextRange &range : selection.textRanges()) {
                if (!ranges.contains(range))
                    ranges.append(range);
            }
            // The constructor takes ranges, affinity and granularity; the remaining state has to
            // be carried over by the setters or the rebuilt selection would lose it.
            textkit::TextSelection fresh(ranges, selection.affinity(), selection.granularity());
            fresh.setAnchorPositionOffset(selection.anchorPositionOffset());
            fresh.setLogical(selection.isLogical());
            fresh.setTypingAttributes(selection.typingAttributes());
            rebuilt.append(fresh);
        }
        manager->setTextSelections(rebuilt);
    }
}

} // namespace ed
