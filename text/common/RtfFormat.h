#pragma once

// What the RTF writer and reader agree on: the words of our own ignorable destinations, the
// mapping of underline styles, the line-break kinds, the limits that keep read values sane and
// the exact form of a paragraph style.

#include "platform/textkit/AttributedString.h"

#include <QByteArray>
#include <QFont>
#include <QString>

#include <optional>
#include <string_view>

namespace ed::rtf {

/// The superscript attribute (an int: above 0 raised, below 0 lowered).
inline const QString SuperscriptKey = QStringLiteral("NSSuperScript");

/// Our own destinations, always written after "\*" so that other readers skip them.
inline constexpr std::string_view FontWord = "quorvanefont"; // exact QFont, in a font entry
inline constexpr std::string_view ColorTableWord = "quorvanecolortbl"; // exact colours
inline constexpr std::string_view ParagraphWord = "quorvanepard";      // exact paragraph style
inline constexpr std::string_view BreaksWord = "quorvanebreaks";       // what "\par" stands for
inline constexpr std::string_view BreakWord = "quorvanebreak";         // ... for the next "\par"

/// The line-break characters a "\par" can stand for.
enum class LineBreak
{
    LineFeed = 0,
    CarriageReturnLineFeed = 1,
    CarriageReturn = 2,
    ParagraphSeparator = 3,
};
QString lineBreakText(LineBreak kind);

/// NSUnderlineStyle values: a line style, a pattern and a by-word flag.
namespace Underline {
inline constexpr int Single = 0x01;
inline constexpr int Thick = 0x02;
inline constexpr int Double = 0x09;
inline constexpr int PatternDot = 0x0100;
inline constexpr int PatternDash = 0x0200;
inline constexpr int PatternDashDot = 0x0300;
inline constexpr int PatternDashDotDot = 0x0400;
inline constexpr int ByWord = 0x8000;
} // namespace Underline

/// The underline style an RTF underline word stands for; none for other words.
std::optional<int> underlineStyleForWord(std::string_view word);
/// The RTF word nearest to an underline style (not 0).
std::string_view underlineWordForStyle(int style);

/// Limits of read values: the largest page length Word allows, in points, and the font sizes it
/// allows. Anything beyond is clamped, so that pasted text can always be laid out.
inline constexpr double MaxLength = 1584.0;
inline constexpr double MinFontSize = 1.0;
inline constexpr double MaxFontSize = 1638.0;
inline constexpr double MaxLineHeightMultiple = 132.0;
inline constexpr int MaxTabStops = 256;

/// The font size in half points that the writer gives the font (RTF's "\fs").
int halfPoints(const QFont &font);
/// The font with its size and spacing brought within the limits.
QFont sanitized(QFont font);
/// The font that QFont::toString() described, within the limits; none for text that is not such
/// a description (checked first, so that Qt has nothing to warn about).
std::optional<QFont> fontFromDescription(const QString &description);

/// The paragraph style as text that keeps every value exactly, and back. Reading clamps the
/// values to the limits and refuses text that is not such a style.
QByteArray encodeParagraphStyle(const textkit::ParagraphStyle &style);
std::optional<textkit::ParagraphStyle> decodeParagraphStyle(const QString &text);

} // namespace ed::rtf
