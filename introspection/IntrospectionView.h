#pragma once

#include "introspection/IntrospectionStore.h"
#include "introspection/PlatformViewController.h"

#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <utility>

namespace introspection {

/// The dynamic property on the host's view that leads back to the host's controller (weakly).
inline constexpr char introspectionControllerProperty[] = "introspectionController";

/**
 * The host's controller: its view sits after the introspected content. When the view loads and
 * each time it appears, the controller calls its handler, which looks for the target.
 */
class IntrospectionPlatformViewController final : public PlatformViewController
{
    Q_OBJECT

public:
    using Handler = std::function<void(IntrospectionPlatformViewController *)>;

    IntrospectionPlatformViewController(const QUuid &id, Handler handler,
                                        QObject *parent = nullptr);
    ~IntrospectionPlatformViewController() override;

    QUuid id() const { return m_id; }
    /// Replaces the handler; an empty one makes loads and appearances do nothing.
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    bool hasHandler() const { return bool(m_handler); }

    /// The host controller that `view` belongs to, or null.
    static IntrospectionPlatformViewController *of(const QWidget *view);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void callHandler();

    QUuid m_id;
    std::function<void()> m_handler;
};

/// The anchor's controller: its view sits before the introspected content.
class IntrospectionAnchorPlatformViewController final : public PlatformViewController
{
    Q_OBJECT

public:
    explicit IntrospectionAnchorPlatformViewController(const QUuid &id, QObject *parent = nullptr);
    ~IntrospectionAnchorPlatformViewController() override;

    QUuid id() const { return m_id; }

protected:
    void loadView() override;

private:
    QUuid m_id;
};

/**
 * Something that makes, updates and dismantles one platform view controller for the place it
 * stands in (`ModifiedContent` drives it).
 */
class PlatformViewControllerRepresentable
{
public:
    virtual ~PlatformViewControllerRepresentable() = default;
    virtual PlatformViewController *makePlatformViewController(QObject *parent) = 0;
    virtual void updatePlatformViewController(PlatformViewController *controller) = 0;
    virtual void dismantlePlatformViewController(PlatformViewController *controller) = 0;
};

/// Makes the anchor's controller.
class IntrospectionAnchorView final : public PlatformViewControllerRepresentable
{
public:
    explicit IntrospectionAnchorView(const QUuid &id) : m_id(id) {}

    PlatformViewController *makePlatformViewController(QObject *parent) override
    {
        return new IntrospectionAnchorPlatformViewController(m_id, parent);
    }
    void updatePlatformViewController(PlatformViewController *) override {}
    void dismantlePlatformViewController(PlatformViewController *) override {}

private:
    QUuid m_id;
};

/**
 * Makes the host's controller, and hands the target it finds to `customize`: when the host's view
 * loads, each time it appears and at each update. The last target found on load or appearance is
 * remembered weakly and handed over again on update while it lives.
 */
template<class Target> class IntrospectionView final : public PlatformViewControllerRepresentable
{
public:
    using Selector = std::function<Target *(IntrospectionPlatformViewController *)>;
    using Customize = std::function<void(Target *)>;

    /// The coordinator: the last target found.
    struct TargetCache
    {
        QPointer<Target> target;
    };

    IntrospectionView(const QUuid &id, Selector selector, Customize customize)
        : m_id(id), m_selector(std::move(selector)), m_customize(std::move(customize)),
          m_coordinator(std::make_shared<TargetCache>())
    {
    }

    QUuid id() const { return m_id; }
    const TargetCache &coordinator() const { return *m_coordinator; }

    PlatformViewController *makePlatformViewController(QObject *parent) override
    {
        return new IntrospectionPlatformViewController(
            m_id,
            [selector = m_selector, customize = m_customize,
             cache = m_coordinator](IntrospectionPlatformViewController *controller) {
                if (Target *target = selector(controller)) {
                    cache->target = target;
                    customize(target);
                }
            },
            parent);
    }

    void updatePlatformViewController(PlatformViewController *controller) override
    {
        Target *target = m_coordinator->target;
        if (!target)
            target = m_selector(static_cast<IntrospectionPlatformViewController *>(controller));
        if (target)
            m_customize(target);
    }

    void dismantlePlatformViewController(PlatformViewController *controller) override
    {
        static_cast<IntrospectionPlatformViewController *>(controller)->setHandler({});
    }

private:
    QUuid m_id;
    Selector m_selector;
    Customize m_customize;
    std::shared_ptr<TargetCache> m_coordinator;
};

} // namespace introspection
