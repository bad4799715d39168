/*
 * Computes line heights, reads font metrics, registers font files and measures or draws a single
 * line of text. Line heights come from a rounding formula that can be fed with plain numbers or
 * with a font. Font registration keeps a process-wide table, which the registering and
 * unregistering functions share. TextLine lays its text out once, on construction, and its
 * measuring and drawing methods then read that one line.
 */
#include "text/common/LineMetrics.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ed {

// The -1 that marks a missing position becomes CharRange::NotFound; the length is passed through
// unchanged in either case.
textkit::CharRange charRangeFromEngineRange(qsizetype location, qsizetype length) noexcept
{
    return {location == -1 ? textkit::CharRange::NotFound : location, length};
}

qreal defaultLineHeight(qreal ascent, qreal descent, qreal leading, const QString &family)
{
    static const QStringList adjusted{QStringLiteral("Times"), QStringLiteral("Helvetica"),
                                      QStringLiteral("Courier"),
                                      QStringLiteral(".Helvetica NeueUI")};
    const bool isAdjusted = std::any_of(adjusted.begin(), adjusted.end(), [&](const QString &name) {
        return family.compare(name, Qt::CaseInsensitive) == 0;
    });
    // std::round takes halves away from zero.
    const qreal ascentPart = isAdjusted ? std::round(ascent + std::round((ascent + descent) * 0.15))
                                        : std::round(ascent);
    // Each part is rounded before the sum: 11.4, 3.4 and 0.4 give 14, whereas rounding their total
    // of 15.2 would give 15.
    return std::round(leading) + (std::round(descent) + ascentPart);
}

qreal defaultLineHeight(const QFont &font)
{
    const QFontMetricsF metrics(font);
    // A font may report a negative leading; laid-out lines take none then, and so does this.
    return defaultLineHeight(metrics.ascent(), metrics.descent(),
                             std::max<qreal>(0, metrics.leading()), QFontInfo(font).family());
}

namespace FontMetrics {

qreal size(const QFont &font)
{
    // Qt reports -1 for the point size of a font that was set in pixels, so the result is in
    // points or in pixels depending on how the font was made.
    return font.pointSizeF() > 0 ? font.pointSizeF() : qreal(font.pixelSize());
}
qreal ascent(const QFont &font)
{
    return QFontMetricsF(font).ascent();
}
qreal descent(const QFont &font)
{
    return QFontMetricsF(font).descent();
}
qreal leading(const QFont &font)
{
    // A negative leading is returned as it is here, unlike in defaultLineHeight().
    return QFontMetricsF(font).leading();
}
qreal xHeight(const QFont &font)
{
    return QFontMetricsF(font).xHeight();
}
qreal capHeight(const QFont &font)
{
    return QFontMetricsF(font).capHeight();
}

QRectF boundingBox(const QFont &font)
{
    const QFontMetricsF metrics(font);
    // The font's overall box: from its highest ascent to its lowest descent, over its widest glyph.
    return QRectF(metrics.minLeftBearing(), -metrics.ascent(), metrics.maxWidth(),
                  metrics.height());
}

QList<qreal> advances(const QFont &font, const QString &text)
{
    const QRawFont raw = QRawFont::fromFont(font);
    // Characters are mapped to glyphs without shaping, so kerning and ligatures play no part. The
    // result has one entry per glyph, which need not match the number of UTF-16 units in the text.
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    QList<qreal> result;
    result.reserve(glyphs.size());
    for (const QPointF &advance : raw.advancesForGlyphIndexes(glyphs))
        result.append(advance.x());
    return result;
}

qreal totalAdvance(const QFont &font, const QString &text)
{
    qreal sum = 0;
    for (qreal advance : advances(font, text))
        sum += advance;
    return sum;
}

} // namespace FontMetrics

namespace FontManager {

namespace {
// The canonical path is the key so that different spellings of a path, or a symbolic link, lead to
// the same entry.
QHash<QString, int> &registeredFonts()
{
    static QHash<QString, int> fonts; // canonical path to font database id
    return fonts;
}
} // namespace

QStringList availableFontFamilyNames()
{
    return QFontDatabase::families();
}

bool registerFonts(const QString &path, QString *error)
{
    const QFileInfo file(path);
    const QString key = file.canonicalFilePath();
    // The canonical path is empty when the file does not exist.
    if (key.isEmpty()) {
        if (error)
            *error = QStringLiteral("The font file %1 does not exist.").arg(path);
        return false;
    }
    // A repeated registration succeeds without adding the font again and is not counted, so a
    // single unregisterFonts() call undoes them all.
    if (registeredFonts().contains(key))
        return true;
    const int id = QFontDatabase::addApplicationFont(key);
    if (id < 0) {
        if (error)
            *error = QStringLiteral("The file %1 holds no font that can be used.").arg(path);
        return false;
    }
    registeredFonts().insert(key, id);
    return true;
}

bool unregisterFonts(const QString &path, QString *error)
{
    // The path is resolved anew here, so the file still has to exist when its fonts are
    // unregistered.
    const QString key = QFileInfo(path).canonicalFilePath();
    const auto it = registeredFonts().constFind(key);
    if (key.isEmpty() || it == registeredFonts().constEnd()) {
        if (error)
            *error = QStringLiteral("No fonts were registered from %1.").arg(path);
        return false;
    }
    // The id is read from the entry before the entry is erased, since erasing invalidates the
    // iterator.
    QFontDatabase::removeApplicationFont(it.value());
    registeredFonts().erase(it);
    return true;
}

} // namespace FontManager

QFont TextLine::defaultFont()
{
    QFont font;
    font.setPointSizeF(12);
    return font;
}

TextLine::TextLine(const textkit::AttributedString &text)
    : m_layout(std::make_unique<QTextLayout>(text.string(), defaultFont()))
{
    QList<QTextLayout::FormatRange> formats;
    text.enumerateAttributes(text.range(), false,
                             [&](const textkit::Attributes &attributes, textkit::CharRange range) {
                                 const QVariant font = attributes.value(textkit::Attr::Font);
                                 // Runs without a usable font attribute get no format and keep the
                                 // layout's default font of 12 points.
                                 if (font.canConvert<QFont>()) {
                                     QTextLayout::FormatRange format;
                                     format.start = int(range.location);
                                     format.length = int(range.length);
                                     format.format.setFont(font.value<QFont>());
                                     formats.append(format);
                                 }
                                 return true;
                             });
    // The formats have to be in place before the line is created, because their fonts determine
    // its measurements.
    m_layout->setFormats(formats);
    m_layout->beginLayout();
    QTextLine line = m_layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e6); // wide enough for any line this is used for; nothing wraps
    m_layout->endLayout();
}

TextLine::TextLine(const QString &text, const QFont &font)
    : TextLine(textkit::AttributedString(
          text, textkit::Attributes{{textkit::Attr::Font, QVariant::fromValue(font)}}))
{
}

TextLine::~TextLine() = default;
// Moving hands the layout over and leaves the source without one, so a moved-from object can be
// assigned to or destroyed but not measured or drawn.
TextLine::TextLine(TextLine &&) noexcept = default;
TextLine &TextLine::operator=(TextLine &&) noexcept = default;

TypographicBounds TextLine::typographicBounds() const
{
    const QTextLine line = m_layout->lineAt(0);
    return {line.ascent(), line.descent(), line.leading()};
}

qreal TextLine::lineHeight(LineHeight kind, const TypographicBounds &bounds)
{
    const qreal height = bounds.height();
    // Applies to the bounds passed in, not to this line. A height of 14 stays 14 for the
    // typographic kind and becomes floor(16.8) = 16 otherwise.
    return kind == LineHeight::Typographic ? height : std::floor(height * 1.2);
}

qreal TextLine::width() const
{
    // The natural width is that of the text itself; the line's set width would be the 1e6 given at
    // construction.
    return m_layout->lineAt(0).naturalTextWidth();
}

qsizetype TextLine::stringIndexForPosition(qreal x) const
{
    // The position snaps to the nearest boundary between characters, so a point in the right half
    // of a left-to-right character gives the index after it.
    return m_layout->lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
}

qreal TextLine::offsetForStringIndex(qsizetype index) const
{
    return m_layout->lineAt(0).cursorToX(int(index));
}

textkit::CharRange TextLine::stringRange() const
{
    const QTextLine line = m_layout->lineAt(0);
    return {line.textStart(), line.textLength()};
}

QList<TextLine::CaretOffset> TextLine::caretOffsets() const
{
    QList<CaretOffset> offsets;
    const QString &text = m_layout->text();
    const QTextLine line = m_layout->lineAt(0);
    qsizetype index = 0;
    while (index < text.size()) {
        // Steps go from one valid cursor position to the next, so a surrogate pair or combined
        // character gives one pair of edges, both carrying the index where it starts.
        const int next = m_layout->nextCursorPosition(int(index), QTextLayout::SkipCharacters);
        offsets.append({line.cursorToX(int(index)), index, true});
        offsets.append({line.cursorToX(next), index, false});
        // If the layout reports no further position, the index still advances by one, which
        // guarantees that the loop ends.
        index = next > index ? next : index + 1;
    }
    // Sorting by x gives visual order, which matters for right-to-left text. Stability keeps a
    // trailing edge before the next leading edge at the same x: for "ab" with widths 7 and 8 the
    // order is 0 leading, 7 trailing, 7 leading, 15 trailing.
    std::stable_sort(
        offsets.begin(), offsets.end(),
        [](const CaretOffset &a, const CaretOffset &b) { return a.offset < b.offset; });
    return offsets;
}

QRectF TextLine::imageBounds() const
{
    QRectF bounds;
    for (const QGlyphRun &run : m_layout->glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF glyph = font.boundingRect(glyphs.at(i)).translated(positions.at(i));
            // Glyphs without ink, such as spaces, are left out so that they do not stretch the
            // bounds.
            if (!glyph.isEmpty())
                bounds = bounds.isNull() ? glyph : bounds.united(glyph);
        }
    }
    // Glyph positions count from the top of the line; taking off the ascent puts the baseline at y
    // 0.
    return bounds.translated(0, -m_layout->lineAt(0).ascent());
}

void TextLine::draw(QPainter *painter, QPointF baselineOrigin) const
{
    // The layout draws from its top left corner, so the ascent is subtracted: a baseline at y 100
    // with ascent 11 starts at 89.
    m_layout->draw(painter, baselineOrigin - QPointF(0, m_layout->lineAt(0).ascent()));
}

} // namespace ed
