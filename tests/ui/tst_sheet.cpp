#include "platform/ui/Sheet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using platform::ui::Sheet;
using platform::ui::State;

namespace {

// The sheets a host window shows now.
QList<Sheet *> shownSheets(QWidget *window)
{
    QList<Sheet *> shown;
    const QList<Sheet *> sheets = window->findChildren<Sheet *>();
    for (Sheet *sheet : sheets) {
        if (sheet->isVisible())
            shown.append(sheet);
    }
    return shown;
}

// A content of a fixed width whose paragraphs wrap, with a button under them: the height it needs
// is known only for its width.
class WrappingContent final : public QWidget
{
public:
    WrappingContent()
    {
        setFixedWidth(360);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString text = QStringLiteral(
            "This paragraph is long enough to take several lines at the width of the sheet, so "
            "that the height the sheet needs depends on its width, as any wrapped text does.");
        for (int i = 0; i < 2; ++i) {
            auto *paragraph = new QLabel(text, this);
            paragraph->setWordWrap(true);
            layout->addWidget(paragraph);
        }
        note = new QLabel(text, this);
        note->setWordWrap(true);
        note->hide();
        layout->addWidget(note);
        button = new QPushButton(QStringLiteral("Install"), this);
        layout->addWidget(button, 0, Qt::AlignLeading);
    }

    QLabel *note = nullptr;
    QPushButton *button = nullptr;
};

// What of the sheet's content does not show whole; empty when all of it does.
QString clippedPart(const Sheet &sheet)
{
    const QRect room = sheet.rect();
    const auto describe = [](const QWidget *part, QSize needed) {
        return QStringLiteral("%1 is %2×%3 of %4×%5")
            .arg(QString::fromLatin1(part->metaObject()->className()))
            .arg(part->width())
            .arg(part->height())
            .arg(needed.width())
            .arg(needed.height());
    };
    if (sheet.height() < sheet.heightForWidth(sheet.width()))
        return describe(&sheet, {sheet.width(), sheet.heightForWidth(sheet.width())});
    for (const QWidget *part : sheet.findChildren<QWidget *>()) {
        if (!part->isVisible())
            continue;
        const QSize needed = part->hasHeightForWidth()
                                 ? QSize(part->width(), part->heightForWidth(part->width()))
                                 : part->minimumSizeHint();
        const QRect place(part->mapTo(&sheet, QPoint()), part->size());
        if (part->height() < needed.height() || !room.contains(place))
            return describe(part, needed);
    }
    return {};
}

// The window system tells the size of the sheet's window, as an X11 window manager does in its
// notices; one may come late, with the size the window had before Qt sized it.
void windowSystemTellsSize(QWidget *window, QSize size)
{
    QPlatformWindow *platformWindow = window->windowHandle()->handle();
    platformWindow->setGeometry(QRect(platformWindow->geometry().topLeft(), size));
    QCoreApplication::processEvents();
}

// A window system that keeps a window at one size and tells it so again whenever the window asks
// for another, as one that fits windows into a small screen does.
class InsistingWindowSystem final : public QObject
{
public:
    InsistingWindowSystem(QWidget *window, QSize size) : QObject(window), m_size(size)
    {
        window->installEventFilter(this);
        window->windowHandle()->handle()->setGeometry(
            QRect(window->windowHandle()->handle()->geometry().topLeft(), size));
    }

    int asked() const { return m_asked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && !event->spontaneous() &&
            static_cast<QResizeEvent *>(event)->size() != m_size) {
            ++m_asked;
            auto *window = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, this, [this, window] {
                QPlatformWindow *platformWindow = window->windowHandle()->handle();
                platformWindow->setGeometry(QRect(platformWindow->geometry().topLeft(), m_size));
            });
        }
        return false;
    }

private:
    QSize m_size;
    int m_asked = 0;
};

} // namespace

class TestSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sheetIsWindowModalOverHostWindow();
    void userDismissal_data();
    void userDismissal();
    void dismissClosesEvenUndismissableSheet();
    void windowsCloseButtonClosesItsSheetThenTheWindow_data();
    void windowsCloseButtonClosesItsSheetThenTheWindow();
    void undismissableSheetLetsTheApplicationQuit();
    void contentDismissesItsSheet();
    void bindingPresentsAndHearsDismissal();
    void bindingSetFalseClosesSheet();
    void undismissableBoundSheetStaysPresented();
    void bindingTrueBeforeHostShowsWaitsForIt();
    void sheetShowsAllOfItsWrappedContent_data();
    void sheetShowsAllOfItsWrappedContent();
    void sheetKeepsASizeTheWindowSystemInsistsOn();
};

void TestSheet::sheetIsWindowModalOverHostWindow()
{
    QWidget window;
    auto *inner = new QLabel(&window);
    window.show();
    Sheet sheet(inner, new QLabel(QStringLiteral("Content")));
    QCOMPARE(sheet.parentWidget(), &window);
    QCOMPARE(sheet.windowModality(), Qt::WindowModal);
    sheet.present();
    QVERIFY(sheet.isVisible());
    QCOMPARE(sheet.content()->parentWidget(), &sheet);
    // Presenting does not block: the call came back while the sheet shows.
    sheet.dismiss();
    QVERIFY(!sheet.isVisible());
}

void TestSheet::userDismissal_data()
{
    QTest::addColumn<bool>("dismissDisabled");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("dismissable, Escape") << false << true;
    QTest::newRow("dismissable, close button") << false << false;
    QTest::newRow("undismissable, Escape") << true << true;
    QTest::newRow("undismissable, close button") << true << false;
}

void TestSheet::userDismissal()
{
    QFETCH(bool, dismissDisabled);
    QFETCH(bool, byEscape);
    QWidget window;
    window.show();
    auto *field = new QLineEdit;
    Sheet sheet(&window, field);
    sheet.setInteractiveDismissDisabled(dismissDisabled);
    QSignalSpy dismissed(&sheet, &Sheet::dismissed);
    sheet.present();
    if (byEscape)
        QTest::keyClick(field, Qt::Key_Escape);
    else
        sheet.close();
    QCOMPARE(sheet.isVisible(), dismissDisabled);
    QCOMPARE(dismissed.count(), dismissDisabled ? 0 : 1);
}

void TestSheet::dismissClosesEvenUndismissableSheet()
{
    QWidget window;
    window.show();
    Sheet sheet(&window, new QLabel);
    sheet.setInteractiveDismissDisabled(true);
    QSignalSpy dismissed(&sheet, &Sheet::dismissed);
    sheet.present();
    sheet.dismiss();
    QVERIFY(!sheet.isVisible());
    sheet.dismiss();
    QCOMPARE(dismissed.count(), 1);
    // It ignores the user again when shown again.
    sheet.present();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QVERIFY(sheet.isVisible());
}

void TestSheet::windowsCloseButtonClosesItsSheetThenTheWindow_data()
{
    QTest::addColumn<bool>("dismissDisabled");
    QTest::addColumn<bool>("alertOver"); // an alert over the sheet, waiting for an answer
    QTest::newRow("dismissable") << false << false;
    // It ignores the user: the window with it.
    QTest::newRow("undismissable") << true << false;
    // The alert is answered first: the window, the sheet and the alert stay.
    QTest::newRow("dismissable, under an alert") << false << true;
}

// The window manager's close button of the window under a sheet: the window system asks the
// window to close (through its queue, as the X11 platform does), which Qt refuses to a window that
// a modal one blocks. The sheet closes, then the window.
void TestSheet::windowsCloseButtonClosesItsSheetThenTheWindow()
{
    QFETCH(bool, dismissDisabled);
    QFETCH(bool, alertOver);
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> alive = window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QPointer<Sheet> sheet = new Sheet(window, new QLineEdit);
    sheet->setInteractiveDismissDisabled(dismissDisabled);
    QSignalSpy dismissed(sheet.data(), &Sheet::dismissed);
    sheet->present();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QPointer<QMessageBox> alert;
    if (alertOver) {
        alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Alert"),
                                QStringLiteral("Something failed."), QMessageBox::Ok, sheet);
        alert->open();
        QVERIFY(QTest::qWaitForWindowExposed(alert));
    }
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
    QWindowSystemInterface::flushWindowSystemEvents();
    if (dismissDisabled || alertOver) {
        QCoreApplication::processEvents();
        QVERIFY(alive && alive->isVisible());
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(dismissed.count(), 0);
        if (alertOver)
            QVERIFY(alert && alert->isVisible());
        delete window;
        return;
    }
    QCOMPARE(dismissed.count(), 1);
    QTRY_VERIFY(alive.isNull());
    QVERIFY(sheet.isNull());
}

void TestSheet::undismissableSheetLetsTheApplicationQuit()
{
    // Closing every window must not ask for a second quit once this one is over.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.show();
    auto *sheet = new Sheet(&window, new QLabel);
    sheet->setInteractiveDismissDisabled(true);
    QSignalSpy dismissed(sheet, &Sheet::dismissed);
    sheet->present();
    // Quitting closes every window; a sheet that refused would keep the loop running until the
    // bound (the timers end with the window, so neither reaches a later test).
    QTimer::singleShot(0, &window, [] { QCoreApplication::quit(); });
    QTimer::singleShot(5000, &window, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(dismissed.count(), 1);
    QVERIFY(!sheet->isVisible());
    // Once the quit is over, the user still cannot dismiss it.
    QCoreApplication::processEvents();
    window.show();
    sheet->present();
    QVERIFY(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(sheet->isVisible());
    delete sheet;
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
}

void TestSheet::contentDismissesItsSheet()
{
    QWidget window;
    window.show();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *done = new QPushButton(QStringLiteral("Done"));
    layout->addWidget(done);
    connect(done, &QPushButton::clicked, done, [done] { Sheet::dismiss(done); });
    Sheet sheet(&window, content);
    sheet.setInteractiveDismissDisabled(true);
    sheet.present();
    QCOMPARE(Sheet::enclosing(done), &sheet);
    QTest::mouseClick(done, Qt::LeftButton);
    QVERIFY(!sheet.isVisible());
    QVERIFY(window.isVisible());
}

void TestSheet::bindingPresentsAndHearsDismissal()
{
    QWidget window;
    window.show();
    State<bool> presented(false);
    int made = 0;
    int dismissals = 0;
    Sheet::bind(
        &window, presented.binding(),
        [&made] {
            ++made;
            return new QLineEdit;
        },
        false, [&dismissals] { ++dismissals; });
    QVERIFY(shownSheets(&window).isEmpty());

    presented.set(true);
    QCOMPARE(shownSheets(&window).size(), 1);
    QTest::keyClick(shownSheets(&window).first()->content(), Qt::Key_Escape);
    QVERIFY(shownSheets(&window).isEmpty());
    QCOMPARE(presented.value(), false);
    QCOMPARE(dismissals, 1);

    presented.set(true);
    QCOMPARE(shownSheets(&window).size(), 1);
    QCOMPARE(made, 2);
}

void TestSheet::bindingSetFalseClosesSheet()
{
    QWidget window;
    window.show();
    State<bool> presented(false);
    int dismissals = 0;
    Sheet::bind(
        &window, presented.binding(), [] { return new QLabel; }, true,
        [&dismissals] { ++dismissals; });
    presented.set(true);
    QPointer<Sheet> sheet = shownSheets(&window).value(0);
    QVERIFY(sheet);
    presented.set(false);
    QVERIFY(shownSheets(&window).isEmpty());
    QCOMPARE(dismissals, 1);
    QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), 5000);
}

void TestSheet::undismissableBoundSheetStaysPresented()
{
    QWidget window;
    window.show();
    State<bool> presented(true);
    Sheet::bind(
        &window, presented.binding(), [] { return new QLineEdit; }, true);
    QCOMPARE(shownSheets(&window).size(), 1);
    Sheet *sheet = shownSheets(&window).first();
    QTest::keyClick(sheet->content(), Qt::Key_Escape);
    QVERIFY(!sheet->close());
    QVERIFY(sheet->isVisible());
    QCOMPARE(presented.value(), true);
}

void TestSheet::bindingTrueBeforeHostShowsWaitsForIt()
{
    QWidget window;
    State<bool> presented(true);
    Sheet::bind(
        &window, presented.binding(), [] { return new QLabel; }, true);
    QVERIFY(shownSheets(&window).isEmpty());
    window.show();
    QCOMPARE(shownSheets(&window).size(), 1);
}

void TestSheet::sheetShowsAllOfItsWrappedContent_data()
{
    QTest::addColumn<bool>("lateFirstSize");
    QTest::addColumn<bool>("contentGrows");
    QTest::newRow("as shown") << false << false;
    QTest::newRow("its content grows") << false << true;
    // Under load, the window manager's notice of the window's first size (before Qt sized it)
    // came after the sheet had shown.
    QTest::newRow("the window system tells its first size late") << true << false;
    QTest::newRow("its first size told late, then its content grows") << true << true;
}

// A sheet is never smaller than its content needs at its width: its wrapped paragraphs show every
// line and its buttons whole, however the window system sized it and whenever the content changed.
void TestSheet::sheetShowsAllOfItsWrappedContent()
{
    QFETCH(bool, lateFirstSize);
    QFETCH(bool, contentGrows);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *content = new WrappingContent;
    Sheet sheet(&window, content);
    sheet.present();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY2(clippedPart(sheet).isEmpty(), qPrintable(clippedPart(sheet)));
    if (lateFirstSize)
        windowSystemTellsSize(&sheet, QSize(100, 30));
    if (contentGrows)
        content->note->show();
    QTRY_VERIFY2(clippedPart(sheet).isEmpty(), qPrintable(clippedPart(sheet)));
    QVERIFY(content->button->isVisible());
    // The window manager lets the user make it as small as its minimum size: there too, all of
    // it shows.
    QVERIFY2(sheet.minimumHeight() >= sheet.heightForWidth(sheet.minimumWidth()),
             qPrintable(QStringLiteral("%1 high at least, of %2 needed at its narrowest, %3")
                            .arg(sheet.minimumHeight())
                            .arg(sheet.heightForWidth(sheet.minimumWidth()))
                            .arg(sheet.minimumWidth())));
}

// Asked for its minimum once more, a window system that keeps the sheet smaller has its way: the
// two do not pass sizes back and forth for as long as the sheet shows.
void TestSheet::sheetKeepsASizeTheWindowSystemInsistsOn()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Sheet sheet(&window, new WrappingContent);
    sheet.present();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const QSize insisted(sheet.width(), sheet.height() / 2);
    auto *windowSystem = new InsistingWindowSystem(&sheet, insisted);
    QTRY_COMPARE(sheet.size(), insisted);
    // Every turn of the exchange is a posted event: a few rounds of the event loop would show one
    // that goes on.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    QCOMPARE(sheet.size(), insisted);
    QCOMPARE(windowSystem->asked(), 1);
}

QTEST_MAIN(TestSheet)
#include "tst_sheet.moc"
