#pragma once

#include "platform/ui/Seam.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace platform::ui {

/// How showing files in the file manager ended.
enum class RevealResult
{
    /// The file manager shows them, selected.
    ShownByFileManager,
    /// No file manager answered; the folders that hold them were opened instead.
    FoldersOpened,
    /// Neither: nothing shows them.
    Failed,
};

/// Shows files, selected, in the user's file manager ("Show in File Manager").
class FileRevealer : public Seam<FileRevealer>
{
public:
    using Completion = std::function<void(RevealResult result)>;

    virtual ~FileRevealer() = default;

    /// Shows the local files `files` selected. Other URLs are left out. When the file manager
    /// cannot be asked, the folders that hold the files open instead. `completion`, when given,
    /// learns how it ended, on the GUI thread, possibly before this returns.
    virtual void reveal(const QList<QUrl> &files, Completion completion = {}) = 0;

    /// A `DesktopFileRevealer` on the session bus.
    static FileRevealer &system();
};

/// "Show in File Manager" for the views: reveals `files` through `FileRevealer::current()` and,
/// when nothing could show them, says so in an alert over the window of `host`.
void revealInFileManager(QWidget *host, const QList<QUrl> &files);

/**
 * Reveals files through the freedesktop file manager interface: the D-Bus call
 * `org.freedesktop.FileManager1.ShowItems(uris, startupId)`. When the bus is not there, no file
 * manager answers or the call fails, it opens each folder that holds a file through
 * `UrlOpener::current()` instead, once per folder, in the files' order.
 *
 * The call does not block the GUI thread; `finished()` reports how it ended.
 */
class DesktopFileRevealer final : public QObject, public FileRevealer
{
    Q_OBJECT
public:
    /// Uses the D-Bus connection registered under `connectionName` (see
    /// `QDBusConnection::connectToBus`), or the session bus when the name is empty.
    explicit DesktopFileRevealer(QString connectionName = {}, QObject *parent = nullptr);

    void reveal(const QList<QUrl> &files, Completion completion = {}) override;

    /// The folders that the fallback opens for `files`: each distinct parent folder, in order.
    static QList<QUrl> folders(const QList<QUrl> &files);

    static constexpr int callTimeoutMilliseconds = 10000;

Q_SIGNALS:
    /// The reveal of `files` ended: shown by the file manager, or through the folder fallback.
    void finished(const QList<QUrl> &files, bool byFileManager);

private:
    void openFolders(const QList<QUrl> &files, const Completion &completion);

    QString m_connectionName;
};

} // namespace platform::ui
