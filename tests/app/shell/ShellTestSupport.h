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
#include <QProcess>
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

/// The folder a copy of this test program was handed by `runRowInACopy`; empty in the test
/// program that the suite runs.
inline QString copyFolder()
{
    return qEnvironmentVariable("QUORVANE_TEST_COPY");
}

/// Runs the current row of the current test function again, alone, in a copy of this test
/// program, which finds `folder` in `copyFolder()`: for what cannot be taken back within one
/// process, such as the application's quit. Fails when the copy's row fails, or when the copy has
/// not ended within `limitMs`.
inline void runRowInACopy(const QString &folder, int limitMs = 120000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_TEST_COPY"), folder);
    QString row = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        row += u':' + QString::fromUtf8(tag);
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(), {row});
    QVERIFY2(copy.waitForStarted(limitMs), qPrintable(copy.errorString()));
    const bool ended = copy.waitForFinished(limitMs);
    if (!ended) {
        copy.kill();
        copy.waitForFinished(-1);
    }
    const QByteArray output = copy.readAll();
    QVERIFY2(ended,
             qPrintable(QStringLiteral("the copy did not end:\n") + QString::fromUtf8(output)));
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
}

} // namespace shelltest
