/*
 * Compares floating-point values and rectangles with a tolerance and derives new rectangles by
 * insetting, growing, scaling, moving and rounding. The functions share no state and return new
 * values. The size and rectangle comparisons reduce to the scalar one, and expanded() is insetBy()
 * with negated halves. The inset() overloads neither normalize nor clamp, so they can return a
 * negative size.
 */
#include "text/common/Geometry.h"

#include <QTransform>

#include <cmath>
#include <limits>

namespace ed {

bool isAlmostEqual(double a, double b, double tolerance)
{
    constexpr double leastNormal = std::numeric_limits<double>::min();
    if (std::isfinite(a) && std::isfinite(b)) {
        // The least normal keeps the scale above zero, so 0 and 0 pass the strict comparison
        // below. The limit is relative: 1000 and 1000.00001 are equal (difference 0.00001, limit
        // about 0.0000149), but 0 and 1e-10 are not, which is why isAlmostZero() compares
        // absolutely.
        const double scale = std::max({std::fabs(a), std::fabs(b), leastNormal});
        return std::fabs(a - b) < scale * tolerance;
    }
    if (std::isnan(a) || std::isnan(b))
        return false;
    if (std::isinf(a) && std::isinf(b))
        return a == b;
    // Exactly one is infinite: compare against the largest finite power of two of its sign, with
    // the finite side halved so that the difference cannot overflow.
    const double infinite = std::isinf(a) ? a : b;
    const double finite = std::isinf(a) ? b : a;
    const double stand =
        std::copysign(std::ldexp(1.0, std::numeric_limits<double>::max_exponent - 1), infinite);
    // Half of the largest finite double lies just below 2^1023, so that value counts as almost
    // equal to positive infinity, while 1.0 does not.
    return isAlmostEqual(stand, finite / 2, tolerance);
}

bool isAlmostZero(double value, double tolerance)
{
    return std::fabs(value) < tolerance;
}

bool isAlmostEqual(const QRectF &a, const QRectF &b)
{
    return isAlmostEqual(a.x(), b.x()) && isAlmostEqual(a.y(), b.y()) &&
           isAlmostEqual(a.width(), b.width()) && isAlmostEqual(a.height(), b.height());
}

bool isAlmostEqual(const QSizeF &a, const QSizeF &b)
{
    return isAlmostEqual(a.width(), b.width()) && isAlmostEqual(a.height(), b.height());
}

QRectF inset(const QRectF &rect, const QMarginsF &m)
{
    return QRectF(rect.x() + m.left(), rect.y() + m.top(), rect.width() - (m.left() + m.right()),
                  rect.height() - (m.top() + m.bottom()));
}

QRectF outset(const QRectF &rect, const QMarginsF &m)
{
    return QRectF(rect.x() - m.left(), rect.y() - m.top(), rect.width() + m.left() + m.right(),
                  rect.height() + m.top() + m.bottom());
}

QRectF inset(const QRectF &rect, std::initializer_list<RectInset> insets)
{
    QRectF r = rect;
    for (const RectInset &i : insets) {
        switch (i.edge) {
        case RectInset::Edge::Left:
            // Moving the origin and shortening the size by the same amount keeps the opposite edge
            // in place.
            r = QRectF(r.x() + i.amount, r.y(), r.width() - i.amount, r.height());
            break;
        case RectInset::Edge::Right:
            r.setWidth(r.width() - i.amount);
            break;
        case RectInset::Edge::Top:
            r = QRectF(r.x(), r.y() + i.amount, r.width(), r.height() - i.amount);
            break;
        case RectInset::Edge::Bottom:
            r.setHeight(r.height() - i.amount);
            break;
        }
    }
    return r;
}

QRectF insetBy(const QRectF &rect, qreal dx, qreal dy)
{
    const QRectF n = rect.normalized();
    const qreal w = n.width() - 2 * dx;
    const qreal h = n.height() - 2 * dy;
    // A width of 10 with dx 5 leaves an empty rectangle at its position; dx 6 would give -2, and
    // the position is dropped as well.
    if (w < 0 || h < 0)
        return QRectF();
    return QRectF(n.x() + dx, n.y() + dy, w, h);
}

QRectF expanded(const QRectF &rect, qreal w, qreal h)
{
    return insetBy(rect, -w / 2, -h / 2);
}

QRectF scaled(const QRectF &rect, qreal sx, qreal sy)
{
    // Scaling is about the coordinate origin, so the position changes too: x 10 and width 20
    // become 20 and 40 at factor 2.
    return QTransform::fromScale(sx, sy).mapRect(rect);
}

QRectF moved(const QRectF &rect, qreal dx, qreal dy)
{
    return rect.translated(dx, dy);
}

QPointF moved(const QPointF &point, qreal dx, qreal dy)
{
    return point + QPointF(dx, dy);
}

QRectF pixelAligned(const QRectF &rect)
{
    const QRectF n = rect.normalized();
    const auto nearest = [](qreal v) { return std::floor(v + 0.5); };
    const qreal left = nearest(n.left());
    const qreal top = nearest(n.top());
    const qreal right = nearest(n.x() + n.width());
    const qreal bottom = nearest(n.y() + n.height());
    // The size follows from the rounded edges, so neighbours that share an edge still share it:
    // left 0.4 and width 1.2 give 0 to 2, not a width of 1.
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace ed
