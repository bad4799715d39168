#pragma once

// The application with its windows over a settings file in a home whose path holds markup, an
// entity, an emoji and a direction override, so that every test of the notice also shows that
// the path is shown as the text it is.

#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsView.h"

#include "SettingsTestSupport.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SettingsFileNotice.h"

#include "platform/ui/MessageBar.h"
#include "platform/ui/WindowRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace testsupport {

/// A folder name that is markup if anything takes it for markup.
inline QString hostileFolderName()
{
    return QStringLiteral("<b>Bold</b-less &amp; \U0001F600 ") + QChar(0x202E) +
           QStringLiteral("evil");
}

/// How a path of the hostile folder reads in a bar: its direction override written out, set
/// apart for its direction.
inline QString shownPath(QString path)
{
    path.replace(QChar(0x202E), QStringLiteral("<U+202E>"));
    return QChar(0x2068) + path + QChar(0x2069);
}

class NoticeEnvironment
{
public:
    NoticeEnvironment()
    {
        // After the settings environment: the login shell still finds the stubs, the settings
        // file lives under the hostile folder.
        m_home = m_environment.home() + QLatin1Char('/') + hostileFolderName();
        QDir().mkpath(m_home);
        qputenv("HOME", m_home.toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        m_environment.installSvgoStub();
    }

    SettingsEnvironment &settings() { return m_environment; }
    /// Where the standard suite keeps its file; nothing has read it yet.
    static QString settingsFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Quorvane/") + QCoreApplication::applicationName() +
               QStringLiteral(".json");
    }

private:
    SettingsEnvironment m_environment;
    QString m_home;
};

/// The application as the executable runs it, with the Settings window installed.
class NoticeApplication
{
public:
    NoticeApplication() : m_app(quorvane::shell::Application::Options{false})
    {
        settings::installInto(m_app);
    }

    quorvane::shell::Application &app() { return m_app; }
    quorvane::shell::SettingsFileNotice *notice() { return m_app.state()->settingsFileNotice(); }

    quorvane::shell::MainWindow *openMainWindow()
    {
        quorvane::shell::MainWindow *window = m_app.openMainWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    settings::SettingsView *openSettings()
    {
        auto *view = qobject_cast<settings::SettingsView *>(m_app.openSettings());
        if (!view || !QTest::qWaitForWindowExposed(view))
            return nullptr;
        return view;
    }

private:
    quorvane::shell::Application m_app;
};

/// The bars a window shows now.
inline QList<platform::ui::MessageBar *> shownBars(QWidget *window)
{
    QList<platform::ui::MessageBar *> shown;
    if (!window)
        return shown;
    for (auto *bar : window->findChildren<platform::ui::MessageBar *>()) {
        if (bar->isVisible())
            shown.append(bar);
    }
    return shown;
}

/// The one bar of `title` that `window` shows, or none.
inline platform::ui::MessageBar *shownBar(QWidget *window, const QString &title)
{
    platform::ui::MessageBar *found = nullptr;
    for (auto *bar : shownBars(window)) {
        if (bar->title() == title) {
            if (found)
                return nullptr;
            found = bar;
        }
    }
    return found;
}

} // namespace testsupport
