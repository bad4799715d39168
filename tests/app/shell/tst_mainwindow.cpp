/*
 * Drives real main windows and checks what the user would see. Most tests build a shelltest::App,
 * open a window, fill its list, act by click, key, menu or window-system event, and read back the
 * window, its model, the shared AppState or the stored preferences. Before each test init() resets
 * the preferences and stores a working svgo, if one is installed. Tests of the svgo lookup change
 * that path or the login shell before opening a window, since the lookup starts as the window
 * shows. Tests that quit do so in a copy of this program.
 */
#include "ShellTestSupport.h"

#include "app/shell/FileIntake.h"
#include "app/shell/FileListModel.h"
#include "app/shell/FilePathView.h"
#include "app/shell/Inspector.h"
#include "app/shell/MainCommands.h"
#include "app/shell/ProfileEditor.h"
#include "app/shell/ProfileMenu.h"
#include "app/shell/SegmentedPicker.h"
#include "platform/ui/ListActions.h"

#include "app/core/Utilities.h"

#include "asyncbuttons/AsyncButton.h"
#include "introspection/Introspection.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/RecentFolder.h"
#include "platform/ui/SeamDoubles.h"
#include "platform/ui/Sheet.h"
#include "tests/ui/AccessibleTree.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <qpa/qwindowsysteminterface.h>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <csignal>

using quorvane::shell::AppState;
using quorvane::shell::FileIntake;
using quorvane::shell::Inspector;
using quorvane::shell::MainWindow;

namespace {

QString make(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    testsupport::writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    return path;
}

// The files go through the window's intake, as a user's do, so their names and ids are made the
// same way. They land in the order given.
void addFiles(MainWindow *window, const QTemporaryDir &dir, const QStringList &names)
{
    for (const QString &name : names)
        window->intake()->addFile(QUrl::fromLocalFile(make(dir, name)));
}

// Names come without their extension and in row order, so comparing the list also checks the
// order.
QStringList shownNames(const MainWindow *window)
{
    QStringList names;
    for (const SVGFile &file : window->files())
        names << file.fileName;
    return names;
}

/// The visible menu that shows `first` as its first item, if any.
QMenu *openMenuStartingWith(const QString &first)
{
    // An open menu is a top-level window of its own, so it is looked for among those. The first
    // item tells the menus apart: the rows' menu begins with "Show in File Manager", the empty
    // area's with "Add Files…".
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (menu && menu->isVisible() && !menu->actions().isEmpty() &&
            menu->actions().first()->text() == first)
            return menu;
    }
    return nullptr;
}

/// A click of the right mouse button at `at`, as the window system gives it on this desktop: the
/// press, then the request for a context menu, then the release.
void rightClick(QWidget *widget, const QPoint &at)
{
    // `at` is in the widget's own coordinates. For a table that widget has to be the viewport,
    // since visualRect() gives viewport coordinates.
    QTest::mousePress(widget, Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &request);
    QTest::mouseRelease(widget, Qt::RightButton, {}, at);
}

/// A working profile that shows every section of the editor.
Profile everySectionShown()
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    p.wrapOutput = true;
    p.wrapIndividual = true;
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    return p;
}

// Takes the place of the setup content, and its object name is what the tests find it by. It has
// no parent when returned, so whoever asked for it has to place it.
QWidget *placeholderSheet()
{
    auto *sheet = new QLabel(QStringLiteral("setup"));
    sheet->setObjectName(QStringLiteral("setupSheet"));
    return sheet;
}

/// The text a label shows to the eye: its text, or what its markup renders, if it takes it for
/// markup.
QString renderedText(const QString &text, Qt::TextFormat format)
{
    // With AutoText a label guesses by Qt::mightBeRichText(), so the same guess is made here. A
    // bold tag before "x" renders as "x" under AutoText and stays visible under PlainText, and
    // this difference is what the tests look for.
    const bool markup =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString renderedText(const QLabel *label)
{
    return renderedText(label->text(), label->textFormat());
}

/// The text of the tooltip shown now, as it renders.
QString shownToolTip()
{
    // QToolTip has no text format to set and guesses as AutoText does. The result is empty when no
    // tooltip shows.
    return QToolTip::isVisible() ? renderedText(QToolTip::text(), Qt::AutoText) : QString();
}

/// Asks `widget` for its tooltip at `at` (in its coordinates).
void askForToolTip(QWidget *widget, const QPoint &at)
{
    // A tooltip left from an earlier request must not be taken for the answer to this one.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
}

/// The widgets Tab visits from the focused one, in order, until it comes round again (at most
/// `limit`).
QList<QWidget *> tabChainFromFocus(int limit)
{
    // Each pass records the focused widget, then presses Tab. From A in a ring A, B, C the fourth
    // pass meets A again and stops. The loop also stops when nothing has the focus. The focus is
    // left where the last Tab put it, and a result of `limit` widgets may be a chain cut short.
    QList<QWidget *> visited;
    for (int i = 0; i < limit; ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || visited.contains(focused))
            break;
        visited.append(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return visited;
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void removesSelectedRowsThroughBarAndDeleteKey();
    void removingAScatteredSelectionTakesRunsOfRowsAndChangesTheSelectionOnce_data();
    void removingAScatteredSelectionTakesRunsOfRowsAndChangesTheSelectionOnce();
    void rowMenuRemoveAlsoDropsTheRowFromTheSelection();
    void currentRowStaysOnItsFileThroughAReorderingDrop();
    void contextMenusOfRowsAndEmptyArea();
    void pathCellShowsHomeAsTildeAndRevealsOnItsButton();
    void optimizeDisabledCondition_data();
    void optimizeDisabledCondition();
    void editedFlagFollowsTheWorkingProfile_data();
    void editedFlagFollowsTheWorkingProfile();
    void storedListChangeKeepsUnsavedEdits();
    void foundSvgoIsStoredOnlyWhenNoPathIsStored();
    void missingSvgoShowsTheSetupSheetThatTheUserMayClose_data();
    void missingSvgoShowsTheSetupSheetThatTheUserMayClose();
    void closeButtonClosesTheSetupSheetAndTheWindow();
    void closeButtonClosesItsOwnWindowWhileAnotherHasASheetToo();
    void setupSheetAtStartUpNeedsAProgramThatAnswersAsSvgo_data();
    void setupSheetAtStartUpNeedsAProgramThatAnswersAsSvgo();
    void startUpCheckOfTheStoredSvgoNeverBlocksTheWindow();
    void slowLoginShellNeverFreezesTheWindow();
    void twoWindowsShareTheProfileButNotTheirFilesOrImporters();
    void toggleInspectorHidesAndShowsTheColumn();
    void fileTableIsFoundByIntrospection();
    void tabReachesEveryControlWithAnAccessibleName();
    void tabStopsOnlyAtTheChosenSegmentAfterAProfileSwitch();
    void readersFindEveryControlNamed();
    void menuButtonsOpenTheirMenusThroughTheirActions_data();
    void menuButtonsOpenTheirMenusThroughTheirActions();
    void shiftF10OpensTheMenuOfTheSelection_data();
    void shiftF10OpensTheMenuOfTheSelection();
    void rightClickActsOnTheSelection_data();
    void rightClickActsOnTheSelection();
    void importerOpensInTheFolderLastUsed_data();
    void importerOpensInTheFolderLastUsed();
    void showInFileManagerSaysSoWhenNothingShowsTheFile();
    void firstWindowFitsTheScreen();
    void outsideTextShowsAsPlainTextEverywhere_data();
    void outsideTextShowsAsPlainTextEverywhere();
    void quitKeysQuitFromEveryWindow_data();
    void quitKeysQuitFromEveryWindow();
    void inspectorFitsAtTheMinimumSize_data();
    void inspectorFitsAtTheMinimumSize();

private:
    // One home folder serves the whole run. init() resets the preferences before each test, but
    // files written into the home stay.
    testsupport::IsolatedHome m_home;
};

void tst_MainWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_MainWindow::init()
{
    shelltest::resetPreferences();
    // This has to follow the reset, which would clear it. With a working svgo stored a window
    // opens without the setup sheet, which would otherwise cover it and take the input.
    Prefs::Keys::svgoExecutablePath().set(shelltest::installedSvgo());
}

void tst_MainWindow::cleanup()
{
    // The lookup tests point the shell at scripts in temporary folders, which are gone by now.
    // Without this the next window would ask a program that no longer exists.
    Utilities::setLoginShellPath(QStringLiteral("/bin/zsh"));
    shelltest::closeAllWindows();
}

void tst_MainWindow::removesSelectedRowsThroughBarAndDeleteKey()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    addFiles(window, dir, {"a.svg", "b.svg", "c.svg", "d.svg"});
    QVERIFY(!window->listActions()->removeButton()->isEnabled());

    window->setSelection({window->files().at(1).id, window->files().at(2).id});
    QVERIFY(window->listActions()->removeButton()->isEnabled());
    window->listActions()->removeButton()->click();
    QCOMPARE(shownNames(window), (QStringList{"a", "d"}));
    QVERIFY(window->selection().isEmpty());
    QVERIFY(!window->listActions()->removeButton()->isEnabled());

    // The Delete key in the table removes the selection; with none it removes nothing.
    window->table()->setFocus();
    // The table may still have a current row after the removal, and Delete must not fall back on
    // it when nothing is selected.
    QTest::keyClick(window->table(), Qt::Key_Delete);
    QCOMPARE(shownNames(window), (QStringList{"a", "d"}));
    window->setSelection({window->files().at(0).id});
    QTest::keyClick(window->table(), Qt::Key_Delete);
    QCOMPARE(shownNames(window), QStringList{"d"});
    QVERIFY(window->selection().isEmpty());
}

void tst_MainWindow::removingAScatteredSelectionTakesRunsOfRowsAndChangesTheSelectionOnce_data()
{
    // `removals` and `resets` count the model's signals, which tells how the rows left and not
    // just which ones remain.
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QList<int>>("selectedRows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removals");
    QTest::addColumn<int>("resets");
    // "current": the current row before; afterwards it is the nearest row at or above it that
    // stays (else below), however the rows went.
    QTest::newRow("one run") << 10 << QList<int>{2, 3, 4} << 6 << 1 << 0;
    // The runs are 0 to 2, 5 alone, and 7 to 9, hence three removals. Row 4 stays, so it stays
    // current, though its number falls to 1.
    QTest::newRow("three runs") << 10 << QList<int>{0, 1, 2, 5, 7, 8, 9} << 4 << 3 << 0;
    // Row 5 goes itself, so the current row becomes row 4, the nearest one above that stays.
    QTest::newRow("three runs, the current row among them")
        << 10 << QList<int>{0, 1, 2, 5, 7, 8, 9} << 5 << 3 << 0;
    // All ten rows are one run, and no row is left to be current.
    QTest::newRow("every row") << 10 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 3 << 1 << 0;
    // Past 64 runs the rows go in one reset, which must keep the current row all the same.
    QList<int> everyOther;
    // Rows 0, 2 and so on up to 198 have no neighbours among themselves, so they make a hundred
    // runs of one row, past the bound of 64.
    for (int row = 0; row < 200; row += 2)
        everyOther.append(row);
    QTest::newRow("a hundred runs") << 200 << everyOther << 151 << 0 << 1;
    // Row 150 is removed and 149 above it stays, so 149 is expected to be current. In the row
    // before this one, 151 is odd and stays current itself.
    QTest::newRow("a hundred runs, the current row among them")
        << 200 << everyOther << 150 << 0 << 1;
}

// Rows leave in runs of neighbours, not one by one (thousands of rows froze the window), and the
// selection is cleared in one change rather than following every removal.
void tst_MainWindow::removingAScatteredSelectionTakesRunsOfRowsAndChangesTheSelectionOnce()
{
    QFETCH(int, fileCount);
    QFETCH(QList<int>, selectedRows);
    QFETCH(int, current);
    QFETCH(int, removals);
    QFETCH(int, resets);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QList<SVGFile> files;
    // The files need not exist: the items are made from their URLs and set on the model directly,
    // not through an import.
    for (int i = 0; i < fileCount; ++i)
        files.append(quorvane::shell::FileIntake::makeFile(
            QUrl::fromLocalFile(QStringLiteral("/icons/%1.svg").arg(i))));
    window->model()->setFiles(files);
    QSet<QString> ids;
    QStringList kept;
    for (int i = 0; i < files.size(); ++i) {
        if (selectedRows.contains(i))
            ids.insert(files.at(i).id);
        else
            kept.append(files.at(i).fileName);
    }
    // NoUpdate moves the current row and leaves the selection alone, so the current row can lie
    // outside the selected ones.
    window->table()->selectionModel()->setCurrentIndex(window->model()->index(current, 0),
                                                       QItemSelectionModel::NoUpdate);
    window->setSelection(ids);
    QCOMPARE(window->selection(), ids);
    QString currentAfter;
    // Works out the expected current row on its own. This loop walks up from the current row,
    // starting with that row itself, and stops at the first that stays. With 5 current and 5
    // removed it finds 4.
    for (int i = current; i >= 0 && currentAfter.isEmpty(); --i) {
        if (!selectedRows.contains(i))
            currentAfter = files.at(i).fileName;
    }
    // Reached with an empty name only when nothing at or above the current row stays; then the
    // first row below that stays is taken. If every row goes, the name remains empty.
    for (int i = current + 1; i < files.size() && currentAfter.isEmpty(); ++i) {
        if (!selectedRows.contains(i))
            currentAfter = files.at(i).fileName;
    }

    // The spies come after the set-up, which resets the model and changes the selection itself, so
    // they count the removal alone.
    QSignalSpy removed(window->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(window->model(), &QAbstractItemModel::modelReset);
    QSignalSpy selectionChanged(window->table()->selectionModel(),
                                &QItemSelectionModel::selectionChanged);
    window->removeSelectedFiles();
    QCOMPARE(shownNames(window), kept);
    QCOMPARE(removed.size(), removals);
    QCOMPARE(reset.size(), resets);
    // One change for the whole removal, however many runs there were. Code that listens to the
    // selection then runs once, not once a run.
    QCOMPARE(selectionChanged.size(), 1);
    QVERIFY(window->selection().isEmpty());
    QVERIFY(!window->listActions()->removeButton()->isEnabled());
    const QModelIndex currentIndex = window->table()->selectionModel()->currentIndex();
    if (currentAfter.isEmpty()) {
        QVERIFY(kept.isEmpty() || !currentIndex.isValid() || currentIndex.row() < kept.size());
    } else {
        QVERIFY(currentIndex.isValid());
        QCOMPARE(window->files().at(currentIndex.row()).fileName, currentAfter);
    }
}

void tst_MainWindow::currentRowStaysOnItsFileThroughAReorderingDrop()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    addFiles(window, dir, {"a.svg", "b.svg", "c.svg", "d.svg"});
    const SVGFile c = window->files().at(2);
    window->table()->selectionModel()->setCurrentIndex(window->model()->index(2, 0),
                                                       QItemSelectionModel::NoUpdate);
    window->setSelection({c.id});
    // The row is dragged to the top: the list is set anew.
    window->intake()->insertDroppedFiles({c}, 0);
    QCOMPARE(shownNames(window), (QStringList{"c", "a", "b", "d"}));
    // The selection follows the file's id and not its row number: row 2, where c was, now holds b.
    QCOMPARE(window->selection(), QSet<QString>{c.id});
    const QModelIndex current = window->table()->selectionModel()->currentIndex();
    // Setting the list anew resets the model, and a reset clears the current index of a selection
    // model. A valid index here shows that the window put it back.
    QVERIFY(current.isValid());
    QCOMPARE(window->files().at(current.row()).id, c.id);
}

void tst_MainWindow::rowMenuRemoveAlsoDropsTheRowFromTheSelection()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    addFiles(window, dir, {"a.svg", "b.svg"});
    const SVGFile a = window->files().at(0);
    const SVGFile b = window->files().at(1);
    window->setSelection({a.id, b.id});

    // The caller owns the menu. Asked for directly with a row, it acts on that row alone: both
    // files are selected, yet Remove takes a and leaves b.
    std::unique_ptr<QMenu> menu(window->makeContextMenu(0));
    menu->actions().last()->trigger(); // "Remove"
    QCOMPARE(window->files(), QList<SVGFile>{b});
    QCOMPARE(window->selection(), QSet<QString>{b.id});

    // The file added again later is not shown selected.
    window->intake()->addFile(a.url);
    // The id is the path, so the file added again has the id it had before. An id left behind in
    // the selection would make the new row appear selected.
    QCOMPARE(window->selection(), QSet<QString>{b.id});
}

void tst_MainWindow::contextMenusOfRowsAndEmptyArea()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    addFiles(window, dir, {"a.svg"});
    std::unique_ptr<QMenu> rowMenu(window->makeContextMenu(0));
    QStringList texts;
    // A separator has no text of its own, so a dash marks it and its place in the menu is checked
    // too.
    for (QAction *action : rowMenu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(texts, (QStringList{"Show in File Manager", "-", "Remove"}));

    // Records the requests to show a file instead of starting a file manager, so it has to exist
    // before the action runs.
    platform::ui::RecordingFileRevealer revealer;
    rowMenu->actions().first()->trigger();
    QCOMPARE(revealer.requests(), QList<QList<QUrl>>{{window->files().first().url}});

    // Row -1 asks for the menu of the empty area below the rows.
    std::unique_ptr<QMenu> emptyMenu(window->makeContextMenu(-1));
    QCOMPARE(emptyMenu->actions().size(), 1);
    QCOMPARE(emptyMenu->actions().first()->text(), QStringLiteral("Add Files…"));
    emptyMenu->actions().first()->trigger();
    QTRY_VERIFY(window->fileImporter());
}

void tst_MainWindow::pathCellShowsHomeAsTildeAndRevealsOnItsButton()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QDir(QDir::homePath()).mkpath(QStringLiteral("Documents"));
    // QDir::homePath() is the home folder made for this run, so the first file lies inside the
    // home and the second, in a temporary folder, outside it. Only the first path may be
    // shortened.
    const QString inHome = QDir::homePath() + QStringLiteral("/Documents/home.svg");
    testsupport::writeFile(inHome, "<svg/>");
    QTemporaryDir dir;
    window->intake()->addFile(QUrl::fromLocalFile(inHome));
    addFiles(window, dir, {"outside.svg"});
    const QModelIndex first = window->model()->index(0, 1);
    QCOMPARE(first.data().toString(), QStringLiteral("~/Documents/home.svg"));
    QCOMPARE(window->model()->index(1, 1).data().toString(), dir.filePath("outside.svg"));

    platform::ui::RecordingFileRevealer revealer;
    QTableView *table = window->table();
    const QRect cell = table->visualRect(first);
    // The delegate learns the row under the pointer from the table's mouse events, so the test
    // moves the mouse there and waits for the row before it clicks.
    QTest::mouseMove(table->viewport(), cell.center());
    auto *delegate = qobject_cast<quorvane::shell::FilePathView *>(table->itemDelegateForColumn(1));
    QTRY_COMPARE(delegate->hoveredRow(), 0);
    // The button's place is worked out from the cell by the delegate's own function, so the click
    // still hits it if the cell changes size.
    const QPoint button = quorvane::shell::FilePathView::buttonRect(cell).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button);
    QCOMPARE(revealer.requests(), QList<QList<QUrl>>{{QUrl::fromLocalFile(inHome)}});
    // The click shows the file and leaves the list as it was.
    QCOMPARE(window->files().size(), 2);
}

void tst_MainWindow::optimizeDisabledCondition_data()
{
    QTest::addColumn<bool>("hasFiles");
    // Mode 1 is text, anything else is file mode.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("hasFolder");
    QTest::addColumn<bool>("disabled");
    // With no files the button is off whatever the profile says. With files, text mode needs
    // nothing more, while file mode needs somewhere to write: either overwriting or an output
    // folder.
    QTest::newRow("no files, text mode") << false << 1 << true << false << true;
    QTest::newRow("no files, file mode with folder") << false << 0 << false << true << true;
    QTest::newRow("text mode") << true << 1 << false << false << false;
    QTest::newRow("file mode, overwrite") << true << 0 << true << false << false;
    QTest::newRow("file mode, no overwrite, no folder") << true << 0 << false << false << true;
    QTest::newRow("file mode, no overwrite, a folder") << true << 0 << false << true << false;
}

void tst_MainWindow::optimizeDisabledCondition()
{
    QFETCH(bool, hasFiles);
    QFETCH(int, mode);
    QFETCH(bool, overwrite);
    QFETCH(bool, hasFolder);
    QFETCH(bool, disabled);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    if (hasFiles)
        addFiles(window, dir, {"a.svg"});
    Profile p = Profile::makeDefault();
    p.mode = mode == 1 ? OperationMode::Text : OperationMode::File;
    p.overwrite = overwrite;
    if (hasFolder)
        p.outputFolder = QUrl::fromLocalFile(dir.path());
    app.app->state()->profile().set(p);
    // The rule is checked by itself, then through the button. The second check fails if the
    // inspector does not follow a change of the file list or the profile.
    QCOMPARE(Inspector::isOptimizeDisabled(window->files(), p), disabled);
    QCOMPARE(window->inspector()->optimizeButton()->isEnabled(), !disabled);
}

void tst_MainWindow::editedFlagFollowsTheWorkingProfile_data()
{
    QTest::addColumn<QString>("workingId");
    QTest::addColumn<bool>("changeIt");
    QTest::addColumn<bool>("expectedEdited");
    QTest::addColumn<QString>("title");
    // A star after the name in the window's profile button marks unsaved changes.
    QTest::newRow("default profile edited")
        << "DefaultProfile" << true << true << "Default Profile*";
    // With changeIt false the test still makes the edit and then sets the first value again, so
    // the flag has to fall and not merely stay down.
    QTest::newRow("default profile edited back")
        << "DefaultProfile" << false << false << "Default Profile";
    QTest::newRow("saved profile edited") << "SAVED" << true << true << "Saved*";
    // The flag is up before: a profile found nowhere must leave it up.
    QTest::newRow("profile in no list leaves the flag alone")
        << "NOWHERE" << true << true << "Nowhere*";
}

void tst_MainWindow::editedFlagFollowsTheWorkingProfile()
{
    QFETCH(QString, workingId);
    QFETCH(bool, changeIt);
    QFETCH(bool, expectedEdited);
    QFETCH(QString, title);
    Profile saved = Profile::makeDefault();
    saved.id = QStringLiteral("SAVED");
    saved.name = QStringLiteral("Saved");
    // A saved profile that claims the default's identifier is never compared.
    Profile impostor = Profile::makeDefault();
    // The difference matters: if the default profile were compared with this entry, it would count
    // as edited even after the edit is undone.
    impostor.prettyPrint = true;
    Prefs::Keys::profiles().set({impostor, saved});
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    AppState *state = app.app->state();

    Profile start = workingId == QStringLiteral("SAVED") ? saved : Profile::makeDefault();
    if (workingId == QStringLiteral("NOWHERE")) {
        start.id = workingId;
        start.name = QStringLiteral("Nowhere");
        // The flag is raised by hand first. Were it down, the test could not tell "left alone"
        // from "set to false".
        state->profileEdited().set(true);
    }
    // The start value is set before the edit, so that the edit is a change to a profile already in
    // use.
    state->profile().set(start);
    Profile edited = start;
    edited.mode = OperationMode::Text;
    state->profile().set(edited);
    if (!changeIt)
        state->profile().set(start);
    QCOMPARE(state->profileEdited().get(), expectedEdited);
    QCOMPARE(window->profileMenuButton()->text(), title);
}

void tst_MainWindow::storedListChangeKeepsUnsavedEdits()
{
    Profile saved = Profile::makeDefault();
    saved.id = QStringLiteral("SAVED");
    saved.name = QStringLiteral("Saved");
    // A copy of the saved profile with another id and name, so the two can be told apart only by
    // those.
    Profile other = saved;
    other.id = QStringLiteral("OTHER");
    other.name = QStringLiteral("Other");
    Prefs::Keys::profiles().set({saved});
    shelltest::App app;
    AppState *state = app.app->state();
    state->profile().set(saved);
    Profile edited = saved;
    edited.prettyPrint = true;
    state->profile().set(edited);
    QVERIFY(state->profileEdited().get());

    // Another profile added in Settings: the edits stay.
    // Wait until the change has been delivered to observers (the state observes it first).
    Prefs::Pref<QList<Profile>> watcher(Prefs::Keys::profiles());
    int delivered = 0;
    const platform::Subscription watching =
        watcher.projectedValue().onChange([&delivered](const QList<Profile> &) { ++delivered; });
    Prefs::Keys::profiles().set({saved, other});
    QTRY_COMPARE(delivered, 1);
    // The delivery has been waited for, so edits that a changed list would overwrite would be gone
    // by now.
    QCOMPARE(state->profile().get(), edited);
    QVERIFY(state->profileEdited().get());

    // Unedited, the working profile follows its stored copy.
    state->profile().set(saved);
    QVERIFY(!state->profileEdited().get());
    Profile renamed = saved;
    renamed.name = QStringLiteral("Renamed");
    Prefs::Keys::profiles().set({renamed, other});
    // The renamed profile has the same id, and that is how the working profile finds its stored
    // copy. With no unsaved edits it takes over the new name.
    QTRY_COMPARE(state->profile().get(), renamed);

    // Its stored copy deleted: the working profile becomes the stored default profile.
    Prefs::Keys::profiles().set({other});
    // The list no longer holds that id, so there is nothing to follow. The working profile falls
    // back to the default, and the flag stays down because the two are equal.
    QTRY_COMPARE(state->profile().get(), Prefs::Keys::defaultProfile().get());
    QVERIFY(!state->profileEdited().get());
}

void tst_MainWindow::foundSvgoIsStoredOnlyWhenNoPathIsStored()
{
    // Clears the path init() stored, so that the window has to look for svgo.
    Prefs::Keys::svgoExecutablePath().set(QString());
    shelltest::App app;
    MainWindow *window = app.app->openMainWindow();
    QSignalSpy finished(window, &MainWindow::lookupFinished);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The lookup may have ended while the window was being exposed. QSignalSpy::wait() waits for a
    // further signal, so the count is checked first.
    QVERIFY(finished.count() > 0 || finished.wait(30000));
    // The signal tells whether svgo was found. The expectation follows the machine, so the test
    // holds with svgo installed and without it.
    QCOMPARE(finished.first().first().toBool(), !shelltest::installedSvgo().isEmpty());
    QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), shelltest::installedSvgo());

    // A path the user chose stays.
    Prefs::Keys::svgoExecutablePath().set(QStringLiteral("/opt/custom/svgo"));
    // A lookup's answer is handed over by hand after a path was stored, as when the user picks one
    // while the lookup still runs. It must not replace that choice.
    window->applySvgoLookup(QUrl::fromLocalFile(QStringLiteral("/usr/bin/svgo")));
    QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), QStringLiteral("/opt/custom/svgo"));
}

void tst_MainWindow::missingSvgoShowsTheSetupSheetThatTheUserMayClose_data()
{
    QTest::addColumn<bool>("escape"); // false: the sheet's close button (or Alt+F4)
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void tst_MainWindow::missingSvgoShowsTheSetupSheetThatTheUserMayClose()
{
    QFETCH(bool, escape);
    QTemporaryDir dir;
    // A login shell that knows no svgo, as zsh answers when it is missing.
    const QString shell = dir.filePath(QStringLiteral("zsh"));
    QVERIFY(testsupport::writeScript(shell, "echo \"svgo not found\"\nexit 1\n"));
    // The shell has to be set before the window opens, as the lookup starts with the window.
    Utilities::setLoginShellPath(shell);
    Prefs::Keys::svgoExecutablePath().set(QString());
    shelltest::App app;
    // The window asks this factory for the sheet's content, so it is set before a sheet can
    // appear.
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    MainWindow *window = app.app->openMainWindow();
    QSignalSpy finished(window, &MainWindow::lookupFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(window->isSetupPresented());
    QLabel *content = nullptr;
    // The sheet comes up through the event loop, so its content is looked for again and again. The
    // assignment inside the macro keeps the pointer for the lines below.
    QTRY_VERIFY((content = window->findChild<QLabel *>(QStringLiteral("setupSheet"))));
    // The sheet may be deleted as it closes. The QPointer then turns null, and the check below can
    // be made without touching a dead object.
    QPointer<platform::ui::Sheet> sheet = platform::ui::Sheet::enclosing(content);
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    // The sheet never traps the window.
    if (escape)
        QTest::keyClick(sheet, Qt::Key_Escape);
    else
        sheet->close();
    // The window must also notice that the sheet has closed: a flag left up would say that setup
    // still shows, and the command at the end could not prove anything.
    QTRY_VERIFY(!window->isSetupPresented());
    QVERIFY(!sheet || !sheet->isVisible());
    QVERIFY(!QApplication::activeModalWidget());

    // The command shows it again.
    app.app->state()->commandManager()->sendShowSetup();
    QVERIFY(window->isSetupPresented());
}

// While the setup sheet is up, the window manager's close button of the window closes the sheet,
// then the window.
void tst_MainWindow::closeButtonClosesTheSetupSheetAndTheWindow()
{
    shelltest::App app;
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    // The window is deleted when it closes, and the QPointer is how the test sees that.
    QPointer<MainWindow> window = app.openMainWindow();
    QVERIFY(window);
    window->presentSetup();
    QLabel *content = nullptr;
    QTRY_VERIFY((content = window->findChild<QLabel *>(QStringLiteral("setupSheet"))));
    QPointer<platform::ui::Sheet> sheet = platform::ui::Sheet::enclosing(content);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // The sheet is modal and so blocks input to the window beneath. This is the state in which the
    // close button has to work.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(sheet.data()));

    // The close request enters where a platform plugin would put it, so it passes Qt's check for
    // windows blocked by a modal one. A call to close() on the window would go round that check.
    // The flush delivers the queued event.
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
    QWindowSystemInterface::flushWindowSystemEvents();
    QTRY_VERIFY(window.isNull());
    QVERIFY(sheet.isNull());
    QVERIFY(!QApplication::activeModalWidget());
    // The application must drop the window from its own list too, not just delete it.
    QVERIFY(app.windows(quorvane::shell::Application::mainWindowId()).isEmpty());
}

// Each window's close button answers for its own sheet, whichever sheet showed last: with two
// windows under sheets, the first one's close button did nothing, since the sheet shown last was
// not its own.
void tst_MainWindow::closeButtonClosesItsOwnWindowWhileAnotherHasASheetToo()
{
    shelltest::App app;
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    QPointer<MainWindow> first = app.openMainWindow();
    QPointer<MainWindow> second = app.openMainWindow();
    QVERIFY(first && second);
    // Looks only below the window given, and returns null until that window has a sheet, so it can
    // be polled.
    const auto sheetOf = [](MainWindow *window) -> platform::ui::Sheet * {
        auto *content = window->findChild<QLabel *>(QStringLiteral("setupSheet"));
        return content ? platform::ui::Sheet::enclosing(content) : nullptr;
    };
    first->presentSetup();
    QTRY_VERIFY(sheetOf(first) && sheetOf(first)->isVisible());
    QPointer<platform::ui::Sheet> firstSheet = sheetOf(first);
    QVERIFY(QTest::qWaitForWindowExposed(firstSheet));
    // The second sheet is shown after the first, so the one shown last belongs to the window that
    // is not closed first.
    second->presentSetup();
    QTRY_VERIFY(sheetOf(second) && sheetOf(second)->isVisible());
    QPointer<platform::ui::Sheet> secondSheet = sheetOf(second);
    QVERIFY(QTest::qWaitForWindowExposed(secondSheet));

    QWindowSystemInterface::handleCloseEvent(first->windowHandle());
    QWindowSystemInterface::flushWindowSystemEvents();
    QTRY_VERIFY(first.isNull());
    QVERIFY(firstSheet.isNull());
    // The other window and its sheet stay as they were.
    QVERIFY(second);
    QVERIFY(secondSheet && secondSheet->isVisible());
    // Exactly one main window is left, so the close request did not reach the second.
    QCOMPARE(app.windows(quorvane::shell::Application::mainWindowId()).size(), 1);

    QWindowSystemInterface::handleCloseEvent(second->windowHandle());
    QWindowSystemInterface::flushWindowSystemEvents();
    QTRY_VERIFY(second.isNull());
    QVERIFY(secondSheet.isNull());
}

void tst_MainWindow::setupSheetAtStartUpNeedsAProgramThatAnswersAsSvgo_data()
{
    QTest::addColumn<QString>("shellFinds");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("sheetShown");
    QTest::addColumn<QString>("storedAfter");

    // "svgo": the real svgo; "exits0": a program that ends with status 0 and prints nothing;
    // "svgo+blank": the real svgo's path with a trailing blank; "": nothing.
    QTest::newRow("shell finds svgo, nothing stored") << "svgo"
                                                      << "" << false << "svgo";
    // The shell finds nothing, yet no sheet appears: a stored program that answers as svgo is
    // enough by itself.
    QTest::newRow("nothing found, svgo stored") << ""
                                                << "svgo" << false << "svgo";
    // Ending with status 0 is not enough, as the program prints nothing that svgo would. The path
    // stays stored all the same.
    QTest::newRow("nothing found, a program that exits 0 stored") << ""
                                                                  << "exits0" << true << "exits0";
    // The blank is not trimmed off: the path with it names no program, so the check fails and the
    // sheet shows. The stored text is left as it was.
    QTest::newRow("nothing found, svgo stored with a trailing blank")
        << ""
        << "svgo+blank" << true << "svgo+blank";
    QTest::newRow("nothing found, nothing stored") << ""
                                                   << "" << true << "";
    // The shell's good answer does not replace the path that is already stored, even though that
    // one fails its check.
    QTest::newRow("shell finds svgo, a program that exits 0 stored")
        << "svgo"
        << "exits0" << true << "exits0";
    // What the shell finds is checked too. This program fails, so it is not stored and the sheet
    // shows.
    QTest::newRow("shell finds a program named svgo that exits 0, nothing stored")
        << "exits0"
        << "" << true << "";
}

void tst_MainWindow::setupSheetAtStartUpNeedsAProgramThatAnswersAsSvgo()
{
    QFETCH(QString, shellFinds);
    QFETCH(QString, stored);
    QFETCH(bool, sheetShown);
    QFETCH(QString, storedAfter);
    if (shelltest::installedSvgo().isEmpty())
        QSKIP("svgo is not installed (scripts/setup-svgo.sh installs it)");

    QTemporaryDir dir;
    const QString exits0 = dir.filePath(QStringLiteral("bin/svgo"));
    QVERIFY(testsupport::writeScript(exits0, "exit 0\n"));
    // Turns the table's words into paths that are known only now. An unknown word or an empty one
    // gives an empty path, which stands for nothing stored.
    const auto pathOf = [&](const QString &kind) {
        if (kind == u"svgo")
            return shelltest::installedSvgo();
        if (kind == u"svgo+blank")
            return shelltest::installedSvgo() + u' ';
        if (kind == u"exits0")
            return exits0;
        return QString();
    };
    // The login shell answers as zsh does, with or without an svgo.
    const QString shell = dir.filePath(QStringLiteral("zsh"));
    // A hit is a line "svgo is" followed by the path; a miss is "svgo not found" with status 1.
    const QByteArray answer = shellFinds.isEmpty()
                                  ? QByteArray("echo \"svgo not found\"\nexit 1\n")
                                  : "echo \"svgo is " + pathOf(shellFinds).toUtf8() + "\"\n";
    QVERIFY(testsupport::writeScript(shell, answer));
    Utilities::setLoginShellPath(shell);
    Prefs::Keys::svgoExecutablePath().set(pathOf(stored));

    shelltest::App app;
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    MainWindow *window = app.app->openMainWindow();
    QSignalSpy finished(window, &MainWindow::lookupFinished);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // lookupFinished may already have come while the window was being exposed, so an earlier
    // signal counts as well as a new one.
    QVERIFY(finished.count() > 0 || finished.wait(30000));
    QCOMPARE(window->isSetupPresented(), sheetShown);
    QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), pathOf(storedAfter));
}

void tst_MainWindow::startUpCheckOfTheStoredSvgoNeverBlocksTheWindow()
{
    // A stored svgo that answers only once the test lets it: were it run on the GUI thread, the
    // test could not let it, and it would give up without answering.
    if (shelltest::installedSvgo().isEmpty())
        QSKIP("svgo is not installed");
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString svgo = dir.filePath(QStringLiteral("bin/svgo"));
    // The script makes the file `started`, then looks for `go` up to 100 times, 0.1 seconds apart,
    // so for about ten seconds. Without `go` it ends with status 1; with it, exec hands over to
    // the installed svgo with the same arguments, which then answers the check.
    QVERIFY(
        testsupport::writeScript(svgo, "touch '" + started.toUtf8() +
                                           "'\n"
                                           "i=0\n"
                                           "while [ ! -e '" +
                                           go.toUtf8() +
                                           "' ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                                           "[ -e '" +
                                           go.toUtf8() +
                                           "' ] || exit 1\n"
                                           "exec '" +
                                           shelltest::installedSvgo().toUtf8() + "' \"$@\"\n"));
    const QString shell = dir.filePath(QStringLiteral("zsh"));
    // The shell finds nothing, so whether the sheet shows depends on the stored program alone.
    QVERIFY(testsupport::writeScript(shell, "echo \"svgo not found\"\nexit 1\n"));
    Utilities::setLoginShellPath(shell);
    Prefs::Keys::svgoExecutablePath().set(svgo);

    shelltest::App app;
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    MainWindow *window = app.app->openMainWindow();
    QSignalSpy finished(window, &MainWindow::lookupFinished);
    // Once this file exists the check is running and held up. That the test gets here with no
    // result reported shows that the window did not wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 20000);
    QCOMPARE(finished.count(), 0);
    // An unfinished check must not count as a failed one, or the sheet would flash up at every
    // start with a slow svgo.
    QVERIFY(!window->isSetupPresented());
    QVERIFY(testsupport::writeFile(go, {}));
    QVERIFY(finished.wait(30000));
    QVERIFY(!window->isSetupPresented());
}

void tst_MainWindow::slowLoginShellNeverFreezesTheWindow()
{
    const QString svgo = shelltest::installedSvgo();
    if (svgo.isEmpty())
        QSKIP("svgo is not installed");
    // Nothing stored: the window asks the login shell, which answers only when the test lets it.
    Prefs::Keys::svgoExecutablePath().reset();
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    const QString release = dir.filePath(QStringLiteral("release"));
    const QString shell = dir.filePath(QStringLiteral("zsh"));
    // The script writes its own process id to `started`, then waits until `release` exists before
    // it answers. The test thus decides when the lookup ends and can ask whether the shell still
    // runs.
    QVERIFY(testsupport::writeScript(
        shell, "echo $$ > '" + started.toUtf8() + "'\n" + "while [ ! -e '" + release.toUtf8() +
                   "' ]; do sleep 0.02; done\n" + "echo \"svgo is " + svgo.toUtf8() + "\"\n"));
    Utilities::setLoginShellPath(shell);
    shelltest::App app;
    MainWindow *window = app.app->openMainWindow();
    QSignalSpy finished(window, &MainWindow::lookupFinished);

    // The event loop keeps turning while the shell runs: a lookup on the GUI thread would hold
    // it until the shell ends, which it does only when it is released, or killed at the bound.
    int ticks = 0;
    // The timer fires only while the GUI thread's event loop turns, so its count measures whether
    // the window could react.
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start();
    // Waits for text and not just for the file: the shell creates the file before echo writes into
    // it, and an empty file would give process id 0.
    QTRY_VERIFY_WITH_TIMEOUT(!testsupport::readAll(started).trimmed().isEmpty(), 30000);
    const pid_t shellId = testsupport::readAll(started).trimmed().toInt();
    QVERIFY(shellId > 0);
    const int ticksWhenStarted = ticks;
    // Five more ticks have to come after the shell is known to run; those counted before it
    // started would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksWhenStarted + 5, 30000);
    // Signal 0 sends nothing and only tells whether the process exists. The shell still alive and
    // no result yet mean that the ticks came during the lookup, not after it.
    QVERIFY2(::kill(shellId, 0) == 0 && finished.isEmpty(),
             "the window waited for the lookup to end");
    // Nothing is stored before the answer has come and been checked.
    QVERIFY(Prefs::Keys::svgoExecutablePath().get().isEmpty());

    // Released, the shell's answer is checked and stored.
    QVERIFY(testsupport::writeFile(release, QByteArray()));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(Prefs::Keys::svgoExecutablePath().get(), svgo);
}

void tst_MainWindow::twoWindowsShareTheProfileButNotTheirFilesOrImporters()
{
    shelltest::App app;
    MainWindow *first = app.openMainWindow();
    MainWindow *second = app.openMainWindow();
    QVERIFY(first && second && first != second);
    QTemporaryDir dir;
    addFiles(first, dir, {"a.svg"});
    addFiles(second, dir, {"b.svg", "c.svg"});
    QCOMPARE(shownNames(first), QStringList{"a"});
    QCOMPARE(shownNames(second), (QStringList{"b", "c"}));

    // One working profile: an edit in one inspector shows in the other.
    first->inspector()->editor()->modePicker()->segment(1)->click();
    // The click was in the first window. The second one's picker follows because both show the one
    // working profile held by the application's state.
    QCOMPARE(second->inspector()->editor()->modePicker()->currentIndex(), 1);
    QCOMPARE(app.app->state()->profile().get().mode, OperationMode::Text);

    // "Add Files…" (Ctrl+O) opens one importer, in the window it was given to.
    second->activateWindow();
    // A shortcut goes to the active window, so the key must wait until the second window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(second));
    QTest::keyClick(second, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(second->fileImporter());
    QVERIFY(!first->fileImporter());
    QTest::keyClick(second, Qt::Key_O, Qt::ControlModifier);
    // The importer is still open, so the second Ctrl+O must not add another dialog.
    QCOMPARE(second->findChildren<QFileDialog *>().size(), 1);
}

void tst_MainWindow::toggleInspectorHidesAndShowsTheColumn()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QVERIFY(window->isInspectorPresented());
    window->toggleInspectorAction()->trigger();
    QVERIFY(!window->isInspectorPresented());
    // The flag alone would not show that the column has left the screen, so the widget is asked as
    // well.
    QVERIFY(!window->inspector()->isVisible());
    window->toggleInspectorAction()->trigger();
    QVERIFY(window->inspector()->isVisible());
}

void tst_MainWindow::fileTableIsFoundByIntrospection()
{
    using namespace introspection;
    shelltest::App app;
    MainWindow *window = app.app->openMainWindow();
    QList<QTableView *> found;
    // The request is made before the window is exposed, so matches arrive later through the
    // callback. It collects what it is given, and each entry is then compared with the window's
    // table.
    auto *modified = introspect(window->filePane(), TableType(), {qt(from(TableType::qt6_4()))},
                                [&found](QTableView *table) { found.append(table); });
    QVERIFY(modified);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!found.isEmpty());
    for (QTableView *table : found)
        QCOMPARE(table, window->table());
}

void tst_MainWindow::tabReachesEveryControlWithAnAccessibleName()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    // Without a file the Optimize button would be disabled, and Tab passes over disabled controls.
    addFiles(window, dir, {"a.svg"});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->table()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window->table());

    // The bound of 40 keeps the test from looping for ever should the focus not come round; it has
    // to stay above the number of stops.
    const QList<QWidget *> visited = tabChainFromFocus(40);
    const QList<QWidget *> expected = {
        window->table(),
        window->listActions()->addButton(),
        window->inspector()->editor()->modePicker()->segment(0),
        window->inspector()->editor()->overwriteToggle(),
        window->inspector()->editor()->configurationChooseButton(),
        window->inspector()->optimizeButton()->control(),
    };
    // Only presence is checked, not the order, so moving a control within the form does not break
    // the test.
    for (QWidget *widget : expected)
        QVERIFY2(visited.contains(widget), widget->metaObject()->className());
    // Everything Tab reaches says what it is.
    for (QWidget *widget : visited) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), widget->metaObject()->className());
    }
}

void tst_MainWindow::tabStopsOnlyAtTheChosenSegmentAfterAProfileSwitch()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    addFiles(window, dir, {"a.svg"});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Another profile chooses other segments than the one shown first.
    Profile p = everySectionShown();
    // The profile is set while the window is open, so the pickers have to move their tab stop with
    // the choice and not just start with the right one.
    app.app->state()->profile().set(p);
    quorvane::shell::ProfileEditor *editor = window->inspector()->editor();
    QCOMPARE(editor->modePicker()->currentIndex(), 1);
    window->table()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window->table());
    // More sections show than with the default profile, so the bound is higher than in the test
    // before.
    const QList<QWidget *> visited = tabChainFromFocus(60);
    for (quorvane::shell::SegmentedPicker *picker :
         {editor->modePicker(), editor->indentationStylePicker()}) {
        for (int i = 0; i < picker->count(); ++i) {
            const bool chosen = i == picker->currentIndex();
            // Works both ways: the chosen segment must be among the stops and every other one must
            // not. A picker is one stop for Tab, however many segments it has.
            QVERIFY2(
                visited.contains(picker->segment(i)) == chosen,
                qPrintable(QStringLiteral("%1, segment %2").arg(picker->accessibleName()).arg(i)));
        }
    }
}

void tst_MainWindow::readersFindEveryControlNamed()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    addFiles(window, dir, {"a.svg", "b.svg"});
    Profile p = everySectionShown();
    // With a configuration file set, the label that names the file and its controls have something
    // to show.
    p.svgoConfigFile = QUrl::fromLocalFile(make(dir, "svgo.config.js"));
    app.app->state()->profile().set(p);
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Quorvane"));
    // The list of unnamed controls doubles as the failure message, so a failure says which ones
    // they are.
    QVERIFY2(accessibletree::unnamedControls(window).isEmpty(),
             qPrintable(accessibletree::unnamedControls(window).join(QStringLiteral("; "))));
    QAccessibleInterface *divider =
        accessibletree::find(window, QStringLiteral("Inspector Divider"));
    QVERIFY(divider);
    QCOMPARE(divider->role(), QAccessible::Separator);
    // The configuration file is read as shown, and said what it is.
    QAccessibleInterface *configuration =
        QAccessible::queryAccessibleInterface(window->inspector()->editor()->configurationLabel());
    // The name is the path as it is shown, the description says what the path is for. A reader
    // that gave the path alone would leave the user guessing.
    QCOMPARE(configuration->text(QAccessible::Name), Utilities::abbreviatedPath(*p.svgoConfigFile));
    QCOMPARE(configuration->text(QAccessible::Description), QStringLiteral("SVGO Configuration"));
}

void tst_MainWindow::menuButtonsOpenTheirMenusThroughTheirActions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("firstItem");
    QTest::newRow("toolbar profile button") << "profile"
                                            << "Default Profile";
    QTest::newRow("More Options") << "more options"
                                  << "Show in File Manager";
}

void tst_MainWindow::menuButtonsOpenTheirMenusThroughTheirActions()
{
    QFETCH(QString, button);
    QFETCH(QString, firstItem);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    Profile p = Profile::makeDefault();
    // The More Options button belongs to a chosen configuration file, so one has to be set before
    // the button can show.
    p.svgoConfigFile = QUrl::fromLocalFile(make(dir, "svgo.config.js"));
    // The stored default and the working profile are made equal, so the working profile has no
    // unsaved edits.
    Prefs::Keys::defaultProfile().set(p);
    app.app->state()->profile().set(p);
    QToolButton *target = button == QLatin1String("profile")
                              ? window->profileMenuButton()
                              : window->inspector()->editor()->configurationMenuButton();
    QTRY_VERIFY(target->isVisible());
    QAccessibleActionInterface *actions =
        QAccessible::queryAccessibleInterface(target)->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    QString shown;
    // QToolButton::showMenu() returns only when its menu has closed, so the menu has to be read
    // and closed from inside. The connection is made before the action runs.
    connect(target->menu(), &QMenu::aboutToShow, this, [&] {
        // aboutToShow comes before the menu is on the screen. The zero timer puts the reading off
        // until the menu's own event loop turns.
        QTimer::singleShot(0, target->menu(), [&] {
            QMenu *menu = target->menu();
            for (QAction *action : menu->actions()) {
                // A separator or an item without text is not what the user sees first, so it is
                // passed over.
                if (!action->isSeparator() && !action->text().isEmpty()) {
                    shown = action->text();
                    break;
                }
            }
            menu->close();
        });
    });
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_COMPARE(shown, firstItem);
}

void tst_MainWindow::shiftF10OpensTheMenuOfTheSelection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("current");
    // The row the menu must appear beside; -1 when the menu is not about a row.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("firstItem");
    QTest::addColumn<QList<int>>("removed");
    QTest::newRow("current row, selected")
        << QList<int>{30} << 30 << 30 << QStringLiteral("Show in File Manager") << QList<int>{30};
    // With no current row to go by, the menu has to find the selected row itself.
    QTest::newRow("a selected row, no current row")
        << QList<int>{35} << -1 << 35 << QStringLiteral("Show in File Manager") << QList<int>{35};
    // The selection decides, not the current row: file 12 is removed and 33 stays.
    QTest::newRow("a selected row, the current row elsewhere")
        << QList<int>{12} << 33 << 12 << QStringLiteral("Show in File Manager") << QList<int>{12};
    // Both rows are removed though they lie far apart. The menu opens beside 38, the current one
    // of the two.
    QTest::newRow("two selected rows, one current")
        << QList<int>{3, 38} << 38 << 38 << QStringLiteral("Show in File Manager")
        << QList<int>{3, 38};
    QTest::newRow("nothing selected, no current row")
        << QList<int>{} << -1 << -1 << QStringLiteral("Add Files…") << QList<int>{};
    // A click on empty space clears the selection but leaves a current row behind.
    QTest::newRow("nothing selected, a current row")
        << QList<int>{} << 20 << -1 << QStringLiteral("Add Files…") << QList<int>{};
}

// The keyboard's menu acts on what the user chose, not on whatever row sits under a place
// measured in the wrong coordinates.
void tst_MainWindow::shiftF10OpensTheMenuOfTheSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, current);
    QFETCH(int, anchor);
    QFETCH(QString, firstItem);
    QFETCH(QList<int>, removed);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QList<SVGFile> files;
    // Forty rows, so that a place measured in the wrong coordinates would land on another row. The
    // numbers are padded to two digits: row 3 is /icons/03.svg.
    for (int i = 0; i < 40; ++i)
        files.append(quorvane::shell::FileIntake::makeFile(
            QUrl::fromLocalFile(QStringLiteral("/icons/%1.svg").arg(i, 2, 10, QLatin1Char('0')))));
    window->model()->setFiles(files);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTableView *table = window->table();
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table));
    // Focus makes the first row current: set the current row the case asks for.
    if (current < 0)
        table->selectionModel()->clearCurrentIndex();
    else
        table->selectionModel()->setCurrentIndex(window->model()->index(current, 0),
                                                 QItemSelectionModel::NoUpdate);
    QSet<QString> ids;
    for (int row : selected)
        ids.insert(files.at(row).id);
    // The selection is set after the current row, and moving that row with NoUpdate does not
    // select it, so the two stay as the case names them.
    window->setSelection(ids);

    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = openMenuStartingWith(firstItem)));
    if (anchor >= 0) {
        // Beside the row it is about, which shows.
        const QRect cell = table->visualRect(window->model()->index(anchor, 0));
        // The row must have been brought into view if it was not; a menu beside a row nobody can
        // see would not tell what it is about.
        QVERIFY(table->viewport()->rect().intersects(cell));
        const QRect row(table->viewport()->mapToGlobal(cell.topLeft()), cell.size());
        // The menu may open below the row or, for lack of room, above it. For a row from 200 to
        // 229 and a menu 80 high, its top may be at most 229 and its bottom at least 120.
        QVERIFY2(menu->geometry().top() <= row.bottom() &&
                     menu->geometry().bottom() >= row.top() - menu->height(),
                 qPrintable(QStringLiteral("menu at %1, row at %2")
                                .arg(menu->geometry().top())
                                .arg(row.top())));
    }
    // The empty area's menu has no "Remove", so it is closed unused and the list must be whole.
    if (removed.isEmpty()) {
        menu->close();
        QCOMPARE(window->files().size(), files.size());
        return;
    }
    // "Remove" is the last item of the rows' menu. It must take every row the case names.
    menu->actions().last()->trigger();
    menu->close();
    QStringList kept;
    for (int i = 0; i < files.size(); ++i) {
        if (!removed.contains(i))
            kept.append(files.at(i).fileName);
    }
    QCOMPARE(shownNames(window), kept);
}

void tst_MainWindow::rightClickActsOnTheSelection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("clicked");
    // The item chosen after the third opening of the menu; the two openings before it only compare
    // the items.
    QTest::addColumn<QString>("action");
    // The rows the menu acts on, and those selected once it is up.
    QTest::addColumn<QList<int>>("actedOn");
    const QString remove = QStringLiteral("Remove");
    const QString reveal = QStringLiteral("Show in File Manager");
    QTest::newRow("a selected row of three: Remove")
        << QList<int>{1, 2, 3} << 2 << remove << QList<int>{1, 2, 3};
    QTest::newRow("a selected row of three: Show in File Manager")
        << QList<int>{1, 2, 3} << 3 << reveal << QList<int>{1, 2, 3};
    QTest::newRow("a selected row among scattered ones")
        << QList<int>{0, 4, 6} << 4 << remove << QList<int>{0, 4, 6};
    // Row 5 lies outside the selection, so it replaces the selection, and rows 1 to 3 are left
    // alone.
    QTest::newRow("an unselected row beside three selected: it alone")
        << QList<int>{1, 2, 3} << 5 << remove << QList<int>{5};
    QTest::newRow("an unselected row beside three selected: Show in File Manager")
        << QList<int>{1, 2, 3} << 0 << reveal << QList<int>{0};
    QTest::newRow("the only selected row") << QList<int>{2} << 2 << remove << QList<int>{2};
    QTest::newRow("a row, nothing selected") << QList<int>{} << 4 << remove << QList<int>{4};
}

// As in a file manager: a right-click on a selected row acts on the whole selection, which stays;
// one on another row selects that row first. The keyboard's menu then acts on the same rows.
void tst_MainWindow::rightClickActsOnTheSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, clicked);
    QFETCH(QString, action);
    QFETCH(QList<int>, actedOn);
    // Put in place before any menu opens, so that no real file manager is asked.
    platform::ui::RecordingFileRevealer revealer;
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QList<SVGFile> files;
    for (int i = 0; i < 8; ++i)
        files.append(quorvane::shell::FileIntake::makeFile(
            QUrl::fromLocalFile(QStringLiteral("/icons/%1.svg").arg(i))));
    window->model()->setFiles(files);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTableView *table = window->table();
    table->setFocus();
    QSet<QString> ids;
    for (int row : selected)
        ids.insert(files.at(row).id);
    window->setSelection(ids);
    QSet<QString> actedOnIds;
    QList<QUrl> actedOnUrls;
    QStringList kept;
    // Splits the files into those the menu should act on and those that should stay, in the order
    // of the list.
    for (int i = 0; i < files.size(); ++i) {
        if (actedOn.contains(i)) {
            actedOnIds.insert(files.at(i).id);
            actedOnUrls.append(files.at(i).url);
        } else {
            kept.append(files.at(i).fileName);
        }
    }

    const QRect cell = table->visualRect(window->model()->index(clicked, 0));
    rightClick(table->viewport(), cell.center());
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = openMenuStartingWith(QStringLiteral("Show in File Manager"))));
    // Checked while the menu is up: the click itself has already settled which rows are selected.
    QCOMPARE(window->selection(), actedOnIds);
    QStringList items;
    for (QAction *item : menu->actions())
        items << item->text();
    menu->close();
    // The old menu has to be gone, or the next search would find it again and take it for the
    // keyboard's.
    QTRY_VERIFY(!openMenuStartingWith(QStringLiteral("Show in File Manager")));

    // The keyboard's menu, in the same state, is the same menu.
    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY((menu = openMenuStartingWith(QStringLiteral("Show in File Manager"))));
    QStringList keyboardItems;
    for (QAction *item : menu->actions())
        keyboardItems << item->text();
    QCOMPARE(keyboardItems, items);
    menu->close();
    QTRY_VERIFY(!openMenuStartingWith(QStringLiteral("Show in File Manager")));

    // The clicked row is selected by now, even where it was not at first, so this click must keep
    // the selection and offer the same rows.
    rightClick(table->viewport(), cell.center());
    QTRY_VERIFY((menu = openMenuStartingWith(QStringLiteral("Show in File Manager"))));
    QAction *chosen = nullptr;
    for (QAction *item : menu->actions()) {
        // The item is found by its text, so the test does not depend on its place in the menu.
        if (item->text() == action)
            chosen = item;
    }
    QVERIFY(chosen);
    chosen->trigger();
    menu->close();
    if (action == QLatin1String("Remove")) {
        QCOMPARE(shownNames(window), kept);
        QVERIFY(window->selection().isEmpty());
    } else {
        // One request for all the files, not one for each, so the file manager is asked once.
        QCOMPARE(revealer.requests().size(), 1);
        // Compared as sets: which files are shown matters, not their order.
        QCOMPARE(
            QSet<QUrl>(revealer.requests().first().cbegin(), revealer.requests().first().cend()),
            QSet<QUrl>(actedOnUrls.cbegin(), actedOnUrls.cend()));
        QCOMPARE(window->selection(), actedOnIds);
    }
}

void tst_MainWindow::importerOpensInTheFolderLastUsed_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("went to the folder, then chose the file") << false;
    // The dialog still shows the home folder: what counts is where the file is.
    QTest::newRow("typed the file's whole path") << true;
}

void tst_MainWindow::importerOpensInTheFolderLastUsed()
{
    QFETCH(bool, typed);
    // The folder is remembered for the whole process. Forgetting it first makes the home folder
    // the expected start; forgetting it at the end keeps it from the tests that follow.
    platform::ui::RecentFolder::forget();
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    window->presentFileImporter();
    QFileDialog *importer = nullptr;
    QTRY_VERIFY((importer = window->fileImporter()));
    QCOMPARE(importer->directory().absolutePath(), QDir::homePath());

    QTemporaryDir dir;
    const QString chosen = make(dir, "logo.svg");
    if (typed) {
        auto *name = importer->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // Typing a whole path does not move the dialog to that folder, so the folder has to be
        // taken from the file chosen and not from the dialog.
        name->setText(chosen);
    } else {
        importer->setDirectory(dir.path());
        importer->selectFile(chosen);
    }
    // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
    // call is virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(importer)->accept();
    QTRY_COMPARE(shownNames(window), QStringList{"logo"});
    // The first importer must be gone, or the pointer read next could be the old dialog.
    QTRY_VERIFY(!window->fileImporter());

    window->presentFileImporter();
    QTRY_VERIFY((importer = window->fileImporter()));
    // The temporary folder may be reached through a symbolic link, so both sides are resolved
    // before they are compared.
    QCOMPARE(QFileInfo(importer->directory().absolutePath()).canonicalFilePath(),
             QFileInfo(dir.path()).canonicalFilePath());
    importer->reject();
    platform::ui::RecentFolder::forget();
}

void tst_MainWindow::showInFileManagerSaysSoWhenNothingShowsTheFile()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    // A legal name that reads as markup: the alert shows it as it is.
    const QString name = QStringLiteral("<a href=https:evil.example>logo.svg");
    addFiles(window, dir, {name});
    // Answers every request with a failure, which is what makes the window show its alert.
    platform::ui::RecordingFileRevealer revealer(platform::ui::RevealResult::Failed);
    std::unique_ptr<QMenu> menu(window->makeContextMenu(0));
    menu->actions().first()->trigger();
    QCOMPARE(revealer.requests().size(), 1);
    QMessageBox *alert = nullptr;
    QTRY_VERIFY((alert = window->findChild<QMessageBox *>()));
    QString shown;
    // The alert may spread its text over several labels, so they are joined. Each is taken as it
    // renders: had the name been read as markup, its tag would be missing here.
    for (const QLabel *label : alert->findChildren<QLabel *>())
        shown += renderedText(label) + u'\n';
    QVERIFY2(shown.contains(name), qPrintable(shown));
    const QPointer<QMessageBox> closing(alert);
    alert->close();
    // Waits until the alert is deleted and not just hidden, since the search at the end would find
    // a hidden one too.
    QTRY_VERIFY(!closing);

    // When the file manager shows it, nothing more is said.
    platform::ui::RecordingFileRevealer answering;
    menu.reset(window->makeContextMenu(0));
    menu->actions().first()->trigger();
    // An alert would come up through the event loop, so it gets a chance to appear before its
    // absence is checked.
    QCoreApplication::processEvents();
    QVERIFY(!window->findChild<QMessageBox *>());
}

// The window's usual size is wider than the test screen (800×600): it opens within the screen's
// room, not cut off at its edges.
void tst_MainWindow::outsideTextShowsAsPlainTextEverywhere_data()
{
    // Legal names: markup, but no slash.
    QTest::addColumn<QString>("name");
    QTest::newRow("a link") << QStringLiteral("<a href=https:evil.example>Click here to fix.svg");
    QTest::newRow("a heading") << QStringLiteral("<h1>big.svg");
    // Read as markup, the entity would decode to a single ampersand and the name would change.
    QTest::newRow("an entity") << QStringLiteral("&amp;.svg");
    QTest::newRow("an escaped tag") << QStringLiteral("&lt;b&gt; bold.svg");
    // The ampersand is a trap of its own: menus and buttons take it for a shortcut mark and drop
    // it, unless it is doubled.
    QTest::newRow("an ampersand and bold") << QStringLiteral("R&D <b>icons.svg");
    QTest::newRow("right to left") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD <i>x.svg");
    QTest::newRow("an emoji family")
        << QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467 <u>family.svg");
}

// File names, paths, svgo's words and profile names are shown as they are wherever they show:
// never taken for markup (tags vanish, entities decode, a link opens), never a shortcut mark.
void tst_MainWindow::outsideTextShowsAsPlainTextEverywhere()
{
    QFETCH(QString, name);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTemporaryDir dir;
    const QString path = make(dir, name);
    window->intake()->addFile(QUrl::fromLocalFile(path));
    QTRY_COMPARE(window->files().size(), 1);
    const QString shownPath = Utilities::trimmedPath(window->files().first().url);

    // The file table: the name's and the path's tooltips.
    QTableView *table = window->table();
    // Both columns give the same tooltip, the file's path as trimmedPath() returns it.
    for (int column : {0, 1}) {
        const QRect cell = table->visualRect(window->model()->index(0, column));
        askForToolTip(table->viewport(), cell.topLeft() + QPoint(8, cell.height() / 2));
        QTRY_VERIFY(QToolTip::isVisible());
        // The tooltip is compared as rendered, so a name whose tags vanish or whose entities
        // decode does not match.
        QCOMPARE(shownToolTip(), shownPath);
    }
    QToolTip::hideText();

    // The failure label under Optimize, with what svgo said.
    OptimizationResult problems;
    OptimizationFailure failure;
    failure.kind = OptimizationFailure::Kind::ExitStatus;
    failure.exitStatus = 1;
    failure.paths = {path};
    failure.detail = name;
    problems.failures.append(failure);
    Inspector *inspector = window->inspector();
    // The result is made by hand and passed to the inspector, so svgo does not have to run and
    // fail.
    inspector->showRunProblems(problems, 2);
    // The rendered text equals the raw text only if the label takes none of it for markup.
    QCOMPARE(renderedText(inspector->errorLabel()), inspector->errorLabel()->text());
    // The label may shorten a long message, and the name can then be cut; an ellipsis in the text
    // accounts for that.
    QVERIFY2(inspector->errorLabel()->text().contains(name) ||
                 inspector->errorLabel()->text().contains(u'\u2026'),
             qPrintable(inspector->errorLabel()->text()));

    // The elided output folder and its tooltip.
    const QString folder = dir.filePath(name + QStringLiteral(" folder"));
    QVERIFY(QDir().mkpath(folder));
    Profile p = Profile::makeDefault();
    p.overwrite = false;
    p.outputFolder = QUrl::fromLocalFile(folder);
    // A saved profile named by the same outside text.
    p.id = QStringLiteral("5C0D1A52-7A3B-4E0C-9B1E-0000000000A1");
    p.name = name;
    // The profile is stored and then made the working one, so its name shows both in the profile
    // menu and on the menu's button.
    Prefs::Keys::profiles().set({p});
    app.app->state()->profile().set(p);
    auto *folderLabel =
        qobject_cast<platform::ui::ElidedLabel *>(inspector->editor()->outputFolderLabel());
    QVERIFY(folderLabel);
    QTRY_VERIFY(folderLabel->isVisible());
    QCOMPARE(renderedText(folderLabel), Utilities::abbreviatedPath(*p.outputFolder));
    // Sixty pixels are too narrow for the path, which forces the label to shorten it. The tooltip
    // must then give the whole path.
    folderLabel->resize(60, folderLabel->height());
    QVERIFY(folderLabel->isElided());
    askForToolTip(folderLabel, folderLabel->rect().center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(shownToolTip(), Utilities::abbreviatedPath(*p.outputFolder));
    QToolTip::hideText();

    // The profile in the profile menu and on its button.
    window->profileMenu()->rebuild();
    QAction *item = window->profileMenu()->findAction(name);
    QVERIFY(item);
    QAccessibleInterface *button =
        QAccessible::queryAccessibleInterface(window->profileMenuButton());
    QVERIFY(button);
    // The item's text goes into a menu of the test's own, so that the accessible name can be read
    // as a menu gives it, with shortcut marks taken out. An ampersand that was not doubled would
    // be lost here.
    QMenu probe;
    probe.addAction(item->text());
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(&probe);
    QVERIFY(menu && menu->childCount() == 1);
    QCOMPARE(menu->child(0)->text(QAccessible::Name), name);
    QString buttonText = window->profileMenuButton()->text();
    // The button's text doubles each ampersand so that it shows as one. Halving them again gives
    // the title it was made from.
    QCOMPARE(buttonText.replace(QStringLiteral("&&"), QStringLiteral("&")),
             Inspector::profileMenuTitle(p, false));

    // The alert that says the file manager could not show the file.
    platform::ui::RecordingFileRevealer revealer(platform::ui::RevealResult::Failed);
    std::unique_ptr<QMenu> rowMenu(window->makeContextMenu(0));
    rowMenu->actions().first()->trigger();
    QMessageBox *alert = nullptr;
    QTRY_VERIFY((alert = window->findChild<QMessageBox *>()));
    QStringList shown;
    for (QLabel *label : alert->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            shown << renderedText(label);
        // A label that opens links must show plain text, or a file name could turn into something
        // to click on.
        QVERIFY(!label->openExternalLinks() || label->textFormat() == Qt::PlainText);
    }
    QVERIFY2(shown.join(u'\n').contains(name), qPrintable(shown.join(u'\n')));
    const QPointer<QMessageBox> closing(alert);
    alert->close();
    QTRY_VERIFY(!closing);
}

void tst_MainWindow::firstWindowFitsTheScreen()
{
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QVERIFY(window);
    const QRect room = window->screen()->availableGeometry();
    // Checked apart from the position below, so that a failure gives the sizes.
    QVERIFY2(window->frameGeometry().width() <= room.width() &&
                 window->frameGeometry().height() <= room.height(),
             qPrintable(QStringLiteral("%1×%2 on %3×%4")
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));
    // Beyond the size, the window's place has to keep its whole frame on the screen.
    QVERIFY(room.contains(window->frameGeometry()));
}

void tst_MainWindow::quitKeysQuitFromEveryWindow_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("main window") << QStringLiteral("main");
    // The sheet blocks the window whose menu holds "Quit".
    QTest::newRow("sheet over the main window") << QStringLiteral("sheet");
    QTest::newRow("About window, which has no menu") << QStringLiteral("about");
    QTest::newRow("alert over the main window") << QStringLiteral("alert");
    // An open menu takes the keys.
    QTest::newRow("open menu of the main window") << QStringLiteral("menu");
}

// The application ends: its event loop returns, having closed every window. A quit cannot be
// taken back, so each row quits a copy of this program.
void tst_MainWindow::quitKeysQuitFromEveryWindow()
{
    QFETCH(QString, where);
    // The test runs twice. In the first process there is no copy folder: it runs this row in a
    // copy and reads the status the copy left in `ended`. In the copy the folder is set, and the
    // rest of the function runs.
    if (testsupport::copyFolder().isEmpty()) {
        QTemporaryDir folder;
        testsupport::runRowInACopy(folder.path());
        // A failed check inside the helper returns from the helper only, so the failure has to be
        // passed on here.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(testsupport::readAll(folder.filePath(QStringLiteral("ended"))), QByteArray("0"));
        return;
    }

    shelltest::App app;
    app.app->state()->setSetupSheetFactory(&placeholderSheet);
    MainWindow *window = app.openMainWindow();
    QVERIFY(window);
    QWidget *target = window;
    if (where == QLatin1String("sheet")) {
        window->presentSetup();
        QLabel *content = nullptr;
        QTRY_VERIFY((content = window->findChild<QLabel *>(QStringLiteral("setupSheet"))));
        // Each case sets the window that is to have the focus when the keys are pressed; for the
        // main window the target stays as it is.
        target = platform::ui::Sheet::enclosing(content);
    } else if (where == QLatin1String("about")) {
        target = app.app->openAbout();
    } else if (where == QLatin1String("alert")) {
        target = platform::ui::Alert::present(
            window, {QStringLiteral("Something happened"), QStringLiteral("Say so."), {}, {}});
    }
    QVERIFY(target);
    QVERIFY(QTest::qWaitForWindowExposed(target));
    target->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(target));
    if (where == QLatin1String("menu")) {
        QMenuBar *bar = window->menuBar();
        // Activating the first entry of the menu bar opens its menu. The popup then becomes the
        // target, since it takes the keyboard while it is open.
        bar->setActiveAction(bar->actions().value(0));
        QTRY_VERIFY((target = QApplication::activePopupWidget()));
        QVERIFY(QTest::qWaitForWindowExposed(target));
    }
    const QKeySequence quit = quorvane::shell::MainCommands::quitShortcuts().value(0);
    QVERIFY(!quit.isEmpty());
    // An open menu gets the keys directly, as it does not become the focus widget. Otherwise they
    // go to the widget with the focus or, if there is none, to the target window.
    QPointer<QWidget> focus = where == QLatin1String("menu") ? target
                              : QApplication::focusWidget()  ? QApplication::focusWidget()
                                                             : target;
    // Pressed once the application's event loop runs: only a quit ends it.
    QTimer::singleShot(0, focus, [focus, quit] { QTest::keySequence(focus, quit); });
    // Returns only when the application quits, so keys that have no effect leave the copy hanging
    // here and `ended` is not written.
    const int status = QApplication::exec();
    // Written before the checks below, so the first process can read the status even if one of
    // them fails.
    QVERIFY(testsupport::writeFile(testsupport::copyFolder() + QStringLiteral("/ended"),
                                   QByteArray::number(status)));
    QCOMPARE(status, 0);
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows)
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
}

void tst_MainWindow::inspectorFitsAtTheMinimumSize_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::newRow("file mode with a long output folder") << false;
    QTest::newRow("text mode with every section") << true;
}

void tst_MainWindow::inspectorFitsAtTheMinimumSize()
{
    QFETCH(bool, textMode);
    shelltest::App app;
    MainWindow *window = app.openMainWindow();
    QTemporaryDir dir;
    // The slash makes this a chain of folders with long names, so the path is far too wide for the
    // inspector.
    const QString deep = dir.filePath(
        QStringLiteral("a folder with a rather long name/and another one inside it/optimized"));
    QVERIFY(QDir().mkpath(deep));
    Profile p = textMode ? everySectionShown() : Profile::makeDefault();
    if (!textMode) {
        p.overwrite = false;
        p.outputFolder = QUrl::fromLocalFile(deep);
    }
    app.app->state()->profile().set(p);
    // A run's problems show under the Optimize button, one with a long file name.
    OptimizationResult problems;
    OptimizationFailure failure;
    failure.kind = OptimizationFailure::Kind::ExitStatus;
    failure.exitStatus = 1;
    // The long file name tests that the error text does not push the bar wider than the inspector.
    failure.paths = {
        dir.filePath(QStringLiteral("an-icon-with-a-name-far-longer-than-the-inspector-"
                                    "is-wide-at-its-narrowest.svg"))};
    failure.detail = QStringLiteral("Error: not an SVG");
    problems.failures.append(failure);
    window->inspector()->showRunProblems(problems, 2);
    // The window's smallest, whatever the style's measures: it fits a small screen (1024×600).
    const QSize least = window->minimumSizeHint();
    QVERIFY2(least.width() <= 1024 && least.height() <= 600,
             qPrintable(QStringLiteral("%1×%2").arg(least.width()).arg(least.height())));
    // The window system may apply the size later, so it is waited for before anything is measured.
    window->resize(least);
    QTRY_COMPARE(window->size(), least);

    // The Optimize bar and all it shows lie within the inspector.
    Inspector *inspector = window->inspector();
    auto *bar = inspector->findChild<QWidget *>(QStringLiteral("optimizeBar"));
    QVERIFY(bar);
    QTRY_VERIFY(!inspector->errorLabel()->isHidden());
    QTRY_VERIFY(inspector->errorDetailsButton()->isVisible());
    for (QWidget *widget : bar->findChildren<QWidget *>()) {
        // isVisibleTo() tells whether a widget would show when the inspector does. Hidden widgets
        // and those without width take no room, and their places mean nothing.
        if (!widget->isVisibleTo(inspector) || widget->width() == 0)
            continue;
        // Each widget's place is relative to its own parent, so it is mapped to the inspector
        // before the two are compared.
        const QRect place(widget->mapTo(inspector, QPoint()), widget->size());
        QVERIFY2(inspector->rect().contains(place),
                 qPrintable(QStringLiteral("%1 \"%2\" at %3,%4 %5×%6 in %7×%8")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->objectName())
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())
                                .arg(inspector->width())
                                .arg(inspector->height())));
    }

    auto *scroll = window->inspector()->editor()->form()->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QWidget *viewport = scroll->viewport();
    // The form may be no wider than its viewport, or it would have to be scrolled sideways.
    QTRY_VERIFY(scroll->widget()->width() <= viewport->width());
    for (QWidget *widget : scroll->widget()->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(scroll->widget()) || widget->width() == 0)
            continue;
        const QRect place(widget->mapTo(viewport, QPoint()), widget->size());
        // Only left and right are checked, since the form may be scrolled up and down. right() is
        // the last pixel inside: a widget at 0 that is 300 wide ends at 299 and fits a viewport of
        // 300.
        QVERIFY2(place.left() >= 0 && place.right() < viewport->width(),
                 qPrintable(QStringLiteral("%1 \"%2\" spans %3..%4 of %5")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->accessibleName())
                                .arg(place.left())
                                .arg(place.right())
                                .arg(viewport->width())));
    }
    if (!textMode) {
        auto *folder = qobject_cast<platform::ui::ElidedLabel *>(
            window->inspector()->editor()->outputFolderLabel());
        QVERIFY(folder);
        // One whole line, shortened in the middle, read in full.
        QVERIFY(folder->height() >= folder->fontMetrics().height());
        QVERIFY(folder->isElided());
        // The path is shortened in the middle, so its last folder, which tells the user most,
        // stays readable.
        QVERIFY(folder->shownText().endsWith(QStringLiteral("optimized")));
        // Assistive technology gets the whole path and not the shortened one.
        QCOMPARE(QAccessible::queryAccessibleInterface(folder)->text(QAccessible::Name),
                 Utilities::abbreviatedPath(*p.outputFolder));
    }
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
