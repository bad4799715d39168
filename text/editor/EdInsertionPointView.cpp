/*
 * Keeps the caret layers of a content layer in step with a list of caret rectangles, and draws
 * each caret through an indicator. rebuildInsertionPointViews() snaps the rectangles to whole
 * units, reuses the layers already there, makes or deletes the difference, and then enables or
 * disables each indicator by focus. One kind of indicator is a steady bar that vanishes when
 * disabled; the other blinks by toggling its hidden flag and stays drawn when disabled.
 */
#include "text/editor/EdInsertionPointView.h"

#include "platform/foundation/PlatformTraits.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTimer>

#include <cmath>

namespace editor {

namespace {
// Shared by all blinking indicators but read just in enable(). It turns null when the clock is
// deleted, after which newly enabled carets use their own timers again.
QPointer<EdBlinkClock> g_testClock;
}

EdTextInsertionIndicatorNew::EdTextInsertionIndicatorNew(const QRectF &frame)
    : EdInsertionPointIndicator(frame)
{
}

void EdTextInsertionIndicatorNew::setInsertionPointColor(const EdColor &color)
{
    m_color = color;
    setNeedsDisplay();
}

void EdTextInsertionIndicatorNew::enable()
{
    // A new indicator starts out visible, so a first call does nothing.
    if (m_isVisible)
        return;
    m_isVisible = true;
    m_displayMode = DisplayMode::Automatic;
    // The flag and the display mode change together; drawContent() looks at the mode alone.
    setNeedsDisplay();
}

void EdTextInsertionIndicatorNew::disable()
{
    if (!m_isVisible)
        return;
    m_isVisible = false;
    m_displayMode = DisplayMode::Hidden;
    setNeedsDisplay();
}

void EdTextInsertionIndicatorNew::drawContent(QPainter &painter, const QPalette &palette,
                                              const QRectF &, QPointF origin)
{
    if (m_displayMode == DisplayMode::Hidden)
        return;
    painter.fillRect(bounds().translated(origin), m_color.resolve(palette));
}

EdTextInsertionIndicatorOld::EdTextInsertionIndicatorOld(const QRectF &frame)
    : EdInsertionPointIndicator(frame),
      m_color((platform::PlatformTraits::current().atLeast(14) ? EdColor::textInsertionPointColor()
                                                               : EdColor::controlAccentColor())
                  .withAlphaComponent(0.9))
{
}

void EdTextInsertionIndicatorOld::setInsertionPointColor(const EdColor &color)
{
    // Replaces the default whole, including its 0.9 opacity.
    m_color = color;
    setNeedsDisplay();
}

void EdTextInsertionIndicatorOld::setBlinkClockForTesting(EdBlinkClock *clock)
{
    g_testClock = clock;
}

void EdTextInsertionIndicatorOld::enable()
{
    // A rebuild enables carets that are already enabled; returning here keeps their timer and
    // blink phase.
    if (m_timer)
        return;
    // The timer is our child: it cannot outlive the caret, and a caret never holds two.
    auto *timer = new QTimer(this);
    // The flash time is a full on and off cycle, so 1000 ms gives 500 ms per phase. Zero or less
    // means no blinking: the timer is then made but not started, and still marks the caret as
    // enabled.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    timer->setInterval(flash > 0 ? flash / 2 : 500);
    connect(timer, &QTimer::timeout, this, &EdTextInsertionIndicatorOld::toggle);
    m_timer = timer;
    if (g_testClock) {
        // The timer is the connection's context, so deleting it in disable() also ends the clock's
        // ticks.
        connect(g_testClock.data(), &EdBlinkClock::tick, timer, [this] { toggle(); });
    } else if (flash > 0) {
        timer->start();
    }
}

void EdTextInsertionIndicatorOld::disable()
{
    // The caret may be in its off phase, and without this it would stay invisible once the
    // blinking stops.
    setHidden(false);
    if (m_timer) {
        delete m_timer.data();
        m_timer = nullptr;
    }
}

void EdTextInsertionIndicatorOld::toggle()
{
    // Hides the indicator itself, not the caret view that holds it.
    setHidden(!isHidden());
}

void EdTextInsertionIndicatorOld::drawContent(QPainter &painter, const QPalette &palette,
                                              const QRectF &, QPointF origin)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(bounds().translated(origin), cornerRadius, cornerRadius);
    painter.fillPath(path, m_color.resolve(palette));
    painter.restore();
}

EdInsertionPointView::EdInsertionPointView(const QRectF &frame,
                                           EdInsertionPointIndicator *indicator)
    : EdLayer(frame), m_indicator(indicator)
{
    // The check vanishes in builds without assertions, and setFrame() uses the indicator
    // unchecked, so callers must pass a real one.
    Q_ASSERT(indicator);
    addSublayer(indicator);
}

void EdInsertionPointView::setFrame(const QRectF &frame)
{
    EdLayer::setFrame(frame);
    // The indicator's frame is relative to this layer: moving the caret carries it along, and just
    // the size is passed on.
    m_indicator->setFrame(QRectF(m_indicator->frame().topLeft(), frame.size()));
}

std::optional<QRectF> alignedCaretRect(const QRectF &rect)
{
    // isNull() needs both width and height to be zero, so a caret of zero width with a height goes
    // on and is widened. A NaN width is let through too.
    if (rect.isNull() || !std::isfinite(rect.x()) || !std::isfinite(rect.y()) ||
        !std::isfinite(rect.height()) || std::isinf(rect.width()))
        return std::nullopt;
    const qreal width = std::isnan(rect.width()) ? 2.0 : std::max(rect.width(), 2.0);
    const qreal left = std::round(rect.x());
    const qreal top = std::round(rect.y());
    // Edges are rounded, not sizes, so the width can grow: x = 10.3 with width 2.3 gives edges 10
    // and 13, 3 wide.
    const qreal right = std::round(rect.x() + width);
    const qreal bottom = std::round(rect.y() + rect.height());
    return QRectF(left, top, right - left, bottom - top);
}

QList<EdInsertionPointView *> insertionPointViews(const EdLayer *contentView)
{
    QList<EdInsertionPointView *> views;
    for (EdLayer *layer : contentView->sublayers()) {
        if (auto *caret = qobject_cast<EdInsertionPointView *>(layer))
            views.append(caret);
    }
    return views;
}

void removeInsertionPointViews(EdLayer *contentView)
{
    const QList<EdInsertionPointView *> carets = insertionPointViews(contentView);
    for (EdInsertionPointView *caret : carets) {
        // Detached first, so the content layer does not keep a pointer to a deleted caret.
        caret->removeFromSuperlayer();
        delete caret;
    }
}

void rebuildInsertionPointViews(
    EdLayer *contentView, const QList<QRectF> &caretRects, const EdColor &color,
    bool isFirstResponder,
    const std::function<EdInsertionPointIndicator *(const QRectF &)> &makeIndicator)
{
    QList<EdInsertionPointView *> pool = insertionPointViews(contentView);
    for (const QRectF &rect : caretRects) {
        const std::optional<QRectF> aligned = alignedCaretRect(rect);
        // A rejected rectangle uses up no pooled caret. With three carets and two usable
        // rectangles, the first two are reused and the third is deleted below.
        if (!aligned)
            continue;
        EdInsertionPointView *caret = nullptr;
        if (!pool.isEmpty()) {
            caret = pool.takeFirst();
            caret->setFrame(*aligned);
        } else {
            // Called for new carets alone; reused ones keep the indicator they have. It must not
            // return null.
            EdInsertionPointIndicator *indicator =
                makeIndicator(QRectF(QPointF(0, 0), aligned->size()));
            caret = new EdInsertionPointView(*aligned, indicator);
            caret->setClipsToBounds(false);
            contentView->addSublayer(caret);
        }
        // A reused caret takes the current colour too, so a colour change reaches every caret.
        caret->textInsertionIndicator()->setInsertionPointColor(color);
        if (isFirstResponder)
            caret->textInsertionIndicator()->enable();
        else
            caret->textInsertionIndicator()->disable();
    }
    // Whatever is left had no rectangle; an empty list of rectangles therefore removes all carets.
    for (EdInsertionPointView *surplus : std::as_const(pool)) {
        surplus->removeFromSuperlayer();
        delete surplus;
    }
}

} // namespace editor
