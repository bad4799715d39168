#include "text/editor/EdCompletion.h"

#include <QVBoxLayout>

namespace editor {

EdCompletionViewController::EdCompletionViewController(QWidget *parent) : QWidget(parent)
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(2);
    rows->addStretch();
}

EdCompletionViewController::~EdCompletionViewController()
{
    releaseItemViews();
}

void EdCompletionViewController::releaseItemViews()
{
    // The views belong to their items: they leave with them instead of being deleted with us.
    for (const QPointer<QWidget> &view : std::as_const(m_shownViews)) {
        if (view && view->parentWidget() == this) {
            layout()->removeWidget(view);
            view->hide();
            view->setParent(nullptr);
        }
    }
    m_shownViews.clear();
}

void EdCompletionViewController::setItems(const EdCompletionItems &items)
{
    releaseItemViews();
    m_items = items;
    auto *rows = static_cast<QVBoxLayout *>(layout());
    int row = 0;
    for (const std::shared_ptr<EdCompletionItem> &item : std::as_const(m_items)) {
        QWidget *view = item ? item->view() : nullptr;
        if (!view)
            continue;
        view->setFixedHeight(RowHeight);
        rows->insertWidget(row++, view);
        view->show();
        m_shownViews.append(view);
    }
    updateGeometry();
}

EdCompletionViewControllerDelegate *EdCompletionViewController::delegate() const
{
    return m_delegateLifetime.expired() ? nullptr : m_delegate;
}

void EdCompletionViewController::setDelegate(EdCompletionViewControllerDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateLifetime = delegate ? delegate->lifetime() : std::weak_ptr<void>();
}

} // namespace editor
