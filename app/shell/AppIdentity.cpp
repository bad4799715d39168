/*
 * Sets the names Qt keeps for the whole application and finds its icon, first in the icon theme
 * and then among the compiled-in resources.
 */
#include "app/shell/AppIdentity.h"

#include "BundleInfoGenerated.h"
#include "platform/foundation/BundleInfo.h"

#include <QApplication>

namespace quorvane::shell {

void applyApplicationIdentity()
{
    QApplication::setOrganizationDomain(QStringLiteral("talvenor.com"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(QUORVANE_VERSION_STRING));
    // The same identifier names the desktop entry, the theme icon and the ":/icons/….svg"
    // resource, so a change to it must reach all three.
    QGuiApplication::setDesktopFileName(platform::BundleInfo::bundleIdentifier());
    QApplication::setWindowIcon(applicationIcon());
}

QIcon applicationIcon()
{
    return QIcon::fromTheme(platform::BundleInfo::bundleIdentifier(),
                            QIcon(builtInApplicationIconPath()));
}

QString builtInApplicationIconPath()
{
    return QStringLiteral(":/icons/") + platform::BundleInfo::bundleIdentifier() +
           QStringLiteral(".svg");
}

} // namespace quorvane::shell
