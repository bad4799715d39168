/*
 * Tests the shake that a button makes when its action fails, from the formula up to the moving
 * widget. Shake turns a failure count into a sideways offset that is zero at whole counts. A style
 * wraps the button in a ShakeView, and updateButton() passes it a new count, towards which the
 * view animates. The animation tests pause that animation and set its time by hand, so they do not
 * depend on the speed of the machine.
 */
#include "asyncbuttons/ThrowableButtonStyle.h"

#include <QTest>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

using namespace asyncbuttons;

class TestThrowableButtonStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restsAtWholeCounts_data();
    void restsAtWholeCounts();
    void swingsRightFirstUpToAmount();
    void effectIsPureTranslation();
    void defaultStyleShakesButtonOnly();
    void noStyleMakesNoMovement();
    void failureShakesAndComesToRest();
    void secondFailureRetargetsFromCurrentValue();
};

void TestThrowableButtonStyle::restsAtWholeCounts_data()
{
    QTest::addColumn<double>("count");
    // The large count shows that rounding in the sine stays far below the tolerance of 1e-9.
    for (int count : {0, 1, 2, 3, 10, 1000, -1})
        QTest::addRow("count %d", count) << double(count);
}

void TestThrowableButtonStyle::restsAtWholeCounts()
{
    QFETCH(double, count);
    const Shake shake{10.0, 4, count};
    QVERIFY2(std::abs(shake.offset()) < 1e-9, qPrintable(QString::number(shake.offset())));
}

void TestThrowableButtonStyle::swingsRightFirstUpToAmount()
{
    // Four half periods per unit: peaks at 1/8, 3/8, 5/8 and 7/8, right first.
    QCOMPARE(Shake({10.0, 4, 0.125}).offset(), 10.0);
    QCOMPARE(Shake({10.0, 4, 0.375}).offset(), -10.0);
    QCOMPARE(Shake({10.0, 4, 1.625}).offset(), 10.0);
    QVERIFY(Shake({10.0, 4, 0.05}).offset() > 0.0);
}

void TestThrowableButtonStyle::effectIsPureTranslation()
{
    const QTransform transform = Shake{10.0, 4, 0.125}.effectValue();
    // This type rules out any scaling or rotation in the matrix.
    QCOMPARE(transform.type(), QTransform::TxTranslate);
    QCOMPARE(transform.dx(), 10.0);
    QCOMPARE(transform.dy(), 0.0);
}

void TestThrowableButtonStyle::defaultStyleShakesButtonOnly()
{
    const AnyThrowableButtonStyle style = ThrowableButtonStyleKey::defaultValue();
    QVERIFY(style.as<ShakeThrowableButtonStyle>());
    std::unique_ptr<QWidget> label(new QWidget);
    QCOMPARE(style.makeLabel({label.get(), 0}), label.get());
    // The ShakeView becomes the parent of the button and deletes it, so the button has no owner of
    // its own here. The label comes back unwrapped and keeps its unique_ptr.
    auto *button = new QWidget;
    std::unique_ptr<QWidget> made(style.makeButton({button, 0}));
    QVERIFY(qobject_cast<ShakeView *>(made.get()));
    QCOMPARE(button->parentWidget(), made.get());
}

void TestThrowableButtonStyle::noStyleMakesNoMovement()
{
    const AnyThrowableButtonStyle style = NoStyleThrowableButtonStyle();
    // The button can live on the stack because this style returns it as it is, with no wrapper
    // that would delete it.
    QWidget button;
    QCOMPARE(style.makeButton({&button, 0}), &button);
    style.updateButton(&button, {&button, 3});
    QCOMPARE(button.pos(), QPoint(0, 0));
    QCOMPARE(button.graphicsEffect(), nullptr);
}

void TestThrowableButtonStyle::failureShakesAndComesToRest()
{
    const ShakeThrowableButtonStyle style;
    auto *button = new QWidget;
    std::unique_ptr<QWidget> made(style.makeButton({button, 0}));
    made->resize(80, 24);
    // A hidden widget gets its resize event only once it is shown, and the button is laid out to
    // fill the view.
    made->show();
    auto *view = qobject_cast<ShakeView *>(made.get());
    QCOMPARE(view->animatableData(), 0.0);
    QCOMPARE(button->geometry(), QRect(0, 0, 80, 24));
    style.updateButton(made.get(), {button, 1});
    QVERIFY(view->isAnimating());
    // Step through the shake by hand: it swings both ways within the amplitude.
    view->animation()->pause();
    int furthestRight = 0;
    int furthestLeft = 0;
    // The loop stays below the full duration, since reaching the end would stop the animation and
    // it could not be resumed below.
    for (int ms = 0; ms < ShakeView::animationMilliseconds; ms += 5) {
        view->animation()->setCurrentTime(ms);
        QVERIFY(std::abs(view->offset()) <= 10.0 + 1e-9);
        QCOMPARE(button->x(), qRound(view->offset()));
        furthestRight = std::max(furthestRight, button->x());
        furthestLeft = std::min(furthestLeft, button->x());
    }
    // Steps of 5 ms may miss the exact peak of 10, so 9 is enough.
    QVERIFY(furthestRight >= 9);
    QVERIFY(furthestLeft <= -9);
    // Left to itself, it comes to rest where it started.
    QCOMPARE(view->animation()->state(), QAbstractAnimation::Paused);
    view->animation()->resume();
    QTRY_VERIFY_WITH_TIMEOUT(!view->isAnimating(), 5000);
    // The value stays at the count it reached. The offset is zero because 1 is a whole count, not
    // because the value was set back.
    QCOMPARE(view->animatableData(), 1.0);
    QVERIFY(std::abs(view->offset()) < 1e-9);
    QCOMPARE(button->geometry(), QRect(0, 0, 80, 24));
}

void TestThrowableButtonStyle::secondFailureRetargetsFromCurrentValue()
{
    const ShakeThrowableButtonStyle style;
    std::unique_ptr<QWidget> made(style.makeButton({new QWidget, 0}));
    auto *view = qobject_cast<ShakeView *>(made.get());
    // The view is found through the wrapper, so the update works without the button.
    style.updateButton(made.get(), {nullptr, 1});
    view->animation()->pause();
    view->animation()->setCurrentTime(ShakeView::animationMilliseconds / 2);
    const double midway = view->animatableData();
    // Makes sure that the shake is really under way, or the comparisons below would prove nothing.
    QVERIFY(midway > 0.0 && midway < 1.0);
    style.updateButton(made.get(), {nullptr, 2});
    // It goes on from where it was, never jumping back to the old start or on to the new end.
    QCOMPARE(view->animation()->startValue().toDouble(), midway);
    QCOMPARE(view->animation()->endValue().toDouble(), 2.0);
    QCOMPARE(view->animatableData(), midway);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isAnimating(), 5000);
    QCOMPARE(view->animatableData(), 2.0);
}

QTEST_MAIN(TestThrowableButtonStyle)
#include "tst_throwablebuttonstyle.moc"
