/*
 * Creates a controller's widget on first request and watches it through an event filter that turns
 * its events into the load and appearance hooks.
 */
#include "introspection/PlatformViewController.h"

#include <QEvent>

namespace introspection {

PlatformViewController::PlatformViewController(QObject *parent) : QObject(parent) {}

PlatformViewController::~PlatformViewController()
{
    // The QPointer reads null if the view was already deleted elsewhere, for instance by its
    // parent widget, and deleting null does nothing.
    delete m_view.data();
}

QWidget *PlatformViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void PlatformViewController::loadView()
{
    setView(new QWidget);
}

void PlatformViewController::setView(QWidget *view)
{
    if (m_view == view)
        return;
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = view;
    // A new view has its own load, so its first Polish event calls viewDidLoad() again.
    m_didLoad = false;
    if (m_view)
        m_view->installEventFilter(this);
}

PlatformViewController *PlatformViewController::parentViewController() const
{
    return qobject_cast<PlatformViewController *>(parent());
}

QList<PlatformViewController *> PlatformViewController::childViewControllers() const
{
    QList<PlatformViewController *> controllers;
    for (QObject *child : children()) {
        if (auto *controller = qobject_cast<PlatformViewController *>(child))
            controllers.append(controller);
    }
    return controllers;
}

bool PlatformViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::Polish && !m_didLoad) {
            // Set before the hook runs, so a Polish event sent from within viewDidLoad() cannot
            // call it a second time.
            m_didLoad = true;
            viewDidLoad();
        } else if (event->type() == QEvent::Show) {
            viewDidAppear();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace introspection
