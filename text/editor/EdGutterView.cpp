/*
 * Draws a strip of line numbers with optional markers over them, and turns left clicks on a number
 * into adding or removing a marker. Number cells sit in one container layer in document
 * coordinates; the document offset is added to paint them and to place markers, and subtracted to
 * find what a click hit. Markers are child widgets positioned from the cell with the same line
 * number, so layoutMarkers() has to run again after the cells are replaced or the gutter is
 * resized. A repaint alone does not move them.
 */
#include "text/editor/EdGutterView.h"

#include "text/editor/EdTextLayoutFragment.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace editor {

// ---- Cells -------------------------------------------------------------------------------------

EdGutterLineNumberCell::EdGutterLineNumberCell(qreal firstBaseline, const QFont &font,
                                               const EdColor &color, int number)
    : m_lineNumber(number), m_firstBaseline(firstBaseline), m_text(QString::number(number)),
      m_font(font), m_color(color)
{
    const QFontMetricsF metrics(m_font);
    m_textSize = QSizeF(std::ceil(metrics.horizontalAdvance(m_text)), metrics.lineSpacing());
    if (isLayoutDebugEnabled())
        setBackgroundColor(EdColor::systemOrangeColor().withAlphaComponent(0.05));
}

QSizeF EdGutterLineNumberCell::intrinsicContentSize() const
{
    // Reads the insets as they are now, so set them before asking. Text 21 wide with insets of 6
    // and 6 gives 33.
    return QSizeF(m_textSize.width() + m_insets.leading + m_insets.trailing, m_textSize.height());
}

void EdGutterLineNumberCell::drawContent(QPainter &painter, const QPalette &palette, const QRectF &,
                                         QPointF origin)
{
    painter.save();
    painter.setFont(m_font);
    painter.setPen(m_color.resolve(palette));
    // Right-aligned against the trailing inset; a number wider than the cell loses its left.
    const qreal x = frame().width() - (m_textSize.width() + m_insets.trailing);
    // drawText() takes the baseline's left end, not the top of the text, hence the first baseline
    // in y. In a cell 40 wide, text 14 wide with a trailing inset of 6 starts at x = 20 and ends
    // at 34.
    painter.drawText(QPointF(origin.x() + x, origin.y() + m_firstBaseline), m_text);
    if (isLayoutDebugEnabled()) {
        painter.setPen(QPen(EdColor::systemOrangeColor().resolve(palette), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds().translated(origin));
    }
    painter.restore();
}

// ---- Marker view -------------------------------------------------------------------------------

EdGutterMarkerView::EdGutterMarkerView(QWidget *parent) : QWidget(parent)
{
    // Presses fall through to the gutter, which is how a click on a marked line reaches
    // mousePressEvent() and removes the marker.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath EdGutterMarkerView::markerPath(qreal width, qreal height, qreal inset)
{
    // A tag drawn in an 83 × 38 box (y down): rounded on the left, narrowing to a rounded point
    // on the right.
    QPainterPath path;
    path.moveTo(0, 35);
    path.cubicTo(0, 36.65685, 1.3215, 38, 2.97836, 38);
    path.lineTo(66, 38);
    path.cubicTo(69, 38, 70.8165, 36.64678, 73.5, 34.5);
    path.cubicTo(76.1835, 32.35322, 82.5, 24.5, 82.5, 19.5);
    path.cubicTo(82.5, 14.5, 75.5, 6, 73.5, 4);
    path.cubicTo(71.5, 2, 69, 0, 66, 0);
    path.lineTo(2.97836, 0);
    path.cubicTo(1.32151, 0, 0, 1.3431, 0, 3);
    path.lineTo(0, 35);
    path.closeSubpath();
    QTransform fit;
    // A point is scaled first and then moved by the inset, although the calls read the other way
    // round. With width 40 and inset 1, the box's right edge at 83 scales to 38 and lands on 39.
    // Width and height scale separately, so the tag stretches with the line.
    fit.translate(inset, inset);
    fit.scale((width - 2 * inset) / 83.0, (height - 2 * inset) / 38.0);
    return fit.map(path);
}

void EdGutterMarkerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = palette().color(QPalette::Highlight);
    // Translucent, because the view lies on top of the number the gutter has painted.
    accent.setAlphaF(0.6f);
    painter.fillPath(markerPath(width(), height(), 1.0), accent);
}

// ---- Gutter ------------------------------------------------------------------------------------

EdGutterView::EdGutterView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EdGutterView"));
    m_font = QApplication::font();
    // A layer, not a child widget, so the destructor has to delete it.
    m_containerView = new EdLayer;
    m_containerView->setClipsToBounds(false);
    // The changed rectangle is ignored: a change in the layer tree repaints the whole gutter.
    m_containerView->setDisplayHost([this](const QRectF &) { update(); });
    m_markerContainerView = new QWidget(this);
    m_markerContainerView->setObjectName(QStringLiteral("markerContainerView"));
    // This attribute covers child widgets too, so no marker view takes a press from the gutter.
    m_markerContainerView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_markerContainerView->setAttribute(Qt::WA_NoSystemBackground);
    // Promises Qt that paintEvent() covers its area itself, so the background fill there has to
    // stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

EdGutterView::~EdGutterView()
{
    // Done while this is still a complete widget, since the layer's display host holds a pointer
    // to it.
    delete m_containerView;
}

void EdGutterView::setFont(const QFont &font)
{
    // Existing cells keep the font they were made with. The new one shows once cells are made
    // again, but thicknessForDigits() measures with it at once.
    if (font == m_font)
        return;
    m_font = font;
    update();
}

void EdGutterView::setInsets(const EdRulerInsets &insets)
{
    if (insets == m_insets)
        return;
    m_insets = insets;
    update();
}

void EdGutterView::setMinimumThickness(qreal thickness)
{
    // The comparison is relative, so against 0 just an exact 0 counts as equal.
    if (qFuzzyCompare(thickness, m_minimumThickness))
        return;
    m_minimumThickness = thickness;
    // The thickness affects the room the gutter needs, not its painting, so the surrounding layout
    // is told instead of asking for a repaint.
    updateGeometry();
}

void EdGutterView::setTextColor(const EdColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

void EdGutterView::setHighlightSelectedLine(bool on)
{
    if (on == m_highlightSelectedLine)
        return;
    m_highlightSelectedLine = on;
    update();
}

void EdGutterView::setBackgroundColor(const std::optional<EdColor> &color)
{
    m_backgroundColor = color;
    update();
}

void EdGutterView::setSelectedLineHighlightColor(const EdColor &color)
{
    if (color == m_selectedLineHighlightColor)
        return;
    m_selectedLineHighlightColor = color;
    update();
}

void EdGutterView::setSelectedLineTextColor(const std::optional<EdColor> &color)
{
    if (color == m_selectedLineTextColor)
        return;
    m_selectedLineTextColor = color;
    update();
}

void EdGutterView::setDrawSeparator(bool draw)
{
    if (draw == m_drawSeparator)
        return;
    m_drawSeparator = draw;
    update();
}

void EdGutterView::setSeparatorColor(const EdColor &color)
{
    if (color == m_separatorColor)
        return;
    m_separatorColor = color;
    update();
}

qreal EdGutterView::thicknessForDigits(int digits) const
{
    // Digits of most fonts share one advance; the widest one stands in for all of them.
    const QFontMetricsF metrics(m_font);
    qreal widest = 0.0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    // A count below 1 is measured as one digit. With a widest digit of 7.2 and insets of 6 and 6,
    // three digits give 22 + 12 = 34, which the default minimum raises to 40; five give 36 + 12 =
    // 48.
    const qreal text = std::ceil(widest * std::max(digits, 1));
    return std::max(m_minimumThickness, text + m_insets.leading + m_insets.trailing);
}

QList<EdGutterLineNumberCell *> EdGutterView::lineNumberCells() const
{
    QList<EdGutterLineNumberCell *> cells;
    for (EdLayer *layer : m_containerView->sublayers()) {
        // Sublayers of other kinds are passed over.
        if (auto *cell = qobject_cast<EdGutterLineNumberCell *>(layer))
            cells.append(cell);
    }
    return cells;
}

EdGutterLineNumberCell *EdGutterView::lineNumberCell(int lineNumber) const
{
    // A linear search where the first match wins. Don't keep the result past the next layout pass,
    // which discards the cells.
    for (EdLayer *layer : m_containerView->sublayers()) {
        if (auto *cell = qobject_cast<EdGutterLineNumberCell *>(layer);
            cell && cell->lineNumber() == lineNumber)
            return cell;
    }
    return nullptr;
}

void EdGutterView::setDocumentOffset(qreal offset)
{
    if (offset == m_documentOffset)
        return;
    // Stored before layoutMarkers(), which reads it. With the text scrolled down by 120 the offset
    // is -120, and a cell at y = 150 appears at 30.
    m_documentOffset = offset;
    layoutMarkers();
    update();
}

void EdGutterView::addMarker(const EdGutterMarker &marker)
{
    if (this->marker(marker.lineNumber)) {
        // A view without a parent has nobody else to free it. The caller's QPointer turns null
        // when it is deleted.
        if (marker.view && !marker.view->parent())
            delete marker.view.data();
        return;
    }
    m_markers.append(marker);
    if (marker.view) {
        // Changing the parent hides a widget; layoutMarkers() below shows it again if its line has
        // a cell.
        marker.view->setParent(m_markerContainerView);
        marker.view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layoutMarkers();
}

void EdGutterView::removeMarker(int lineNumber)
{
    // Runs backwards so that removing an entry does not shift those still to be checked.
    for (qsizetype i = m_markers.size() - 1; i >= 0; --i) {
        if (m_markers.at(i).lineNumber != lineNumber)
            continue;
        // A view that has since been given another parent is left to that parent.
        if (QWidget *view = m_markers.at(i).view; view && view->parent() == m_markerContainerView)
            delete view;
        m_markers.removeAt(i);
    }
    layoutMarkers();
}

std::optional<EdGutterMarker> EdGutterView::marker(int lineNumber) const
{
    for (const EdGutterMarker &m : m_markers) {
        if (m.lineNumber == lineNumber)
            return m;
    }
    return std::nullopt;
}

void EdGutterView::layoutMarkers()
{
    // Covers the whole gutter from its origin, so marker positions can be given in gutter
    // coordinates.
    m_markerContainerView->setGeometry(rect());
    for (const EdGutterMarker &m : std::as_const(m_markers)) {
        // The pointer is null if the view was deleted elsewhere; the marker itself still counts as
        // set.
        if (!m.view)
            continue;
        const EdGutterLineNumberCell *cell = lineNumberCell(m.lineNumber);
        if (!cell) {
            // Its line is not shown; it comes back with the line.
            m.view->hide();
            continue;
        }
        QRectF frame = cell->frame().translated(0, m_documentOffset);
        // Keeps the marker beside the number when the cell is taller than one text line. A cell 60
        // high with its baseline at 15 and text 18 high gets a marker 33 high.
        frame.setHeight(
            std::min(frame.height(), cell->firstBaseline() + cell->textSize().height()));
        // Rounds outwards to whole pixels, so y from 10.4 to 27.2 becomes 10 to 28.
        m.view->setGeometry(frame.toAlignedRect());
        m.view->show();
    }
}

void EdGutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QPalette pal = palette();
    painter.fillRect(event->rect(), m_backgroundColor ? m_backgroundColor->resolve(pal)
                                                      : pal.color(QPalette::Base));
    // The dirty area moves into document coordinates, opposite to the shift the cells are painted
    // with. At offset -120, rows 0 to 20 become 120 to 140.
    const QRectF dirty = QRectF(event->rect()).translated(0, -m_documentOffset);
    m_containerView->paint(painter, pal, dirty, QPointF(0, m_documentOffset));
    if (m_drawSeparator) {
        painter.setPen(QPen(m_separatorColor.resolve(pal), 1.0));
        const qreal x = width() - 0.5;
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
}

void EdGutterView::mousePressEvent(QMouseEvent *event)
{
    if (!m_areMarkersEnabled || event->button() != Qt::LeftButton) {
        // The base handler ignores the event, which lets it travel on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF inDocument = event->position() - QPointF(0, m_documentOffset);
    const EdGutterLineNumberCell *hit = nullptr;
    for (EdGutterLineNumberCell *cell : lineNumberCells()) {
        if (cell->frame().contains(inDocument)) {
            hit = cell;
            break;
        }
    }
    if (!hit) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // A click on a marked line takes its marker away; elsewhere it marks the line.
    if (marker(hit->lineNumber())) {
        removeMarker(hit->lineNumber());
        return;
    }
    // Without a delegate adding is allowed. Removal, handled above, does not ask.
    if (m_delegate && !m_delegate->gutterViewShouldAddMarker(this))
        return;
    addMarker(EdGutterMarker(hit->lineNumber()));
}

void EdGutterView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are resolved against the palette while painting, so a repaint is enough and the
    // cells can stay.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace editor
