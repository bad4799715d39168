#pragma once

#include "text/editor/EdColor.h"

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextRange.h"

#include <QImage>

#include <optional>

class QWidget;

namespace editor {

/// A picture of the widget as it shows now; none for a widget of zero size.
std::optional<QImage> snapshotImage(QWidget *widget);

/// The attributes of the character at @p location: the character after it, except at the end of
/// the document, where it is the last character. Empty for an empty document.
textkit::Attributes attributesAt(const textkit::TextContentStorage &content,
                                 textkit::TextLocation location);

/// True when @p location is not after the end of @p range and @p test agrees; the test is not
/// run for a location after the end.
template<typename Test>
bool startsNotAfterEnd(textkit::TextLocation location, const textkit::TextRange &range, Test &&test)
{
    if (range.endLocation < location)
        return false;
    return test();
}

/// The default background of selected text: the selection colour at a quarter opacity.
inline EdColor defaultSelectedTextBackgroundColor()
{
    return EdColor::selectedTextBackgroundColor().withAlphaComponent(0.25);
}

} // namespace editor
