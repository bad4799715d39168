#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <initializer_list>

namespace ed {

/// Relative tolerance of the approximate comparisons: the square root of the double epsilon.
inline constexpr double kAlmostEqualTolerance = 1.4901161193847656e-8;

/**
 * Approximate equality with a relative tolerance. Finite values are equal when they differ by
 * less than max(|a|, |b|, least normal) × tolerance. NaN equals nothing; an infinity equals only
 * the same infinity; against one infinity, the infinity stands in as the largest power of two of
 * its sign and the finite value is halved.
 */
bool isAlmostEqual(double a, double b, double tolerance = kAlmostEqualTolerance);
bool isAlmostZero(double value, double tolerance = kAlmostEqualTolerance);
bool isAlmostEqual(const QRectF &a, const QRectF &b);
bool isAlmostEqual(const QSizeF &a, const QSizeF &b);

/// One inset applied to one edge of a rectangle, see inset(QRectF, list).
struct RectInset
{
    enum class Edge
    {
        Left,
        Right,
        Top,
        Bottom
    };
    Edge edge;
    qreal amount;

    static constexpr RectInset left(qreal a) { return {Edge::Left, a}; }
    static constexpr RectInset right(qreal a) { return {Edge::Right, a}; }
    static constexpr RectInset top(qreal a) { return {Edge::Top, a}; }
    static constexpr RectInset bottom(qreal a) { return {Edge::Bottom, a}; }
};

/// The rectangle shrunk by edge insets (left, top, right, bottom of the margins).
QRectF inset(const QRectF &rect, const QMarginsF &insets);
/// The rectangle grown by edge insets.
QRectF outset(const QRectF &rect, const QMarginsF &insets);
/// Each inset applied in order; left and top move the origin, all four take from the size.
QRectF inset(const QRectF &rect, std::initializer_list<RectInset> insets);
/**
 * Shrinks the (normalized) rectangle by dx on the left and right and dy at top and bottom; negative
 * amounts grow it. A rectangle that would get a negative width or height gives QRectF().
 */
QRectF insetBy(const QRectF &rect, qreal dx, qreal dy);
/// Grows by w in width and h in height about the centre.
QRectF expanded(const QRectF &rect, qreal w, qreal h);
/// The bounding rectangle of the rectangle under a scale transform.
QRectF scaled(const QRectF &rect, qreal sx, qreal sy);
QRectF moved(const QRectF &rect, qreal dx, qreal dy);
QPointF moved(const QPointF &point, qreal dx, qreal dy);
/// All four edges moved to the nearest whole unit (halves go up).
QRectF pixelAligned(const QRectF &rect);

/// Space before and after the gutter's line numbers.
struct EdRulerInsets
{
    qreal leading = 0;
    qreal trailing = 0;

    friend constexpr bool operator==(const EdRulerInsets &, const EdRulerInsets &) = default;
};

} // namespace ed
