#pragma once

#include <QString>

namespace platform {

/// What the application bundle's information dictionary gives elsewhere: the marketing version
/// ("CFBundleShortVersionString") and the build ("CFBundleVersion"), both fixed at build time.
struct BundleInfo
{
    static QString applicationName();
    /// The reverse-DNS application id ("CFBundleIdentifier"): the name of the desktop entry, the
    /// icon and the metadata that the install puts on the system, and the Wayland app id.
    static QString bundleIdentifier();
    static QString shortVersionString();
    static QString bundleVersion();
    /// Looks a key of the information dictionary up by its conventional name; unknown keys give an
    /// empty string.
    static QString value(const QString &key);
};

} // namespace platform
