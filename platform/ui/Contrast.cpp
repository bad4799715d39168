#include "platform/ui/Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace platform::ui {

namespace contrast {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

QColor mixed(const QColor &from, const QColor &to, double amount)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * amount),
                            float(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            float(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composited(const QColor &color, const QColor &background)
{
    QColor opaque = mixed(background, color, color.alphaF());
    opaque.setAlpha(255);
    return opaque;
}

QColor standingOut(const QColor &color, const QColor &background, double minimum)
{
    const QColor start = composited(color, background);
    if (ratio(start, background) >= minimum)
        return start;
    // Away from the background: darker on a light one, lighter on a dark one.
    const QColor end = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    constexpr int steps = 40;
    for (int step = 1; step <= steps; ++step) {
        const QColor candidate = mixed(start, end, double(step) / steps);
        if (ratio(candidate, background) >= minimum)
            return candidate;
    }
    return end;
}

} // namespace contrast

QColor foregroundColor(const QPalette &palette, ForegroundLevel level, QPalette::ColorGroup group,
                       QPalette::ColorRole text, QPalette::ColorRole background)
{
    const QColor ground = contrast::composited(palette.color(group, background), Qt::white);
    QColor color = palette.color(group, text);
    switch (level) {
    case ForegroundLevel::Primary:
        break;
    case ForegroundLevel::Secondary:
        color.setAlphaF(color.alphaF() * 0.7f);
        break;
    case ForegroundLevel::Tertiary:
        color.setAlphaF(color.alphaF() * 0.55f);
        break;
    }
    // Disabled text keeps its own, lower contrast: it is not meant to be read as enabled text.
    const double minimum = group == QPalette::Disabled ? 1.0 : contrast::text;
    return contrast::standingOut(color, ground, minimum);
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
        if (watched == m_widget && !m_applying &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        m_applying = true;
        const QPalette base = m_widget->parentWidget() ? m_widget->parentWidget()->palette()
                                                       : QApplication::palette(m_widget);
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

void setForegroundLevel(QWidget *widget, ForegroundLevel level)
{
    if (!widget)
        return;
    for (QObject *child : widget->children()) {
        if (auto *tone = dynamic_cast<ForegroundTone *>(child)) {
            tone->setLevel(level);
            return;
        }
    }
    new ForegroundTone(widget, level);
}

} // namespace platform::ui
