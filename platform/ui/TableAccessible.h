#pragma once

class QAccessibleInterface;
class QTableView;

namespace platform::ui {

/**
 * The accessible interface of a table view, served in place of Qt's own (see
 * `installAccessibility()`).
 *
 * It lays out its children as Qt does, so that the focus and selection events the view sends
 * still name the right child: the corner first, then the column headers, then each row with its
 * row header before its cells. Where Qt's own falls short, the corner above the row headers is
 * hidden while they are, and is the "Select All" button it draws while they show; Qt makes it a
 * nameless panel that shows even where the row headers never do.
 */
QAccessibleInterface *makeTableAccessible(QTableView *view);

} // namespace platform::ui
