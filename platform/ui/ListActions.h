#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace platform::ui {

/**
 * A button of a list's editing bar: a 32 × 32 borderless square that shows only its symbol,
 * takes clicks anywhere in the square and looks the same while pressed. Its title is its
 * tooltip and its accessible name.
 */
class ListActionButton final : public QToolButton
{
    Q_OBJECT
public:
    ListActionButton(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    /// Draws the button dimmed and refuses clicks.
    void setDisabled(bool disabled) { setEnabled(!disabled); }

    QSize sizeHint() const override { return QSize(32, 32); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

/**
 * The small bar under a list: an add button, a remove button and, optionally, a "More" menu, in
 * the compact icon-only look of list editing controls. At most 32 pixels high, across the full
 * width, its buttons at the leading edge.
 *
 * With `border` on, a 1-pixel frame in the separator colour surrounds the bar; off, a line along
 * its top edge parts it from the list above.
 */
class ListActions final : public QWidget
{
    Q_OBJECT
public:
    struct Configuration
    {
        /// Shown as tooltips and accessible names; the caller localizes them.
        QString addButtonTitle;
        QString removeButtonTitle;
        std::function<void()> addAction;
        std::function<void()> removeAction;
        bool addButtonDisabled = false;
        bool removeButtonDisabled = false;
        bool border = false;
        /// The "More" menu's items; none: no menu and no divider before it. The bar takes
        /// ownership.
        QMenu *moreActions = nullptr;
        bool moreActionsDisabled = false;
    };

    explicit ListActions(const Configuration &configuration, QWidget *parent = nullptr);

    ListActionButton *addButton() const { return m_add; }
    ListActionButton *removeButton() const { return m_remove; }
    /// The "More" button, or nullptr without a menu.
    QToolButton *moreButton() const { return m_more; }
    QMenu *moreMenu() const { return m_menu; }

    void setAddButtonDisabled(bool disabled);
    void setRemoveButtonDisabled(bool disabled);
    void setMoreActionsDisabled(bool disabled);
    bool hasBorder() const { return m_border; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ListActionButton *m_add;
    ListActionButton *m_remove;
    QToolButton *m_more = nullptr;
    QPointer<QMenu> m_menu;
    bool m_border;
};

} // namespace platform::ui
