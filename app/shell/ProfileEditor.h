#pragma once

#include "app/core/Profile.h"

#include "platform/ui/Binding.h"
#include "prefs/Observable.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class CommandManager;
class QCheckBox;

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace platform::ui {
class FormPage;
class FormRow;
class FormSection;
} // namespace platform::ui

namespace quorvane::shell {

class SegmentedPicker;

/**
 * The form that edits one profile in place: every control writes straight into the bound
 * profile. Used by the main window's inspector (the working profile) and by the Settings
 * window's Profiles tab (the selected stored profile).
 *
 * Of its own accord it stores only two things, and only when it saves profiles
 * (`allowSavingProfile`, the inspector's editor):
 * - on `CommandManager::saveNewProfile` it asks for a name in a sheet, appends a copy of the
 *   profile with a new identifier to the stored "profiles" and goes on editing that copy;
 * - on `CommandManager::saveAsDefaultProfile` it stores a copy of the profile as the default
 *   profile ("DefaultProfile", "Default Profile"), synchronously, before the signal returns.
 * An editor that does not save profiles (Settings) ignores both signals, so it never overwrites
 * the default profile with the profile it happens to show.
 *
 * Controls hidden by the profile's mode or flags keep their values in the profile.
 */
class ProfileEditor final : public QWidget
{
    Q_OBJECT

public:
    ProfileEditor(platform::ui::Binding<Profile> profile, CommandManager *commandManager,
                  bool allowNameChange, bool allowSavingProfile, QWidget *parent = nullptr);
    ~ProfileEditor() override;

    bool allowsNameChange() const { return m_allowNameChange; }
    bool allowsSavingProfile() const { return m_allowSavingProfile; }

    /// Decides whether this editor answers `saveNewProfile` now, when several editors that save
    /// profiles are on screen (one per main window): the main window passes "my window is the
    /// frontmost main window". Without one, every such editor answers.
    void setCommandTarget(std::function<bool()> isTarget) { m_isTarget = std::move(isTarget); }

    /// The profile as the editor shows it (the binding's current value).
    Profile profile() const { return m_profile.get(); }

    // ---- Actions, as the controls run them ----

    /// Opens the output-folder chooser (non-blocking); its choice goes to `chooseOutputFolder`.
    void presentOutputFolderChooser();
    /// Opens the configuration-file chooser; its choice goes to `chooseConfigurationFile`.
    void presentConfigurationChooser();
    /// Stores a chosen output folder in the profile. Anything but a local folder is refused.
    void chooseOutputFolder(const QUrl &folder);
    /// Stores a chosen svgo configuration file in the profile. Anything but a local file is
    /// refused.
    void chooseConfigurationFile(const QUrl &file);
    /// The open chooser, if any.
    QFileDialog *chooser() const { return m_chooser; }

    /// Shows the save sheet (what `saveNewProfile` does in a saving editor).
    void presentSaveSheet();
    bool isSaveSheetPresented() const { return m_presentSaveSheet.value(); }
    /// The sheet's "Save Profile": appends a copy named `newProfileName()` and switches to it.
    void saveProfileFromSheet();
    QString newProfileName() const { return m_newProfileName.value(); }
    void setNewProfileName(const QString &name) { m_newProfileName.set(name); }

    // ---- The controls, for the hosts' layout and for tests ----

    platform::ui::FormPage *form() const { return m_form; }
    QLineEdit *nameField() const { return m_nameField; }
    SegmentedPicker *modePicker() const { return m_modePicker; }
    QCheckBox *overwriteToggle() const { return m_overwriteToggle; }
    QLabel *outputFolderLabel() const { return m_outputFolderLabel; }
    QPushButton *outputFolderChooseButton() const { return m_outputFolderChoose; }
    QLabel *configurationLabel() const { return m_configurationLabel; }
    QToolButton *configurationMenuButton() const { return m_configurationMenu; }
    QPushButton *configurationRemoveButton() const { return m_configurationRemove; }
    QPushButton *configurationChooseButton() const { return m_configurationChoose; }
    QCheckBox *wrapOutputToggle() const { return m_wrapOutput; }
    QLineEdit *wrapOutputPrefixField() const { return m_wrapOutputPrefix; }
    QLineEdit *wrapOutputSuffixField() const { return m_wrapOutputSuffix; }
    QCheckBox *wrapIndividualToggle() const { return m_wrapIndividual; }
    QLineEdit *wrapIndividualPrefixField() const { return m_wrapIndividualPrefix; }
    QLineEdit *wrapIndividualSuffixField() const { return m_wrapIndividualSuffix; }
    QCheckBox *prettyPrintToggle() const { return m_prettyPrint; }
    SegmentedPicker *indentationStylePicker() const { return m_indentationStyle; }
    QSpinBox *indentationWidthField() const { return m_indentationWidth; }
    QCheckBox *keepTogetherToggle() const { return m_keepTogether; }

    /// Writes into the profile what a field shows but has not stored yet (a number typed into
    /// "Width" is stored when its editing ends).
    void commitPendingEdits();

    /// True when the row holding `control` is shown by the profile's state (whether or not the
    /// editor itself is on screen).
    bool isRowShown(const QWidget *control) const;

private:
    void build();
    QWidget *buildSaveSheet();
    void refresh();
    void edit(const std::function<void(Profile &)> &change);
    void saveAsDefaultProfile();
    void onSaveNewProfile();
    void openChooser(bool folder);

    platform::ui::Binding<Profile> m_profile;
    QPointer<CommandManager> m_commandManager;
    bool m_allowNameChange;
    bool m_allowSavingProfile;
    std::function<bool()> m_isTarget;

    Prefs::Pref<Profile> m_defaultProfile;
    Prefs::Pref<QList<Profile>> m_profiles;
    platform::ui::State<bool> m_presentSaveSheet{false};
    platform::ui::State<QString> m_newProfileName;
    QPointer<QFileDialog> m_chooser;

    platform::ui::FormPage *m_form = nullptr;
    QLineEdit *m_nameField = nullptr;
    SegmentedPicker *m_modePicker = nullptr;
    QCheckBox *m_overwriteToggle = nullptr;
    platform::ui::FormRow *m_outputFolderRow = nullptr;
    QLabel *m_outputFolderLabel = nullptr;
    QPushButton *m_outputFolderChoose = nullptr;
    QLabel *m_configurationLabel = nullptr;
    QToolButton *m_configurationMenu = nullptr;
    QPushButton *m_configurationRemove = nullptr;
    QPushButton *m_configurationChoose = nullptr;
    platform::ui::FormSection *m_wrapOutputSection = nullptr;
    QCheckBox *m_wrapOutput = nullptr;
    QLineEdit *m_wrapOutputPrefix = nullptr;
    QLineEdit *m_wrapOutputSuffix = nullptr;
    platform::ui::FormSection *m_wrapIndividualSection = nullptr;
    QCheckBox *m_wrapIndividual = nullptr;
    QLineEdit *m_wrapIndividualPrefix = nullptr;
    QLineEdit *m_wrapIndividualSuffix = nullptr;
    platform::ui::FormSection *m_prettySection = nullptr;
    QCheckBox *m_prettyPrint = nullptr;
    SegmentedPicker *m_indentationStyle = nullptr;
    QSpinBox *m_indentationWidth = nullptr;
    QCheckBox *m_keepTogether = nullptr;

    std::vector<platform::Subscription> m_subscriptions;
};

} // namespace quorvane::shell
