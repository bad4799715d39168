/*
 * Three subscriptions made in the constructor drive the state: a change of the working profile
 * goes to recomputeEdited(), a change of either stored preference to followStoredProfiles(). Both
 * find the copy to compare with through storedCounterpart().
 */
#include "app/shell/AppState.h"

#include "app/shell/SettingsFileNotice.h"

#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"

namespace quorvane::shell {

AppState::AppState(QObject *parent)
    : QObject(parent), m_commandManager(new CommandManager(this)),
      m_settingsFileNotice(new SettingsFileNotice(platform::UserDefaults::standard(), this)),
      m_profile(Prefs::Keys::defaultProfile().get()),
      m_storedDefault(Prefs::Keys::defaultProfile()), m_storedProfiles(Prefs::Keys::profiles())
{
    // The subscriptions' member is declared after the states and preferences they watch, so it is
    // destroyed before them.
    m_subscriptions.push_back(
        m_profile.onChange([this](const Profile &working) { recomputeEdited(working); }));
    m_subscriptions.push_back(m_storedDefault.projectedValue().onChange(
        [this](const Profile &) { followStoredProfiles(); }));
    m_subscriptions.push_back(m_storedProfiles.projectedValue().onChange(
        [this](const QList<Profile> &) { followStoredProfiles(); }));
}

AppState::~AppState() = default;

QString AppState::displayName(const Profile &profile)
{
    return profile.id == Profile::defaultProfileId ? defaultProfileName() : profile.name;
}

Profile AppState::asDefaultProfile(Profile profile)
{
    // Only identifier and name change, and only in the copy passed by value; storedCounterpart()
    // then pairs the result with the stored default.
    profile.id = Profile::defaultProfileId;
    profile.name = defaultProfileName();
    return profile;
}

std::optional<Profile> AppState::storedCounterpart(const Profile &working,
                                                   const Profile &storedDefault,
                                                   const QList<Profile> &saved)
{
    if (working.id == Profile::defaultProfileId)
        return storedDefault;
    for (const Profile &candidate : saved) {
        if (candidate.id == working.id)
            return candidate;
    }
    return std::nullopt;
}

void AppState::recomputeEdited(const Profile &working)
{
    const auto stored = storedCounterpart(working, m_storedDefault.get(), m_storedProfiles.get());
    // Compares whole profiles, so changing a value and then changing it back clears the flag
    // again.
    if (stored)
        m_profileEdited.set(!(working == *stored));
}

void AppState::followStoredProfiles()
{
    // A copy, so the comparisons below don't shift when m_profile is set.
    const Profile working = m_profile.value();
    const Profile storedDefault = m_storedDefault.get();
    const auto stored = storedCounterpart(working, storedDefault, m_storedProfiles.get());
    if (!stored) {
        // The profile it came from was deleted: there is nothing left to keep editing against.
        m_profile.set(storedDefault);
        m_profileEdited.set(false);
        return;
    }
    // With edits the working profile stays, but the flag is worked out anew: once the edits have
    // been saved, both copies are equal and it turns false.
    if (!m_profileEdited.value())
        m_profile.set(*stored);
    else
        recomputeEdited(working);
}

} // namespace quorvane::shell
