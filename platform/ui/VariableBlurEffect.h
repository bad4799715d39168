#pragma once

#include <QGraphicsEffect>
#include <QImage>

namespace platform::ui {

/**
 * A blur whose strength follows a mask: where the mask is opaque the drawing is blurred by the
 * full radius, where it is half transparent by about half of it, where it is clear not at all.
 * The mask is stretched over the widget.
 */
class VariableBlurEffect final : public QGraphicsEffect
{
    Q_OBJECT
public:
    VariableBlurEffect(qreal maxRadius, QImage mask, bool opaque, QObject *parent = nullptr);

    qreal maxRadius() const { return m_maxRadius; }
    const QImage &mask() const { return m_mask; }
    bool isOpaque() const { return m_opaque; }

    QRectF boundingRectFor(const QRectF &rect) const override;

    /// `image` blurred by `radius` pixels (three box passes, close to a Gaussian). With `clamp`,
    /// pixels beyond the edges repeat the edge; without, they are transparent.
    static QImage blurred(const QImage &image, qreal radius, bool clamp);
    /// `sharp` and its blurred forms mixed by the mask's opacity at each pixel.
    static QImage masked(const QImage &sharp, qreal radius, const QImage &mask, bool clamp);

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_maxRadius;
    QImage m_mask;
    bool m_opaque;
};

} // namespace platform::ui
