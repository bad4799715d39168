#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

namespace ed {

/// The vertical extent of a line or run: ascent above the baseline, descent and leading below.
struct TypographicBounds
{
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;

    qreal height() const noexcept { return ascent + descent + leading; }
    bool operator==(const TypographicBounds &) const = default;
};

/// A range as layout engines report it, where -1 stands for "not found".
textkit::CharRange charRangeFromEngineRange(qsizetype location, qsizetype length) noexcept;

/**
 * The default height of a line in the font: round(leading) + round(descent) + the ascent part.
 * The ascent part is round(ascent) for most families; for the classic families "Times",
 * "Helvetica", "Courier" and ".Helvetica NeueUI" (whole name, any case) it is
 * round(ascent + round((ascent + descent) × 0.15)), since their own metrics are too tight.
 * Rounding takes halves away from zero.
 */
qreal defaultLineHeight(qreal ascent, qreal descent, qreal leading, const QString &family);
/// The same for a font, measured with the family it resolves to on this system; a negative
/// leading counts as none, as it does in a laid-out line.
qreal defaultLineHeight(const QFont &font);

/// Metrics of a font, in the units text is laid out in.
namespace FontMetrics {
qreal size(const QFont &font);
qreal ascent(const QFont &font);
qreal descent(const QFont &font);
qreal leading(const QFont &font);
qreal xHeight(const QFont &font);
qreal capHeight(const QFont &font);
/// The union of every glyph's bounds, y growing downwards.
QRectF boundingBox(const QFont &font);
/// Advances of the glyphs of the text, one per glyph, and their sum.
QList<qreal> advances(const QFont &font, const QString &text);
qreal totalAdvance(const QFont &font, const QString &text);
} // namespace FontMetrics

/// The fonts of the system and of the application.
namespace FontManager {
QStringList availableFontFamilyNames();
/**
 * Makes the fonts of the file available to the application. On failure returns false and, when
 * @p error is given, says why. Registering a file that is registered already succeeds.
 */
bool registerFonts(const QString &path, QString *error = nullptr);
/// Withdraws fonts registered from the file; false (with the reason) when they were not.
bool unregisterFonts(const QString &path, QString *error = nullptr);
} // namespace FontManager

/**
 * One line of attributed text, laid out without wrapping: the stand-in for a typeset line of the
 * layout engine. Runs without a font use the default font (12 points).
 */
class TextLine
{
public:
    enum class LineHeight
    {
        Typographic,
        Normal
    };

    /// One caret position: its x, the UTF-16 index it stands before, and which edge it is.
    struct CaretOffset
    {
        qreal offset = 0;
        qsizetype index = 0;
        bool leadingEdge = true;
        bool operator==(const CaretOffset &) const = default;
    };

    explicit TextLine(const textkit::AttributedString &text);
    TextLine(const QString &text, const QFont &font);
    ~TextLine();
    TextLine(TextLine &&) noexcept;
    TextLine &operator=(TextLine &&) noexcept;

    static QFont defaultFont();

    /// Ascent, descent and leading of the line; the width is left to width().
    TypographicBounds typographicBounds() const;
    qreal typographicHeight() const { return typographicBounds().height(); }
    /// Typographic: ascent + descent + leading; normal: that sum × 1.2, rounded down.
    qreal lineHeight(LineHeight kind) const { return lineHeight(kind, typographicBounds()); }
    static qreal lineHeight(LineHeight kind, const TypographicBounds &bounds);
    qreal width() const;

    /// The index of the caret position nearest to x.
    qsizetype stringIndexForPosition(qreal x) const;
    /// The x of the caret before the character at index.
    qreal offsetForStringIndex(qsizetype index) const;
    textkit::CharRange stringRange() const;
    /// Every caret position in visual order, leading and trailing edges alike: two per grapheme
    /// cluster. Empty for an empty line.
    QList<CaretOffset> caretOffsets() const;
    /// The bounds of the inked area, relative to the baseline origin.
    QRectF imageBounds() const;
    /// Draws the line with its baseline origin at point.
    void draw(QPainter *painter, QPointF baselineOrigin) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
};

} // namespace ed
