#pragma once

#include "umbrisk/UmbriskGlobal.h"

#include <QFuture>
#include <QString>
#include <QUrl>
#include <QVariant>

namespace umbrisk {

/// How opening a document ended.
struct DocumentOpenResult
{
    /// Invalid on success; otherwise the error exactly as the application reported it.
    QVariant error;

    bool succeeded() const { return !error.isValid(); }
};

/**
 * The application's window, document, settings and link actions, callable from anywhere,
 * without a view at hand. Each one goes to the installed `ActionHandler`; without one it does
 * nothing and warns.
 */
class UMBRISK_EXPORT AppActions
{
public:
    AppActions() = delete;

    /// Opens the Settings window. From version 14 of the system on through the settings action;
    /// on 13 by sending "showSettingsWindow:", before 13 by sending "showPreferencesWindow:", each
    /// with no target and no sender. The version is the handler's (the platform traits).
    static void openSettings();

    static void openWindow(const QString &id);
    static void openWindow(const QString &id, const QVariant &value);
    static void openWindow(const QVariant &value);

    /// Opens the document at `url`; the result carries the handler's error unchanged.
    static QFuture<DocumentOpenResult> openDocument(const QUrl &url);

    /// Hands `url` on and does not wait for the answer.
    static void openURL(const QUrl &url);
    /// Hands `url` on; the future gives exactly the flag the handler's completion delivered. It
    /// finishes once: a second completion is ignored with a warning, and a completion that the
    /// handler drops without calling it gives false.
    static QFuture<bool> openURLAsync(const QUrl &url);
};

} // namespace umbrisk
