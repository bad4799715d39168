#include "platform/updater/StandardUserDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using updater::AppcastItem;
using updater::StandardUserDriver;

namespace {

StandardUserDriver::Host host()
{
    return {QStringLiteral("Quorvane"), QStringLiteral("1.2")};
}

AppcastItem release(const QUrl &downloadLink)
{
    AppcastItem item;
    item.version = QStringLiteral("140");
    item.shortVersion = QStringLiteral("1.4");
    item.date = QDateTime(QDate(2024, 6, 4), QTime(10, 0), Qt::UTC);
    item.downloadLink = downloadLink;
    return item;
}

QStringList buttonTexts(const QMessageBox &box)
{
    QStringList texts;
    for (QAbstractButton *button : box.buttons())
        texts.append(button->text());
    texts.sort();
    return texts;
}

QAbstractButton *button(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *candidate : box.buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestStandardUserDriver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updateFoundOpensTheDownloadPage()
    {
        QList<QUrl> opened;
        StandardUserDriver driver(host(), [&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        const QUrl page(QStringLiteral("https://example.org/quorvane/download"));
        driver.showUpdateFound(release(page));

        QPointer<QMessageBox> box = driver.dialog();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Version 1.4 is available."));
        QVERIFY(box->informativeText().contains(u"You have version 1.2."));
        QVERIFY(box->informativeText().contains(u"2024"));
        QCOMPARE(buttonTexts(*box),
                 (QStringList{QStringLiteral("Close"), QStringLiteral("Open Download Page")}));
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()),
                 button(*box, QStringLiteral("Open Download Page")));

        button(*box, QStringLiteral("Open Download Page"))->click();
        QCOMPARE(opened, QList<QUrl>{page});
        QTRY_VERIFY(!box);
    }

    void updateWithoutDownloadPageOffersNoLink()
    {
        int opened = 0;
        StandardUserDriver driver(host(), [&opened](const QUrl &) {
            ++opened;
            return true;
        });
        driver.showUpdateFound(release(QUrl()));
        QMessageBox *box = driver.dialog();
        QVERIFY(box);
        QCOMPARE(buttonTexts(*box), QStringList{QStringLiteral("Close")});
        QVERIFY(box->informativeText().contains(u"no download page"));
        box->defaultButton()->click();
        QCOMPARE(opened, 0);
    }

    void upToDate()
    {
        StandardUserDriver driver(host());
        driver.showUpToDate();
        QMessageBox *box = driver.dialog();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Quorvane is up to date."));
        QVERIFY(box->informativeText().contains(u"1.2"));
        QCOMPARE(box->icon(), QMessageBox::Information);
    }

    void errorSaysWhy()
    {
        StandardUserDriver driver(host());
        driver.showUpdaterError(QStringLiteral("the server 127.0.0.1:9 refused the connection"));
        QMessageBox *box = driver.dialog();
        QVERIFY(box);
        QCOMPARE(box->text(),
                 QStringLiteral("Could not check: the server 127.0.0.1:9 refused the connection."));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY(!box->text().contains(u"up to date"));
        QVERIFY(!box->informativeText().contains(u"up to date"));
    }

    void newAnswerReplacesTheOneOnScreen()
    {
        StandardUserDriver driver(host());
        driver.showUpdaterError(QStringLiteral("the feed is empty"));
        QPointer<QMessageBox> first = driver.dialog();
        driver.showUpToDate();
        QTRY_VERIFY(!first);
        QVERIFY(driver.dialog());
        QCOMPARE(driver.dialog()->text(), QStringLiteral("Quorvane is up to date."));
    }

    void dialogsDoNotBlockTheProgram()
    {
        StandardUserDriver driver(host());
        driver.showUpdateFound(release(QUrl(QStringLiteral("https://example.org/"))));
        // Returning here at all shows that no nested event loop was entered.
        QVERIFY(driver.dialog());
        QCOMPARE(driver.dialog()->windowModality(), Qt::NonModal);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

QTEST_MAIN(TestStandardUserDriver)
#include "tst_standarduserdriver.moc"
