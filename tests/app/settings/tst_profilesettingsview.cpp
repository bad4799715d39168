/*
 * Checks the Profiles settings tab: a list with the default profile on top, a bar of actions, and
 * an editor bound to the selected profile. A test stores profiles and a selection, shows the tab
 * over them, and acts through buttons, menus, keys, drops or direct calls. It then compares the
 * stored profiles with the selection, which lives in three places that have to agree: the view,
 * the store and the current row of the list. Most tests give the tab a small probe editor; the
 * ones about the application's editor let the tab or the whole application create the real one.
 */
#include "app/settings/ProfileList.h"
#include "app/settings/ProfileSettingsView.h"

#include "SettingsTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsView.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ProfileEditor.h"
#include "app/shell/ProfileMenu.h"

#include "app/core/CommandManager.h"
#include "platform/ui/ListActions.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using settings::ProfileEditorFactory;
using settings::ProfileListModel;
using settings::ProfileSettingsView;

namespace {

// Fields other than id and name keep the defaults of Profile, so whole profiles can be compared
// after an action and a field changed by accident shows up.
Profile savedProfile(const QString &name, const QString &id)
{
    Profile profile;
    profile.id = id;
    profile.name = name;
    return profile;
}

QStringList names(const QList<Profile> &profiles)
{
    QStringList result;
    for (const Profile &profile : profiles)
        result.append(profile.name);
    return result;
}

// Separators become "-", so one list comparison covers the texts, their order and the grouping of
// a menu.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The text has to match exactly, and the first match wins. The result is null when the menu offers
// no such action.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

/// Stands in for the profile editor: it shows the bound profile's name and, like the real editor,
/// stores its profile as the default when its command manager says "save as default profile".
struct EditorProbe
{
    // The binding that the tab handed to the editor. Tests read it to see what is being edited and
    // set it to act as an edit by the user.
    platform::ui::Binding<Profile> profile;
    QPointer<CommandManager> commandManager;
    // Holds the values that came through onChange, oldest first. The profile shown at the start is
    // read with get() and is not among them.
    QList<Profile> seen;
};

ProfileEditorFactory probeFactory(std::shared_ptr<EditorProbe> probe)
{
    // Capturing the shared pointer by value keeps the probe alive as long as the factory or an
    // editor callback exists, even after a test has dropped its own reference.
    return [probe](platform::ui::Binding<Profile> profile, CommandManager *commandManager) {
        probe->profile = profile;
        probe->commandManager = commandManager;
        auto *editor = new QLineEdit;
        editor->setText(profile.get().name);
        profile.onChange(editor, [probe, editor](const Profile &value) {
            probe->seen.append(value);
            editor->setText(value.name);
        });
        // The editor is the context object, so the connection ends when the editor is destroyed.
        // The slot reads the binding when the signal comes and therefore stores the profile
        // selected at that moment; only the id is replaced, the name stays.
        QObject::connect(commandManager, &CommandManager::saveAsDefaultProfile, editor, [profile] {
            Profile copy = profile.get();
            copy.id = Profile::defaultProfileId;
            Prefs::Keys::defaultProfile().set(copy);
        });
        return editor;
    };
}

} // namespace

// Saved profiles, default profile and selection live in the store and outlast a view. Each test
// and each data row therefore starts with a reset store, and the view is destroyed before the next
// reset.
class TestProfileSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;
    std::shared_ptr<EditorProbe> m_probe;
    std::unique_ptr<ProfileSettingsView> m_view;

    /// A shown tab over `profiles`, with `selected` stored as the selection.
    void show(const QList<Profile> &profiles, const QString &selected = Profile::defaultProfileId)
    {
        // Profiles and selection are stored before the view is built, because the view takes its
        // first row and its first edited profile from the store. Stored later, they would arrive
        // as a change from outside, which other tests cover.
        Prefs::Keys::profiles().set(profiles);
        Prefs::Keys::selectedProfile().set(selected);
        m_probe = std::make_shared<EditorProbe>();
        m_view = std::make_unique<ProfileSettingsView>(probeFactory(m_probe));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    QList<Profile> icons() const
    {
        // The ids differ from the names on purpose. Below the default row 0 they take row 1 (A,
        // Icons), row 2 (B, Web) and row 3 (C, Logos); in the stored list their places are 0, 1
        // and 2.
        return {savedProfile(QStringLiteral("Icons"), QStringLiteral("A")),
                savedProfile(QStringLiteral("Web"), QStringLiteral("B")),
                savedProfile(QStringLiteral("Logos"), QStringLiteral("C"))};
    }

    QString currentRowId() const
    {
        // Asks the list itself and not the view's selection(), so a highlighted row that lags
        // behind the selection is noticed. Without a current row the result is an empty string.
        return m_view->list()->currentIndex().data(ProfileListModel::IdRole).toString();
    }

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<testsupport::SettingsEnvironment>(); }
    void init() { m_environment->reset(); }
    void cleanup() { m_view.reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void listShowsTheDefaultRowThenTheSavedProfilesInOrder()
    {
        Profile renamedDefault = Profile::makeDefault();
        renamedDefault.name = QStringLiteral("Renamed elsewhere");
        Prefs::Keys::defaultProfile().set(renamedDefault);
        show(icons());
        const ProfileListModel *model = m_view->model();
        // One default row and three saved profiles make four. The default profile is stored under
        // its own key and is not part of the saved list.
        QCOMPARE(model->rowCount(), 4);
        // The default row reads as the default profile whatever name is stored.
        QCOMPARE(model->index(0).data().toString(), QStringLiteral("Default Profile"));
        QCOMPARE(model->index(1).data().toString(), QStringLiteral("Icons"));
        QCOMPARE(model->index(3).data().toString(), QStringLiteral("Logos"));
        // The default row cannot be dragged, which keeps it on top; saved rows can.
        QVERIFY(!(model->flags(model->index(0)) & Qt::ItemIsDragEnabled));
        QVERIFY(model->flags(model->index(2)) & Qt::ItemIsDragEnabled);
    }

    void newProfileAppendsFreshDefaultsAndSelectsThem()
    {
        Profile textDefault = Profile::makeDefault();
        // Makes the stored default profile differ from the built-in defaults. Otherwise a new
        // profile copied from the stored one would look the same as a fresh one.
        textDefault.mode = OperationMode::Text;
        Prefs::Keys::defaultProfile().set(textDefault);
        show(icons(), QStringLiteral("B"));
        QTest::mouseClick(m_view->bar()->addButton(), Qt::LeftButton);

        const QList<Profile> stored = Prefs::Keys::profiles().get();
        QCOMPARE(stored.size(), 4);
        const Profile added = stored.last();
        // The id is a UUID in capitals without braces, in groups of 8, 4, 4, 4 and 12 digits.
        // QUuid::toString() by default gives small letters in braces, so that form would not
        // match.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(added.id)
                .hasMatch(),
            qPrintable(added.id));
        // The profile defaults, not a copy of the stored default profile.
        Profile expected;
        // The id cannot be known beforehand and is taken from the result. Every other field has to
        // be equal to a fresh profile's.
        expected.id = added.id;
        expected.name = QStringLiteral("New Profile");
        QCOMPARE(added, expected);
        QCOMPARE(m_view->selection(), added.id);
        QCOMPARE(Prefs::Keys::selectedProfile().get(), added.id);
        QCOMPARE(currentRowId(), added.id);
        QCOMPARE(m_probe->profile.get(), added);
    }

    void duplicate_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("default profile gives New Profile") << "DefaultProfile"
                                                           << "New Profile";
        // The list already holds a "Web 2", yet the copy gets this name too: the new name is made
        // from the source's name alone.
        QTest::newRow("Web gives Web 2") << "B"
                                         << "Web 2";
        // A number at the end after a space is counted up, so "Web 2" gives "Web 3". "Web 2a" does
        // not end in a number, so " 2" is appended to the whole name.
        QTest::newRow("Web 2 gives Web 3") << "W2"
                                           << "Web 3";
        QTest::newRow("Web 2a gives Web 2a 2") << "W2A"
                                               << "Web 2a 2";
    }

    void duplicate()
    {
        QFETCH(QString, selected);
        QFETCH(QString, expectedName);
        Profile textDefault = Profile::makeDefault();
        textDefault.mode = OperationMode::Text;
        textDefault.prettyPrint = true;
        Prefs::Keys::defaultProfile().set(textDefault);
        QList<Profile> profiles = icons();
        Profile web2 = savedProfile(QStringLiteral("Web 2"), QStringLiteral("W2"));
        // Values other than the defaults, so that a field left out of the copy makes the
        // comparison fail.
        web2.wrapOutput = true;
        web2.wrapOutputPrefix = QStringLiteral("<div>");
        profiles << web2 << savedProfile(QStringLiteral("Web 2a"), QStringLiteral("W2A"));
        show(profiles, selected);

        // "More" > "Duplicate".
        QMenu *more = m_view->bar()->moreMenu();
        // The menu is filled when it is about to show. Sending the signal by hand fills it without
        // opening a popup, which would wait for input.
        Q_EMIT more->aboutToShow();
        actionNamed(more, QStringLiteral("Duplicate"))->trigger();

        const QList<Profile> stored = Prefs::Keys::profiles().get();
        QCOMPARE(stored.size(), profiles.size() + 1);
        const Profile copy = stored.last();
        QCOMPARE(copy.name, expectedName);
        // The default profile is not in the saved list and is taken from its own variable. For the
        // other rows the search succeeds because their ids are in the list, so the iterator can be
        // dereferenced.
        const Profile source =
            selected == Profile::defaultProfileId
                ? textDefault
                : *std::find_if(profiles.cbegin(), profiles.cend(),
                                [&](const Profile &p) { return p.id == selected; });
        Profile expected = source;
        expected.id = copy.id;
        expected.name = expectedName;
        QCOMPARE(copy, expected);
        QVERIFY(copy.id != source.id);
        QCOMPARE(m_view->selection(), copy.id);
        QCOMPARE(Prefs::Keys::selectedProfile().get(), copy.id);
        QCOMPARE(currentRowId(), copy.id);
    }

    void duplicatingTwiceGivesTwoEqualNames()
    {
        show(icons());
        m_view->duplicateProfile(icons().first(), false);
        m_view->duplicateProfile(icons().first(), false);
        // Both copies start from "Icons" and get "Icons 2". Equal names are allowed; profiles are
        // told apart by their ids.
        QCOMPARE(names(Prefs::Keys::profiles().get()),
                 QStringList({"Icons", "Web", "Logos", "Icons 2", "Icons 2"}));
    }

    void deleteRepairsTheSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<QStringList>("namesAfter");
        // A deleted selection passes to the row above. Above A, the first saved profile, is the
        // default row; above C is B.
        QTest::newRow("selected first row passes to the default profile")
            << "A"
            << "A"
            << "DefaultProfile" << QStringList({"Web", "Logos"});
        QTest::newRow("selected third row passes to the second")
            << "C"
            << "C"
            << "B" << QStringList({"Icons", "Web"});
        QTest::newRow("unselected row keeps the selection") << "C"
                                                            << "A"
                                                            << "C" << QStringList({"Web", "Logos"});
        QTest::newRow("unknown identifier changes nothing")
            << "B"
            << "Z"
            << "B" << QStringList({"Icons", "Web", "Logos"});
    }

    void deleteRepairsTheSelection()
    {
        QFETCH(QString, selected);
        QFETCH(QString, deleted);
        QFETCH(QString, selectedAfter);
        QFETCH(QStringList, namesAfter);
        show(icons(), selected);
        // Through the row's context menu, as a user would.
        const int row = m_view->model()->rowOf(deleted);
        // Row 0 is the default row and an unknown id has no row above 0, so "Z" goes to
        // deleteProfile() directly, as no menu can be opened for it.
        if (row > 0) {
            // The menu belongs to the caller. It is never shown: triggering its action is enough.
            std::unique_ptr<QMenu> menu(m_view->makeContextMenu(m_view->model()->index(row)));
            actionNamed(menu.get(), QStringLiteral("Delete"))->trigger();
        } else {
            m_view->deleteProfile(deleted);
        }
        QCOMPARE(names(Prefs::Keys::profiles().get()), namesAfter);
        QCOMPARE(m_view->selection(), selectedAfter);
        QCOMPARE(Prefs::Keys::selectedProfile().get(), selectedAfter);
        QCOMPARE(currentRowId(), selectedAfter);
    }

    void deleteButtonDeletesTheSelectionAndIsOffOnTheDefaultRow()
    {
        show(icons(), QStringLiteral("B"));
        platform::ui::ListActionButton *remove = m_view->bar()->removeButton();
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Icons", "Logos"}));
        // B was deleted, and the row above it is A.
        QCOMPARE(m_view->selection(), QStringLiteral("A"));
        m_view->setSelection(Profile::defaultProfileId);
        QVERIFY(!remove->isEnabled());
    }

    void defaultRowOffersOnlyDuplicate()
    {
        show(icons());
        std::unique_ptr<QMenu> rowMenu(m_view->makeContextMenu(m_view->model()->index(0)));
        QCOMPARE(actionTexts(rowMenu.get()), QStringList({"Duplicate"}));
        QMenu *more = m_view->bar()->moreMenu();
        Q_EMIT more->aboutToShow();
        QCOMPARE(actionTexts(more), QStringList({"Duplicate"}));

        // The default row is still selected here, yet the menu offers the actions of a saved
        // profile: a context menu goes by the row it is made for.
        std::unique_ptr<QMenu> savedMenu(m_view->makeContextMenu(m_view->model()->index(1)));
        QCOMPARE(actionTexts(savedMenu.get()),
                 QStringList({"Duplicate", "Apply to Default Profile", "-", "Delete"}));
        m_view->setSelection(QStringLiteral("A"));
        // The bar's menu goes by the selection and is filled anew each time it is about to show,
        // so the signal is needed again after the selection has changed. It has no Delete, which
        // the bar offers as a button.
        Q_EMIT more->aboutToShow();
        QCOMPARE(actionTexts(more), QStringList({"Duplicate", "Apply to Default Profile"}));
    }

    void deleteKeyAndDefaultRow()
    {
        show(icons(), QStringLiteral("DefaultProfile"));
        m_view->list()->setFocus();
        // On the default row the key does nothing, so the three saved profiles remain. One step
        // down it deletes Icons, and the selection returns to the default row above.
        QTest::keyClick(m_view->list(), Qt::Key_Delete);
        QCOMPARE(Prefs::Keys::profiles().get().size(), 3);
        QTest::keyClick(m_view->list(), Qt::Key_Down);
        QCOMPARE(m_view->selection(), QStringLiteral("A"));
        QTest::keyClick(m_view->list(), Qt::Key_Delete);
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Web", "Logos"}));
        QCOMPARE(m_view->selection(), QStringLiteral("DefaultProfile"));
    }

    void applyToDefaultProfile()
    {
        QList<Profile> profiles = icons();
        profiles[0].mode = OperationMode::Text;
        profiles[0].wrapIndividual = true;
        profiles[0].wrapIndividualPrefix = QStringLiteral("<i>");
        show(profiles, QStringLiteral("B"));
        // The menu is made for row 1, Icons, while Web is selected. The clicked row's profile has
        // to be applied, and the selection has to stay on Web.
        std::unique_ptr<QMenu> menu(m_view->makeContextMenu(m_view->model()->index(1)));
        actionNamed(menu.get(), QStringLiteral("Apply to Default Profile"))->trigger();

        Profile expected = profiles[0];
        // Everything is copied from the source except id and name, which keep the fixed values of
        // the default profile. Otherwise the default profile would take on the identity of a saved
        // one.
        expected.id = QStringLiteral("DefaultProfile");
        expected.name = QStringLiteral("Default Profile");
        QCOMPARE(Prefs::Keys::defaultProfile().get(), expected);
        QCOMPARE(Prefs::Keys::profiles().get(), profiles);
        QCOMPARE(m_view->selection(), QStringLiteral("B"));
    }

    void move_data()
    {
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("toOffset");
        QTest::addColumn<QStringList>("expected");
        // Offsets count the saved profiles from 0, without the default row. The target is a gap in
        // the list as it was before the move: with A B C D, moving offset 0 to gap 2 puts A before
        // C and gives B A C D.
        QTest::newRow("first below the second")
            << QList<int>{0} << 2 << QStringList({"B", "A", "C", "D"});
        QTest::newRow("last to the top") << QList<int>{3} << 0 << QStringList({"D", "A", "B", "C"});
        QTest::newRow("second to the end")
            << QList<int>{1} << 4 << QStringList({"A", "C", "D", "B"});
        // A and C are taken out together and put in at the end in their old order: B D, then A C.
        QTest::newRow("two apart to the end keep their order")
            << QList<int>{0, 2} << 4 << QStringList({"B", "D", "A", "C"});
        QTest::newRow("onto its own place")
            << QList<int>{1} << 1 << QStringList({"A", "B", "C", "D"});
        // Gaps 1 and 2 are the ones just above and just below offset 1, so both leave the order
        // unchanged.
        QTest::newRow("just below itself")
            << QList<int>{1} << 2 << QStringList({"A", "B", "C", "D"});
        QTest::newRow("offsets out of range are ignored")
            << QList<int>{7, -1} << 0 << QStringList({"A", "B", "C", "D"});
    }

    void move()
    {
        QFETCH(QList<int>, offsets);
        QFETCH(int, toOffset);
        QFETCH(QStringList, expected);
        QList<Profile> profiles;
        for (const char *id : {"A", "B", "C", "D"})
            profiles.append(savedProfile(QString::fromLatin1(id), QString::fromLatin1(id)));
        show(profiles, QStringLiteral("C"));
        m_view->moveProfiles(offsets, toOffset);
        QCOMPARE(names(Prefs::Keys::profiles().get()), expected);
        QCOMPARE(names(m_view->model()->profiles()), expected);
        // The selection follows its profile, not its row.
        QCOMPARE(currentRowId(), QStringLiteral("C"));
    }

    void droppingARowMovesIt()
    {
        show(icons(), QStringLiteral("A"));
        settings::ProfileListView *list = m_view->list();
        std::unique_ptr<QMimeData> data(m_view->model()->mimeData({m_view->model()->index(1)}));
        QVERIFY(data);
        // The lower half of the last row: after Logos.
        const QRect last = list->visualRect(m_view->model()->index(3));
        // A point in the lower half of a row means the gap below it. For the last row that is the
        // end of the list, saved place 3.
        const QPoint position(last.center().x(), last.bottom() - 1);
        QDropEvent drop(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // The events go to the viewport, where an item view receives its drags, and the enter
        // event comes before the drop as in a real drag.
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QCoreApplication::sendEvent(list->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Web", "Logos", "Icons"}));
        QCOMPARE(m_view->model()->rowCount(), 4);
        // What the drag does to its source after a move: the model refuses, the list stays whole.
        QVERIFY(!m_view->model()->removeRows(1, 1));
        QCOMPARE(m_view->model()->rowCount(), 4);

        // Data without rows of this list is refused.
        QMimeData foreign;
        // The text is the name of a listed profile and still does not count: only data made by the
        // list's own model is accepted.
        foreign.setText(QStringLiteral("Icons"));
        QDragEnterEvent refused(position, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &refused);
        QVERIFY(!refused.isAccepted());
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Web", "Logos", "Icons"}));
        // Above the default row is still the first saved place.
        QCOMPARE(list->destinationOffset(list->visualRect(m_view->model()->index(0)).topLeft()), 0);
    }

    void altArrowsMoveTheSelectedRow()
    {
        show(icons(), QStringLiteral("A"));
        m_view->list()->setFocus();
        QTest::keyClick(m_view->list(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Web", "Icons", "Logos"}));
        QCOMPARE(currentRowId(), QStringLiteral("A"));
        // Icons is in the middle now. The first of these two presses takes it to the end and the
        // second finds no place below and changes nothing. One press up then brings it back to the
        // middle, so the extra press left no trace.
        QTest::keyClick(m_view->list(), Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(m_view->list(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Web", "Logos", "Icons"}));
        QTest::keyClick(m_view->list(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(names(Prefs::Keys::profiles().get()), QStringList({"Web", "Icons", "Logos"}));
    }

    void storedSelectionWinsAndFollowsOutsideChanges()
    {
        show(icons(), QStringLiteral("C"));
        QCOMPARE(currentRowId(), QStringLiteral("C"));
        QCOMPARE(m_probe->profile.get().name, QStringLiteral("Logos"));
        // The profile menu selects another profile while the tab is open.
        Prefs::Keys::selectedProfile().set(QStringLiteral("A"));
        // A change made outside the tab may arrive a turn of the event loop later, hence the wait.
        // Row and editor have to be up to date as soon as the selection is.
        QTRY_COMPARE(m_view->selection(), QStringLiteral("A"));
        QCOMPARE(currentRowId(), QStringLiteral("A"));
        QCOMPARE(m_probe->seen.last().name, QStringLiteral("Icons"));
        // A click in the list writes the stored selection.
        const QRect row = m_view->list()->visualRect(m_view->model()->index(2));
        // visualRect() is in the viewport's coordinates, so the click is sent to the viewport. Row
        // 2 is Web with the id B.
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(Prefs::Keys::selectedProfile().get(), QStringLiteral("B"));
    }

    void unknownStoredSelectionFallsBackToTheDefaultProfile()
    {
        show(icons(), QStringLiteral("gone"));
        // The editor falls back to the default profile at once, before the wait below sees the
        // selection repaired. The repair is also written to the store, so the unknown id does not
        // remain there.
        QCOMPARE(m_probe->profile.get(), Prefs::Keys::defaultProfile().get());
        QTRY_COMPARE(m_view->selection(), QStringLiteral("DefaultProfile"));
        QCOMPARE(Prefs::Keys::selectedProfile().get(), QStringLiteral("DefaultProfile"));
        QCOMPARE(currentRowId(), QStringLiteral("DefaultProfile"));

        // The selected profile deleted elsewhere: the same repair.
        m_view->setSelection(QStringLiteral("B"));
        QList<Profile> rest = icons();
        rest.removeAt(1);
        Prefs::Keys::profiles().set(rest);
        // A profile that vanishes from outside passes the selection to the default profile, not to
        // the row above. Deleting B with the tab's own button selects A instead.
        QTRY_COMPARE(m_view->selection(), QStringLiteral("DefaultProfile"));
    }

    void editorEditsTheFirstProfileOfTheSelectedIdentifier()
    {
        QList<Profile> profiles = icons();
        profiles.append(savedProfile(QStringLiteral("Twin"), QStringLiteral("A")));
        show(profiles, QStringLiteral("A"));
        Profile edited = m_probe->profile.get();
        QCOMPARE(edited.name, QStringLiteral("Icons"));
        edited.name = QStringLiteral("Icons renamed");
        edited.prettyPrint = true;
        // Two stored profiles have the id A. The edit goes to the first, at place 0; the twin at
        // place 3 has to stay as it is.
        m_probe->profile.set(edited);
        const QList<Profile> stored = Prefs::Keys::profiles().get();
        QCOMPARE(stored.at(0), edited);
        QCOMPARE(stored.at(3).name, QStringLiteral("Twin"));
        // The list shows the new name at once.
        QCOMPARE(m_view->model()->index(1).data().toString(), QStringLiteral("Icons renamed"));

        // On the default row, the editor writes the default profile.
        m_view->setSelection(QStringLiteral("DefaultProfile"));
        // The binding the probe received at the start is still in use: it now leads to the default
        // profile, because it follows the selection instead of being tied to one profile.
        Profile defaultEdit = m_probe->profile.get();
        defaultEdit.overwrite = false;
        m_probe->profile.set(defaultEdit);
        QCOMPARE(Prefs::Keys::defaultProfile().get().overwrite, false);
        QCOMPARE(Prefs::Keys::profiles().get(), stored);
    }

    void applicationsApplyToDefaultNeverStoresTheProfileThisTabShows()
    {
        // The profile menu's "Apply to Default Profile" stores the main windows' working profile.
        // With this tab open beside them, showing another profile, that profile must not be
        // stored instead (nor after it).
        QVERIFY(m_environment->installSvgoStub());
        Prefs::Keys::profiles().set(icons());
        Prefs::Keys::selectedProfile().set(QStringLiteral("B"));
        quorvane::shell::Application app(quorvane::shell::Application::Options{false});
        settings::installInto(app);
        quorvane::shell::MainWindow *window = app.openMainWindow();
        QVERIFY(window);
        // Chosen before the window opens, so that Settings comes up with the Profiles tab and its
        // editor in front.
        app.state()->selectedSettingsTab().set(SettingsTab::Profiles);
        auto *settingsWindow = qobject_cast<settings::SettingsView *>(app.openSettings());
        QVERIFY(settingsWindow);
        QVERIFY(QTest::qWaitForWindowExposed(settingsWindow));
        QVERIFY(
            qobject_cast<quorvane::shell::ProfileEditor *>(settingsWindow->profiles()->editor()));
        QCOMPARE(settingsWindow->profiles()->selection(), QStringLiteral("B"));

        Profile working = icons().at(0);
        working.mode = OperationMode::Text;
        // The working profile is Icons in text mode, while the tab shows Web. If the tab's editor
        // also answered the command, Web would end up as the default profile and the comparison
        // below would fail.
        app.state()->profile().set(working);
        // The menu is rebuilt so that its actions match the working profile just set, before one
        // of them is looked up and triggered.
        window->profileMenu()->rebuild();
        QAction *apply =
            window->profileMenu()->findAction(QStringLiteral("Apply to Default Profile"));
        QVERIFY(apply);
        QVERIFY(apply->isEnabled());
        apply->trigger();
        QCOMPARE(Prefs::Keys::defaultProfile().get(),
                 quorvane::shell::AppState::asDefaultProfile(working));
        QCOMPARE(Prefs::Keys::profiles().get(), icons());
    }

    void moreMenuOpensThroughItsAccessibleAction()
    {
        show(icons(), QStringLiteral("B"));
        QToolButton *more = m_view->bar()->moreButton();
        QVERIFY(more);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(more);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("More"));
        QStringList items;
        // Connected before the action runs, because opening the menu may block in its own event
        // loop. The zero timer fires once the menu is up, reads its texts and closes it, which
        // lets doAction() return in that case as well.
        connect(more->menu(), &QMenu::aboutToShow, this, [&] {
            QTimer::singleShot(0, more->menu(), [&] {
                items = actionTexts(more->menu());
                more->menu()->close();
            });
        });
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QTRY_COMPARE(items, (QStringList{QStringLiteral("Duplicate"),
                                         QStringLiteral("Apply to Default Profile")}));
    }

    void applicationsEditorRenamesSavedProfilesOnly()
    {
        show(icons(), QStringLiteral("B"));
        m_probe.reset();
        // Without a factory the tab creates the application's own editor. show() above serves to
        // fill the store; its view stays open beside this one, and both work on the same stored
        // profiles.
        ProfileSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *editor = qobject_cast<quorvane::shell::ProfileEditor *>(view.editor());
        QVERIFY(editor);
        QLineEdit *field = editor->nameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Web"));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Web Icons"));
        QCOMPARE(Prefs::Keys::profiles().get().at(1).name, QStringLiteral("Web Icons"));
        view.setSelection(QStringLiteral("DefaultProfile"));
        // The same field pointer is used after the selection has changed, so the editor is kept
        // and shown another profile, not built anew. The default profile's name cannot be edited.
        QCOMPARE(field->text(), QStringLiteral("Default Profile"));
        QVERIFY(!field->isEnabled());
    }

    void applicationsEditorNeverStoresTheDefaultProfile()
    {
        // The editor of this tab must not store the selected row as the default.
        show(icons(), QStringLiteral("B"));
        m_probe.reset();
        ProfileSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(qobject_cast<quorvane::shell::ProfileEditor *>(view.editor()));
        // Even a signal on the very manager it listens to: it does not save profiles.
        view.editorCommandManager()->sendSaveAsDefaultProfile();
        // The first view's probe is still open and would store Web as the default on this signal.
        // The untouched default profile thus also shows that each view has a command manager of
        // its own.
        QCOMPARE(Prefs::Keys::defaultProfile().get(), Profile::makeDefault());
    }
};

QTEST_MAIN(TestProfileSettingsView)
#include "tst_profilesettingsview.moc"
