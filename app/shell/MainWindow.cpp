#include "app/shell/MainWindow.h"

#include "app/shell/AppState.h"
#include "app/shell/FileIntake.h"
#include "app/shell/FileListModel.h"
#include "app/shell/FilePathView.h"
#include "app/shell/Inspector.h"
#include "app/shell/ProfileEditor.h"
#include "app/shell/ProfileMenu.h"
#include "app/shell/SettingsFileNotice.h"

#include "app/core/CommandManager.h"
#include "app/core/Constants.h"
#include "app/core/Optimizer.h"
#include "app/core/SettingsKeys.h"
#include "app/core/SvgoCheck.h"
#include "app/core/Utilities.h"

#include "platform/foundation/Executor.h"
#include "platform/ui/FileRevealer.h"
#include "platform/ui/ListActions.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/RecentFolder.h"
#include "platform/ui/Sheet.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/WindowRegistry.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quorvane::shell {

namespace {

QString mainSceneId()
{
    return QStringLiteral("MainWindow");
}

/// The importer: SVG files and folders, several at once. A folder chosen with "Add" is taken as
/// a choice instead of being opened, as a file manager's chooser of files and folders does.
class FileImporter final : public QFileDialog
{
public:
    explicit FileImporter(QWidget *parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setNameFilters({tr("SVG images and folders (*.svg *.SVG)")});
        setLabelText(QFileDialog::Accept, tr("Add"));
        setWindowTitle(tr("Add Files"));
        setAcceptMode(QFileDialog::AcceptOpen);
        setDirectory(platform::ui::RecentFolder::path());
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        const bool allExist = !chosen.isEmpty() &&
                              std::all_of(chosen.cbegin(), chosen.cend(), [](const QString &path) {
                                  return QFileInfo::exists(path);
                              });
        if (allExist)
            QDialog::accept();
        else
            QFileDialog::accept();
    }
};

/// The table and its bar: drops over them come in as files (the table's rows take their own).
class FilePane final : public QWidget
{
public:
    FilePane(FileIntake *intake, QWidget *parent) : QWidget(parent), m_intake(intake)
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls() || filedrag::hasFileItems(event->mimeData()))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        if (m_intake->handleDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    FileIntake *m_intake;
};

} // namespace

MainWindow::MainWindow(AppState *state, Actions actions, QWidget *parent)
    : QMainWindow(parent), m_state(state), m_actions(std::move(actions)),
      m_model(new FileListModel(this)), m_intake(new FileIntake(m_model, this))
{
    setWindowTitle(appName());
    m_model->setDropHandler(
        [this](const QMimeData *data, int row) { return m_intake->handleRowDrop(data, row); });

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    m_filePane = buildFilePane();
    splitter->addWidget(m_filePane);
    m_inspector = new Inspector(state, m_model, m_actions.openTextOutput, splitter);
    m_inspector->setMinimumWidth(300);
    m_inspector->editor()->setCommandTarget([this] { return isFrontmostMainWindow(); });
    splitter->addWidget(m_inspector);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({600, 400});
    if (QSplitterHandle *handle = splitter->handle(1)) {
        handle->setAccessibleName(tr("Inspector Divider"));
        handle->setAccessibleDescription(tr("Drag to change the width of the inspector"));
    }
    // What the user must know about the settings file stands above the window's content.
    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_settingsNotice = state->settingsFileNotice()->makeArea(content, m_table);
    m_settingsNotice->setContentsMargins(6, 6, 6, 6);
    contentLayout->addWidget(m_settingsNotice);
    contentLayout->addWidget(splitter, 1);
    setCentralWidget(content);

    buildToolbar();

    platform::ui::Sheet::bind(
        this, m_presentSetup.binding(),
        [this]() -> QWidget * {
            if (!m_state || !m_state->setupSheetFactory())
                return nullptr;
            return m_state->setupSheetFactory()();
        },
        false);
    connect(state->commandManager(), &CommandManager::showSetup, this, &MainWindow::presentSetup);
    // A check under way makes room for an optimization that starts.
    connect(&Optimizer::shared(), &Optimizer::runsStarted, this, [this] { m_checkStop.cancel(); });

    m_subscriptions.push_back(
        state->profile().onChange([this](const Profile &) { refreshToolbar(); }));
    m_subscriptions.push_back(state->profileEdited().onChange([this](bool) { refreshToolbar(); }));
    refreshToolbar();
}

MainWindow::~MainWindow()
{
    // Nobody is left to hear its answer.
    m_checkStop.cancel();
    if (m_importer)
        delete m_importer.data();
}

QWidget *MainWindow::buildFilePane()
{
    auto *pane = new FilePane(m_intake, this);
    pane->setMinimumSize(300, 200);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_table = new QTableView(pane);
    m_table->setObjectName(QStringLiteral("fileTable"));
    m_table->setAccessibleName(tr("Files"));
    m_table->setModel(m_model);
    // Names and paths are the files' own: their tooltips show them as they are.
    m_table->setItemDelegate(new platform::ui::PlainToolTipDelegate(m_table));
    m_pathDelegate = new FilePathView(m_table);
    m_table->setItemDelegateForColumn(FileListModel::PathColumn, m_pathDelegate);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setMouseTracking(true);
    m_table->viewport()->installEventFilter(this);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 10);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->horizontalHeader()->resizeSection(FileListModel::FileNameColumn, 200);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDropIndicatorShown(true);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDragDropOverwriteMode(false);
    m_table->setDefaultDropAction(Qt::CopyAction);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The keyboard's menu goes to the table itself, with a place in the table's coordinates,
    // where the pointer's goes to its viewport: the keyboard's is handled on its own.
    m_table->installEventFilter(this);
    m_table->setTabKeyNavigation(false);
    connect(m_table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popUpPointerContextMenu(at); });
    layout->addWidget(m_table, 1);

    platform::ui::ListActions::Configuration bar;
    bar.addButtonTitle = tr("Add Files");
    bar.removeButtonTitle = tr("Remove");
    bar.addAction = [this] { presentFileImporter(); };
    bar.removeAction = [this] { removeSelectedFiles(); };
    bar.removeButtonDisabled = true;
    m_listActions = new platform::ui::ListActions(bar, pane);
    layout->addWidget(m_listActions);

    auto *remove = new QShortcut(QKeySequence::Delete, m_table);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &MainWindow::removeSelectedFiles);
    auto *backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), m_table);
    backspace->setContext(Qt::WidgetShortcut);
    connect(backspace, &QShortcut::activated, this, &MainWindow::removeSelectedFiles);

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::refreshRemoveButton);
    // A move between rows, and a removal of many scattered rows, reset the model: keep the
    // moved rows selected and the current row on its file (or the next one that stays).
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_pendingSelection = selection();
        m_pendingCurrent.clear();
        const QModelIndex current = m_table->selectionModel()->currentIndex();
        if (current.isValid()) {
            // Its own file, else the nearest one above that stays, else below: where a removal
            // of rows leaves the current row.
            const QList<SVGFile> &list = m_model->files();
            for (qsizetype row = current.row(); row >= 0; --row)
                m_pendingCurrent.append(list.at(row).id);
            for (qsizetype row = current.row() + 1; row < list.size(); ++row)
                m_pendingCurrent.append(list.at(row).id);
        }
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        setSelection(m_pendingSelection);
        restoreCurrentRow(std::exchange(m_pendingCurrent, {}));
        refreshRemoveButton();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::refreshRemoveButton);
    return pane;
}

void MainWindow::buildToolbar()
{
    QToolBar *toolbar = addToolBar(tr("Main Toolbar"));
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    m_addFilesAction = toolbar->addAction(platform::ui::Symbols::icon(QStringLiteral("plus")),
                                          tr("Add Files"), this, &MainWindow::presentFileImporter);
    m_addFilesAction->setToolTip(
        tr("Add Files (%1)")
            .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));

    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    m_profileMenu = new ProfileMenu(tr("Profile"), m_state, m_actions.openSettings, this);
    m_profileMenuButton = new platform::ui::MenuButton(toolbar);
    m_profileMenuButton->setObjectName(QStringLiteral("profileMenuButton"));
    m_profileMenuButton->setMenu(m_profileMenu);
    m_profileMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_profileMenuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_profileMenuButton->setToolTip(tr("Profile"));
    toolbar->addWidget(m_profileMenuButton);

    m_toggleInspectorAction = toolbar->addAction(
        platform::ui::Symbols::icon(QStringLiteral("sidebar.trailing")), tr("Toggle Inspector"));
    m_toggleInspectorAction->setCheckable(true);
    m_toggleInspectorAction->setChecked(true);
    connect(m_toggleInspectorAction, &QAction::toggled, this, &MainWindow::setInspectorPresented);
    if (auto *button =
            qobject_cast<QToolButton *>(toolbar->widgetForAction(m_toggleInspectorAction)))
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void MainWindow::refreshToolbar()
{
    if (!m_state)
        return;
    const QString title =
        Inspector::profileMenuTitle(m_state->profile().get(), m_state->profileEdited().get());
    m_profileMenuButton->setText(ProfileMenu::itemText(title));
    m_profileMenuButton->setAccessibleName(tr("Profile: %1").arg(title));
}

void MainWindow::refreshRemoveButton()
{
    m_listActions->setRemoveButtonDisabled(selection().isEmpty());
}

QList<SVGFile> MainWindow::files() const
{
    return m_model->files();
}

QSet<QString> MainWindow::selection() const
{
    QSet<QString> ids;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        ids.insert(m_model->file(index.row()).id);
    return ids;
}

void MainWindow::setSelection(const QSet<QString> &ids)
{
    QItemSelection selected;
    const QList<SVGFile> &list = m_model->files();
    for (int row = 0; row < list.size(); ++row) {
        if (ids.contains(list.at(row).id))
            selected.select(m_model->index(row, 0),
                            m_model->index(row, m_model->columnCount() - 1));
    }
    m_table->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
}

void MainWindow::presentFileImporter()
{
    if (m_importer) {
        m_importer->raise();
        m_importer->activateWindow();
        return;
    }
    auto *importer = new FileImporter(this);
    importer->setAttribute(Qt::WA_DeleteOnClose);
    importer->setWindowModality(Qt::WindowModal);
    connect(importer, &QDialog::accepted, this, [this, importer] {
        platform::ui::RecentFolder::rememberChoiceOf(importer);
        m_intake->handleImport(importer->selectedUrls());
    });
    m_importer = importer;
    importer->open();
}

void MainWindow::removeSelectedFiles()
{
    const QSet<QString> ids = selection();
    if (ids.isEmpty())
        return;
    // The selection goes first, in one change: otherwise it follows every removed run of rows.
    m_table->selectionModel()->clearSelection();
    m_model->removeIds(ids);
    refreshRemoveButton();
}

void MainWindow::removeFile(const SVGFile &file)
{
    m_model->removeFile(file);
    refreshRemoveButton();
}

void MainWindow::revealInFileManager(const SVGFile &file)
{
    platform::ui::revealInFileManager(this, {file.url});
}

QMenu *MainWindow::makeContextMenu(int row)
{
    auto *menu = new QMenu(this);
    if (row < 0 || row >= m_model->files().size()) {
        menu->addAction(tr("Add Files…"), this, &MainWindow::presentFileImporter);
        return menu;
    }
    const SVGFile file = m_model->file(row);
    menu->addAction(tr("Show in File Manager"), this, [this, file] { revealInFileManager(file); });
    menu->addSeparator();
    menu->addAction(tr("Remove"), this, [this, file] { removeFile(file); });
    return menu;
}

void MainWindow::presentSetup()
{
    // Without a sheet to show (none installed), there is nothing to present.
    if (m_state && m_state->setupSheetFactory())
        m_presentSetup.set(true);
}

bool MainWindow::isInspectorPresented() const
{
    return !m_inspector->isHidden();
}

void MainWindow::setInspectorPresented(bool presented)
{
    m_inspector->setVisible(presented);
    if (m_toggleInspectorAction->isChecked() != presented)
        m_toggleInspectorAction->setChecked(presented);
}

bool MainWindow::isFrontmostMainWindow() const
{
    const platform::ui::WindowRegistry *registry = platform::ui::WindowRegistry::of(this);
    const platform::ui::Scene *scene = registry ? registry->scene(mainSceneId()) : nullptr;
    if (!scene || !scene->windows().contains(const_cast<MainWindow *>(this)))
        return true;
    return scene->frontmostWindow() == this;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_lookupStarted) {
        m_lookupStarted = true;
        checkForSVGO();
    }
}

void MainWindow::checkForSVGO()
{
    if (m_lookupRunning)
        return;
    m_lookupRunning = true;
    // Neither the login shell nor a check starts beside an optimization: both would take the
    // processors its svgo processes are using.
    SvgoCheck::whenNoRunIsUnderWay(this, [this] {
        // Runs use the stored path: when one is stored, only it needs an answer.
        if (!Prefs::Keys::svgoExecutablePath().get().isEmpty()) {
            applySvgoLookup(std::nullopt);
            return;
        }
        // The login shell may take long (a slow profile): it never runs on the GUI thread.
        platform::runAsync([] {
            return Utilities::svgoExecutableURL();
        }).onFinished(this, [this](const platform::Result<std::optional<QUrl>> &found) {
            applySvgoLookup(found ? *found : std::nullopt);
        });
    });
}

void MainWindow::applySvgoLookup(const std::optional<QUrl> &found)
{
    // Runs use the stored path as it is, so that is what must answer as svgo; without one, the
    // svgo the shell found would be stored. Either way the answer is the one the setup sheet's
    // Check and the Advanced settings give: a program that merely exits 0 is not svgo. A path
    // already answered for, its file unchanged, is not run again.
    const QString stored = Prefs::Keys::svgoExecutablePath().get();
    const QString candidate = stored.isEmpty() && found ? Utilities::trimmedPath(*found) : stored;
    if (candidate.isEmpty()) {
        m_lookupRunning = false;
        presentSetup();
        Q_EMIT lookupFinished(found.has_value());
        return;
    }
    m_lookupRunning = true;
    if (const std::optional<SvgoCheckOutcome> known = SvgoCheck::remembered(candidate)) {
        // Answered a turn later, as a check would be: callers connect after showing the window.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = *known, candidate, found] {
                concludeSvgoCheck(outcome, candidate, found);
            },
            Qt::QueuedConnection);
        return;
    }
    m_checkStop = platform::CancellationSource();
    SvgoCheck::check(candidate, m_checkStop.token())
        .onFinished(this, [this, found,
                           candidate](const platform::Result<SvgoCheckOutcome> &outcome) {
            if (outcome && outcome->kind == SvgoCheckOutcome::Kind::Cancelled) {
                // Stopped for an optimization that started: asked again once none is under way.
                if (!Optimizer::shared().isShutDown())
                    SvgoCheck::whenNoRunIsUnderWay(this, [this, found] { applySvgoLookup(found); });
                return;
            }
            SvgoCheckOutcome failed;
            failed.kind = SvgoCheckOutcome::Kind::CouldNotStart;
            concludeSvgoCheck(outcome.valueOr(failed), candidate, found);
        });
}

void MainWindow::restoreCurrentRow(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    QHash<QString, int> rows;
    const QList<SVGFile> &list = m_model->files();
    for (int row = 0; row < list.size(); ++row)
        rows.insert(list.at(row).id, row);
    for (const QString &id : ids) {
        if (const auto found = rows.constFind(id); found != rows.constEnd()) {
            m_table->selectionModel()->setCurrentIndex(m_model->index(*found, 0),
                                                       QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

QMenu *MainWindow::popUpPointerContextMenu(const QPoint &at)
{
    const QModelIndex index = m_table->indexAt(at);
    QMenu *menu = nullptr;
    if (!index.isValid()) {
        menu = makeContextMenu(-1);
    } else {
        // As in a file manager: a row outside the selection becomes the selection; a row in it
        // stands for all of it.
        QItemSelectionModel *selection = m_table->selectionModel();
        if (!selection->isRowSelected(index.row(), index.parent())) {
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        }
        const qsizetype selected = selection->selectedRows().size();
        menu = selected > 1 ? makeSelectionMenu() : makeContextMenu(index.row());
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_table->viewport()->mapToGlobal(at));
    return menu;
}

QMenu *MainWindow::popUpKeyboardContextMenu()
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QMenu *menu = nullptr;
    QPoint at;
    if (rows.isEmpty()) {
        menu = makeContextMenu(-1);
        // Below the last row where it shows, else at the top of the empty table.
        const int count = m_model->rowCount();
        const QRect last = count > 0 ? m_table->visualRect(m_model->index(count - 1, 0)) : QRect();
        at = last.isValid() && m_table->viewport()->rect().contains(last.bottomLeft())
                 ? last.bottomLeft() + QPoint(m_table->fontMetrics().averageCharWidth(), 0)
                 : QPoint(m_table->fontMetrics().averageCharWidth(), 0);
    } else {
        // Beside the current row when it is selected, else the first selected one.
        const QModelIndex current = m_table->selectionModel()->currentIndex();
        const int anchor =
            current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
        menu = rows.size() == 1 ? makeContextMenu(anchor) : makeSelectionMenu();
        const QModelIndex index = m_model->index(anchor, FileListModel::FileNameColumn);
        // Rows set a moment ago may not be laid out yet: the scroll range would not reach them.
        m_table->doItemsLayout();
        m_table->scrollTo(index);
        const QRect cell = m_table->visualRect(index);
        // Under the row, which stays in sight.
        at = QPoint(cell.left() + m_table->fontMetrics().averageCharWidth(), cell.bottom());
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_table->viewport()->mapToGlobal(at));
    return menu;
}

QMenu *MainWindow::makeSelectionMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(tr("Show in File Manager"), this, [this] {
        QList<QUrl> urls;
        for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
            urls.append(m_model->file(index.row()).url);
        platform::ui::revealInFileManager(this, urls);
    });
    menu->addSeparator();
    menu->addAction(tr("Remove"), this, &MainWindow::removeSelectedFiles);
    return menu;
}

void MainWindow::concludeSvgoCheck(const SvgoCheckOutcome &outcome, const QString &candidate,
                                   const std::optional<QUrl> &found)
{
    m_lookupRunning = false;
    const auto &key = Prefs::Keys::svgoExecutablePath();
    if (!outcome.works())
        presentSetup();
    else if (key.get().isEmpty())
        key.set(candidate);
    Q_EMIT lookupFinished(found.has_value());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_table || watched == m_table->viewport()) &&
        event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        popUpKeyboardContextMenu();
        return true;
    }
    if (watched == m_table->viewport() && event->type() == QEvent::Leave) {
        m_pathDelegate->clearHover();
        m_table->viewport()->update();
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quorvane::shell
