#pragma once

// Helpers shared by the application's view tests: an isolated home with a preferences store of
// its own, the real svgo, and the application with its windows.

#include "TestSupport.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"
#include "app/shell/MainWindow.h"

#include "app/core/SettingsKeys.h"
#include "app/core/SvgoCheck.h"

#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <memory>

namespace shelltest {

/// The svgo on the PATH, or empty when none is installed.
inline QString installedSvgo()
{
    return QStandardPaths::findExecutable(QStringLiteral("svgo"));
}

/// Forgets everything the previous test function stored, so each starts from the defaults.
inline void resetPreferences()
{
    SvgoCheck::forgetAll();
    Prefs::Keys::svgoExecutablePath().reset();
    Prefs::Keys::copyTextOutputAutomatically().reset();
    Prefs::Keys::defaultProfile().reset();
    Prefs::Keys::profiles().reset();
    Prefs::Keys::selectedProfile().reset();
    Prefs::Keys::updateChannel().reset();
}

/// Closes and deletes every top-level window left over by a test function.
inline void closeAllWindows()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        delete window;
}

/// The application as the entry makes it, without its updater, and its windows of one kind.
struct App
{
    std::unique_ptr<quorvane::shell::Application> app =
        std::make_unique<quorvane::shell::Application>(
            quorvane::shell::Application::Options{false});

    QList<QWidget *> windows(const QString &sceneId) const
    {
        platform::ui::Scene *scene = app->registry()->scene(sceneId);
        return scene ? scene->windows() : QList<QWidget *>();
    }
    QList<QWidget *> outputWindows() const
    {
        return windows(quorvane::shell::Application::textOutputWindowId());
    }
    quorvane::shell::MainWindow *openMainWindow() const
    {
        quorvane::shell::MainWindow *window = app->openMainWindow();
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
};

} // namespace shelltest
