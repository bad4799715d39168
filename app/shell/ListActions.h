#pragma once

#include <QWidget>

#include <functional>

class QFrame;
class QMenu;
class QToolButton;

namespace quorvane::shell {

/**
 * The small bar under a list: an add button ("plus"), a remove button ("minus") and, optionally,
 * a "More" menu of the caller's, in the compact icon-only look of list editing controls. The
 * titles are the buttons' tooltips and accessible names; the caller localizes them.
 */
class ListActions final : public QWidget
{
    Q_OBJECT

public:
    struct Configuration
    {
        QString addButtonTitle;
        QString removeButtonTitle;
        std::function<void()> addAction;
        std::function<void()> removeAction;
        bool addButtonDisabled = false;
        bool removeButtonDisabled = false;
        /// On: a 1-pixel border around the bar. Off: a line along its top edge instead.
        bool border = false;
        /// The "More" menu's items; none: no menu and no divider before it. The bar takes
        /// ownership.
        QMenu *moreActions = nullptr;
        bool moreActionsDisabled = false;
    };

    explicit ListActions(Configuration configuration, QWidget *parent = nullptr);

    void setAddButtonDisabled(bool disabled);
    void setRemoveButtonDisabled(bool disabled);
    void setMoreActionsDisabled(bool disabled);

    QToolButton *addButton() const { return m_add; }
    QToolButton *removeButton() const { return m_remove; }
    /// The "More" menu button, or nullptr without more actions.
    QToolButton *moreButton() const { return m_more; }
    bool hasBorder() const { return m_configuration.border; }
    /// The line along the top edge (shown only without a border).
    QFrame *topDivider() const { return m_topDivider; }

    static constexpr int height = 32;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *makeButton(const QString &title, const QString &symbol,
                            const std::function<void()> &action);

    Configuration m_configuration;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QToolButton *m_more = nullptr;
    QFrame *m_topDivider = nullptr;
};

} // namespace quorvane::shell
