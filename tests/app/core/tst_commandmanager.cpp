#include "app/core/CommandManager.h"

#include <QTest>

class TestCommandManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sendReachesEveryCurrentReceiverBeforeReturning()
    {
        CommandManager commands;
        int first = 0;
        int second = 0;
        QObject receiverA;
        QObject receiverB;
        connect(&commands, &CommandManager::saveAsDefaultProfile, &receiverA, [&] { ++first; });
        connect(&commands, &CommandManager::saveAsDefaultProfile, &receiverB, [&] { ++second; });
        commands.sendSaveAsDefaultProfile();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void signalsAreSeparate()
    {
        CommandManager commands;
        QStringList received;
        connect(&commands, &CommandManager::saveAsDefaultProfile, this,
                [&] { received << "default"; });
        connect(&commands, &CommandManager::saveNewProfile, this, [&] { received << "new"; });
        connect(&commands, &CommandManager::showSetup, this, [&] { received << "setup"; });
        commands.sendShowSetup();
        commands.sendSaveNewProfile();
        QCOMPARE(received, QStringList({"setup", "new"}));
    }

    void sendWithoutReceiverIsNotReplayedLater()
    {
        CommandManager commands;
        commands.sendSaveNewProfile();
        int count = 0;
        auto receiver = std::make_unique<QObject>();
        connect(&commands, &CommandManager::saveNewProfile, receiver.get(), [&] { ++count; });
        QCoreApplication::processEvents();
        QCOMPARE(count, 0);
        // A receiver that left (its view closed) no longer gets sends.
        receiver.reset();
        commands.sendSaveNewProfile();
        QCOMPARE(count, 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandManager)
#include "tst_commandmanager.moc"
