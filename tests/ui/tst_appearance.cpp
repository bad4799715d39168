/*
 * Checks when a widget counts as having appeared, by counting how often the callbacks given to
 * onAppear and onFirstAppear run. The tests show and hide widgets, switch tabs and deliver a
 * hand-made show event, then compare the counter.
 */
#include "platform/ui/Appearance.h"

#include <QShowEvent>
#include <QSpontaneKeyEvent>
#include <QTabWidget>
#include <QTest>

using platform::ui::onAppear;
using platform::ui::onFirstAppear;

class TestAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyShowByTheProgramIsAnAppearance();
    void restoringFromMinimizedIsNoAppearance();
    void firstAppearanceRunsOnce();
    void hiddenTabPageAppearsWhenPicked();
};

void TestAppearance::everyShowByTheProgramIsAnAppearance()
{
    QWidget window;
    int appeared = 0;
    onAppear(&window, [&appeared] { ++appeared; });
    // Registering the callback on a hidden window must not run it.
    QCOMPARE(appeared, 0);
    window.show();
    QCOMPARE(appeared, 1);
    window.hide();
    window.show();
    QCOMPARE(appeared, 2);
}

void TestAppearance::restoringFromMinimizedIsNoAppearance()
{
    QWidget window;
    int appeared = 0;
    onAppear(&window, [&appeared] { ++appeared; });
    window.show();
    // A window system restoring a minimized window sends a spontaneous show event. Marking this
    // one as spontaneous imitates that, so the counter has to stay at 1 from the show() before it.
    QShowEvent restored;
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // notify() delivers as it is; sendEvent() would make the event the program's own again.
    QCoreApplication::instance()->notify(&window, &restored);
    QCOMPARE(appeared, 1);
}

void TestAppearance::firstAppearanceRunsOnce()
{
    QWidget window;
    int appeared = 0;
    onFirstAppear(&window, [&appeared] { ++appeared; });
    window.show();
    window.hide();
    window.show();
    QCOMPARE(appeared, 1);
}

void TestAppearance::hiddenTabPageAppearsWhenPicked()
{
    QTabWidget tabs;
    auto *general = new QWidget;
    auto *advanced = new QWidget;
    tabs.addTab(general, QStringLiteral("General"));
    tabs.addTab(advanced, QStringLiteral("Advanced"));
    int appeared = 0;
    onAppear(advanced, [&appeared] { ++appeared; });
    tabs.show();
    // Showing the tab widget shows only the current page, General, so Advanced has not appeared
    // yet.
    QCOMPARE(appeared, 0);
    tabs.setCurrentIndex(1);
    QCOMPARE(appeared, 1);
    // Leaving the page hides it, and coming back counts again: 1 after the first pick, 2 after the
    // second.
    tabs.setCurrentIndex(0);
    tabs.setCurrentIndex(1);
    QCOMPARE(appeared, 2);
}

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
