// The names and the icon the desktop knows the application by.

#include "ShellTestSupport.h"

#include "app/shell/AppIdentity.h"

#include "platform/foundation/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace quorvane::shell;

// The tests share process-wide state: the application's names, its window icon and Qt's icon theme
// settings. cleanup() puts the theme settings back after each test, but the names and the icon
// stay set, so a test that needs them calls applyApplicationIdentity() itself.
class tst_AppIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves the QStandardPaths locations to test folders, away from the user's own
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup()
    {
        shelltest::closeAllWindows();
        // The theme test points Qt at a temporary folder that is deleted when that test returns.
        // Both settings are global, so without this a later icon lookup would still use them.
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName({});
    }

    void applicationCarriesTheDesktopNames();
    void iconComesFromTheThemeOrTheBuiltInDrawing_data();
    void iconComesFromTheThemeOrTheBuiltInDrawing();
    void everyWindowShowsTheApplicationIcon();
};

void tst_AppIdentity::applicationCarriesTheDesktopNames()
{
    applyApplicationIdentity();
    QCOMPARE(QApplication::organizationDomain(), QStringLiteral("talvenor.com"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Quorvane"));
    QCOMPARE(QGuiApplication::desktopFileName(), platform::BundleInfo::bundleIdentifier());
    // The installed desktop entry and icon carry this name.
    QCOMPARE(platform::BundleInfo::bundleIdentifier(), QStringLiteral("com.talvenor.Quorvane"));
    QCOMPARE(QApplication::applicationVersion(), platform::BundleInfo::shortVersionString());
    QVERIFY(!QApplication::windowIcon().isNull());
}

void tst_AppIdentity::iconComesFromTheThemeOrTheBuiltInDrawing_data()
{
    QTest::addColumn<bool>("themeHasIcon");
    // The theme's stand-in is pure green; the built-in drawing is not.
    QTest::newRow("theme has the icon") << true;
    QTest::newRow("no theme has it") << false;
}

void tst_AppIdentity::iconComesFromTheThemeOrTheBuiltInDrawing()
{
    QFETCH(bool, themeHasIcon);

    QVERIFY(QFile::exists(builtInApplicationIconPath()));
    QTemporaryDir themes;
    const QString theme = themes.filePath(QStringLiteral("testtheme"));
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/32x32/apps")));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // Qt takes a folder for a theme by its index.theme. The one directory is Fixed at size 32,
    // which matches the 32×32 pixmap asked for below, so no scaling touches the colour.
    index.write("[Icon Theme]\nName=testtheme\nDirectories=32x32/apps\n\n"
                "[32x32/apps]\nSize=32\nType=Fixed\n");
    index.close();
    // Without the picture the theme still exists and is still chosen, so the second row tests a
    // theme that lacks the icon.
    if (themeHasIcon) {
        QImage green(32, 32, QImage::Format_RGB32);
        green.fill(qRgb(0, 255, 0));
        QVERIFY(green.save(theme + QStringLiteral("/32x32/apps/") +
                           platform::BundleInfo::bundleIdentifier() + QStringLiteral(".png")));
    }
    // The theme is complete on disk before it is chosen, since Qt reads its index and files on
    // lookup.
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("testtheme"));

    const QIcon icon = applicationIcon();
    QVERIFY(!icon.isNull());
    const QImage drawn = icon.pixmap(32, 32).toImage();
    QVERIFY(!drawn.isNull());
    // The alpha byte is forced to opaque so that the pixel can equal a qRgb() value: 0x0000ff00
    // would become 0xff00ff00.
    const QRgb centre = drawn.pixel(drawn.width() / 2, drawn.height() / 2) | 0xff000000u;
    if (themeHasIcon) {
        QCOMPARE(centre, qRgb(0, 255, 0));
    } else {
        const QImage builtIn = QIcon(builtInApplicationIconPath()).pixmap(32, 32).toImage();
        QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32),
                 builtIn.convertToFormat(QImage::Format_ARGB32));
        QVERIFY(centre != qRgb(0, 255, 0));
    }
}

void tst_AppIdentity::everyWindowShowsTheApplicationIcon()
{
    applyApplicationIdentity();
    // Copies of one QIcon share its cache key, so equal keys show that a window uses the
    // application's icon itself, not one that looks like it.
    const qint64 appIcon = QApplication::windowIcon().cacheKey();
    shelltest::App app;
    QWidget *main = app.openMainWindow();
    QVERIFY(main);
    const QList<QWidget *> windows = {main, app.app->openTextOutput(QStringLiteral("<svg/>")),
                                      app.app->openAbout()};
    for (QWidget *window : windows) {
        QVERIFY(window);
        QCOMPARE(window->windowIcon().cacheKey(), appIcon);
    }
}

QTEST_MAIN(tst_AppIdentity)
#include "tst_appidentity.moc"
