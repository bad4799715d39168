#pragma once

#include "platform/textkit/TextRange.h"
#include "text/editor/EdCompletion.h"
#include "text/editor/EdNotification.h"

#include <QList>
#include <QVariant>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QContextMenuEvent;
class QRectF;

namespace platform {
class UndoManager;
}

namespace editor {

class EdTextView;
class EdInsertionPointIndicator;
struct Plugin;
class EdPluginEvents;

/// The client of an `EdTextView`. Every requirement has a default; override what you need.
///
/// The view holds its delegate weakly: when a delegate is destroyed, the view goes on with the
/// defaults.
class EdTextViewDelegate
{
public:
    EdTextViewDelegate() : m_anchor(std::make_shared<EdTextViewDelegate *>(this)) {}
    EdTextViewDelegate(const EdTextViewDelegate &) = delete;
    EdTextViewDelegate &operator=(const EdTextViewDelegate &) = delete;
    virtual ~EdTextViewDelegate() { *m_anchor = nullptr; }

    virtual platform::UndoManager *undoManager(EdTextView *) { return nullptr; }
    virtual void textViewWillChangeText(const EdNotification &) {}
    virtual void textViewDidChangeText(const EdNotification &) {}
    virtual void textViewDidChangeSelection(const EdNotification &) {}
    virtual bool shouldChangeText(EdTextView *, const textkit::TextRange &,
                                  const std::optional<QString> &)
    {
        return true;
    }
    virtual void willChangeText(EdTextView *, const textkit::TextRange &, const QString &) {}
    virtual void didChangeText(EdTextView *, const textkit::TextRange &, const QString &) {}
    /// Returns the menu to show (by default the given one); nullptr shows no menu.
    virtual QMenu *menu(EdTextView *, QMenu *menu, QContextMenuEvent *, textkit::TextLocation)
    {
        return menu;
    }
    virtual bool clickedOnLink(EdTextView *, const QVariant &, textkit::TextLocation)
    {
        return false;
    }
    virtual bool clickedOnAttachment(EdTextView *, const QVariant &, textkit::TextLocation)
    {
        return false;
    }
    virtual bool shouldAllowInteractionWith(EdTextView *, const QVariant &, textkit::TextLocation)
    {
        return true;
    }
    /// An indicator for a caret of the given size (origin zero), owned by the caller; nullptr
    /// uses the built-in one.
    virtual EdInsertionPointIndicator *insertionPointIndicator(EdTextView *, const QRectF &)
    {
        return nullptr;
    }
    virtual std::optional<QList<std::shared_ptr<EdCompletionItem>>>
    immediateCompletionItems(EdTextView *, textkit::TextLocation)
    {
        return std::nullopt;
    }
    /// Answers the completion items at a location when they are ready, by calling @p reply
    /// once (from any later turn of the event loop, on the main thread). By default: none.
    virtual void completionItems(EdTextView *, textkit::TextLocation,
                                 std::function<void(std::optional<EdCompletionItems>)> reply)
    {
        reply(std::nullopt);
    }
    virtual void insertCompletionItem(EdTextView *, const std::shared_ptr<EdCompletionItem> &) {}
    /// The list the completion popup shows, owned by the caller. By default the editor's own.
    virtual EdCompletionViewControllerProtocol *completionViewController(EdTextView *)
    {
        return new EdCompletionViewController;
    }

    /// A weak handle on this delegate: reads nullptr once the delegate is destroyed.
    std::weak_ptr<EdTextViewDelegate *> weakHandle() const { return m_anchor; }

private:
    std::shared_ptr<EdTextViewDelegate *> m_anchor;
};

/// Holds the client's delegate weakly and answers for it with the defaults when it is gone.
/// For consent, will-change, did-change and the context menu, the set-up plugins act after the
/// client.
class EdTextViewDelegateProxy
{
public:
    // One proxy per view: its later tasks refer to it, so it is never copied.
    EdTextViewDelegateProxy() = default;
    EdTextViewDelegateProxy(const EdTextViewDelegateProxy &) = delete;
    EdTextViewDelegateProxy &operator=(const EdTextViewDelegateProxy &) = delete;

    EdTextViewDelegate *source() const;
    void setSource(EdTextViewDelegate *source);

    /// The plugin list whose set-up entries take part (owned by the text view).
    void setPlugins(const std::vector<Plugin> *plugins) { m_plugins = plugins; }

    platform::UndoManager *undoManager(EdTextView *view) const;
    void textViewWillChangeText(const EdNotification &n) const;
    void textViewDidChangeText(const EdNotification &n) const;
    void textViewDidChangeSelection(const EdNotification &n) const;
    bool shouldChangeText(EdTextView *view, const textkit::TextRange &range,
                          const std::optional<QString> &string) const;
    void willChangeText(EdTextView *view, const textkit::TextRange &range,
                        const QString &string) const;
    void didChangeText(EdTextView *view, const textkit::TextRange &range,
                       const QString &string) const;
    /// The client's menu (none without a client) with the plugins' menus merged in after a
    /// separator. The caller owns the result.
    QMenu *menu(EdTextView *view, QMenu *menu, QContextMenuEvent *event,
                textkit::TextLocation location) const;
    bool clickedOnLink(EdTextView *view, const QVariant &link, textkit::TextLocation at) const;
    bool clickedOnAttachment(EdTextView *view, const QVariant &attachment,
                             textkit::TextLocation at) const;
    bool shouldAllowInteractionWith(EdTextView *view, const QVariant &attachment,
                                    textkit::TextLocation at) const;
    EdInsertionPointIndicator *insertionPointIndicator(EdTextView *view, const QRectF &frame) const;
    std::optional<QList<std::shared_ptr<EdCompletionItem>>>
    immediateCompletionItems(EdTextView *view, textkit::TextLocation at) const;
    /// Asks the client on a later turn of the event loop; @p reply gets its answer once, or
    /// none when there is no client by then. Nothing is called once the proxy (with its view) is
    /// gone.
    void completionItems(EdTextView *view, textkit::TextLocation at,
                         std::function<void(std::optional<EdCompletionItems>)> reply) const;
    void insertCompletionItem(EdTextView *view,
                              const std::shared_ptr<EdCompletionItem> &item) const;
    /// The client's completion list, or a new `EdCompletionViewController`; the caller owns it.
    EdCompletionViewControllerProtocol *completionViewController(EdTextView *view) const;

private:
    /// A copy: the handlers may add plugins while they are called.
    std::vector<std::shared_ptr<EdPluginEvents>> setUpPluginEvents() const;

    std::weak_ptr<EdTextViewDelegate *> m_source;
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
    const std::vector<Plugin> *m_plugins = nullptr;
};

} // namespace editor
