#include "app/shell/Inspector.h"

#include "app/shell/AppState.h"
#include "app/shell/FileListModel.h"
#include "app/shell/ProfileEditor.h"

#include "asyncbuttons/AsyncButton.h"
#include "asyncbuttons/LoadingBehaviour.h"
#include "platform/ui/Assets.h"
#include "platform/ui/PlainText.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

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

/// A problem line as the summary shows it: long svgo messages are cut, the details keep them.
/// The cut falls between whole characters, never inside an emoji or a letter with its marks.
QString shortened(const QString &line)
{
    constexpr qsizetype limit = 160;
    if (line.size() <= limit)
        return line;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
    characters.setPosition(limit - 1);
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    return line.left(std::max<qsizetype>(0, characters.position())) + u'\u2026';
}

/// A problem line shortened to `room`, by whole characters: the folders of the files it names
/// go first (…/name.svg), then the end of what svgo said, then the start of the line, so that
/// the files' names stay while they can; a name longer than the room loses its middle.
QString fittedProblem(const QString &problem, const QStringList &paths, const QFontMetrics &metrics,
                      int room)
{
    const QChar ellipsis(0x2026);
    QString line = problem;
    qsizetype nameStart = -1;
    qsizetype nameEnd = 0;
    for (const QString &path : paths) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString shortPath = slash > 0 ? ellipsis + path.mid(slash) : path;
        line.replace(path, shortPath);
        const qsizetype first = line.indexOf(shortPath);
        if (first < 0)
            continue;
        nameStart = nameStart < 0 ? first : std::min(nameStart, first);
        nameEnd = std::max(nameEnd, line.lastIndexOf(shortPath) + shortPath.size());
    }
    if (metrics.horizontalAdvance(line) <= room)
        return line;
    if (nameStart < 0)
        return metrics.elidedText(line, Qt::ElideRight, room);
    const QString names = line.mid(nameStart, nameEnd - nameStart);
    const QString after = nameEnd < line.size() ? QString(ellipsis) : QString();
    const int left = room - metrics.horizontalAdvance(names + after);
    if (metrics.horizontalAdvance(line.left(nameEnd) + after) <= room)
        return metrics.elidedText(line, Qt::ElideRight, room);
    if (left >= metrics.horizontalAdvance(QString(ellipsis)) * 4)
        return metrics.elidedText(line.left(nameStart), Qt::ElideMiddle, left) + names + after;
    return metrics.elidedText(line, Qt::ElideMiddle, room);
}

/// The spin box that `widget` is, or is part of (its line edit), if any.
QAbstractSpinBox *enclosingSpinBox(QWidget *widget)
{
    for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            return spin;
    }
    return nullptr;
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
    // What svgo said and the files' names, as they are.
    platform::ui::makePlainText(m_errorLabel);
    m_errorLabel->setWordWrap(true);
    // As wide as the bar, whatever the problems say: a long file name is shortened to fit
    // (`fitSummary`), never widening the column or being cut off at its edge.
    QSizePolicy summaryPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summaryPolicy.setHeightForWidth(true);
    m_errorLabel->setSizePolicy(summaryPolicy);
    m_errorLabel->installEventFilter(this);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorLabel->setAccessibleName(tr("Optimization problems"));
    m_errorLabel->hide();
    barLayout->addWidget(m_errorLabel);
    m_errorDetailsButton = new QToolButton(bar);
    m_errorDetailsButton->setObjectName(QStringLiteral("optimizeErrorDetailsButton"));
    m_errorDetailsButton->setCheckable(true);
    m_errorDetailsButton->setText(tr("Show Details"));
    m_errorDetailsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_errorDetailsButton->hide();
    barLayout->addWidget(m_errorDetailsButton, 0, Qt::AlignLeading);
    m_errorDetails = new QPlainTextEdit(bar);
    m_errorDetails->setObjectName(QStringLiteral("optimizeErrorDetails"));
    m_errorDetails->setAccessibleName(tr("All optimization problems"));
    m_errorDetails->setReadOnly(true);
    m_errorDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_errorDetails->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A few lines high whatever the number of problems: the list scrolls.
    m_errorDetails->setFixedHeight(m_errorDetails->fontMetrics().lineSpacing() * 8 +
                                   2 * m_errorDetails->frameWidth() + 8);
    m_errorDetails->hide();
    barLayout->addWidget(m_errorDetails);
    connect(m_errorDetailsButton, &QToolButton::toggled, this, [this](bool shown) {
        m_errorDetailsButton->setText(shown ? tr("Hide Details") : tr("Show Details"));
        m_errorDetails->setVisible(shown);
    });
    layout->addWidget(bar);
    asyncbuttons::disabledWhenLoading(bar, true);

    const auto press = [this] { returnPressed(); };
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

QString Inspector::failureSummary(const OptimizationResult &result, qsizetype fileCount)
{
    if (result.succeeded())
        return QString();
    const QString message = failureMessage(result, fileCount);
    const QString count = message.section(u'\n', 0, 0);
    QStringList lines{count};
    const qsizetype shown = std::min(qsizetype(summaryProblemCount), result.failures.size());
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(shortened(result.failures.at(i).message()));
    const qsizetype more = result.failures.size() - shown;
    if (more > 0)
        lines.append(tr("… and %n more problem(s).", "", int(more)));
    return lines.join(u'\n');
}

void Inspector::showRunProblems(const OptimizationResult &result, qsizetype fileCount)
{
    const QString summary = failureSummary(result, fileCount);
    const QString details = result.errorDescription();
    m_summary = summary;
    // The label's name says what it is; its description is what it says, for screen readers.
    m_errorLabel->setAccessibleDescription(summary);
    m_errorLabel->setVisible(!summary.isEmpty());
    m_errorDetails->setPlainText(details);
    // The details show what the summary leaves out: further problems, or the end of long ones.
    bool leftOut = result.failures.size() > summaryProblemCount;
    for (qsizetype i = 0; !leftOut && i < result.failures.size(); ++i) {
        const QString line = result.failures.at(i).message();
        leftOut = shortened(line) != line;
    }
    m_summaryLeavesOut = leftOut;
    m_summaryPaths.clear();
    for (const OptimizationFailure &failure : result.failures)
        m_summaryPaths.append(failure.paths);
    // Longest first, so that no path is taken for the start of a longer one.
    std::sort(m_summaryPaths.begin(), m_summaryPaths.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    m_errorDetailsButton->setChecked(false);
    fitSummary();
}

void Inspector::fitSummary()
{
    QStringList lines = m_summary.split(u'\n');
    bool cut = false;
    // Before the label has its width, it shows the lines whole.
    const int room = m_errorLabel->contentsRect().width() - 2 * m_errorLabel->margin() -
                     std::max(0, m_errorLabel->indent());
    if (room > 0) {
        const QFontMetrics metrics = m_errorLabel->fontMetrics();
        // The first line says how many files failed, in words that wrap; the problems below
        // it are one line each, a file's name can be one long word.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (metrics.horizontalAdvance(lines.at(i)) <= room)
                continue;
            lines[i] = fittedProblem(lines.at(i), m_summaryPaths, metrics, room);
            cut = true;
        }
    }
    const QString shown = lines.join(u'\n');
    if (m_errorLabel->text() != shown)
        m_errorLabel->setText(shown);
    m_errorDetailsButton->setVisible(!m_summary.isEmpty() && (m_summaryLeavesOut || cut));
}

bool Inspector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_errorLabel &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitSummary();
    return QWidget::eventFilter(watched, event);
}

void Inspector::returnPressed()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() == window()) {
        if (QAbstractSpinBox *spin = enclosingSpinBox(focus)) {
            // The run below must use what the field shows.
            spin->interpretText();
        } else if (auto *button = qobject_cast<QAbstractButton *>(focus);
                   button && button != m_optimize->control()) {
            // A focused button acts on Return itself, as buttons do on this desktop.
            if (auto *tool = qobject_cast<QToolButton *>(button);
                tool && tool->menu() && tool->popupMode() != QToolButton::DelayedPopup)
                QMetaObject::invokeMethod(tool, &QToolButton::showMenu, Qt::QueuedConnection);
            else
                button->click();
            return;
        } else if (qobject_cast<QLineEdit *>(focus)) {
            // A text field takes Return as the end of its editing, nothing more. A sent key goes
            // through the shortcuts first: these two stand aside while it is delivered.
            m_returnShortcut->setEnabled(false);
            m_enterShortcut->setEnabled(false);
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(focus, &key);
            m_returnShortcut->setEnabled(true);
            m_enterShortcut->setEnabled(true);
            return;
        }
    }
    if (m_optimize->isEnabled() && !m_optimize->isLoading())
        m_optimize->press();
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
    showRunProblems({}, 0);
    // A field still being edited (a spin box's typed value) counts as it is shown.
    m_editor->commitPendingEdits();
    const QList<SVGFile> files = m_files->files();
    const Profile profile = m_state ? m_state->profile().get() : Profile::makeDefault();
    QPointer<Inspector> self(this);
    const OpenTextOutput open = m_openTextOutput;
    const qsizetype fileCount = files.size();
    Q_EMIT optimizationStarted(profile, fileCount);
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
                      self->showRunProblems(result, fileCount);
                      Q_EMIT self->optimizationFinished(result);
                  }
                  if (message.isEmpty())
                      return {};
                  return platform::Error(optimizeErrorDomain(), 1, message);
              });
}

} // namespace quorvane::shell
