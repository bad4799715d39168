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

/// Where a file's name starts in `path`: after its last slash.
qsizetype nameStart(const QString &path)
{
    return path.lastIndexOf(u'/') + 1;
}

/// `name` shortened in its middle, by whole characters, to `room`; it keeps at least its first
/// and its last character (and the extension before which the last one stands), so that a name
/// never disappears whole.
QString shortenedName(const QString &name, const QFontMetrics &metrics, int room)
{
    const QChar ellipsis(0x2026);
    const QString elided = metrics.elidedText(name, Qt::ElideMiddle, room);
    const qsizetype cut = elided.indexOf(ellipsis);
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype keptEnd = dot > 0 ? name.size() - dot + 1 : 1;
    if (elided == name || (cut > 0 && elided.size() - cut - 1 >= std::min(keptEnd, name.size())))
        return elided;
    // Too narrow a room for both ends: the first character, then the end of the name from the
    // character before its extension.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    characters.toNextBoundary();
    const qsizetype firstEnd = characters.position();
    characters.setPosition(dot > 0 ? dot : name.size());
    characters.toPreviousBoundary();
    const qsizetype lastStart = std::max(firstEnd, characters.position());
    if (lastStart <= firstEnd)
        return name;
    return name.left(firstEnd) + ellipsis + name.mid(lastStart);
}

/// A problem as the label shows it in `room`: whole on one line when it fits. Otherwise the files
/// it names show by their names (…/name), a name too wide for a line of its own loses its
/// middle, and the problem wraps between words (inside a word only where one is wider than a
/// line), so that what went wrong is never cut and no file's name disappears. `shortened` tells
/// whether any file's path or name was shortened.
QStringList fittedProblem(const QString &problem, const QStringList &paths,
                          const QFontMetrics &metrics, int room, bool *shortened)
{
    if (metrics.horizontalAdvance(problem) <= room)
        return {problem};
    const QString indent(3, u' ');
    const int indentWidth = metrics.horizontalAdvance(indent);
    const QChar ellipsis(0x2026);
    QString line = problem;
    // Longest first (the caller's order), so that no path is taken for the end of a longer one.
    struct Name
    {
        qsizetype at;
        qsizetype size;
        qsizetype nameAt; // where the name itself starts
    };
    for (const QString &path : paths) {
        const qsizetype start = nameStart(path);
        if (start > 1 && line.contains(path)) {
            line.replace(path, ellipsis + path.mid(start - 1));
            *shortened = true;
        }
    }
    std::vector<Name> names;
    for (const QString &path : paths) {
        const qsizetype start = nameStart(path);
        const QString shown = start > 1 ? ellipsis + path.mid(start - 1) : path;
        const qsizetype nameOffset = start > 1 ? 2 : start;
        for (qsizetype at = line.indexOf(shown); at >= 0; at = line.indexOf(shown, at + 1)) {
            const bool taken = std::any_of(names.cbegin(), names.cend(), [&](const Name &n) {
                return at < n.at + n.size && n.at < at + shown.size();
            });
            if (!taken)
                names.push_back({at, shown.size(), at + nameOffset});
        }
    }
    // From the end, so that the places before each one stay where they are.
    std::sort(names.begin(), names.end(), [](const Name &a, const Name &b) { return a.at > b.at; });
    for (const Name &name : names) {
        // The word it stands in: with the characters stuck to it, "(…/a.svg," or "…/a.svg:1:8:".
        qsizetype wordStart = name.at;
        while (wordStart > 0 && !line.at(wordStart - 1).isSpace())
            --wordStart;
        qsizetype wordEnd = name.at + name.size;
        while (wordEnd < line.size() && !line.at(wordEnd).isSpace())
            ++wordEnd;
        const QString word = line.mid(wordStart, wordEnd - wordStart);
        // It may fall on an indented line.
        const int lineRoom = room - indentWidth;
        if (metrics.horizontalAdvance(word) <= lineRoom)
            continue;
        const QString whole = line.mid(name.nameAt, name.at + name.size - name.nameAt);
        const int around = metrics.horizontalAdvance(word) - metrics.horizontalAdvance(whole);
        const QString fitted = shortenedName(whole, metrics, std::max(0, lineRoom - around));
        line.replace(name.nameAt, whole.size(), fitted);
        *shortened = true;
    }
    // Lines broken at spaces only (a name's hyphens stay on its line); a word wider than a line
    // (never a name: those fit) is broken between whole characters. The lines after the first are
    // indented, so that each problem stands out from the next.
    QStringList lines;
    QString current;
    const auto roomNow = [&] { return lines.isEmpty() ? room : room - indentWidth; };
    const auto finish = [&](const QString &text) {
        lines.append(lines.isEmpty() ? text : indent + text);
    };
    for (QString word : line.split(u' ')) {
        const QString joined = current.isEmpty() ? word : current + u' ' + word;
        if (metrics.horizontalAdvance(joined) <= roomNow()) {
            current = joined;
            continue;
        }
        if (!current.isEmpty())
            finish(current);
        while (metrics.horizontalAdvance(word) > roomNow()) {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
            qsizetype fits = characters.toNextBoundary();
            for (qsizetype next = characters.toNextBoundary();
                 next > 0 && metrics.horizontalAdvance(word.left(next)) <= roomNow();
                 next = characters.toNextBoundary())
                fits = next;
            finish(word.left(fits));
            word.remove(0, fits);
        }
        current = word;
    }
    if (!current.isEmpty())
        finish(current);
    return lines;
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

QString Inspector::summaryLine(const OptimizationFailure &failure)
{
    const QString reason = failure.reason();
    const QString files = failure.namedFiles();
    // svgo's message names the file it could not read: the name is not said twice.
    const bool named =
        std::all_of(failure.paths.cbegin(), failure.paths.cend(),
                    [&reason](const QString &path) { return reason.contains(path); });
    if (files.isEmpty() || named)
        return reason;
    return tr("%1 \u2014 %2").arg(reason, files);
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
        lines.append(summaryLine(result.failures.at(i)));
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
    // The details show what the summary leaves out: further problems.
    m_summaryLeavesOut = result.failures.size() > summaryProblemCount;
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
        // The first line says how many files failed, in words that wrap; in the problems below
        // it a file's name can be one long word.
        QStringList fitted{lines.first()};
        for (qsizetype i = 1; i < lines.size(); ++i)
            fitted.append(fittedProblem(lines.at(i), m_summaryPaths, metrics, room, &cut));
        lines = fitted;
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
