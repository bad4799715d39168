#pragma once

#include "app/core/SVGFile.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include <functional>

class QMimeData;

namespace quorvane::shell {

/**
 * A main window's file list as the table shows it: "File Name" and "Path" columns over the
 * window's `SVGFile` items, in list order. Rows drag out as the application's file items (and as
 * plain files for other programs); what is dropped on the rows goes to the drop handler.
 */
class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        FileNameColumn = 0,
        PathColumn = 1,
    };
    /// The row's `SVGFile` under this role (as a QVariant holding the identifier, its path).
    static constexpr int FileIdRole = Qt::UserRole + 1;

    explicit FileListModel(QObject *parent = nullptr);

    const QList<SVGFile> &files() const { return m_files; }
    /// Replaces the whole list (one reset).
    void setFiles(const QList<SVGFile> &files);
    bool containsId(const QString &id) const;
    SVGFile file(int row) const { return m_files.value(row); }

    void append(const SVGFile &file);
    /// Removes every item whose identifier is in `ids`, keeping the order of the others: one
    /// removal per run of neighbouring rows, or one reset when the rows are scattered widely.
    void removeIds(const QSet<QString> &ids);
    /// Removes every item equal to `file` in all three fields.
    void removeFile(const SVGFile &file);

    /// Decides drops on the rows: the data and the row before which it was dropped (-1 when it
    /// was dropped on the table's empty area). Returns whether the drop was taken.
    using DropHandler = std::function<bool(const QMimeData *data, int row)>;
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    QList<SVGFile> m_files;
    DropHandler m_dropHandler;
};

/// The drag payload of several file items, and its reading back.
namespace filedrag {

/// The MIME type that carries several items: a JSON array of their JSON forms.
QString listMimeType();
/// The payload of `files`: the list form, the single-item form when there is one item, and the
/// files' URLs for other programs. The caller owns it.
QMimeData *encode(const QList<SVGFile> &files);
/// True when `data` carries file items of the application.
bool hasFileItems(const QMimeData *data);
/// One single-item payload per item `data` carries, in order, for `SVGFile::load`.
QList<QMimeData *> providers(const QMimeData *data);

} // namespace filedrag

} // namespace quorvane::shell
