#pragma once

#include "app/core/SVGFile.h"

#include <QList>
#include <QObject>
#include <QUrl>

class QMimeData;

namespace quorvane::shell {

class FileListModel;

/**
 * The routes by which SVG files enter a main window's list: the importer's choice, drops on the
 * window, and items dragged between the table's rows. Every route skips a path that is already
 * in the list, and every change of the list happens on the GUI thread.
 *
 * - A file counts as SVG by its extension in any case ("logo.svg", "X.SVG").
 * - A folder adds the SVG files directly in it, hidden files left out, in the order a file
 *   manager shows them ("icon2" before "icon10"); subfolders are not entered.
 * - Failures (a folder that cannot be listed, an item that cannot be read) are printed on
 *   standard output; the other items still come in.
 */
class FileIntake final : public QObject
{
    Q_OBJECT

public:
    explicit FileIntake(FileListModel *model, QObject *parent = nullptr);

    /// The item for a file: its cleaned path as identifier, its name without the ".svg"
    /// extension(s) at its end, its URL.
    static SVGFile makeFile(const QUrl &url);
    /// True for a name ending in ".svg" in any case.
    static bool hasSvgExtension(const QString &path);

    /// Appends the file unless its path is in the list; true when it was added.
    bool addFile(const QUrl &url);
    /// Adds the folder's SVG files; false (and a printed error) when it cannot be listed.
    bool addFolder(const QUrl &url);
    /// What the importer chose: folders are expanded, SVG files added, anything else printed
    /// and skipped. Returns how many files were added.
    int handleImport(const QList<QUrl> &urls);
    /// A drop on the window (not between rows): the application's own items, checked for
    /// duplicates like the other routes, or files and folders by their URLs. Returns whether
    /// anything in it could be taken; the items themselves arrive on a later turn.
    bool handleDrop(const QMimeData *data);
    /// A drop between rows, before `row` (-1: at the end). The application's items are moved
    /// there: items with their identifiers are taken out, then inserted where they were dropped.
    /// Files and folders from elsewhere go through `handleDrop`.
    bool handleRowDrop(const QMimeData *data, int row);
    /// Moves `files` before the row that is at `index` now (see `handleRowDrop`).
    void insertDroppedFiles(const QList<SVGFile> &files, int index);

Q_SIGNALS:
    /// Dropped items have been applied to the list.
    void dropApplied();

private:
    /// Decodes the application's items of `data`, printing those that cannot be read, and
    /// hands them to `apply` on a later turn of the GUI thread.
    void loadItems(const QMimeData *data, std::function<void(QList<SVGFile>)> apply);

    FileListModel *m_model;
};

} // namespace quorvane::shell
