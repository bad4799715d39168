/*
 * Checks the About window for what assistive technology finds in it and for whether its text
 * contrasts enough with its background. The first test opens the window through the application,
 * as a user would; the colour tests build it directly and give it a palette of their own, so the
 * desktop's theme plays no part. Top-level windows still left after a test are deleted before the
 * next one.
 */
#include "ShellTestSupport.h"

#include "app/shell/AboutWindow.h"

#include "app/core/Utilities.h"

#include "platform/ui/Contrast.h"
#include "tests/ui/AccessibleTree.h"
#include "tests/ui/Palettes.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using quorvane::shell::AboutWindow;
namespace contrast = platform::ui::contrast;

namespace {

QPalette lightPalette()
{
    return palettes::named(QStringLiteral("light"));
}

QPalette darkPalette()
{
    return palettes::named(QStringLiteral("dark without placeholder"));
}

} // namespace

class tst_AboutWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sends QStandardPaths to Qt's test locations, away from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { shelltest::closeAllWindows(); }

    void readersFindANamedWindowWithItsVersion()
    {
        shelltest::App app;
        QWidget *about = app.app->openAbout();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(about);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("About Quorvane"));
        auto *view = qobject_cast<AboutWindow *>(about);
        QVERIFY(view);
        const QString version = Utilities::appVersion();
        QCOMPARE(
            QAccessible::queryAccessibleInterface(view->versionLine())->text(QAccessible::Name),
            QStringLiteral("Version %1 (Build %2)").arg(version, Utilities::appBuild()));
        // The link to the maker is looked up as a push button, since that is the role it must
        // announce.
        QVERIFY(accessibletree::find(about, view->makerLink()->text(), QAccessible::PushButton));
        // Everything says what it is, the wordmark too: a nameless image is read as "image".
        QVERIFY(accessibletree::find(about, QStringLiteral("Quorvane"), QAccessible::Graphic));
        const QStringList unnamed = accessibletree::unnamedControls(about);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; ")));
    }

    void creditsReadInLightAndDark_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Measures palette colours, not painted pixels: each text colour must reach the contrast for
    // text against the window's background.
    void creditsReadInLightAndDark()
    {
        QFETCH(bool, dark);
        AboutWindow about;
        about.setPalette(dark ? darkPalette() : lightPalette());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QColor window = about.palette().color(QPalette::Window);

        // "(Build 1)" carries its own colour in the version line.
        const QRegularExpressionMatch build =
            QRegularExpression(QStringLiteral("color: *(#[0-9a-fA-F]{6})[^>]*>\\(Build"))
                .match(about.versionLine()->text());
        // The pattern takes the six-digit colour from the tag directly before "(Build": `color:
        // #666666">(Build` would give #666666. Changed markup stops the test here, with the text
        // printed, before an empty capture can become an invalid colour.
        QVERIFY2(build.hasMatch(), qPrintable(about.versionLine()->text()));
        const QColor buildColor(build.captured(1));
        QVERIFY2(contrast::ratio(buildColor, window) >= contrast::text,
                 qPrintable(buildColor.name()));
        // The build number must also stay fainter than the main text, so its colour is bounded on
        // both sides.
        QVERIFY(contrast::ratio(buildColor, window) <
                contrast::ratio(about.palette().color(QPalette::WindowText), window));

        // A label draws with WindowText and a button with ButtonText, hence the different roles.
        const QColor credits = about.credits()->palette().color(QPalette::WindowText);
        QVERIFY2(contrast::ratio(credits, window) >= contrast::text, qPrintable(credits.name()));
        const QColor link = about.makerLink()->palette().color(QPalette::ButtonText);
        QVERIFY2(contrast::ratio(link, window) >= contrast::text, qPrintable(link.name()));
    }

    // The build's colour is written into the label's markup, so a new palette can't reach it
    // unless the window rebuilds the text. No event loop runs in between, so that has to happen
    // within setPalette(), even while the window is hidden.
    void themeChangeRecoloursTheBuild()
    {
        AboutWindow about;
        about.setPalette(lightPalette());
        const QString light = about.versionLine()->text();
        about.setPalette(darkPalette());
        QVERIFY(about.versionLine()->text() != light);
    }
};

QTEST_MAIN(tst_AboutWindow)
#include "tst_aboutwindow.moc"
