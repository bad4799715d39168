// The setup sheet on small screens, a netbook's (1024×600) and beside it a smaller one (800×480),
// over a window that fills the screen, framed as an X11 window manager frames windows.

#include "app/settings/SetupView.h"
#include "tests/ui/OffscreenScreens.h"

#include "SettingsTestSupport.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/SeamDoubles.h"
#include "platform/ui/Sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using settings::SetupView;

namespace {

// Generous: a check starts node twice, and the machine may be busy.
constexpr int lookupBound = 60000;

// As openbox frames a window: a title bar and borders.
const QMargins frame(1, 20, 1, 5);

QString described(const QRect &place)
{
    return QStringLiteral("%1,%2 %3×%4")
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height());
}

// A program that is no svgo and says so at length: the installation's failure tells as much of it
// as the check keeps.
QByteArray loudFailingProgram()
{
    return QByteArrayLiteral(
        "for i in 1 2 3 4 5; do\n"
        "  echo \"Error: the program could not load what it needs, because a module that it "
        "requires at start is missing from the folder it was installed to (line $i of 5)\" >&2\n"
        "done\nexit 1\n");
}

// What of the sheet does not show whole within `room`; empty when all of it does. Every label
// shows all of its lines (one in a scrolling area may be scrolled to), and every button lies
// whole within the sheet and the room.
QString unseenPart(const platform::ui::Sheet &sheet, const QRect &room)
{
    const QRect outer = sheet.geometry().marginsAdded(frame);
    if (!room.contains(outer))
        return QStringLiteral("the sheet at %1").arg(described(outer));
    for (const QLabel *label : sheet.findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                      : label->minimumSizeHint().height();
        if (label->height() < needed)
            return QStringLiteral("\"%1\", %2 high of %3")
                .arg(label->text().left(40))
                .arg(label->height())
                .arg(needed);
    }
    for (const QAbstractButton *button : sheet.findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        const QRect inSheet(button->mapTo(&sheet, QPoint()), button->size());
        const QRect onScreen = inSheet.translated(sheet.geometry().topLeft());
        if (!sheet.rect().contains(inSheet) || !room.contains(onScreen) ||
            button->height() < button->sizeHint().height())
            return QStringLiteral("the button \"%1\" at %2")
                .arg(button->text(), described(onScreen));
    }
    return {};
}

} // namespace

class TestSetupViewSmallScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::SettingsEnvironment> m_environment;

private Q_SLOTS:
    void initTestCase()
    {
        m_environment = std::make_unique<testsupport::SettingsEnvironment>();
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }
    void init() { m_environment->reset(); }
    void cleanupTestCase() { m_environment.reset(); }

    void sheetShowsWholeWithinTheScreen_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("installation");
        for (int screen = 0; screen < 2; ++screen) {
            const char *name = screen == 0 ? "1024×600" : "800×480";
            QTest::addRow("%s, as shown", name) << screen << QString();
            QTest::addRow("%s, Homebrew missing", name) << screen << QStringLiteral("no brew");
            QTest::addRow("%s, a long reason for a failed installation", name)
                << screen << QStringLiteral("long reason");
        }
    }

    // The sheet shows whole within the screen, its frame included, however the installation
    // ended: every line of its text and every button. A reason too long for the room scrolls.
    void sheetShowsWholeWithinTheScreen()
    {
        QFETCH(int, screen);
        QFETCH(QString, installation);
        if (installation == QLatin1String("long reason"))
            QVERIFY(m_environment->installBrewStub(0, loudFailingProgram()));
        platform::ui::GivenWindowFrames frames(frame);
        QScreen *target = QGuiApplication::screens().at(screen);
        const QRect room = target->availableGeometry();
        QWidget window;
        window.setGeometry(room.marginsRemoved(frame));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        frames.frameShownWindows();
        QCOMPARE(window.screen(), target);

        auto *view = new SetupView;
        QPointer<platform::ui::Sheet> sheet = new platform::ui::Sheet(&window, view);
        sheet->present();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();
        frames.frameShownWindows();
        QTRY_VERIFY_WITH_TIMEOUT(view->hasLookedUp(), lookupBound);
        QCOMPARE(sheet->screen(), target);

        if (!installation.isEmpty()) {
            asyncbuttons::AsyncButton *button = view->installButton();
            button->press();
            QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), lookupBound);
            QVERIFY(view->installFailure()->isVisible());
        }
        QTRY_VERIFY2(unseenPart(*sheet, room).isEmpty(), qPrintable(unseenPart(*sheet, room)));
        if (installation == QLatin1String("long reason")) {
            // The reason is all there, to its last line kept, and scrolls to its end.
            const QString reason = view->installFailure()->text();
            QVERIFY2(reason.contains(QStringLiteral("(line 3 of 5)")), qPrintable(reason));
            const QLabel *label = view->installFailure();
            const QScrollArea *area = nullptr;
            for (QWidget *w = label->parentWidget(); w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea *>(w);
            if (area) {
                QVERIFY(area->verticalScrollBar()->maximum() + area->viewport()->height() >=
                        label->height());
            } else {
                QCOMPARE(label->visibleRegion().boundingRect(), label->rect());
            }
        }
        delete sheet;
    }
};

int main(int argc, char *argv[])
{
    // Two screens side by side, of the offscreen platform the tests run on.
    if (!testsupport::useOffscreenScreens(testsupport::TwoSmallScreens))
        return 1;
    QApplication app(argc, argv);
    TestSetupViewSmallScreens test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setupviewsmallscreens.moc"
