/*
 * Presents the default profile and the saved profiles as one flat list: row 0 is the default, and
 * the saved profile at offset n sits at row n + 1. The model holds copies that setProfiles
 * replaces, and the view never edits them. A drag leaves through mimeData as saved-list offsets,
 * is read back by offsetsIn in the drag and drop handlers, and ends as a moveRequested signal; the
 * keys end in signals too. The receiver changes the stored list and passes the result to
 * setProfiles.
 */
#include "app/settings/ProfileList.h"

#include "app/core/Constants.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QDropEvent>
#include <QIODevice>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace settings {

namespace {

/// Draws a line under the default profile's row, parting it from the saved profiles below.
class ProfileRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The row is painted first, so the line lies on top of any selection background.
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(ProfileListModel::IsDefaultRole).toBool())
            return;
        QColor line = option.palette.color(QPalette::Text);
        line.setAlphaF(0.2f);
        // QRect::bottom() is top + height - 1, so the line stays inside the row: a row at y 0 with
        // height 24 gets it at y 23.
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                          line);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 10));
        return size;
    }
};

} // namespace

QString ProfileListModel::rowsMimeType()
{
    return QStringLiteral("application/x-quorvane-profile-offsets");
}

// Starting from a default profile means row 0 exists before the first setProfiles call, so
// rowCount() is at least 1.
ProfileListModel::ProfileListModel(QObject *parent)
    : QAbstractListModel(parent), m_default(Profile::makeDefault())
{
}

void ProfileListModel::setProfiles(const Profile &defaultProfile, const QList<Profile> &profiles)
{
    if (defaultProfile == m_default && profiles == m_profiles)
        return;
    // Same rows, other names: only the texts change, and the view keeps its current row.
    const bool sameRows =
        profiles.size() == m_profiles.size() && defaultProfile.id == m_default.id &&
        std::equal(profiles.cbegin(), profiles.cend(), m_profiles.cbegin(),
                   [](const Profile &a, const Profile &b) { return a.id == b.id; });
    if (sameRows) {
        m_default = defaultProfile;
        m_profiles = profiles;
        // The last index is valid even without saved profiles, because the default row is counted.
        // No roles are named, so views take every role as changed.
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    // A reset makes the view lose its current row; ProfileSettingsView::reloadList selects it
    // again afterwards.
    beginResetModel();
    m_default = defaultProfile;
    m_profiles = profiles;
    endResetModel();
}

int ProfileListModel::rowOf(const QString &id) const
{
    if (id == m_default.id)
        return 0;
    for (qsizetype i = 0; i < m_profiles.size(); ++i) {
        if (m_profiles.at(i).id == id)
            return int(i) + 1;
    }
    // A negative row tells syncListToSelection that the id is unknown and the highlight must go.
    return -1;
}

QString ProfileListModel::idAt(int row) const
{
    if (row == 0)
        return m_default.id;
    // Rows are shifted by one, so the upper bound is inclusive: with 3 saved profiles, rows 1 to 3
    // map to offsets 0 to 2.
    if (row > 0 && row <= m_profiles.size())
        return m_profiles.at(row - 1).id;
    return QString();
}

int ProfileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list must report no children under a valid parent.
    return parent.isValid() ? 0 : int(m_profiles.size()) + 1;
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool isDefault = index.row() == 0;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The default row always reads as the default profile, whatever name is stored.
        return isDefault ? defaultProfileName() : m_profiles.at(index.row() - 1).name;
    case IdRole:
        return idAt(index.row());
    case IsDefaultRole:
        return isDefault;
    default:
        return {};
    }
}

Qt::ItemFlags ProfileListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list itself. As the rows lack this flag, a drop goes
    // between rows and not onto one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.row() > 0)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ProfileListModel::mimeTypes() const
{
    return {rowsMimeType()};
}

QMimeData *ProfileListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> offsets;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.row() > 0)
            offsets.append(index.row() - 1);
    }
    // Selected indexes come in no promised order: rows 4, 2, 2 give offsets 3, 1, 1, which become
    // 1, 3.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // Without data the view starts no drag.
    if (offsets.isEmpty())
        return nullptr;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << offsets;
    auto *data = new QMimeData;
    data->setData(rowsMimeType(), bytes);
    return data;
}

QList<int> ProfileListModel::offsetsIn(const QMimeData *data)
{
    if (!data || !data->hasFormat(rowsMimeType()))
        return {};
    QByteArray bytes = data->data(rowsMimeType());
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QList<int> offsets;
    stream >> offsets;
    // A payload that cannot be read counts as carrying no rows. The offsets are not checked
    // against the list here; moveProfiles drops those out of range.
    if (stream.status() != QDataStream::Ok)
        return {};
    return offsets;
}

ProfileListView::ProfileListView(QWidget *parent) : QListView(parent)
{
    // The view does not take ownership of a delegate, so the parent is what frees it.
    setItemDelegate(new ProfileRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

void ProfileListView::setPreferredHeight(int height)
{
    m_preferredHeight = height;
    // Layouts cache the size hint and must be told to ask again.
    updateGeometry();
}

QSize ProfileListView::sizeHint() const
{
    const QSize hint = QListView::sizeHint();
    return m_preferredHeight < 0 ? hint : QSize(hint.width(), m_preferredHeight);
}

// Finds the gap nearest to the pointer and turns it into a saved offset. With 3 saved profiles
// there are 4 rows: the upper half of row 2 gives offset 1, its lower half offset 2, and the empty
// space below the rows offset 3, which appends. The upper half of row 0 would give -1 and is
// clamped to 0. Without a model the result is 0.
int ProfileListView::destinationOffset(const QPoint &position) const
{
    const int rows = model() ? model()->rowCount() : 0;
    const QModelIndex index = indexAt(position);
    int row = rows;
    if (index.isValid()) {
        const QRect rect = visualRect(index);
        row = position.y() < rect.center().y() ? index.row() : index.row() + 1;
    }
    // Nothing goes above the default row: the first saved place is offset 0.
    return std::clamp(row - 1, 0, std::max(0, rows - 1));
}

void ProfileListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (ProfileListModel::offsetsIn(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    QListView::dragEnterEvent(event);
    // Qt sends move events only after an accepted enter event, so an entry the base class leaves
    // unaccepted is accepted here as a move.
    if (!event->isAccepted()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

void ProfileListView::dragMoveEvent(QDragMoveEvent *event)
{
    // Only rows of this list carry offsets: the type is private to it, and there is one list.
    if (ProfileListModel::offsetsIn(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    QListView::dragMoveEvent(event);
}

void ProfileListView::dropEvent(QDropEvent *event)
{
    const QList<int> offsets = ProfileListModel::offsetsIn(event->mimeData());
    if (offsets.isEmpty()) {
        event->ignore();
        return;
    }
    const int toOffset = destinationOffset(event->position().toPoint());
    // The move goes through the stored list, which the model follows. The drag's own removal of
    // its source rows after a move does nothing: the model removes no rows on request.
    event->acceptProposedAction();
    // QListView::dropEvent is not called, so its cleanup is done here: scrolling stops, the
    // dragging state ends, and the repaint removes the drop indicator.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    // Emitted last, because the receiver may reset the model during the call.
    Q_EMIT moveRequested(offsets, toOffset);
}

void ProfileListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const bool savedRow = current.isValid() && current.row() > 0;
    // Alt must be the only modifier; Shift+Alt+Up goes to the base class.
    if (event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        if (savedRow) {
            const int offset = current.row() - 1;
            const int saved = model()->rowCount() - 1;
            // Up puts it before the row above; down after the row below (offsets before the move).
            const int toOffset = event->key() == Qt::Key_Up ? offset - 1 : offset + 2;
            // With 3 saved profiles, offset 1 moves up to 0 or down to 3; offset + 1 would be its
            // own lower edge and change nothing. Up from the first (-1) and Down from the last (4)
            // fall outside the range.
            if (toOffset >= 0 && toOffset <= saved)
                Q_EMIT moveRequested({offset}, toOffset);
        }
        // Accepted even when nothing moves, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        if (savedRow)
            Q_EMIT deleteRequested(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ProfileListView::contextMenuEvent(QContextMenuEvent *event)
{
    QModelIndex index;
    QPoint position = event->globalPos();
    // A right click concerns the row under the pointer, which need not be the current one. The
    // menu key has no such row, so it takes the current one and opens the menu at its lower left
    // corner.
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    } else {
        index = currentIndex();
        if (index.isValid())
            position = viewport()->mapToGlobal(visualRect(index).bottomLeft());
    }
    if (!index.isValid())
        return;
    Q_EMIT contextMenuRequested(index, position);
    event->accept();
}

} // namespace settings
