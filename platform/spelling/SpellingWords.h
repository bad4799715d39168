#pragma once

#include "platform/textkit/TextRange.h"

#include <QStringView>

#include <functional>

namespace spelling {

/// The longest word that is looked up; longer runs of letters (base64, hashes) are not words.
inline constexpr qsizetype MaxWordLength = 64;

/// Whether the character at @p index belongs to a word for the purpose of finding word edges:
/// letters, combining marks, digits, underscores, and an apostrophe between two letters.
bool isWordCharacter(QStringView text, qsizetype index);

/// @p range widened so that neither end cuts a word; an end is moved at most MaxWordLength
/// characters, and the result stays inside the text.
textkit::CharRange wordAlignedRange(QStringView text, textkit::CharRange range);

/**
 * Calls @p fn with the range of every word inside @p range that is worth a dictionary lookup, in
 * order, until it returns false. @p range should be word-aligned (see `wordAlignedRange`).
 *
 * The rules keep code and markup quiet while prose is checked:
 * - a word is a run of letters and marks, with apostrophes (' or U+2019) inside it;
 * - runs that hold a digit or an underscore are identifiers or numbers, not words;
 * - a run that starts a URL ("scheme://") is skipped with the rest of the URL, and runs next to
 *   '@' (addresses) are skipped;
 * - hexadecimal digits after '#' are a colour;
 * - tag and attribute names of markup ("<svg", "xlink:href=") are names, not words;
 * - camel case is split where a lower-case letter meets a capital ("viewBox" is "view" and
 *   "Box"), and before the last capital of a run of capitals that goes on in lower case
 *   ("XMLHttp" is "XML" and "Http");
 * - a piece in capitals of two letters or more is an abbreviation and is not looked up;
 * - pieces longer than MaxWordLength are not words.
 */
void forEachCheckableWord(QStringView text, textkit::CharRange range,
                          const std::function<bool(textkit::CharRange)> &fn);

/// The checkable word that holds @p index or ends at it (a click just after a word counts); none
/// when there is none.
std::optional<textkit::CharRange> checkableWordAt(QStringView text, qsizetype index);

} // namespace spelling
