#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QString>

namespace ed {

/// The input method's marked (uncommitted) text, where it stands in the document, and the
/// selection inside it. Ranges count UTF-16 units.
class EdMarkedText
{
public:
    EdMarkedText(textkit::AttributedString markedText, textkit::CharRange markedRange,
                 textkit::CharRange selectedRange);
    ~EdMarkedText();

    textkit::AttributedString markedText;
    textkit::CharRange markedRange;
    textkit::CharRange selectedRange;

    /// For example: markedText: "ab", markedRange: {3, 2}, selectedRange: {2, 0}
    QString debugDescription() const;
};

/// A range as "{location, length}".
QString rangeDescription(const textkit::CharRange &range);

} // namespace ed
