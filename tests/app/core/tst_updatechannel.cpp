/*
 * Pins the texts shown for each update channel and the exact spelling of its raw value. A channel
 * without a description is expected to give no value at all, which the table writes as an empty
 * string. The tests are independent of each other and run without an application object.
 */
#include "app/core/UpdateChannel.h"

#include <QTest>

// Lets the enum be used as a column type in the table below.
Q_DECLARE_METATYPE(UpdateChannel)

class TestUpdateChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<UpdateChannel>("channel");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description"); // empty: none
        QTest::addColumn<QString>("badge");
        QTest::newRow("standard") << UpdateChannel::Standard << "Standard" << QString()
                                  << QString();
        QTest::newRow("express")
            << UpdateChannel::Express << "Express"
            << "You will receive new features faster, but the app may be more fragile."
            << "EXPRESS";
    }

    void texts()
    {
        QFETCH(UpdateChannel, channel);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, badge);
        QCOMPARE(UpdateChannels::title(channel), title);
        QCOMPARE(UpdateChannels::channelDescription(channel).value_or(QString()), description);
        // The line above treats "no description" and "empty description" alike through value_or();
        // this one tells them apart.
        QCOMPARE(UpdateChannels::channelDescription(channel).has_value(), !description.isEmpty());
        QCOMPARE(UpdateChannels::badge(channel), badge);
    }

    void rawValuesAreExact()
    {
        QCOMPARE(UpdateChannels::fromRawValue(QStringLiteral("express")), UpdateChannel::Express);
        QVERIFY(!UpdateChannels::fromRawValue(QStringLiteral("Express")));
    }
};

QTEST_APPLESS_MAIN(TestUpdateChannel)
#include "tst_updatechannel.moc"
