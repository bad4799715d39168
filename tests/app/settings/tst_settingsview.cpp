/*
 * Drives the real settings window and checks both directions of its bindings: a change to a
 * control reaches the stored setting, and a write from outside reaches the control or the chosen
 * tab. The largest test is a table of controls crossed with ways of changing them; change() acts
 * on a control, shownValue() reads it back, and a map of lambdas reads the stored setting for
 * comparison. Other tests open the window through a SettingsScene and check its height, closing
 * keys, accessible names and text contrast. They share one settings environment, which is reset
 * before each test function and data row, so a row can rely on fresh settings.
 */
#include "app/settings/AdvancedSettingsView.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/ProfileList.h"
#include "app/settings/ProfileSettingsView.h"
#include "app/settings/SettingsView.h"
#include "app/settings/UpdatesSettingsView.h"
#include "app/shell/ProfileEditor.h"
#include "app/shell/SegmentedPicker.h"

#include "SettingsScene.h"
#include "SettingsTestSupport.h"

#include "platform/ui/MarkdownLabel.h"
#include "prefs/Observable.h"
#include "tests/ui/AccessibleTree.h"
#include "tests/ui/DrawnContrast.h"
#include "tests/ui/Palettes.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using settings::SettingsView;

namespace {

// Gives a rectangle as position and size for failure messages: x 10, y 20, width 300, height 400
// becomes "10,20 300x400".
QString toString(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

/// How much of `page` lies empty below the lowest control that shows in it.
int blankBelow(const QWidget *page)
{
    // Starting at 0 means a page with no visible control counts as wholly blank, so such a page
    // gives its full height.
    int lowest = 0;
    for (const QWidget *child : page->findChildren<QWidget *>()) {
        // Only widgets without child widgets count. A container may stretch to the bottom of the
        // page and would hide the very gap this measures. isVisibleTo() asks about the page alone,
        // so the answer does not depend on the window being on screen.
        if (!child->isVisibleTo(page) || !child->findChildren<QWidget *>().isEmpty())
            continue;
        // Controls may be nested, so the bottom edge is mapped into the page's coordinates. A
        // control 30 high at y 100, in a box at y 50, ends at 180; on a page 200 high that leaves
        // 20 blank.
        lowest = std::max(lowest, child->mapTo(page, QPoint(0, child->height())).y());
    }
    return page->height() - lowest;
}

/// How a bound control is changed in the table of bound controls.
enum class Way
{
    // The table passes these as plain numbers, 0 for Mouse to 4 for AssistiveText, and casts them
    // back. Their order must stay that of the `ways` names in the data function, or rows would run
    // under the wrong name.
    Mouse,
    Keyboard,
    Assistive,
    Program,
    /// A reader sets a field's whole text (AT-SPI's SetTextContents).
    AssistiveText,
};

/// What a bound control shows, in the form its stored value is compared in.
QVariant shownValue(QWidget *control)
{
    // A picker is compared by position, so the stored side has to turn its value into an index as
    // well.
    if (auto *picker = qobject_cast<quorvane::shell::SegmentedPicker *>(control))
        return picker->currentIndex();
    if (auto *box = qobject_cast<QCheckBox *>(control))
        return box->isChecked();
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    if (auto *field = qobject_cast<QLineEdit *>(control))
        return field->text();
    // The item's data, not its label, is what can be compared with a stored raw value.
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentData();
    // Any other kind of widget gives an invalid variant; change() answers false for it too, so the
    // row is skipped.
    return {};
}

/// Changes `control` the way `way` says; false where the control has no such way.
bool change(QWidget *control, Way way)
{
    using quorvane::shell::SegmentedPicker;
    if (auto *picker = qobject_cast<SegmentedPicker *>(control)) {
        // Takes the next segment and wraps at the end: of three segments, index 2 leads to 0. The
        // picker needs at least two segments, since with one the choice would stay the same.
        const int other = (picker->currentIndex() + 1) % picker->count();
        QAbstractButton *segment = picker->segment(other);
        switch (way) {
        case Way::Mouse:
            QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
            return true;
        case Way::Keyboard: {
            QAbstractButton *chosen = picker->segment(picker->currentIndex());
            chosen->setFocus(Qt::TabFocusReason);
            // Arrow keys move from the chosen segment, so that one gets the focus first. At the
            // last segment `other` wraps to 0, and Left is pressed because Right has nothing
            // further along. With three segments Left lands on 1 rather than 0, which is fine: the
            // caller only needs some change.
            QTest::keyClick(chosen, other > picker->currentIndex() ? Qt::Key_Right : Qt::Key_Left);
            return true;
        }
        case Way::Assistive:
            // Runs the action on the accessible interface directly, as a screen reader does, with
            // no mouse or key event involved.
            QAccessible::queryAccessibleInterface(segment)->actionInterface()->doAction(
                QAccessibleActionInterface::toggleAction());
            return true;
        case Way::Program:
            // setChecked() emits toggled() but not clicked(), so this fails if the binding listens
            // for clicks alone.
            segment->setChecked(true);
            return true;
        case Way::AssistiveText:
            return false;
        }
    }
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
        switch (way) {
        case Way::Mouse: {
            QStyleOptionButton option;
            option.initFrom(box);
            // The style says where the indicator is. A check box can be wider than its indicator
            // and label, and a click at the middle of the whole widget could then miss both and
            // toggle nothing.
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
            return true;
        }
        case Way::Keyboard:
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Space);
            return true;
        case Way::Assistive:
            QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(
                QAccessibleActionInterface::toggleAction());
            return true;
        case Way::Program:
            // As with the segments, this reaches listeners of toggled() but not those of
            // clicked().
            box->setChecked(!box->isChecked());
            return true;
        case Way::AssistiveText:
            return false;
        }
    }
    // Each way below moves the value up, so the box must start below its maximum. At the maximum
    // the value would stay put and the caller's check for a change would fail.
    if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        switch (way) {
        case Way::Mouse: {
            // The option is filled in by hand because the spin box's own initStyleOption() is
            // protected. Frame and sub-controls must match how the box is drawn, or the rectangle
            // of the up button would be computed for another layout.
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_All;
            option.frame = spin->hasFrame();
            option.stepEnabled =
                QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                           QStyle::SC_SpinBoxUp, spin);
            QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
            return true;
        }
        case Way::Keyboard:
            spin->setFocus(Qt::TabFocusReason);
            QTest::keyClick(spin, Qt::Key_Up);
            return true;
        case Way::Assistive: {
            // A reader's Increase: the value plus the step the box reports.
            QAccessibleValueInterface *value =
                QAccessible::queryAccessibleInterface(spin)->valueInterface();
            value->setCurrentValue(value->currentValue().toInt() +
                                   value->minimumStepSize().toInt());
            return true;
        }
        case Way::Program:
            spin->setValue(spin->value() + 1);
            return true;
        case Way::AssistiveText:
            return false;
        }
    }
    if (auto *field = qobject_cast<QLineEdit *>(control)) {
        switch (way) {
        case Way::Mouse:
            // A click in a text field only places the cursor, so there is nothing to store.
            return false;
        case Way::Keyboard:
            field->setFocus(Qt::TabFocusReason);
            // Focus by Tab selects the whole text, and typing would replace it. Moving to the end
            // without marking drops the selection, so "Icons" becomes "Iconsx".
            field->end(false);
            QTest::keyClicks(field, QStringLiteral("x"));
            return true;
        case Way::Assistive:
            // Inserts at the start through the editable text interface: "Icons" becomes
            // "<g>Icons". The angle brackets also show that markup is stored as typed.
            QAccessible::queryAccessibleInterface(field)->editableTextInterface()->insertText(
                0, QStringLiteral("<g>"));
            return true;
        case Way::Program:
            // setText() emits textChanged() but not textEdited(), so a binding to user edits alone
            // would be caught here.
            field->setText(field->text() + QStringLiteral("y"));
            return true;
        case Way::AssistiveText:
            QAccessible::queryAccessibleInterface(field)->setText(
                QAccessible::Value, field->text() + QStringLiteral("/z"));
            return true;
        }
    }
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        switch (way) {
        case Way::Mouse:
        case Way::Assistive:
            return false;
        case Way::Keyboard:
            combo->setFocus(Qt::TabFocusReason);
            // Goes down while an entry follows and up from the last one, so the key has an effect
            // wherever the choice stands, given at least two entries.
            QTest::keyClick(combo,
                            combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
            return true;
        case Way::Program:
            // Changes the index without the activated() signal, which is sent only for a user's
            // choice. The step wraps from the last entry to the first.
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
            return true;
        case Way::AssistiveText:
            return false;
        }
    }
    return false;
}

/// The saved profile the Profiles tab edits in the table of bound controls.
Profile editedProfile(OperationMode mode)
{
    // Starts from the default profile and fixes the fields the table depends on. The wrap and
    // pretty print options are on and the indentation uses spaces. The id is constant so that the
    // caller can store the profile and select it by the same id.
    Profile p = Profile::makeDefault();
    p.id = QStringLiteral("9E0B6B1E-0000-4000-8000-000000000001");
    p.name = QStringLiteral("Icons");
    p.mode = mode;
    p.overwrite = false;
    p.wrapOutput = true;
    p.wrapOutputPrefix = QStringLiteral("<ul>");
    p.wrapIndividual = true;
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    return p;
}

} // namespace

// The environment lives from initTestCase() to cleanupTestCase(). Qt Test calls init() before each
// test function and again before each data row, so what one row stores is gone when the next
// begins.
class TestSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;

private Q_SLOTS:

    // Sixteen controls in four ways give 64 rows, and the six text fields add one each for
    // assistive text: 70 in all. Rows for a way the control lacks are still made, and are skipped
    // when change() answers false.
    void everyWayOfChangingABoundControlStoresIt_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("way");
        // These names are also the keys of the maps in the test. A new control needs an entry in
        // `stored` and in either `controls` or `editorControls`; otherwise at() throws.
        const QStringList controls{"Copy automatically",
                                   "Profile Name",
                                   "Mode",
                                   "Overwrite Files",
                                   "Wrap Whole Output",
                                   "Output Prefix",
                                   "Output Suffix",
                                   "Wrap SVG Elements",
                                   "Element Prefix",
                                   "Element Suffix",
                                   "Pretty Print",
                                   "Indent Using",
                                   "Width",
                                   "Keep Together",
                                   "Delivery",
                                   "SVGO Executable Path"};
        const QStringList fields{"Profile Name",   "Output Prefix",  "Output Suffix",
                                 "Element Prefix", "Element Suffix", "SVGO Executable Path"};
        // Listed in the order of Way, since the index is what the row carries.
        const QStringList ways{"mouse", "keyboard", "assistive action", "program",
                               "assistive text"};
        for (const QString &control : controls) {
            for (int way = 0; way < ways.size(); ++way) {
                // Only a text field has text for a reader to set.
                if (Way(way) == Way::AssistiveText && !fields.contains(control))
                    continue;
                QTest::addRow("%s, %s", qPrintable(control), qPrintable(ways.at(way)))
                    << control << way;
            }
        }
    }

    // A control bound to a setting stores what it shows, whichever way it was changed: a reader's
    // "Toggle" of "Copy automatically" showed the box on but stored nothing.
    void everyWayOfChangingABoundControlStoresIt()
    {
        QFETCH(QString, control);
        QFETCH(int, way);
        // The "Overwrite Files" row runs on a profile in file mode, all other rows on one in text
        // mode.
        const bool fileMode = control == QLatin1String("Overwrite Files");
        const Profile profile = editedProfile(fileMode ? OperationMode::File : OperationMode::Text);
        // Stored before the view is built, so that the Profiles tab has this profile selected when
        // its editor is asked for.
        Prefs::Keys::profiles().set({profile});
        Prefs::Keys::selectedProfile().set(profile.id);
        // Reads the store afresh at each call, so it sees what the change wrote. value(0) gives a
        // default profile if the list is empty, where at(0) would assert.
        const auto storedProfile = [] { return Prefs::Keys::profiles().get().value(0); };

        using quorvane::shell::ProfileEditor;
        // Pairs each control outside the profile editor with the tab to open and a function that
        // fetches it. Functions are needed because the view does not exist yet.
        const std::map<QString, std::pair<SettingsTab, std::function<QWidget *(SettingsView &)>>>
            controls{
                {"Copy automatically",
                 {SettingsTab::General,
                  [](SettingsView &v) { return v.general()->copyAutomaticallyToggle(); }}},
                {"Delivery",
                 {SettingsTab::Updates,
                  [](SettingsView &v) { return v.updates()->channelPicker(); }}},
                {"SVGO Executable Path",
                 {SettingsTab::Advanced,
                  [](SettingsView &v) { return v.advanced()->pathField(); }}},
            };
        const std::map<QString, std::function<QWidget *(ProfileEditor *)>> editorControls{
            {"Profile Name", [](ProfileEditor *e) { return e->nameField(); }},
            {"Mode", [](ProfileEditor *e) { return e->modePicker(); }},
            {"Overwrite Files", [](ProfileEditor *e) { return e->overwriteToggle(); }},
            {"Wrap Whole Output", [](ProfileEditor *e) { return e->wrapOutputToggle(); }},
            {"Output Prefix", [](ProfileEditor *e) { return e->wrapOutputPrefixField(); }},
            {"Output Suffix", [](ProfileEditor *e) { return e->wrapOutputSuffixField(); }},
            {"Wrap SVG Elements", [](ProfileEditor *e) { return e->wrapIndividualToggle(); }},
            {"Element Prefix", [](ProfileEditor *e) { return e->wrapIndividualPrefixField(); }},
            {"Element Suffix", [](ProfileEditor *e) { return e->wrapIndividualSuffixField(); }},
            {"Pretty Print", [](ProfileEditor *e) { return e->prettyPrintToggle(); }},
            {"Indent Using", [](ProfileEditor *e) { return e->indentationStylePicker(); }},
            {"Width", [](ProfileEditor *e) { return e->indentationWidthField(); }},
            {"Keep Together", [](ProfileEditor *e) { return e->keepTogetherToggle(); }},
        };
        // Reads from the preferences, never from the view, or the test would compare a control
        // with itself. An optional prefix or suffix that is missing reads as "(absent)", so it
        // cannot pass for a field that shows an empty text.
        const std::map<QString, std::function<QVariant()>> stored{
            {"Copy automatically",
             [] { return QVariant(Prefs::Keys::copyTextOutputAutomatically().get()); }},
            {"Delivery",
             [] { return QVariant(UpdateChannels::rawValue(Prefs::Keys::updateChannel().get())); }},
            {"SVGO Executable Path",
             [] { return QVariant(Prefs::Keys::svgoExecutablePath().get()); }},
            {"Profile Name", [&] { return QVariant(storedProfile().name); }},
            {"Mode",
             [&] {
                 // The picker shows a position, so the stored mode is turned into its index in
                 // allCases().
                 return QVariant(int(OperationModes::allCases().indexOf(storedProfile().mode)));
             }},
            {"Overwrite Files", [&] { return QVariant(storedProfile().overwrite); }},
            {"Wrap Whole Output", [&] { return QVariant(storedProfile().wrapOutput); }},
            {"Output Prefix",
             [&] { return QVariant(storedProfile().wrapOutputPrefix.value_or("(absent)")); }},
            {"Output Suffix",
             [&] { return QVariant(storedProfile().wrapOutputSuffix.value_or("(absent)")); }},
            {"Wrap SVG Elements", [&] { return QVariant(storedProfile().wrapIndividual); }},
            {"Element Prefix",
             [&] { return QVariant(storedProfile().wrapIndividualPrefix.value_or("(absent)")); }},
            {"Element Suffix",
             [&] { return QVariant(storedProfile().wrapIndividualSuffix.value_or("(absent)")); }},
            {"Pretty Print", [&] { return QVariant(storedProfile().prettyPrint); }},
            {"Indent Using",
             [&] {
                 return QVariant(
                     int(IndentationStyles::allCases().indexOf(storedProfile().indentationStyle)));
             }},
            {"Width", [&] { return QVariant(int(storedProfile().indentationWidth)); }},
            {"Keep Together", [&] { return QVariant(storedProfile().keepItemAndWrapperTogether); }},
        };

        const bool inEditor = editorControls.count(control) > 0;
        // The state is declared before the view, and so outlives the view that holds its binding.
        // Only the chosen branch is evaluated, so controls.at() is not asked for an editor control
        // it does not contain.
        platform::ui::State<SettingsTab> selected(inEditor ? SettingsTab::Profiles
                                                           : controls.at(control).first);
        SettingsView view(selected.binding(), nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        // Keyboard focus goes to a widget only in an active window; being exposed is not enough
        // for the keyboard rows.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QWidget *widget = nullptr;
        if (inEditor) {
            auto *editor = qobject_cast<ProfileEditor *>(view.profiles()->editor());
            QVERIFY(editor);
            widget = editorControls.at(control)(editor);
        } else {
            widget = controls.at(control).second(view);
        }
        QVERIFY(widget);
        QTRY_VERIFY(widget->isVisible());
        // The Advanced tab stores a found svgo into an empty path once its lookup answers.
        if (controls.count(control) && controls.at(control).first == SettingsTab::Advanced)
            QTRY_VERIFY_WITH_TIMEOUT(view.advanced()->hasLookedUp(), 60000);

        const QVariant before = shownValue(widget);
        if (!change(widget, Way(way)))
            QSKIP("The control has no such way of changing it.");
        const QVariant shown = shownValue(widget);
        // Without this a change that had no effect would pass, as the old value would match in the
        // control and in the store.
        QVERIFY2(shown != before, qPrintable(before.toString()));
        // There is no waiting here, so the value must be stored by the time change() has returned.
        // For "Profile Name, keyboard" the field shows "Iconsx" and the stored name must be
        // "Iconsx" too.
        QCOMPARE(stored.at(control)(), shown);
    }
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    void init() { m_environment->reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void tabsInOrderWithTitlesAndSymbols()
    {
        platform::ui::State<SettingsTab> selected(SettingsTab::General);
        SettingsView view(selected.binding(), nullptr);
        QTabWidget *tabs = view.tabs();
        QCOMPARE(tabs->count(), 4);
        const QStringList titles{"General", "Profiles", "Updates", "Advanced"};
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(tabs->tabText(i), titles.at(i));
            QVERIFY(!tabs->tabIcon(i).isNull());
        }
        // The view is never shown in this test, so the width must already be set on construction.
        QCOMPARE(tabs->width(), 600);
    }

    // Follows the tab both ways: writing the state switches the view at once, and choosing a tab
    // by mouse or keyboard writes the state.
    void outsideWriteSwitchesTheTabAndAClickWritesIt()
    {
        platform::ui::State<SettingsTab> selected(SettingsTab::General);
        SettingsView view(selected.binding(), nullptr);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.currentTab(), SettingsTab::General);

        selected.set(SettingsTab::Advanced);
        QCOMPARE(view.currentTab(), SettingsTab::Advanced);
        QCOMPARE(view.tabs()->currentWidget(), static_cast<QWidget *>(view.advanced()));

        QTabBar *bar = view.tabs()->tabBar();
        // tabRect() is in the tab bar's coordinates, so the click is sent to the bar and not to
        // the tab widget. Index 2 is Updates.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(selected.value(), SettingsTab::Updates);
        QCOMPARE(view.currentTab(), SettingsTab::Updates);

        // From the keyboard too.
        view.tabs()->setFocus();
        // Ctrl+Tab moves a tab widget to its next tab, here from Updates to Advanced.
        QTest::keyClick(view.tabs(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(selected.value(), SettingsTab::Advanced);
    }

    void opensOnTheTabChosenBeforehand()
    {
        testsupport::SettingsScene scene(SettingsTab::General);
        // "Edit Profiles…" chooses the tab, then opens the window.
        scene.selected().set(SettingsTab::Profiles);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QWidget *window = view;
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(view->currentTab(), SettingsTab::Profiles);
        QVERIFY(window->width() >= 500);
        // The window takes the height of the tab it shows.
        const int profilesHeight = window->height();
        scene.selected().set(SettingsTab::General);
        // The new height may come only once events have run, hence the wait; the tab itself is
        // compared without one.
        QTRY_VERIFY(window->height() < profilesHeight);
        // A second opening brings the same window forward, on the tab chosen meanwhile.
        scene.selected().set(SettingsTab::Advanced);
        // The same pointer shows that the window was reused and no second one was built.
        QCOMPARE(scene.open(), view);
        QCOMPARE(view->currentTab(), SettingsTab::Advanced);
        window->close();
    }

    void windowTakesTheHeightOfEachTab_data()
    {
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("General") << SettingsTab::General;
        QTest::newRow("Profiles") << SettingsTab::Profiles;
        QTest::newRow("Updates") << SettingsTab::Updates;
        QTest::newRow("Advanced") << SettingsTab::Advanced;
    }

    void windowTakesTheHeightOfEachTab()
    {
        QFETCH(SettingsTab, tab);
        // Opening on Profiles gives the other rows a real change of height to make. For the
        // Profiles row itself the later set() changes nothing.
        testsupport::SettingsScene scene(SettingsTab::Profiles);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QWidget *window = view;
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Coming from the tallest tab, the window shrinks to the one shown.
        scene.selected().set(tab);
        QWidget *page = view->tabs()->currentWidget();
        // Up to 48 pixels may stay empty, which leaves room for margins. The wait allows the
        // layout to settle after the switch.
        QTRY_COMPARE_WITH_TIMEOUT(blankBelow(page) <= 48, true, 5000);
        // A page squeezed to 48 pixels or less would meet the limit above without showing much, so
        // a least height is asked for as well.
        QVERIFY(page->height() > 60);
        const QRect available = window->screen()->availableGeometry();
        // frameGeometry() includes the title bar and borders, so the whole window has to fit, not
        // just its contents.
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1 outside %2")
                                .arg(toString(window->frameGeometry()), toString(available))));
        window->close();
    }

    void escapeAndCtrlWCloseTheWindow_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("Escape on General") << QKeySequence(Qt::Key_Escape) << SettingsTab::General;
        QTest::newRow("Escape from the profile list")
            << QKeySequence(Qt::Key_Escape) << SettingsTab::Profiles;
        QTest::newRow("Escape from the path field")
            << QKeySequence(Qt::Key_Escape) << SettingsTab::Advanced;
        QTest::newRow("Ctrl+W on Updates")
            << QKeySequence(Qt::CTRL | Qt::Key_W) << SettingsTab::Updates;
        QTest::newRow("Ctrl+W from the profile list")
            << QKeySequence(Qt::CTRL | Qt::Key_W) << SettingsTab::Profiles;
    }

    void escapeAndCtrlWCloseTheWindow()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(SettingsTab, tab);
        testsupport::SettingsScene scene(tab);
        SettingsView *view = scene.open();
        QVERIFY(view);
        // The pointer turns null when the window is destroyed, which tells a deleted window from
        // one that is only hidden.
        QPointer<QWidget> window = view;
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The keys are sent to a widget that might use them itself, such as the list or the text
        // field, to show that they still reach the window.
        QWidget *focus = view->tabs()->tabBar();
        if (tab == SettingsTab::Profiles)
            focus = view->profiles()->list();
        else if (tab == SettingsTab::Advanced)
            focus = view->advanced()->pathField();
        QVERIFY(focus);
        focus->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QTest::keySequence(focus, keys);
        // From here on `view` and `focus` point to deleted objects, so only the scene may be used.
        QTRY_VERIFY(!window);
        QVERIFY(scene.registry()
                    .scene(platform::ui::WindowRegistry::settingsId())
                    ->windows()
                    .isEmpty());
    }

    // Uses the same four rows, one for each tab.
    void readersFindEveryTabNamed_data() { windowTakesTheHeightOfEachTab_data(); }

    void readersFindEveryTabNamed()
    {
        QFETCH(SettingsTab, tab);
        testsupport::SettingsScene scene(tab);
        QWidget *window = scene.open();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Settings"));
        QVERIFY2(accessibletree::unnamedControls(window).isEmpty(),
                 qPrintable(accessibletree::unnamedControls(window).join(QStringLiteral("; "))));
        // Nothing is read in its Markdown source.
        for (QAccessibleInterface *node : accessibletree::showingNodes(window)) {
            const QString name = node->text(QAccessible::Name);
            // "](" joins text and target in a Markdown link, so finding it in a name means the
            // source is being read out.
            QVERIFY2(!name.contains(QStringLiteral("](")), qPrintable(name));
        }
        if (tab == SettingsTab::General) {
            QAccessibleInterface *copy = accessibletree::find(
                window, QStringLiteral("Copy automatically"), QAccessible::CheckBox);
            QVERIFY(copy);
            QCOMPARE(copy->text(QAccessible::Description), QStringLiteral("Text Output"));
        }
        if (tab == SettingsTab::Advanced) {
            // The link has to be a node of its own, and the sentence around it must also be found
            // whole as plain text.
            QAccessibleInterface *link =
                accessibletree::find(window, QStringLiteral("SVGO"), QAccessible::Link);
            QVERIFY(link);
            QVERIFY(accessibletree::find(window,
                                         QStringLiteral("Quorvane uses SVGO for "
                                                        "processing SVG files."),
                                         QAccessible::StaticText));
            QTRY_VERIFY(accessibletree::find(window, QStringLiteral("SVGO status")));
        }
        window->close();
    }

    void everyTextReadsOnLightAndDark_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<SettingsTab>("tab");
        for (const char *palette : {"light", "dark"}) {
            QTest::addRow("%s, General", palette) << palette << SettingsTab::General;
            QTest::addRow("%s, Profiles", palette) << palette << SettingsTab::Profiles;
            QTest::addRow("%s, Updates", palette) << palette << SettingsTab::Updates;
            QTest::addRow("%s, Advanced", palette) << palette << SettingsTab::Advanced;
        }
    }

    void everyTextReadsOnLightAndDark()
    {
        QFETCH(QString, palette);
        QFETCH(SettingsTab, tab);
        const QPalette before = QApplication::palette();
        // QVERIFY returns from the function when it fails, so the palette is restored by a guard.
        // It is declared before the scene and therefore runs after the scene is gone.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QApplication::setPalette(palettes::named(palette));
        // With the stub in place the Advanced tab settles on "Installed", whatever the machine
        // has. The test waits for that text so that the final state is what gets measured.
        QVERIFY(m_environment->installSvgoStub());
        testsupport::SettingsScene scene(tab);
        SettingsView *view = scene.open();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        if (tab == SettingsTab::Advanced)
            QTRY_COMPARE(view->advanced()->svgoStatus()->text(), QStringLiteral("Installed"));

        // What the page draws, on what it stands on (a tab's pane): every text, every link.
        const drawncontrast::Reading reading =
            drawncontrast::readAll(view->tabs()->currentWidget());
        QVERIFY2(reading.unreadable.isEmpty(), qPrintable(reading.unreadable.join(u"; ")));
        // A reading that found no text would have nothing unreadable and pass, so at least one
        // text is required.
        QVERIFY(reading.texts > 0);
        view->close();
    }

    void generalTabStoresAutomaticCopying()
    {
        settings::GeneralSettingsView general;
        Prefs::Toggle *toggle = general.copyAutomaticallyToggle();
        QCOMPARE(toggle->text(), QStringLiteral("Copy automatically"));
        // Holds because init() has just reset the settings.
        QVERIFY(!toggle->isChecked());
        general.show();
        QVERIFY(QTest::qWaitForWindowExposed(&general));
        toggle->click();
        QCOMPARE(Prefs::Keys::copyTextOutputAutomatically().get(), true);
        // The other direction: a write from outside must clear the box. Here the test waits, while
        // the click above has to be stored at once.
        Prefs::Keys::copyTextOutputAutomatically().set(false);
        QTRY_VERIFY(!toggle->isChecked());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
