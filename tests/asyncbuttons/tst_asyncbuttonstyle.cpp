/*
 * Checks the percent text and the button styles that show progress in or around a label or a
 * button. A style takes a content widget, a loading flag and an optional fraction and builds a
 * widget with makeLabel or makeButton; updateLabel and updateButton then change that same widget
 * in place. The tests follow this order: make once, update with new values, then cast the result
 * to its concrete view and inspect it. Positions are read after pending events are handled, and
 * fades are waited for, since both depend on the event loop.
 */
#include "asyncbuttons/AsyncButtonStyle.h"
#include "asyncbuttons/ProgressViews.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace asyncbuttons;

// Lets an optional fraction be stored in a QVariant, which is how QtTest carries the values of a
// data column to QFETCH.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The label has no parent, so the caller has to own it or hand it to a widget that does. The fixed
// size lets tests compare sizes and gaps exactly, whatever font is in use.
QLabel *makeLabel()
{
    auto *label = new QLabel(QStringLiteral("Optimize"));
    label->setFixedSize(80, 20);
    return label;
}

// Lays a made widget out at its preferred size, as a window would.
void layOut(QWidget *widget)
{
    // Showing the widget and handling its pending events lets its layout run, so geometry() holds
    // final positions afterwards.
    widget->resize(widget->sizeHint());
    widget->show();
    QCoreApplication::processEvents();
}

} // namespace

class TestAsyncButtonStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentRounding_data();
    void percentRounding();
    void percentFollowsLocale_data();
    void percentFollowsLocale();
    void defaultStyleIsOverlayBar();
    void noStyleLeavesBothParts();
    void overlayKeepsLabelSize_data();
    void overlayKeepsLabelSize();
    void overlayContent_data();
    void overlayContent();
    void overlayFadesLabelBackIn();
    void indicatorStack_data();
    void indicatorStack();
    void indicatorFollowsProgressKind();
    void pulseWhileLoading();
};

void TestAsyncButtonStyle::percentRounding_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    // A tie goes to the even neighbour: 12.5 becomes 12 and 37.5 becomes 38. Both 0.125 and 0.375
    // are exact in binary, so these rows really are ties.
    QTest::newRow("12.5 rounds down to even") << 0.125 << "12%";
    QTest::newRow("37.5 rounds up to even") << 0.375 << "38%";
    // 0.005 has no exact binary form, but times 100 it gives 0.5 in double arithmetic, and the
    // even neighbour of that is 0.
    QTest::newRow("0.5 rounds to 0") << 0.005 << "0%";
    QTest::newRow("whole") << 0.4 << "40%";
    QTest::newRow("all") << 1.0 << "100%";
    QTest::newRow("nothing") << 0.0 << "0%";
    // 12.49 and 12.51 lie on either side of the tie, so they go to the nearest number, 12 and 13,
    // and the even rule plays no part.
    QTest::newRow("just below half") << 0.1249 << "12%";
    QTest::newRow("just above half") << 0.1251 << "13%";
    // There is no percentage for NaN, so the text is empty, with no sign either.
    QTest::newRow("not a number") << std::nan("") << "";
}

void TestAsyncButtonStyle::percentRounding()
{
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(percentText(fraction, QLocale(QLocale::English, QLocale::UnitedStates)), text);
}

void TestAsyncButtonStyle::percentFollowsLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("English: sign after the number")
        << QLocale(QLocale::English, QLocale::UnitedStates) << 0.5 << QStringLiteral("50%");
    // Written as an escape because a no-break space looks like a plain one in the source, and a
    // plain one would not compare equal.
    QTest::newRow("French: no-break space before the sign")
        << QLocale(QLocale::French, QLocale::France) << 0.5 << QStringLiteral("50\u00A0%");
    QTest::newRow("German: no-break space before the sign")
        << QLocale(QLocale::German, QLocale::Germany) << 0.5 << QStringLiteral("50\u00A0%");
    QTest::newRow("Turkish: sign before the number")
        << QLocale(QLocale::Turkish, QLocale::Turkey) << 0.5 << QStringLiteral("%50");
    // 12.5 is 1250 percent, large enough to need a group separator. It also shows that a fraction
    // above 1 is not capped at 100%.
    QTest::newRow("Turkish: grouping stays the locale's")
        << QLocale(QLocale::Turkish, QLocale::Turkey) << 12.5 << QStringLiteral("%1.250");
    // The expected text is built from QLocale, so it follows the digits and the sign in Qt's
    // locale data instead of spelling them out.
    QTest::newRow("Arabic: the locale's digits and sign")
        << QLocale(QLocale::Arabic, QLocale::Egypt) << 0.5
        << QLocale(QLocale::Arabic, QLocale::Egypt).toString(50) +
               QLocale(QLocale::Arabic, QLocale::Egypt).percent();
    // In double arithmetic 0.07 times 100 comes out slightly above 7, so this row also shows that
    // no stray decimals reach the text.
    QTest::newRow("C locale: plain sign after the number")
        << QLocale::c() << 0.07 << QStringLiteral("7%");
}

void TestAsyncButtonStyle::percentFollowsLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(percentText(fraction, locale), text);
}

void TestAsyncButtonStyle::defaultStyleIsOverlayBar()
{
    const AnyAsyncButtonStyle style = AsyncButtonStyleKey::defaultValue();
    // Has to hold before the next line dereferences the result; QVERIFY leaves the test when it
    // fails.
    QVERIFY(style.as<OverlayAsyncButtonStyle>());
    QCOMPARE(style.as<OverlayAsyncButtonStyle>()->style,
             OverlayAsyncButtonStyle::ProgressStyle::Bar);
    QCOMPARE(style, AsyncButtonStyleKey::defaultValue());
}

void TestAsyncButtonStyle::noStyleLeavesBothParts()
{
    const AnyAsyncButtonStyle style = NoStyleAsyncButtonStyle();
    // The test keeps ownership of both widgets. This style hands back the very widget it was
    // given, so there is no wrapper to delete.
    std::unique_ptr<QWidget> label(makeLabel());
    QWidget button;
    QCOMPARE(style.makeLabel({label.get(), true, 0.5, {}}), label.get());
    QCOMPARE(style.makeButton({&button, true, 0.5, {}}), &button);
}

void TestAsyncButtonStyle::overlayKeepsLabelSize_data()
{
    QTest::addColumn<std::optional<double>>("fraction");
    // Carried as an int so that the enum needs no metatype declaration; the test casts it back.
    QTest::addColumn<int>("progressStyle");
    QTest::newRow("spinner") << std::optional<double>()
                             << int(OverlayAsyncButtonStyle::ProgressStyle::Bar);
    QTest::newRow("bar") << std::optional(0.3) << int(OverlayAsyncButtonStyle::ProgressStyle::Bar);
    QTest::newRow("percent") << std::optional(0.3)
                             << int(OverlayAsyncButtonStyle::ProgressStyle::Percent);
}

void TestAsyncButtonStyle::overlayKeepsLabelSize()
{
    QFETCH(std::optional<double>, fraction);
    QFETCH(int, progressStyle);
    const OverlayAsyncButtonStyle style{OverlayAsyncButtonStyle::ProgressStyle(progressStyle)};
    QLabel *label = makeLabel();
    // The test owns only the made widget and keeps label as a plain pointer for reading its
    // geometry.
    std::unique_ptr<QWidget> made(style.makeLabel({label, false, std::nullopt, {}}));
    layOut(made.get());
    // The idle size is the baseline: if loading changed it, the widgets around the button would
    // move on every press.
    const QSize idleHint = made->sizeHint();
    const QRect idleGeometry = label->geometry();

    style.updateLabel(made.get(), {label, true, fraction, {}});
    QCoreApplication::processEvents();
    QCOMPARE(made->sizeHint(), idleHint);
    QCOMPARE(label->geometry(), idleGeometry);
    // The label is hidden by its opacity and not by hide(), because layouts skip hidden widgets
    // and the label's room would be lost.
    QVERIFY(label->isVisible());
    auto *view = qobject_cast<OverlayLabelView *>(made.get());
    QVERIFY(view);
    // The target switches at once while the opacity itself fades towards it, so the first is
    // compared directly and the second is waited for.
    QCOMPARE(view->labelOpacityTarget(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(view->labelOpacity(), 0.0, 5000);
    // The progress lies over the label, inside the label's room.
    QVERIFY(view->overlay());
    // geometry() is relative to the overlay's parent, so the parent's position is added to get
    // coordinates in the made widget. This is right only while that parent is a direct child of
    // the made widget.
    QVERIFY(made->rect().contains(
        view->overlay()->geometry().translated(view->overlay()->parentWidget()->pos())));
}

void TestAsyncButtonStyle::overlayContent_data()
{
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::addColumn<int>("progressStyle");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    const int bar = int(OverlayAsyncButtonStyle::ProgressStyle::Bar);
    const int percent = int(OverlayAsyncButtonStyle::ProgressStyle::Percent);
    // Without a fraction there is nothing to measure, so both progress styles fall back to the
    // spinner. The style makes a difference only once a fraction is given.
    QTest::newRow("no fraction, bar style: spinner") << std::optional<double>() << bar << "spinner"
                                                     << "";
    QTest::newRow("no fraction, percent style: spinner")
        << std::optional<double>() << percent << "spinner"
        << "";
    QTest::newRow("fraction, bar style: bar") << std::optional(0.25) << bar << "bar"
                                              << "";
    // The tie from the rounding test again: 12.5 shows as 12% here too.
    QTest::newRow("fraction, percent style: text") << std::optional(0.125) << percent << "text"
                                                   << "12%";
}

void TestAsyncButtonStyle::overlayContent()
{
    QFETCH(std::optional<double>, fraction);
    QFETCH(int, progressStyle);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // Fixes the default locale so that the expected 12% does not depend on the machine's settings.
    // The default is process-wide and stays in force for the tests that run afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const OverlayAsyncButtonStyle style{OverlayAsyncButtonStyle::ProgressStyle(progressStyle)};
    // Already loading when made, so the overlay has to be there without any update call.
    std::unique_ptr<QWidget> made(style.makeLabel({makeLabel(), true, fraction, {}}));
    auto *view = qobject_cast<OverlayLabelView *>(made.get());
    QVERIFY(view && view->overlay());
    if (kind == QLatin1String("spinner"))
        QVERIFY(qobject_cast<IndeterminateProgressView *>(view->overlay()));
    if (kind == QLatin1String("bar")) {
        auto *barView = qobject_cast<BarProgressView *>(view->overlay());
        QVERIFY(barView);
        // The fraction is passed on unscaled and measured against a total of 1.0, not 100.
        QCOMPARE(barView->value(), *fraction);
        QCOMPARE(barView->total(), 1.0);
    }
    if (kind == QLatin1String("text")) {
        auto *label = qobject_cast<QLabel *>(view->overlay());
        QVERIFY(label);
        QCOMPARE(label->text(), text);
    }
    // The fraction is still given here, yet the overlay goes away: the loading flag alone decides
    // whether there is one.
    style.updateLabel(made.get(), {view->label(), false, fraction, {}});
    QCOMPARE(view->overlay(), nullptr);
}

void TestAsyncButtonStyle::overlayFadesLabelBackIn()
{
    const OverlayAsyncButtonStyle style;
    std::unique_ptr<QWidget> made(style.makeLabel({makeLabel(), true, std::nullopt, {}}));
    auto *view = qobject_cast<OverlayLabelView *>(made.get());
    // Lets the fade-out finish first, so that the way back starts from 0 and the final 1.0 cannot
    // be a value left from the beginning.
    QTRY_COMPARE_WITH_TIMEOUT(view->labelOpacity(), 0.0, 5000);
    style.updateLabel(made.get(), {view->label(), false, std::nullopt, {}});
    QCOMPARE(view->labelOpacityTarget(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(view->labelOpacity(), 1.0, 5000);
}

void TestAsyncButtonStyle::indicatorStack_data()
{
    QTest::addColumn<bool>("leading");
    QTest::newRow("leading") << true;
    QTest::newRow("trailing") << false;
}

void TestAsyncButtonStyle::indicatorStack()
{
    QFETCH(bool, leading);
    // Both branches are wrapped because a conditional expression needs one common type, and the
    // two styles are different types.
    const AnyAsyncButtonStyle style = leading ? AnyAsyncButtonStyle(LeadingAsyncButtonStyle())
                                              : AnyAsyncButtonStyle(TrailingAsyncButtonStyle());
    QLabel *label = makeLabel();
    std::unique_ptr<QWidget> made(style.makeLabel({label, false, std::nullopt, {}}));
    layOut(made.get());
    // Not loading: the label alone, with no gap.
    QCOMPARE(made->sizeHint(), label->size());
    auto *view = qobject_cast<IndicatorStackView *>(made.get());
    QCOMPARE(view->indicator(), nullptr);

    style.updateLabel(made.get(), {label, true, std::nullopt, {}});
    // Laid out again because the indicator widens the preferred size, and the positions checked
    // below come from the new layout.
    layOut(made.get());
    QWidget *indicator = view->indicator();
    QVERIFY(qobject_cast<IndeterminateProgressView *>(indicator));
    QCOMPARE(made->sizeHint().width(),
             label->width() + IndicatorStackView::spacing + smallIndicatorSize);
    if (leading) {
        // QRect::right() is x + width - 1, hence the extra 1. An indicator at x 0 with width w has
        // right() w - 1; a label at w + spacing then gives w + spacing - (w - 1) - 1, which is
        // spacing.
        QCOMPARE(label->x() - indicator->geometry().right() - 1, IndicatorStackView::spacing);
    } else {
        QCOMPARE(indicator->x() - label->geometry().right() - 1, IndicatorStackView::spacing);
    }
    QCOMPARE(indicator->geometry().center().y(), label->geometry().center().y());

    style.updateLabel(made.get(), {label, false, std::nullopt, {}});
    layOut(made.get());
    QCOMPARE(view->indicator(), nullptr);
    // The gap goes together with the indicator, so the view shrinks back to the bare label size.
    QCOMPARE(made->sizeHint(), label->size());
}

void TestAsyncButtonStyle::indicatorFollowsProgressKind()
{
    const LeadingAsyncButtonStyle style;
    std::unique_ptr<QWidget> made(style.makeLabel({makeLabel(), true, 0.25, {}}));
    auto *view = qobject_cast<IndicatorStackView *>(made.get());
    auto *ring = qobject_cast<CircularProgressView *>(view->indicator());
    QVERIFY(ring);
    QCOMPARE(ring->value(), 0.25);
    style.updateLabel(made.get(), {view->label(), true, 0.5, {}});
    // The same pointer as before: a new fraction updates the ring in place and does not replace
    // it.
    QCOMPARE(view->indicator(), ring);
    QCOMPARE(ring->value(), 0.5);
    style.updateLabel(made.get(), {view->label(), true, std::nullopt, {}});
    // Without a fraction the kind of indicator changes, so a spinner takes the ring's place. The
    // ring pointer may be stale from here on and must not be used.
    QVERIFY(qobject_cast<IndeterminateProgressView *>(view->indicator()));
}

void TestAsyncButtonStyle::pulseWhileLoading()
{
    const PulseAsyncButtonStyle style;
    // Made without a parent because the pulse view becomes its parent, as checked below, and then
    // deletes it along with itself.
    auto *button = new QWidget;
    std::unique_ptr<QWidget> made(style.makeButton({button, false, std::nullopt, {}}));
    auto *pulse = qobject_cast<PulseView *>(made.get());
    QVERIFY(pulse);
    QCOMPARE(button->parentWidget(), made.get());
    // This style works on the button as a whole, so makeLabel returns its widget unwrapped.
    QCOMPARE(style.makeLabel({button, false, std::nullopt, {}}), button);
    QCOMPARE(pulse->opacity(), 1.0);
    style.updateButton(made.get(), {button, true, std::nullopt, {}});
    QVERIFY(pulse->isPulsing());
    // The opacity changes over time. Seeing it fall below 0.75 proves that the animation really
    // moves, and the next check holds it to a lower limit of 0.5.
    QTRY_VERIFY_WITH_TIMEOUT(pulse->opacity() < 0.75, 5000);
    QVERIFY(pulse->opacity() >= 0.5);
    style.updateButton(made.get(), {button, false, std::nullopt, {}});
    QVERIFY(!pulse->isPulsing());
    // Compared without waiting: stopping puts the opacity back to 1.0 at once, with no fade.
    QCOMPARE(pulse->opacity(), 1.0);
}

// Widgets need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(TestAsyncButtonStyle)
#include "tst_asyncbuttonstyle.moc"
