#pragma once

// What the settings tests share: a private home with a login shell that finds only the stub
// executables of the test (so the machine's own svgo and brew stay out of sight), the Umbrisk
// bridge the views reach the kit through, and the settings reset between tests.

#include "app/core/SettingsKeys.h"
#include "app/core/SvgoCheck.h"
#include "app/core/Utilities.h"

#include "tests/app/core/TestSupport.h"

#include "platform/ui/WindowRegistry.h"
#include "umbrisk/bridge/KitBridge.h"

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace testsupport {

/// One per test program: the settings store reads its folder once.
class SettingsEnvironment
{
public:
    SettingsEnvironment()
        : m_bin(m_home.path() + QStringLiteral("/bin")),
          m_zdotdir(m_home.path() + QStringLiteral("/zdot")), m_savedPath(qgetenv("PATH")),
          m_realSvgo(QStandardPaths::findExecutable(QStringLiteral("svgo"))),
          m_bridge(std::make_unique<umbrisk::bridge::KitBridge>(m_registry))
    {
        QDir().mkpath(m_bin);
        QDir().mkpath(m_zdotdir);
        qputenv("ZDOTDIR", m_zdotdir.toUtf8());
        // The login shell starts from this PATH and finds only the stubs.
        qputenv("PATH", m_bin.toUtf8());
    }
    ~SettingsEnvironment()
    {
        qputenv("PATH", m_savedPath);
        qunsetenv("ZDOTDIR");
    }

    QString home() const { return m_home.path(); }
    /// The folder the login shell searches for programs.
    QString bin() const { return m_bin; }
    QString svgoStub() const { return m_bin + QStringLiteral("/svgo"); }
    QString brewStub() const { return m_bin + QStringLiteral("/brew"); }
    platform::ui::WindowRegistry &registry() { return m_registry; }

    /// Back to a machine without svgo or Homebrew, default settings and default bounds.
    void reset()
    {
        QFile::remove(svgoStub());
        QFile::remove(brewStub());
        QFile::remove(m_zdotdir + QStringLiteral("/.zprofile"));
        Utilities::setTimeouts({});
        SvgoCheck::forgetAll();
        Prefs::Keys::svgoExecutablePath().reset();
        Prefs::Keys::copyTextOutputAutomatically().reset();
        Prefs::Keys::defaultProfile().reset();
        Prefs::Keys::profiles().reset();
        Prefs::Keys::selectedProfile().reset();
        Prefs::Keys::updateChannel().reset();
    }

    /// The machine's svgo (from npm), or empty when it is not installed.
    QString realSvgo() const { return m_realSvgo; }
    /// A script that runs the machine's svgo with the machine's PATH (it starts through
    /// "env node"), so that it can stand where the test's login shell looks.
    QByteArray realSvgoScript() const
    {
        return QStringLiteral("PATH='%1' exec '%2' \"$@\"\n")
            .arg(QString::fromUtf8(m_savedPath), m_realSvgo)
            .toUtf8();
    }
    /// Writes `realSvgoScript()` to `path`.
    bool writeRealSvgo(const QString &path) const
    {
        return !m_realSvgo.isEmpty() && writeScript(path, realSvgoScript());
    }
    /// The real svgo where the login shell finds it.
    bool installSvgoStub() const { return writeRealSvgo(svgoStub()); }
    /// A brew whose "install svgo" ends with `status`, leaving `installed` (a script body; by
    /// default the real svgo) where the login shell finds svgo, on success.
    bool installBrewStub(int status = 0, const QByteArray &installed = {}) const
    {
        const QByteArray script = installed.isEmpty() ? realSvgoScript() : installed;
        QFile::remove(m_home.path() + QStringLiteral("/installed-svgo"));
        if (!writeScript(m_home.path() + QStringLiteral("/installed-svgo"), script))
            return false;
        const QByteArray body =
            QStringLiteral("echo \"$@\" >> '%1/brew.log'\n"
                           "if [ \"$1\" = install ] && [ %2 -eq 0 ]; then\n"
                           "  /bin/cp '%1/installed-svgo' '%3'\n  /bin/chmod 755 '%3'\nfi\n"
                           "exit %2\n")
                .arg(m_home.path())
                .arg(status)
                .arg(svgoStub())
                .toUtf8();
        return writeScript(brewStub(), body);
    }
    QByteArray brewLog() const { return readAll(m_home.path() + QStringLiteral("/brew.log")); }
    void clearBrewLog() const { QFile::remove(m_home.path() + QStringLiteral("/brew.log")); }
    bool writeZprofile(const QByteArray &body) const
    {
        return writeFile(m_zdotdir + QStringLiteral("/.zprofile"), body);
    }

    /// The ways a path comes to show in a path field, one row each.
    static void addPathWayRows()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("typed") << QStringLiteral("typed");
        QTest::newRow("a reader sets the text") << QStringLiteral("reader sets");
        QTest::newRow("a reader inserts the text") << QStringLiteral("reader inserts");
        QTest::newRow("set by the program") << QStringLiteral("program");
    }
    /// Makes `field` show `path` the way `way` names (see `addPathWayRows`).
    static void showPathIn(QLineEdit *field, const QString &way, const QString &path)
    {
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(field);
        if (way == QLatin1String("typed")) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, path);
        } else if (way == QLatin1String("reader sets")) {
            reader->setText(QAccessible::Value, path);
        } else if (way == QLatin1String("reader inserts")) {
            reader->editableTextInterface()->deleteText(0, int(field->text().size()));
            reader->editableTextInterface()->insertText(0, path);
        } else {
            field->setText(path);
        }
    }

private:
    IsolatedHome m_home;
    QString m_bin;
    QString m_zdotdir;
    QByteArray m_savedPath;
    QString m_realSvgo;
    platform::ui::WindowRegistry m_registry;
    std::unique_ptr<umbrisk::bridge::KitBridge> m_bridge;
};

} // namespace testsupport
