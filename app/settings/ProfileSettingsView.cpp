/*
 * Keeps three stored values (the default profile, the saved list and the selected id) in step with
 * a list, an editor and a button bar. Commands write the stored values and call reloadList, which
 * refreshes the model, aligns the highlighted row with m_selection and publishes the selected
 * profile to the editor's binding. A new selection goes through selectionDidChange, which stores
 * it and then aligns and publishes in the same way. m_syncingList marks row changes made by this
 * code, so that they are not taken for the user's choice. An id that names no profile is replaced
 * by a queued repair.
 */
#include "app/settings/ProfileSettingsView.h"

#include "app/settings/ProfileList.h"

#include "app/shell/ProfileEditor.h"

#include "app/core/CommandManager.h"
#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/ListActions.h"
#include "prefs/Observable.h"
#include "umbrisk/HiddenViewModifier.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

using platform::ui::Binding;
using platform::ui::FormPage;
using platform::ui::FormStyle;
using platform::ui::ListActions;

namespace settings {

namespace {

// The least height the tab asks for; sizeHint exceeds it when the form needs more.
constexpr int tabHeight = 500;
constexpr int listHeight = 468;
constexpr int minimumListHeight = 96;
constexpr int listColumnWidth = 220;

// Ids are compared as exact strings, so added and duplicated profiles both get theirs here, in one
// spelling.
QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Members are initialised in the order the header declares them. m_selectedProfile must stay
// declared before m_selection, whose first value is read from it.
ProfileSettingsView::ProfileSettingsView(ProfileEditorFactory editorFactory, QWidget *parent)
    : QWidget(parent),
      m_defaultProfile(std::make_unique<Prefs::Pref<Profile>>(Prefs::Keys::defaultProfile())),
      m_profiles(std::make_unique<Prefs::Pref<QList<Profile>>>(Prefs::Keys::profiles())),
      m_selectedProfile(std::make_unique<Prefs::Pref<QString>>(Prefs::Keys::selectedProfile())),
      m_selection(m_selectedProfile->get()), m_editorCommands(new CommandManager(this)),
      m_model(new ProfileListModel(this)), m_list(new ProfileListView)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Left column: the list in a grouped form, with the bar joined to its bottom.
    auto *column = new QWidget;
    column->setFixedWidth(listColumnWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_form = new FormPage(FormStyle::Grouped);
    // Must come before the connection to selectionModel() below, since setting a model gives the
    // view a new selection model.
    m_list->setModel(m_model);
    // Its height where the screen has the room; on a short screen it gives way, down to a few
    // rows, so that the window stays on the screen.
    m_list->setPreferredHeight(listHeight);
    m_list->setMinimumHeight(minimumListHeight);
    m_list->setFrameShape(QFrame::NoFrame);
    // The rows stand on the form's box, in light and dark themes alike.
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listPalette);
    m_list->setAccessibleName(tr("Profiles"));
    m_form->addRow(m_list);
    columnLayout->addWidget(m_form);

    auto *more = new QMenu;
    // Refilled at each opening, because the entries depend on the selection at that moment.
    connect(more, &QMenu::aboutToShow, this, [this, more] { fillMoreMenu(more); });
    ListActions::Configuration bar;
    bar.addButtonTitle = newProfileTitle();
    bar.removeButtonTitle = tr("Delete");
    bar.addAction = [this] { addProfile(); };
    bar.removeAction = [this] { deleteProfile(m_selection.value()); };
    bar.moreActions = more;
    m_bar = new ListActions(bar);
    umbrisk::hidden(m_form).formInsets(umbrisk::allEdges(), 16);
    umbrisk::hidden(m_form).accessoryBar(m_bar);
    layout->addWidget(column);

    // Right column: the editor of the selected profile.
    const Binding<Profile> selected = selectedProfileBinding();
    // The binding looks up the selection on each access, so this one editor serves every row and
    // is not rebuilt when the selection changes.
    m_editor = editorFactory ? editorFactory(selected, m_editorCommands)
                             : new quorvane::shell::ProfileEditor(selected, m_editorCommands,
                                                                  /*allowNameChange=*/true,
                                                                  /*allowSavingProfile=*/false);
    layout->addWidget(m_editor, 1);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // A model reset leaves no current row. That is not a choice by the user and must
                // not overwrite the selection.
                if (m_syncingList || !current.isValid())
                    return;
                m_selection.set(m_model->idAt(current.row()));
            });
    connect(m_list, &ProfileListView::moveRequested, this,
            [this](const QList<int> &offsets, int toOffset) { moveProfiles(offsets, toOffset); });
    connect(m_list, &ProfileListView::deleteRequested, this,
            [this](const QModelIndex &index) { deleteProfile(m_model->idAt(index.row())); });
    connect(m_list, &ProfileListView::contextMenuRequested, this,
            [this](const QModelIndex &index, const QPoint &position) {
                QMenu *menu = makeContextMenu(index, this);
                // The menu is this caller's to free. Without this, each opened menu would live as
                // long as the tab, its parent.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(position);
            });

    // The stored values are the truth: the list follows every change, whoever made it.
    m_defaultProfile->projectedValue().onChange(this, [this](const Profile &) { reloadList(); });
    m_profiles->projectedValue().onChange(this, [this](const QList<Profile> &) { reloadList(); });
    // A change made elsewhere enters through m_selection. selectionDidChange compares before it
    // writes, so the value is not stored a second time.
    m_selectedProfile->projectedValue().onChange(
        this, [this](const QString &stored) { m_selection.set(stored); });
    m_selection.onChange([this](const QString &) { selectionDidChange(); }).bindTo(this);

    // The first fill: until now the model holds only its built-in default row.
    reloadList();
    // The stored selection wins when the tab first shows, also over one set since it was made.
    platform::ui::onFirstAppear(this, [this] { m_selection.set(m_selectedProfile->get()); });
}

// Defined here because unique_ptr needs the complete Prefs::Pref type to delete it, and the header
// only declares that type.
ProfileSettingsView::~ProfileSettingsView() = default;

QSize ProfileSettingsView::sizeHint() const
{
    // The list keeps its height: the tab grows by what the insets and the bar need beyond it,
    // rather than scroll the bar out of sight. The editor beside it scrolls within that height.
    return QSize(QWidget::sizeHint().width(), std::max(tabHeight, m_form->sizeHint().height()));
}

// Keeps the minimum from exceeding the preferred height: a layout minimum of 520 with a hint of
// 500 gives 500.
QSize ProfileSettingsView::minimumSizeHint() const
{
    return QSize(QWidget::minimumSizeHint().width(),
                 std::min(sizeHint().height(), QWidget::minimumSizeHint().height()));
}

QString ProfileSettingsView::defaultId() const
{
    return m_defaultProfile->get().id;
}

// Reads the stored values and not the model, so the answer holds even before reloadList has run.
bool ProfileSettingsView::names(const QString &id) const
{
    return id == defaultId() || savedProfile(id).has_value();
}

std::optional<Profile> ProfileSettingsView::savedProfile(const QString &id) const
{
    const QList<Profile> profiles = m_profiles->get();
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(),
                                 [&id](const Profile &profile) { return profile.id == id; });
    if (it == profiles.cend())
        return std::nullopt;
    return *it;
}

Binding<Profile> ProfileSettingsView::selectedProfileBinding() const
{
    // The method is const, but the binding writes through the view, hence the cast. The QPointer
    // becomes null when the view is destroyed, so a binding that outlives it reads the stored
    // default, ignores writes and returns an empty subscription.
    auto *self = const_cast<ProfileSettingsView *>(this);
    QPointer<ProfileSettingsView> guard(self);
    return Binding<Profile>(
        [guard]() -> Profile {
            if (!guard)
                return Prefs::Keys::defaultProfile().get();
            const QString selection = guard->m_selection.value();
            if (selection != guard->defaultId()) {
                if (std::optional<Profile> saved = guard->savedProfile(selection))
                    return *saved;
                // The getter only queues the repair and returns the default profile. Changing the
                // selection here would run selectionDidChange in the middle of the caller's read.
                guard->scheduleSelectionRepair();
            }
            return guard->m_defaultProfile->get();
        },
        [guard](const Profile &value) {
            if (!guard)
                return;
            const QString selection = guard->m_selection.value();
            if (selection == guard->defaultId()) {
                guard->m_defaultProfile->set(value);
            } else {
                // The stored profile is found by the selection's identifier, so an edit that
                // changes the value's own identifier still lands on the selected row.
                QList<Profile> profiles = guard->m_profiles->get();
                const auto it =
                    std::find_if(profiles.begin(), profiles.end(),
                                 [&selection](const Profile &p) { return p.id == selection; });
                // If the selected profile has gone from the store, the edit is dropped and does
                // not land on another profile.
                if (it == profiles.end())
                    return;
                *it = value;
                guard->m_profiles->set(profiles);
            }
            // Refreshes the row's name and publishes the edited value. If an observer has already
            // done so, this call finds nothing new to show or publish.
            guard->reloadList();
        },
        [guard](std::function<void(const Profile &)> callback) {
            if (!guard)
                return platform::Subscription();
            return guard->m_selectedProfileChanged.subscribe(std::move(callback));
        });
}

void ProfileSettingsView::addProfile()
{
    Profile profile;
    profile.id = newIdentifier();
    profile.name = newProfileTitle();
    m_profiles->modify([&profile](QList<Profile> &profiles) { profiles.append(profile); });
    // The model needs the new row before the selection changes; otherwise rowOf would return -1
    // and the list would lose its highlight.
    reloadList();
    const QList<Profile> stored = m_profiles->get();
    if (!stored.isEmpty())
        m_selection.set(stored.last().id);
}

void ProfileSettingsView::duplicateProfile(const Profile &source, bool isDefaultProfile)
{
    Profile copy = source;
    if (isDefaultProfile) {
        // `source` is ignored for the default profile, which is why callers may pass an empty
        // Profile.
        copy = m_defaultProfile->get();
        copy.name = newProfileTitle();
    } else {
        copy.name = Utilities::numberedName(source.name);
    }
    // The copy must not keep the source's id: lookups return the first match, so selecting the
    // copy would edit the original.
    copy.id = newIdentifier();
    m_profiles->modify([&copy](QList<Profile> &profiles) { profiles.append(copy); });
    reloadList();
    // Stored first, so that selectionDidChange finds the setting already equal and does not write
    // it again.
    m_selectedProfile->set(copy.id);
    m_selection.set(copy.id);
}

void ProfileSettingsView::deleteProfile(const QString &id)
{
    QList<Profile> profiles = m_profiles->get();
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(),
                                 [&id](const Profile &profile) { return profile.id == id; });
    if (it == profiles.cend())
        return;
    const qsizetype index = it - profiles.cbegin();
    profiles.removeAt(index);
    m_profiles->set(profiles);
    // If the deleted profile was selected, this queues a repair to the default row. The code below
    // picks the neighbour within the same event, so the repair later finds a valid selection and
    // leaves it alone.
    reloadList();
    if (m_selection.value() != id)
        return;
    const QList<Profile> stored = m_profiles->get();
    // Deleting offset 2 selects offset 1; deleting offset 0 selects the default row, which stands
    // above it. The size check covers a stored list shorter than expected.
    if (index > 0 && index - 1 < stored.size())
        m_selection.set(stored.at(index - 1).id);
    else
        m_selection.set(defaultId());
}

void ProfileSettingsView::applyToDefaultProfile(const Profile &profile)
{
    Profile copy = profile;
    // The default profile keeps its own id and name. With the source's id, rowOf would find row 0
    // for both profiles.
    copy.id = Profile::defaultProfileId;
    copy.name = defaultProfileName();
    m_defaultProfile->set(copy);
    reloadList();
}

void ProfileSettingsView::moveProfiles(QList<int> offsets, int toOffset)
{
    QList<Profile> profiles = m_profiles->get();
    // Offsets can come from drag data, so repeats and values outside the list are removed before
    // use.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    offsets.removeIf([&profiles](int offset) { return offset < 0 || offset >= profiles.size(); });
    if (offsets.isEmpty())
        return;
    // The list's size is a valid target and means the end.
    toOffset = std::clamp(toOffset, 0, int(profiles.size()));

    // The moved profiles keep their order and land before the element that stood at `toOffset`.
    QList<Profile> moved;
    QList<Profile> rest;
    // Counts the moved profiles that stood above the target, since taking them out shifts the
    // target up by as many places.
    int before = 0;
    for (int i = 0; i < profiles.size(); ++i) {
        if (offsets.contains(i)) {
            moved.append(profiles.at(i));
            if (i < toOffset)
                ++before;
        } else {
            rest.append(profiles.at(i));
        }
    }
    // Moving offsets 0 and 2 of A B C D to 3 leaves B D in `rest` with `before` at 2, so A and C
    // go in at 1, giving B A C D.
    const int insertAt = toOffset - before;
    for (int i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));
    // A profile dropped at its own upper or lower edge, such as offset 1 to 1 or 2, stays where it
    // was, and nothing is written.
    if (rest == profiles)
        return;
    m_profiles->set(rest);
    reloadList();
}

QMenu *ProfileSettingsView::makeContextMenu(const QModelIndex &index, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QString id = m_model->idAt(index.row());
    if (index.row() == 0) {
        menu->addAction(tr("Duplicate"), this, [this] { duplicateProfile(Profile(), true); });
        return menu;
    }
    const std::optional<Profile> profile = savedProfile(id);
    // The row may have left the store since the model was filled; the menu then has no entries.
    if (!profile)
        return menu;
    // The actions hold the profile as it was when the menu was made, so later edits are not part
    // of the copy.
    const Profile row = *profile;
    menu->addAction(tr("Duplicate"), this, [this, row] { duplicateProfile(row, false); });
    menu->addAction(tr("Apply to Default Profile"), this,
                    [this, row] { applyToDefaultProfile(row); });
    menu->addSeparator();
    // Goes by id and not by row, so it still finds the profile if the list was reordered while the
    // menu was open.
    QAction *remove = menu->addAction(tr("Delete"), this, [this, id] { deleteProfile(id); });
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    return menu;
}

void ProfileSettingsView::fillMoreMenu(QMenu *menu)
{
    // The same menu is reused, and without this its entries would pile up.
    menu->clear();
    menu->addAction(tr("Duplicate"), this, [this] {
        // Looked up when the action is triggered. A selection that matches no saved profile
        // duplicates the default one.
        if (const std::optional<Profile> saved = savedProfile(m_selection.value()))
            duplicateProfile(*saved, false);
        else
            duplicateProfile(Profile(), true);
    });
    if (m_selection.value() != defaultId()) {
        menu->addAction(tr("Apply to Default Profile"), this, [this] {
            if (const std::optional<Profile> saved = savedProfile(m_selection.value()))
                applyToDefaultProfile(*saved);
        });
    }
}

void ProfileSettingsView::reloadList()
{
    // Replacing the rows can move the current row, and the flag keeps that from being read as a
    // new selection.
    m_syncingList = true;
    m_model->setProfiles(m_defaultProfile->get(), m_profiles->get());
    // The flag is a plain bool and syncListToSelection sets and clears it too, so this use ends
    // before that call.
    m_syncingList = false;
    // Runs after setProfiles, because rowOf searches the model's new rows.
    syncListToSelection();
    publishSelectedProfile();
    if (!names(m_selection.value()))
        scheduleSelectionRepair();
}

void ProfileSettingsView::selectionDidChange()
{
    const QString selection = m_selection.value();
    // Ends the round trip between the setting and the state: a value that came from the store is
    // not written back.
    if (m_selectedProfile->get() != selection)
        m_selectedProfile->set(selection);
    syncListToSelection();
    refreshBar();
    publishSelectedProfile();
    if (!names(selection))
        scheduleSelectionRepair();
    // Comes last, so listeners find the setting, the list and the bar already updated.
    Q_EMIT selectionChanged(selection);
}

void ProfileSettingsView::syncListToSelection()
{
    const int row = m_model->rowOf(m_selection.value());
    QItemSelectionModel *selectionModel = m_list->selectionModel();
    const QModelIndex current = selectionModel->currentIndex();
    m_syncingList = true;
    if (row < 0) {
        // Clearing the selection leaves the current index in place. The branch below therefore
        // also tests isSelected, so that returning to the same row highlights it again.
        selectionModel->clearSelection();
    } else if (current.row() != row || !selectionModel->isSelected(current)) {
        const QModelIndex index = m_model->index(row);
        selectionModel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
    m_syncingList = false;
    refreshBar();
}

void ProfileSettingsView::publishSelectedProfile()
{
    const Profile profile = selectedProfileBinding().get();
    // Reloads that leave the selected profile as it was do not disturb the editor. The first call
    // publishes in any case, as nothing has been recorded yet.
    if (m_publishedProfile == profile)
        return;
    // Recorded before sending, so a subscriber that triggers another reload with the same profile
    // does not start a second round.
    m_publishedProfile = profile;
    m_selectedProfileChanged.send(profile);
}

void ProfileSettingsView::refreshBar()
{
    m_bar->setRemoveButtonDisabled(m_selection.value() == defaultId());
}

void ProfileSettingsView::scheduleSelectionRepair()
{
    // Several requests within one event share a single repair.
    if (m_repairPending)
        return;
    m_repairPending = true;
    // A zero timer runs once control returns to the event loop, and passing `this` as its context
    // cancels it if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_repairPending = false;
        // Checked again, because the selection may have become valid in the meantime, as after
        // deleteProfile.
        if (!names(m_selection.value()))
            m_selection.set(defaultId());
    });
}

} // namespace settings
