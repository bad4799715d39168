#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/// Rich text in and out of attributed strings, for the clipboard and for drops.
///
/// The writer produces standard RTF that word processors read: fonts (family, size, bold, italic),
/// foreground and background colours, underline and strikethrough with their colours, letter
/// spacing, baseline offset, superscript, links (HYPERLINK fields), paragraph alignment, indents,
/// spacing, line height and tab stops. What standard RTF cannot hold exactly (the full font
/// description, colours with alpha or finer than 8 bits, the whole paragraph style, line breaks
/// other than a line feed) travels in ignorable destinations that other readers skip, so that a
/// copy and paste between our own views keeps every one of those attributes. Attachments are left
/// out, since plain RTF has no place for them.
///
/// The reader takes the subset that word processors and our writer produce, and nothing that it
/// reads can make it crash, hang or take more than linear time: unbalanced groups, truncation,
/// huge numbers and deep nesting are all read as far as they make sense.
namespace ed {

/// RTF for the text in the range; the whole text without a range. A null array when the range
/// does not fit the text.
QByteArray rtfFromAttributedString(const textkit::AttributedString &text);
QByteArray rtfFromAttributedString(const textkit::AttributedString &text, textkit::CharRange range);

/// The text and attributes that RTF data holds. None when the data is not RTF at all (it does not
/// begin with "{\rtf"), with the reason in `error` when one is asked for. Damaged RTF gives what
/// could be read of it.
std::optional<textkit::AttributedString> attributedStringFromRtf(QByteArrayView rtf,
                                                                 QString *error = nullptr);

} // namespace ed
