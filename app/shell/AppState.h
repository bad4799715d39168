#pragma once

#include "app/core/CommandManager.h"
#include "app/core/Profile.h"
#include "app/core/SettingsTab.h"

#include "platform/ui/Binding.h"
#include "prefs/Observable.h"

#include <QList>
#include <QObject>

#include <functional>

class QWidget;

namespace quorvane::shell {

/**
 * The state the application shares between its windows and its menus for the whole run: the
 * working profile, whether it has unstored edits, the Settings tab to show and the command
 * manager, and what the windows tell about the settings file. Views get two-way bindings to it, so
 * a change made anywhere is seen everywhere.
 *
 * It also keeps the working profile in step with the stored profiles:
 * - every change of the working profile recomputes `profileEdited` against its stored copy (the
 *   stored default profile for "DefaultProfile", else the first saved profile with its
 *   identifier; with none, the flag is left alone);
 * - a change of the stored profiles keeps unstored edits. The working profile is reset to the
 *   stored default profile only when its identifier is gone from the saved list; an unedited
 *   working profile follows its stored copy.
 *
 * GUI thread only. The file importer flag is not here: each main window has its own, so that
 * "Add Files…" opens one importer, in the active window.
 */
class SettingsFileNotice;

class AppState final : public QObject
{
    Q_OBJECT

public:
    /// The working profile starts as the stored default profile, the Settings tab as General.
    explicit AppState(QObject *parent = nullptr);
    ~AppState() override;

    platform::ui::Binding<Profile> profile() const { return m_profile.binding(); }
    platform::ui::Binding<bool> profileEdited() const { return m_profileEdited.binding(); }
    platform::ui::Binding<SettingsTab> selectedSettingsTab() const
    {
        return m_selectedSettingsTab.binding();
    }
    CommandManager *commandManager() const { return m_commandManager; }
    /// What the windows tell the user about the settings file of the standard suite.
    SettingsFileNotice *settingsFileNotice() const { return m_settingsFileNotice; }

    /// The profile's name for people: "Default Profile" (localized) for the default profile,
    /// else its own name.
    static QString displayName(const Profile &profile);

    /// A copy of `profile` as the default profile: identifier "DefaultProfile", name
    /// "Default Profile".
    static Profile asDefaultProfile(Profile profile);

    /// The stored profile the working profile is compared with: the stored default profile for
    /// "DefaultProfile", else the first saved profile with its identifier, else none.
    static std::optional<Profile> storedCounterpart(const Profile &working,
                                                    const Profile &storedDefault,
                                                    const QList<Profile> &saved);

    /// Makes the sheet shown when svgo cannot be found. The application's entry installs it; the
    /// main windows call it each time they present the sheet. Without one they show no sheet.
    using SetupSheetFactory = std::function<QWidget *()>;
    void setSetupSheetFactory(SetupSheetFactory factory)
    {
        m_setupSheetFactory = std::move(factory);
    }
    const SetupSheetFactory &setupSheetFactory() const { return m_setupSheetFactory; }

private:
    void recomputeEdited(const Profile &working);
    void followStoredProfiles();

    CommandManager *m_commandManager;
    SettingsFileNotice *m_settingsFileNotice;
    platform::ui::State<Profile> m_profile;
    platform::ui::State<bool> m_profileEdited{false};
    platform::ui::State<SettingsTab> m_selectedSettingsTab{SettingsTab::General};
    Prefs::Pref<Profile> m_storedDefault;
    Prefs::Pref<QList<Profile>> m_storedProfiles;
    std::vector<platform::Subscription> m_subscriptions;
    SetupSheetFactory m_setupSheetFactory;
};

} // namespace quorvane::shell
