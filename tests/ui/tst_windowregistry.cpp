/*
 * Checks how a registry of scenes opens, sizes, places, finds and closes top-level windows. A test
 * registers a scene under an id with a function that makes its widget, may chain settings onto it,
 * then opens windows by id or by value and inspects the returned widget and the scene's window
 * list. Value groups hand the maker a binding to an optional value, which a small label view
 * displays and exposes. Closing deletes a window only once the event loop runs, so tests that
 * close one wait on a guarded pointer before going on.
 */
#include "platform/ui/WindowRegistry.h"

#include "platform/ui/SeamDoubles.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using platform::ui::Binding;
using platform::ui::Resizability;
using platform::ui::Scene;
using platform::ui::Visibility;
using platform::ui::WindowRegistry;

namespace {

// A result value as an output window shows it.
struct Result
{
    // Equality compares this text alone, so two results made from the same string are equal
    // values.
    QString text;
    friend bool operator==(const Result &, const Result &) = default;
};

// Shows the text of the window's value; keeps the binding, as a real window's view does.
class ResultView final : public QLabel
{
public:
    // Reads the value once, while being built; setting the binding later does not change the
    // label's text.
    explicit ResultView(Binding<std::optional<Result>> value) : m_value(std::move(value))
    {
        const std::optional<Result> result = m_value.get();
        setText(result ? result->text : QStringLiteral("(none)"));
        setMinimumSize(120, 80);
    }
    // Hands out a copy of the binding. Copies refer to the same value, so what a test sets through
    // one copy is read back through the next.
    Binding<std::optional<Result>> value() const { return m_value; }

private:
    Binding<std::optional<Result>> m_value;
};

// The part of the primary screen that windows may use, without panels or docks. Sizes in the tests
// are derived from it, so they hold on whatever screen the tests run.
QRect availableGeometry()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// Each test registers its scenes in a registry of its own, so ids such as MainWindow can recur and
// window lists start empty.
class TestWindowRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupOpensNewWindowEachTime();
    void equalValuesOpenSeparateWindows();
    void valueWindowGetsItsOwnValue();
    void valueOfWrongTypeOpensNothing();
    void openByValueFindsGroupOfItsType();
    void unknownSceneOpensNothing();
    void singleWindowExistsOnce();
    void windowOpensAtDefaultSizeCentred();
    void windowLargerThanTheScreenIsSizedWithinIt();
    void windowsFramedAfterTheyShowFitTheScreenWithTheirFrames();
    void defaultSizeNeverSmallerThanContent();
    void furtherWindowsStepAside();
    void noRestorationAfterReopen();
    void contentSizeWindowCannotResize();
    void notMinimizableWindowHasNoMinimizeButton();
    void launchOpensScenesPresentedAtLaunch_data();
    void launchOpensScenesPresentedAtLaunch();
    void windowShouldCloseCanKeepWindowOpen();
    void windowsFindTheirRegistry();
    void frontmostFollowsActivation();
    void titleFillsEmptyWindowTitle();
};

void TestWindowRegistry::groupOpensNewWindowEachTime()
{
    WindowRegistry registry;
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; });
    QWidget *first = registry.openWindow(QStringLiteral("MainWindow"));
    QWidget *second = registry.openWindow(QStringLiteral("MainWindow"));
    QVERIFY(first && second);
    QVERIFY(first != second);
    // The list keeps the order of opening, so this comparison checks order as well as membership.
    QCOMPARE(registry.scene(QStringLiteral("MainWindow"))->windows(),
             (QList<QWidget *>{first, second}));
    QVERIFY(first->isVisible() && second->isVisible());
    // With this attribute Qt deletes the widget after an accepted close, so a raw pointer to it
    // must not be used once the event loop has run.
    QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
}

void TestWindowRegistry::equalValuesOpenSeparateWindows()
{
    // Two optimizations with the same result must show (and copy) twice: an equal value never
    // brings an older window forward instead of opening one.
    WindowRegistry registry;
    registry.addValueGroup<Result>(
        QStringLiteral("TextOutputWindow"),
        [](Binding<std::optional<Result>> value) { return new ResultView(std::move(value)); });
    QWidget *first = registry.openWindow(QStringLiteral("TextOutputWindow"), Result{"<svg/>"});
    QWidget *second = registry.openWindow(QStringLiteral("TextOutputWindow"), Result{"<svg/>"});
    QVERIFY(first && second);
    QVERIFY(first != second);
    QCOMPARE(registry.scene(QStringLiteral("TextOutputWindow"))->windows().size(), 2);
    // The cast relies on the registry returning the very widget the maker built, not a wrapper
    // around it.
    QCOMPARE(static_cast<QLabel *>(second)->text(), QStringLiteral("<svg/>"));
}

void TestWindowRegistry::valueWindowGetsItsOwnValue()
{
    WindowRegistry registry;
    registry.addValueGroup<Result>(
        QStringLiteral("TextOutputWindow"),
        [](Binding<std::optional<Result>> value) { return new ResultView(std::move(value)); });
    auto *a = static_cast<ResultView *>(
        registry.openWindow(QStringLiteral("TextOutputWindow"), Result{"a"}));
    auto *b = static_cast<ResultView *>(
        registry.openWindow(QStringLiteral("TextOutputWindow"), Result{"a"}));
    // Both windows start from an equal value, so if the registry shared storage between equal
    // values, this edit would show up in b as well.
    a->value().set(Result{"edited"});
    QCOMPARE(a->value().get()->text, QStringLiteral("edited"));
    QCOMPARE(b->value().get()->text, QStringLiteral("a"));

    // Opened by id without a value, the window still appears; its binding holds an empty optional,
    // which the view shows as a placeholder text.
    auto *empty =
        static_cast<ResultView *>(registry.openWindow(QStringLiteral("TextOutputWindow")));
    QVERIFY(!empty->value().get().has_value());
    QCOMPARE(empty->text(), QStringLiteral("(none)"));
}

void TestWindowRegistry::valueOfWrongTypeOpensNothing()
{
    WindowRegistry registry;
    registry.addValueGroup<Result>(
        QStringLiteral("TextOutputWindow"),
        [](Binding<std::optional<Result>> value) { return new ResultView(std::move(value)); });
    // Has to come before the call that warns. It also makes the test fail if the warning never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("cannot open a window for a value")));
    // The variant holds an int while the group expects a Result, so the call returns null and
    // leaves no window in the list.
    QCOMPARE(registry.openWindow(QStringLiteral("TextOutputWindow"), QVariant(42)), nullptr);
    QVERIFY(registry.scene(QStringLiteral("TextOutputWindow"))->windows().isEmpty());
}

void TestWindowRegistry::openByValueFindsGroupOfItsType()
{
    WindowRegistry registry;
    // Registered first, so that simply taking the first value group would pick the wrong one.
    registry.addValueGroup<int>(QStringLiteral("Numbers"),
                                [](Binding<std::optional<int>>) { return new QLabel; });
    registry.addValueGroup<Result>(
        QStringLiteral("Results"),
        [](Binding<std::optional<Result>> value) { return new ResultView(std::move(value)); });
    // No id is given: the type held in the variant is what selects the group.
    QWidget *window = registry.openWindow(QVariant::fromValue(Result{"x"}));
    QVERIFY(window);
    QCOMPARE(registry.scene(QStringLiteral("Results"))->windows(), QList<QWidget *>{window});
    QVERIFY(registry.scene(QStringLiteral("Numbers"))->windows().isEmpty());
}

void TestWindowRegistry::unknownSceneOpensNothing()
{
    WindowRegistry registry;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No scene \"nowhere\"")));
    QCOMPARE(registry.openWindow(QStringLiteral("nowhere")), nullptr);
}

void TestWindowRegistry::singleWindowExistsOnce()
{
    WindowRegistry registry;
    // Counts runs of the maker, which tells a window shown again from one built anew.
    int made = 0;
    registry.addWindow(QStringLiteral("aboutWindow"), [&made] {
        ++made;
        return new QLabel(QStringLiteral("About"));
    });
    QWidget *first = registry.openWindow(QStringLiteral("aboutWindow"));
    // Hiding leaves the window alive, so the next open has to show the same widget again without
    // running the maker.
    first->hide();
    QWidget *again = registry.openWindow(QStringLiteral("aboutWindow"));
    QCOMPARE(again, first);
    QCOMPARE(made, 1);
    QVERIFY(again->isVisible());

    // Closed windows are gone; the next open makes a fresh one.
    QPointer<QWidget> closed = first;
    first->close();
    // Deletion after a close is deferred to the event loop. This keeps the loop running until the
    // guarded pointer turns null, for at most five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), 5000);
    QWidget *fresh = registry.openWindow(QStringLiteral("aboutWindow"));
    QVERIFY(fresh);
    QCOMPARE(made, 2);
}

void TestWindowRegistry::windowOpensAtDefaultSizeCentred()
{
    WindowRegistry registry;
    // Smaller than the screen's room by 200 both ways, so fitting to the screen has no reason to
    // change it and the size can be compared exactly.
    const QSize fitting = availableGeometry().size() - QSize(200, 200);
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; })
        .setDefaultSize(fitting);
    QWidget *window = registry.openWindow(QStringLiteral("MainWindow"));
    QCOMPARE(window->size(), fitting);
    const QPoint centre = QRect(window->pos(), window->size()).center();
    // Centres are whole pixels, so halving an odd remainder can shift them slightly. The tolerance
    // is 2 pixels over both axes together.
    QVERIFY2((centre - availableGeometry().center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2").arg(centre.x()).arg(centre.y())));
}

// A default size larger than the screen (1000×600 on a small screen) gives way: the whole window,
// its frame included, shows.
void TestWindowRegistry::windowLargerThanTheScreenIsSizedWithinIt()
{
    WindowRegistry registry;
    const QSize larger = availableGeometry().size() + QSize(200, 100);
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; })
        .setDefaultSize(larger);
    QWidget *window = registry.openWindow(QStringLiteral("MainWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Polls instead of checking once, since the fit may only be complete some turns of the event
    // loop after the window is exposed.
    QTRY_VERIFY2(availableGeometry().contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3×%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
}

// A window manager frames a window a moment after it shows (openbox: a title bar of 20 and
// borders of 1, 1 and 5): the window is fitted again then, so that it shows whole, its frame
// included. A later window is sized for the frame before it shows.
void TestWindowRegistry::windowsFramedAfterTheyShowFitTheScreenWithTheirFrames()
{
    // The order is left, top, right, bottom, so the frame takes 25 pixels of height and 2 of
    // width.
    const QMargins frame(1, 20, 1, 5);
    // Declared before the registry, so it is destroyed after it and stays in place while windows
    // open.
    platform::ui::GivenWindowFrames frames(frame);
    WindowRegistry registry;
    const QRect room = availableGeometry();
    // A main window's default size on a small screen: narrower than it, and as high.
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; })
        .setDefaultSize(QSize(room.width() - 24, room.height()));
    const auto framed = [&frames](QWidget *window) {
        const QRect outer = window->geometry().marginsAdded(frames.frameOf(window));
        return QStringLiteral("%1,%2 %3×%4")
            .arg(outer.x())
            .arg(outer.y())
            .arg(outer.width())
            .arg(outer.height());
    };
    const auto fits = [&frames, room](QWidget *window) {
        return room.contains(window->geometry().marginsAdded(frames.frameOf(window)));
    };

    QWidget *first = registry.openWindow(QStringLiteral("MainWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Gives the exposed window its frame only now, so the first window opened without one and has
    // to be fitted again.
    frames.frameShownWindows();
    QTRY_VERIFY2(fits(first), qPrintable(framed(first)));
    // In a room 600 high the window shrinks to 600 - 20 - 5 = 575. The width needs no change,
    // since the 24 pixels left free exceed the 2 taken by the side borders.
    QCOMPARE(first->height(), room.height() - frame.top() - frame.bottom());

    QWidget *second = registry.openWindow(QStringLiteral("MainWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(second));
    // Checked before the second window is framed: its height already allows for the frame, learned
    // from the first.
    QCOMPARE(second->height(), room.height() - frame.top() - frame.bottom());
    frames.frameShownWindows();
    QTRY_VERIFY2(fits(second), qPrintable(framed(second)));
    // Framing the second window must not push the first one out of the room again.
    QVERIFY2(fits(first), qPrintable(framed(first)));
}

void TestWindowRegistry::defaultSizeNeverSmallerThanContent()
{
    WindowRegistry registry;
    registry
        .addWindowGroup(QStringLiteral("Output"),
                        [] {
                            auto *label = new QLabel;
                            label->setMinimumSize(300, 300);
                            return label;
                        })
        .setDefaultSize(QSize(200, 100));
    // The content's minimum of 300×300 exceeds the default 200×100 in both directions, so it
    // decides both.
    QWidget *window = registry.openWindow(QStringLiteral("Output"));
    QCOMPARE(window->size(), QSize(300, 300));
}

void TestWindowRegistry::furtherWindowsStepAside()
{
    WindowRegistry registry;
    registry.addWindowGroup(QStringLiteral("Output"), [] { return new QLabel; })
        .setDefaultSize(QSize(400, 300));
    QWidget *first = registry.openWindow(QStringLiteral("Output"));
    QWidget *second = registry.openWindow(QStringLiteral("Output"));
    QWidget *third = registry.openWindow(QStringLiteral("Output"));
    // All three pairs are compared, so a third window that fell back onto the first one's place
    // would be noticed.
    QVERIFY(first->pos() != second->pos());
    QVERIFY(third->pos() != first->pos() && third->pos() != second->pos());
    QVERIFY(availableGeometry().contains(QRect(third->pos(), third->size())));
}

void TestWindowRegistry::noRestorationAfterReopen()
{
    WindowRegistry registry;
    registry.addWindow(QStringLiteral("aboutWindow"), [] { return new QLabel; })
        .setDefaultSize(QSize(320, 240));
    QPointer<QWidget> window = registry.openWindow(QStringLiteral("aboutWindow"));
    // Noted before the window is moved, as this is the place a reopened window must return to.
    const QPoint place = window->pos();
    window->resize(500, 400);
    window->move(place + QPoint(40, 30));
    window->close();
    // The old window has to be gone first, so that the next open makes a new widget instead of
    // finding the one that was resized and moved.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    QWidget *reopened = registry.openWindow(QStringLiteral("aboutWindow"));
    QCOMPARE(reopened->size(), QSize(320, 240));
    QCOMPARE(reopened->pos(), place);
}

void TestWindowRegistry::contentSizeWindowCannotResize()
{
    WindowRegistry registry;
    registry
        .addWindow(QStringLiteral("aboutWindow"),
                   [] {
                       auto *window = new QWidget;
                       auto *layout = new QVBoxLayout(window);
                       auto *label = new QLabel(QStringLiteral("Quorvane"));
                       // The fixed label and the layout's margins around it determine the window's
                       // size hint, which the test expects as the final size.
                       label->setFixedSize(200, 120);
                       layout->addWidget(label);
                       return window;
                   })
        .setResizability(Resizability::ContentSize)
        .setDefaultSize(QSize(800, 800));
    QWidget *window = registry.openWindow(QStringLiteral("aboutWindow"));
    // Equal minimum and maximum sizes are what keep the user from resizing the widget. The 800×800
    // default gives way to the size of the content.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->size(), window->sizeHint());
    QVERIFY(window->width() < 800);
}

void TestWindowRegistry::notMinimizableWindowHasNoMinimizeButton()
{
    WindowRegistry registry;
    registry.addWindow(QStringLiteral("aboutWindow"), [] { return new QLabel; })
        .setMinimizable(false);
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; });
    QWidget *about = registry.openWindow(QStringLiteral("aboutWindow"));
    QWidget *main = registry.openWindow(QStringLiteral("MainWindow"));
    QVERIFY(!(about->windowFlags() & Qt::WindowMinimizeButtonHint));
    // Once title bar hints are customized, Qt shows only the buttons that are named, so the close
    // button has to be asked for explicitly.
    QVERIFY(about->windowFlags() & Qt::WindowCloseButtonHint);
    // A window left minimizable keeps the platform's usual title bar, without any customized
    // hints.
    QVERIFY(!(main->windowFlags() & Qt::CustomizeWindowHint));
}

void TestWindowRegistry::launchOpensScenesPresentedAtLaunch_data()
{
    // Each row gives the visibility set on the two scenes, then the number of windows expected
    // from each after launch.
    QTest::addColumn<Visibility>("mainVisibility");
    QTest::addColumn<Visibility>("aboutVisibility");
    QTest::addColumn<int>("mainWindows");
    QTest::addColumn<int>("aboutWindows");
    QTest::newRow("first group by default, single window not")
        << Visibility::Automatic << Visibility::Automatic << 1 << 0;
    QTest::newRow("main window asked for at launch")
        << Visibility::Visible << Visibility::Automatic << 1 << 0;
    // Holding back the first group opens nothing in its place: the other group is expected to stay
    // empty in this row too.
    QTest::newRow("main window kept back") << Visibility::Hidden << Visibility::Automatic << 0 << 0;
    QTest::newRow("single window asked for at launch")
        << Visibility::Automatic << Visibility::Visible << 1 << 1;
}

void TestWindowRegistry::launchOpensScenesPresentedAtLaunch()
{
    QFETCH(Visibility, mainVisibility);
    QFETCH(Visibility, aboutVisibility);
    QFETCH(int, mainWindows);
    QFETCH(int, aboutWindows);
    WindowRegistry registry;
    // Registered ahead of the groups, so the automatic choice has to pass over a single window to
    // reach the first group.
    registry.addWindow(QStringLiteral("aboutWindow"), [] { return new QLabel; })
        .setDefaultVisibility(aboutVisibility);
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; })
        .setDefaultVisibility(mainVisibility);
    // A second group with default settings. It must stay closed in every row, since launching
    // opens only the first group by itself.
    registry.addWindowGroup(QStringLiteral("TextOutputWindow"), [] { return new QLabel; });
    registry.launch();
    // Read right after launching, with no event loop in between, so launch has to open its windows
    // before it returns.
    QCOMPARE(registry.scene(QStringLiteral("MainWindow"))->windows().size(), mainWindows);
    QCOMPARE(registry.scene(QStringLiteral("aboutWindow"))->windows().size(), aboutWindows);
    QCOMPARE(registry.scene(QStringLiteral("TextOutputWindow"))->windows().size(), 0);
}

void TestWindowRegistry::windowShouldCloseCanKeepWindowOpen()
{
    WindowRegistry registry;
    bool allow = false;
    int asked = 0;
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; })
        .setWindowShouldClose([&](QWidget *) {
            // Counting the calls shows that the callback is consulted once for each attempt to
            // close, whether it refuses or agrees.
            ++asked;
            return allow;
        });
    QPointer<QWidget> window = registry.openWindow(QStringLiteral("MainWindow"));
    // QWidget::close returns false when the close event is refused, and the window then stays
    // visible and alive.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    allow = true;
    QVERIFY(window->close());
    QCOMPARE(asked, 2);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
}

void TestWindowRegistry::windowsFindTheirRegistry()
{
    WindowRegistry registry;
    QLabel *inner = nullptr;
    // The maker runs when the window is opened, not when the group is registered, so the pointer
    // stays null until then.
    registry.addWindowGroup(QStringLiteral("MainWindow"), [&inner] {
        auto *window = new QWidget;
        inner = new QLabel(window);
        return window;
    });
    registry.openWindow(QStringLiteral("MainWindow"));
    // Starts from a child and not from the window itself, so the lookup has to climb to the window
    // to find its registry.
    QCOMPARE(WindowRegistry::of(inner), &registry);
    // Has no parent and was opened by no registry, so the lookup ends with null.
    QLabel stray;
    QCOMPARE(WindowRegistry::of(&stray), nullptr);
}

void TestWindowRegistry::frontmostFollowsActivation()
{
    WindowRegistry registry;
    registry.addWindowGroup(QStringLiteral("MainWindow"), [] { return new QLabel; });
    QWidget *first = registry.openWindow(QStringLiteral("MainWindow"));
    QWidget *second = registry.openWindow(QStringLiteral("MainWindow"));
    Scene *scene = registry.scene(QStringLiteral("MainWindow"));
    // The window opened last counts as frontmost to begin with.
    QCOMPARE(scene->frontmostWindow(), second);
    QEvent activate(QEvent::WindowActivate);
    // Delivered directly, so the outcome does not depend on whether the platform running the tests
    // really activates windows.
    QCoreApplication::sendEvent(first, &activate);
    QCOMPARE(scene->frontmostWindow(), first);
    // Deleted without being closed first. The scene has to forget it at once and fall back to the
    // window that was in front before.
    delete first;
    QCOMPARE(scene->frontmostWindow(), second);
}

void TestWindowRegistry::titleFillsEmptyWindowTitle()
{
    WindowRegistry registry;
    // The maker leaves the title empty, so the scene's title fills it.
    registry.addWindow(QStringLiteral("aboutWindow"), [] { return new QLabel; })
        .setTitle(QStringLiteral("About Quorvane"));
    registry
        .addWindowGroup(QStringLiteral("Output"),
                        [] {
                            auto *label = new QLabel;
                            // A title the maker has set itself wins over the scene's, which is why
                            // the title given below must not appear.
                            label->setWindowTitle(QStringLiteral("Output"));
                            return label;
                        })
        .setTitle(QStringLiteral("Ignored"));
    QCOMPARE(registry.openWindow(QStringLiteral("aboutWindow"))->windowTitle(),
             QStringLiteral("About Quorvane"));
    QCOMPARE(registry.openWindow(QStringLiteral("Output"))->windowTitle(),
             QStringLiteral("Output"));
}

QTEST_MAIN(TestWindowRegistry)
#include "tst_windowregistry.moc"
