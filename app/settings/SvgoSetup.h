#pragma once

// What the setup sheet and the Advanced settings share about finding and installing svgo: the
// login-shell lookups and the installation run on the shared executor, never on the GUI thread,
// and their results come back as tasks whose continuations the views run on the GUI thread.

#include "app/core/SvgoCheck.h"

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
    /// Where svgo is found after it, when it answers as svgo; nothing when the installation
    /// failed or left no working svgo.
    std::optional<QUrl> svgo;
    /// The check of the stored path given to the installation (nothing when none was given, or
    /// it is the found svgo's).
    std::optional<SvgoCheckOutcome> storedCheck;
    /// Why no usable svgo came of it, in words for the user; empty on success.
    QString failure;
};

/// Looks for Homebrew again, runs "brew install svgo" through the login shell, looks svgo up
/// afterwards and checks it, and checks `storedPath` too, all off the GUI thread. The task
/// always finishes, with a report.
platform::Task<InstallReport> installSvgoWithHomebrew(const QString &storedPath);

/// After an installation that began with `storedAtStart` stored: stores the installed svgo when
/// the stored path is empty or failed the check, as the setup sheet's check would. A path the
/// user changed meanwhile is kept. True when the stored path now names a working svgo.
bool adoptInstalledSvgo(const InstallReport &report, const QString &storedAtStart);

/// Stores `found`'s trimmed path under "svgoExecutablePath" when no path is stored: a path the
/// user chose is never replaced by a lookup. True when the stored path now names the found svgo.
bool storeFoundSvgoIntoEmptyPath(const QUrl &found);

/// What the user is told before installing: it may take long, and when it is stopped.
QString installationNote();

/// The error a button shows for a failed installation.
platform::Error installationError(const QString &failure);

/// The svgo and Homebrew project pages linked from the explanations.
QUrl svgoProjectURL();
QUrl homebrewProjectURL();

/// A text field bound both ways to "svgoExecutablePath": whatever it shows is stored at once,
/// however its text changed, and a change stored elsewhere shows at once (without moving the
/// cursor while the text is the same).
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
