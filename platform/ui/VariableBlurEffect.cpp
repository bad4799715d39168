/*
 * Blurs a widget or graphics item by an amount that varies with the alpha of a mask. `draw()`
 * fetches the source in device pixels and passes it to `masked()`, which prepares a half and a
 * full blur and blends between neighbouring levels for each pixel. `blurred()` makes each level
 * from repeated box passes. The opaque flag sets both the padding and the edge handling, so
 * `boundingRectFor()` and `draw()` must agree on it.
 */
#include "platform/ui/VariableBlurEffect.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace platform::ui {

namespace {

// One box pass along rows (horizontal) or columns, over premultiplied ARGB.
void boxPass(QImage &image, int radius, bool horizontal, bool clamp)
{
    if (radius <= 0)
        return;
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // Radius 4 gives a window of 9: the pixel itself and four on each side.
    const int window = 2 * radius + 1;
    std::vector<QRgb> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(line))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[line];
        };
        // The pass writes back into the same image, so it reads from a copy of the line; otherwise
        // later sums would include pixels already blurred.
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = pixel(i);
        auto sample = [&](int i) -> QRgb {
            if (i < 0 || i >= length) {
                // Transparent black beyond the ends lets the edges fade out; clamping repeats the
                // edge pixel instead, so an opaque image stays opaque up to its border.
                if (!clamp)
                    return 0;
                i = std::clamp(i, 0, length - 1);
            }
            return source[size_t(i)];
        };
        std::array<long, 4> sum{0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = sample(i);
            sum[0] += qAlpha(p);
            sum[1] += qRed(p);
            sum[2] += qGreen(p);
            sum[3] += qBlue(p);
        }
        // The sums slide along with the window, one pixel leaving and one entering, so the cost
        // per pixel does not grow with the radius.
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(int(sum[1] / window), int(sum[2] / window), int(sum[3] / window),
                             int(sum[0] / window));
            const QRgb out = sample(i - radius);
            const QRgb in = sample(i + radius + 1);
            sum[0] += qAlpha(in) - qAlpha(out);
            sum[1] += qRed(in) - qRed(out);
            sum[2] += qGreen(in) - qGreen(out);
            sum[3] += qBlue(in) - qBlue(out);
        }
    }
}

QRgb mix(QRgb a, QRgb b, double t)
{
    auto channel = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return qRgba(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
                 channel(qBlue(a), qBlue(b)), channel(qAlpha(a), qAlpha(b)));
}

} // namespace

VariableBlurEffect::VariableBlurEffect(qreal maxRadius, QImage mask, bool opaque, QObject *parent)
    : QGraphicsEffect(parent), m_maxRadius(std::max<qreal>(0, maxRadius)), m_mask(std::move(mask)),
      m_opaque(opaque)
{
}

QRectF VariableBlurEffect::boundingRectFor(const QRectF &rect) const
{
    // An opaque source is blurred within its own bounds; otherwise the blur needs room to spread
    // on each side.
    return m_opaque ? rect : rect.adjusted(-m_maxRadius, -m_maxRadius, m_maxRadius, m_maxRadius);
}

QImage VariableBlurEffect::blurred(const QImage &image, qreal radius, bool clamp)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of a third of the radius each spread about as far as a Gaussian would.
    const int box = std::max(0, int(std::lround(radius / 3.0)));
    // A radius of 12 gives three passes of box radius 4; below 1.5 the box radius rounds to 0 and
    // the image stays sharp.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(result, box, true, clamp);
        boxPass(result, box, false, clamp);
    }
    return result;
}

QImage VariableBlurEffect::masked(const QImage &sharp, qreal radius, const QImage &mask, bool clamp)
{
    const QImage base = sharp.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0 || base.isNull())
        return base;
    const QImage half = blurred(base, radius / 2.0, clamp);
    const QImage full = blurred(base, radius, clamp);
    // The mask is stretched to the image's size, ignoring proportions, and converted so that its
    // lines can be read as QRgb. A null mask stays null.
    const QImage strength =
        (mask.isNull() ? QImage()
                       : mask.scaled(base.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
            .convertToFormat(QImage::Format_ARGB32);
    QImage result(base.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < base.height(); ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(base.constScanLine(y));
        const auto *h = reinterpret_cast<const QRgb *>(half.constScanLine(y));
        const auto *f = reinterpret_cast<const QRgb *>(full.constScanLine(y));
        const auto *m =
            strength.isNull() ? nullptr : reinterpret_cast<const QRgb *>(strength.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            // Without a mask the whole view is blurred fully.
            const double t = m ? qAlpha(m[x]) / 255.0 : 1.0;
            // Mask alpha 0 keeps the sharp pixel and 255 takes the full blur. Alpha 51 gives t =
            // 0.2, a mix of 60% sharp and 40% half blur. Both branches meet at the half blur when
            // t is 0.5, so no seam shows.
            out[x] = t <= 0.5 ? mix(s[x], h[x], t * 2.0) : mix(h[x], f[x], (t - 0.5) * 2.0);
        }
    }
    return result;
}

void VariableBlurEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap source =
        sourcePixmap(Qt::DeviceCoordinates, &offset, m_opaque ? NoPad : PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    const qreal ratio = source.devicePixelRatio();
    // The pixmap is in device pixels, so the radius is scaled to match: 12 becomes 24 at a ratio
    // of 2.
    QImage result = masked(source.toImage(), m_maxRadius * ratio, m_mask, m_opaque);
    result.setDevicePixelRatio(ratio);
    const QTransform previous = painter->worldTransform();
    // The offset is already in device coordinates; leaving the world transform on would apply it
    // twice.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, result);
    painter->setWorldTransform(previous);
}

} // namespace platform::ui
