#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QKeyEvent;
class QListView;
class QStandardItemModel;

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
    /// A key pressed while the popup shows (it never has the focus, so the keys go to the text
    /// view first); true when the list took it. By default a list takes no key.
    virtual bool handleKeyPress(QKeyEvent *) { return false; }
};

/// The editor's own completion list: one row per item, showing the item's view, 22 points high.
/// It starts with no items and no delegate. Up and Down move the selected row, Return and
/// Enter choose it, Tab chooses it moving on, Escape cancels; a double click chooses a row.
class EdCompletionViewController : public QWidget, public EdCompletionViewControllerProtocol
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 22;

    explicit EdCompletionViewController(QWidget *parent = nullptr);
    ~EdCompletionViewController() override;

    QWidget *widget() override { return this; }
    EdCompletionItems items() const override { return m_items; }
    /// Replaces the rows and selects the first; the views of the items let go are given back to
    /// them.
    void setItems(const EdCompletionItems &items) override;
    EdCompletionViewControllerDelegate *delegate() const override;
    void setDelegate(EdCompletionViewControllerDelegate *delegate) override;
    bool handleKeyPress(QKeyEvent *event) override;

    QListView *listView() const { return m_listView; }
    /// The selected row, or -1.
    int selectedRow() const;
    void setSelectedRow(int row);
    /// Tells the delegate of the selected item (if any) with the movement, then cancels.
    void insertCompletion(EdTextMovement movement);
    /// Asks the delegate to cancel.
    void cancelOperation();

private:
    void releaseItemViews();

    QListView *m_listView = nullptr;
    QStandardItemModel *m_model = nullptr;
    EdCompletionItems m_items;
    QList<QPointer<QWidget>> m_shownViews;
    EdCompletionViewControllerDelegate *m_delegate = nullptr;
    std::weak_ptr<void> m_delegateLifetime;
};

class EdCompletionWindowController;

/// Told by the completion popup of the user's choice, or that the user cancelled.
class EdCompletionWindowDelegate
{
public:
    EdCompletionWindowDelegate() = default;
    EdCompletionWindowDelegate(const EdCompletionWindowDelegate &) = delete;
    EdCompletionWindowDelegate &operator=(const EdCompletionWindowDelegate &) = delete;
    virtual ~EdCompletionWindowDelegate() = default;

    virtual void completionWindowController(EdCompletionWindowController *controller,
                                            const std::shared_ptr<EdCompletionItem> &item,
                                            EdTextMovement movement) = 0;
    virtual void completionWindowControllerCancel(EdCompletionWindowController *controller) = 0;
    /// Reads expired once this delegate is destroyed, so that the popup holds it weakly.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<void> m_lifetime = std::make_shared<char>();
};

/// The popup window: frameless, above its parent window, and never active, so the text view
/// keeps the keyboard focus while it shows.
class EdCompletionWindow : public QWidget
{
    Q_OBJECT
public:
    explicit EdCompletionWindow(QWidget *content);
    static constexpr QSize DefaultSize{450, 143};
    static constexpr QSize MinimumSize{300, 50};

protected:
    void paintEvent(QPaintEvent *event) override;
};

/**
 * Owns the completion popup and its list, shows them under the caret and passes the user's
 * choice on to its delegate.
 *
 * While the popup shows, an application event filter watches the keys pressed in the view it
 * serves (without one, in its whole parent window) and hands them to the list first (Up, Down,
 * Return, Enter, Tab, Escape); every other key goes on to the text view, and keys pressed in
 * other widgets are theirs. The popup closes when its parent window stops being active, and is
 * cancelled when the view it serves loses the focus within the window. The window lives exactly
 * as long as this controller: closing only hides it, and the filters and connections go with it.
 */
class EdCompletionWindowController : public QObject, public EdCompletionViewControllerDelegate
{
    Q_OBJECT
public:
    /// Takes ownership of the list.
    explicit EdCompletionWindowController(EdCompletionViewControllerProtocol *viewController);
    ~EdCompletionWindowController() override;

    EdCompletionWindowDelegate *delegate() const;
    void setDelegate(EdCompletionWindowDelegate *delegate);
    EdCompletionWindow *window() const { return m_window; }
    EdCompletionViewControllerProtocol *viewController() const
    {
        return m_viewControllerWidget ? m_viewController : nullptr;
    }
    bool isVisible() const;
    /// Shows @p items with the popup's top left at @p topLeft (global coordinates), above
    /// @p parentWindow, for the widget @p owner (the text view); a popup already showing only
    /// takes the new items and moves.
    void show(const EdCompletionItems &items, QWidget *parentWindow, QPoint topLeft,
              QWidget *owner = nullptr);
    /// Hides a popup that shows and empties its list; does nothing otherwise.
    void close();
    /// Empties the list.
    void cleanUp();
    /// The text of the last key that went on to the text view, while that key is being handled.
    QString keyTextBeingHandled() const { return m_keyText; }

    void completionViewController(EdCompletionViewControllerProtocol *controller,
                                  const std::shared_ptr<EdCompletionItem> &item,
                                  EdTextMovement movement) override;
    void completionViewControllerCancel(EdCompletionViewControllerProtocol *controller) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopWatching();

    EdCompletionViewControllerProtocol *m_viewController = nullptr;
    /// The list's widget: the list lives as long as it (the window owns it).
    QPointer<QWidget> m_viewControllerWidget;
    QPointer<EdCompletionWindow> m_window;
    QPointer<QWidget> m_parentWindow;
    /// The widget the popup serves; the keys of other widgets are not the popup's.
    QPointer<QWidget> m_owner;
    bool m_watching = false;
    QString m_keyText;
    EdCompletionWindowDelegate *m_delegate = nullptr;
    std::weak_ptr<void> m_delegateLifetime;
};

} // namespace editor
