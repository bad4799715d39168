#pragma once

#include "app/core/UpdateChannel.h"

#include "platform/ui/Binding.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Prefs {
template<typename Value> class Pref;
}

namespace updater {
class Updater;
}

namespace settings {

/**
 * The "Updates" tab: the delivery channel (a setting of the application), automatic checks,
 * automatic downloads and the check interval (settings of the updater), when the last successful
 * check happened, and a button that checks at once.
 *
 * The updater's three settings are read when the tab is made and written back as the user changes
 * them. The updater never downloads anything, and the tab says so beside that setting; when this
 * build has no usable update feed, the tab says that checks are off.
 */
class UpdatesSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit UpdatesSettingsView(updater::Updater *updater, QWidget *parent = nullptr);
    ~UpdatesSettingsView() override;

    QCheckBox *automaticChecksToggle() const { return m_automaticChecks; }
    QCheckBox *automaticDownloadsToggle() const { return m_automaticDownloads; }
    /// Says that automatic downloads have no effect here.
    QLabel *downloadsNote() const { return m_downloadsNote; }
    QComboBox *channelPicker() const { return m_channelPicker; }
    QComboBox *frequencyPicker() const { return m_frequencyPicker; }
    QPushButton *checkButton() const { return m_checkButton; }
    /// "Last checked: …"; hidden before the first successful check.
    QLabel *lastCheckedLabel() const { return m_lastChecked; }
    /// Says why no check can run; hidden while checks can run.
    QLabel *feedNote() const { return m_feedNote; }

    /// The text of the "Last checked" line for `date` in the current locale.
    static QString lastCheckedText(const QDateTime &date);

private:
    void refreshLastChecked();
    void showChannel(UpdateChannel channel);

    QPointer<updater::Updater> m_updater;
    std::unique_ptr<Prefs::Pref<UpdateChannel>> m_updateChannel;
    platform::ui::State<bool> m_automaticallyChecksForUpdates;
    platform::ui::State<bool> m_automaticallyDownloadsUpdates;
    platform::ui::State<double> m_updateCheckInterval;

    QCheckBox *m_automaticChecks = nullptr;
    QCheckBox *m_automaticDownloads = nullptr;
    QLabel *m_downloadsNote = nullptr;
    QComboBox *m_channelPicker = nullptr;
    QComboBox *m_frequencyPicker = nullptr;
    QPushButton *m_checkButton = nullptr;
    QLabel *m_lastChecked = nullptr;
    QLabel *m_feedNote = nullptr;
};

} // namespace settings
