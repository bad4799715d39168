/*
 * Shows completion items as rows of a list and turns keys and double clicks into calls on a
 * delegate. setItems makes one model row per item and places the item's own widget in it;
 * releaseItemViews hands those widgets back before the rows go, on a refill as well as on
 * destruction. Model rows and m_items share their indexes, which is how the selected row leads to
 * the chosen item. Choices and cancels go out through delegate(), which checks that the receiver
 * still exists.
 */
#include "text/editor/EdCompletion.h"

#include <QKeyEvent>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace editor {

EdCompletionViewController::EdCompletionViewController(QWidget *parent) : QWidget(parent)
{
    m_model = new QStandardItemModel(this);
    m_listView = new QListView(this);
    m_listView->setObjectName(QStringLiteral("completionList"));
    m_listView->setModel(m_model);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setUniformItemSizes(true);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setSpacing(0);
    // The popup never takes the focus: its list is driven by the keys the text view gets.
    m_listView->setFocusPolicy(Qt::NoFocus);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->addWidget(m_listView);
    // The index is not needed, because the click has already selected the row and insertCompletion
    // reads the selection.
    connect(m_listView, &QListView::doubleClicked, this,
            [this](const QModelIndex &) { insertCompletion(EdTextMovement::Other); });
}

EdCompletionViewController::~EdCompletionViewController()
{
    releaseItemViews();
}

void EdCompletionViewController::releaseItemViews()
{
    // The views belong to their items: they leave with them instead of being deleted with us.
    for (const QPointer<QWidget> &view : std::as_const(m_shownViews)) {
        // The guarded pointer is null if the widget was deleted meanwhile, and a view that has
        // since moved to another parent is left where it is.
        if (view && isAncestorOf(view)) {
            view->hide();
            view->setParent(nullptr);
        }
    }
    m_shownViews.clear();
}

void EdCompletionViewController::setItems(const EdCompletionItems &items)
{
    // Must come before the model is cleared: the list view owns its index widgets and would delete
    // them along with their rows.
    releaseItemViews();
    m_model->clear();
    m_items = items;
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        auto *entry = new QStandardItem;
        entry->setSizeHint(QSize(0, RowHeight));
        m_model->appendRow(entry);
        // A null item, or one without a view, still keeps its blank row, so that row numbers go on
        // matching m_items.
        QWidget *view = m_items.at(row) ? m_items.at(row)->view() : nullptr;
        if (!view)
            continue;
        view->setFixedHeight(RowHeight);
        // Clicks on a row's view select the row; the view only shows the item.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_listView->setIndexWidget(m_model->index(int(row), 0), view);
        m_shownViews.append(view);
    }
    if (!m_items.isEmpty())
        setSelectedRow(0);
    updateGeometry();
}

int EdCompletionViewController::selectedRow() const
{
    const QModelIndexList selected = m_listView->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void EdCompletionViewController::setSelectedRow(int row)
{
    // A row out of range clears the selection, after which selectedRow gives -1.
    if (row < 0 || row >= m_model->rowCount()) {
        m_listView->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    m_listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_listView->scrollTo(index);
}

bool EdCompletionViewController::handleKeyPress(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelOperation();
        return true;
    case Qt::Key_Tab:
        insertCompletion(EdTextMovement::Tab);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insertCompletion(EdTextMovement::Return);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int count = m_model->rowCount();
        // The arrows count as taken even when the list is empty, so the caller is not told to pass
        // them on.
        if (count == 0)
            return true;
        const int current = selectedRow();
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        // With five rows and none selected, Down picks 0 and Up picks 4. From row 4, Down gives 5,
        // clamped back to 4, so the selection stops at the ends instead of wrapping.
        setSelectedRow(current < 0 ? (step > 0 ? 0 : count - 1)
                                   : std::clamp(current + step, 0, count - 1));
        return true;
    }
    default:
        return false;
    }
}

void EdCompletionViewController::insertCompletion(EdTextMovement movement)
{
    const int row = selectedRow();
    if (row >= 0 && row < m_items.size()) {
        if (EdCompletionViewControllerDelegate *d = delegate())
            d->completionViewController(this, m_items.at(row), movement);
    }
    // Runs after a choice too, so the delegate hears of the item first and of the cancel second;
    // with no row selected it hears only the cancel. The delegate is looked up afresh, so one
    // destroyed while handling the choice is not called again.
    cancelOperation();
}

void EdCompletionViewController::cancelOperation()
{
    if (EdCompletionViewControllerDelegate *d = delegate())
        d->completionViewControllerCancel(this);
}

EdCompletionViewControllerDelegate *EdCompletionViewController::delegate() const
{
    // An empty weak pointer also reads as expired, so this covers both a delegate that was never
    // set and one that is gone.
    return m_delegateLifetime.expired() ? nullptr : m_delegate;
}

void EdCompletionViewController::setDelegate(EdCompletionViewControllerDelegate *delegate)
{
    m_delegate = delegate;
    // The token is taken together with the raw pointer, since delegate() judges the one by the
    // other; a null delegate resets it.
    m_delegateLifetime = delegate ? delegate->lifetime() : std::weak_ptr<void>();
}

} // namespace editor
