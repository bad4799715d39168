/*
 * Neutralises markup before text reaches a tooltip or label; the free function and the delegate
 * share one conversion, plainToolTip().
 */
#include "platform/ui/PlainText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace platform::ui {

QString plainToolTip(const QString &text)
{
    // Text that Qt would not take for markup passes unchanged, without needless escaping.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget)
{
    QToolTip::showText(globalPos, plainToolTip(text), widget);
}

void makePlainText(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    // Clears just the two link flags, so a label that allows selecting text still does.
    label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse &
                                   ~Qt::LinksAccessibleByKeyboard);
}

bool PlainToolTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty()) {
        // Otherwise the tip of the item hovered before could linger over one that has none.
        QToolTip::hideText();
        return true;
    }
    // Passing the item's rectangle makes the tip disappear once the pointer leaves it.
    QToolTip::showText(event->globalPos(), plainToolTip(text), view, option.rect);
    return true;
}

} // namespace platform::ui
