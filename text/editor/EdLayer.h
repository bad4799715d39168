#pragma once

#include "text/editor/EdColor.h"

#include <QList>
#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace editor {

/// A paint layer: a rectangle in its superlayer's (flipped, top-left) coordinates, with an
/// optional background colour and ordered sublayers painted back to front.
///
/// The editor's selection, line highlight, text fragments and carets are layers painted by the
/// text view's viewport, never widgets, so that a document of any size costs only what is shown.
/// A layer owns its sublayers (QObject parenting), so timers parented to a layer end with it.
class EdLayer : public QObject
{
    Q_OBJECT

public:
    explicit EdLayer(const QRectF &frame = QRectF(), QObject *parent = nullptr);
    ~EdLayer() override;

    QRectF frame() const { return m_frame; }
    virtual void setFrame(const QRectF &frame);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }

    const std::optional<EdColor> &backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<EdColor> &color);

    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips) { m_clipsToBounds = clips; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);

    EdLayer *superlayer() const { return m_superlayer; }
    const QList<EdLayer *> &sublayers() const { return m_sublayers; }

    /// Appends @p layer in front of the others and takes ownership of it.
    void addSublayer(EdLayer *layer);
    /// Detaches this layer from its superlayer; the caller then owns it.
    void removeFromSuperlayer();
    /// Detaches every sublayer and hands them to the caller, in order.
    QList<EdLayer *> takeSublayers();
    /// Deletes every sublayer.
    void removeAllSublayers();

    /// This layer's origin in the coordinates of its root layer.
    QPointF originInRoot() const;

    /// Paints the layer and its sublayers with the layer's origin at @p origin (device
    /// coordinates of @p painter). The painter is never translated by document coordinates, so
    /// layers far down or far right in a huge document still draw at small device coordinates.
    /// @p dirtyInLayer is the area to repaint, in this layer's coordinates.
    void paint(QPainter &painter, const QPalette &palette, const QRectF &dirtyInLayer,
               QPointF origin = QPointF());

    /// Asks the host of the root layer to repaint this layer's area.
    void setNeedsDisplay();

    /// The root layer's host hook: called with a rectangle in root coordinates.
    void setDisplayHost(std::function<void(const QRectF &)> host)
    {
        m_displayHost = std::move(host);
    }

protected:
    /// Draws this layer's own content over its background; the layer's top left is at @p origin
    /// in device coordinates, @p dirty is in layer coordinates.
    virtual void drawContent(QPainter &painter, const QPalette &palette, const QRectF &dirty,
                             QPointF origin);

private:
    QRectF m_frame;
    std::optional<EdColor> m_backgroundColor;
    bool m_clipsToBounds = true;
    bool m_hidden = false;
    EdLayer *m_superlayer = nullptr;
    QList<EdLayer *> m_sublayers;
    std::function<void(const QRectF &)> m_displayHost;
};

} // namespace editor
