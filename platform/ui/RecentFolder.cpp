/*
 * Holds one folder in a function-local static and checks that it exists both when storing and when
 * reading.
 */
#include "platform/ui/RecentFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform::ui {

namespace {

QString &lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString RecentFolder::path()
{
    const QString &folder = lastFolder();
    // Checked again because the folder may have been deleted or unmounted since.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void RecentFolder::remember(const QString &folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        lastFolder() = QFileInfo(folder).absoluteFilePath();
}

void RecentFolder::rememberChoiceOf(const QFileDialog *dialog)
{
    if (!dialog)
        return;
    const QStringList chosen = dialog->selectedFiles();
    // Choosing /data/in/a.txt remembers /data/in. A folder that does not exist is ignored by
    // remember(), which keeps the earlier one.
    remember(chosen.isEmpty() ? dialog->directory().absolutePath()
                              : QFileInfo(chosen.first()).absolutePath());
}

void RecentFolder::forget()
{
    lastFolder().clear();
}

} // namespace platform::ui
