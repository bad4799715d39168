#include "app/updates/AppUpdatesViewModel.h"

#include "platform/updater/Updater.h"

#include <QCoreApplication>
#include <QThread>

namespace {

QThread *guiThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application ? application->thread() : nullptr;
}

} // namespace

AppUpdatesViewModel::AppUpdatesViewModel(updater::Updater *updater, QObject *parent)
    : QObject(parent)
{
    QThread *gui = guiThread();
    if (gui && thread() != gui) {
        Q_ASSERT_X(!parent, "AppUpdatesViewModel", "created off the GUI thread with a parent");
        moveToThread(gui);
    }
    if (!updater)
        return;
    // Automatic: a change made on this object's thread is published at once, a change made on
    // another thread is queued to this one with its value, in the order of the changes.
    connect(updater, &updater::Updater::canCheckForUpdatesChanged, this,
            &AppUpdatesViewModel::publish);
    const bool current = updater->canCheckForUpdates();
    if (QThread::currentThread() == thread())
        publish(current);
    else
        QMetaObject::invokeMethod(
            this, [this, current] { publish(current); }, Qt::QueuedConnection);
}

void AppUpdatesViewModel::publish(bool canCheckForUpdates)
{
    if (m_canCheckForUpdates == canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheckForUpdates;
    Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates);
}
