// Completion: asking the client for items, at once or later, showing them under the caret and
// passing the chosen one back.

#include "text/editor/EdTextView.h"

#include "text/editor/EdCompletion.h"

#include "platform/foundation/Logging.h"

#include <QUuid>

namespace editor {

using namespace textkit;

namespace {

/// Passes the popup's reports on to its text view.
class EdTextViewCompletionDelegate : public EdCompletionWindowDelegate
{
public:
    explicit EdTextViewCompletionDelegate(EdTextView *view) : m_view(view) {}

    void completionWindowController(EdCompletionWindowController *,
                                    const std::shared_ptr<EdCompletionItem> &item,
                                    EdTextMovement) override
    {
        if (m_view)
            m_view->delegateProxy().insertCompletionItem(m_view, item);
    }
    void completionWindowControllerCancel(EdCompletionWindowController *) override
    {
        if (m_view)
            m_view->cancelComplete();
    }

private:
    // Becomes null when the view is destroyed, so a report from a popup that outlives it is
    // dropped.
    QPointer<EdTextView> m_view;
};
} // namespace

EdCompletionWindowController *EdTextView::completionWindowController()
{
    // Built on first use, and again after cancelComplete() has let the previous controller go.
    if (!m_completionWindowController) {
        EdCompletionViewControllerProtocol *list = m_delegateProxy.completionViewController(this);
        m_completionWindowController = new EdCompletionWindowController(list);
        // The view's child: it goes with the view at the latest.
        m_completionWindowController->setParent(this);
        // The view owns the delegate and keeps it for later controllers; each controller is handed
        // only the raw pointer.
        if (!m_completionDelegate)
            m_completionDelegate = std::make_shared<EdTextViewCompletionDelegate>(this);
        m_completionWindowController->setDelegate(m_completionDelegate.get());
    }
    return m_completionWindowController;
}

bool EdTextView::isCompletionActive()
{
    // Asking is enough to create the controller if there is none yet; a fresh one simply has
    // nothing on screen.
    return completionWindowController()->isVisible();
}

void EdTextView::complete()
{
    // False covers both no immediate answer and an empty one, so either way the client is asked
    // again asynchronously.
    if (!performSyncCompletion())
        startAsyncCompletion();
}

void EdTextView::cancelComplete()
{
    // A request still waiting is superseded; the popup closes, and its controller goes once
    // the event that closed it is over (it may be on the stack right now).
    ++m_completionRequest;
    if (EdCompletionWindowController *controller = m_completionWindowController) {
        // Cleared before close(): should closing report a cancel through the delegate, the nested
        // cancelComplete() finds no controller and does not close it twice.
        m_completionWindowController.clear();
        controller->close();
        controller->setDelegate(nullptr);
        controller->deleteLater();
    }
}

void EdTextView::cancelOperation()
{
    // One command toggles the popup: it closes an open one and otherwise asks for items.
    if (isCompletionActive())
        cancelComplete();
    else
        complete();
}

std::optional<std::pair<TextLocation, QRectF>> EdTextView::completionCaret()
{
    const QList<TextRange> carets = insertionPointRanges();
    if (carets.isEmpty())
        return std::nullopt;
    // With several carets the first one alone decides where the popup goes and which location the
    // client is asked about.
    const TextLocation location = carets.first().location;
    const std::optional<QRectF> frame = caretRectForLocation(location);
    if (!frame)
        return std::nullopt;
    return std::make_pair(location, *frame);
}

QPointF EdTextView::completionPopupOrigin(const QRectF &caret) const
{
    const QRectF visible = visibleRect();
    // The gutter is added and the scroll offset taken off. With the caret's left at 100, its
    // bottom at 20, a gutter of 40 and a visible area starting at (0, 10), the popup lands at
    // (126, 10).
    const QPointF inView(caret.left() - 14.0 + gutterWidth(), caret.bottom());
    return inView - visible.topLeft();
}

void EdTextView::showCompletion(const EdCompletionItems &items, const QRectF &caret)
{
    const QPoint global = viewport()->mapToGlobal(completionPopupOrigin(caret).toPoint());
    completionWindowController()->show(items, window(), global, this);
}

bool EdTextView::performSyncCompletion()
{
    const auto caret = completionCaret();
    if (!caret || !delegate())
        return false;
    const std::optional<EdCompletionItems> items =
        m_delegateProxy.immediateCompletionItems(this, caret->first);
    if (!items)
        return false;
    // An empty list, unlike no list, also closes a popup that is already open.
    if (items->isEmpty()) {
        cancelComplete();
        return false;
    }
    // There is no window to show the popup over, but the items count as an answer, so no
    // asynchronous request follows.
    if (!window() || !window()->isVisible())
        return true;
    showCompletion(*items, caret->second);
    return true;
}

void EdTextView::startAsyncCompletion()
{
    // Counted up before the checks below, so even a call that finds no caret makes an earlier
    // request stale.
    const quint64 request = ++m_completionRequest;
    const auto caret = completionCaret();
    if (!caret || !delegate())
        return;
    const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    qCDebug(lcEdTextView, "async completion: %s", id.constData());
    // The callback may run after the view is gone, so it holds a guarded pointer and not a bare
    // this.
    QPointer<EdTextView> self(this);
    m_delegateProxy.completionItems(
        this, caret->first, [self, request, id](std::optional<EdCompletionItems> items) {
            // The view is gone, or a newer request or a cancel came in between: nothing shows.
            const bool cancelled = !self || self->m_completionRequest != request;
            bool shown = false;
            if (!cancelled && items) {
                if (items->isEmpty()) {
                    self->cancelComplete();
                } else if (self->window() && self->window()->isVisible()) {
                    // The caret is looked up again, since it may have moved while the client was
                    // working.
                    if (const auto caret = self->completionCaret()) {
                        self->showCompletion(*items, caret->second);
                        shown = true;
                    }
                } else {
                    shown = true;
                }
            }
            qCDebug(lcEdTextView, "async completion result: %d %s, cancelled: %d", int(shown),
                    id.constData(), int(cancelled));
        });
}

} // namespace editor
