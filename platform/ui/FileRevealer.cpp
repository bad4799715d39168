#include "platform/ui/FileRevealer.h"

#include "platform/ui/UiLogging.h"
#include "platform/ui/UrlOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>

namespace platform::ui {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

QList<QUrl> localFiles(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
        else
            qCWarning(lcUi) << "Cannot reveal" << url << "in the file manager: not a local file";
    }
    return files;
}

} // namespace

FileRevealer &FileRevealer::system()
{
    static auto *revealer = new DesktopFileRevealer;
    return *revealer;
}

DesktopFileRevealer::DesktopFileRevealer(QString connectionName, QObject *parent)
    : QObject(parent), m_connectionName(std::move(connectionName))
{
}

QList<QUrl> DesktopFileRevealer::folders(const QList<QUrl> &files)
{
    QList<QUrl> folders;
    for (const QUrl &file : files) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void DesktopFileRevealer::reveal(const QList<QUrl> &urls)
{
    const QList<QUrl> files = localFiles(urls);
    if (files.isEmpty())
        return;
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        openFolders(files);
        return;
    }
    QStringList uris;
    for (const QUrl &file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        fileManagerService, fileManagerPath, fileManagerService, QStringLiteral("ShowItems"));
    // No startup notification id: the file manager then takes focus as it does for a launch.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, files](QDBusPendingCallWatcher *finishedCall) {
                finishedCall->deleteLater();
                if (finishedCall->isError()) {
                    qCDebug(lcUi) << "The file manager did not show the files:"
                                  << finishedCall->error().message();
                    openFolders(files);
                    return;
                }
                Q_EMIT finished(files, true);
            });
}

void DesktopFileRevealer::openFolders(const QList<QUrl> &files)
{
    for (const QUrl &folder : folders(files)) {
        if (!UrlOpener::current().open(folder))
            qCWarning(lcUi) << "Could not open the folder" << folder.toLocalFile();
    }
    Q_EMIT finished(files, false);
}

} // namespace platform::ui
