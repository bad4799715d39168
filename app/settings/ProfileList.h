#pragma once

// The list of the Profiles tab: the default profile's row first, then one row per saved profile
// in stored order. Only saved rows can be dragged, and only to another place among the saved rows.

#include "app/core/Profile.h"

#include <QAbstractListModel>
#include <QListView>

#include <functional>

namespace settings {

class ProfileListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        /// True on the default profile's row.
        IsDefaultRole,
    };

    /// The MIME type of dragged rows: their saved-list offsets, within this list only.
    static QString rowsMimeType();

    explicit ProfileListModel(QObject *parent = nullptr);

    /// Shows these profiles; does nothing when they are the ones shown.
    void setProfiles(const Profile &defaultProfile, const QList<Profile> &profiles);
    const Profile &defaultProfile() const { return m_default; }
    const QList<Profile> &profiles() const { return m_profiles; }

    /// The row that shows the profile `id`: the default row, or the first saved row of that id.
    int rowOf(const QString &id) const;
    QString idAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    /// The saved-list offsets carried by `data`, or nothing when it holds none.
    static QList<int> offsetsIn(const QMimeData *data);

private:
    Profile m_default;
    QList<Profile> m_profiles;
};

/**
 * The list view of the Profiles tab. Dropping dragged rows, Alt+Up and Alt+Down ask for a move
 * of saved profiles instead of moving rows themselves: the stored list is the only truth, and the
 * model follows it. Delete asks to delete the current saved row; the context menu key and a right
 * click ask for the row's menu.
 */
class ProfileListView final : public QListView
{
    Q_OBJECT
public:
    explicit ProfileListView(QWidget *parent = nullptr);

    /// Where a drop at `position` (viewport coordinates) puts the dragged rows: an offset in the
    /// saved list before the move.
    int destinationOffset(const QPoint &position) const;

    /// The height the list asks for (it may get less).
    void setPreferredHeight(int height);
    QSize sizeHint() const override;

Q_SIGNALS:
    void moveRequested(const QList<int> &offsets, int toOffset);
    void deleteRequested(const QModelIndex &index);
    void contextMenuRequested(const QModelIndex &index, const QPoint &globalPosition);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int m_preferredHeight = -1;
};

} // namespace settings
