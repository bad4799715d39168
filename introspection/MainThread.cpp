/*
 * Compares the current thread with the one the application object lives in. With no application
 * object there is nothing to match, so that case too is logged as critical and answers false.
 */
#include "introspection/MainThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

Q_LOGGING_CATEGORY(lcIntrospection, "ViewIntrospection")

namespace introspection::detail {

bool onMainThread(std::source_location where)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return true;
    qCCritical(lcIntrospection).noquote()
        << QStringLiteral("Unexpected thread: %1:%2 belongs to the GUI thread")
               .arg(QFileInfo(QString::fromUtf8(where.file_name())).fileName())
               .arg(where.line());
    return false;
}

} // namespace introspection::detail
