#pragma once

#include "introspection/IntrospectionView.h"
#include "introspection/PlatformViewController.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace introspection {

/**
 * A widget with an introspection applied: what `introspect()` answers.
 *
 * It places two zero-size, invisible widgets around the content, in the order the searches rely
 * on: the anchor's view right before the content and the host's view right after it, as siblings
 * of the content (inside it when the content is a window or has no parent). For the any-view type
 * a transparent widget the size of the content lies between the anchor and the content.
 *
 * The placement follows the content: when it moves to another parent, changes its stacking order,
 * moves, resizes, shows or hides, the helper widgets follow; before each search their order is
 * checked again. Containers that take up their children (a QSplitter makes each child a pane)
 * never see the helpers arrive.
 *
 * It is a child of the content and goes with it; deleting it removes the introspection: the host
 * stops looking, and the helper widgets and controllers go.
 */
class ModifiedContent final : public QObject
{
    Q_OBJECT

public:
    ModifiedContent(QWidget *content, const QUuid &id, bool withBackground);
    ~ModifiedContent() override;

    /// Makes and places the controllers of the anchor and the host.
    void install(std::unique_ptr<PlatformViewControllerRepresentable> anchor,
                 std::unique_ptr<PlatformViewControllerRepresentable> host);

    QWidget *content() const { return m_content; }
    QUuid id() const { return m_id; }

    /// Hands the target over again, as an update of the view does: the one last found while it
    /// lives, else whatever a new search finds.
    void refresh();

    PlatformViewController *anchorController() const { return m_anchorController; }
    PlatformViewController *hostController() const { return m_hostController; }
    /// The transparent widget behind the content of the any-view type; null for the others.
    QWidget *background() const { return m_background; }

    /// Puts the helper widgets back in place if anything moved them.
    void ensurePlacement();
    /// Restores the order that a search relies on, before the search.
    void ensureOrder();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *container() const;
    void arrange(QWidget *container);
    void followGeometry(QWidget *container);
    void followVisibility(QWidget *container);

    QPointer<QWidget> m_content;
    QUuid m_id;
    QPointer<QWidget> m_background;
    std::unique_ptr<PlatformViewControllerRepresentable> m_anchor;
    std::unique_ptr<PlatformViewControllerRepresentable> m_host;
    QPointer<PlatformViewController> m_anchorController;
    QPointer<PlatformViewController> m_hostController;
    // Showing the host loads it, and a load searches: placement must not start over inside it.
    bool m_placing = false;
};

} // namespace introspection
