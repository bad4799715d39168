#pragma once

// Measures the contrast of what a window draws, pixel by pixel: what a user sees, whatever the
// palette, the style or a tab's pane made of it.

#include "platform/ui/Contrast.h"
#include "platform/ui/MarkdownLabel.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace drawncontrast {

struct Measure
{
    QColor ground;
    QColor ink;
    double ratio = 1.0;

    QString toString() const
    {
        return QStringLiteral("%1 on %2: %3").arg(ink.name(), ground.name()).arg(ratio, 0, 'f', 2);
    }
};

/// What `area` of `image` shows: the colour drawn most often there (what the text stands on), and
/// the one that stands out most from it (the text's own, where a glyph covers whole pixels).
inline Measure measure(const QImage &image, const QRect &area)
{
    Measure result;
    const QRect inside = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            result.ground = QColor::fromRgb(it.key());
        }
    }
    result.ink = result.ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor colour = QColor::fromRgb(it.key());
        const double ratio = platform::ui::contrast::ratio(colour, result.ground);
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.ink = colour;
        }
    }
    return result;
}

/// What `area` of `widget` (in its own coordinates) shows, as drawn in its window.
inline Measure measure(QWidget *widget, const QRect &area)
{
    QWidget *window = widget->window();
    const QImage image = window->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const QRect inWindow(widget->mapTo(window, area.topLeft()), area.size());
    const QRect pixels(QPoint(qRound(inWindow.left() * scale), qRound(inWindow.top() * scale)),
                       QSize(qRound(inWindow.width() * scale), qRound(inWindow.height() * scale)));
    return measure(image, pixels);
}

struct Reading
{
    int texts = 0;
    /// Each text or link below the contrast text needs, with its measure.
    QStringList unreadable;
};

/// Every text a user reads under `root` (the labels shown and enabled: a control that cannot be
/// used now is greyed on purpose) and each of their links, measured as drawn.
inline Reading readAll(QWidget *root)
{
    Reading reading;
    const auto check = [&reading](QWidget *widget, const QRect &area, const QString &what) {
        const Measure drawn = measure(widget, area);
        if (drawn.ratio < platform::ui::contrast::text)
            reading.unreadable.append(what + QStringLiteral(": ") + drawn.toString());
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible() || !label->isEnabled() || label->text().isEmpty())
            continue;
        ++reading.texts;
        check(label, label->rect(), label->text());
        const auto *markdown = qobject_cast<platform::ui::MarkdownLabel *>(label);
        for (int i = 0; markdown && i < markdown->links().size(); ++i)
            check(label, markdown->linkRect(i), markdown->links().at(i).text);
    }
    return reading;
}

} // namespace drawncontrast
