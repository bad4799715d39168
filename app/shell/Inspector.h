#pragma once

#include "app/core/Optimizer.h"
#include "app/core/Profile.h"
#include "app/core/SVGFile.h"

#include "platform/foundation/Publisher.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QShortcut;
class QToolButton;

namespace asyncbuttons {
class AsyncButton;
}

namespace quorvane::shell {

class AppState;
class FileListModel;
class ProfileEditor;

/**
 * The main window's inspector column: the profile editor for the working profile and, at its
 * bottom, the "Optimize" button, which runs svgo over the window's files with the working
 * profile (Return presses it while it is enabled).
 *
 * A text result opens a new output window, one per result. Failures reach the button as an
 * error: it shows its failure style, and a message under it says how many files failed and names
 * the first few; the whole list is one "Show Details" away, in a view that scrolls, so that the
 * window never grows with the number of failures. A text run in which only some files failed
 * still opens the output, and says which did not make it.
 *
 * Return runs "Optimize" from anywhere in the window, except where a focused control takes the
 * key itself: a button or a check box is activated, a text field keeps it, and a spin box commits
 * what it shows before the run starts. A run always uses what the fields show.
 */
class Inspector final : public QWidget
{
    Q_OBJECT

public:
    /// Opens an output window for a text result.
    using OpenTextOutput = std::function<void(const QString &text)>;

    Inspector(AppState *state, FileListModel *files, OpenTextOutput openTextOutput,
              QWidget *parent = nullptr);
    ~Inspector() override;

    ProfileEditor *editor() const { return m_editor; }
    asyncbuttons::AsyncButton *optimizeButton() const { return m_optimize; }
    /// The summary of the last failed run's problems; hidden while there are none.
    QLabel *errorLabel() const { return m_errorLabel; }
    /// Shows and hides the full list of the last run's problems.
    QToolButton *errorDetailsButton() const { return m_errorDetailsButton; }
    /// The full list of the last run's problems, shown on demand.
    QPlainTextEdit *errorDetails() const { return m_errorDetails; }

    /// Whether "Optimize" is disabled for these files and this profile: always without files;
    /// never in text mode or with overwrite on; otherwise when no output folder is set.
    static bool isOptimizeDisabled(const QList<SVGFile> &files, const Profile &profile);

    /// The toolbar menu's title: the profile's display name, then "*" while it has edits.
    static QString profileMenuTitle(const Profile &profile, bool edited);

    /// What the user is told about a finished run, empty when it succeeded: how many files
    /// failed, then every problem, one per line.
    static QString failureMessage(const OptimizationResult &result, qsizetype fileCount);
    /// The bounded form of `failureMessage` shown under the button: the count, the first
    /// `summaryProblemCount` problems (each as `summaryLine` tells it) and how many more there
    /// are.
    static QString failureSummary(const OptimizationResult &result, qsizetype fileCount);
    /// One problem as the summary tells it: what went wrong first and whole, then the files
    /// (unless what went wrong names each of them already).
    static QString summaryLine(const OptimizationFailure &failure);
    static constexpr int summaryProblemCount = 3;

    /// Shows what a finished run of `fileCount` files went through (nothing for a success).
    void showRunProblems(const OptimizationResult &result, qsizetype fileCount);

Q_SIGNALS:
    /// A run began: it took the window's files and the working profile as they are now.
    void optimizationStarted(const Profile &profile, qsizetype fileCount);
    /// A run finished (after its output window, if any, was opened).
    void optimizationFinished(const OptimizationResult &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshEnabled();
    /// Shows the summary in the label's width: a problem that does not fit on one line names its
    /// files by their names (shortened in their middle where a name is wider than the label) and
    /// wraps, its reason whole; the details are offered whenever something is left out.
    void fitSummary();
    void returnPressed();
    platform::Task<void> optimize();

    QPointer<AppState> m_state;
    FileListModel *m_files;
    OpenTextOutput m_openTextOutput;
    ProfileEditor *m_editor = nullptr;
    asyncbuttons::AsyncButton *m_optimize = nullptr;
    QLabel *m_errorLabel = nullptr;
    /// The summary as a whole, and whether it leaves problems out or cuts any short.
    QString m_summary;
    bool m_summaryLeavesOut = false;
    /// The paths the summary names: where a line is too long, their folders go first.
    QStringList m_summaryPaths;
    QToolButton *m_errorDetailsButton = nullptr;
    QPlainTextEdit *m_errorDetails = nullptr;
    QShortcut *m_returnShortcut = nullptr;
    QShortcut *m_enterShortcut = nullptr;
    std::vector<platform::Subscription> m_subscriptions;
};

} // namespace quorvane::shell

Q_DECLARE_METATYPE(OptimizationResult)
