// The main window on a netbook's screen, 1024×600, with and without a window manager's frame.

#include "ShellTestSupport.h"
#include "tests/ui/OffscreenScreens.h"

#include "app/shell/Inspector.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/ListActions.h"
#include "platform/ui/SeamDoubles.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using quorvane::shell::MainWindow;

Q_DECLARE_METATYPE(std::optional<QMargins>)

class tst_SmallScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1024, 600));
    }
    void init()
    {
        shelltest::resetPreferences();
        Prefs::Keys::svgoExecutablePath().set(shelltest::installedSvgo());
    }
    void cleanup() { shelltest::closeAllWindows(); }

    void everyWindowShowsWholeWithItsFrame_data()
    {
        QTest::addColumn<std::optional<QMargins>>("frame");
        // The offscreen platform's own: two pixels around, known at once.
        QTest::newRow("the platform's frame") << std::optional<QMargins>();
        // As openbox frames a window, a moment after it shows.
        QTest::newRow("a title bar and borders") << std::optional<QMargins>(QMargins(1, 20, 1, 5));
        QTest::newRow("a thick frame") << std::optional<QMargins>(QMargins(8, 40, 8, 8));
    }

    // The whole window shows, its frame included: the Optimize button and the bar under the
    // table too. So does a second window, which steps aside from the first.
    void everyWindowShowsWholeWithItsFrame()
    {
        QFETCH(std::optional<QMargins>, frame);
        std::optional<platform::ui::GivenWindowFrames> frames;
        if (frame)
            frames.emplace(*frame);
        shelltest::App app;
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        const auto outer = [](QWidget *window) {
            return window->geometry().marginsAdded(
                platform::ui::WindowFrames::current().frameOf(window));
        };
        const auto described = [&](QWidget *window) {
            const QRect place = outer(window);
            return QStringLiteral("%1,%2 %3×%4")
                .arg(place.x())
                .arg(place.y())
                .arg(place.width())
                .arg(place.height());
        };
        QList<MainWindow *> windows;
        for (int i = 0; i < 2; ++i) {
            MainWindow *window = app.openMainWindow();
            QVERIFY(window);
            if (frames)
                frames->frameShownWindows();
            QTRY_VERIFY2(room.contains(outer(window)), qPrintable(described(window)));
            windows.append(window);
        }
        // The second does not hide the first.
        QVERIFY2(outer(windows.at(0)).topLeft() != outer(windows.at(1)).topLeft(),
                 qPrintable(described(windows.at(1))));
        for (MainWindow *window : windows) {
            QVERIFY2(room.contains(outer(window)), qPrintable(described(window)));
            const QRect inner = window->geometry();
            for (QWidget *part : {static_cast<QWidget *>(window->inspector()->optimizeButton()),
                                  static_cast<QWidget *>(window->listActions())}) {
                const QRect place(part->mapTo(window, QPoint()) + inner.topLeft(), part->size());
                QVERIFY2(room.contains(place), part->metaObject()->className());
            }
        }
    }

private:
    testsupport::IsolatedHome m_home;
};

int main(int argc, char *argv[])
{
    // A netbook's screen, of the offscreen platform the tests run on.
    if (!testsupport::useOffscreenScreens(
            R"({"screens": [{"name": "netbook", "x": 0, "y": 0, "width": 1024, "height": 600,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"))
        return 1;
    QApplication app(argc, argv);
    tst_SmallScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_smallscreen.moc"
