/*
 * Fills a menu from the working profile and the stored profiles, and turns its items into changes
 * of either. Choosing a profile writes it to the state's profile; the commands below the choices
 * write to the stored settings or send a signal through the command manager. Items are snapshots
 * of the values at build time, so a choice is followed by a new build. The state is held weakly,
 * and each action does nothing once it is gone.
 */
#include "app/shell/ProfileMenu.h"

#include "app/shell/AppState.h"

#include "app/core/CommandManager.h"
#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"

#include <QActionGroup>

namespace quorvane::shell {

ProfileMenu::ProfileMenu(const QString &title, AppState *state, std::function<void()> openSettings,
                         QWidget *parent)
    : QMenu(title, parent), m_state(state), m_openSettings(std::move(openSettings)),
      m_profiles(Prefs::Keys::profiles()), m_defaultProfile(Prefs::Keys::defaultProfile()),
      m_selectedProfile(Prefs::Keys::selectedProfile())
{
    connect(this, &QMenu::aboutToShow, this, &ProfileMenu::rebuild);
    // Filled here too, so that `findAction` finds items before the menu has ever been opened.
    rebuild();
}

QAction *ProfileMenu::findAction(const QString &text) const
{
    // Both spellings match: "R&D" finds the item whose text is "R&&D". The first match in menu
    // order wins, and the pointer is good only until the next rebuild clears the items.
    for (QAction *action : actions()) {
        if (action->text() == text || action->text() == itemText(text))
            return action;
    }
    return nullptr;
}

QString ProfileMenu::itemText(const QString &name)
{
    QString shown = name;
    return shown.replace(u'&', QStringLiteral("&&"));
}

void ProfileMenu::rebuild()
{
    // Cleared before the state is tested, so that a menu whose state is gone ends up empty instead
    // of offering stale items.
    clear();
    if (!m_state)
        return;
    const Profile working = m_state->profile().get();
    const Profile storedDefault = m_defaultProfile.get();
    const QList<Profile> saved = m_profiles.get();

    // The menu is rebuilt each time it opens: the last build's group goes with its actions.
    delete m_choices;
    m_choices = new QActionGroup(this);
    QActionGroup *choices = m_choices;
    // The check marks come from comparing values, not from the group: an edited working profile
    // may equal none of the choices, and then none is checked.
    choices->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    auto addChoice = [&](const QString &text, const Profile &value) {
        QAction *item = addAction(ProfileMenu::itemText(text));
        item->setCheckable(true);
        item->setChecked(value == working);
        choices->addAction(item);
        // `value` is captured as a copy, because the lists read above are gone by the time the
        // item is triggered.
        connect(item, &QAction::triggered, this, [this, value] {
            if (m_state)
                m_state->profile().set(value);
            // The menu may stay open (keyboard): show the new choice.
            rebuild();
        });
    };
    addChoice(defaultProfileName(), storedDefault);
    addSeparator();
    for (const Profile &profile : saved)
        addChoice(profile.name, profile);
    addSeparator();

    QAction *apply =
        addAction(tr("Apply to Default Profile"), this, &ProfileMenu::applyToDefaultProfile);
    apply->setEnabled(!(working == storedDefault));

    // Offered only for a working profile that is not the default one and differs from its stored
    // counterpart. `stored` is tested first, since the last condition reads through it.
    if (const auto stored = AppState::storedCounterpart(working, storedDefault, saved);
        stored && working.id != Profile::defaultProfileId && !(*stored == working)) {
        const Profile found = *stored;
        addAction(tr("Update Profile “%1”").arg(itemText(found.name)), this,
                  [this, found] { updateStoredProfile(found); });
    }
    addAction(tr("Save as New Profile…"), this, &ProfileMenu::saveAsNewProfile);
    addSeparator();
    addAction(tr("Edit Profiles"), this, &ProfileMenu::editProfiles);
}

void ProfileMenu::applyToDefaultProfile()
{
    if (!m_state)
        return;
    // Worked out before the signal is sent, to be compared afterwards with what was really stored.
    const Profile expected = AppState::asDefaultProfile(m_state->profile().get());
    // The inspector's editor stores it, synchronously, before the signal returns.
    m_state->commandManager()->sendSaveAsDefaultProfile();
    if (!(m_defaultProfile.get() == expected)) {
        // No editor that saves profiles is on screen: store it here, so the working profile is
        // not replaced by an old default profile below.
        m_defaultProfile.set(expected);
    }
    // The working profile becomes the stored default itself, so the next build checks the default
    // choice.
    m_state->profile().set(m_defaultProfile.get());
    m_state->profileEdited().set(false);
}

void ProfileMenu::updateStoredProfile(const Profile &stored)
{
    if (!m_state)
        return;
    QList<Profile> list = m_profiles.get();
    // Looked up by its whole value as it was when the menu was built. If the stored profile has
    // changed or gone since, nothing matches and nothing is overwritten; among equal entries the
    // first is replaced.
    const qsizetype index = list.indexOf(stored);
    if (index < 0)
        return;
    list[index] = m_state->profile().get();
    m_profiles.set(list);
    m_state->profileEdited().set(false);
}

void ProfileMenu::saveAsNewProfile()
{
    if (m_state)
        m_state->commandManager()->sendSaveNewProfile();
}

void ProfileMenu::editProfiles()
{
    if (!m_state)
        return;
    // The tab and the selected profile are set before the window is opened, so that it can show
    // them from the start.
    m_state->selectedSettingsTab().set(SettingsTab::Profiles);
    m_selectedProfile.set(m_state->profile().get().id);
    if (m_openSettings)
        m_openSettings();
}

} // namespace quorvane::shell
