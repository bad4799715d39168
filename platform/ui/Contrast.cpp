/*
 * Computes text colours with a minimum contrast and keeps widget palettes in step with them and
 * with the tab pane's colour. The contrast functions are plain arithmetic on colours, and
 * foregroundColor feeds palette colours through them. ForegroundTone and PaneTone are child
 * objects that filter a widget's events and write palettes again when its palette changes. The two
 * functions at the end look for an existing helper before they create one.
 */
#include "platform/ui/Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <cmath>

namespace platform::ui {

namespace contrast {

namespace {

// Undoes the sRGB transfer curve for a channel from 0 to 1, since luminance is a sum of linear
// light: 0.5 becomes about 0.214.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

// An amount of 0 gives `from` and 1 gives `to`. Alpha is not mixed: the result is opaque.
QColor mixed(const QColor &from, const QColor &to, double amount)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * amount),
                            float(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            float(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

// The weights add up to 1, so black gives 0 and white 1. Alpha is ignored, so a translucent colour
// must go through composited() first.
double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 21 for
// black on white: 1.05 / 0.05.
double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour's alpha is the share it takes in the mix: black at alpha 0.7 over white gives
// channels of 0.3. The background counts as opaque, whatever its alpha.
QColor composited(const QColor &color, const QColor &background)
{
    QColor opaque = mixed(background, color, color.alphaF());
    opaque.setAlpha(255);
    return opaque;
}

QColor standingOut(const QColor &color, const QColor &background, double minimum)
{
    // Moves the colour in steps of 1/40 and stops at the first that reaches `minimum`, to stay
    // close to the original. With a minimum of 4.5, grey 0.5 on white starts at about 3.98 and
    // stops at step 3, grey 0.4625, with about 4.55. If no step is enough the end colour is
    // returned, so a very high minimum may not be met.
    const QColor start = composited(color, background);
    if (ratio(start, background) >= minimum)
        return start;
    // Away from the background: darker on a light one, lighter on a dark one.
    const QColor end = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // Black and white contrast equally with a background of luminance near 0.18, so the end chosen
    // by that limit is the stronger one and reaches at least about 4.56.
    constexpr int steps = 40;
    for (int step = 1; step <= steps; ++step) {
        const QColor candidate = mixed(start, end, double(step) / steps);
        if (ratio(candidate, background) >= minimum)
            return candidate;
    }
    return end;
}

QColor receded(const QColor &color, double opacity, const QColor &background, double minimum)
{
    const QColor full = composited(color, background);
    if (ratio(full, background) >= high)
        return full;
    // The opacity multiplies the colour's own alpha, so 0.8 at opacity 0.7 becomes 0.56.
    // standingOut() then lays it over the background and undoes as much of the fading as `minimum`
    // demands.
    QColor toned = color;
    toned.setAlphaF(float(color.alphaF() * opacity));
    return standingOut(toned, background, minimum);
}

} // namespace contrast

QColor foregroundColor(const QPalette &palette, ForegroundLevel level, QPalette::ColorGroup group,
                       QPalette::ColorRole text, QPalette::ColorRole background)
{
    // The contrast arithmetic needs an opaque ground, so a translucent background is first laid
    // over white.
    const QColor ground = contrast::composited(palette.color(group, background), Qt::white);
    double opacity = 1.0;
    switch (level) {
    case ForegroundLevel::Primary:
        break;
    case ForegroundLevel::Secondary:
        opacity = 0.7;
        break;
    case ForegroundLevel::Tertiary:
        opacity = 0.55;
        break;
    }
    // Disabled text keeps its own, lower contrast: it is not meant to be read as enabled text.
    const double minimum = group == QPalette::Disabled ? 1.0 : contrast::text;
    // A ratio is never below 1, so the minimum of 1.0 makes standingOut() return the faded colour
    // of the Disabled group as it is.
    return contrast::receded(palette.color(group, text), opacity, ground, minimum);
}

namespace {

/// Keeps a widget's text at its level of its parent's palette, also after the palette changes.
class ForegroundTone final : public QObject
{
public:
    ForegroundTone(QWidget *widget, ForegroundLevel level)
        : QObject(widget), m_widget(widget), m_level(level)
    {
        widget->installEventFilter(this);
        apply();
    }

    void setLevel(ForegroundLevel level)
    {
        m_level = level;
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // setPalette() in apply() sends PaletteChange back to this widget; without m_applying the
        // filter would call apply() again from within itself.
        if (watched == m_widget && !m_applying &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        m_applying = true;
        // The base is the parent's palette because the widget's own already holds toned colours:
        // toning those again would turn an opacity of 0.7 into 0.49.
        const QPalette base = m_widget->parentWidget() ? m_widget->parentWidget()->palette()
                                                       : QApplication::palette(m_widget);
        // Starting from the widget's own palette leaves the roles not set below untouched.
        QPalette palette = m_widget->palette();
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor color = foregroundColor(base, m_level, group);
            palette.setColor(group, QPalette::WindowText, color);
            palette.setColor(group, QPalette::Text, color);
            palette.setColor(group, QPalette::ButtonText, color);
        }
        m_widget->setPalette(palette);
        m_applying = false;
    }

    QWidget *m_widget;
    ForegroundLevel m_level;
    bool m_applying = false;
};

} // namespace

namespace {

/// The colour the style fills the pane of `tabs` with, in the colours of `group`: the middle of a
/// pane it paints, over the tab widget's window colour where it leaves the pane clear.
QColor paneColor(const QTabWidget *tabs, QPalette::ColorGroup group)
{
    QStyleOptionTabWidgetFrame option;
    option.initFrom(tabs);
    // Styles often read palette colours without naming a group, so the wanted group is made the
    // current one.
    option.palette.setCurrentColorGroup(group);
    option.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    option.shape = tabs->tabBar()->shape();
    // The sample is taken at (24, 24), away from the frame lines at the edges.
    constexpr int side = 48;
    option.rect = QRect(0, 0, side, side);
    QImage pane(side, side, QImage::Format_ARGB32_Premultiplied);
    // Where the style paints nothing the pixel stays at alpha 0, and compositing then yields the
    // window colour.
    pane.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which ends painting before the pixel is read.
        QPainter painter(&pane);
        tabs->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, tabs);
    }
    return contrast::composited(pane.pixelColor(side / 2, side / 2),
                                tabs->palette().color(group, QPalette::Window));
}

// Sets the Window colour of each page to the colour of the pane behind it. It filters only the tab
// widget's events, so the palettes it sets on pages do not call it back.
class PaneTone final : public QObject
{
public:
    explicit PaneTone(QTabWidget *tabs) : QObject(tabs), m_tabs(tabs)
    {
        tabs->installEventFilter(this);
        // A page added later takes the colour when it is first shown.
        connect(tabs, &QTabWidget::currentChanged, this, &PaneTone::apply);
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_tabs &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        for (int i = 0; i < m_tabs->count(); ++i) {
            QWidget *page = m_tabs->widget(i);
            QPalette palette = page->palette();
            for (const QPalette::ColorGroup group :
                 {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                // In document mode the tab widget's own window colour is taken and no pane is
                // sampled.
                palette.setColor(group, QPalette::Window,
                                 m_tabs->documentMode()
                                     ? m_tabs->palette().color(group, QPalette::Window)
                                     : paneColor(m_tabs, group));
            }
            // apply() runs on every tab switch; the comparison spares unchanged pages a palette
            // change.
            if (palette != page->palette())
                page->setPalette(palette);
        }
    }

    QTabWidget *m_tabs;
};

} // namespace

void keepPagesOnPaneColor(QTabWidget *tabs)
{
    if (!tabs)
        return;
    for (QObject *child : tabs->children()) {
        // PaneTone has no Q_OBJECT, so dynamic_cast is needed to recognise it. One per tab widget
        // is enough, as it reads the current state each time.
        if (dynamic_cast<PaneTone *>(child))
            return;
    }
    new PaneTone(tabs);
}

void setForegroundLevel(QWidget *widget, ForegroundLevel level)
{
    if (!widget)
        return;
    // A later call changes the level of the existing tone; a second one would write the same
    // palette roles in competition with it.
    for (QObject *child : widget->children()) {
        if (auto *tone = dynamic_cast<ForegroundTone *>(child)) {
            tone->setLevel(level);
            return;
        }
    }
    new ForegroundTone(widget, level);
}

} // namespace platform::ui
