#pragma once

#include "platform/ui/PlainText.h"

namespace quorvane::shell {

/**
 * The "Path" cell of the file table: the file's path with the home folder shown as "~/", and,
 * while the pointer is over the row, a small button at the trailing edge that shows the file in
 * the file manager ("Show in File Manager"). The button changes nothing in the list.
 *
 * Its view needs mouse tracking, so that hovering reaches the delegate.
 */
class FilePathView final : public platform::ui::PlainToolTipDelegate
{
    Q_OBJECT

public:
    using PlainToolTipDelegate::PlainToolTipDelegate;

    /// The reveal button's place in a cell of `cellRect`.
    static QRect buttonRect(const QRect &cellRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    /// The row whose button shows (the hovered one), or -1.
    int hoveredRow() const { return m_hoveredRow; }
    /// The pointer left the view: no button shows.
    void clearHover() { m_hoveredRow = -1; }

Q_SIGNALS:
    /// The user pressed the button of the file at `url`; it has been handed to the file manager.
    void revealed(const QUrl &url);

private:
    int m_hoveredRow = -1;
};

} // namespace quorvane::shell
