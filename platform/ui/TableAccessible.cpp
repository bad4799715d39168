/*
 * Presents a table view to assistive technology as one numbered run of children: corner, headers
 * and cells. The table object makes a child when its place is first asked for, registers it with
 * QAccessible and remembers its id. Each child works out its present place from the live model,
 * which lets the table notice and drop one that has moved. Hit testing, focus and cell lookup all
 * turn a row and column into a place and then ask for that child. Where the view selects whole
 * lines, a cell's toggle action goes back to the table's row and column selection.
 */
#include "platform/ui/TableAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

namespace platform::ui {

namespace {

// Where each child stands: the header row first (its first place the corner), then each row of
// the model, each led by its row header. The view computes the child it names in its focus and
// selection events the same way, with both headers counted whether they show or not.

int modelRows(const QTableView *view)
{
    // Rows are counted under the view's root index, not the model's top level. Without a view or a
    // model the count is 0.
    return view && view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
}

int modelColumns(const QTableView *view)
{
    return view && view->model() ? view->model()->columnCount(view->rootIndex()) : 0;
}

/// The place of the child at `row` and `column`, where -1 stands for the headers.
int placeOf(const QTableView *view, int row, int column)
{
    // With 3 columns each row takes 4 places: the corner is 0, the header of column 2 is 3, the
    // header of row 0 is 4, and the cell at row 1, column 2 is 2 * 4 + 2 + 1 = 11.
    // TableAccessible::child() reverses this, so the two must change together.
    return (row + 1) * (modelColumns(view) + 1) + column + 1;
}

QHeaderView *headerOf(const QTableView *view, Qt::Orientation orientation)
{
    if (!view)
        return nullptr;
    return orientation == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
}

/// Whether `header` shows with its table (it is not hidden, as a list's row headers are).
bool headerShows(const QTableView *view, Qt::Orientation orientation)
{
    const QHeaderView *header = headerOf(view, orientation);
    // Visibility is judged relative to the view, so a header still counts as showing while the
    // whole table is hidden.
    return header && header->isVisibleTo(view);
}

/// A child of the table: a cell, a header or the corner. Knows where it stands.
class TableChild : public QAccessibleInterface
{
public:
    explicit TableChild(QTableView *view) : m_view(view) {}

    /// Where the child stands in its table now, or -1 when it no longer does.
    virtual int place() const = 0;

    // A child has no QObject behind it, so QAccessible cannot find it through one; the table
    // registers it and keeps its id.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        // This gives the interface registered for the view, which indexOfChild() compares with
        // itself to recognise its own children.
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    QTableView *view() const { return m_view; }

private:
    // Becomes null when the view is destroyed, so a child that outlives it reports itself invalid
    // instead of reaching a dead widget.
    QPointer<QTableView> m_view;
};

// A cell that follows its item through a persistent index, so its row, column and place stay right
// when rows or columns are inserted or removed around it. Text, geometry and state are read from
// the model and the view on each call, and an invalid cell answers with empty values. It can also
// be toggled in and out of the selection.
class TableCellAccessible final : public TableChild,
                                  public QAccessibleTableCellInterface,
                                  public QAccessibleActionInterface
{
public:
    TableCellAccessible(QTableView *view, const QModelIndex &index)
        : TableChild(view), m_index(index)
    {
    }

    const QPersistentModelIndex &modelIndex() const { return m_index; }

    int place() const override
    {
        return isValid() ? placeOf(view(), m_index.row(), m_index.column()) : -1;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a bare void pointer, so the cast must first pick the right base: with
        // several bases their addresses differ.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    bool isValid() const override
    {
        // A cell stops being valid when its item is removed, when the view is given another model,
        // or when the view shows another root.
        return view() && view()->model() && m_index.isValid() &&
               m_index.model() == view()->model() && m_index.parent() == view()->rootIndex();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // Text meant for readers wins; the displayed text stands in when the model gives none.
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        // No role is passed, so the text is written under the model's edit role, as an editor
        // would do.
        if (t == QAccessible::Name && isValid() && (m_index.flags() & Qt::ItemIsEditable))
            view()->model()->setData(m_index, text);
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The rectangle is in viewport coordinates, which start below and beside the headers, so
        // the viewport and not the view must map it to the screen.
        const QRect local = view()->visualRect(m_index);
        if (local.isNull())
            return {};
        return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const QRect shown(view()->viewport()->mapToGlobal(QPoint(0, 0)),
                          view()->viewport()->size());
        // This covers cells scrolled out of sight and also cells in hidden rows or columns, whose
        // empty rectangle intersects nothing.
        if (!shown.intersects(rect()))
            s.invisible = true;
        const QItemSelectionModel *selection = view()->selectionModel();
        if (selection && selection->isSelected(m_index))
            s.selected = true;
        if (selection && selection->currentIndex() == m_index)
            s.focused = true;
        const QVariant check = m_index.data(Qt::CheckStateRole);
        // An item without a check state gives an invalid variant, which reads as 0, that is,
        // unchecked. Whether it can be checked at all is told separately below.
        if (check.toInt() == Qt::Checked)
            s.checked = true;
        const Qt::ItemFlags flags = m_index.flags();
        if ((flags & Qt::ItemIsUserCheckable) && check.isValid())
            s.checkable = true;
        if (flags & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
            s.multiSelectable = view()->selectionMode() == QAbstractItemView::MultiSelection;
            s.extSelectable = view()->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        if (flags & Qt::ItemIsEditable)
            s.editable = true;
        // Either the item's own flag or a disabled view is enough to disable the cell.
        if (!(flags & Qt::ItemIsEnabled) || !view()->isEnabled())
            s.disabled = true;
        return s;
    }

    // The cell in its table.
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    int columnIndex() const override { return isValid() ? m_index.column() : -1; }
    int rowIndex() const override { return isValid() ? m_index.row() : -1; }
    bool isSelected() const override
    {
        return isValid() && view()->selectionModel() &&
               view()->selectionModel()->isSelected(m_index);
    }
    QAccessibleInterface *table() const override { return parent(); }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        // For an invalid index the column is -1 and the place means nothing, but headerCell()
        // checks validity before it uses the place.
        return headerCell(placeOf(view(), -1, m_index.column()));
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override
    {
        return headerCell(placeOf(view(), m_index.row(), -1));
    }

    // Toggling selects the cell (its row, its column, as the view selects), or unselects it.
    QStringList actionNames() const override
    {
        if (!isValid() || view()->selectionMode() == QAbstractItemView::NoSelection)
            return {};
        return {toggleAction()};
    }
    void doAction(const QString &actionName) override
    {
        if (actionName != toggleAction() || !isValid())
            return;
        // Whole lines are toggled through the table's interface, so that its rules for each
        // selection mode apply here too.
        QAccessibleTableInterface *grid = table() ? table()->tableInterface() : nullptr;
        if (!grid)
            return;
        // This cell alone decides the direction: if it is selected, its whole row or column is
        // unselected in the cases below.
        const bool select = !isSelected();
        switch (view()->selectionBehavior()) {
        case QAbstractItemView::SelectRows:
            if (select)
                grid->selectRow(m_index.row());
            else
                grid->unselectRow(m_index.row());
            return;
        case QAbstractItemView::SelectColumns:
            if (select)
                grid->selectColumn(m_index.column());
            else
                grid->unselectColumn(m_index.column());
            return;
        case QAbstractItemView::SelectItems:
            break;
        }
        const QAbstractItemView::SelectionMode mode = view()->selectionMode();
        QItemSelectionModel *selection = view()->selectionModel();
        if (mode == QAbstractItemView::NoSelection || !selection)
            return;
        if (select) {
            // The selection model does not enforce the view's mode, so the old selection has to be
            // cleared here to keep to a single cell.
            if (mode == QAbstractItemView::SingleSelection)
                view()->clearSelection();
            selection->select(m_index, QItemSelectionModel::Select);
            return;
        }
        // Where the user cannot clear the selection, neither can a reader.
        const bool canClear = mode == QAbstractItemView::MultiSelection ||
                              mode == QAbstractItemView::ExtendedSelection;
        // In the other modes a cell is unselected only while more than one is selected, so
        // toggling the last one does nothing.
        if (canClear || selection->selectedIndexes().size() > 1)
            selection->select(m_index, QItemSelectionModel::Deselect);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QList<QAccessibleInterface *> headerCell(int place) const
    {
        QAccessibleInterface *grid = isValid() ? table() : nullptr;
        QAccessibleInterface *header = grid ? grid->child(place) : nullptr;
        // A header that does not show is left out, though it still has a place among the table's
        // children.
        if (!header || header->state().invisible)
            return {};
        return {header};
    }

    QPersistentModelIndex m_index;
};

/// A column's or a row's header, read from the model's header data.
class TableHeaderAccessible final : public TableChild
{
public:
    TableHeaderAccessible(QTableView *view, Qt::Orientation orientation, int section)
        : TableChild(view), m_orientation(orientation), m_section(section)
    {
    }

    int place() const override
    {
        if (!isValid())
            return -1;
        return m_orientation == Qt::Horizontal ? placeOf(view(), -1, m_section)
                                               : placeOf(view(), m_section, -1);
    }

    bool isValid() const override
    {
        // The count is the live one: the header of section 4 turns invalid as soon as the model
        // shrinks to 4 sections.
        const int count =
            m_orientation == Qt::Horizontal ? modelColumns(view()) : modelRows(view());
        return view() && m_section >= 0 && m_section < count;
    }
    QAccessible::Role role() const override
    {
        return m_orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QAbstractItemModel *model = view()->model();
        switch (t) {
        case QAccessible::Name: {
            const QString spoken =
                model->headerData(m_section, m_orientation, Qt::AccessibleTextRole).toString();
            return spoken.isEmpty()
                       ? model->headerData(m_section, m_orientation, Qt::DisplayRole).toString()
                       : spoken;
        }
        case QAccessible::Description:
            return model->headerData(m_section, m_orientation, Qt::AccessibleDescriptionRole)
                .toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        const QHeaderView *header = headerOf(view(), m_orientation);
        if (!isValid() || !header)
            return {};
        // The section's position already accounts for scrolling. A column header whose left edge
        // is at 100 on the screen, with a section at 40 that is 80 wide, gives a rectangle from
        // 140, 80 wide and as high as the header.
        const QPoint zero = header->mapToGlobal(QPoint(0, 0));
        const int position = header->sectionViewportPosition(m_section);
        const int size = header->sectionSize(m_section);
        return m_orientation == Qt::Horizontal
                   ? QRect(zero.x() + position, zero.y(), size, header->height())
                   : QRect(zero.x(), zero.y() + position, header->width(), size);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const QHeaderView *header = headerOf(view(), m_orientation);
        // The header is asked about a section only while that section exists in the model.
        s.invisible = !header || !headerShows(view(), m_orientation) ||
                      (isValid() && header->isSectionHidden(m_section));
        s.disabled = header && !header->isEnabled();
        return s;
    }

private:
    Qt::Orientation m_orientation;
    // A plain logical section number. Unlike a cell's index it does not follow inserted or removed
    // lines, so modelChange() discards headers rather than moving them.
    int m_section;
};

/// The corner where the headers meet: the view's "Select All" button. It shows only while both
/// headers do.
class TableCornerAccessible final : public TableChild, public QAccessibleActionInterface
{
public:
    using TableChild::TableChild;

    // The corner comes first whatever the size of the model, so its place never changes while the
    // view lives.
    int place() const override { return view() ? 0 : -1; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    bool isValid() const override { return view(); }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return {};
        return QCoreApplication::translate("platform::ui::Accessibility", "Select All");
    }

    QRect rect() const override
    {
        if (!showing())
            return {};
        const QHeaderView *rows = view()->verticalHeader();
        const QHeaderView *columns = view()->horizontalHeader();
        // The corner takes its left edge and width from the row headers and its top and height
        // from the column headers: 30 wide row headers and 20 high column headers give 30x20.
        return QRect(view()->mapToGlobal(QPoint(rows->x(), columns->y())),
                     QSize(rows->width(), columns->height()));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !showing();
        s.disabled = !usable();
        return s;
    }

    QStringList actionNames() const override
    {
        return showing() && usable() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &actionName) override
    {
        // The conditions are checked again because they may have changed since the action was
        // listed.
        if (actionName == pressAction() && showing() && usable())
            view()->selectAll();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool showing() const
    {
        return view() && headerShows(view(), Qt::Horizontal) && headerShows(view(), Qt::Vertical);
    }
    bool usable() const
    {
        // Selecting everything makes no sense in a view that allows no selection or only a single
        // one.
        return view() && view()->isEnabled() && view()->isCornerButtonEnabled() &&
               view()->selectionMode() != QAbstractItemView::NoSelection &&
               view()->selectionMode() != QAbstractItemView::SingleSelection;
    }
};

// The table's own interface, which creates, finds and discards the children. They belong to
// QAccessible's registry once registered, and this object keeps only their ids by place, so it is
// also the one that must have them deleted. Row and column numbers are the model's, counted under
// the view's root index, and selection is read from and written to the view's selection model.
class TableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TableAccessible(QTableView *view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The registry would otherwise keep the children after their table is gone.
    ~TableAccessible() override { forgetChildren(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Children.
    int childCount() const override
    {
        // 10 rows and 3 columns make 11 * 4 = 44 children. A model without rows or columns still
        // has the corner; without a model there are no children at all.
        return view()->model() ? (rowCount() + 1) * (columnCount() + 1) : 0;
    }

    QAccessibleInterface *child(int place) const override
    {
        if (place < 0 || place >= childCount())
            return nullptr;
        // Returning the known child keeps its identity and id stable for a reader that already
        // holds it.
        if (QAccessibleInterface *known = cached(place))
            return known;
        const int columns = columnCount() + 1;
        // Reverses placeOf(): with 3 columns, place 11 gives 11 / 4 - 1 = row 1 and 11 % 4 - 1 =
        // column 2, while place 4 gives row 0 and column -1, a row header.
        const int row = place / columns - 1;
        const int column = place % columns - 1;
        TableChild *made = nullptr;
        if (row < 0 && column < 0)
            made = new TableCornerAccessible(view());
        else if (row < 0)
            made = new TableHeaderAccessible(view(), Qt::Horizontal, column);
        else if (column < 0)
            made = new TableHeaderAccessible(view(), Qt::Vertical, row);
        else
            made = new TableCellAccessible(
                view(), view()->model()->index(row, column, view()->rootIndex()));
        // Registration hands the child to QAccessible, which keeps it until its id is deleted.
        m_children.insert(place, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The cast turns away interfaces of other kinds, and the parent check turns away children
        // of another table. The child then tells its own place, so no search is needed.
        const auto *ours = dynamic_cast<const TableChild *>(child);
        if (!ours || ours->parent() != this)
            return -1;
        return ours->place();
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint global(x, y);
        for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
            const QHeaderView *header = headerOf(view(), orientation);
            // This is also false for a missing header, so the lines below can use the pointer.
            if (!headerShows(view(), orientation))
                continue;
            const QPoint local = header->mapFromGlobal(global);
            if (!header->rect().contains(local))
                continue;
            // The header answers with a logical index, the same numbering as the model's, so the
            // place is right even when the user has dragged sections into another order. A point
            // past the last section gives -1.
            const int section =
                header->logicalIndexAt(orientation == Qt::Horizontal ? local.x() : local.y());
            if (section < 0)
                return nullptr;
            return child(orientation == Qt::Horizontal ? placeOf(view(), -1, section)
                                                       : placeOf(view(), section, -1));
        }
        const QPoint local = view()->viewport()->mapFromGlobal(global);
        if (!view()->viewport()->rect().contains(local))
            return nullptr;
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(placeOf(view(), index.row(), index.column())) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        // A current index under another root is not among this table's children.
        if (!current.isValid() || current.parent() != view()->rootIndex())
            return nullptr;
        return child(placeOf(view(), current.row(), current.column()));
    }

    // The table.
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Without the bounds check a wrong column would run on into the next row: with 3 columns,
        // row 0 and column 3 give place 8, the header of row 1.
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return child(placeOf(view(), row, column));
    }
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QString columnDescription(int column) const override
    {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString()
                               : QString();
    }
    QString rowDescription(int row) const override
    {
        return view()->model() ? view()->model()->headerData(row, Qt::Vertical).toString()
                               : QString();
    }
    int columnCount() const override { return modelColumns(view()); }
    int rowCount() const override { return modelRows(view()); }

    int selectedCellCount() const override { return int(selectedIndexes().size()); }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const QModelIndex &index : selectedIndexes()) {
            // Asking for a cell makes its child if there is none yet, so reading a large selection
            // creates an object for each cell in it.
            if (QAccessibleInterface *cell = cellAt(index.row(), index.column()))
                cells.append(cell);
        }
        return cells;
    }
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        if (const QItemSelectionModel *selection = view()->selectionModel()) {
            // Only columns selected in full are listed, each through its index in row 0; a column
            // with a few selected cells does not count.
            for (const QModelIndex &index : selection->selectedColumns(0))
                columns.append(index.column());
        }
        return columns;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (const QItemSelectionModel *selection = view()->selectionModel()) {
            // As with columns, a row is listed only when all of it is selected.
            for (const QModelIndex &index : selection->selectedRows(0))
                rows.append(index.row());
        }
        return rows;
    }
    bool isColumnSelected(int column) const override
    {
        return view()->selectionModel() &&
               view()->selectionModel()->isColumnSelected(column, view()->rootIndex());
    }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() &&
               view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    // The orientation names the header a line belongs to: vertical stands for rows, horizontal for
    // columns.
    bool selectRow(int row) override { return select(row, Qt::Vertical); }
    bool selectColumn(int column) override { return select(column, Qt::Horizontal); }
    bool unselectRow(int row) override { return unselect(row, Qt::Vertical); }
    bool unselectColumn(int column) override { return unselect(column, Qt::Horizontal); }

    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        // Changed data moves nothing, and the children read their text afresh on each call.
        if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
            return;
        // Rows or columns came or went: the corner stays, cells follow their model index to their
        // new place, headers are made again when asked for.
        const bool reset = event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset;
        // The map is emptied first, so that survivors can be entered under their new places
        // without meeting old keys. If a row is inserted above row 2 of a 3-column table, the cell
        // at row 2, column 0 goes from place 13 to 17.
        const QHash<int, QAccessible::Id> before = std::exchange(m_children, {});
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            auto *known = static_cast<TableChild *>(QAccessible::accessibleInterface(*it));
            // After a reset the persistent indexes no longer point to items, so no child is kept,
            // not even the corner; child() makes each again on request.
            const bool stays = known && !reset &&
                               (dynamic_cast<TableCornerAccessible *>(known) ||
                                dynamic_cast<TableCellAccessible *>(known));
            const int place = stays ? known->place() : -1;
            // A cell whose item was removed reports -1 and is deleted, as is a child whose place
            // is already taken.
            if (place >= 0 && !m_children.contains(place))
                m_children.insert(place, *it);
            else
                QAccessible::deleteAccessibleInterface(*it);
        }
    }

private:
    // The constructor accepts only a QTableView, so the cast holds.
    QTableView *view() const { return static_cast<QTableView *>(widget()); }

    QModelIndexList selectedIndexes() const
    {
        return view()->selectionModel() ? view()->selectionModel()->selectedIndexes()
                                        : QModelIndexList();
    }

    /// The child made earlier for `place`, while it still stands there. The model may have
    /// changed without a word to us (no reader listened then): a child that moved or went is
    /// let go here.
    QAccessibleInterface *cached(int place) const
    {
        const auto found = m_children.constFind(place);
        if (found == m_children.constEnd())
            return nullptr;
        const QAccessible::Id id = *found;
        auto *known = static_cast<TableChild *>(QAccessible::accessibleInterface(id));
        // The child is asked where it stands now; one that has moved is dropped rather than filed
        // under its new place, and child() then makes a fresh one for this place.
        if (known && known->place() == place)
            return known;
        m_children.erase(found);
        // When the registry no longer knows the id, only the map entry has to go.
        if (known)
            QAccessible::deleteAccessibleInterface(id);
        return nullptr;
    }

    void forgetChildren()
    {
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
        m_children.clear();
    }

    bool select(int line, Qt::Orientation orientation)
    {
        QItemSelectionModel *selection = view()->selectionModel();
        const bool rows = orientation == Qt::Vertical;
        // The first cell stands for the whole line; the Rows or Columns flag further down widens
        // it. A line outside the model gives an invalid index, which is refused.
        const QModelIndex index = rows ? view()->model()->index(line, 0, view()->rootIndex())
                                       : view()->model()->index(0, line, view()->rootIndex());
        // A view that selects whole columns cannot select a row, nor one that selects rows a
        // column.
        const QAbstractItemView::SelectionBehavior refused =
            rows ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectRows;
        if (!selection || !index.isValid() || view()->selectionBehavior() == refused)
            return false;
        const auto isSelected = [&](int at) {
            return rows ? selection->isRowSelected(at, view()->rootIndex())
                        : selection->isColumnSelected(at, view()->rootIndex());
        };
        switch (view()->selectionMode()) {
        case QAbstractItemView::NoSelection:
            return false;
        case QAbstractItemView::SingleSelection:
            // One cell at a time: a whole line only where the view selects whole lines.
            if (view()->selectionBehavior() == QAbstractItemView::SelectItems &&
                (rows ? columnCount() : rowCount()) > 1)
                return false;
            // Selecting through the model only adds to what is there, so the former line must be
            // cleared first.
            view()->clearSelection();
            break;
        case QAbstractItemView::ContiguousSelection:
            // The selection survives only if the new line touches it. With rows 2 and 3 selected,
            // row 4 extends the run, while row 6 clears it and starts a new one.
            if (!(line > 0 && isSelected(line - 1)) && !isSelected(line + 1))
                view()->clearSelection();
            break;
        // The remaining modes allow separate lines, so the new one is simply added.
        default:
            break;
        }
        selection->select(index,
                          QItemSelectionModel::Select |
                              (rows ? QItemSelectionModel::Rows : QItemSelectionModel::Columns));
        return true;
    }

    bool unselect(int line, Qt::Orientation orientation)
    {
        QItemSelectionModel *selection = view()->selectionModel();
        const bool rows = orientation == Qt::Vertical;
        const QModelIndex index = rows ? view()->model()->index(line, 0, view()->rootIndex())
                                       : view()->model()->index(0, line, view()->rootIndex());
        if (!selection || !index.isValid())
            return false;
        // Starts as the one line; only the contiguous mode below may widen it.
        QItemSelection lines(index, index);
        const int selectedLines = rows ? selectedRowCount() : selectedColumnCount();
        switch (view()->selectionMode()) {
        case QAbstractItemView::SingleSelection:
            // Where the user cannot clear the selection, neither can a reader.
            if (selectedLines == 1)
                return false;
            break;
        case QAbstractItemView::ContiguousSelection: {
            if (selectedLines == 1)
                return false;
            const auto isSelected = [&](int at) {
                return rows ? selection->isRowSelected(at, view()->rootIndex())
                            : selection->isColumnSelected(at, view()->rootIndex());
            };
            // Taking a line out of the middle takes the ones after it too: the rest stays one
            // run.
            if ((line == 0 || isSelected(line - 1)) && isSelected(line + 1)) {
                // With rows 2 to 5 selected, unselecting row 3 deselects from 3 to the last row
                // and leaves row 2. Going to the very end is harmless, since the rows after 5 are
                // not selected. Unselecting row 5 finds row 6 unselected and takes out row 5
                // alone.
                const int last = (rows ? rowCount() : columnCount()) - 1;
                lines = QItemSelection(index,
                                       rows ? view()->model()->index(last, 0, view()->rootIndex())
                                            : view()->model()->index(0, last, view()->rootIndex()));
            }
            break;
        }
        default:
            break;
        }
        // The flag widens each index in the range to its whole row or column, so one cell per line
        // is enough.
        selection->select(lines,
                          QItemSelectionModel::Deselect |
                              (rows ? QItemSelectionModel::Rows : QItemSelectionModel::Columns));
        return true;
    }

    // Child ids by place. It is mutable because the const lookups fill and prune it. Only child()
    // adds new ids, and those belong to TableChild objects, which the static casts from the
    // registry rely on.
    mutable QHash<int, QAccessible::Id> m_children;
};

} // namespace

QAccessibleInterface *makeTableAccessible(QTableView *view)
{
    // A null view gives no interface, so TableAccessible is constructed only with a real one.
    return view ? new TableAccessible(view) : nullptr;
}

} // namespace platform::ui
