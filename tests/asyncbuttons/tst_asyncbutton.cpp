/*
 * Drives AsyncButton through real windows, clicks and key presses, from the press through loading
 * to the end of the run. Loading starts inside the press itself, but the action is called in a
 * later event-loop turn, so tests check isLoading() at once and wait for the run counter before
 * they finish the run by hand. Modifiers such as styles, error handlers and the trigger registry
 * are set on an ancestor widget and looked up from there by the button. Most tests end their run
 * before returning, so that no work is left pending on local objects.
 */
#include "asyncbuttons/AsyncButton.h"
#include "asyncbuttons/LoadingBehaviour.h"
#include "asyncbuttons/ProgressViews.h"

#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

using namespace asyncbuttons;
using platform::Error;
using platform::Task;
using platform::TaskSource;

namespace {

// Work whose runs the test finishes by hand.
struct Runs
{
    // Counts the calls of the action, not the presses, so a press that is ignored leaves it
    // unchanged.
    int started = 0;
    // Empty until the action has been called for the first time. Tests therefore wait for started
    // to go up before they use it.
    std::optional<TaskSource<void>> current;

    AsyncButtonWork work()
    {
        // The action keeps a pointer to this object, so the Runs must still exist whenever a
        // button calls it.
        return AsyncButtonWork::action([this] {
            ++started;
            current = TaskSource<void>();
            return current->task();
        });
    }
};

// A shown window holding the buttons under test.
struct Window
{
    // Declared before the layout because the layout's initializer installs it on this widget.
    QWidget root;
    QVBoxLayout *layout = new QVBoxLayout(&root);

    AsyncButton *add(AsyncButton *button)
    {
        // The layout makes root the parent, so the window deletes the button at the end of the
        // test. A test may also delete it sooner, since a destroyed child removes itself from its
        // parent.
        layout->addWidget(button);
        return button;
    }
    void show()
    {
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }
};

// Builds a button with no role. Without an id it carries an invalid QVariant; tests that use the
// registry pass a string.
AsyncButton *titled(Runs &runs, QVariant id = QVariant())
{
    return new AsyncButton(AsyncButtonLabel::title(QStringLiteral("Optimize")), runs.work(),
                           std::nullopt, std::move(id));
}

Error failure(const QString &message)
{
    return Error(QStringLiteral("test"), 3, message);
}

class GermanTranslator final : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) == "Localizable" && QByteArray(source) == "Check")
            return QStringLiteral("Prüfen");
        // A null string means "not found here", so Qt goes on to other translators and at last to
        // the source text.
        return QString();
    }
    // With no catalogue loaded the base class would report itself empty, and installTranslator()
    // returns false for an empty translator.
    bool isEmpty() const override { return false; }
};

// Finishes within perform(), either with the error "refused" or with the value 42, as chosen in
// the constructor. It counts its calls, so a test can tell a failed run from one that did not
// happen.
class Intent final : public AppIntent
{
public:
    explicit Intent(bool fails) : m_fails(fails) {}
    Task<QVariant> perform() override
    {
        ++performed;
        if (m_fails)
            return Task<QVariant>::fromResult(
                Error(QStringLiteral("intent"), 1, QStringLiteral("refused")));
        return Task<QVariant>::fromResult(QVariant(42));
    }
    int performed = 0;

private:
    bool m_fails;
};

} // namespace

class TestAsyncButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickRunsAndShowsLoading();
    void doubleClickStartsOneRun();
    void loadingKeepsButtonSize();
    void disabledWhenLoadingFromAncestor_data();
    void disabledWhenLoadingFromAncestor();
    void hitTestingWhileLoading_data();
    void hitTestingWhileLoading();
    void disabledContainerIgnoresPresses();
    void registryPressesShownButton();
    void sameIdentifierTwice();
    void buttonRemovedWhileRunningFinishesRun();
    void buttonDeletedBeforeItsActionBeganNeverCallsIt();
    void failuresReachAncestorAndShake();
    void taskReportsReachAncestor();
    void cancelOnIdleButtonEnds();
    void stylesComeFromNearestAncestor();
    void styleChangeRebuildsButton();
    void builderRunsOnce();
    void titleKeyIsLocalizedTitleIsNot();
    void titleWithImage();
    void intentErrorsCount();
    void progressOfCallerIsShown();
    void roleAndIdAreKept();
};

void TestAsyncButton::clickRunsAndShowsLoading()
{
    Window window;
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    QTest::mouseClick(button->control(), Qt::LeftButton);
    // Checked with no event-loop turn in between: the click itself changes the state, before the
    // action has been called.
    QVERIFY(button->isLoading());
    auto *overlay = qobject_cast<OverlayLabelView *>(button->styledLabel());
    QVERIFY(overlay);
    QVERIFY(qobject_cast<IndeterminateProgressView *>(overlay->overlay()));
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(button->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    // The same overlay view stays in place after the run; what goes away is the indicator inside
    // it.
    QCOMPARE(overlay->overlay(), nullptr);
    QCOMPARE(button->errorCount(), 0);
}

void TestAsyncButton::doubleClickStartsOneRun()
{
    Window window;
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    QTest::mouseClick(button->control(), Qt::LeftButton);
    // The second click comes before the event loop has turned, so the action has not been called
    // yet. The loading state set by the first click has to be enough to reject it.
    QTest::mouseClick(button->control(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    // Now the action is in progress, and neither the mouse nor the keyboard may start another run.
    // The count is compared after the run has ended, when an extra start would show.
    QTest::mouseClick(button->control(), Qt::LeftButton);
    QTest::keyClick(button->control(), Qt::Key_Space);
    runs.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(button->state().kind(), AsyncButtonState::Kind::Ended, 5000);
    QCOMPARE(runs.started, 1);
}

void TestAsyncButton::loadingKeepsButtonSize()
{
    Window window;
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    const QSize idle = button->size();
    const QRect labelGeometry = button->label()->geometry();
    button->press();
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    // Layout changes are handled through posted events. Without this turn the sizes could be
    // compared before a new layout had been applied.
    QCoreApplication::processEvents();
    QCOMPARE(button->size(), idle);
    QCOMPARE(button->label()->geometry(), labelGeometry);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
}

void TestAsyncButton::disabledWhenLoadingFromAncestor_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<bool>("disabledWhileLoading");
    // The first row leaves the modifier out instead of passing false, so it tests the default.
    QTest::newRow("no modifier") << false << false;
    QTest::newRow("disabledWhenLoading true") << true << true;
}

void TestAsyncButton::disabledWhenLoadingFromAncestor()
{
    QFETCH(bool, set);
    QFETCH(bool, disabledWhileLoading);
    Window window;
    // Set on the window before the button is added, so the button has to find it through its
    // parents.
    if (set)
        disabledWhenLoading(&window.root, true);
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    QVERIFY(button->control()->isEnabled());
    QTest::mouseClick(button->control(), Qt::LeftButton);
    QCOMPARE(button->control()->isEnabled(), !disabledWhileLoading);
    // The widget itself keeps its enabled state; only what it shows is disabled.
    QVERIFY(button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
    // The control must come back without help from the caller once the run is over.
    QVERIFY(button->control()->isEnabled());
}

void TestAsyncButton::hitTestingWhileLoading_data()
{
    QTest::addColumn<bool>("allows");
    QTest::newRow("default: no hit testing while loading") << false;
    QTest::newRow("allowsHitTestingWhenLoading true") << true;
}

void TestAsyncButton::hitTestingWhileLoading()
{
    QFETCH(bool, allows);
    Window window;
    allowsHitTestingWhenLoading(&window.root, allows);
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    // With this attribute set, Qt passes mouse events on to the widget underneath. It does not
    // affect press(), so the loading check inside the button is still needed.
    QVERIFY(!button->styledButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    button->press();
    QCOMPARE(button->styledButton()->testAttribute(Qt::WA_TransparentForMouseEvents), !allows);
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    // Clickable or not, a press while loading starts nothing.
    QTest::mouseClick(button->control(), Qt::LeftButton);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
    QCOMPARE(runs.started, 1);
    QVERIFY(!button->styledButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestAsyncButton::disabledContainerIgnoresPresses()
{
    Window window;
    auto registry = std::make_shared<TriggerButton>();
    setTriggerButton(&window.root, registry);
    auto *container = new QWidget;
    auto *inner = new QVBoxLayout(container);
    window.layout->addWidget(container);
    Runs runs;
    auto *button = new AsyncButton(AsyncButtonLabel::title(QStringLiteral("Check")), runs.work(),
                                   std::nullopt, QStringLiteral("check"));
    inner->addWidget(button);
    // Disabling a parent disables its children too, though nobody called setEnabled(false) on the
    // button itself.
    container->setEnabled(false);
    window.show();
    // Both ways in are tried, a direct press and one through the registry. The state stays Idle,
    // so the presses are dropped. The registry press after enabling the container is the one that
    // starts the run.
    button->press();
    registry->triggerPress(QStringLiteral("check"));
    QCOMPARE(button->state().kind(), AsyncButtonState::Kind::Idle);
    container->setEnabled(true);
    registry->triggerPress(QStringLiteral("check"));
    QCOMPARE(button->state().kind(), AsyncButtonState::Kind::Started);
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
}

void TestAsyncButton::registryPressesShownButton()
{
    Window window;
    auto registry = std::make_shared<TriggerButton>();
    setTriggerButton(&window.root, registry);
    Runs runs;
    AsyncButton *button = window.add(titled(runs, QStringLiteral("optimize")));
    // Having an id and a parent that carries the registry is not enough; the button is registered
    // when it is shown.
    QVERIFY(!registry->contains(QStringLiteral("optimize")));
    window.show();
    QVERIFY(registry->contains(QStringLiteral("optimize")));
    registry->triggerPress(QStringLiteral("optimize"));
    QVERIFY(button->isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
    button->hide();
    QVERIFY(!registry->contains(QStringLiteral("optimize")));
    // Must come before the call that logs. Qt Test also fails the test if the expected message
    // does not appear, so this checks the report as well as silencing it.
    QTest::ignoreMessage(
        QtCriticalMsg,
        "Could not trigger button with id: optimize. It is not currently on screen!");
    registry->triggerPress(QStringLiteral("optimize"));
    button->show();
    QVERIFY(registry->contains(QStringLiteral("optimize")));
}

void TestAsyncButton::sameIdentifierTwice()
{
    Window window;
    auto registry = std::make_shared<TriggerButton>();
    setTriggerButton(&window.root, registry);
    Runs firstRuns;
    Runs secondRuns;
    AsyncButton *first = window.add(titled(firstRuns, QStringLiteral("same")));
    AsyncButton *second = window.add(titled(secondRuns, QStringLiteral("same")));
    // Registration happens while the window is being shown, so the message has to be announced
    // before show().
    QTest::ignoreMessage(
        QtCriticalMsg,
        "Registering a button with an already existing id: same. The previous one was overridden.");
    window.show();
    // Whichever registered last owns the entry; the other going away must leave it in place.
    AsyncButton *owner = second;
    AsyncButton *other = first;
    registry->triggerPress(QStringLiteral("same"));
    // The test does not rely on the order in which the two buttons are shown: the one that reacts
    // to the press is taken as the owner of the entry.
    if (first->isLoading())
        std::swap(owner, other);
    QVERIFY(owner->isLoading());
    QVERIFY(!other->isLoading());
    // The deleted button has the same id as the entry but does not own it. Removing by id alone
    // would take away the owner's entry here.
    delete other;
    QVERIFY(registry->contains(QStringLiteral("same")));
    Runs &ownerRuns = owner == first ? firstRuns : secondRuns;
    QTRY_COMPARE_WITH_TIMEOUT(ownerRuns.started, 1, 5000);
    ownerRuns.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!owner->isLoading(), 5000);
    delete owner;
    QVERIFY(!registry->contains(QStringLiteral("same")));
}

void TestAsyncButton::buttonRemovedWhileRunningFinishesRun()
{
    Window window;
    Runs runs;
    // The estimate is 60 seconds and the waits are at most 5, so a fraction of 1.0 at the end
    // comes from ended() and not from elapsed time.
    auto progress = std::make_shared<EstimatedProgress>(std::chrono::seconds(60));
    auto *button = new AsyncButton(
        AsyncButtonLabel::title(QStringLiteral("Install")),
        AsyncButtonWork::withProgress<EstimatedProgress>(progress, [&runs](EstimatedProgress &) {
            ++runs.started;
            runs.current = TaskSource<void>();
            return runs.current->task();
        }));
    window.add(button);
    window.show();
    button->press();
    // A copy of the task is taken while the button still exists, because its state cannot be asked
    // for after the delete. Through the copy the test sees that the run is neither cancelled nor
    // lost.
    const Task<void> run = *button->state().task();
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    delete button;
    QVERIFY(!run.isCancelled());
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 5000);
    // ended() was still awaited: the progress shows the finished run.
    QCOMPARE(progress->fractionCompleted(), std::optional(1.0));
}

void TestAsyncButton::buttonDeletedBeforeItsActionBeganNeverCallsIt()
{
    // The action belongs to the widget's owner (it captures it): pressed and then deleted in
    // the same turn, as when a window closes right after Return, the action must not be called.
    Window window;
    // Shared pointers captured by value keep the flag and the counter valid for as long as the
    // action exists, whatever happens to the button.
    auto deleted = std::make_shared<bool>(false);
    auto callsAfterDeletion = std::make_shared<int>(0);
    auto *button = new AsyncButton(AsyncButtonLabel::title(QStringLiteral("Optimize")),
                                   AsyncButtonWork::action([deleted, callsAfterDeletion] {
                                       // A call before the deletion would not be counted; what is
                                       // forbidden is a call after it.
                                       if (*deleted)
                                           ++*callsAfterDeletion;
                                       return Task<void>::fromValue();
                                   }));
    window.add(button);
    window.show();
    // Keeps the core alive past the widget, so that its state and error count can still be read at
    // the end.
    const std::shared_ptr<AsyncButtonCore> core = button->core();
    button->press();
    const Task<void> run = *core->state().task();
    delete button;
    *deleted = true;
    // The run has to finish although its action is not called. It then ends quietly: loading is
    // over and no error is counted.
    QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 5000);
    QCOMPARE(*callsAfterDeletion, 0);
    QVERIFY(!core->isLoading());
    QCOMPARE(core->errorCount(), 0);
}

void TestAsyncButton::failuresReachAncestorAndShake()
{
    Window window;
    QStringList seen;
    onButtonError(&window.root, [&](const Error &error) { seen << error.localizedDescription(); });
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    auto *shake = qobject_cast<ShakeView *>(button->errorStyledButton());
    QVERIFY(shake);
    for (int i = 1; i <= 2; ++i) {
        QTest::mouseClick(button->control(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(runs.started, i, 5000);
        runs.current->setError(failure(QStringLiteral("svgo failed")));
        QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
        // The shake moves towards the number of errors, so after the first failure it is on its
        // way to 1.0 or already there, and after the second the same holds for 2.0. Either is
        // accepted because the test does not control the animation's timing.
        QVERIFY(shake->isAnimating() || shake->animatableData() == double(i));
    }
    QCOMPARE(seen, (QStringList{"svgo failed", "svgo failed"}));
    QCOMPARE(button->errorCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!shake->isAnimating(), 5000);
    QCOMPARE(shake->animatableData(), 2.0);
    // At a whole number the button is back at its resting place. The tolerance allows for rounding
    // in the computed offset.
    QVERIFY(std::abs(shake->offset()) < 1e-9);
}

void TestAsyncButton::taskReportsReachAncestor()
{
    Window window;
    QStringList seen;
    onButtonTaskStart(&window.root, [&] { seen << QStringLiteral("start"); });
    onButtonTaskEnd(&window.root, [&] { seen << QStringLiteral("end"); });
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    QVERIFY(seen.isEmpty());
    button->press();
    // The start is reported inside press(), before the action is called. The end comes later, so
    // it is waited for.
    QCOMPARE(seen, QStringList{QStringLiteral("start")});
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList{"start", "end"}), 5000);
}

void TestAsyncButton::cancelOnIdleButtonEnds()
{
    Window window;
    int ends = 0;
    onButtonTaskEnd(&window.root, [&] { ++ends; });
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    // Cancelling with no run goes straight from Idle to Ended. Ancestors hear of an end without a
    // start, and the action is not called.
    button->cancel();
    QCOMPARE(button->state().kind(), AsyncButtonState::Kind::Ended);
    QCOMPARE(ends, 1);
    QCOMPARE(runs.started, 0);
}

void TestAsyncButton::stylesComeFromNearestAncestor()
{
    Window window;
    asyncButtonStyle(&window.root, PulseAsyncButtonStyle());
    auto *section = new QWidget;
    auto *sectionLayout = new QVBoxLayout(section);
    asyncButtonStyle(section, LeadingAsyncButtonStyle());
    // Set on the section alone, so the outer button keeps the default error style, which shakes.
    throwableButtonStyle(section, NoStyleThrowableButtonStyle());
    window.layout->addWidget(section);
    Runs outerRuns;
    Runs innerRuns;
    AsyncButton *outer = window.add(titled(outerRuns));
    auto *inner = titled(innerRuns);
    sectionLayout->addWidget(inner);
    window.show();
    QVERIFY(qobject_cast<PulseView *>(outer->styledButton()));
    QVERIFY(qobject_cast<ShakeView *>(outer->errorStyledButton()));
    // The section's style replaces the window's and does not add to it: the inner button has the
    // leading indicator but no pulse around its control.
    QVERIFY(qobject_cast<IndicatorStackView *>(inner->styledLabel()));
    QCOMPARE(inner->errorStyledButton(), inner->control());
    QCOMPARE(inner->styledButton(), inner->control());
}

void TestAsyncButton::styleChangeRebuildsButton()
{
    Window window;
    Runs runs;
    AsyncButton *button = window.add(titled(runs));
    window.show();
    QVERIFY(qobject_cast<OverlayLabelView *>(button->styledLabel()));
    // A QPointer turns null when its widget is destroyed, which shows whether the rebuild deleted
    // the label or carried it over.
    QPointer<QWidget> label = button->label();
    // The change reaches a button already on screen within this call; the new views are there with
    // no event-loop turn.
    asyncButtonStyle(&window.root, TrailingAsyncButtonStyle());
    QVERIFY(qobject_cast<IndicatorStackView *>(button->styledLabel()));
    QCOMPARE(button->label(), label.data());
    QVERIFY(label);
    QVERIFY(button->control()->isAncestorOf(label));
    QVERIFY(label->isVisible());
    // The rebuilt button must still be connected to the action, so one more run is made with the
    // new style.
    QTest::mouseClick(button->control(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);

    // Styles that leave both parts alone put the label straight into the platform button.
    asyncButtonStyle(&window.root, NoStyleAsyncButtonStyle());
    throwableButtonStyle(&window.root, NoStyleThrowableButtonStyle());
    QCOMPARE(button->styledLabel(), label.data());
    QCOMPARE(label->parentWidget(), button->control());
    QCOMPARE(button->styledButton(), button->control());
    // Nothing is left between the button and its control once both styles do nothing.
    QCOMPARE(button->control()->parentWidget(), button);
    QVERIFY(label->isVisible());
    QVERIFY(button->control()->isVisible());
    // Going back from the bare label to an overlay tests the opposite move: the label has to be
    // wrapped again, stay visible and still start a run.
    asyncButtonStyle(&window.root,
                     OverlayAsyncButtonStyle(OverlayAsyncButtonStyle::ProgressStyle::Percent));
    QVERIFY(qobject_cast<OverlayLabelView *>(button->styledLabel()));
    QVERIFY(label->isVisible());
    QTest::mouseClick(button->control(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 2, 5000);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
}

void TestAsyncButton::builderRunsOnce()
{
    Window window;
    Runs runs;
    int built = 0;
    auto *button = new AsyncButton(AsyncButtonLabel::builder([&] {
                                       ++built;
                                       return new QLabel(QStringLiteral("Built"));
                                   }),
                                   runs.work());
    window.add(button);
    window.show();
    button->press();
    // The style changes while the button is loading, which rebuilds the views around the label.
    // The builder must not be asked for a second label, so built stays at 1.
    asyncButtonStyle(&window.root, LeadingAsyncButtonStyle());
    QTRY_COMPARE_WITH_TIMEOUT(runs.started, 1, 5000);
    runs.current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
    QCOMPARE(built, 1);
}

void TestAsyncButton::titleKeyIsLocalizedTitleIsNot()
{
    GermanTranslator translator;
    QCoreApplication::installTranslator(&translator);
    Runs runs;
    AsyncButton localized(AsyncButtonLabel::titleKey("Check"), runs.work());
    AsyncButton verbatim(AsyncButtonLabel::title(QStringLiteral("Check")), runs.work());
    // The translator is gone before the texts are compared, so "Prüfen" must have been looked up
    // while the button was being built.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(qobject_cast<QLabel *>(localized.label())->text(), QStringLiteral("Prüfen"));
    QCOMPARE(qobject_cast<QLabel *>(verbatim.label())->text(), QStringLiteral("Check"));
}

void TestAsyncButton::titleWithImage()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    Runs runs;
    AsyncButton button(
        AsyncButtonLabel::title(QStringLiteral("Install"), LabelImage::resource(QIcon(pixmap))),
        runs.work());
    // Given an image, the title is shown by a TitleImageLabel, where a title alone gives a plain
    // QLabel. The label exists without the button being shown.
    auto *label = qobject_cast<TitleImageLabel *>(button.label());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Install"));
    QVERIFY(!label->icon().isNull());
}

void TestAsyncButton::intentErrorsCount()
{
    Window window;
    auto failing = std::make_shared<Intent>(true);
    auto succeeding = std::make_shared<Intent>(false);
    AsyncButton *bad = window.add(new AsyncButton(AsyncButtonLabel::title(QStringLiteral("Bad")),
                                                  AsyncButtonWork::intent(failing)));
    AsyncButton *good = window.add(new AsyncButton(AsyncButtonLabel::title(QStringLiteral("Good")),
                                                   AsyncButtonWork::intent(succeeding)));
    window.show();
    for (int i = 1; i <= 2; ++i) {
        bad->press();
        good->press();
        // Both buttons must be idle before the next round, since a press while loading is ignored
        // and the counts would fall short of 2.
        QTRY_VERIFY_WITH_TIMEOUT(!bad->isLoading() && !good->isLoading(), 5000);
    }
    QCOMPARE(failing->performed, 2);
    QCOMPARE(bad->errorCount(), 2);
    QCOMPARE(bad->lastError()->localizedDescription(), QStringLiteral("refused"));
    QCOMPARE(succeeding->performed, 2);
    QCOMPARE(good->errorCount(), 0);
    // An intent brings no progress of its own, so there is no fraction to show, even after a
    // successful run.
    QCOMPARE(good->progress().fractionCompleted(), std::optional<double>());
}

void TestAsyncButton::progressOfCallerIsShown()
{
    Window window;
    auto progress = std::make_shared<DiscreteProgress>(4);
    std::optional<TaskSource<void>> current;
    auto *button = new AsyncButton(
        AsyncButtonLabel::title(QStringLiteral("Files")),
        AsyncButtonWork::withProgress<DiscreteProgress>(progress, [&current](DiscreteProgress &p) {
            // Set before current is filled, so once the test sees current, the count of 1 is
            // already in place.
            p.setCompletedUnitCount(1);
            current = TaskSource<void>();
            return current->task();
        }));
    window.add(button);
    window.show();
    button->press();
    QTRY_VERIFY_WITH_TIMEOUT(current.has_value(), 5000);
    auto *overlay = qobject_cast<OverlayLabelView *>(button->styledLabel());
    // This progress has a known fraction, so the overlay holds a bar and not the indeterminate
    // indicator.
    auto *bar = qobject_cast<BarProgressView *>(overlay->overlay());
    QVERIFY(bar);
    // One of four units is 0.25; the three set below give 0.75.
    QCOMPARE(bar->value(), 0.25);
    // Changed from outside the action while the run is pending. The bar follows at once, with no
    // event-loop turn.
    progress->setCompletedUnitCount(3);
    QCOMPARE(bar->value(), 0.75);
    current->setValue();
    QTRY_VERIFY_WITH_TIMEOUT(!button->isLoading(), 5000);
}

void TestAsyncButton::roleAndIdAreKept()
{
    Runs runs;
    // The id is an int here, where other tests use strings: it is kept as a QVariant and comes
    // back with its type.
    AsyncButton button(AsyncButtonLabel::title(QStringLiteral("Delete")), runs.work(),
                       ButtonRole::Destructive, 5);
    QCOMPARE(button.role(), std::optional(ButtonRole::Destructive));
    QCOMPARE(button.id(), QVariant(5));
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestAsyncButton)
#include "tst_asyncbutton.moc"
