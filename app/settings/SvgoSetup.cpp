/*
 * Finds Homebrew and svgo, installs svgo, and decides which svgo path ends up in the preferences.
 * The two task functions only collect results; adoptInstalledSvgo and storeFoundSvgoIntoEmptyPath
 * turn them into a stored path. A caller remembers the path stored when an installation began and
 * passes it to both the installation and adoptInstalledSvgo, which uses it to notice an edit made
 * meanwhile. SvgoPathField edits the same preference, so a path stored by either function also
 * shows in the field.
 */
#include "app/settings/SvgoSetup.h"

#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "platform/foundation/Executor.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/MarkdownLabel.h"
#include "prefs/Observable.h"

namespace settings {

platform::Task<ExecutableLocations> locateHomebrewAndSvgo()
{
    return platform::runAsync([] {
        ExecutableLocations locations;
        locations.homebrew = Utilities::brewExecutableURL();
        locations.svgo = Utilities::svgoExecutableURL();
        return locations;
    });
}

platform::Task<InstallReport> installSvgoWithHomebrew(const QString &storedPath)
{
    // The path is captured by value, because the task can outlive the caller's string.
    return platform::runAsync([storedPath] {
        InstallReport report;
        report.homebrew = Utilities::brewExecutableURL();
        // Each early return from here on leaves report.svgo empty and puts the reason in
        // report.failure.
        if (!report.homebrew) {
            report.failure = QCoreApplication::translate(
                "Quorvane", "Homebrew was not found. Install Homebrew first, or enter the path of "
                            "an SVGO executable.");
            return report;
        }
        // Waiting blocks only this executor thread and keeps the steps in order. Failure comes in
        // two layers: no outcome at all, which carries an error, or an outcome that did not
        // succeed, which carries a reason.
        const platform::Result<Utilities::InstallOutcome> outcome =
            Utilities::installSVGOWithBrew().wait();
        if (!outcome) {
            report.failure = outcome.error().localizedDescription();
            return report;
        }
        if (!outcome->succeeded) {
            report.failure = outcome->failureReason;
            return report;
        }
        // A successful installation does not prove that svgo can be used, so it is looked up again
        // and then run through the check.
        const std::optional<QUrl> found = Utilities::svgoExecutableURL();
        if (!found) {
            report.failure = QCoreApplication::translate(
                "Quorvane", "SVGO was installed, but the login shell does not find it.");
            return report;
        }
        const QString foundPath = Utilities::trimmedPath(*found);
        const SvgoCheckOutcome foundCheck = SvgoCheck::checkNow(foundPath);
        if (!foundCheck.works()) {
            report.failure = QCoreApplication::translate(
                                 "Quorvane", "SVGO was installed, but the program the login "
                                             "shell finds at %1 does not work. %2")
                                 .arg(foundPath, foundCheck.description());
            return report;
        }
        report.svgo = found;
        // A stored path equal to the found one was checked just above, so storedCheck stays empty
        // for it.
        if (!storedPath.isEmpty() && storedPath != foundPath)
            report.storedCheck = SvgoCheck::checkNow(storedPath);
        return report;
    });
}

bool adoptInstalledSvgo(const InstallReport &report, const QString &storedAtStart)
{
    if (!report.svgo)
        return false;
    const QString path = Utilities::trimmedPath(*report.svgo);
    const auto &key = Prefs::Keys::svgoExecutablePath();
    const QString stored = key.get();
    if (stored == path)
        return true;
    // This test comes before the stored check is used, because report.storedCheck describes
    // storedAtStart and says nothing about a path entered later.
    if (stored != storedAtStart) {
        // Changed while the installation ran: the user's choice stays, working or not.
        const std::optional<SvgoCheckOutcome> known = SvgoCheck::remembered(stored);
        // A path with no remembered outcome counts as not working, so the result can be false
        // although the path is kept.
        return known && known->works();
    }
    if (!stored.isEmpty() && report.storedCheck && report.storedCheck->works())
        return true;
    // Reached when the stored path is empty, failed its check or has no check in the report.
    key.set(path);
    return true;
}

bool storeFoundSvgoIntoEmptyPath(const QUrl &found)
{
    const QString path = Utilities::trimmedPath(found);
    const QString stored = Prefs::Keys::svgoExecutablePath().get();
    if (stored == path)
        return true;
    // Unlike adoptInstalledSvgo, this keeps the other path without asking whether it works; false
    // only means that a different path is stored.
    if (!stored.isEmpty())
        return false;
    Prefs::Keys::svgoExecutablePath().set(path);
    return true;
}

QString installationNote()
{
    // The cast drops fractions of a minute: 90 seconds become 1, and 30 seconds become 0, which
    // the lower bound below raises to 1.
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(Utilities::timeouts().install).count();
    return QCoreApplication::translate(
        "Quorvane",
        "Installing can take several minutes. It is stopped after %n minute(s), "
        "or when Quorvane quits.",
        "", int(std::max<qint64>(1, minutes)));
}

platform::Error installationError(const QString &failure)
{
    return platform::Error(QStringLiteral("Quorvane.Setup"), 1, failure);
}

QUrl svgoProjectURL()
{
    return QUrl(QStringLiteral("https://svgo.dev/"));
}

QUrl homebrewProjectURL()
{
    return QUrl(QStringLiteral("https://brew.sh/"));
}

SvgoPathField::SvgoPathField(QWidget *parent)
    : QLineEdit(parent),
      m_path(std::make_unique<Prefs::Pref<QString>>(Prefs::Keys::svgoExecutablePath()))
{
    setPlaceholderText(prompt());
    // Filled in before textChanged is connected, so showing the stored path does not write it
    // back.
    setText(m_path->get());
    setClearButtonEnabled(true);
    platform::ui::nameClearButton(this);
    setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                        Qt::ImhNoPredictiveText);
    // Whatever the field shows is stored, however it came to show it: typing, the clear button,
    // undo, a reader's text call or a caller's setText. The stored value shown here comes back
    // as a change to what is stored already, so it stores nothing and nothing loops.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_path->get() != text)
            m_path->set(text);
    });
    // The opposite direction. Each typed change is stored and may be reported back here; calling
    // setText for equal text would move the cursor to the end and clear the undo history while the
    // user types.
    m_path->projectedValue().onChange(this, [this](const QString &stored) {
        if (text() != stored)
            setText(stored);
    });
}

// Defined here because the header only forward-declares Prefs::Pref, and unique_ptr needs the
// complete type to delete it.
SvgoPathField::~SvgoPathField() = default;

QString SvgoPathField::prompt()
{
    return QStringLiteral("/usr/local/bin/svgo");
}

QLabel *markdownLabel(const QString &markdown, QWidget *parent)
{
    return new platform::ui::MarkdownLabel(markdown, parent);
}

void makeSecondary(QLabel *label, qreal fontScale)
{
    QFont font = label->font();
    // A font sized in pixels reports a point size of -1; it keeps its size instead of being scaled
    // to a negative one.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * fontScale);
    label->setFont(font);
    platform::ui::setForegroundLevel(label, platform::ui::ForegroundLevel::Secondary);
}

} // namespace settings
