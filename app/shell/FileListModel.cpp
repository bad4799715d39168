/*
 * Holds one window's SVG items as a flat two-column table, tells views about each change, and
 * turns rows into drag payloads and back. The functions that change the list wrap it in the
 * matching begin and end calls, since views and selections track rows through those notifications.
 * Dragged rows leave through `mimeData` and `filedrag::encode`. Drops arrive in `dropMimeData`,
 * which settles the target row and passes the data to the installed handler without touching the
 * list itself. That handler's side can use `filedrag::providers` to split a payload into single
 * items for decoding.
 */
#include "app/shell/FileListModel.h"

#include "app/core/Utilities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <algorithm>

namespace quorvane::shell {

FileListModel::FileListModel(QObject *parent) : QAbstractTableModel(parent) {}

// A reset invalidates the views' indexes and selection, so this suits wholesale changes such as a
// reordering. Duplicates in `files` are kept as given.
void FileListModel::setFiles(const QList<SVGFile> &files)
{
    beginResetModel();
    m_files = files;
    endResetModel();
}

bool FileListModel::containsId(const QString &id) const
{
    return std::any_of(m_files.cbegin(), m_files.cend(),
                       [&](const SVGFile &file) { return file.id == id; });
}

// Adds without looking for a duplicate: a caller that wants unique paths asks `containsId` first,
// as `FileIntake::addFile` does.
void FileListModel::append(const SVGFile &file)
{
    const int row = int(m_files.size());
    beginInsertRows({}, row, row);
    m_files.append(file);
    endInsertRows();
}

void FileListModel::removeIds(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    // The rows to go, as runs of neighbours: one removal per run, not one per row, so that the
    // views and the selection follow a few changes instead of thousands.
    QList<std::pair<int, int>> runs; // first row, last row
    // Rows are visited in ascending order, so a match either extends the last run or starts a new
    // one: matches at rows 1, 2 and 5 give the runs (1, 2) and (5, 5).
    for (int row = 0; row < int(m_files.size()); ++row) {
        if (!ids.contains(m_files.at(row).id))
            continue;
        if (!runs.isEmpty() && runs.last().second == row - 1)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    // No identifier matched, so the views get no notification at all.
    if (runs.isEmpty())
        return;
    // Past this many runs one reset costs the views less than a change per run.
    constexpr qsizetype manyRuns = 64;
    if (runs.size() > manyRuns) {
        beginResetModel();
        m_files.removeIf([&ids](const SVGFile &file) { return ids.contains(file.id); });
        endResetModel();
        return;
    }
    // The last run goes first, because removing rows shifts those after them: with (1, 2) and (5,
    // 5), taking out 1 and 2 first would move row 5 to row 3 and make the second run wrong.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_files.remove(run->first, run->second - run->first + 1);
        endRemoveRows();
    }
}

void FileListModel::removeFile(const SVGFile &file)
{
    // Walks from the end, so a removal shifts only rows already checked and equal neighbours are
    // not skipped.
    for (int row = int(m_files.size()) - 1; row >= 0; --row) {
        if (m_files.at(row) == file) {
            beginRemoveRows({}, row, row);
            m_files.removeAt(row);
            endRemoveRows();
        }
    }
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows; a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_files.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const SVGFile &file = m_files.at(index.row());
    const QString path = Utilities::trimmedPath(file.url);
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == FileNameColumn ? file.fileName
                                                : Utilities::abbreviatedPath(file.url);
    case Qt::ToolTipRole:
        return path;
    case Qt::AccessibleTextRole:
        // Each column reads out its own text, with the other column's as description; the path is
        // spoken in the `trimmedPath` form rather than the abbreviated one on display.
        return index.column() == FileNameColumn ? file.fileName : path;
    case Qt::AccessibleDescriptionRole:
        return index.column() == FileNameColumn ? path : file.fileName;
    case FileIdRole:
        return file.id;
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == FileNameColumn ? tr("File Name") : tr("Path");
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the table's empty area. It accepts drops, which then reach
    // `dropMimeData` without a valid parent.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Rows are dragged and dropped between, never onto: a drop on a row inserts before it.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

QStringList FileListModel::mimeTypes() const
{
    return {filedrag::listMimeType(), SVGFile::mimeType(), QStringLiteral("text/uri-list")};
}

QMimeData *FileListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    // A selected row can arrive as one index per column, so its row number is collected once;
    // otherwise the file would be dragged twice.
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    // Indexes may come in the order of selection; sorting makes the payload follow the list, so
    // rows picked as 4, 1 travel as 1, 4.
    std::sort(rows.begin(), rows.end());
    QList<SVGFile> files;
    for (int row : rows)
        files.append(m_files.at(row));
    return filedrag::encode(files);
}

Qt::DropActions FileListModel::supportedDragActions() const
{
    // Always a copy: the table moves its own rows itself, and another window keeps its rows.
    return Qt::CopyAction;
}

Qt::DropActions FileListModel::supportedDropActions() const
{
    // Wider than the drag side, so that a source offering only a move or a link can still be
    // dropped here.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool FileListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                    const QModelIndex &) const
{
    return data && (filedrag::hasFileItems(data) || data->hasUrls());
}

bool FileListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                 const QModelIndex &parent)
{
    // An ignored drop counts as handled and never reaches the handler.
    if (action == Qt::IgnoreAction)
        return true;
    if (!m_dropHandler || !data)
        return false;
    // A drop onto a row inserts before it.
    if (row < 0 && parent.isValid())
        row = parent.row();
    // On the empty area `row` is still -1 here, which `FileIntake::handleRowDrop` takes as the end
    // of the list.
    return m_dropHandler(data, row);
}

namespace filedrag {

QString listMimeType()
{
    return SVGFile::mimeType() + QStringLiteral("-list");
}

QMimeData *encode(const QList<SVGFile> &files)
{
    auto *data = new QMimeData;
    QJsonArray array;
    QList<QUrl> urls;
    for (const SVGFile &file : files) {
        // Each item's JSON is parsed back into an object so that it nests in the array as an
        // object, not as a quoted string.
        array.append(QJsonDocument::fromJson(file.toJsonData()).object());
        urls.append(file.url);
    }
    data->setData(listMimeType(), QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Lets a reader that knows only the single-item type take a lone file; `providers` prefers the
    // list form, so the item is not read twice.
    if (files.size() == 1)
        data->setData(SVGFile::mimeType(), files.first().toJsonData());
    data->setUrls(urls);
    return data;
}

bool hasFileItems(const QMimeData *data)
{
    return data && (data->hasFormat(listMimeType()) || data->hasFormat(SVGFile::mimeType()));
}

// The caller owns the returned objects and must delete them, as `FileIntake::loadItems` does after
// decoding each one.
QList<QMimeData *> providers(const QMimeData *data)
{
    QList<QMimeData *> result;
    if (!data)
        return result;
    auto single = [](const QByteArray &json) {
        auto *provider = new QMimeData;
        provider->setData(SVGFile::mimeType(), json);
        return provider;
    };
    if (data->hasFormat(listMimeType())) {
        // Data that does not parse gives an empty array and so no providers, even though
        // `hasFileItems` was true for it.
        const QJsonDocument document = QJsonDocument::fromJson(data->data(listMimeType()));
        // An element that is not an object still becomes a provider, so that it is reported as
        // undecodable instead of being dropped without a word.
        for (const QJsonValue &item : document.array())
            result.append(single(item.isObject()
                                     ? QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)
                                     : QByteArray("null")));
    } else if (data->hasFormat(SVGFile::mimeType())) {
        result.append(single(data->data(SVGFile::mimeType())));
    }
    return result;
}

} // namespace filedrag

} // namespace quorvane::shell
