/*
 * Drives the profile editor through its widgets and checks the link between controls and data in
 * both directions: clicks and keys must end up in the bound profile, and a profile set from
 * outside must show in the controls. The tests hold the profile in a State, pass its binding and a
 * CommandManager to one or two editors, then compare the State or the stored preferences with what
 * is expected. The editors are declared last, so they are destroyed before the State and
 * CommandManager they refer to. Stored preferences outlive a single test, so they are reset before
 * each one.
 */
#include "ShellTestSupport.h"

#include "app/shell/ProfileEditor.h"
#include "app/shell/SegmentedPicker.h"

#include "app/core/CommandManager.h"
#include "app/core/SettingsKeys.h"

#include "platform/ui/Binding.h"
#include "platform/ui/RecentFolder.h"
#include "platform/ui/SeamDoubles.h"
#include "platform/ui/Sheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using platform::ui::State;
using quorvane::shell::ProfileEditor;

namespace {

// A text profile with a fixed id of its own, so the editor does not treat it as the default
// profile and its name can be edited. Flags not set here keep the values from makeDefault().
Profile textProfile()
{
    Profile p = Profile::makeDefault();
    p.id = QStringLiteral("11111111-2222-3333-4444-555555555555");
    p.name = QStringLiteral("Icons");
    p.mode = OperationMode::Text;
    return p;
}

} // namespace

// QTest finds the tests through the meta-object and runs the private slots in the order they are
// declared. A slot ending in _data supplies the rows for the slot of the same name without that
// ending, so the two names must be changed together.
class tst_ProfileEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void rowsFollowModeAndFlags_data();
    void rowsFollowModeAndFlags();
    void hiddenValuesStayInTheProfile();
    void controlsWriteIntoTheBoundProfile();
    void emptiedPrefixStoresEmptyTextNotNone();
    void widthFieldRefusesNegativeValues();
    void readersStepTheWidthByOneAsTheArrowKeysDo();
    void segmentedControlsAreRadioGroupsWhoseActionsChoose_data();
    void segmentedControlsAreRadioGroupsWhoseActionsChoose();
    void nameFieldShowsDefaultNameAndIsDisabledForDefaultProfile();
    void configurationFileRowActions();
    void choosersRefuseWhatIsNotAFolderOrFile();
    void choosersTakeWhatIsTypedInTheirDialog_data();
    void choosersTakeWhatIsTypedInTheirDialog();
    void choosersOpenWhereTheChoiceIsOrWasLastMade_data();
    void choosersOpenWhereTheChoiceIsOrWasLastMade();
    void saveAsDefaultStoresCopyOnlyFromTheSavingEditor();
    void saveNewProfileOpensSheetOnlyInTheSavingEditor();
    void saveSheetAppendsCopyAndSwitchesToIt();
    void commandTargetDecidesWhichEditorAsks();

private:
    // Being a member, it is constructed before initTestCase() runs and lives until the last test
    // is over.
    testsupport::IsolatedHome m_home;
};

void tst_ProfileEditor::initTestCase()
{
    // Makes QStandardPaths return separate test locations. It has to come before anything asks for
    // a path, so it runs once ahead of the first test.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_ProfileEditor::init()
{
    // QTest calls init() before each data row as well as each plain test. Without the reset, the
    // two profiles left by saveSheetAppendsCopyAndSwitchesToIt() could reach a test that expects
    // an empty list.
    shelltest::resetPreferences();
}

// Each row makes claims only about the control names it lists. A name in neither list is not
// checked for that profile.
void tst_ProfileEditor::rowsFollowModeAndFlags_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    const QStringList textRows = {QStringLiteral("wrapOutput"), QStringLiteral("wrapIndividual"),
                                  QStringLiteral("prettyPrint")};
    // The first row depends on makeDefault() giving file mode with overwrite on, since neither is
    // set here.
    Profile file = Profile::makeDefault();
    QTest::newRow("file mode, overwrite on")
        << file << QStringList{QStringLiteral("overwrite")}
        << (QStringList{QStringLiteral("outputFolder")} + textRows);
    // The row above already holds its own copy of the profile, so changing the variable affects
    // only the rows added after this point.
    file.overwrite = false;
    QTest::newRow("file mode, overwrite off shows the output folder")
        << file << QStringList{QStringLiteral("overwrite"), QStringLiteral("outputFolder")}
        << textRows;
    Profile text = textProfile();
    QTest::newRow("text mode") << text << textRows
                               << QStringList{QStringLiteral("overwrite"),
                                              QStringLiteral("outputFolder"),
                                              QStringLiteral("wrapOutputPrefix"),
                                              QStringLiteral("indentStyle"),
                                              QStringLiteral("width"),
                                              QStringLiteral("keep")};
    // With wrapOutput on and wrapIndividual still off, only the first pair of wrapper fields may
    // appear. The width stays hidden although pretty print is on, because the style is still tabs.
    text.wrapOutput = true;
    text.prettyPrint = true;
    QTest::newRow("text mode, wrap and pretty print with tabs")
        << text
        << QStringList{QStringLiteral("wrapOutputPrefix"), QStringLiteral("wrapOutputSuffix"),
                       QStringLiteral("indentStyle"), QStringLiteral("keep")}
        << QStringList{QStringLiteral("width"), QStringLiteral("wrapIndividualPrefix")};
    // Only the style differs from the previous row, so the width moving from hidden to shown is
    // due to that one change.
    text.indentationStyle = IndentationStyle::Spaces;
    QTest::newRow("text mode, pretty print with spaces shows the width")
        << text << QStringList{QStringLiteral("width")} << QStringList{};
}

void tst_ProfileEditor::rowsFollowModeAndFlags()
{
    QFETCH(Profile, profile);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    State<Profile> state(profile);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    // The data rows are built before there is an editor, so they carry names and this table turns
    // them into widgets. A name missing here would look up as a null pointer, so the spellings
    // must match those in the data function.
    const QHash<QString, QWidget *> controls = {
        {QStringLiteral("overwrite"), editor.overwriteToggle()},
        {QStringLiteral("outputFolder"), editor.outputFolderChooseButton()},
        {QStringLiteral("wrapOutput"), editor.wrapOutputToggle()},
        {QStringLiteral("wrapOutputPrefix"), editor.wrapOutputPrefixField()},
        {QStringLiteral("wrapOutputSuffix"), editor.wrapOutputSuffixField()},
        {QStringLiteral("wrapIndividual"), editor.wrapIndividualToggle()},
        {QStringLiteral("wrapIndividualPrefix"), editor.wrapIndividualPrefixField()},
        {QStringLiteral("prettyPrint"), editor.prettyPrintToggle()},
        {QStringLiteral("indentStyle"), editor.indentationStylePicker()},
        {QStringLiteral("width"), editor.indentationWidthField()},
        {QStringLiteral("keep"), editor.keepTogetherToggle()},
    };
    // The window is not shown in this test, so QWidget::isVisible() would be false throughout.
    // isRowShown() must answer from the state of the row itself. The name is passed as the message
    // because a failure inside the loop would not tell which row it was.
    for (const QString &name : shown)
        QVERIFY2(editor.isRowShown(controls.value(name)), qPrintable(name));
    for (const QString &name : hidden)
        QVERIFY2(!editor.isRowShown(controls.value(name)), qPrintable(name));
    // The third constructor argument is false here, and the editor then has no name field. Tests
    // that use nameField() pass true.
    QVERIFY(editor.nameField() == nullptr);
}

// Hiding a row must not clear its value. The test hides the output folder in both possible ways,
// by switching to text mode and by turning overwrite on, and checks the stored URL after each.
void tst_ProfileEditor::hiddenValuesStayInTheProfile()
{
    QTemporaryDir folder;
    Profile p = Profile::makeDefault();
    p.overwrite = false;
    p.outputFolder = QUrl::fromLocalFile(folder.path());
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();

    editor.modePicker()->segment(1)->click(); // Text
    QCOMPARE(state.value().mode, OperationMode::Text);
    QVERIFY(!editor.isRowShown(editor.outputFolderChooseButton()));
    QCOMPARE(state.value().outputFolder, p.outputFolder);
    QCOMPARE(state.value().overwrite, false);

    editor.modePicker()->segment(0)->click(); // File again
    QVERIFY(editor.isRowShown(editor.outputFolderChooseButton()));
    // Only the end of the label is compared, with the last component of the path, so the test does
    // not depend on how the label begins.
    QVERIFY(editor.outputFolderLabel()->text().endsWith(QFileInfo(folder.path()).fileName()));

    // Overwrite was stored as false, so this click turns it on and the folder row goes away while
    // the mode stays at File.
    editor.overwriteToggle()->click();
    QVERIFY(!editor.isRowShown(editor.outputFolderChooseButton()));
    QCOMPARE(state.value().outputFolder, p.outputFolder);
}

void tst_ProfileEditor::controlsWriteIntoTheBoundProfile()
{
    Profile p = textProfile();
    p.prettyPrint = true;
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, true, false);
    editor.show();

    // Clicked before the typing further down, because the prefix field is hidden while this toggle
    // is off. The style picker and the keep-together toggle are available from the start, as
    // pretty print was set in the profile.
    editor.wrapIndividualToggle()->click();
    editor.indentationStylePicker()->segment(1)->click();
    editor.keepTogetherToggle()->click();
    // The field starts with "Icons". Without clearing it, the typed text would be added to that
    // name instead of replacing it.
    editor.nameField()->clear();
    QTest::keyClicks(editor.nameField(), QStringLiteral("Web"));
    QTest::keyClicks(editor.wrapIndividualPrefixField(), QStringLiteral("<li>"));

    // The whole profile is compared, not just the edited fields, so a control that also wrote to
    // some other field would fail the test.
    Profile expected = p;
    expected.wrapIndividual = true;
    expected.indentationStyle = IndentationStyle::Spaces;
    expected.keepItemAndWrapperTogether = true;
    expected.name = QStringLiteral("Web");
    expected.wrapIndividualPrefix = QStringLiteral("<li>");
    QCOMPARE(state.value(), expected);

    // A change from elsewhere shows in the controls.
    Profile outside = expected;
    outside.wrapIndividualPrefix = QStringLiteral("<span>");
    outside.indentationWidth = 7;
    // No event loop runs between this call and the checks, so the controls must be up to date by
    // the time set() returns.
    state.set(outside);
    QCOMPARE(editor.wrapIndividualPrefixField()->text(), QStringLiteral("<span>"));
    QCOMPARE(editor.indentationWidthField()->value(), 7);
}

// The prefix is optional text. While it holds none, the field is empty and shows the placeholder;
// once the user has typed and erased something, the profile must hold an empty string, which is a
// different value.
void tst_ProfileEditor::emptiedPrefixStoresEmptyTextNotNone()
{
    Profile p = textProfile();
    p.wrapOutput = true;
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QCOMPARE(editor.wrapOutputPrefixField()->text(), QString());
    QCOMPARE(editor.wrapOutputPrefixField()->placeholderText(),
             QStringLiteral("<div class=\"icons\">"));

    QTest::keyClicks(editor.wrapOutputPrefixField(), QStringLiteral("x"));
    QTest::keyClick(editor.wrapOutputPrefixField(), Qt::Key_Backspace);
    // QString's comparison treats null and empty strings alike, so this checks that the optional
    // holds a value and that the value has no text. An empty optional would not compare equal.
    QCOMPARE(state.value().wrapOutputPrefix, std::optional<QString>(QString()));
    // The original profile had no prefix, so Profile's comparison must tell none from empty text.
    QVERIFY(!(state.value() == p));
}

// A reader's Increase and Decrease move by the step the box reports, as the arrow keys move.
void tst_ProfileEditor::readersStepTheWidthByOneAsTheArrowKeysDo()
{
    Profile p = textProfile();
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    // The values run from 4 to 5 after Increase, to 4 and then 3 after two Decreases, and back to
    // 4 with the Up key. That stays clear of the minimum of 0, so no step is cut short.
    p.indentationWidth = 4;
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QSpinBox *width = editor.indentationWidthField();
    QAccessibleValueInterface *value =
        QAccessible::queryAccessibleInterface(width)->valueInterface();
    QVERIFY(value);
    const QVariant step = value->minimumStepSize();
    // An invalid variant would convert to 0 and the steps below would move nothing, so validity is
    // checked before the number is used.
    QVERIFY(step.isValid());
    QCOMPARE(step.toInt(), width->singleStep());
    // What a reader does for Increase, then Decrease twice.
    value->setCurrentValue(value->currentValue().toInt() + step.toInt());
    QCOMPARE(state.value().indentationWidth, 5);
    value->setCurrentValue(value->currentValue().toInt() - step.toInt());
    value->setCurrentValue(value->currentValue().toInt() - step.toInt());
    QCOMPARE(state.value().indentationWidth, 3);
    QTest::keyClick(width, Qt::Key_Up);
    QCOMPARE(state.value().indentationWidth, 4);
}

void tst_ProfileEditor::widthFieldRefusesNegativeValues()
{
    Profile p = textProfile();
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QSpinBox *width = editor.indentationWidthField();
    QCOMPARE(width->minimum(), 0);

    // The minus sign is refused as it is typed; the digit stays, and the profile holds what the
    // field shows.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("-3"));
    QCOMPARE(width->text(), QStringLiteral("3"));
    QTest::keyClick(width, Qt::Key_Return);
    QCOMPARE(state.value().indentationWidth, 3);

    // Selecting the text first makes the 2 replace the 3 that is already there, so the result is 2
    // and not a two-digit number.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("2"));
    QTest::keyClick(width, Qt::Key_Return);
    QCOMPARE(state.value().indentationWidth, 2);

    // A stored negative width (from an older version or a hand edit) shows as 0.
    p.indentationWidth = -5;
    state.set(p);
    QCOMPARE(width->value(), 0);
    // The spin box can only show the value clamped to its range. That correction must not be
    // written back, or merely displaying a profile would change it: the field reads 0 while the
    // profile keeps -5.
    QCOMPARE(state.value().indentationWidth, -5);
}

void tst_ProfileEditor::nameFieldShowsDefaultNameAndIsDisabledForDefaultProfile()
{
    Profile p = Profile::makeDefault();
    // A stored name other than the fixed one shows that the field ignores what the default profile
    // holds under name.
    p.name = QStringLiteral("Something Else");
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, true, false);
    QCOMPARE(editor.nameField()->text(), QStringLiteral("Default Profile"));
    QVERIFY(!editor.nameField()->isEnabled());

    // The editor stays the same and only the profile changes, so both the text and the enabled
    // state must follow the binding and not be settled at construction.
    state.set(textProfile());
    QCOMPARE(editor.nameField()->text(), QStringLiteral("Icons"));
    QVERIFY(editor.nameField()->isEnabled());
}

void tst_ProfileEditor::configurationFileRowActions()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("svgo.config.mjs"));
    QVERIFY(testsupport::writeFile(config, "export default {};\n"));
    State<Profile> state(Profile::makeDefault());
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();

    QCOMPARE(editor.configurationLabel()->text(), QStringLiteral("Default Configuration"));
    // isHidden() reads the widget's own hide flag, so the result does not depend on whether the
    // parents are on screen.
    QVERIFY(editor.configurationRemoveButton()->isHidden());
    QVERIFY(editor.configurationMenuButton()->isHidden());

    editor.chooseConfigurationFile(QUrl::fromLocalFile(config));
    QCOMPARE(state.value().svgoConfigFile, std::optional<QUrl>(QUrl::fromLocalFile(config)));
    QVERIFY(!editor.configurationRemoveButton()->isHidden());
    QVERIFY(!editor.configurationMenuButton()->isHidden());

    // Neither recorder is passed to the editor, yet both are read for what its menu did, so they
    // must exist before the actions are triggered.
    platform::ui::RecordingClipboard clipboard;
    platform::ui::RecordingFileRevealer revealer;
    const QList<QAction *> items = editor.configurationMenuButton()->menu()->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->text(), QStringLiteral("Show in File Manager"));
    QCOMPARE(items.at(1)->text(), QStringLiteral("Copy File Path"));
    items.at(0)->trigger();
    items.at(1)->trigger();
    // The outer list holds one entry per request, so this expects exactly one request with one URL
    // in it.
    QCOMPARE(revealer.requests(), QList<QList<QUrl>>{{QUrl::fromLocalFile(config)}});
    // The clipboard must receive the plain file path, not the URL form that the profile stores.
    QCOMPARE(clipboard.writes(), QStringList{config});

    // Removing the file must store no value at all, not an empty URL, and the label goes back to
    // its starting text.
    editor.configurationRemoveButton()->click();
    QCOMPARE(state.value().svgoConfigFile, std::nullopt);
    QCOMPARE(editor.configurationLabel()->text(), QStringLiteral("Default Configuration"));
}

void tst_ProfileEditor::choosersRefuseWhatIsNotAFolderOrFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.js"));
    QVERIFY(testsupport::writeFile(file, "x"));
    State<Profile> state(Profile::makeDefault());
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);

    // Three kinds of wrong input follow: a file given as the folder, a URL that is not local, and
    // a folder given as the configuration file. None may change the profile, so one comparison
    // afterwards covers them all.
    editor.chooseOutputFolder(QUrl::fromLocalFile(file));
    editor.chooseOutputFolder(QUrl(QStringLiteral("https://example.org/")));
    editor.chooseConfigurationFile(QUrl::fromLocalFile(dir.path()));
    QCOMPARE(state.value(), Profile::makeDefault());

    // The same method accepts a real folder, which shows that the refusals above came from the
    // input and not from a method that does nothing.
    editor.chooseOutputFolder(QUrl::fromLocalFile(dir.path()));
    QCOMPARE(state.value().outputFolder, std::optional<QUrl>(QUrl::fromLocalFile(dir.path())));
}

void tst_ProfileEditor::choosersTakeWhatIsTypedInTheirDialog_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("output folder") << true;
    QTest::newRow("configuration file") << false;
}

// Goes through the real dialog: click the button, type a full path, press Return, then read the
// profile. One body serves both choosers, with the flag deciding the button, the path and the
// field that is read.
void tst_ProfileEditor::choosersTakeWhatIsTypedInTheirDialog()
{
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("svgo.config.js"));
    QVERIFY(testsupport::writeFile(file, "module.exports = {};"));
    const QString chosen = folder ? dir.path() : file;
    Profile p = Profile::makeDefault();
    // The output folder row, and with it the button to click, is hidden while overwrite is on.
    p.overwrite = false;
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    QPushButton *choose =
        folder ? editor.outputFolderChooseButton() : editor.configurationChooseButton();
    choose->click();
    QFileDialog *dialog = nullptr;
    // The dialog may appear only after the click has returned, so the search is repeated while
    // events are processed.
    QTRY_VERIFY((dialog = editor.findChild<QFileDialog *>()) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // This is the object name of the file name field in Qt's own widget dialog. A native dialog
    // has no such child, so the test needs the Qt one.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setFocus();
    name->setText(chosen);
    QTest::keyClick(name, Qt::Key_Return);

    // Waits until the dialog is gone from the editor's children, so the profile is read only after
    // the choice has been handled.
    QTRY_VERIFY(!editor.findChild<QFileDialog *>());
    const std::optional<QUrl> taken =
        folder ? state.value().outputFolder : state.value().svgoConfigFile;
    QCOMPARE(taken, std::optional<QUrl>(QUrl::fromLocalFile(chosen)));
}

void tst_ProfileEditor::choosersOpenWhereTheChoiceIsOrWasLastMade_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("chosenBefore");
    QTest::addColumn<QString>("expected");
    QTest::newRow("output folder, none chosen: the folder last used") << true << false << "recent";
    QTest::newRow("output folder, one chosen: that folder") << true << true << "chosen";
    QTest::newRow("configuration, none chosen: the folder last used") << false << false << "recent";
    QTest::newRow("configuration, one chosen: its folder") << false << true << "chosen";
}

// Two different folders are set up, one remembered as last used and one holding the stored choice.
// The directory the dialog opens in tells which of them won: a stored choice comes first, and the
// remembered folder is used when there is none.
void tst_ProfileEditor::choosersOpenWhereTheChoiceIsOrWasLastMade()
{
    QFETCH(bool, folder);
    QFETCH(bool, chosenBefore);
    QFETCH(QString, expected);
    QTemporaryDir recent;
    QTemporaryDir chosen;
    const QString file = chosen.filePath(QStringLiteral("svgo.config.js"));
    QVERIFY(testsupport::writeFile(file, "module.exports = {};"));
    platform::ui::RecentFolder::remember(recent.path());
    Profile p = Profile::makeDefault();
    p.overwrite = false;
    if (chosenBefore) {
        // For the configuration the stored choice is a file, so the dialog is expected in the
        // folder that contains it. Both cases therefore compare against the same chosen folder.
        if (folder)
            p.outputFolder = QUrl::fromLocalFile(chosen.path());
        else
            p.svgoConfigFile = QUrl::fromLocalFile(file);
    }
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    if (folder)
        editor.presentOutputFolderChooser();
    else
        editor.presentConfigurationChooser();
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = editor.chooser()) != nullptr);
    const QString where = expected == QLatin1String("recent") ? recent.path() : chosen.path();
    // Both paths are made canonical because a temporary folder can be reached through a symbolic
    // link, and the same place could then be spelled in two ways.
    QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
             QFileInfo(where).canonicalFilePath());
    dialog->reject();
    // The remembered folder is kept by static functions, not by the editor, so it would otherwise
    // carry over into the next row or test.
    platform::ui::RecentFolder::forget();
}

void tst_ProfileEditor::saveAsDefaultStoresCopyOnlyFromTheSavingEditor()
{
    const Profile icons = textProfile();
    State<Profile> inspectorProfile(icons);
    // The second profile differs in id, name and pretty print, so the stored copy shows which
    // editor it came from.
    Profile other = textProfile();
    other.id = QStringLiteral("OTHER");
    other.name = QStringLiteral("Other");
    other.prettyPrint = true;
    State<Profile> settingsProfile(other);
    CommandManager commands;
    ProfileEditor inspector(inspectorProfile.binding(), &commands, false, true);
    // Both editors listen to the same CommandManager. The fourth constructor argument is true for
    // the inspector and false here, and only the one with true may act on the save commands.
    ProfileEditor settings(settingsProfile.binding(), &commands, true, false);

    commands.sendSaveAsDefaultProfile();
    // Stored synchronously, by the inspector's editor only.
    Profile expected = icons;
    // The copy takes the default profile's id and name and keeps the rest of the settings, such as
    // text mode.
    expected.id = QStringLiteral("DefaultProfile");
    expected.name = QStringLiteral("Default Profile");
    QCOMPARE(Prefs::Keys::defaultProfile().get(), expected);
    QCOMPARE(inspectorProfile.value(), icons);
    QCOMPARE(settingsProfile.value(), other);
    // Saving as default replaces one stored value and must not add an entry to the list of
    // profiles.
    QCOMPARE(Prefs::Keys::profiles().get(), QList<Profile>());
}

void tst_ProfileEditor::saveNewProfileOpensSheetOnlyInTheSavingEditor()
{
    State<Profile> a(Profile::makeDefault());
    State<Profile> b(Profile::makeDefault());
    CommandManager commands;
    ProfileEditor inspector(a.binding(), &commands, false, true);
    ProfileEditor settings(b.binding(), &commands, true, false);
    inspector.show();
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&inspector));

    commands.sendSaveNewProfile();
    QVERIFY(inspector.isSaveSheetPresented());
    QVERIFY(!settings.isSaveSheetPresented());
    // The presented flag is checked right after the command, while the sheet's own widgets may
    // come later, so the name field is looked up repeatedly until it sits in a sheet.
    QTRY_VERIFY(platform::ui::Sheet::enclosing(
        inspector.window()->findChild<QLineEdit *>(QStringLiteral("newProfileName"))));
}

void tst_ProfileEditor::saveSheetAppendsCopyAndSwitchesToIt()
{
    const Profile start = textProfile();
    // The starting profile is already in the stored list, so a size of 2 later means that it was
    // kept and one copy was appended.
    Prefs::Keys::profiles().set({start});
    State<Profile> state(start);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    commands.sendSaveNewProfile();
    QLineEdit *name = nullptr;
    // The search starts at the window and not at the editor, because the sheet need not be a child
    // of the editor.
    QTRY_VERIFY((name = editor.window()->findChild<QLineEdit *>(QStringLiteral("newProfileName"))));
    QCOMPARE(name->text(), QStringLiteral("New Profile"));
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace); // an empty name is accepted
    QTest::keyClick(name, Qt::Key_Return);    // "Save Profile" is the default button

    // The stored list is read only after the sheet has closed, when the save has been handled.
    QTRY_VERIFY(!editor.isSaveSheetPresented());
    const QList<Profile> stored = Prefs::Keys::profiles().get();
    QCOMPARE(stored.size(), 2);
    const Profile saved = stored.last();
    QCOMPARE(saved.name, QString());
    QVERIFY(saved.id != start.id);
    // The new id has the form textProfile() uses: groups of 8, 4, 4, 4 and 12 characters with four
    // hyphens, 36 in all. Its letters must be upper case.
    QCOMPARE(saved.id.size(), 36);
    QCOMPARE(saved.id, saved.id.toUpper());
    // Only the id and the name may differ from the starting profile, so both are filled in before
    // the full comparison.
    Profile expected = start;
    expected.id = saved.id;
    expected.name = QString();
    QCOMPARE(saved, expected);
    // The editor must write the copy into its binding, so later edits go to the new profile and
    // not to the one it was made from.
    QCOMPARE(state.value(), saved);

    // The next sheet starts with "New Profile" again.
    QCOMPARE(editor.newProfileName(), QStringLiteral("New Profile"));
}

// Both editors are built to answer save commands, so the predicates alone decide. The first one
// created returns false, which rules out an answer based on creation order.
void tst_ProfileEditor::commandTargetDecidesWhichEditorAsks()
{
    State<Profile> a(Profile::makeDefault());
    State<Profile> b(Profile::makeDefault());
    CommandManager commands;
    ProfileEditor first(a.binding(), &commands, false, true);
    ProfileEditor second(b.binding(), &commands, false, true);
    first.setCommandTarget([] { return false; });
    second.setCommandTarget([] { return true; });
    commands.sendSaveNewProfile();
    QVERIFY(!first.isSaveSheetPresented());
    QVERIFY(second.isSaveSheetPresented());
}

void tst_ProfileEditor::segmentedControlsAreRadioGroupsWhoseActionsChoose_data()
{
    // The picker is given as text because its widget exists only once the test body has built an
    // editor.
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("action");
    QTest::newRow("Mode, toggle") << "mode" << QAccessibleActionInterface::toggleAction();
    QTest::newRow("Mode, press") << "mode" << QAccessibleActionInterface::pressAction();
    QTest::newRow("Indent Using, toggle")
        << "indentation" << QAccessibleActionInterface::toggleAction();
}

// What a screen reader sees and does through the accessibility bridge (the same interface the
// desktop's accessibility bus calls): a group of radio buttons, one checked, whose actions make
// the same choice as a click, so the profile and the shown controls follow.
void tst_ProfileEditor::segmentedControlsAreRadioGroupsWhoseActionsChoose()
{
    QFETCH(QString, picker);
    QFETCH(QString, action);
    Profile p = Profile::makeDefault();
    const bool mode = picker == QStringLiteral("mode");
    // The indentation picker is hidden unless the profile is in text mode with pretty print on.
    // The mode picker needs no such setup.
    if (!mode) {
        p.mode = OperationMode::Text;
        p.prettyPrint = true;
    }
    State<Profile> state(p);
    CommandManager commands;
    ProfileEditor editor(state.binding(), &commands, false, true);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    quorvane::shell::SegmentedPicker *control =
        mode ? editor.modePicker() : editor.indentationStylePicker();

    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(control);
    QVERIFY(group);
    QCOMPARE(group->role(), QAccessible::Grouping);
    QCOMPARE(group->text(QAccessible::Name),
             mode ? QStringLiteral("Mode") : QStringLiteral("Indent Using"));
    // Reads the state afresh on each call, so it serves both before and after the action. It
    // returns the names of all checked buttons, so no choice or two at once fails the comparison
    // just as a wrong one does.
    const auto checkedItems = [group] {
        QStringList checked;
        for (int i = 0; i < group->childCount(); ++i) {
            QAccessibleInterface *item = group->child(i);
            if (item->role() == QAccessible::RadioButton && item->state().checked)
                checked.append(item->text(QAccessible::Name));
        }
        return checked;
    };
    QCOMPARE(group->childCount(), 2);
    QCOMPARE(checkedItems(), QStringList{mode ? QStringLiteral("File") : QStringLiteral("Tabs")});

    QAccessibleInterface *second = QAccessible::queryAccessibleInterface(control->segment(1));
    QCOMPARE(second->role(), QAccessible::RadioButton);
    QVERIFY(second->state().checkable);
    QVERIFY(second->actionInterface());
    // doAction() returns nothing, so a name the button does not offer would give no sign of its
    // own. Checking the offered names first separates that case from an action that has the wrong
    // effect.
    QVERIFY(second->actionInterface()->actionNames().contains(action));
    second->actionInterface()->doAction(action);

    QCOMPARE(checkedItems(), QStringList{mode ? QStringLiteral("Text") : QStringLiteral("Spaces")});
    if (mode) {
        QCOMPARE(state.value().mode, OperationMode::Text);
        // Going from file to text hides the overwrite row and shows pretty print, so the action
        // has reached the layout as well as the profile.
        QVERIFY(!editor.isRowShown(editor.overwriteToggle()));
        QVERIFY(editor.isRowShown(editor.prettyPrintToggle()));
    } else {
        QCOMPARE(state.value().indentationStyle, IndentationStyle::Spaces);
        QVERIFY(editor.isRowShown(editor.indentationWidthField()));
    }
}

// Supplies main() with a QApplication, which the widgets need. The generated moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_ProfileEditor)
#include "tst_profileeditor.moc"
