/*
 * Holds an input method's marked text with its two ranges, and formats them as readable text for
 * debugging.
 */
#include "text/common/EdMarkedText.h"

namespace ed {

EdMarkedText::EdMarkedText(textkit::AttributedString text, textkit::CharRange marked,
                           textkit::CharRange selected)
    : markedText(std::move(text)), markedRange(marked), selectedRange(selected)
{
}

EdMarkedText::~EdMarkedText() = default;

QString rangeDescription(const textkit::CharRange &range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

QString EdMarkedText::debugDescription() const
{
    // The marked text is joined with + instead of arg(), so a "%1" typed in it stays as it is.
    return QStringLiteral("markedText: \"") + markedText.string() +
           QStringLiteral("\", markedRange: ") + rangeDescription(markedRange) +
           QStringLiteral(", selectedRange: ") + rangeDescription(selectedRange);
}

} // namespace ed
