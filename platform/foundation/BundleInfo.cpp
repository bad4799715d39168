/*
 * Serves the application's metadata from string literals compiled into the program. The lookup by
 * key forwards to the named getters, so both routes give the same text.
 */
#include "platform/foundation/BundleInfo.h"

#include "BundleInfoGenerated.h"

namespace platform {

QString BundleInfo::applicationName()
{
    return QStringLiteral("Quorvane");
}

QString BundleInfo::bundleIdentifier()
{
    return QStringLiteral(QUORVANE_APP_ID);
}

QString BundleInfo::shortVersionString()
{
    return QStringLiteral(QUORVANE_VERSION_STRING);
}

QString BundleInfo::bundleVersion()
{
    return QStringLiteral(QUORVANE_BUILD_STRING);
}

QString BundleInfo::value(const QString &key)
{
    if (key == u"CFBundleShortVersionString")
        return shortVersionString();
    if (key == u"CFBundleVersion")
        return bundleVersion();
    if (key == u"CFBundleName")
        return applicationName();
    if (key == u"CFBundleIdentifier")
        return bundleIdentifier();
    // Reached when no key matches exactly, case included; the result is a null string.
    return {};
}

} // namespace platform
