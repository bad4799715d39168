/*
 * Asks the desktop's file manager over D-Bus to show files and opens their parent folders when
 * that does not work. `reveal()` drops URLs that are not local, sends the call without waiting and
 * returns; the reply handler reports success or turns to `openFolders()`. Without a bus connection
 * the fallback runs at once, inside `reveal()`. Once a local file is left, `finished()` is emitted
 * before the completion runs, on either path.
 */
#include "platform/ui/FileRevealer.h"

#include "platform/ui/Alert.h"
#include "platform/ui/UiLogging.h"
#include "platform/ui/UrlOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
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
        // Files /a/x, /b/y and /a/z give /a and /b: the check below keeps the first mention of a
        // folder and its place.
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void DesktopFileRevealer::reveal(const QList<QUrl> &urls, Completion completion)
{
    const QList<QUrl> files = localFiles(urls);
    if (files.isEmpty()) {
        // An empty request ends silently, without calling the completion; one whose URLs were all
        // dropped counts as failed.
        if (completion && !urls.isEmpty())
            completion(RevealResult::Failed);
        return;
    }
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        openFolders(files, completion);
        return;
    }
    QStringList uris;
    for (const QUrl &file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        fileManagerService, fileManagerPath, fileManagerService, QStringLiteral("ShowItems"));
    // No startup notification id: the file manager then takes focus as it does for a launch.
    call << uris << QString();
    // The watcher is a child of the revealer, which is also the context of the handler below: if
    // the revealer is destroyed first, the completion is not called. The files and the completion
    // are captured by value because they must outlast this call.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, files, completion](QDBusPendingCallWatcher *finishedCall) {
                // Deleted later, since the watcher is still emitting the signal that led here.
                finishedCall->deleteLater();
                // A timeout arrives as an error too, so after 10 seconds without a reply the
                // folders are opened.
                if (finishedCall->isError()) {
                    qCDebug(lcUi) << "The file manager did not show the files:"
                                  << finishedCall->error().message();
                    openFolders(files, completion);
                    return;
                }
                Q_EMIT finished(files, true);
                if (completion)
                    completion(RevealResult::ShownByFileManager);
            });
}

void DesktopFileRevealer::openFolders(const QList<QUrl> &files, const Completion &completion)
{
    // One folder that does not open makes the whole result a failure, but the remaining folders
    // are still tried.
    bool opened = true;
    for (const QUrl &folder : folders(files)) {
        if (!UrlOpener::current().open(folder)) {
            qCWarning(lcUi) << "Could not open the folder" << folder.toLocalFile();
            opened = false;
        }
    }
    Q_EMIT finished(files, false);
    if (completion)
        completion(opened ? RevealResult::FoldersOpened : RevealResult::Failed);
}

void revealInFileManager(QWidget *host, const QList<QUrl> &files)
{
    // The reply may come after the host is gone; the guarded pointer is null then and no alert is
    // raised.
    const QPointer<QWidget> window = host;
    FileRevealer::current().reveal(files, [window, files](RevealResult result) {
        if (result != RevealResult::Failed || !window)
            return;
        // The alert names the first file, however many were asked for.
        const QString name =
            files.isEmpty() ? QString() : QFileInfo(files.first().toLocalFile()).fileName();
        AlertContent content;
        content.title =
            QCoreApplication::translate("platform::ui::FileRevealer", "No file manager answered");
        content.message =
            QCoreApplication::translate("platform::ui::FileRevealer",
                                        "“%1” could not be shown in a file manager, and the "
                                        "folder that holds it could not be opened either.")
                .arg(name);
        content.icon = QMessageBox::Warning;
        Alert::present(window, content);
    });
}

} // namespace platform::ui
