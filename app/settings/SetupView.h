#pragma once

#include "app/core/SvgoCheck.h"

#include "platform/foundation/Task.h"
#include "platform/ui/Binding.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace asyncbuttons {
class AsyncButton;
}

namespace quorvane::shell {
class CircularIndicator;
}

namespace settings {

/**
 * The sheet a main window shows when svgo cannot be found: it explains that svgo is needed and
 * offers to install it with Homebrew or to take the path of an svgo executable, checked by
 * running it as svgo. It closes itself (through the sheet that shows it) after an installation
 * left a working svgo stored, after the typed path passed the check, or once a check elsewhere
 * (another window's sheet, the Settings) found the stored path working. The user may also close
 * it ("Continue", Escape, the close button): the stored path then stays as it is.
 *
 * Homebrew and svgo are looked up through the login shell off the GUI thread when the sheet
 * first appears; until the answer comes, the install button waits disabled.
 */
class SetupView final : public QWidget
{
    Q_OBJECT
public:
    explicit SetupView(QWidget *parent = nullptr);
    ~SetupView() override;

    /// Where the last lookups found Homebrew and svgo.
    std::optional<QUrl> homebrewPath() const { return m_homebrewPath.value(); }
    std::optional<QUrl> svgoPath() const { return m_svgoPath.value(); }
    /// False until the first lookup has answered.
    bool hasLookedUp() const { return m_lookedUp; }

    /// Whether the "could not be found" alert shows.
    platform::ui::Binding<bool> presentInvalidInstallationAlert() const
    {
        return m_presentInvalidInstallationAlert.binding();
    }

    quorvane::shell::CircularIndicator *homebrewLight() const { return m_homebrewLight; }
    QLabel *homebrewStatus() const { return m_homebrewStatus; }
    asyncbuttons::AsyncButton *installButton() const { return m_installButton; }
    QLabel *installButtonLabel() const { return m_installLabel; }
    /// Says why the last installation failed; hidden while there is nothing to say. A reason that
    /// the screen has no room for scrolls.
    QLabel *installFailure() const { return m_installFailure; }
    QLineEdit *pathField() const { return m_pathField; }
    asyncbuttons::AsyncButton *checkButton() const { return m_checkButton; }
    /// Closes the sheet and keeps the stored path.
    QPushButton *continueButton() const { return m_continueButton; }
    /// The answer of the last "Check".
    const SvgoCheckOutcome &lastCheck() const { return m_lastCheck; }

Q_SIGNALS:
    /// The lookups answered and the sheet shows their result.
    void lookupFinished();

private:
    QWidget *makeInstallCard();
    QWidget *makeCustomCard();
    void lookUp();
    void refreshHomebrewState();
    platform::Task<void> install();
    void showInstallFailure(const QString &failure);
    platform::Task<void> check();
    void closeWhenTheStoredPathWorks(const QString &checkedPath);

    platform::ui::State<std::optional<QUrl>> m_homebrewPath;
    platform::ui::State<std::optional<QUrl>> m_svgoPath;
    platform::ui::State<bool> m_presentInvalidInstallationAlert{false};
    bool m_lookedUp = false;
    SvgoCheckOutcome m_lastCheck;

    quorvane::shell::CircularIndicator *m_homebrewLight = nullptr;
    QLabel *m_homebrewStatus = nullptr;
    asyncbuttons::AsyncButton *m_installButton = nullptr;
    QLabel *m_installLabel = nullptr;
    QLabel *m_installFailure = nullptr;
    QScrollArea *m_installFailureArea = nullptr;
    QLineEdit *m_pathField = nullptr;
    asyncbuttons::AsyncButton *m_checkButton = nullptr;
    QPushButton *m_continueButton = nullptr;
};

} // namespace settings
