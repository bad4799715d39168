#pragma once

#include "app/core/SVGFile.h"

#include "platform/foundation/Cancellation.h"
#include "platform/ui/Binding.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

struct SvgoCheckOutcome;
class QAction;
class QTableView;
class QToolButton;

namespace platform::ui {
class ListActions;
}

namespace quorvane::shell {

class AppState;
class FileIntake;
class FileListModel;
class FilePathView;
class Inspector;
class ProfileMenu;

/**
 * A main window: the table of SVG files to optimize, with the bar to add and remove files, the
 * inspector column with the profile editor and "Optimize", the file importer, and the svgo
 * setup sheet when svgo cannot be found.
 *
 * Each window has its own file list (lost when it closes) and its own importer; all of them
 * share the application's working profile. The first time a window is shown it checks the stored
 * svgo path (or, with none stored, the svgo the login shell finds) off the GUI thread, once no
 * optimization is under way; a path already answered for is not run again. A working found svgo
 * is stored when no path is stored yet, and the setup sheet is shown when no working svgo is
 * stored. The user may close the sheet; the window stays usable.
 */
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    struct Actions
    {
        /// Opens an output window for a text result.
        std::function<void(const QString &text)> openTextOutput;
        /// Opens the Settings window (on the tab the application state names).
        std::function<void()> openSettings;
    };

    MainWindow(AppState *state, Actions actions, QWidget *parent = nullptr);
    ~MainWindow() override;

    FileListModel *model() const { return m_model; }
    FileIntake *intake() const { return m_intake; }
    QTableView *table() const { return m_table; }
    /// The table with its bar: the window's drop target for files.
    QWidget *filePane() const { return m_filePane; }
    Inspector *inspector() const { return m_inspector; }
    platform::ui::ListActions *listActions() const { return m_listActions; }
    QToolButton *profileMenuButton() const { return m_profileMenuButton; }
    ProfileMenu *profileMenu() const { return m_profileMenu; }
    QAction *addFilesAction() const { return m_addFilesAction; }
    QAction *toggleInspectorAction() const { return m_toggleInspectorAction; }
    /// The bars that say when settings are not saved (see `SettingsFileNotice`).
    QWidget *settingsNotice() const { return m_settingsNotice; }

    QList<SVGFile> files() const;
    /// The identifiers of the selected rows.
    QSet<QString> selection() const;
    void setSelection(const QSet<QString> &ids);

    /// Shows this window's file importer (or brings it forward when it is open already).
    void presentFileImporter();
    /// The open importer, if any.
    QFileDialog *fileImporter() const { return m_importer; }

    /// Removes the selected rows, then clears the selection.
    void removeSelectedFiles();
    /// Removes every row equal to `file`; the row also leaves the selection.
    void removeFile(const SVGFile &file);
    /// Shows the file in the file manager; says so when nothing could show it.
    void revealInFileManager(const SVGFile &file);
    /// The context menu of the row `row`, or of the empty area for -1. The caller owns it.
    QMenu *makeContextMenu(int row);
    /// The menu the keyboard (Shift+F10, the Menu key) opens in the table: that of the selected
    /// rows, or of the empty area when none is selected, beside the rows it acts on. The menu
    /// deletes itself when it closes.
    QMenu *popUpKeyboardContextMenu();
    /// The menu the pointer opens at `at` in the table's viewport, as in a file manager: on a
    /// selected row, that of all the selected rows, which stay selected; on another row, that
    /// row is selected first; on the empty area, that of the empty area. The menu deletes itself
    /// when it closes.
    QMenu *popUpPointerContextMenu(const QPoint &at);

    bool isInspectorPresented() const;
    void setInspectorPresented(bool presented);

    /// Whether the setup sheet is up.
    bool isSetupPresented() const { return m_presentSetup.value(); }
    /// Shows the setup sheet (what the `showSetup` command does).
    void presentSetup();
    /// Checks svgo once no optimization is under way (off the GUI thread), looking it up through
    /// the login shell only when no path is stored; `lookupFinished` reports it.
    void checkForSVGO();
    /// Applies a lookup's answer (the GUI-thread half of `checkForSVGO`): checks, off the GUI
    /// thread, that the stored path (or, with none stored, the found svgo, which is then stored)
    /// answers as svgo, and shows the setup sheet when it does not. A check under way is stopped
    /// when an optimization starts, and asked again once none is under way.
    void applySvgoLookup(const std::optional<QUrl> &found);
    /// True while this window is the main window that the application's commands go to.
    bool isFrontmostMainWindow() const;

Q_SIGNALS:
    /// A lookup started by `checkForSVGO` was applied.
    void lookupFinished(bool found);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    /// Makes the first of `ids` that is listed the current row, leaving the selection alone.
    void restoreCurrentRow(const QStringList &ids);
    /// The menu of several selected rows: both items act on all of them.
    QMenu *makeSelectionMenu();

private:
    void buildToolbar();
    QWidget *buildFilePane();
    void refreshToolbar();
    void refreshRemoveButton();
    void concludeSvgoCheck(const SvgoCheckOutcome &outcome, const QString &candidate,
                           const std::optional<QUrl> &found);

    QPointer<AppState> m_state;
    Actions m_actions;
    FileListModel *m_model = nullptr;
    FileIntake *m_intake = nullptr;
    QTableView *m_table = nullptr;
    QWidget *m_filePane = nullptr;
    FilePathView *m_pathDelegate = nullptr;
    platform::ui::ListActions *m_listActions = nullptr;
    Inspector *m_inspector = nullptr;
    QToolButton *m_profileMenuButton = nullptr;
    ProfileMenu *m_profileMenu = nullptr;
    QAction *m_addFilesAction = nullptr;
    QAction *m_toggleInspectorAction = nullptr;
    QWidget *m_settingsNotice = nullptr;
    QPointer<QFileDialog> m_importer;
    platform::ui::State<bool> m_presentSetup{false};
    bool m_lookupStarted = false;
    bool m_lookupRunning = false;
    platform::CancellationSource m_checkStop;
    QSet<QString> m_pendingSelection;
    /// The current row's file and those around it, nearest first, while the rows are reset: the
    /// current row goes to the first of them still listed afterwards.
    QStringList m_pendingCurrent;
    std::vector<platform::Subscription> m_subscriptions;
};

} // namespace quorvane::shell
