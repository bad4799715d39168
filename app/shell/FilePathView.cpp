/*
 * Draws a path cell with a reveal button on the hovered row and handles the mouse on that button.
 * `editorEvent` records the row under the pointer and requests a repaint, and `paint` then makes
 * room for the button and draws it. Painting, clicks and the tooltip all take the button's place
 * from `buttonRect`, so the picture and the sensitive area stay together. The delegate's parent
 * should be the item view, as it is used for repainting and for revealing.
 */
#include "app/shell/FilePathView.h"

#include "app/shell/FileListModel.h"

#include "platform/ui/FileRevealer.h"
#include "platform/ui/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace quorvane::shell {

namespace {

constexpr int buttonSize = 16;
constexpr int buttonMargin = 6;

} // namespace

// `QRect::right()` is the last pixel inside, hence the + 1. A cell at (0, 0) of 200 by 24 has
// right 199 and centre y 11, so the button starts at (178, 4) and leaves 6 pixels free at the
// right and 4 above and below.
QRect FilePathView::buttonRect(const QRect &cellRect)
{
    return QRect(cellRect.right() - buttonMargin - buttonSize + 1,
                 cellRect.center().y() - buttonSize / 2 + 1, buttonSize, buttonSize);
}

void FilePathView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool hovered = index.row() == m_hoveredRow || (opt.state & QStyle::State_MouseOver);
    // In a cell 200 pixels wide the text area now ends at 171, which leaves 6 pixels before the
    // button at 178.
    if (hovered) {
        // Leave room for the button; the text keeps its place at the leading edge.
        opt.rect.setRight(opt.rect.right() - buttonSize - 2 * buttonMargin);
    }
    // Eliding in the middle keeps both the start of the path and the file name readable.
    opt.textElideMode = Qt::ElideMiddle;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The background spans the whole cell.
    QStyleOptionViewItem background = option;
    // Built from the untouched `option`, because `opt` may already be narrowed for the button; its
    // text is cleared so that only the second pass writes the path.
    initStyleOption(&background, index);
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    // The first pass drew the item's brush and focus frame over the full cell; repeating them here
    // would put them on the narrowed area.
    opt.backgroundBrush = Qt::NoBrush;
    opt.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (hovered) {
        const QIcon icon = platform::ui::Symbols::icon(QStringLiteral("arrow.forward.circle.fill"));
        const QIcon::Mode mode =
            (option.state & QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal;
        icon.paint(painter, buttonRect(option.rect), Qt::AlignCenter, mode);
    }
}

bool FilePathView::editorEvent(QEvent *event, QAbstractItemModel *model,
                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        if (m_hoveredRow != index.row()) {
            m_hoveredRow = index.row();
            // The whole viewport is repainted, since the row just left must lose its button as the
            // new one gains it.
            if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
                view->viewport()->update();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            buttonRect(option.rect).contains(mouse->position().toPoint())) {
            // The cast needs the view to sit directly on a `FileListModel`; with any other model
            // the release goes to the base class and nothing is revealed.
            const auto *files = qobject_cast<const FileListModel *>(model);
            if (files) {
                const QUrl url = files->file(index.row()).url;
                platform::ui::revealInFileManager(qobject_cast<QWidget *>(parent()), {url});
                Q_EMIT revealed(url);
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press on the button neither selects nor starts a drag.
        if (buttonRect(option.rect).contains(mouse->position().toPoint()))
            return true;
        break;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool FilePathView::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only the button's area gets this text; elsewhere in the cell the base class answers.
    if (event->type() == QEvent::ToolTip && buttonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("Show in File Manager"), view);
        return true;
    }
    return PlainToolTipDelegate::helpEvent(event, view, option, index);
}

} // namespace quorvane::shell
