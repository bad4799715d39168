/*
 * Two helpers, one turning a widget into an image and one reading text attributes at a location,
 * which give an empty result where there is nothing to read.
 */
#include "text/editor/EdViewExtensions.h"

#include <QPixmap>
#include <QWidget>

namespace editor {

std::optional<QImage> snapshotImage(QWidget *widget)
{
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return std::nullopt;
    const QImage image = widget->grab().toImage();
    if (image.isNull())
        return std::nullopt;
    return image;
}

textkit::Attributes attributesAt(const textkit::TextContentStorage &content,
                                 textkit::TextLocation location)
{
    const textkit::TextRange document = content.documentRange();
    if (document.isEmpty())
        return {};
    textkit::TextLocation position = location;
    // No character follows the end: in a document of offsets 0 to 5, location 5 reads the
    // character at 4.
    if (location == document.endLocation)
        position = content.location(location, -1).value_or(location);
    if (position < document.location || !(position < document.endLocation))
        return {};
    return content.textStorage().attributes(position.offset);
}

} // namespace editor
