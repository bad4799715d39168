#pragma once

#include "app/settings/ProfileSettingsView.h"

#include "app/core/SettingsTab.h"

#include "platform/ui/Binding.h"

#include <QPointer>
#include <QWidget>

class QTabWidget;

namespace updater {
class Updater;
}

namespace settings {

class AdvancedSettingsView;
class GeneralSettingsView;
class UpdatesSettingsView;

/**
 * The content of the Settings window: the General, Profiles, Updates and Advanced tabs.
 *
 * Which tab shows is the application's `selectedTab`: choosing a tab writes it, and writing it
 * elsewhere (before or while the window is open) switches the tab. The window takes the height of
 * the tab it shows. Escape and Ctrl+W close it.
 */
class SettingsView final : public QWidget
{
    Q_OBJECT
public:
    /// `updater` is not owned; it must outlive the view or be a QObject that may go away first.
    SettingsView(platform::ui::Binding<SettingsTab> selectedTab, updater::Updater *updater,
                 QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    SettingsTab currentTab() const;
    GeneralSettingsView *general() const { return m_general; }
    ProfileSettingsView *profiles() const { return m_profiles; }
    UpdatesSettingsView *updates() const { return m_updates; }
    AdvancedSettingsView *advanced() const { return m_advanced; }

    /// Puts `area` (the settings file's bars) above the tabs, across the window; the view takes
    /// it over.
    void setNoticeArea(QWidget *area);
    QWidget *noticeArea() const { return m_noticeArea; }

    /// The tab's title and symbol name.
    static QString title(SettingsTab tab);
    static QString symbol(SettingsTab tab);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showTab(SettingsTab tab);
    void fitToCurrentTab();

    platform::ui::Binding<SettingsTab> m_selectedTab;
    QTabWidget *m_tabs;
    GeneralSettingsView *m_general;
    ProfileSettingsView *m_profiles;
    UpdatesSettingsView *m_updates;
    AdvancedSettingsView *m_advanced;
    QPointer<QWidget> m_noticeArea;
};

} // namespace settings
