/*
 * Paints one line of plain text, shortened to the label's present width, while `text()` keeps the
 * whole string. Painting and the decision to show a tooltip both go through `shownText()`, which
 * measures the current width on each call, so nothing has to be updated after a resize.
 */
#include "platform/ui/ElidedLabel.h"

#include "platform/ui/PlainText.h"

#include <QEvent>
#include <QHelpEvent>
#include <QStyle>
#include <QStylePainter>
#include <QToolTip>

namespace platform::ui {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), m_mode(mode)
{
    // The elided string is measured and painted as raw characters, so markup must not be
    // interpreted.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // With `Ignored` a layout does not hold the label to its width hint, so a long path cannot
    // force the window wide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const
{
    // An unset indent is -1 in Qt, hence the lower bound: 200 pixels with a margin of 2 leave 196,
    // not 197.
    const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
    return fontMetrics().elidedText(text(), m_mode, std::max(0, room));
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(text()) + 2 * margin() + margins.left() +
                     margins.right() + 1,
                 minimumSizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    // A text narrower than this sample needs just its own width, which the `min` below picks.
    const int few = metrics.horizontalAdvance(QStringLiteral("…/…")) + 2 * margin();
    return QSize(std::min(few, fontMetrics().horizontalAdvance(text()) + 2 * margin()) +
                     margins.left() + margins.right(),
                 metrics.height() + 2 * margin() + margins.top() + margins.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const QRect area =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    painter.drawItemText(area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                         isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent *event)
{
    // Without a tooltip of its own, a shortened label shows its whole text as one.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            showPlainToolTip(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

} // namespace platform::ui
