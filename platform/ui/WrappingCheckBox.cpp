/*
 * Draws a check box whose label wraps onto several lines and whose height follows its width.
 * Measuring and painting share the same text flags and indicator space, so the height given to a
 * layout matches the lines drawn. Rectangles are laid out from left to right and then mirrored for
 * right-to-left layouts.
 */
#include "platform/ui/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace platform::ui {

namespace {

constexpr int textFlags = Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this, layouts would not ask `heightForWidth` and wrapped lines could be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::indicatorSpace() const
{
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QRect WrappingCheckBox::textRect(int width) const
{
    // At least one pixel stays for the text, however narrow the widget. With 22 pixels of
    // indicator space, a width of 200 leaves 178.
    const int room = std::max(1, width - indicatorSpace());
    return fontMetrics().boundingRect(QRect(0, 0, room, 100000), textFlags, text());
}

QSize WrappingCheckBox::sizeHint() const
{
    // As wide as the text on one line, as a check box asks.
    const QSize line = fontMetrics().size(Qt::TextShowMnemonic, text());
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // The two extra pixels give the text slack, so it stays on one line at this width.
    return QSize(indicatorSpace() + line.width() + 2, std::max(indicator, line.height()));
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    // Down to the room of its longest word.
    int longest = 0;
    // A narrower widget could not hold this word on a line.
    for (const QString &word : text().split(u' ', Qt::SkipEmptyParts))
        longest = std::max(longest, fontMetrics().horizontalAdvance(word));
    const int width = indicatorSpace() + longest + 2;
    return QSize(width, heightForWidth(width));
}

int WrappingCheckBox::heightForWidth(int width) const
{
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // A short label still leaves room for the whole indicator.
    return std::max(indicator, textRect(width).height());
}

void WrappingCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int lineHeight = fontMetrics().height();
    QStyleOptionButton box = option;
    const int indicatorWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int indicatorHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // Centres the indicator on the first line rather than on the whole label: a 14 pixel box
    // beside a 20 pixel line starts at 3. A box taller than the line starts at 0.
    box.rect = QStyle::visualRect(
        layoutDirection(), rect(),
        QRect(0, std::max(0, (lineHeight - indicatorHeight) / 2), indicatorWidth, indicatorHeight));
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

    const QRect text =
        QStyle::visualRect(layoutDirection(), rect(),
                           QRect(indicatorSpace(), 0, width() - indicatorSpace(), height()));
    painter.drawItemText(text, textFlags, palette(), isEnabled(), this->text(),
                         QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The frame hugs the wrapped text, one pixel wider on both sides, and the intersection
        // keeps it out of the indicator's space.
        focus.rect = text.intersected(QStyle::visualRect(
            layoutDirection(), rect(),
            textRect(width()).translated(indicatorSpace(), 0).adjusted(-1, 0, 1, 0)));
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The whole widget reacts to a click, including the wrapped lines and the empty space beside them.
bool WrappingCheckBox::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

} // namespace platform::ui
