#pragma once

// The Settings window as the application declares it: a scene of its own, sized to the tab it
// shows, opened on the tab a binding chooses.

#include "app/settings/SettingsView.h"

#include "platform/ui/Binding.h"
#include "platform/ui/WindowRegistry.h"

namespace testsupport {

class SettingsScene
{
public:
    explicit SettingsScene(SettingsTab tab) : m_selected(tab)
    {
        m_registry
            .addSettings(
                [this] { return new settings::SettingsView(m_selected.binding(), nullptr); })
            .setResizability(platform::ui::Resizability::ContentSize);
    }

    /// Opens the window, or brings it forward, as "Settings…" does.
    settings::SettingsView *open()
    {
        return qobject_cast<settings::SettingsView *>(m_registry.openSettings());
    }

    /// The tab chosen, as the application holds it.
    platform::ui::State<SettingsTab> &selected() { return m_selected; }
    platform::ui::WindowRegistry &registry() { return m_registry; }

private:
    platform::ui::State<SettingsTab> m_selected;
    platform::ui::WindowRegistry m_registry;
};

} // namespace testsupport
