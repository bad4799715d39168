#pragma once

#include "app/core/Profile.h"

#include "prefs/Observable.h"

#include <QMenu>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;

namespace quorvane::shell {

class AppState;

/**
 * The profile menu: pick the working profile among the default and the saved profiles, and act
 * on it: "Apply to Default Profile", "Update Profile “name”", "Save as New Profile…" and
 * "Edit Profiles". Shown as the File menu's "Profile" submenu and as the inspector's toolbar
 * menu. It is rebuilt from the current state each time it opens.
 */
class ProfileMenu final : public QMenu
{
    Q_OBJECT

public:
    /// `openSettings` opens the Settings window (it is called after the tab was chosen).
    ProfileMenu(const QString &title, AppState *state, std::function<void()> openSettings,
                QWidget *parent = nullptr);

    /// Fills the menu from the current state (done on every opening).
    void rebuild();

    /// The items, found by the text they show, for callers that trigger them without opening the
    /// menu.
    QAction *findAction(const QString &text) const;

    /// `name` (a profile's, the user's own text) as a menu item or button shows it: an ampersand
    /// is shown, not taken for the mark of a shortcut letter.
    static QString itemText(const QString &name);

    // The actions, as the items run them.
    void applyToDefaultProfile();
    void updateStoredProfile(const Profile &stored);
    void saveAsNewProfile();
    void editProfiles();

private:
    QPointer<AppState> m_state;
    std::function<void()> m_openSettings;
    Prefs::Pref<QList<Profile>> m_profiles;
    Prefs::Pref<Profile> m_defaultProfile;
    Prefs::Pref<QString> m_selectedProfile;
    /// The profile choices of the current build of the menu; replaced by each rebuild.
    QActionGroup *m_choices = nullptr;
};

} // namespace quorvane::shell
