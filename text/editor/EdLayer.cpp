/*
 * Keeps a tree of rectangles, paints it from back to front and reports the areas that need
 * repainting. Each frame is relative to the superlayer, so painting passes the dirty area and the
 * device origin down the tree, while setNeedsDisplay() climbs to the root and calls the host hook
 * there. The superlayer pointer, the sublayer list and the QObject parent describe the same link
 * and must change together.
 */
#include "text/editor/EdLayer.h"

#include <QPainter>

namespace editor {

EdLayer::EdLayer(const QRectF &frame, QObject *parent) : QObject(parent), m_frame(frame) {}

EdLayer::~EdLayer()
{
    if (m_superlayer)
        m_superlayer->m_sublayers.removeOne(this);
    // Sublayers are QObject children and go with us; unhook them first so that their own
    // destructors do not touch our list while it is being torn down.
    for (EdLayer *sub : std::as_const(m_sublayers))
        sub->m_superlayer = nullptr;
}

void EdLayer::setFrame(const QRectF &frame)
{
    if (m_frame == frame)
        return;
    // The first call reports the old area and the second the new one; with only one, a moved layer
    // would leave its old image behind or not appear.
    setNeedsDisplay();
    m_frame = frame;
    setNeedsDisplay();
}

void EdLayer::setBackgroundColor(const std::optional<EdColor> &color)
{
    m_backgroundColor = color;
    setNeedsDisplay();
}

void EdLayer::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    setNeedsDisplay();
}

void EdLayer::addSublayer(EdLayer *layer)
{
    Q_ASSERT(layer && layer != this);
    if (layer->m_superlayer)
        layer->removeFromSuperlayer();
    layer->setParent(this);
    layer->m_superlayer = this;
    m_sublayers.append(layer);
    layer->setNeedsDisplay();
}

void EdLayer::removeFromSuperlayer()
{
    if (!m_superlayer)
        return;
    // This must precede the unlinking, as the host is reached through the superlayer chain.
    setNeedsDisplay();
    m_superlayer->m_sublayers.removeOne(this);
    m_superlayer = nullptr;
    setParent(nullptr);
}

QList<EdLayer *> EdLayer::takeSublayers()
{
    if (!m_sublayers.isEmpty())
        setNeedsDisplay();
    QList<EdLayer *> taken;
    taken.swap(m_sublayers);
    for (EdLayer *sub : std::as_const(taken)) {
        sub->m_superlayer = nullptr;
        sub->setParent(nullptr);
    }
    return taken;
}

void EdLayer::removeAllSublayers()
{
    const QList<EdLayer *> taken = takeSublayers();
    qDeleteAll(taken);
}

QPointF EdLayer::originInRoot() const
{
    QPointF origin;
    // The root's own offset is left out: a child at (10, 20) holding a layer at (3, 4) gives (13,
    // 24).
    for (const EdLayer *l = this; l && l->m_superlayer; l = l->m_superlayer)
        origin += l->m_frame.topLeft();
    return origin;
}

void EdLayer::paint(QPainter &painter, const QPalette &palette, const QRectF &dirty, QPointF origin)
{
    if (m_hidden)
        return;
    const QRectF bounds = this->bounds();
    if (m_clipsToBounds && !bounds.intersects(dirty))
        return;
    const QRectF area = m_clipsToBounds ? dirty.intersected(bounds) : dirty;
    painter.save();
    if (m_clipsToBounds)
        painter.setClipRect(area.translated(origin), Qt::IntersectClip);
    if (m_backgroundColor)
        painter.fillRect(bounds.intersected(dirty).translated(origin),
                         m_backgroundColor->resolve(palette));
    drawContent(painter, palette, area, origin);
    for (EdLayer *sub : std::as_const(m_sublayers)) {
        const QPointF subOrigin = sub->m_frame.topLeft();
        // For a sublayer at (10, 20), a dirty area starting at (0, 0) becomes one starting at
        // (-10, -20), while the device origin moves by (+10, +20).
        sub->paint(painter, palette, area.translated(-subOrigin), origin + subOrigin);
    }
    painter.restore();
}

void EdLayer::setNeedsDisplay()
{
    const EdLayer *root = this;
    while (root->m_superlayer)
        root = root->m_superlayer;
    if (root->m_displayHost) {
        // An empty frame passes a null rectangle to the host.
        QRectF area = m_frame.isValid() ? QRectF(originInRoot(), m_frame.size()) : QRectF();
        root->m_displayHost(area);
    }
}

void EdLayer::drawContent(QPainter &, const QPalette &, const QRectF &, QPointF) {}

} // namespace editor
