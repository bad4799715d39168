/*
 * Draws the light from one colour, m_shown, which is what is on screen and may differ from the
 * target colour during a fade. The setters update the state and then call moveTo(), which either
 * jumps to the new colour or animates m_shown towards it, repainting at each step. An
 * accessibility factory, installed with the first light, supplies the role and the fallback name.
 */
#include "app/shell/CircularIndicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace quorvane::shell {

namespace {

// The light's colours: they have to read as "good", "warning" and "bad" on light and dark
// windows alike, so they are fixed rather than taken from the palette.
const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);
const QColor red(255, 59, 48);

constexpr int fadeMilliseconds = 250;
// Room around the dot for its shadows.
constexpr int margin = 1;

/// A status light for assistive technology: an image named by its caller ("Homebrew status"),
/// or "Status", that describes its state ("Available", "Not available").
class IndicatorAccessible final : public QAccessibleWidget
{
public:
    explicit IndicatorAccessible(QWidget *light) : QAccessibleWidget(light, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        // Only a missing name is filled in; the description set by updateAccessibleDescription()
        // comes through the base class.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return CircularIndicator::tr("Status");
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *indicatorFactory(const QString &className, QObject *object)
{
    // Matched against the meta-object's class name, so renaming the class or its namespace must be
    // repeated here, or the light loses its role and default name. Null lets Qt go on to its other
    // factories.
    if (className == QLatin1String("quorvane::shell::CircularIndicator"))
        return new IndicatorAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

CircularIndicator::CircularIndicator(bool condition, bool critical, QWidget *parent)
    : QWidget(parent), m_condition(condition), m_critical(critical),
      m_shown(colorFor(condition, critical))
{
    // A static local, so the factory is registered once however many lights are made.
    static const bool installed = [] {
        QAccessible::installFactory(&indicatorFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    updateAccessibleDescription();
}

CircularIndicator::~CircularIndicator() = default;

QColor CircularIndicator::colorFor(bool condition, bool critical)
{
    if (condition)
        return green;
    return critical ? red : orange;
}

void CircularIndicator::setCondition(bool condition)
{
    if (m_condition == condition)
        return;
    // Stored before targetColor() reads it; the signal goes out last, so listeners find the new
    // state and description in place.
    m_condition = condition;
    moveTo(targetColor(), true);
    updateAccessibleDescription();
    Q_EMIT conditionChanged(condition);
}

void CircularIndicator::setCritical(bool critical)
{
    if (m_critical == critical)
        return;
    // While the condition holds both colours are green, yet this still ends a running fade and
    // shows green at once. The description depends on the condition alone and stays as it is.
    m_critical = critical;
    // Only a change of the condition is animated.
    moveTo(targetColor(), false);
}

bool CircularIndicator::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void CircularIndicator::moveTo(const QColor &color, bool animated)
{
    // Stopped first, or a running fade would overwrite the colour set below.
    if (m_animation)
        m_animation->stop();
    if (!animated || !isVisible()) {
        m_shown = color;
        update();
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(fadeMilliseconds);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_shown = v.value<QColor>();
            update();
        });
    }
    // Starts from the colour on screen, so a reversal doesn't jump: halfway from green to orange,
    // that is about (153, 174, 44).
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(color);
    m_animation->start();
}

void CircularIndicator::updateAccessibleDescription()
{
    setAccessibleDescription(m_condition ? tr("Available") : tr("Not available"));
}

QSize CircularIndicator::sizeHint() const
{
    // 14 + 2 × 1 gives a 16-pixel square.
    return QSize(diameter + 2 * margin, diameter + 2 * margin);
}

void CircularIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(margin, margin, diameter, diameter);

    // Two soft shadows straight down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 14));
    // Spans 1 to 16 vertically, reaching the widget's bottom edge exactly; a larger shadow needs a
    // larger margin.
    painter.drawEllipse(dot.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawEllipse(dot.translated(0, 0.25));

    QPainterPath circle;
    circle.addEllipse(dot);
    // Set after the shadows, which must spill past the dot; the layers that follow are kept inside
    // it.
    painter.setClipPath(circle);

    painter.setBrush(m_shown);
    painter.drawEllipse(dot);

    // Darker towards the bottom.
    QLinearGradient shade(dot.topLeft(), dot.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 64));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    painter.setBrush(shade);
    painter.drawEllipse(dot);
    // Back to normal blending, so the white layers lie on top instead of mixing by the overlay
    // rule.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // A glossy reflection in the upper half.
    const QRectF gloss = dot.adjusted(1, 1, -1, -1);
    // The gloss spans 2 to 14 vertically, so the white has faded out at 8 and the lower half stays
    // clear.
    QLinearGradient shine(gloss.topLeft(), QPointF(gloss.left(), gloss.center().y()));
    shine.setColorAt(0, QColor(255, 255, 255, 204));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    painter.drawEllipse(gloss);

    // A soft highlight low in the dot.
    QRadialGradient glow(QPointF(dot.center().x(), dot.bottom() - 4.5), diameter / 2.5);
    // Centred at (8, 10.5) with a radius of 5.6, and drawn only within the ellipse from (3, 9) to
    // (13, 14).
    glow.setColorAt(0, QColor(255, 255, 255, 110));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(glow);
    painter.drawEllipse(dot.adjusted(2, 8, -2, -1));
}

} // namespace quorvane::shell
