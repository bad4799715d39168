/*
 * Builds a settings page that shows whether svgo was found, offers to install or adopt it, and
 * checks the stored executable path. Appearing waits for a running optimization to end, then
 * starts a lookup and a check. The lookup's answer goes into two observed states, from which, with
 * the stored path, refresh() derives the status row. A change of the stored path cancels the check
 * under way and starts a short delay that ends in checkStoredPath(). Answers come later, so
 * lookups and checks carry a counter value and are dropped once that counter has moved on.
 */
#include "app/settings/AdvancedSettingsView.h"

#include "app/settings/SvgoSetup.h"
#include "app/shell/CircularIndicator.h"

#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "asyncbuttons/AsyncButton.h"
#include "asyncbuttons/LoadingBehaviour.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/SettingsSpacer.h"
#include "prefs/Observable.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using asyncbuttons::AsyncButton;
using asyncbuttons::AsyncButtonLabel;
using asyncbuttons::AsyncButtonWork;
using platform::ui::FormPage;
using platform::ui::FormStyle;

namespace settings {

AdvancedSettingsView::AdvancedSettingsView(QWidget *parent)
    : QWidget(parent), m_svgoExecutablePath(std::make_unique<Prefs::Pref<QString>>(
                           Prefs::Keys::svgoExecutablePath()))
{
    auto *outer = new QVBoxLayout(this);
    m_form = new FormPage(FormStyle::Columns, this);
    outer->addWidget(m_form);
    outer->addStretch(1);

    // Row 1: svgo's status, with what can be done about it.
    auto *statusColumn = new QWidget;
    statusColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(statusColumn);
    column->setContentsMargins(0, 0, 0, 0);

    auto *statusRow = new QHBoxLayout;
    m_light = new quorvane::shell::CircularIndicator(false, true, statusColumn);
    m_light->setAccessibleName(tr("%1 status").arg(svgoName()));
    m_status = new QLabel(statusColumn);
    statusRow->addWidget(m_light);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);

    m_useInstalled = new QPushButton(tr("Use installed version"), statusColumn);
    connect(m_useInstalled, &QPushButton::clicked, this, [this] {
        // Read at the click, not when the button was made, because each lookup may replace or
        // clear the found URL.
        if (const std::optional<QUrl> found = m_svgoPath.value())
            m_svgoExecutablePath->set(Utilities::trimmedPath(*found));
        refresh();
    });
    statusRow->addWidget(m_useInstalled);

    m_install = new AsyncButton(AsyncButtonLabel::title(tr("Install using %1").arg(homebrewName())),
                                AsyncButtonWork::action([this] { return install(); }));
    m_install->setParent(statusColumn);
    m_install->control()->setAccessibleName(tr("Install using %1").arg(homebrewName()));
    statusRow->addWidget(m_install);
    // The refresh() calls inside install() run while its task is still going, when isLoading()
    // keeps the button shown. This one, after the end, lets the button disappear.
    asyncbuttons::onButtonTaskEnd(statusColumn, [this] { refresh(); });
    column->addLayout(statusRow);

    m_installationNote = new QLabel(settings::installationNote(), statusColumn);
    m_installationNote->setWordWrap(true);
    makeSecondary(m_installationNote);
    column->addWidget(m_installationNote);

    m_installFailure = new QLabel(statusColumn);
    m_installFailure->setTextFormat(Qt::PlainText);
    m_installFailure->setWordWrap(true);
    m_installFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeSecondary(m_installFailure);
    m_installFailure->hide();
    column->addWidget(m_installFailure);

    // The three texts go into one arg() call, which fills all places in a single pass, so a
    // percent sign in the URL is not taken for a placeholder.
    QLabel *about = markdownLabel(tr("%1 uses [%2](%3) for processing SVG files.")
                                      .arg(appName(), svgoName(), svgoProjectURL().toString()),
                                  statusColumn);
    makeSecondary(about);
    column->addWidget(about);
    m_form->addRow(tr("%1:").arg(svgoName()), statusColumn);

    // Row 2: a fixed gap.
    m_form->addRow(new platform::ui::SettingsSpacer(1.0));

    // Row 3: the path itself, stored as it is typed.
    m_pathField = new SvgoPathField;
    m_pathField->setMinimumWidth(280);
    auto *pathColumn = new QWidget;
    auto *pathLayout = new QVBoxLayout(pathColumn);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->addWidget(m_pathField);
    m_pathProblem = new QLabel(pathColumn);
    m_pathProblem->setObjectName(QStringLiteral("pathProblem"));
    // It may quote the program's own error text.
    m_pathProblem->setTextFormat(Qt::PlainText);
    m_pathProblem->setWordWrap(true);
    m_pathProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeSecondary(m_pathProblem);
    m_pathProblem->hide();
    pathLayout->addWidget(m_pathProblem);
    m_form->addRow(tr("%1 Executable Path:").arg(svgoName()), pathColumn);
    m_pathField->setAccessibleName(tr("%1 Executable Path").arg(svgoName()));
    // The same check as the setup sheet's, once typing pauses, so that both say the same.
    m_pathCheckDelay = new QTimer(this);
    m_pathCheckDelay->setSingleShot(true);
    // Each change of the stored path restarts the interval: changes at 0, 150 and 300 ms lead to
    // one check at 700 ms.
    m_pathCheckDelay->setInterval(400);
    connect(m_pathCheckDelay, &QTimer::timeout, this, [this] {
        // The timer can fire again while an optimization still runs. One waiting callback is
        // enough, since checkStoredPath() reads the stored path only when it finally runs.
        if (m_checkWaitsForRun)
            return;
        m_checkWaitsForRun = true;
        SvgoCheck::whenNoRunIsUnderWay(this, [this] {
            m_checkWaitsForRun = false;
            if (!isHidden())
                checkStoredPath();
        });
    });
    // After the field has stored the edit (it connected first), and after outside changes.
    connect(m_pathField, &QLineEdit::textEdited, this, [this] { refresh(); });
    connect(m_pathField, &QLineEdit::textChanged, this, [this] { refresh(); });

    m_svgoPath.onChange([this](const std::optional<QUrl> &) { svgoPathChanged(); }).bindTo(this);
    m_svgoExecutablePath->projectedValue().onChange(this, [this](const QString &) {
        refresh();
        // The answer for the path before is no longer wanted.
        m_pathCheckStop.cancel();
        ++m_pathCheckGeneration;
        m_pathCheckDelay->start();
    });
    // Gives the row its first state, "Looking for", with the light and both buttons hidden, before
    // any lookup has answered.
    refresh();

    platform::ui::onAppear(this, [this] {
        // Neither a lookup nor a check takes processors from an optimization under way.
        const quint64 appearance = ++m_appearance;
        // Hiding also moves the counter. Appear, hide and appear again give 1, 2 and 3: the
        // callback that holds 1 finds 3 and returns, so only the last appearance looks up and
        // checks.
        SvgoCheck::whenNoRunIsUnderWay(this, [this, appearance] {
            if (appearance != m_appearance || isHidden())
                return;
            lookUp();
            checkStoredPath();
        });
    });
}

AdvancedSettingsView::~AdvancedSettingsView()
{
    m_pathCheckStop.cancel();
}

void AdvancedSettingsView::hideEvent(QHideEvent *event)
{
    // A check nobody will see is not worth its 15 seconds. A window merely minimized comes back
    // without appearing again, so its check goes on.
    if (!event->spontaneous()) {
        // Drops a callback that still waits for an optimization to end; the next appearance queues
        // its own.
        ++m_appearance;
        m_pathCheckDelay->stop();
        m_pathCheckStop.cancel();
        ++m_pathCheckGeneration;
    }
    QWidget::hideEvent(event);
}

void AdvancedSettingsView::lookUp()
{
    // If the page reappears before an answer has come, two lookups overlap. The older one's answer
    // is ignored even when it arrives last.
    const quint64 generation = ++m_lookupGeneration;
    locateHomebrewAndSvgo().onFinished(
        this, [this, generation](const platform::Result<ExecutableLocations> &result) {
            if (generation != m_lookupGeneration)
                return;
            // A failed lookup counts as one that found nothing, so it also clears locations found
            // earlier.
            const ExecutableLocations locations = result.valueOr({});
            m_lookedUp = true;
            // Set before m_svgoPath, whose change handler calls refresh(), and that needs the new
            // Homebrew location to decide about the install button.
            m_homebrewPath.set(locations.homebrew);
            // Each appearance stores a found svgo into an empty path, even when the same svgo
            // was found before (the path may have been cleared meanwhile).
            if (locations.svgo && m_svgoPath.value() == locations.svgo)
                storeFoundSvgoIntoEmptyPath(*locations.svgo);
            m_svgoPath.set(locations.svgo);
            // Needed although the change handler refreshes too: when the first lookup finds no
            // svgo, m_svgoPath stays empty and nothing changes, yet the text must go from "Looking
            // for" to "Not found".
            refresh();
            Q_EMIT lookupFinished();
        });
}

void AdvancedSettingsView::checkStoredPath()
{
    m_pathCheckDelay->stop();
    // The check of an earlier path is no longer wanted.
    m_pathCheckStop.cancel();
    // Cancelling alone is not enough, because an answer may already be on its way when the path
    // changes. The new number makes that answer stale.
    const quint64 generation = ++m_pathCheckGeneration;
    const QString path = m_svgoExecutablePath->get();
    const auto show = [this](const SvgoCheckOutcome &outcome) {
        m_pathProblem->setText(outcome.description());
        m_pathProblem->setVisible(!outcome.works());
        Q_EMIT pathChecked(outcome.works());
    };
    // An empty path is no problem to report, so the label goes away, but listeners still hear that
    // there is no working svgo.
    if (path.isEmpty()) {
        m_pathProblem->hide();
        Q_EMIT pathChecked(false);
        return;
    }
    // Only a path that names an executable file is run: a path still being typed names none.
    const QFileInfo file(path);
    // A relative path is refused first, as it would be resolved against the process's current
    // directory.
    if (!file.isAbsolute() || !file.isFile() || !file.isExecutable()) {
        m_pathProblem->setText(tr("No executable file is at this path."));
        m_pathProblem->show();
        Q_EMIT pathChecked(false);
        return;
    }
    // A remembered answer is shown at once, without starting the program or waiting.
    if (const std::optional<SvgoCheckOutcome> known = SvgoCheck::remembered(path)) {
        show(*known);
        return;
    }
    // A cancelled source stays cancelled, so each check needs a new one; with the old token it
    // would be stopped from the start.
    m_pathCheckStop = platform::CancellationSource();
    SvgoCheck::check(path, m_pathCheckStop.token())
        .onFinished(this,
                    [generation, show, this](const platform::Result<SvgoCheckOutcome> &result) {
                        // A stale, failed or cancelled check leaves the label as it is and emits
                        // nothing.
                        if (generation != m_pathCheckGeneration || !result ||
                            result->kind == SvgoCheckOutcome::Kind::Cancelled)
                            return;
                        show(*result);
                    });
}

void AdvancedSettingsView::svgoPathChanged()
{
    if (const std::optional<QUrl> found = m_svgoPath.value())
        storeFoundSvgoIntoEmptyPath(*found);
    refresh();
}

// Derives the whole status row from the current states and changes none of them, so it can be
// called at any time and as often as needed.
void AdvancedSettingsView::refresh()
{
    const std::optional<QUrl> found = m_svgoPath.value();
    m_light->setVisible(m_lookedUp);
    m_light->setCondition(found.has_value());
    if (!m_lookedUp)
        m_status->setText(tr("Looking for %1\u2026").arg(svgoName()));
    else
        m_status->setText(found ? tr("Installed") : tr("Not found"));

    m_useInstalled->setVisible(found.has_value());
    // Compares with the same trimmed text that the button stores, so a click disables it. Another
    // path that leads to the same file, such as a link, still counts as different.
    m_useInstalled->setEnabled(found &&
                               m_svgoExecutablePath->get() != Utilities::trimmedPath(*found));
    // A running installation keeps its button until it ends, whatever a lookup says meanwhile.
    m_install->setVisible(m_install->isLoading() ||
                          (m_homebrewPath.value().has_value() && !found.has_value()));
    // Follows the line above and must come after it. isHidden() tells the button's own setting
    // even while the page is not on screen, where isVisible() would be false.
    m_installationNote->setVisible(!m_install->isHidden());
}

platform::Task<void> AdvancedSettingsView::install()
{
    m_installFailure->hide();
    const QString storedAtStart = m_svgoExecutablePath->get();
    return installSvgoWithHomebrew(storedAtStart)
        .then(this,
              [this, storedAtStart](
                  const platform::Result<InstallReport> &result) -> platform::Result<void> {
                  // A task that failed has no report, and the empty one put in its place carries
                  // no failure text. The message then comes from the task's error.
                  const InstallReport report = result.valueOr({});
                  m_homebrewPath.set(report.homebrew);
                  const QString failure =
                      result ? report.failure : result.error().localizedDescription();
                  if (!failure.isEmpty()) {
                      m_installFailure->setText(failure);
                      m_installFailure->show();
                      refresh();
                      // Returning the error makes the button's task end as failed too, not only
                      // the label show it.
                      return installationError(failure);
                  }
                  // The user asked for this svgo: it also replaces a stored path that fails the
                  // check, as the setup sheet's does.
                  adoptInstalledSvgo(report, storedAtStart);
                  // Set after the adoption, because a change here runs svgoPathChanged(), which
                  // itself fills an empty stored path.
                  m_svgoPath.set(report.svgo);
                  refresh();
                  // Checks at once and stops the delay that a newly stored path has started. It
                  // also covers a path that stayed the same while the installation changed the
                  // file behind it.
                  checkStoredPath();
                  return {};
              });
}

} // namespace settings
