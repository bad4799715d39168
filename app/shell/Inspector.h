#pragma once

#include "app/core/Optimizer.h"
#include "app/core/Profile.h"
#include "app/core/SVGFile.h"

#include "platform/foundation/Publisher.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QShortcut;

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
 * error: it shows its failure style, and a message under it says which files failed and why. A
 * text run in which only some files failed still opens the output, and says which did not make it.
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
    /// The message of the last failed run; hidden while there is none.
    QLabel *errorLabel() const { return m_errorLabel; }

    /// Whether "Optimize" is disabled for these files and this profile: always without files;
    /// never in text mode or with overwrite on; otherwise when no output folder is set.
    static bool isOptimizeDisabled(const QList<SVGFile> &files, const Profile &profile);

    /// The toolbar menu's title: the profile's display name, then "*" while it has edits.
    static QString profileMenuTitle(const Profile &profile, bool edited);

    /// What the user is told about a finished run, empty when it succeeded.
    static QString failureMessage(const OptimizationResult &result, qsizetype fileCount);

Q_SIGNALS:
    /// A run finished (after its output window, if any, was opened).
    void optimizationFinished(const OptimizationResult &result);

private:
    void refreshEnabled();
    platform::Task<void> optimize();

    QPointer<AppState> m_state;
    FileListModel *m_files;
    OpenTextOutput m_openTextOutput;
    ProfileEditor *m_editor = nullptr;
    asyncbuttons::AsyncButton *m_optimize = nullptr;
    QLabel *m_errorLabel = nullptr;
    QShortcut *m_returnShortcut = nullptr;
    QShortcut *m_enterShortcut = nullptr;
    std::vector<platform::Subscription> m_subscriptions;
};

} // namespace quorvane::shell

Q_DECLARE_METATYPE(OptimizationResult)
