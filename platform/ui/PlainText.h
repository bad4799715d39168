#pragma once

// Outside text (a file name, a path, a program's output, a name the user chose) shown exactly as
// it is: never read as markup, never a link.

#include <QString>
#include <QStyledItemDelegate>

class QLabel;
class QPoint;
class QWidget;

namespace platform::ui {

/// `text` in the form a tooltip shows as it is. Tooltips have no text format of their own: they
/// take whatever looks like markup for markup, so such a text is given escaped, in a paragraph
/// that keeps its spaces.
QString plainToolTip(const QString &text);

/// Shows `text` as a tooltip of `widget` at `globalPos`, as plain text.
void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget);

/// Makes `label` show its text as plain text, with no link to follow.
void makePlainText(QLabel *label);

/// An item delegate whose tooltips show the items' `Qt::ToolTipRole` text as plain text.
class PlainToolTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

} // namespace platform::ui
