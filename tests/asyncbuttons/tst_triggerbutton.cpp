/*
 * Tests a registry that runs a button's action by the button's id. Registering returns a handle,
 * and an entry can be removed only with the id and the handle of its current registration.
 * Pressing an unknown id or registering one twice is not an error to the caller but logs a
 * critical message. Most tests announce that message with ignoreMessage() before the call, which
 * also makes the test fail if it does not come. The last test installs its own message handler to
 * see the category as well.
 */
#include "asyncbuttons/TriggerButton.h"

#include <QTest>

using asyncbuttons::TriggerButton;

class TestTriggerButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pressRunsRegisteredAction();
    void pressOfUnknownIdLogs_data();
    void pressOfUnknownIdLogs();
    void secondRegistrationReplacesAndLogs();
    void removalOfOverriddenButtonKeepsTheOtherEntry();
    void removalOfCurrentButtonDeletesEntry();
    void equalIdentifiersShareOneEntry();
    void actionMayChangeTheRegistry();
    void sharedRegistryIsOne();
    void misuseIsLoggedUnderTriggerCategory();
};

namespace {

struct LoggedLine
{
    QtMsgType type;
    QByteArray category;
    QString message;
};
// A Qt message handler is a plain function and cannot capture anything, so the lines are collected
// in a global.
QList<LoggedLine> loggedLines;

void captureLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is copied, as the context is only lent for the call.
    loggedLines.append({type, QByteArray(context.category), message});
}

} // namespace

void TestTriggerButton::pressRunsRegisteredAction()
{
    TriggerButton registry;
    int presses = 0;
    registry.triggerRegister(QStringLiteral("optimize"), [&] { ++presses; });
    registry.triggerPress(QStringLiteral("optimize"));
    // A press leaves the entry in place, so the second one runs the action again.
    registry.triggerPress(QStringLiteral("optimize"));
    QCOMPARE(presses, 2);
}

void TestTriggerButton::pressOfUnknownIdLogs_data()
{
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text id") << QVariant(QStringLiteral("install")) << "install";
    // An id can be any QVariant. The message shows it as text, so 42 appears as "42".
    QTest::newRow("integer id") << QVariant(42) << "42";
}

void TestTriggerButton::pressOfUnknownIdLogs()
{
    QFETCH(QVariant, id);
    QFETCH(QString, shown);
    TriggerButton registry;
    QTest::ignoreMessage(
        QtCriticalMsg,
        qPrintable(
            QStringLiteral("Could not trigger button with id: %1. It is not currently on screen!")
                .arg(shown)));
    registry.triggerPress(id);
}

void TestTriggerButton::secondRegistrationReplacesAndLogs()
{
    TriggerButton registry;
    QStringList pressed;
    registry.triggerRegister(QStringLiteral("check"), [&] { pressed << QStringLiteral("first"); });
    QTest::ignoreMessage(QtCriticalMsg, "Registering a button with an already existing id: check. "
                                        "The previous one was overridden.");
    registry.triggerRegister(QStringLiteral("check"), [&] { pressed << QStringLiteral("second"); });
    registry.triggerPress(QStringLiteral("check"));
    QCOMPARE(pressed, QStringList{QStringLiteral("second")});
    // The second registration takes the place of the first under the same id and adds no entry.
    QCOMPARE(registry.size(), 1);
}

void TestTriggerButton::removalOfOverriddenButtonKeepsTheOtherEntry()
{
    TriggerButton registry;
    QStringList pressed;
    const auto first = registry.triggerRegister(QStringLiteral("check"),
                                                [&] { pressed << QStringLiteral("first"); });
    QTest::ignoreMessage(QtCriticalMsg, "Registering a button with an already existing id: check. "
                                        "The previous one was overridden.");
    registry.triggerRegister(QStringLiteral("check"), [&] { pressed << QStringLiteral("second"); });
    // The first button goes away: the second one's entry stays.
    QVERIFY(!registry.remove(QStringLiteral("check"), first));
    registry.triggerPress(QStringLiteral("check"));
    QCOMPARE(pressed, QStringList{QStringLiteral("second")});
}

void TestTriggerButton::removalOfCurrentButtonDeletesEntry()
{
    TriggerButton registry;
    registry.triggerRegister(QStringLiteral("check"), [] {});
    QTest::ignoreMessage(QtCriticalMsg, "Registering a button with an already existing id: check. "
                                        "The previous one was overridden.");
    const auto second = registry.triggerRegister(QStringLiteral("check"), [] {});
    // This handle belongs to the current entry, so the entry goes. The overridden first one does
    // not come back, and the press below finds nothing.
    QVERIFY(registry.remove(QStringLiteral("check"), second));
    QVERIFY(!registry.contains(QStringLiteral("check")));
    QTest::ignoreMessage(QtCriticalMsg,
                         "Could not trigger button with id: check. It is not currently on screen!");
    registry.triggerPress(QStringLiteral("check"));
}

void TestTriggerButton::equalIdentifiersShareOneEntry()
{
    TriggerButton registry;
    registry.triggerRegister(QVariant(7), [] {});
    QTest::ignoreMessage(
        QtCriticalMsg,
        "Registering a button with an already existing id: 7. The previous one was overridden.");
    // The two variants are separate objects, so the match is by value.
    registry.triggerRegister(QVariant(7), [] {});
    QCOMPARE(registry.size(), 1);
}

void TestTriggerButton::actionMayChangeTheRegistry()
{
    TriggerButton registry;
    // Declared first and captured by reference, because the handle is known only after the action
    // was handed over. By the time of the press it holds the real value.
    TriggerButton::Registration own = 0;
    int presses = 0;
    own = registry.triggerRegister(QStringLiteral("once"), [&] {
        ++presses;
        // The action deletes its own entry while it runs and then adds another. triggerPress()
        // must therefore keep the action alive during the call and not rely on its place in the
        // registry afterwards.
        registry.remove(QStringLiteral("once"), own);
        registry.triggerRegister(QStringLiteral("other"), [] {});
    });
    registry.triggerPress(QStringLiteral("once"));
    QCOMPARE(presses, 1);
    QVERIFY(!registry.contains(QStringLiteral("once")));
    QVERIFY(registry.contains(QStringLiteral("other")));
}

void TestTriggerButton::sharedRegistryIsOne()
{
    // Compares addresses: repeated calls and the environment's default must all lead to the same
    // object.
    QCOMPARE(TriggerButton::shared().get(), TriggerButton::shared().get());
    QCOMPARE(asyncbuttons::TriggerEnvironmentKey::defaultValue().get(),
             TriggerButton::shared().get());
}

void TestTriggerButton::misuseIsLoggedUnderTriggerCategory()
{
    // The list is global, so lines from an earlier use must not be counted.
    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    TriggerButton registry;
    registry.triggerPress(QStringLiteral("missing"));
    registry.triggerRegister(QStringLiteral("twice"), [] {});
    registry.triggerRegister(QStringLiteral("twice"), [] {});
    // The old handler is put back before the checks, because a failing QCOMPARE leaves the
    // function at once and would skip this.
    qInstallMessageHandler(previous);
    // One line for the missing id and one for the second "twice". The first registration logs
    // nothing.
    QCOMPARE(loggedLines.size(), 2);
    for (const LoggedLine &line : std::as_const(loggedLines)) {
        QCOMPARE(line.type, QtCriticalMsg);
        QCOMPARE(line.category, QByteArray("AsyncButtons.Trigger"));
    }
}

QTEST_GUILESS_MAIN(TestTriggerButton)
#include "tst_triggerbutton.moc"
