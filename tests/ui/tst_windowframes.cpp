// Windows framed by an X11 window manager a moment after they show, on small screens: a netbook's
// and, beside it, a smaller one.

#include "platform/ui/Sheet.h"
#include "platform/ui/WindowFrames.h"
#include "platform/ui/WindowRegistry.h"
#include "tests/ui/OffscreenScreens.h"

#include <private/qwindow_p.h>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <qpa/qwindowsysteminterface.h>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

using platform::ui::WindowRegistry;

namespace {

/// Frames as an X11 window manager draws them, a moment after a window shows, by the gravity the
/// window asked for. A window placed by its frame (Qt's frame-inclusive position: north-west
/// gravity) gets its frame where it asked to be, and is moved into it: a move event tells it. A
/// window placed by its own top-left (frame-exclusive: static gravity) stays where it is, its frame
/// goes around it, and nothing tells it.
class WindowManagerFrames final : public platform::ui::WindowFrames
{
public:
    explicit WindowManagerFrames(QMargins frame) : m_scope(this), m_frame(frame) {}

    QMargins frameOf(const QWidget *window) override
    {
        return isFramed(window) ? m_frame : QMargins();
    }

    void frameShownWindows()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            QWindow *handle = window->windowHandle();
            if (!window->isVisible() || !handle || isFramed(window))
                continue;
            m_framed.append(window);
            if (QWindowPrivate::get(handle)->positionPolicy != QWindowPrivate::WindowFrameInclusive)
                continue;
            QWindowSystemInterface::handleGeometryChange<
                QWindowSystemInterface::SynchronousDelivery>(
                handle,
                QRect(handle->position() + QPoint(m_frame.left(), m_frame.top()), handle->size()));
        }
    }

private:
    bool isFramed(const QWidget *window) const
    {
        return std::any_of(m_framed.cbegin(), m_framed.cend(),
                           [window](const QPointer<QWidget> &framed) { return framed == window; });
    }

    Scope m_scope;
    QMargins m_frame;
    QList<QPointer<QWidget>> m_framed;
};

QString described(const QRect &place)
{
    return QStringLiteral("%1,%2 %3×%4")
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height());
}

// The content of a sheet: paragraphs that wrap at its fixed width, a part that shows later (as a
// reason shows after a failure) and a button under them.
class GrowingContent final : public QWidget
{
public:
    explicit GrowingContent(int laterParagraphs)
    {
        setFixedWidth(360);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString text = QStringLiteral(
            "This paragraph is long enough to take several lines at the width of the sheet, so "
            "that the height the sheet needs depends on its width, as any wrapped text does.");
        auto *first = new QLabel(text, this);
        first->setWordWrap(true);
        layout->addWidget(first);
        later = new QLabel(QStringList(laterParagraphs, text).join(u'\n'), this);
        later->setWordWrap(true);
        later->hide();
        layout->addWidget(later);
        button = new QPushButton(QStringLiteral("Continue"), this);
        layout->addWidget(button, 0, Qt::AlignTrailing);
    }

    QLabel *later = nullptr;
    QPushButton *button = nullptr;
};

} // namespace

class TestWindowFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void windowsPlacedBeforeTheirFrameIsKnownShowWhole_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QSize>("extra"); // the default size, beyond the screen's room
        const QList<std::pair<const char *, QSize>> sizes{
            {"narrower than the screen, and as high", QSize(-24, 0)},
            {"as large as the screen", QSize(0, 0)},
            {"larger than the screen", QSize(200, 100)},
        };
        for (int screen = 0; screen < 2; ++screen) {
            for (const auto &[name, extra] : sizes)
                QTest::addRow("%s, %s", screen == 0 ? "1024×600" : "800×480 beside it", name)
                    << screen << extra;
        }
    }

    // A window is fitted to its screen before the window manager has framed it. Placed then by
    // its own top-left, it stayed there when it was framed, its title bar above the screen's top
    // edge and out of the pointer's reach, and nothing told it to fit again: a further window,
    // which steps aside on a screen that the first one fills, did so.
    void windowsPlacedBeforeTheirFrameIsKnownShowWhole()
    {
        QFETCH(int, screen);
        QFETCH(QSize, extra);
        const QMargins frame(1, 20, 1, 5);
        WindowManagerFrames frames(frame);
        QScreen *target = QGuiApplication::screens().at(screen);
        const QRect room = target->availableGeometry();
        // New windows open on the screen of the active window.
        QWidget active;
        active.setGeometry(QRect(room.topLeft() + QPoint(40, 40), QSize(100, 100)));
        active.show();
        QVERIFY(QTest::qWaitForWindowExposed(&active));
        QApplication::setActiveWindow(&active);
        QCOMPARE(active.screen(), target);

        WindowRegistry registry;
        registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; })
            .setDefaultSize(room.size() + extra);
        const auto outer = [&frames](QWidget *window) {
            return window->geometry().marginsAdded(frames.frameOf(window));
        };
        QList<QPointer<QWidget>> windows;
        for (int i = 0; i < 3; ++i) {
            QWidget *window = registry.openWindow(QStringLiteral("MainWindow"));
            QVERIFY(QTest::qWaitForWindowExposed(window));
            windows.append(window);
            // What the window does of itself at once and a turn later comes before its frame.
            QCoreApplication::processEvents();
            frames.frameShownWindows();
            QTRY_VERIFY2(room.contains(outer(window)), qPrintable(described(outer(window))));
        }
        for (const QPointer<QWidget> &window : windows) {
            QVERIFY2(room.contains(outer(window)), qPrintable(described(outer(window))));
            delete window;
        }
    }

    void sheetsStayWithinTheirScreen_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("laterParagraphs");
        for (int screen = 0; screen < 2; ++screen) {
            const char *name = screen == 0 ? "1024×600" : "800×480 beside it";
            QTest::addRow("%s, as shown", name) << screen << 0;
            QTest::addRow("%s, grown", name) << screen << 7;
            QTest::addRow("%s, grown taller than the screen", name) << screen << 20;
        }
    }

    // A sheet over a window that fills a small screen, framed as the window manager frames it:
    // shown, and grown by a part of its content that shows later, it stays within the screen,
    // its button whole. Content taller than the screen makes it as high as the screen's room.
    void sheetsStayWithinTheirScreen()
    {
        QFETCH(int, screen);
        QFETCH(int, laterParagraphs);
        const QMargins frame(1, 20, 1, 5);
        WindowManagerFrames frames(frame);
        const QRect room = QGuiApplication::screens().at(screen)->availableGeometry();
        QWidget window;
        window.setGeometry(room.marginsRemoved(frame));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        frames.frameShownWindows();
        QCOMPARE(window.screen(), QGuiApplication::screens().at(screen));

        auto *content = new GrowingContent(laterParagraphs);
        platform::ui::Sheet sheet(&window, content);
        sheet.present();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCoreApplication::processEvents();
        frames.frameShownWindows();
        const auto outer = [&frames](QWidget *widget) {
            return widget->geometry().marginsAdded(frames.frameOf(widget));
        };
        const auto buttonPlace = [&] {
            return QRect(content->button->mapTo(&sheet, QPoint()) + sheet.geometry().topLeft(),
                         content->button->size());
        };
        QTRY_VERIFY2(room.contains(outer(&sheet)), qPrintable(described(outer(&sheet))));
        if (laterParagraphs == 0)
            return;
        content->later->show();
        // As high as its content needs, or as the screen's room where that is less.
        const int roomHeight = room.height() - frame.top() - frame.bottom();
        QTRY_VERIFY2(sheet.height() == std::min(sheet.heightForWidth(sheet.width()), roomHeight),
                     qPrintable(described(sheet.geometry())));
        QTRY_VERIFY2(room.contains(outer(&sheet)), qPrintable(described(outer(&sheet))));
        QVERIFY2(room.contains(buttonPlace()) && sheet.geometry().contains(buttonPlace()),
                 qPrintable(described(buttonPlace())));
        QVERIFY(content->button->height() >= content->button->sizeHint().height());
    }
};

int main(int argc, char *argv[])
{
    // Two screens side by side, of the offscreen platform the tests run on.
    if (!testsupport::useOffscreenScreens(testsupport::TwoSmallScreens))
        return 1;
    QApplication app(argc, argv);
    TestWindowFrames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowframes.moc"
