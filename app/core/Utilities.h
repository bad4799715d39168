#pragma once

#include "platform/foundation/Task.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTextDocument;

/// The core's small services that deal with the world outside the process: finding svgo and
/// Homebrew through the user's login shell, installing svgo, checking an executable, version
/// texts, duplicate naming, the clipboard and path display. Every member is static.
class Utilities
{
public:
    Utilities() = delete;

    /// Runs the login shell ("/bin/zsh") with `arguments` and returns the file URL of the
    /// executable it reports. Only the last output line that starts with `prefix` counts; the rest
    /// of it is unquoted and must be an absolute path to an executable file, otherwise there is
    /// no URL. No URL either when the shell cannot start, ends with a status other than 0, does
    /// not end within the lookup timeout, prints more than 1 MB on either output (it is then
    /// stopped with what it started), or is stopped by the application's quit. Blocks the calling
    /// thread.
    static std::optional<QUrl> runLoginShell(const QStringList &arguments, const QString &prefix);
    /// "type svgo" through the login shell.
    static std::optional<QUrl> svgoExecutableURL();
    /// "type brew" through the login shell.
    static std::optional<QUrl> brewExecutableURL();

    /// How an installation ended.
    struct InstallOutcome
    {
        bool succeeded = false;
        /// Why it failed, for the user: Homebrew missing, the shell not starting, or the exit
        /// status of "brew install svgo". Empty on success.
        QString failureReason;
    };
    /// Installs svgo with Homebrew through the login shell, on the shared executor. Calls
    /// `completion` exactly once, there (not on the GUI thread), with success or the failure; the
    /// returned task finishes after it, with the same outcome. An installation that runs past
    /// the install timeout is stopped (with its process group), and so is every installation
    /// when the application quits or `stopInstallations()` is called; each then fails, saying so.
    static platform::Task<InstallOutcome>
    installSVGOWithBrew(std::function<void(const InstallOutcome &)> completion = {});
    /// Stops every running installation.
    static void stopInstallations();

    /// Cancelled when the application quits (at `aboutToQuit`, or when its object goes without an
    /// event loop having run): every lookup through the login shell and every svgo check is
    /// stopped with it, so that quitting never waits for one. Later work gets a fresh token.
    static platform::CancellationToken quitToken();

    /// Starts the file at `url` with no arguments on the shared executor and calls `completion`
    /// there with true exactly when it ran and ended with status 0 within the check timeout. A
    /// child that runs longer is killed and counts as not working. The returned task finishes
    /// after the completion, with the same flag.
    static platform::Task<bool> checkExecutable(const QUrl &url,
                                                std::function<void(bool)> completion = {});

    /// Whether `output` is what "svgo --version" prints: a version number on its first line.
    static bool isVersionOutput(const QByteArray &output);

    /// The application's marketing version and build, read once.
    static QString appVersion();
    static QString appBuild();

    /// The name for a duplicate: "Icons" -> "Icons 2", "Web Icons 2" -> "Web Icons 3",
    /// "Web 007" -> "Web 8", "Web 2x" -> "Web 2x 2". Never fails.
    static QString numberedName(const QString &name);

    /// Replaces the clipboard's contents with `text` as plain text, through the desktop's
    /// clipboard seam (`platform::ui::Clipboard`), so that a test can put its double there.
    static void copyToClipboard(const QString &text);
    /// Replaces the clipboard's contents with the characters of `document`; formatting is dropped.
    static void copyToClipboard(const QTextDocument &document);

    /// The URL's path with line breaks trimmed from both ends.
    static QString trimmedPath(const QUrl &url, bool percentEncoded = false);
    /// `trimmedPath` with a leading home folder shown as "~/".
    static QString abbreviatedPath(const QUrl &url, bool percentEncoded = false);

    /// Bounds on the children that must not hang the caller. Tests shorten them.
    struct Timeouts
    {
        std::chrono::milliseconds lookup{20000};
        std::chrono::milliseconds check{15000};
        /// Homebrew may build and download for a long while: generous, yet not unbounded.
        std::chrono::milliseconds install{std::chrono::minutes(30)};
    };
    static Timeouts timeouts();
    static void setTimeouts(const Timeouts &timeouts);

    /// The login shell. Tests point it at another zsh-compatible shell only to force a failure.
    static QString loginShellPath();
    static void setLoginShellPath(const QString &path);
};
