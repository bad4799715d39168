// Text input: what typing, input methods and key bindings insert.

#include "text/editor/EdTextView.h"

namespace editor {

using namespace textkit;

void EdTextView::insertText(const QString &string, const CharRange &replacementRange)
{
    QList<TextRange> targets;
    if (replacementRange.location != CharRange::NotFound) {
        if (const std::optional<TextRange> r = m_contentManager->textRange(replacementRange))
            targets.append(*r);
    } else {
        for (const TextSelection &selection : m_layoutManager->textSelections())
            targets.append(selection.textRanges());
    }
    if (targets.isEmpty())
        return;
    for (const TextRange &r : std::as_const(targets)) {
        if (!shouldChangeText(r, string))
            return;
    }
    replaceCharacters(targets, AttributedString(string, mergedTypingAttributes()), true);
}

} // namespace editor
