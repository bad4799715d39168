#pragma once

#include "text/editor/EdLayer.h"

#include <QPointer>

#include <functional>

#include <QTimer>

namespace editor {

/// What a caret indicator offers; conformers are layers.
class EdInsertionPointIndicator : public EdLayer
{
    Q_OBJECT
public:
    using EdLayer::EdLayer;

    virtual EdColor insertionPointColor() const = 0;
    virtual void setInsertionPointColor(const EdColor &color) = 0;
    /// Makes the caret active (visible, and blinking where the indicator blinks).
    virtual void enable() = 0;
    /// Makes the caret inactive.
    virtual void disable() = 0;
};

/// The newer system's indicator: a steady bar that is shown or hidden by its display mode.
class EdTextInsertionIndicatorNew : public EdInsertionPointIndicator
{
    Q_OBJECT
public:
    enum class DisplayMode
    {
        Automatic = 0,
        Hidden = 1
    };

    explicit EdTextInsertionIndicatorNew(const QRectF &frame = QRectF());

    EdColor insertionPointColor() const override { return m_color; }
    void setInsertionPointColor(const EdColor &color) override;
    void enable() override;
    void disable() override;

    DisplayMode displayMode() const { return m_displayMode; }
    bool isActive() const { return m_isVisible; }

protected:
    void drawContent(QPainter &painter, const QPalette &palette, const QRectF &dirty,
                     QPointF origin) override;

private:
    bool m_isVisible = true;
    DisplayMode m_displayMode = DisplayMode::Automatic;
    EdColor m_color = EdColor::textInsertionPointColor();
};

/// Drives caret blinking in tests instead of wall-clock time.
class EdBlinkClock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void advance() { Q_EMIT tick(); }
Q_SIGNALS:
    void tick();
};

/// The older system's indicator: a rounded bar that blinks while enabled.
///
/// It blinks at the platform's cursor flash time (half the flash period per phase). Its timer is
/// its child, so a caret that goes away takes its timer with it.
class EdTextInsertionIndicatorOld : public EdInsertionPointIndicator
{
    Q_OBJECT
public:
    explicit EdTextInsertionIndicatorOld(const QRectF &frame = QRectF());

    EdColor insertionPointColor() const override { return m_color; }
    void setInsertionPointColor(const EdColor &color) override;
    void enable() override;
    void disable() override;

    /// The running blink timer, or none while disabled.
    QTimer *blinkTimer() const { return m_timer; }
    static constexpr qreal cornerRadius = 1.0;

    /// Makes every indicator enabled from now on blink on @p clock's ticks rather than on its
    /// own timer's (which is still made, but not started). Pass nullptr to go back.
    static void setBlinkClockForTesting(EdBlinkClock *clock);

protected:
    void drawContent(QPainter &painter, const QPalette &palette, const QRectF &dirty,
                     QPointF origin) override;

private:
    void toggle();

    QPointer<QTimer> m_timer;
    EdColor m_color;
};

/// One caret: a layer that holds its indicator as its only sublayer and gives it its size.
class EdInsertionPointView : public EdLayer
{
    Q_OBJECT
public:
    /// Takes ownership of @p indicator.
    EdInsertionPointView(const QRectF &frame, EdInsertionPointIndicator *indicator);

    EdInsertionPointIndicator *textInsertionIndicator() const { return m_indicator; }
    void setFrame(const QRectF &frame) override;

private:
    EdInsertionPointIndicator *m_indicator;
};

/// The caret rectangle as drawn: at least 2 units wide (a NaN width counts as 0), every edge
/// moved to the nearest whole unit. Null or infinite rectangles give nothing.
std::optional<QRectF> alignedCaretRect(const QRectF &rect);

/// Rebuilds the caret layers of @p contentView for @p caretRects (in content coordinates).
///
/// Existing caret layers are reused in order, each taking the current colour again; missing ones
/// are made through @p makeIndicator (given the caret's size at origin zero) and appended in front
/// of the other sublayers; surplus ones are deleted. Every caret is enabled when
/// @p isFirstResponder, disabled otherwise.
void rebuildInsertionPointViews(
    EdLayer *contentView, const QList<QRectF> &caretRects, const EdColor &color,
    bool isFirstResponder,
    const std::function<EdInsertionPointIndicator *(const QRectF &)> &makeIndicator);

/// Deletes every caret layer of @p contentView, keeping the order of the others.
void removeInsertionPointViews(EdLayer *contentView);

/// The caret layers of @p contentView, in order.
QList<EdInsertionPointView *> insertionPointViews(const EdLayer *contentView);

} // namespace editor
