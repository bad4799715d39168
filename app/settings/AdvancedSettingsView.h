#pragma once

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Task.h"
#include "platform/ui/Binding.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QLineEdit;
class QPushButton;

namespace Prefs {
template<typename Value> class Pref;
}

namespace asyncbuttons {
class AsyncButton;
}

namespace platform::ui {
class FormPage;
}

namespace quorvane::shell {
class CircularIndicator;
}

namespace settings {

/**
 * The "Advanced" tab: whether svgo is found through the login shell, a button that switches the
 * stored executable path back to that svgo, an installation through Homebrew when Homebrew is
 * there and svgo is not, and the text field of the path itself.
 *
 * Each time the tab appears, Homebrew and svgo are looked up again off the GUI thread. A found
 * svgo is stored only when no path is stored: a path the user chose is never replaced by a
 * lookup, and "Use installed version" offers the found one instead.
 */
class AdvancedSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit AdvancedSettingsView(QWidget *parent = nullptr);
    ~AdvancedSettingsView() override;

    std::optional<QUrl> homebrewPath() const { return m_homebrewPath.value(); }
    std::optional<QUrl> svgoPath() const { return m_svgoPath.value(); }
    /// False until the first lookup has answered.
    bool hasLookedUp() const { return m_lookedUp; }

    platform::ui::FormPage *form() const { return m_form; }
    quorvane::shell::CircularIndicator *svgoLight() const { return m_light; }
    QLabel *svgoStatus() const { return m_status; }
    QPushButton *useInstalledButton() const { return m_useInstalled; }
    asyncbuttons::AsyncButton *installButton() const { return m_install; }
    /// Says why the last installation failed; hidden while there is nothing to say.
    QLabel *installFailure() const { return m_installFailure; }
    QLineEdit *pathField() const { return m_pathField; }
    /// Says, under the path field, what the setup sheet's check says of the stored path when it
    /// is not svgo, or that no executable file is there; hidden while the path is empty or svgo
    /// answers there. Only a path naming an executable file is run, each at most once while its
    /// file stays the same, and a check is stopped once its path changes or the tab hides.
    QLabel *pathProblem() const { return m_pathProblem; }
    /// How long and how far an installation may go; shown with the install button.
    QLabel *installationNote() const { return m_installationNote; }

Q_SIGNALS:
    /// A lookup answered and the tab shows its result.
    void lookupFinished();
    /// The stored path was checked and the tab shows the answer.
    void pathChecked(bool isSvgo);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void lookUp();
    void svgoPathChanged();
    void refresh();
    void checkStoredPath();
    platform::Task<void> install();

    std::unique_ptr<Prefs::Pref<QString>> m_svgoExecutablePath;
    platform::ui::State<std::optional<QUrl>> m_homebrewPath;
    platform::ui::State<std::optional<QUrl>> m_svgoPath;
    bool m_lookedUp = false;
    /// Counts lookups, so that only the answer to the newest one is applied.
    quint64 m_lookupGeneration = 0;

    platform::ui::FormPage *m_form = nullptr;
    quorvane::shell::CircularIndicator *m_light = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_useInstalled = nullptr;
    asyncbuttons::AsyncButton *m_install = nullptr;
    QLabel *m_installFailure = nullptr;
    QLineEdit *m_pathField = nullptr;
    QLabel *m_pathProblem = nullptr;
    QLabel *m_installationNote = nullptr;
    QTimer *m_pathCheckDelay = nullptr;
    /// Counts checks of the stored path, so that only the newest answer is shown.
    quint64 m_pathCheckGeneration = 0;
    /// Stops the check under way.
    platform::CancellationSource m_pathCheckStop;
    /// Counts appearances, so that work waiting for a run to end is dropped once the tab hides.
    quint64 m_appearance = 0;
    /// A check waits for the optimization under way to end.
    bool m_checkWaitsForRun = false;
};

} // namespace settings
