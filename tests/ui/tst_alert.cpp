/*
 * Checks how an alert is built from a content value and how it closes. One group of tests calls
 * Alert::present directly and inspects the message box it returns. The other lets Alert::bind open
 * and close a box as a boolean State changes. The tests drive the box with simulated clicks and
 * keys, and the actions append to a log, so the log shows which action ran and in what state the
 * box was at that moment.
 */
#include "platform/ui/Alert.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

using platform::ui::Alert;
using platform::ui::AlertAction;
using platform::ui::AlertContent;
using platform::ui::State;

namespace {

// Matches the exact button text and returns null when no button has it. The callers hand the
// result straight to mouseClick, so a title passed here must be one the box shows.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Sorting makes the result independent of the order in which the platform's style arranges
// buttons. Expected lists therefore have to be in alphabetical order, such as Cancel before
// Delete.
QStringList titles(QMessageBox *box)
{
    QStringList result;
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons)
        result.append(button->text());
    result.sort();
    return result;
}

} // namespace

class TestAlert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTitleAndMessageOverHostWindow();
    void withoutActionsOffersOk();
    void buttonClosesThenRunsItsAction();
    void escapePressesCancel();
    void bindingWritesFalseWhenClosed();
    void bindingSetFalseClosesAlert();
};

void TestAlert::showsTitleAndMessageOverHostWindow()
{
    QWidget window;
    // The alert is requested for this child, yet the box is expected to be parented to the window
    // around it. Passing the window itself would not test that step.
    auto *inner = new QWidget(&window);
    window.show();
    QMessageBox *box = Alert::present(
        inner,
        {QStringLiteral("SVGO could not be found"),
         QStringLiteral("The SVGO executable file could not be found at the specified path."),
         {},
         QMessageBox::Warning});
    QCOMPARE(box->parentWidget(), &window);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("SVGO could not be found"));
    QCOMPARE(box->informativeText(),
             QStringLiteral("The SVGO executable file could not be found at the specified path."));
    QCOMPARE(box->icon(), QMessageBox::Warning);
}

void TestAlert::withoutActionsOffersOk()
{
    QWidget window;
    window.show();
    // A QPointer turns null if closing the box also deletes it, which lets the last check accept
    // either a deleted or a hidden box.
    QPointer<QMessageBox> box = Alert::present(&window, {QStringLiteral("Title"), {}, {}});
    QCOMPARE(titles(box), QStringList{QStringLiteral("OK")});
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(!box || !box->isVisible());
}

void TestAlert::buttonClosesThenRunsItsAction()
{
    QWidget window;
    window.show();
    QStringList log;
    // Declared before the call because the Delete action captures it by reference. The action
    // reads it only on the click, when the assignment has been made.
    QPointer<QMessageBox> box;
    box = Alert::present(
        &window,
        {QStringLiteral("Delete?"),
         {},
         {AlertAction{QStringLiteral("Cancel"), AlertAction::Role::Cancel,
                      [&log] { log << QStringLiteral("cancel"); }},
          AlertAction{QStringLiteral("Delete"), AlertAction::Role::Destructive, [&log, &box] {
                          // Logs "still open" if the box is visible while the action runs, so the
                          // final comparison with "delete" fails unless closing came first.
                          log << (box && box->isVisible() ? QStringLiteral("still open")
                                                          : QStringLiteral("delete"));
                      }}}});
    QCOMPARE(titles(box), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));
    QTest::mouseClick(buttonTitled(box, QStringLiteral("Delete")), Qt::LeftButton);
    QCOMPARE(log, QStringList{QStringLiteral("delete")});
}

void TestAlert::escapePressesCancel()
{
    QWidget window;
    window.show();
    QStringList log;
    QMessageBox *box =
        Alert::present(&window, {QStringLiteral("Replace?"),
                                 {},
                                 {AlertAction{QStringLiteral("Replace"), AlertAction::Role::Default,
                                              [&log] { log << QStringLiteral("replace"); }},
                                  AlertAction{QStringLiteral("Keep"), AlertAction::Role::Cancel,
                                              [&log] { log << QStringLiteral("keep"); }}}});
    // Keep has the Cancel role though its title is not Cancel, so the role must decide what Escape
    // presses. The single log entry also proves that Replace did not run.
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(log, QStringList{QStringLiteral("keep")});
}

void TestAlert::bindingWritesFalseWhenClosed()
{
    QWidget window;
    window.show();
    State<bool> presented(false);
    Alert::bind(&window, presented.binding(), [] {
        return AlertContent{QStringLiteral("Not found"), {}, {}};
    });
    // Binding to a false state must not create a box; it appears as a child of the window once the
    // state turns true.
    QVERIFY(!window.findChild<QMessageBox *>());
    presented.set(true);
    QMessageBox *box = window.findChild<QMessageBox *>();
    QVERIFY(box && box->isVisible());
    QTest::mouseClick(buttonTitled(box, QStringLiteral("OK")), Qt::LeftButton);
    QCOMPARE(presented.value(), false);
}

void TestAlert::bindingSetFalseClosesAlert()
{
    QWidget window;
    window.show();
    // Starts out true, so bind itself has to present the alert without waiting for a change.
    State<bool> presented(true);
    Alert::bind(&window, presented.binding(), [] {
        return AlertContent{QStringLiteral("Not found"), {}, {}};
    });
    QPointer<QMessageBox> box = window.findChild<QMessageBox *>();
    QVERIFY(box && box->isVisible());
    presented.set(false);
    QVERIFY(!box || !box->isVisible());
}

QTEST_MAIN(TestAlert)
#include "tst_alert.moc"
