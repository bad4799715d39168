#pragma once

// What the setup sheet and the Advanced settings share about finding and installing svgo: the
// login-shell lookups and the installation run on the shared executor, never on the GUI thread,
// and their results come back as tasks whose continuations the views run on the GUI thread.

#include "platform/foundation/Task.h"

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace Prefs {
template<typename Value> class Pref;
}

namespace settings {

/// Where the login shell finds Homebrew and svgo.
struct ExecutableLocations
{
    std::optional<QUrl> homebrew;
    std::optional<QUrl> svgo;
};

/// Looks up "brew", then "svgo", through the login shell, off the GUI thread.
platform::Task<ExecutableLocations> locateHomebrewAndSvgo();

/// How an installation through Homebrew ended.
struct InstallReport
{
    /// Where Homebrew was found when the installation started (nothing: it was not found).
    std::optional<QUrl> homebrew;
    /// Where svgo is found after it; nothing when the installation failed.
    std::optional<QUrl> svgo;
    /// Why no usable svgo came of it, in words for the user; empty on success.
    QString failure;
};

/// Looks for Homebrew again, runs "brew install svgo" through the login shell and looks svgo up
/// afterwards, all off the GUI thread. The task always finishes, with a report.
platform::Task<InstallReport> installSvgoWithHomebrew();

/// When a found svgo may take the place of the stored path.
enum class StoreRule
{
    /// Only into an empty path: a path the user chose is never replaced by a lookup.
    IntoEmptyPathOnly,
    /// Also over a path that names no executable file, after the user asked for an installation.
    ReplacingUnusablePath,
};

/// Stores `found`'s trimmed path under "svgoExecutablePath" when `rule` allows it. True when the
/// stored path now names the found svgo.
bool storeFoundSvgo(const QUrl &found, StoreRule rule);

/// What the user is told before installing: it may take long, and when it is stopped.
QString installationNote();

/// The error a button shows for a failed installation.
platform::Error installationError(const QString &failure);

/// The svgo and Homebrew project pages linked from the explanations.
QUrl svgoProjectURL();
QUrl homebrewProjectURL();

/// A text field bound both ways to "svgoExecutablePath": every edit is stored at once, and a
/// change stored elsewhere shows at once (without moving the cursor while the text is the same).
class SvgoPathField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit SvgoPathField(QWidget *parent = nullptr);
    ~SvgoPathField() override;

    /// Where an svgo installed by hand usually is on this system; shown while the field is empty.
    static QString prompt();

private:
    std::unique_ptr<Prefs::Pref<QString>> m_path;
};

/// A label showing `markdown` with live links, which open through the desktop's URL opener;
/// assistive technology reads it as shown, with its links as links.
QLabel *markdownLabel(const QString &markdown, QWidget *parent = nullptr);
/// Sets `label` in a smaller font and the palette's secondary text colour.
void makeSecondary(QLabel *label, qreal fontScale = 0.92);

} // namespace settings
