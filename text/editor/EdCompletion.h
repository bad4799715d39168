#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace editor {

/// One entry the client offers for completion. The client defines the concrete types.
class EdCompletionItem
{
public:
    virtual ~EdCompletionItem() = default;
    /// What tells this item from the others.
    virtual QString id() const = 0;
    /// The widget that shows the item in its row. It stays the item's: a list that shows it
    /// gives it back (unparented) when it lets the item go.
    virtual QWidget *view() const = 0;
};

using EdCompletionItems = QList<std::shared_ptr<EdCompletionItem>>;

/// How the user left the completion list when choosing an item.
enum class EdTextMovement
{
    Other,
    Return,
    Tab,
    Backtab,
    Left,
    Right,
    Up,
    Down,
    Cancel
};

class EdCompletionViewControllerProtocol;

/// Told by a completion list of the user's choice, or that the user cancelled.
class EdCompletionViewControllerDelegate
{
public:
    EdCompletionViewControllerDelegate() = default;
    EdCompletionViewControllerDelegate(const EdCompletionViewControllerDelegate &) = delete;
    EdCompletionViewControllerDelegate &
    operator=(const EdCompletionViewControllerDelegate &) = delete;
    virtual ~EdCompletionViewControllerDelegate() = default;

    virtual void completionViewController(EdCompletionViewControllerProtocol *controller,
                                          const std::shared_ptr<EdCompletionItem> &item,
                                          EdTextMovement movement) = 0;
    virtual void completionViewControllerCancel(EdCompletionViewControllerProtocol *controller) = 0;

    /// Reads false once this delegate is destroyed, so that lists hold it weakly.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<void> m_lifetime = std::make_shared<char>();
};

/// What the editor needs of a completion list: its widget, its items and its delegate (held
/// weakly). A client may supply its own list through its text view delegate.
class EdCompletionViewControllerProtocol
{
public:
    virtual ~EdCompletionViewControllerProtocol() = default;
    virtual QWidget *widget() = 0;
    virtual EdCompletionItems items() const = 0;
    virtual void setItems(const EdCompletionItems &items) = 0;
    virtual EdCompletionViewControllerDelegate *delegate() const = 0;
    virtual void setDelegate(EdCompletionViewControllerDelegate *delegate) = 0;
};

/// The editor's own completion list: one row per item, showing the item's view, 22 points high.
/// It starts with no items and no delegate.
class EdCompletionViewController : public QWidget, public EdCompletionViewControllerProtocol
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 22;

    explicit EdCompletionViewController(QWidget *parent = nullptr);
    ~EdCompletionViewController() override;

    QWidget *widget() override { return this; }
    EdCompletionItems items() const override { return m_items; }
    /// Replaces the rows; the views of the items let go are given back to them.
    void setItems(const EdCompletionItems &items) override;
    EdCompletionViewControllerDelegate *delegate() const override;
    void setDelegate(EdCompletionViewControllerDelegate *delegate) override;

private:
    void releaseItemViews();

    EdCompletionItems m_items;
    QList<QPointer<QWidget>> m_shownViews;
    EdCompletionViewControllerDelegate *m_delegate = nullptr;
    std::weak_ptr<void> m_delegateLifetime;
};

} // namespace editor
