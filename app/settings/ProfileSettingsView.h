#pragma once

#include "app/core/Profile.h"

#include "platform/foundation/Publisher.h"
#include "platform/ui/Binding.h"

#include <QWidget>

#include <functional>
#include <memory>

class CommandManager;
class QMenu;
class QModelIndex;

namespace Prefs {
template<typename Value> class Pref;
}

namespace platform::ui {
class FormPage;
class ListActions;
} // namespace platform::ui

namespace settings {

class ProfileListModel;
class ProfileListView;

/// Makes the editor pane of the Profiles tab: a profile editor over `profile` (which reads and
/// writes the profile selected in the list) that lets the user rename it and never offers to save
/// it as a new profile. `commandManager` is the manager it is to listen to.
using ProfileEditorFactory = std::function<QWidget *(platform::ui::Binding<Profile> profile,
                                                     CommandManager *commandManager)>;

/**
 * The "Profiles" tab: the default profile and the saved profiles in a list, the editor of the
 * selected one beside it, and a bar under the list with "New Profile", "Delete" and a "More" menu
 * ("Duplicate", "Apply to Default Profile"). Saved rows have the same commands in their context
 * menu and can be reordered by dragging (or Alt+Up and Alt+Down). Every command is stored at
 * once, without confirmation.
 *
 * The list's selection mirrors the "selectedProfile" setting both ways. A selection that names no
 * profile shows the default profile and is moved to it after the current event.
 *
 * The editor here receives none of the profile menu's commands: those act on the main windows'
 * working profile, and an editor of this tab that stored its own profile as the default on
 * "Apply to Default Profile" would overwrite the default with whichever row is selected here.
 */
class ProfileSettingsView final : public QWidget
{
    Q_OBJECT
public:
    /// Without a factory, the tab shows the application's profile editor.
    explicit ProfileSettingsView(ProfileEditorFactory editorFactory = {},
                                 QWidget *parent = nullptr);
    ~ProfileSettingsView() override;

    /// The identifier of the selected row.
    QString selection() const { return m_selection.value(); }
    void setSelection(const QString &id) { m_selection.set(id); }

    /// What the editor edits: the selected profile, found by the selection's identifier.
    platform::ui::Binding<Profile> selectedProfileBinding() const;

    void addProfile();
    /// Appends a copy of `source` (of the stored default profile, named "New Profile", when
    /// `isDefaultProfile`) with a new identifier, and selects it.
    void duplicateProfile(const Profile &source, bool isDefaultProfile);
    /// Removes the first saved profile `id`; a selected one passes the selection to the row above.
    void deleteProfile(const QString &id);
    /// Stores a copy of `profile` as the default profile.
    void applyToDefaultProfile(const Profile &profile);
    /// Moves the saved profiles at `offsets` to `toOffset` (an offset before the move).
    void moveProfiles(QList<int> offsets, int toOffset);

    ProfileListView *list() const { return m_list; }
    ProfileListModel *model() const { return m_model; }
    platform::ui::ListActions *bar() const { return m_bar; }
    platform::ui::FormPage *form() const { return m_form; }
    QWidget *editor() const { return m_editor; }
    /// The command manager the editor listens to; nothing sends on it.
    CommandManager *editorCommandManager() const { return m_editorCommands; }
    /// The context menu of a row; the caller owns it.
    QMenu *makeContextMenu(const QModelIndex &index, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QString &id);

private:
    QString defaultId() const;
    bool names(const QString &id) const;
    std::optional<Profile> savedProfile(const QString &id) const;
    void reloadList();
    void selectionDidChange();
    void syncListToSelection();
    void publishSelectedProfile();
    void refreshBar();
    void scheduleSelectionRepair();
    void fillMoreMenu(QMenu *menu);

    std::unique_ptr<Prefs::Pref<Profile>> m_defaultProfile;
    std::unique_ptr<Prefs::Pref<QList<Profile>>> m_profiles;
    std::unique_ptr<Prefs::Pref<QString>> m_selectedProfile;
    platform::ui::State<QString> m_selection;
    platform::Publisher<Profile> m_selectedProfileChanged;
    std::optional<Profile> m_publishedProfile;
    bool m_syncingList = false;
    bool m_repairPending = false;

    CommandManager *m_editorCommands;
    ProfileListModel *m_model;
    ProfileListView *m_list;
    platform::ui::FormPage *m_form = nullptr;
    platform::ui::ListActions *m_bar = nullptr;
    QWidget *m_editor = nullptr;
};

} // namespace settings
