/*
 * Forwards the questions and notifications of a text view to the client's delegate, and answers
 * with a default when no client is set or it has been destroyed. The client is looked up afresh
 * through source() at the moment it is needed. Consent, will-change, did-change and the context
 * menu then go on to the plugins' handlers, gathered anew for each call. A completion request
 * waits for a later turn of the event loop; the other calls run directly.
 */
#include "text/editor/EdTextViewDelegate.h"

#include "text/editor/EdPlugin.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <utility>

namespace editor {

// Null comes from either of two states: the anchor has been freed, so lock() fails, or something
// still shares the anchor but the delegate's destructor has set it to nullptr. The returned
// pointer keeps nothing alive, so fetch it for each use instead of storing it.
EdTextViewDelegate *EdTextViewDelegateProxy::source() const
{
    const auto anchor = m_source.lock();
    return anchor ? *anchor : nullptr;
}

void EdTextViewDelegateProxy::setSource(EdTextViewDelegate *source)
{
    m_source = source ? source->weakHandle() : std::weak_ptr<EdTextViewDelegate *>();
}

platform::UndoManager *EdTextViewDelegateProxy::undoManager(EdTextView *view) const
{
    auto *s = source();
    return s ? s->undoManager(view) : nullptr;
}

std::vector<std::shared_ptr<EdPluginEvents>> EdTextViewDelegateProxy::setUpPluginEvents() const
{
    return m_plugins ? pluginEvents(*m_plugins) : std::vector<std::shared_ptr<EdPluginEvents>>();
}

void EdTextViewDelegateProxy::textViewWillChangeText(const EdNotification &n) const
{
    if (auto *s = source())
        s->textViewWillChangeText(n);
}

void EdTextViewDelegateProxy::textViewDidChangeText(const EdNotification &n) const
{
    if (auto *s = source())
        s->textViewDidChangeText(n);
}

void EdTextViewDelegateProxy::textViewDidChangeSelection(const EdNotification &n) const
{
    if (auto *s = source())
        s->textViewDidChangeSelection(n);
}

// The first refusal ends the round: when the client says no, no plugin is asked, and a plugin's no
// keeps the later ones from hearing of the change. A missing client or handler counts as consent.
bool EdTextViewDelegateProxy::shouldChangeText(EdTextView *view, const textkit::TextRange &range,
                                               const std::optional<QString> &string) const
{
    if (auto *s = source(); s && !s->shouldChangeText(view, range, string))
        return false;
    for (const auto &events : setUpPluginEvents()) {
        if (events->shouldChangeTextHandler && !events->shouldChangeTextHandler(range, string))
            return false;
    }
    return true;
}

void EdTextViewDelegateProxy::willChangeText(EdTextView *view, const textkit::TextRange &range,
                                             const QString &string) const
{
    if (auto *s = source())
        s->willChangeText(view, range, string);
    // Plugins are told the range only; the new string goes to the client here and reaches plugins
    // in didChangeText().
    for (const auto &events : setUpPluginEvents()) {
        if (events->willChangeTextHandler)
            events->willChangeTextHandler(range);
    }
}

void EdTextViewDelegateProxy::didChangeText(EdTextView *view, const textkit::TextRange &range,
                                            const QString &string) const
{
    if (auto *s = source())
        s->didChangeText(view, range, string);
    for (const auto &events : setUpPluginEvents()) {
        if (events->didChangeTextHandler)
            events->didChangeTextHandler(range, string);
    }
}

QMenu *EdTextViewDelegateProxy::menu(EdTextView *view, QMenu *menu, QContextMenuEvent *event,
                                     textkit::TextLocation location) const
{
    auto *s = source();
    // Without a client the view's own menu shows: a view without a delegate has a context menu.
    QMenu *base = s ? s->menu(view, menu, event, location) : menu;
    QList<QMenu *> pluginMenus;
    for (const auto &events : setUpPluginEvents()) {
        if (events->onContextMenuHandler) {
            // A menu returned by a handler belongs to this method from here on: it is either
            // merged into the base menu or deleted.
            if (QMenu *m = events->onContextMenuHandler(location))
                pluginMenus.append(m);
        }
    }
    // Handlers run even when the client wants no menu, so their menus must be freed here;
    // returning early also avoids a separator with nothing after it.
    if (!base || pluginMenus.isEmpty()) {
        qDeleteAll(pluginMenus);
        return base;
    }
    base->addSeparator();
    for (QMenu *p : std::as_const(pluginMenus)) {
        const QList<QAction *> actions = p->actions();
        if (actions.size() == 1) {
            QAction *item = actions.first();
            // The action has to leave the plugin's menu and change parent before that menu is
            // deleted, or it would be destroyed along with it as a child.
            p->removeAction(item);
            item->setParent(base);
            base->addAction(item);
            delete p;
        } else if (actions.size() >= 2) {
            // addMenu() takes no ownership, so the base menu is made the parent. The flags are
            // passed on because setParent() without them would reset them and the submenu would no
            // longer be a popup window.
            p->setParent(base, p->windowFlags());
            QAction *holder = base->addMenu(p);
            holder->setText(p->title());
        } else {
            delete p;
        }
    }
    return base;
}

bool EdTextViewDelegateProxy::clickedOnLink(EdTextView *view, const QVariant &link,
                                            textkit::TextLocation at) const
{
    auto *s = source();
    return s ? s->clickedOnLink(view, link, at) : false;
}

bool EdTextViewDelegateProxy::clickedOnAttachment(EdTextView *view, const QVariant &attachment,
                                                  textkit::TextLocation at) const
{
    auto *s = source();
    return s ? s->clickedOnAttachment(view, attachment, at) : false;
}

bool EdTextViewDelegateProxy::shouldAllowInteractionWith(EdTextView *view,
                                                         const QVariant &attachment,
                                                         textkit::TextLocation at) const
{
    auto *s = source();
    // Without a client interaction is allowed, whereas the two click methods above answer false.
    return s ? s->shouldAllowInteractionWith(view, attachment, at) : true;
}

EdInsertionPointIndicator *
EdTextViewDelegateProxy::insertionPointIndicator(EdTextView *view, const QRectF &frame) const
{
    auto *s = source();
    return s ? s->insertionPointIndicator(view, frame) : nullptr;
}

std::optional<QList<std::shared_ptr<EdCompletionItem>>>
EdTextViewDelegateProxy::immediateCompletionItems(EdTextView *view, textkit::TextLocation at) const
{
    auto *s = source();
    return s ? s->immediateCompletionItems(view, at) : std::nullopt;
}

void EdTextViewDelegateProxy::insertCompletionItem(
    EdTextView *view, const std::shared_ptr<EdCompletionItem> &item) const
{
    if (auto *s = source())
        s->insertCompletionItem(view, item);
}

void EdTextViewDelegateProxy::completionItems(
    EdTextView *view, textkit::TextLocation at,
    std::function<void(std::optional<EdCompletionItems>)> reply) const
{
    if (!reply)
        return;
    // The request runs as a task of its own: the caller goes on, and hears later.
    std::weak_ptr<char> alive = m_lifetime;
    // The timer has no context object that would cancel it, so the weak copy of m_lifetime is
    // tested before `this` is touched.
    QTimer::singleShot(0, [this, alive, view, at, reply = std::move(reply)] {
        if (alive.expired())
            return;
        // Looked up when the task runs, not when it was requested, so a client set or destroyed in
        // between counts.
        EdTextViewDelegate *s = source();
        if (!s) {
            reply(std::nullopt);
            return;
        }
        // A client that answers twice is heard once.
        auto answered = std::make_shared<bool>(false);
        // The flag is shared because copies of a std::function copy their captures; a plain bool
        // would be counted per copy. It is set before the reply runs, so a second answer given
        // from within the reply is dropped too.
        s->completionItems(view, at, [answered, reply](std::optional<EdCompletionItems> items) {
            if (std::exchange(*answered, true))
                return;
            reply(std::move(items));
        });
    });
}

EdCompletionViewControllerProtocol *
EdTextViewDelegateProxy::completionViewController(EdTextView *view) const
{
    auto *s = source();
    // The default is a new object on each call, while a null from the client is passed on as it
    // is.
    return s ? s->completionViewController(view) : new EdCompletionViewController;
}

} // namespace editor
