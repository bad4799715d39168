#include "app/core/SettingsKeys.h"

#include <QMutex>

namespace {
QMutex mutex;
QString stored;
} // namespace

namespace settingskeys {
QString svgoExecutablePath()
{
    QMutexLocker lock(&mutex);
    return stored;
}
void setSvgoExecutablePath(const QString &path)
{
    QMutexLocker lock(&mutex);
    stored = path;
}
} // namespace settingskeys
