/*
 * Shows one profile as a form and writes the user's changes back through a binding. Control
 * signals go through edit(), which changes a copy of the profile and stores it if it differs; a
 * change of the bound profile, from here or elsewhere, runs refresh(), which fills the controls
 * again and decides which rows are shown. Because refresh() blocks the signals of the fields and
 * check boxes it sets, showing a profile is not mistaken for editing it. The same class opens the
 * choosers for the output folder and the svgo configuration, and saves the current settings as a
 * new profile or as the default one.
 */
#include "app/shell/ProfileEditor.h"

#include "app/shell/AppState.h"
#include "app/shell/SegmentedPicker.h"

#include "app/core/CommandManager.h"
#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "platform/foundation/Output.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/FileRevealer.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/RecentFolder.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/WrappingCheckBox.h"
#include "umbrisk/HiddenViewModifier.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::shell {

namespace {

/// A line edit set from the profile: the cursor stays where it is when the text did not change,
/// and showing the profile's text is not taken for an edit of it (an absent wrapper text shows as
/// an empty field, but stays absent).
void setTextKeepingCursor(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    const QSignalBlocker block(field);
    field->setText(text);
}

/// A path on one line, shortened in the middle where the column is narrow; the whole path is its
/// tooltip and what assistive technology reads, with `description` saying what it is.
platform::ui::ElidedLabel *pathLabel(const QString &description, QWidget *parent)
{
    auto *label = new platform::ui::ElidedLabel(Qt::ElideMiddle, parent);
    label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    label->setAccessibleDescription(description);
    return label;
}

/// The row widget that holds `control` in the form, if any.
platform::ui::FormRow *rowOf(const QWidget *control)
{
    for (QWidget *w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *row = qobject_cast<platform::ui::FormRow *>(w))
            return row;
    }
    return nullptr;
}

} // namespace

ProfileEditor::ProfileEditor(platform::ui::Binding<Profile> profile, CommandManager *commandManager,
                             bool allowNameChange, bool allowSavingProfile, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_commandManager(commandManager),
      m_allowNameChange(allowNameChange), m_allowSavingProfile(allowSavingProfile),
      m_defaultProfile(Prefs::Keys::defaultProfile()), m_profiles(Prefs::Keys::profiles()),
      m_newProfileName(newProfileTitle())
{
    // The controls must exist before refresh() fills them, and the subscription comes last, so a
    // change of the profile never reaches a half-built form.
    build();
    refresh();
    m_subscriptions.push_back(m_profile.onChange([this](const Profile &) { refresh(); }));
    if (m_commandManager && m_allowSavingProfile) {
        // Direct connections: the profile menu reads the stored default profile right after
        // sending, so the store must have happened when the signal returns.
        connect(m_commandManager, &CommandManager::saveAsDefaultProfile, this,
                &ProfileEditor::saveAsDefaultProfile, Qt::DirectConnection);
        connect(m_commandManager, &CommandManager::saveNewProfile, this,
                &ProfileEditor::onSaveNewProfile, Qt::DirectConnection);
    }
    // The sheet follows m_presentSaveSheet: presentSaveSheet() sets it to true, and Cancel or a
    // save sets it to false. The last callback puts the suggested name back, so that a name typed
    // for one profile is not offered for the next.
    platform::ui::Sheet::bind(
        this, m_presentSaveSheet.binding(), [this] { return buildSaveSheet(); }, false,
        [this] { m_newProfileName.set(newProfileTitle()); });
}

ProfileEditor::~ProfileEditor()
{
    // The dialog is a child of the window, not of this editor, so it would otherwise stay open
    // after the editor is gone.
    if (m_chooser)
        delete m_chooser.data();
}

void ProfileEditor::build()
{
    using platform::ui::FormPage;
    using platform::ui::FormStyle;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_form = new FormPage(FormStyle::Grouped, this);
    layout->addWidget(m_form);

    // Name
    if (m_allowNameChange) {
        m_form->addSection();
        m_nameField = new QLineEdit(m_form);
        m_form->addRow(tr("Profile Name"), m_nameField);
        // Every change of the text is stored, however it was made: typing, the clear button, a
        // reader's or the program's setText (none of which but typing reports textEdited).
        connect(m_nameField, &QLineEdit::textChanged, this, [this](const QString &text) {
            edit([&](Profile &p) {
                // The default profile keeps its stored name whatever the field reports: the copy
                // stays unchanged, so edit() writes nothing. refresh() also disables the field for
                // that profile.
                if (p.id != Profile::defaultProfileId)
                    p.name = text;
            });
        });
    }

    // Mode, overwrite and output folder
    m_form->addSection();
    // The titles are added in the order of allCases(), so a segment's index is also the index of
    // its mode there. The handler below and refresh() both rely on this; filtering or sorting the
    // titles would make the picker store the wrong mode.
    QStringList modeTitles;
    for (OperationMode mode : OperationModes::allCases())
        modeTitles << OperationModes::title(mode);
    m_modePicker = new SegmentedPicker(tr("Mode"), modeTitles, m_form);
    m_form->addRow(tr("Mode"), m_modePicker);
    connect(m_modePicker, &SegmentedPicker::activated, this, [this](int index) {
        edit([index](Profile &p) { p.mode = OperationModes::allCases().value(index); });
    });

    m_overwriteToggle = new QCheckBox(m_form);
    m_form->addRow(tr("Overwrite Files"), m_overwriteToggle);
    connect(m_overwriteToggle, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](Profile &p) { p.overwrite = on; }); });

    auto *folderBox = new QWidget(m_form);
    // The path takes the row's room, however long it is.
    folderBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *folderLayout = new QVBoxLayout(folderBox);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    m_outputFolderLabel = pathLabel(tr("Output Folder"), folderBox);
    m_outputFolderChoose = new QPushButton(tr("Choose…"), folderBox);
    m_outputFolderChoose->setAccessibleName(tr("Choose Output Folder"));
    m_outputFolderChoose->setAutoDefault(false);
    folderLayout->addWidget(m_outputFolderLabel);
    folderLayout->addWidget(m_outputFolderChoose, 0, Qt::AlignTrailing);
    m_outputFolderRow = m_form->addRow(tr("Output Folder"), folderBox);
    connect(m_outputFolderChoose, &QPushButton::clicked, this,
            &ProfileEditor::presentOutputFolderChooser);

    // svgo configuration
    m_form->addSection();
    const QString configurationTitle = tr("%1 Configuration").arg(svgoName());
    m_configurationMenu = new platform::ui::MenuButton(m_form);
    m_configurationMenu->setIcon(platform::ui::Symbols::icon(QStringLiteral("ellipsis.circle")));
    m_configurationMenu->setToolTip(tr("More Options"));
    m_configurationMenu->setAccessibleName(tr("More Options"));
    m_configurationMenu->setAutoRaise(true);
    m_configurationMenu->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_configurationMenu);
    // Both menu actions read the profile when they are triggered, not when the menu is built, so
    // they act on the file chosen at that moment and do nothing if there is none.
    menu->addAction(tr("Show in File Manager"), this, [this] {
        if (const auto file = m_profile.get().svgoConfigFile)
            platform::ui::revealInFileManager(this, {*file});
    });
    menu->addAction(tr("Copy File Path"), this, [this] {
        if (const auto file = m_profile.get().svgoConfigFile)
            platform::ui::Clipboard::current().setText(Utilities::trimmedPath(*file));
    });
    m_configurationMenu->setMenu(menu);
    auto *menuHolder = new QWidget(m_form);
    auto *menuLayout = new QHBoxLayout(menuHolder);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addStretch();
    menuLayout->addWidget(m_configurationMenu);
    m_form->addRow(configurationTitle, menuHolder);

    auto *configurationBox = new QWidget(m_form);
    auto *configurationLayout = new QVBoxLayout(configurationBox);
    configurationLayout->setContentsMargins(0, 0, 0, 0);
    // Named by what it shows ("Default Configuration" or the file), described by its row.
    m_configurationLabel = pathLabel(configurationTitle, configurationBox);
    platform::ui::setForegroundLevel(m_configurationLabel,
                                     platform::ui::ForegroundLevel::Secondary);
    configurationLayout->addWidget(m_configurationLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_configurationRemove = new QPushButton(tr("Remove"), configurationBox);
    m_configurationRemove->setAccessibleName(tr("Remove Configuration File"));
    m_configurationRemove->setAutoDefault(false);
    m_configurationChoose = new QPushButton(tr("Choose…"), configurationBox);
    m_configurationChoose->setAccessibleName(tr("Choose Configuration File"));
    m_configurationChoose->setAutoDefault(false);
    buttons->addWidget(m_configurationRemove);
    buttons->addWidget(m_configurationChoose);
    configurationLayout->addLayout(buttons);
    m_form->addRow(configurationBox);
    connect(m_configurationRemove, &QPushButton::clicked, this,
            [this] { edit([](Profile &p) { p.svgoConfigFile.reset(); }); });
    // Remove resets the optional instead of storing an empty URL: refresh() takes a missing value
    // as the default configuration, hiding the Remove button and the menu.
    connect(m_configurationChoose, &QPushButton::clicked, this,
            &ProfileEditor::presentConfigurationChooser);

    // Text mode: wrapping and pretty printing
    auto addWrapSection = [this](const QString &title, bool Profile::*flag,
                                 std::optional<QString> Profile::*prefix,
                                 std::optional<QString> Profile::*suffix,
                                 const QString &prefixPrompt, QCheckBox *&toggle,
                                 QLineEdit *&prefixField, QLineEdit *&suffixField) {
        platform::ui::FormSection *section = m_form->addSection();
        toggle = new QCheckBox(m_form);
        m_form->addRow(title, toggle);
        connect(toggle, &QCheckBox::toggled, this,
                [this, flag](bool on) { edit([&](Profile &p) { p.*flag = on; }); });
        prefixField = new QLineEdit(m_form);
        // The prompt is only a placeholder: it is not part of the field's text, so it never
        // reaches the profile.
        prefixField->setPlaceholderText(prefixPrompt);
        prefixField->setAccessibleDescription(title);
        m_form->addRow(tr("Prefix"), prefixField);
        suffixField = new QLineEdit(m_form);
        suffixField->setPlaceholderText(QStringLiteral("</div>"));
        suffixField->setAccessibleDescription(title);
        m_form->addRow(tr("Suffix"), suffixField);
        // A field the user empties stores an empty text, never "none".
        connect(prefixField, &QLineEdit::textChanged, this, [this, prefix](const QString &text) {
            edit([&](Profile &p) { p.*prefix = text; });
        });
        connect(suffixField, &QLineEdit::textChanged, this, [this, suffix](const QString &text) {
            edit([&](Profile &p) { p.*suffix = text; });
        });
        return section;
    };
    m_wrapOutputSection =
        addWrapSection(tr("Wrap Whole Output"), &Profile::wrapOutput, &Profile::wrapOutputPrefix,
                       &Profile::wrapOutputSuffix, QStringLiteral("<div class=\"icons\">"),
                       m_wrapOutput, m_wrapOutputPrefix, m_wrapOutputSuffix);
    m_wrapIndividualSection = addWrapSection(
        tr("Wrap SVG Elements"), &Profile::wrapIndividual, &Profile::wrapIndividualPrefix,
        &Profile::wrapIndividualSuffix, QStringLiteral("<div class=\"icon\">"), m_wrapIndividual,
        m_wrapIndividualPrefix, m_wrapIndividualSuffix);

    m_prettySection = m_form->addSection();
    m_prettyPrint = new QCheckBox(m_form);
    m_prettyPrint->setToolTip(tr("Adds line breaks and indentation"));
    m_prettyPrint->setAccessibleDescription(tr("Adds line breaks and indentation"));
    m_form->addRow(tr("Pretty Print"), m_prettyPrint);
    connect(m_prettyPrint, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](Profile &p) { p.prettyPrint = on; }); });

    // As with the modes, the segment order is that of allCases(), and the index is turned back
    // into a style through the same list.
    QStringList styleTitles;
    for (IndentationStyle style : IndentationStyles::allCases())
        styleTitles << IndentationStyles::title(style);
    m_indentationStyle = new SegmentedPicker(tr("Indent Using"), styleTitles, m_form);
    m_form->addRow(tr("Indent Using"), m_indentationStyle);
    connect(m_indentationStyle, &SegmentedPicker::activated, this, [this](int index) {
        edit([index](Profile &p) {
            p.indentationStyle = IndentationStyles::allCases().value(index);
        });
    });

    // A count of spaces: negative widths are refused by the field itself.
    m_indentationWidth = new QSpinBox(m_form);
    m_indentationWidth->setRange(0, 1000);
    // Without keyboard tracking, typing 12 reports 12 when the entry is finished, not 1 and then
    // 12. A number still being typed is therefore not in the profile yet; commitPendingEdits()
    // brings it there.
    m_indentationWidth->setKeyboardTracking(false);
    // A reader's Increase and Decrease step by what the box reports as its step; Qt's spin box
    // reports it from this property and, without it, none: readers then stepped by a tenth of
    // the range (4, 0, 100, 200) where the arrow keys step by one.
    m_indentationWidth->setProperty("stepSize", m_indentationWidth->singleStep());
    m_form->addRow(tr("Width"), m_indentationWidth);
    connect(m_indentationWidth, &QSpinBox::valueChanged, this,
            [this](int width) { edit([width](Profile &p) { p.indentationWidth = width; }); });

    // Its text wraps where the inspector is narrow.
    m_keepTogether =
        new platform::ui::WrappingCheckBox(tr("Keep Items and Wrapper Together"), m_form);
    const QString keepHelp = tr("Choose whether each SVG element should be on a single line with "
                                "its wrapping prefix and suffix");
    m_keepTogether->setToolTip(keepHelp);
    m_keepTogether->setAccessibleDescription(keepHelp);
    m_form->addRow(m_keepTogether);
    connect(m_keepTogether, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](Profile &p) { p.keepItemAndWrapperTogether = on; }); });

    umbrisk::hidden(m_form).formInsets(umbrisk::allEdges(), 16);
}

// Creates the sheet's content without a parent and returns it to the sheet that asked for it. The
// name field starts from m_newProfileName and writes each change back there, so
// saveProfileFromSheet() needs no access to the field.
QWidget *ProfileEditor::buildSaveSheet()
{
    auto *content = new QWidget;
    content->setAccessibleName(tr("Save Profile"));
    content->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *title = new QLabel(tr("Save Profile"), content);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    layout->addWidget(new QLabel(tr("Enter a name for the profile."), content));
    auto *name = new QLineEdit(m_newProfileName.value(), content);
    name->setObjectName(QStringLiteral("newProfileName"));
    name->setAccessibleName(tr("Profile Name"));
    // With the suggested name selected, the first key typed replaces it.
    name->selectAll();
    connect(name, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_newProfileName.set(text); });
    layout->addWidget(name);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), content);
    // Cancel gives up being an automatic default button, so Enter in the name field goes to Save
    // Profile.
    cancel->setAutoDefault(false);
    auto *save = new QPushButton(tr("Save Profile"), content);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // Closing goes through the bound state and not through the widget, so that the state and the
    // sheet agree and the next presentSaveSheet() is a real change from false to true.
    connect(cancel, &QPushButton::clicked, this, [this] { m_presentSaveSheet.set(false); });
    connect(save, &QPushButton::clicked, this, &ProfileEditor::saveProfileFromSheet);
    name->setFocus();
    return content;
}

// Brings the whole form in line with one copy of the profile. It runs after each reported change,
// including those the form's own controls caused, so it must not start edits itself: values are
// set with signals blocked, and edit() drops a copy that equals the stored profile. Hiding a row
// leaves its value in the profile, so it is there again when the row comes back.
void ProfileEditor::refresh()
{
    const Profile p = m_profile.get();
    const bool fileMode = p.mode == OperationMode::File;
    const bool textMode = p.mode == OperationMode::Text;

    if (m_nameField) {
        const QSignalBlocker block(m_nameField);
        const bool isDefault = p.id == Profile::defaultProfileId;
        // For the default profile the field shows the name from defaultProfileName(), not the one
        // stored in the profile.
        setTextKeepingCursor(m_nameField, isDefault ? defaultProfileName() : p.name);
        m_nameField->setEnabled(!isDefault);
    }

    m_modePicker->setCurrentIndex(int(OperationModes::allCases().indexOf(p.mode)));
    {
        const QSignalBlocker block(m_overwriteToggle);
        m_overwriteToggle->setChecked(p.overwrite);
    }
    rowOf(m_overwriteToggle)->setVisible(fileMode);
    // An output folder matters only when files are written elsewhere, so the row needs File mode
    // with overwriting off. With no folder chosen the row keeps its button and just the path label
    // is hidden.
    m_outputFolderRow->setVisible(fileMode && !p.overwrite);
    m_outputFolderLabel->setVisible(p.outputFolder.has_value());
    m_outputFolderLabel->setText(p.outputFolder ? Utilities::abbreviatedPath(*p.outputFolder)
                                                : QString());

    const bool hasConfiguration = p.svgoConfigFile.has_value();
    m_configurationMenu->setVisible(hasConfiguration);
    m_configurationRemove->setVisible(hasConfiguration);
    m_configurationLabel->setText(hasConfiguration ? Utilities::abbreviatedPath(*p.svgoConfigFile)
                                                   : tr("Default Configuration"));

    auto setFlag = [](QCheckBox *box, bool on) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    };
    setFlag(m_wrapOutput, p.wrapOutput);
    setFlag(m_wrapIndividual, p.wrapIndividual);
    setFlag(m_prettyPrint, p.prettyPrint);
    setFlag(m_keepTogether, p.keepItemAndWrapperTogether);
    setTextKeepingCursor(m_wrapOutputPrefix, p.wrapOutputPrefix.value_or(QString()));
    setTextKeepingCursor(m_wrapOutputSuffix, p.wrapOutputSuffix.value_or(QString()));
    setTextKeepingCursor(m_wrapIndividualPrefix, p.wrapIndividualPrefix.value_or(QString()));
    setTextKeepingCursor(m_wrapIndividualSuffix, p.wrapIndividualSuffix.value_or(QString()));
    m_indentationStyle->setCurrentIndex(
        int(IndentationStyles::allCases().indexOf(p.indentationStyle)));
    {
        const QSignalBlocker block(m_indentationWidth);
        // The limits match the spin box's range, and clamping before the conversion to int keeps a
        // huge stored number from wrapping. A stored 5000 is shown as 1000, and with signals
        // blocked the profile keeps 5000 until the user changes the width.
        m_indentationWidth->setValue(int(std::clamp<qint64>(p.indentationWidth, 0, 1000)));
    }

    // Each row needs the conditions of the rows it depends on as well as its own. With Text mode,
    // pretty printing on and an indentation other than spaces, the style row is shown but the
    // width row is not; switching to File mode hides all of these rows, whatever their flags say.
    rowOf(m_wrapOutput)->setVisible(textMode);
    rowOf(m_wrapOutputPrefix)->setVisible(textMode && p.wrapOutput);
    rowOf(m_wrapOutputSuffix)->setVisible(textMode && p.wrapOutput);
    rowOf(m_wrapIndividual)->setVisible(textMode);
    rowOf(m_wrapIndividualPrefix)->setVisible(textMode && p.wrapIndividual);
    rowOf(m_wrapIndividualSuffix)->setVisible(textMode && p.wrapIndividual);
    rowOf(m_prettyPrint)->setVisible(textMode);
    rowOf(m_indentationStyle)->setVisible(textMode && p.prettyPrint);
    rowOf(m_indentationWidth)
        ->setVisible(textMode && p.prettyPrint && p.indentationStyle == IndentationStyle::Spaces);
    rowOf(m_keepTogether)->setVisible(textMode && p.prettyPrint);
}

// Tells whether the form means to show the control's row, even while the window itself is not on
// screen. That is why it asks isHidden() and not isVisible(), which is false for everything in a
// window not yet shown. The climb ends below m_form, so a hidden section counts but a hidden form
// does not.
bool ProfileEditor::isRowShown(const QWidget *control) const
{
    platform::ui::FormRow *row = rowOf(control);
    if (!row || row->isHidden())
        return false;
    for (QWidget *w = row->parentWidget(); w && w != m_form; w = w->parentWidget()) {
        if (w->isHidden())
            return false;
    }
    return true;
}

// The path by which the controls and choosers change the profile. The change is made on a fresh
// copy, so fields it does not touch keep their current values, and an equal result is not stored,
// which spares the binding's listeners and stops a control's echo from going round again.
void ProfileEditor::edit(const std::function<void(Profile &)> &change)
{
    Profile p = m_profile.get();
    change(p);
    if (!(p == m_profile.get()))
        m_profile.set(p);
}

// Makes the spin box take over text that is typed but not finished; if that changes its value, the
// valueChanged handler stores it. Call this before using the profile for work that must see the
// latest width.
void ProfileEditor::commitPendingEdits()
{
    m_indentationWidth->interpretText();
}

void ProfileEditor::presentOutputFolderChooser()
{
    openChooser(true);
}

void ProfileEditor::presentConfigurationChooser()
{
    openChooser(false);
}

void ProfileEditor::openChooser(bool folder)
{
    // One dialog serves both purposes at a time: a request made while either chooser is open
    // brings that one forward and opens no second.
    if (m_chooser) {
        m_chooser->raise();
        m_chooser->activateWindow();
        return;
    }
    auto *dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (folder) {
        dialog->setWindowTitle(tr("Choose Output Folder"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setWindowTitle(tr("Choose %1 Configuration").arg(svgoName()));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilters({tr("JavaScript files (*.js *.mjs *.cjs)")});
    }
    // Where the profile's choice stands, else where the user last chose something.
    const Profile current = m_profile.get();
    const std::optional<QUrl> chosen = folder ? current.outputFolder : current.svgoConfigFile;
    // A folder choice starts in the folder itself, a configuration choice in the folder that holds
    // the file: for /work/svgo.config.js that is /work. With nothing chosen, a URL that is not
    // local or a folder that no longer exists, the dialog starts in the recent folder instead.
    const QFileInfo place(chosen && chosen->isLocalFile() ? chosen->toLocalFile() : QString());
    const QString start = folder ? place.absoluteFilePath() : place.absolutePath();
    dialog->setDirectory(!place.filePath().isEmpty() && QFileInfo(start).isDir()
                             ? start
                             : platform::ui::RecentFolder::path());
    // The file may have been deleted while its folder remains; then the dialog opens there with
    // nothing selected.
    if (!folder && place.isFile())
        dialog->selectFile(place.absoluteFilePath());
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    // Read the choice on acceptance: Qt's own dialog (used where the desktop offers none) never
    // emits `urlSelected`, only native ones do.
    connect(dialog, &QDialog::accepted, this, [this, dialog, folder] {
        platform::ui::RecentFolder::rememberChoiceOf(dialog);
        const QList<QUrl> urls = dialog->selectedUrls();
        if (urls.isEmpty())
            return;
        if (folder)
            chooseOutputFolder(urls.first());
        else
            chooseConfigurationFile(urls.first());
    });
    m_chooser = dialog;
    dialog->open();
}

void ProfileEditor::chooseOutputFolder(const QUrl &folder)
{
    // The dialog's answer is checked again before it is stored. A URL that is not local, or is not
    // an existing folder, is reported on the output and the profile keeps its earlier folder.
    if (!folder.isLocalFile() || !QFileInfo(folder.toLocalFile()).isDir()) {
        platform::Output::printLine(QStringLiteral("Not a folder: %1").arg(folder.toString()));
        return;
    }
    edit([&](Profile &p) { p.outputFolder = folder; });
}

void ProfileEditor::chooseConfigurationFile(const QUrl &file)
{
    if (!file.isLocalFile() || !QFileInfo(file.toLocalFile()).isFile()) {
        platform::Output::printLine(QStringLiteral("Not a file: %1").arg(file.toString()));
        return;
    }
    edit([&](Profile &p) { p.svgoConfigFile = file; });
}

void ProfileEditor::presentSaveSheet()
{
    m_presentSaveSheet.set(true);
}

// Saves the current settings under the typed name and goes on working with the saved copy. The new
// identifier keeps it apart from the profile it was copied from, even when both have the same
// name.
void ProfileEditor::saveProfileFromSheet()
{
    Profile copy = m_profile.get();
    copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Read before the sheet is closed, because the callback given to Sheet::bind puts the
    // suggested name back into m_newProfileName.
    copy.name = m_newProfileName.value();
    // The list gets the copy before it becomes the edited profile, so whoever reacts to the last
    // set finds its identifier already among the saved profiles.
    m_profiles.modify([&](QList<Profile> &list) { list.append(copy); });
    m_presentSaveSheet.set(false);
    m_profile.set(copy);
}

void ProfileEditor::saveAsDefaultProfile()
{
    // Stores a converted copy; the profile being edited is left as it is and keeps its own
    // identifier.
    m_defaultProfile.set(AppState::asDefaultProfile(m_profile.get()));
}

void ProfileEditor::onSaveNewProfile()
{
    if (!m_allowSavingProfile)
        return;
    // Several editors can listen to the same command manager, so the optional m_isTarget check
    // lets one of them decline the command. An editor without the check accepts it.
    if (m_isTarget && !m_isTarget())
        return;
    presentSaveSheet();
}

} // namespace quorvane::shell
