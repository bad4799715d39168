/*
 * Paints a rounded card and builds emphasised labels; the card reads its colours from the palette
 * at each paint, while the labels derive their font once, when made.
 */
#include "app/settings/SettingsWidgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace settings {

Card::Card(QWidget *parent) : QFrame(parent), m_layout(new QVBoxLayout(this))
{
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Tones of the text colour over the window: darker on a light theme, lighter on a dark one.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.14f);
    QPainterPath path;
    // Half a pixel in, the 1-wide pen stays inside the widget: at width 100 the path runs from 0.5
    // to 99.5, so the stroke covers 0 to 1 and 99 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    // A font sized in pixels reports -1 here and keeps its size; 10 points become 16.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

QLabel *headlineLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace settings
