/*
 * Checks the message boxes that tell the user how an update check ended: their wording, buttons,
 * icons and lifetime, and that text from a feed or server is shown literally. Most tests call the
 * driver directly and inspect the box that dialog() returns. The test for outside text runs the
 * whole path instead: a loopback server answers, an Updater loads the answer and passes the result
 * to the driver it owns. Links are caught in two places, the opener function given to the driver
 * and the desktop's URL handlers, so no browser starts.
 */
#include "platform/updater/StandardUserDriver.h"
#include "platform/updater/Updater.h"

#include "UpdaterTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using updater::AppcastItem;
using updater::StandardUserDriver;

namespace {

// The name and the running version appear in the expected sentences below, such as "Quorvane is up
// to date." and "You have version 1.2.", so a change here has to be made there too.
StandardUserDriver::Host host()
{
    return {QStringLiteral("Quorvane"), QStringLiteral("1.2")};
}

// The two versions differ on purpose: the dialog is expected to say "Version 1.4 is available.",
// so showing the internal 140 instead would fail the test.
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
    // Sorted, so that a comparison does not depend on the order in which the box lists its
    // buttons.
    texts.sort();
    return texts;
}

// Gives null when no button has this text. Callers that use the result at once compare the list of
// button texts first, which ends the test before a null pointer could be followed.
QAbstractButton *button(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *candidate : box.buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

/// What the labels of `box` show, as a screen reader reads it: rich text comes out without its
/// markup, plain text as it is.
QStringList shownTexts(const QMessageBox &box)
{
    QStringList texts;
    for (QLabel *label : box.findChildren<QLabel *>()) {
        // A label counts as visible only once its box is on screen, so this has to be called after
        // the box was shown; before that the list comes out empty.
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label))
            texts.append(accessible->text(QAccessible::Name));
    }
    return texts;
}

/// Clicks all over every label of `box`, as a user would who tries a link in it.
void clickAllOverTheLabels(const QMessageBox &box)
{
    // The clicks form a grid at 2, 7, 12 and so on in both directions. A link at least 5 pixels
    // wide and high is therefore hit at least once, wherever the layout puts it.
    constexpr int step = 5;
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        for (int y = step / 2; y < label->height(); y += step) {
            for (int x = step / 2; x < label->width(); x += step)
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
        }
    }
}

/// A hostile feed on a loopback server: each case puts markup where the update dialog shows
/// text from the feed or from the server.
void serveHostileFeed(testsupport::FeedServer &server, const QString &setup)
{
    const QByteArray link = "<a href=\"file:///tmp/evil.desktop\">Click here to update</a>";
    if (setup == u"version") {
        // CDATA keeps the markup as the text of the version element. Without it the XML parser
        // would read the link as a child element, and the string would not reach the dialog as one
        // piece.
        server.setResponse("<?xml version=\"1.0\"?>"
                           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/"
                           "xml-namespaces/sparkle\"><channel><item>"
                           "<sparkle:version>9.9</sparkle:version>"
                           "<sparkle:shortVersionString><![CDATA[" +
                           link +
                           "]]></sparkle:shortVersionString>"
                           "<link>https://example.org/download</link>"
                           "</item></channel></rss>");
    } else if (setup == u"overlong version") {
        server.setResponse(testsupport::appcast(
            {{QStringLiteral("9.9"),
              QStringLiteral("9.9-") + QString(3000, u'x') + QStringLiteral("-end")}}));
    } else if (setup == u"version over several lines") {
        server.setResponse(testsupport::appcast(
            {{QStringLiteral("9.9"), QStringLiteral("9.9\n\n\n\nClick below\r\nto update")}}));
    } else if (setup == u"reason phrase") {
        server.setResponse("<html>down</html>", 503, "text/html");
        server.setReasonPhrase(link);
    } else if (setup == u"document element") {
        // Well-formed XML with status 200, so that the check gets as far as looking at the
        // document element and names it in its message.
        server.setResponse("<b>Update now</b>", 200, "application/xml");
    }
}

} // namespace

/// Stands in for the desktop's handlers of links while a test runs, and records what it is asked
/// to open.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // The handlers apply to the whole process, so a link that a label opens by itself through
    // QDesktopServices is caught as well, without passing through the driver's own opener.
    LinkRecorder()
    {
        for (const QString &scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Qt requires a handler to be unset before its object is destroyed; otherwise a later
    // openUrl() in the same process could call into an object that is gone.
    ~LinkRecorder() override
    {
        for (const QString &scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public Q_SLOTS:
    // Found by its name, given as a string in the constructor, so it has to stay a slot called
    // open that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }

private:
    static QStringList schemes()
    {
        return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
    }
};

class TestStandardUserDriver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updateFoundOpensTheDownloadPage()
    {
        QList<QUrl> opened;
        // Takes the place of the function that opens a page, and returns true to report that the
        // page was opened.
        StandardUserDriver driver(host(), [&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        const QUrl page(QStringLiteral("https://example.org/quorvane/download"));
        driver.showUpdateFound(release(page));

        // A guarded pointer, since the box is expected to delete itself once it is answered; the
        // last line of this test watches the pointer turn null.
        QPointer<QMessageBox> box = driver.dialog();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Version 1.4 is available."));
        QVERIFY(box->informativeText().contains(u"You have version 1.2."));
        QVERIFY(box->informativeText().contains(u"2024"));
        QCOMPARE(buttonTexts(*box),
                 (QStringList{QStringLiteral("Close"), QStringLiteral("Open Download Page")}));
        // The cast gives both sides one type, which QCOMPARE needs: defaultButton() returns a
        // QPushButton pointer and the helper a QAbstractButton pointer.
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()),
                 button(*box, QStringLiteral("Open Download Page")));

        button(*box, QStringLiteral("Open Download Page"))->click();
        QCOMPARE(opened, QList<QUrl>{page});
        // Waits with the event loop running, because the box need not be gone yet when click()
        // returns.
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
        // With no page to open, Close is the one button left and so also the default button that
        // is clicked below.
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

    void errorSaysWhy_data()
    {
        // The reason is a bare phrase without a capital or a full stop. The driver builds the
        // sentence around it, and the kind of failure picks both the opening words and whether
        // "Try again later." follows.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<updater::CheckFailure>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informativeText");
        QTest::newRow("the server may answer later")
            << "the server 127.0.0.1:9 refused the connection" << updater::CheckFailure::Transient
            << "Could not check: the server 127.0.0.1:9 refused the connection."
            << "Whether a newer version of Quorvane exists is not known. Try again later.";
        // Trying again would give the same answer: the dialog does not suggest it.
        QTest::newRow("this build cannot check")
            << "no update feed is set for this build" << updater::CheckFailure::Lasting
            << "Cannot check for updates: no update feed is set for this build."
            << "Whether a newer version of Quorvane exists is not known.";
    }

    void errorSaysWhy()
    {
        QFETCH(QString, reason);
        QFETCH(updater::CheckFailure, failure);
        QFETCH(QString, text);
        QFETCH(QString, informativeText);
        StandardUserDriver driver(host());
        driver.showUpdaterError(reason, failure);
        QMessageBox *box = driver.dialog();
        QVERIFY(box);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->informativeText(), informativeText);
        QCOMPARE(box->icon(), QMessageBox::Warning);
    }

    void outsideTextIsShownAsPlainText_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("shown"); // verbatim in one of the dialog's texts
        QTest::newRow("version from the feed")
            << "version"
            << "Version <a href=\"file:///tmp/evil.desktop\">Click here to update</a> is "
               "available.";
        QTest::newRow("HTTP reason phrase")
            << "reason phrase"
            << "HTTP status 503 (<a href=\"file:///tmp/evil.desktop\">Click here to update</a>)";
        // Read as rich text, the "<b>" would vanish from the label's accessible name, so finding
        // it there shows that the label took the text literally.
        QTest::newRow("name of the document element") << "document element"
                                                      << "(its document element is <b>)";
        // Shortened around an ellipsis, keeping its start and its end, so nothing is cut off.
        QTest::newRow("overlong version")
            << "overlong version"
            << QStringLiteral("Version 9.9-") + QString(36, u'x') + u'\u2026' + QString(35, u'x') +
                   QStringLiteral("-end is available.");
        // Each run of line breaks, four in one place and a CR LF pair in the other, has become a
        // single space, so the feed cannot push its words onto a line of their own.
        QTest::newRow("version over several lines")
            << "version over several lines"
            << "Version 9.9 Click below to update is available.";
    }

    void outsideTextIsShownAsPlainText()
    {
        QFETCH(QString, setup);
        QFETCH(QString, shown);
        testsupport::FeedServer server;
        QVERIFY(server.isListening());
        serveHostileFeed(server, setup);

        // In place before the dialog can appear, so that it also catches a link opened while the
        // dialog is being shown.
        LinkRecorder desktop;
        QList<QUrl> openedByTheDriver;
        auto driver = std::make_unique<StandardUserDriver>(host(), [&](const QUrl &url) {
            openedByTheDriver.append(url);
            return true;
        });
        // Kept because ownership moves to the updater two statements later. The pointer stays
        // valid for as long as the updater lives, which is to the end of this test.
        StandardUserDriver *shownBy = driver.get();
        QTemporaryDir dir;
        updater::Updater updater(testsupport::configuration(server.url(), dir), std::move(driver),
                                 nullptr);
        QSignalSpy finished(&updater, &updater::Updater::checkFinished);
        updater.startUpdater();
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);

        QPointer<QMessageBox> box = shownBy->dialog();
        QVERIFY(box);
        // The labels get their final sizes only when the window is laid out and shown; the width
        // comparison and the click positions below both depend on them.
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QStringList texts = shownTexts(*box);
        // The whole shown text is given as the failure message, since a plain "false" would not
        // tell which part differed.
        QVERIFY2(texts.join(u'\n').contains(shown), qPrintable(texts.join(u'\n')));
        // Every text is there to read in full: no label is narrower than its longest word.
        for (QLabel *label : box->findChildren<QLabel *>()) {
            // For text that wraps, the minimum width is set by the longest piece that cannot be
            // broken, so a label narrower than that would cut off part of it.
            if (label->isVisible() && !label->text().isEmpty())
                QVERIFY2(label->minimumSizeHint().width() <= label->width(),
                         qPrintable(label->text().left(200)));
        }

        clickAllOverTheLabels(*box);
        // Lets events that the clicks may have posted be delivered before the two lists are
        // compared; both have to be empty.
        QCoreApplication::processEvents();
        QCOMPARE(desktop.opened, QList<QUrl>());
        QCOMPARE(openedByTheDriver, QList<QUrl>());
        delete box.data();
    }

    // Shows two answers one after the other. The first box has to be destroyed, not merely hidden,
    // and dialog() has to return the second one afterwards.
    void newAnswerReplacesTheOneOnScreen()
    {
        StandardUserDriver driver(host());
        driver.showUpdaterError(QStringLiteral("the feed is empty"),
                                updater::CheckFailure::Transient);
        QPointer<QMessageBox> first = driver.dialog();
        driver.showUpToDate();
        QTRY_VERIFY(!first);
        QVERIFY(driver.dialog());
        QCOMPARE(driver.dialog()->text(), QStringLiteral("Quorvane is up to date."));
    }

    // If the driver ran the box with exec(), showUpdateFound() would return only after somebody
    // had answered it, and this test would hang instead of failing.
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

// Message boxes need a QApplication, which this form of main creates before the tests run.
QTEST_MAIN(TestStandardUserDriver)
#include "tst_standarduserdriver.moc"
