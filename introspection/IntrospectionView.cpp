/*
 * Gives the two controllers their plain, marked views, and leads from a host controller or its
 * view to the anchor it is paired with. Both controllers file themselves in the store under their
 * id on construction; the host runs its stored handler when its view loads and each time it
 * appears. To find the anchor, an entity is first resolved to a host, then the host's id is looked
 * up in the store, and a miss at either step yields null.
 */
#include "introspection/IntrospectionView.h"

#include "introspection/MainThread.h"
#include "introspection/PlatformEntity.h"

#include <QVariant>

namespace introspection {

IntrospectionPlatformViewController::IntrospectionPlatformViewController(const QUuid &id,
                                                                         Handler handler,
                                                                         QObject *parent)
    : PlatformViewController(parent), m_id(id)
{
    detail::onMainThread();
    // The handler holds the controller weakly: a call after the controller went does nothing.
    m_handler = [self = QPointer(this), handler = std::move(handler)] {
        if (self)
            handler(self);
    };
    markAsIntrospectionPlatformEntity(this);
    // `pair` creates the entry when the host comes first; if the anchor was made earlier, its side
    // is already filled and stays as it is.
    detail::IntrospectionStore::pair(m_id).controller = this;
}

IntrospectionPlatformViewController::~IntrospectionPlatformViewController()
{
    detail::IntrospectionStore::release(m_id, this);
}

IntrospectionPlatformViewController *IntrospectionPlatformViewController::of(const QWidget *view)
{
    // A widget without the property gives an empty variant and so a null pointer; the weak pointer
    // also reads null once the controller is gone.
    const QPointer<QObject> controller =
        view->property(introspectionControllerProperty).value<QPointer<QObject>>();
    return qobject_cast<IntrospectionPlatformViewController *>(controller.data());
}

void IntrospectionPlatformViewController::loadView()
{
    auto *view = new QWidget;
    view->setProperty(introspectionControllerProperty,
                      QVariant::fromValue(QPointer<QObject>(this)));
    markAsIntrospectionPlatformEntity(view);
    setView(view);
}

void IntrospectionPlatformViewController::viewDidLoad()
{
    PlatformViewController::viewDidLoad();
    callHandler();
}

void IntrospectionPlatformViewController::viewDidAppear()
{
    PlatformViewController::viewDidAppear();
    callHandler();
}

void IntrospectionPlatformViewController::callHandler()
{
    // Dismantling empties the handler, so a later load or appearance stops here, before the thread
    // check.
    if (m_handler && detail::onMainThread())
        m_handler();
}

IntrospectionAnchorPlatformViewController::IntrospectionAnchorPlatformViewController(
    const QUuid &id, QObject *parent)
    : PlatformViewController(parent), m_id(id)
{
    detail::onMainThread();
    markAsIntrospectionPlatformEntity(this);
    detail::IntrospectionStore::pair(m_id).anchor = this;
}

IntrospectionAnchorPlatformViewController::~IntrospectionAnchorPlatformViewController()
{
    detail::IntrospectionStore::release(m_id, this);
}

void IntrospectionAnchorPlatformViewController::loadView()
{
    auto *view = new QWidget;
    markAsIntrospectionPlatformEntity(view);
    setView(view);
}

PlatformViewController *introspectionAnchorEntity(PlatformViewController *entity)
{
    if (!detail::onMainThread())
        return nullptr;
    auto *host = qobject_cast<IntrospectionPlatformViewController *>(entity);
    if (!host)
        return nullptr;
    const auto *pair = detail::IntrospectionStore::find(host->id());
    return pair ? pair->anchor.data() : nullptr;
}

QWidget *introspectionAnchorEntity(QWidget *entity)
{
    if (!detail::onMainThread())
        return nullptr;
    IntrospectionPlatformViewController *host = IntrospectionPlatformViewController::of(entity);
    if (!host)
        return nullptr;
    const auto *pair = detail::IntrospectionStore::find(host->id());
    if (!pair || !pair->anchor)
        return nullptr;
    // `isViewLoaded` is asked first so that a lookup does not load the anchor's view as a side
    // effect.
    return pair->anchor->isViewLoaded() ? pair->anchor->view() : nullptr;
}

} // namespace introspection
