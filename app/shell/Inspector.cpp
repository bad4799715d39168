#include "app/shell/Inspector.h"

#include "app/shell/AppState.h"
#include "app/shell/FileListModel.h"
#include "app/shell/ProfileEditor.h"

#include "asyncbuttons/AsyncButton.h"
#include "asyncbuttons/LoadingBehaviour.h"
#include "platform/ui/Assets.h"

#include <QFrame>
#include <QLabel>
#include <QSet>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::shell {

namespace {

QString optimizeErrorDomain()
{
    return QStringLiteral("quorvane.Optimize");
}

/// How many of the run's files failed: those the failures name, or all of them when a failure
/// names none (the run could not start at all).
qsizetype failedFileCount(const OptimizationResult &result, qsizetype fileCount)
{
    QSet<QString> failed;
    for (const OptimizationFailure &failure : result.failures) {
        for (const QString &path : failure.paths)
            failed.insert(path);
    }
    if (failed.isEmpty() && !result.succeeded())
        return fileCount;
    return std::min(qsizetype(failed.size()), fileCount);
}

} // namespace

Inspector::Inspector(AppState *state, FileListModel *files, OpenTextOutput openTextOutput,
                     QWidget *parent)
    : QWidget(parent), m_state(state), m_files(files), m_openTextOutput(std::move(openTextOutput))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_editor = new ProfileEditor(state->profile(), state->commandManager(), false, true, this);
    layout->addWidget(m_editor, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("optimizeBar"));
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(12, 12, 12, 12);
    m_optimize = new asyncbuttons::AsyncButton(
        asyncbuttons::AsyncButtonLabel::builder([] {
            auto *label = new QLabel(tr("Optimize"));
            label->setAlignment(Qt::AlignCenter);
            return label;
        }),
        asyncbuttons::AsyncButtonWork::action([this] { return optimize(); }));
    m_optimize->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_optimize->setMinimumHeight(32);
    m_optimize->control()->setAccessibleName(tr("Optimize"));
    m_optimize->control()->setToolTip(tr("Optimize (Return)"));
    barLayout->addWidget(m_optimize);
    m_errorLabel = new QLabel(bar);
    m_errorLabel->setObjectName(QStringLiteral("optimizeError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorLabel->setAccessibleName(tr("Optimization problems"));
    m_errorLabel->hide();
    barLayout->addWidget(m_errorLabel);
    layout->addWidget(bar);
    asyncbuttons::disabledWhenLoading(bar, true);

    const auto press = [this] {
        if (m_optimize->isEnabled() && !m_optimize->isLoading())
            m_optimize->press();
    };
    m_returnShortcut = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_enterShortcut = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    m_returnShortcut->setContext(Qt::WindowShortcut);
    m_enterShortcut->setContext(Qt::WindowShortcut);
    connect(m_returnShortcut, &QShortcut::activated, this, press);
    connect(m_enterShortcut, &QShortcut::activated, this, press);

    m_subscriptions.push_back(
        state->profile().onChange([this](const Profile &) { refreshEnabled(); }));
    connect(files, &QAbstractItemModel::rowsInserted, this, &Inspector::refreshEnabled);
    connect(files, &QAbstractItemModel::rowsRemoved, this, &Inspector::refreshEnabled);
    connect(files, &QAbstractItemModel::modelReset, this, &Inspector::refreshEnabled);
    refreshEnabled();
}

Inspector::~Inspector() = default;

bool Inspector::isOptimizeDisabled(const QList<SVGFile> &files, const Profile &profile)
{
    if (files.isEmpty())
        return true;
    if (profile.mode == OperationMode::Text)
        return false;
    if (profile.overwrite)
        return false;
    return !profile.outputFolder.has_value();
}

QString Inspector::profileMenuTitle(const Profile &profile, bool edited)
{
    return AppState::displayName(profile) + (edited ? QStringLiteral("*") : QString());
}

QString Inspector::failureMessage(const OptimizationResult &result, qsizetype fileCount)
{
    if (result.succeeded())
        return QString();
    const qsizetype count = failedFileCount(result, fileCount);
    QString summary;
    if (count >= fileCount)
        summary = fileCount == 1
                      ? tr("The file could not be optimized.")
                      : tr("None of the %n files could be optimized.", "", int(fileCount));
    else if (result.text)
        summary = tr("%1 of %n files could not be optimized; the output shows the others.", "",
                     int(fileCount))
                      .arg(count);
    else
        summary = tr("%1 of %n files could not be optimized.", "", int(fileCount)).arg(count);
    return summary + u'\n' + result.errorDescription();
}

void Inspector::refreshEnabled()
{
    if (!m_state)
        return;
    m_optimize->setEnabled(!isOptimizeDisabled(m_files->files(), m_state->profile().get()));
}

platform::Task<void> Inspector::optimize()
{
    // A new run: the last run's problems no longer apply.
    m_errorLabel->clear();
    m_errorLabel->hide();
    const QList<SVGFile> files = m_files->files();
    const Profile profile = m_state ? m_state->profile().get() : Profile::makeDefault();
    QPointer<Inspector> self(this);
    const OpenTextOutput open = m_openTextOutput;
    const qsizetype fileCount = files.size();
    // Continued on the GUI thread with no context: a result still opens its window when this
    // main window was closed during the run.
    return Optimizer::shared()
        .optimize(files, profile)
        .then(nullptr,
              [self, open, fileCount](
                  const platform::Result<OptimizationResult> &outcome) -> platform::Result<void> {
                  if (!outcome)
                      return outcome.error();
                  const OptimizationResult &result = *outcome;
                  // A text result opens its window unless no file made it.
                  if (result.text && open && failedFileCount(result, fileCount) < fileCount)
                      open(*result.text);
                  const QString message = failureMessage(result, fileCount);
                  if (self) {
                      self->m_errorLabel->setText(message);
                      self->m_errorLabel->setVisible(!message.isEmpty());
                      Q_EMIT self->optimizationFinished(result);
                  }
                  if (message.isEmpty())
                      return {};
                  return platform::Error(optimizeErrorDomain(), 1, message);
              });
}

} // namespace quorvane::shell
