/*
 * Converts between the textual forms that RTF carries and the values that attributed strings use:
 * line breaks, underline words, font sizes, font descriptions and paragraph styles. Both underline
 * lookups scan one constant table, so the order of its rows decides which word is written for a
 * style. Paragraph styles go through a matched encoder and decoder whose field order has to stay
 * identical. Text that is read is checked for form first, and its numbers are then clamped to the
 * limits declared in the header.
 */
#include "text/common/RtfFormat.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace ed::rtf {

using textkit::ParagraphStyle;

QString lineBreakText(LineBreak kind)
{
    switch (kind) {
    case LineBreak::CarriageReturnLineFeed:
        return QStringLiteral("\r\n");
    case LineBreak::CarriageReturn:
        return QStringLiteral("\r");
    case LineBreak::ParagraphSeparator:
        return QString(QChar(0x2029));
    case LineBreak::LineFeed:
        break;
    }
    return QStringLiteral("\n");
}

namespace {

using namespace Underline;

// Each underline word with the style it stands for. The first word of a style is the one written.
constexpr std::array<std::pair<std::string_view, int>, 18> UnderlineWords{{
    {"ul", Single},
    {"uld", Single | PatternDot},
    {"uldash", Single | PatternDash},
    {"uldashd", Single | PatternDashDot},
    {"uldashdd", Single | PatternDashDotDot},
    {"uldb", Double},
    {"ulth", Thick},
    {"ulthd", Thick | PatternDot},
    {"ulthdash", Thick | PatternDash},
    {"ulthdashd", Thick | PatternDashDot},
    {"ulthdashdd", Thick | PatternDashDotDot},
    {"ulw", Single | ByWord},
    // Read only: the nearest style for lines we do not have.
    {"ulwave", Single},
    {"ulhwave", Thick},
    {"ululdbwave", Double},
    {"ulldash", Single | PatternDash},
    {"ulthldash", Thick | PatternDash},
    {"ulnone", 0},
}};

} // namespace

// A linear scan of the table. "ulnone" is found and gives 0, which is not the same as an empty
// result for a word that is no underline word.
std::optional<int> underlineStyleForWord(std::string_view word)
{
    for (const auto &[w, style] : UnderlineWords)
        if (w == word)
            return style;
    return std::nullopt;
}

// Takes the style apart and returns the first table row that matches. Thick with PatternDash is
// 0x0202, which finds "ulthdash" before the read-only "ulthldash". A double line loses its
// pattern, and by-word survives only on a plain single line; an unknown pattern falls back to
// "ul".
std::string_view underlineWordForStyle(int style)
{
    const int line = style & 0xff;
    const int pattern = style & 0x0f00;
    if (line == Double)
        return "uldb";
    if (line == Single && pattern == 0 && (style & ByWord))
        return "ulw";
    const int wanted = (line == Thick ? Thick : Single) | pattern;
    for (const auto &[w, s] : UnderlineWords)
        if (s == wanted)
            return w;
    return "ul";
}

int halfPoints(const QFont &font)
{
    // A font sized in pixels reports no positive point size, so its pixels count as 1/96 inch: 16
    // px × 0.75 = 12 points, which gives 24.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return int(std::lround(std::clamp(points, MinFontSize, MaxFontSize) * 2));
}

QFont sanitized(QFont font)
{
    // Setters are called only for values out of range, so that a font within the limits comes back
    // untouched, without properties newly marked as set.
    if (font.pointSizeF() > 0) {
        const double points = std::clamp(font.pointSizeF(), MinFontSize, MaxFontSize);
        if (points != font.pointSizeF())
            font.setPointSizeF(points);
    } else if (font.pixelSize() > 0) {
        // The same upper limit in pixels: 1638 × 4 / 3 = 2184.
        const int pixels = std::clamp(font.pixelSize(), 1, int(MaxFontSize * 4 / 3));
        if (pixels != font.pixelSize())
            font.setPixelSize(pixels);
    }
    const double letter = font.letterSpacing();
    const double letterLimit =
        font.letterSpacingType() == QFont::PercentageSpacing ? 1000.0 : MaxLength;
    // Percentages run from 0 to 1000, absolute spacing from -1584 to 1584. A value that is not
    // finite becomes 0, since clamping cannot repair it.
    const double letterMin = font.letterSpacingType() == QFont::PercentageSpacing ? 0 : -MaxLength;
    if (!std::isfinite(letter) || letter > letterLimit || letter < letterMin)
        font.setLetterSpacing(font.letterSpacingType(),
                              std::isfinite(letter) ? std::clamp(letter, letterMin, letterLimit)
                                                    : 0.0);
    const double word = font.wordSpacing();
    if (!std::isfinite(word) || std::abs(word) > MaxLength)
        font.setWordSpacing(std::isfinite(word) ? std::clamp(word, -MaxLength, MaxLength) : 0.0);
    return font;
}

std::optional<QFont> fontFromDescription(const QString &description)
{
    const QStringList fields = description.split(u',');
    // The accepted forms have 10 to 17 comma-separated fields, beginning with family, point size
    // and pixel size.
    if (fields.size() < 10 || fields.size() > 17 || fields[0].isEmpty())
        return std::nullopt;
    bool pointsOk = false;
    bool pixelsOk = false;
    const double points = fields[1].toDouble(&pointsOk);
    const int pixels = fields[2].toInt(&pixelsOk);
    // Either size may be -1 for "not set", but not both: "12,-1" and "-1,16" pass, "-1,-1" is
    // refused.
    if (!pointsOk || !pixelsOk || !std::isfinite(points) || (points <= 0 && points != -1) ||
        (pixels <= 0 && pixels != -1) || (points <= 0 && pixels <= 0))
        return std::nullopt;
    // Numbers up to the optional style name, the seventeenth field.
    for (qsizetype i = 3; i < std::min<qsizetype>(fields.size(), 16); ++i) {
        bool ok = false;
        fields[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    QFont font;
    if (!font.fromString(description))
        return std::nullopt;
    return sanitized(font);
}

QByteArray encodeParagraphStyle(const ParagraphStyle &style)
{
    // Three enumerators as integers, nine lengths, then the tab stops. decodeParagraphStyle()
    // reads by position, so a new field must be added to both in the same place.
    QByteArray out;
    auto put = [&](double v) {
        out += ' ';
        // The shortest digits that read back as the same double, so nothing is lost in the round
        // trip.
        out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
    };
    out += QByteArray::number(int(style.alignment));
    out += ' ';
    out += QByteArray::number(int(style.baseWritingDirection));
    out += ' ';
    out += QByteArray::number(int(style.lineBreakMode));
    for (double v : {style.lineHeightMultiple, style.lineSpacing, style.paragraphSpacing,
                     style.paragraphSpacingBefore, style.minimumLineHeight, style.maximumLineHeight,
                     style.firstLineHeadIndent, style.headIndent, style.defaultTabInterval})
        put(v);
    for (qreal stop : style.tabStops)
        put(stop);
    return out;
}

std::optional<ParagraphStyle> decodeParagraphStyle(const QString &text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    constexpr qsizetype Fixed = 12;
    // 12 fixed fields and up to 256 tab stops, so 268 parts at most.
    if (parts.size() < Fixed || parts.size() > Fixed + MaxTabStops)
        return std::nullopt;
    // Shared by both lambdas and never set back to true: one bad field refuses the whole style at
    // the end.
    bool ok = true;
    auto integer = [&](qsizetype i, int low, int high) {
        bool good = false;
        const int v = parts[i].toInt(&good);
        ok = ok && good && v >= low && v <= high;
        return v;
    };
    // Out-of-range lengths are clamped, not refused: 2000 becomes 1584 and -5 becomes 0.
    // Enumerators are refused instead, since no neighbouring value would mean the same.
    auto real = [&](qsizetype i, double high) {
        bool good = false;
        const double v = parts[i].toDouble(&good);
        ok = ok && good && std::isfinite(v);
        return ok ? std::clamp(v, 0.0, high) : 0.0;
    };
    ParagraphStyle style;
    style.alignment = ParagraphStyle::Alignment(integer(0, 0, 4));
    style.baseWritingDirection = ParagraphStyle::WritingDirection(integer(1, -1, 1));
    style.lineBreakMode = ParagraphStyle::LineBreakMode(integer(2, 0, 2));
    style.lineHeightMultiple = real(3, MaxLineHeightMultiple);
    style.lineSpacing = real(4, MaxLength);
    style.paragraphSpacing = real(5, MaxLength);
    style.paragraphSpacingBefore = real(6, MaxLength);
    style.minimumLineHeight = real(7, MaxLength);
    style.maximumLineHeight = real(8, MaxLength);
    style.firstLineHeadIndent = real(9, MaxLength);
    style.headIndent = real(10, MaxLength);
    style.defaultTabInterval = real(11, MaxLength);
    for (qsizetype i = Fixed; i < parts.size(); ++i)
        style.tabStops.append(real(i, MaxLength));
    if (!ok)
        return std::nullopt;
    return style;
}

} // namespace ed::rtf
