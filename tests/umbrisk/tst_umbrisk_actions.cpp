/*
 * Checks the umbrisk actions at two levels: with a recording handler, to see which call an action
 * turns into, and with KitBridge over a WindowRegistry, to see which windows, URLs or errors come
 * out. The system version, set through PlatformTraits::Override, decides whether settings open by
 * a selector or by a settings call. The handler is shared by the whole program, so a test puts its
 * own in place before acting. Where a warning is expected, it is announced before the call that
 * causes it.
 */
#include "platform/ui/SeamDoubles.h"
#include "platform/ui/WindowRegistry.h"
#include "RecordingHandlers.h"
#include "umbrisk/bridge/KitBridge.h"
#include "umbrisk/Umbrisk.h"

#include <QLabel>
#include <QTest>

namespace ui = platform::ui;
using platform::PlatformTraits;
using platform::SystemVersion;
using namespace umbrisk;
using umbrisk::testing::RecordingActionHandler;

namespace {

// Installs a recording handler for one test.
class RecordingScope
{
public:
    // installActionHandler returns the handler it replaces, which is kept so that the destructor
    // can put it back.
    RecordingScope() : m_previous(installActionHandler(&handler)) {}
    // Runs before the members are destroyed, so the installed pointer never refers to a dead
    // handler.
    ~RecordingScope() { installActionHandler(m_previous); }
    RecordingActionHandler handler;

private:
    // Declared after `handler` on purpose: members are built in this order, and the handler has to
    // exist before its address is installed.
    ActionHandler *m_previous;
};

} // namespace

// Qt Test runs the private slots in order. A slot whose name ends in _data only supplies rows for
// the slot of the same name without it.
class TestUmbriskActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openSettingsByVersion_data();
    void openSettingsByVersion();
    void openSettingsThroughTheKitOpensTheSettingsWindow_data();
    void openSettingsThroughTheKitOpensTheSettingsWindow();
    void environmentSettingsActionByVersion_data();
    void environmentSettingsActionByVersion();
    void environmentSettingsActionIsDecidedWhenRead();
    void environmentSettingsActionOutlivesItsEnvironment();
    void openWindowFormsReachTheHandler();
    void everyResultOpensItsOwnWindow();
    void openURLAsyncGivesTheDeliveredFlag_data();
    void openURLAsyncGivesTheDeliveredFlag();
    void openURLAsyncResumesOnce();
    void openURLAsyncDroppedCompletionGivesFalse();
    void openURLReachesTheDesktop();
    void openDocumentPassesTheErrorUnchanged();
    void openDocumentThroughTheKitFails();
    void currentWindowIsTheEnvironmentsWindow();
    void withoutHandlerActionsDoNothing();
};

// The rows sit on both sides of the two changes: 12.6 and 13.0 differ in the selector, 13.6 and
// 14.0 in the kind of call. The last row follows whatever version counts as newest.
void TestUmbriskActions::openSettingsByVersion_data()
{
    QTest::addColumn<SystemVersion>("version");
    QTest::addColumn<QString>("call");
    QTest::newRow("12.6 sends showPreferencesWindow:")
        << SystemVersion{12, 6} << "sendAction(showPreferencesWindow:)";
    QTest::newRow("13.0 sends showSettingsWindow:")
        << SystemVersion{13, 0} << "sendAction(showSettingsWindow:)";
    QTest::newRow("13.6 sends showSettingsWindow:")
        << SystemVersion{13, 6} << "sendAction(showSettingsWindow:)";
    QTest::newRow("14.0 uses the settings action") << SystemVersion{14, 0} << "openSettings()";
    QTest::newRow("newest uses the settings action")
        << PlatformTraits::newest() << "openSettings()";
}

void TestUmbriskActions::openSettingsByVersion()
{
    QFETCH(SystemVersion, version);
    QFETCH(QString, call);
    // Has to be in place before the action runs, because the version is looked up then. It ends
    // with the test.
    PlatformTraits::Override traits(version);
    RecordingScope scope;
    AppActions::openSettings();
    // Comparing the whole list also proves that no second way of opening settings was tried.
    QCOMPARE(scope.handler.calls, QStringList{call});
}

void TestUmbriskActions::openSettingsThroughTheKitOpensTheSettingsWindow_data()
{
    QTest::addColumn<SystemVersion>("version");
    QTest::newRow("12") << SystemVersion{12, 0};
    QTest::newRow("13") << SystemVersion{13, 0};
    QTest::newRow("14") << SystemVersion{14, 0};
}

void TestUmbriskActions::openSettingsThroughTheKitOpensTheSettingsWindow()
{
    QFETCH(SystemVersion, version);
    PlatformTraits::Override traits(version);
    ui::WindowRegistry registry;
    registry.addSettings([] { return new QLabel(QStringLiteral("General")); });
    // Built after the registry it refers to, and so destroyed before it.
    bridge::KitBridge bridge(registry);
    AppActions::openSettings();
    // The second call must find the window that is already open; a new one would make the count
    // below 2.
    AppActions::openSettings();
    QCOMPARE(registry.scene(ui::WindowRegistry::settingsId())->windows().size(), 1);
}

void TestUmbriskActions::environmentSettingsActionByVersion_data()
{
    // The same versions and expected calls apply when the action comes from a view's environment.
    openSettingsByVersion_data();
}

void TestUmbriskActions::environmentSettingsActionByVersion()
{
    QFETCH(SystemVersion, version);
    QFETCH(QString, call);
    PlatformTraits::Override traits(version);
    RecordingScope scope;
    QLabel view;
    view.setObjectName(QStringLiteral("view"));
    const std::function<void()> open = hiddenEnvironment(&view).openSettings();
    open();
    // From 14.0 on there are two lines, one for fetching the action for this view and one for
    // running it. Below that the environment sends the same selector as the direct call, for
    // example "sendAction(showPreferencesWindow:)" on 12.6.
    if (call == QLatin1String("openSettings()")) {
        QCOMPARE(scope.handler.calls, (QStringList{QStringLiteral("settingsAction(view)"),
                                                   QStringLiteral("settings action")}));
    } else {
        QCOMPARE(scope.handler.calls, QStringList{call});
    }
}

void TestUmbriskActions::environmentSettingsActionIsDecidedWhenRead()
{
    RecordingScope scope;
    QLabel view;
    std::function<void()> open;
    {
        // The override ends with this block, so open() runs under the version that was current
        // before. The 13.0 selector must still be sent, which shows that the choice is made when
        // the action is read.
        PlatformTraits::Override traits(13, 0);
        open = hiddenEnvironment(&view).openSettings();
    }
    open();
    QCOMPARE(scope.handler.calls, QStringList{QStringLiteral("sendAction(showSettingsWindow:)")});
}

void TestUmbriskActions::environmentSettingsActionOutlivesItsEnvironment()
{
    ui::WindowRegistry registry;
    registry.addSettings([] { return new QLabel(QStringLiteral("General")); });
    QLabel *inside = nullptr;
    // The factory hands the inner label out through the captured reference, so `inside` is set
    // only once openWindow has run.
    registry.addWindowGroup(QStringLiteral("MainWindow"), [&inside] {
        auto *window = new QWidget;
        inside = new QLabel(window);
        return window;
    });
    bridge::KitBridge bridge(registry);
    QWidget *window = registry.openWindow(QStringLiteral("MainWindow"));
    const std::function<void()> open = hiddenEnvironment(inside).openSettings();
    // Takes the label with it. The action has to work without touching the widget it was read
    // from, and `inside` must not be used from here on.
    delete window;
    open();
    QCOMPARE(registry.scene(ui::WindowRegistry::settingsId())->windows().size(), 1);
}

void TestUmbriskActions::openWindowFormsReachTheHandler()
{
    RecordingScope scope;
    AppActions::openWindow(QStringLiteral("aboutWindow"));
    AppActions::openWindow(QStringLiteral("TextOutputWindow"), QStringLiteral("<svg/>"));
    // Wrapped in a QVariant to choose the value form; a bare string is taken as a window id, as in
    // the first call.
    AppActions::openWindow(QVariant(QStringLiteral("<svg/>")));
    QCOMPARE(scope.handler.calls,
             (QStringList{QStringLiteral("openWindow(aboutWindow)"),
                          QStringLiteral("openWindow(TextOutputWindow, <svg/>)"),
                          QStringLiteral("openWindow(value: <svg/>)")}));
}

// Opens the same text twice, once by group id and once by value alone. The count of 2 shows that
// equal values do not share a window and that the second call finds the group from the value's
// type.
void TestUmbriskActions::everyResultOpensItsOwnWindow()
{
    ui::WindowRegistry registry;
    registry.addValueGroup<QString>(QStringLiteral("TextOutputWindow"),
                                    [](ui::Binding<std::optional<QString>> value) {
                                        return new QLabel(value.get().value_or(QString()));
                                    });
    bridge::KitBridge bridge(registry);
    AppActions::openWindow(QStringLiteral("TextOutputWindow"), QStringLiteral("<svg/>"));
    AppActions::openWindow(QVariant(QStringLiteral("<svg/>")));
    QCOMPARE(registry.scene(QStringLiteral("TextOutputWindow"))->windows().size(), 2);
}

void TestUmbriskActions::openURLAsyncGivesTheDeliveredFlag_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

void TestUmbriskActions::openURLAsyncGivesTheDeliveredFlag()
{
    QFETCH(bool, accepted);
    RecordingScope scope;
    scope.handler.acceptsUrls = accepted;
    QFuture<bool> future = AppActions::openURLAsync(QUrl(QStringLiteral("https://svgo.dev")));
    // The recording handler completes inside the call, so the future is finished without an event
    // loop.
    QVERIFY(future.isFinished());
    QCOMPARE(future.result(), accepted);
    QCOMPARE(scope.handler.calls, QStringList{QStringLiteral("openURL(https://svgo.dev)")});
}

void TestUmbriskActions::openURLAsyncResumesOnce()
{
    RecordingScope scope;
    scope.handler.acceptsUrls = true;
    scope.handler.urlCompletions = 2;
    // Must come before the call. The test also fails if the expected warning never appears.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("openURL.*called more than once")));
    QFuture<bool> future = AppActions::openURLAsync(QUrl(QStringLiteral("https://svgo.dev")));
    // The handler delivers true and then false. The first answer stands and the second adds no
    // result.
    QCOMPARE(future.resultCount(), 1);
    QCOMPARE(future.result(), true);
}

void TestUmbriskActions::openURLAsyncDroppedCompletionGivesFalse()
{
    RecordingScope scope;
    scope.handler.urlCompletions = 0;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("openURL.*dropped")));
    QFuture<bool> future = AppActions::openURLAsync(QUrl(QStringLiteral("https://svgo.dev")));
    // Checked before result(), which would block on an unfinished future. A completion that is
    // dropped uncalled must still end the wait, with false.
    QVERIFY(future.isFinished());
    QCOMPARE(future.result(), false);
}

void TestUmbriskActions::openURLReachesTheDesktop()
{
    ui::WindowRegistry registry;
    bridge::KitBridge bridge(registry);
    // Stands in for the desktop and refuses what it is given. The URLs are recorded all the same,
    // from the plain and the async form alike, in call order.
    ui::RecordingUrlOpener opener(false);
    AppActions::openURL(QUrl(QStringLiteral("mailto:feedback@example.org")));
    QFuture<bool> refused = AppActions::openURLAsync(QUrl(QStringLiteral("https://svgo.dev")));
    QCOMPARE(opener.urls(), (QList<QUrl>{QUrl(QStringLiteral("mailto:feedback@example.org")),
                                         QUrl(QStringLiteral("https://svgo.dev"))}));
    QCOMPARE(refused.result(), false);
}

void TestUmbriskActions::openDocumentPassesTheErrorUnchanged()
{
    RecordingScope scope;
    // A list rather than a string, so an error turned into text on the way would no longer compare
    // equal.
    scope.handler.documentError =
        QVariant::fromValue(QStringList{QStringLiteral("E42"), QStringLiteral("no such file")});
    const DocumentOpenResult failed =
        AppActions::openDocument(QUrl::fromLocalFile(QStringLiteral("/nowhere.svg"))).result();
    QVERIFY(!failed.succeeded());
    QCOMPARE(failed.error, scope.handler.documentError);

    // An invalid variant means success, so the same handler now gives the opposite outcome.
    scope.handler.documentError = QVariant();
    QVERIFY(AppActions::openDocument(QUrl::fromLocalFile(QStringLiteral("/a.svg")))
                .result()
                .succeeded());
}

void TestUmbriskActions::openDocumentThroughTheKitFails()
{
    ui::WindowRegistry registry;
    bridge::KitBridge bridge(registry);
    const DocumentOpenResult result =
        AppActions::openDocument(QUrl::fromLocalFile(QStringLiteral("/tmp/a.svg"))).result();
    QVERIFY(!result.succeeded());
    // The message has to name the file that could not be opened.
    QVERIFY(result.error.toString().contains(QStringLiteral("a.svg")));
}

void TestUmbriskActions::currentWindowIsTheEnvironmentsWindow()
{
    ui::WindowRegistry registry;
    bridge::KitBridge bridge(registry);
    QWidget window;
    auto *inside = new QLabel(&window);
    QWidget *seen = nullptr;
    int calls = 0;
    // withCurrentWindow() returns a function that takes the body, hence the second pair of
    // parentheses. The counter catches a body that is skipped or run twice.
    hiddenEnvironment(inside).withCurrentWindow()([&](QWidget *current) {
        seen = current;
        ++calls;
    });
    QCOMPARE(seen, &window);
    QCOMPARE(calls, 1);
}

void TestUmbriskActions::withoutHandlerActionsDoNothing()
{
    ActionHandler *previous = installActionHandler(nullptr);
    // One ignoreMessage covers one warning, so it is repeated before each action.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no action handler")));
    AppActions::openSettings();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no action handler")));
    QCOMPARE(AppActions::openURLAsync(QUrl(QStringLiteral("https://svgo.dev"))).result(), false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no action handler")));
    QWidget sentinel;
    // Starts out non-null, so a null afterwards proves that the body did run and was given no
    // window.
    QWidget *seen = &sentinel;
    hiddenEnvironment(nullptr).withCurrentWindow()([&seen](QWidget *w) { seen = w; });
    QCOMPARE(seen, nullptr);
    installActionHandler(previous);
}

// Supplies a main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUmbriskActions)
#include "tst_umbrisk_actions.moc"
