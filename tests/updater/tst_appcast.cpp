/*
 * Tests how an update feed is parsed into items and how the best item for a running build is
 * chosen. Each test builds an XML document in memory, parses it against one fixed feed address and
 * then looks at the items, or at the error's domain, code and text. rss() wraps handwritten item
 * markup, while the choice tests generate their feeds from FeedItem lists with appcast(); no
 * server is started. The tests share only constant data, so their order does not matter.
 */
#include "platform/updater/Appcast.h"

#include "FeedServer.h"

#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using updater::Appcast;
using updater::AppcastItem;

namespace {

// Links in a feed are resolved against this address, so the expected values in links_data() depend
// on its host and its directory.
const QUrl feedUrl(QStringLiteral("https://updates.example.org/quorvane/appcast.xml"));

// Wraps the item markup in a feed that declares the sparkle prefix. The markup goes in as it is,
// without escaping, so callers have to pass valid XML unless they want a parse error.
QByteArray rss(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Quorvane</title>" +
           items + "</channel></rss>";
}

} // namespace

class TestAppcast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFieldOfAnItem()
    {
        const QByteArray document =
            rss("<item>"
                "<title>Quorvane 2.1</title>"
                "<pubDate>Wed, 09 Jan 2013 19:20:11 +0100</pubDate>"
                "<sparkle:version>214</sparkle:version>"
                "<sparkle:shortVersionString>2.1</sparkle:shortVersionString>"
                "<sparkle:channel>express</sparkle:channel>"
                "<sparkle:releaseNotesLink>https://example.org/notes/2.1.html"
                "</sparkle:releaseNotesLink>"
                "<link>https://example.org/download</link>"
                "<enclosure url=\"https://example.org/Quorvane-2.1.tar.xz\" length=\"5\" "
                "type=\"application/octet-stream\"/>"
                "<description><![CDATA[<p>New things</p>]]></description>"
                "</item>");
        const platform::Result<Appcast> appcast = Appcast::parse(document, feedUrl);
        // The message reads error() only if there is one, so building it does no harm when parsing
        // succeeded.
        QVERIFY2(appcast, qPrintable(appcast ? QString() : appcast.error().localizedDescription()));
        // Ends the test on any other count, so first() below is never called on an empty list.
        QCOMPARE(appcast->items.size(), 1);
        const AppcastItem &item = appcast->items.first();
        QCOMPARE(item.title, QStringLiteral("Quorvane 2.1"));
        QCOMPARE(item.version, QStringLiteral("214"));
        QCOMPARE(item.shortVersion, QStringLiteral("2.1"));
        // The short version is preferred for display over the build number 214.
        QCOMPARE(item.displayVersion(), QStringLiteral("2.1"));
        QCOMPARE(item.channel, QStringLiteral("express"));
        QVERIFY(item.date);
        // The feed gives 19:20:11 at +0100, which is 18:20:11 in UTC.
        QCOMPARE(*item.date, QDateTime(QDate(2013, 1, 9), QTime(18, 20, 11), Qt::UTC));
        QCOMPARE(item.releaseNotesLink, QUrl(QStringLiteral("https://example.org/notes/2.1.html")));
        // The page, not the archive: nothing is ever downloaded here.
        QCOMPARE(item.downloadLink, QUrl(QStringLiteral("https://example.org/download")));
    }

    void enclosureStandsInForMissingFields()
    {
        // The versions are attributes of the enclosure here, and there are no elements of those
        // names to take them from.
        const QByteArray document =
            rss("<item><title>Old style</title>"
                "<enclosure url=\"https://example.org/Quorvane-1.5.tar.xz\" "
                "sparkle:version=\"150\" sparkle:shortVersionString=\"1.5\" length=\"5\"/>"
                "</item>");
        const platform::Result<Appcast> appcast = Appcast::parse(document, feedUrl);
        QVERIFY(appcast);
        QCOMPARE(appcast->items.size(), 1);
        const AppcastItem &item = appcast->items.first();
        QCOMPARE(item.version, QStringLiteral("150"));
        QCOMPARE(item.shortVersion, QStringLiteral("1.5"));
        // Without a link element the enclosure's address is used. In the test above both are
        // present and the link wins.
        QCOMPARE(item.downloadLink,
                 QUrl(QStringLiteral("https://example.org/Quorvane-1.5.tar.xz")));
        QVERIFY(!item.date);
        QVERIFY(item.channel.isEmpty());
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("absolute https")
            << "https://example.org/get" << QUrl("https://example.org/get");
        QTest::newRow("absolute http")
            << "http://example.org/get" << QUrl("http://example.org/get");
        // The feed lies in /quorvane/, so ".." leads to the root of the host and the result is
        // /downloads/.
        QTest::newRow("relative to the feed")
            << "../downloads/" << QUrl("https://updates.example.org/downloads/");
        // A refused link is expected as an empty QUrl. The item itself is kept, as links() checks.
        QTest::newRow("local file refused") << "file:///etc/passwd" << QUrl();
        QTest::newRow("script refused") << "javascript:alert(1)" << QUrl();
        QTest::newRow("custom scheme refused") << "quorvane-helper://run" << QUrl();
        // The scheme is acceptable here, but three slashes leave the host empty.
        QTest::newRow("no host refused") << "https:///path" << QUrl();
        QTest::newRow("blank") << "   " << QUrl();
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(QUrl, expected);
        // The same text goes into both link elements, so both have to follow the same rules. It is
        // not escaped, so a new row must not contain a bare "&" or "<".
        const QByteArray document = rss("<item><sparkle:version>2</sparkle:version><link>" +
                                        link.toUtf8() + "</link><sparkle:releaseNotesLink>" +
                                        link.toUtf8() + "</sparkle:releaseNotesLink></item>");
        const platform::Result<Appcast> appcast = Appcast::parse(document, feedUrl);
        QVERIFY(appcast);
        QCOMPARE(appcast->items.size(), 1);
        QCOMPARE(appcast->items.first().downloadLink, expected);
        QCOMPARE(appcast->items.first().releaseNotesLink, expected);
    }

    void itemsWithoutVersionAreLeftOut()
    {
        const QByteArray document =
            rss("<item><title>No version</title><link>https://example.org/</link></item>"
                "<item><title>Blank version</title><sparkle:version>  </sparkle:version></item>"
                "<item><title>Good</title><sparkle:version>3</sparkle:version></item>");
        const platform::Result<Appcast> appcast = Appcast::parse(document, feedUrl);
        QVERIFY(appcast);
        // Only the third item survives: a version of two spaces counts as missing, just like an
        // absent one.
        QCOMPARE(appcast->items.size(), 1);
        QCOMPARE(appcast->items.first().title, QStringLiteral("Good"));
    }

    void elementsOfOtherNamespacesAreNotSparkleFields()
    {
        // Written out without rss(), as it binds another prefix. The element is also called
        // "version", so only its namespace tells it apart. The item then has no version and is
        // dropped, while the parse still succeeds.
        const QByteArray document =
            "<rss version=\"2.0\" xmlns:other=\"urn:other\">"
            "<channel><item><other:version>9</other:version></item></channel></rss>";
        const platform::Result<Appcast> appcast = Appcast::parse(document, feedUrl);
        QVERIFY(appcast);
        QVERIFY(appcast->items.isEmpty());
    }

    void emptyChannelIsAFeedWithoutItems()
    {
        // A channel with no items is a valid feed. A feed with no channel at all is an error, as
        // the last row of badDocuments_data() shows.
        const platform::Result<Appcast> appcast = Appcast::parse(rss(""), feedUrl);
        QVERIFY(appcast);
        QVERIFY(appcast->items.isEmpty());
    }

    void badDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("code");
        // Only a part of the error text, so the rest of the wording can change without touching
        // the rows.
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << int(Appcast::NotAFeed) << "empty";
        QTest::newRow("unclosed item")
            << QByteArray("<rss><channel><item><sparkle:version>2</sparkle:version></channel>")
            << int(Appcast::MalformedXml) << "well-formed";
        // The first 150 bytes end inside the channel's title, before any item.
        QTest::newRow("cut off mid-document")
            << rss("<item><sparkle:version>2</sparkle:version></item>").left(150)
            << int(Appcast::MalformedXml) << "well-formed";
        // The feed is complete, and a second root element after it makes the document malformed.
        QTest::newRow("garbage after the feed")
            << rss("") + "<rss>" << int(Appcast::MalformedXml) << "well-formed";
        QTest::newRow("plain text") << QByteArray("Service temporarily unavailable")
                                    << int(Appcast::MalformedXml) << "well-formed";
        // This page is not well-formed XML either, having an unquoted attribute and unclosed tags.
        // It must still be reported as a web page and not as broken XML.
        QTest::newRow("HTML page")
            << QByteArray("<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8>"
                          "<title>Downloads</title></head><body><p>Hello<br></body></html>")
            << int(Appcast::NotAFeed) << "web page";
        QTest::newRow("well-formed XHTML page")
            << QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>")
            << int(Appcast::NotAFeed) << "web page";
        // The error has to name the root element that was found.
        QTest::newRow("Atom feed")
            << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry/></feed>")
            << int(Appcast::NotAFeed) << "<feed>";
        // The item sits directly under the root, which does not make up for the missing channel.
        QTest::newRow("RSS without channel") << QByteArray("<rss version=\"2.0\"><item/></rss>")
                                             << int(Appcast::NoChannel) << "no channel";
    }

    void badDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, code);
        QFETCH(QString, reason);
        const platform::Result<Appcast> appcast = Appcast::parse(document, feedUrl);
        QVERIFY(!appcast);
        // Checked along with the code, because a code only has a meaning within its domain.
        QCOMPARE(appcast.error().domain(), Appcast::errorDomain());
        QCOMPARE(appcast.error().code(), code);
        QVERIFY2(appcast.error().localizedDescription().contains(reason),
                 qPrintable(appcast.error().localizedDescription()));
    }

    void entityExpansionIsBounded()
    {
        // A "billion laughs" document: one title that would expand to a billion characters. The
        // reader refuses it as malformed long before, without exhausting memory.
        QByteArray document = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
        // Each entity repeats the one before it ten times: "a" has 10 characters, "b" 100, "c"
        // 1000, and so on up to "j". The document itself stays small.
        for (char entity = 'b'; entity <= 'j'; ++entity) {
            // For "b" this gives "&a;", a reference to the preceding letter.
            const QByteArray previous = "&" + QByteArray(1, char(entity - 1)) + ";";
            document += "<!ENTITY " + QByteArray(1, entity) + " \"" + previous.repeated(10) + "\">";
        }
        // The sparkle prefix is declared on the version element itself, since this document does
        // not come from rss(), which has no place for a DOCTYPE.
        document += "]><rss><channel><item><title>&j;</title><sparkle:version "
                    "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">2"
                    "</sparkle:version></item></channel></rss>";

        // Parsed on a thread of its own, so that a parser that did expand the entities fails this
        // test instead of hanging it; the thread is left behind then.
        std::promise<platform::Result<Appcast>> promise;
        // Taken before the promise is moved into the thread. Unlike a future from std::async, this
        // one does not block when destroyed, so a failed test can return while the thread is still
        // running.
        std::future<platform::Result<Appcast>> parsed = promise.get_future();
        // The thread may outlive this function, so it owns copies of the document and the address.
        // The lambda is mutable because set_value() changes the captured promise.
        std::thread([document, url = feedUrl, promise = std::move(promise)]() mutable {
            promise.set_value(Appcast::parse(document, url));
        }).detach();
        // Polls for up to 60 seconds. The zero wait only asks whether the result is there, so the
        // polling itself never blocks.
        QTRY_VERIFY_WITH_TIMEOUT(
            parsed.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 60000);
        // Does not wait, since the result is known to be ready, and may be called only once on
        // this future.
        const platform::Result<Appcast> appcast = parsed.get();
        QVERIFY(!appcast);
        QCOMPARE(appcast.error().domain(), Appcast::errorDomain());
        QCOMPARE(appcast.error().code(), int(Appcast::MalformedXml));
        QVERIFY2(appcast.error().localizedDescription().contains(u"not well-formed XML"),
                 qPrintable(appcast.error().localizedDescription()));
    }

    void bestItem_data()
    {
        // FeedItem is declared as a metatype in FeedServer.h, which lets a list of them be a
        // column.
        QTest::addColumn<QList<testsupport::FeedItem>>("items");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<QString>("expected"); // empty: no update

        using testsupport::FeedItem;
        // The empty braces skip the short version, so the third value is the channel. The items
        // are out of version order and the highest one is on "nightly", so picking the first, the
        // last or simply the highest item gives a wrong answer.
        const QList<FeedItem> mixed{{QStringLiteral("10")},
                                    {QStringLiteral("12"), {}, QStringLiteral("express")},
                                    {QStringLiteral("11")},
                                    {QStringLiteral("13"), {}, QStringLiteral("nightly")}};
        // 10 and 11 have no channel and are open to everyone, so 11 wins; 12 and 13 are on
        // channels that were not asked for.
        QTest::newRow("default channel only") << mixed << "9" << QStringList() << "11";
        QTest::newRow("express allowed") << mixed << "9" << QStringList{"express"} << "12";
        // 13 is newer but on "nightly", which is not allowed, and 12 is the running version.
        // Allowing "beta", which no item uses, changes nothing.
        QTest::newRow("unknown channel never offered")
            << mixed << "12" << QStringList{"express", "beta"} << "";
        QTest::newRow("running newest on its channel") << mixed << "11" << QStringList() << "";
        QTest::newRow("same version is not an update")
            << mixed << "12" << QStringList{"express"} << "";
        QTest::newRow("running build above the feed") << mixed << "20" << QStringList() << "";
        // "Express" does not match "express", so 12 stays hidden and 11 is chosen.
        QTest::newRow("channel names are exact") << mixed << "9" << QStringList{"Express"} << "11";
        // The parts are compared as numbers, so 10 is above 9; as text, "1.10" would sort below
        // "1.9".
        QTest::newRow("dotted: 1.10 above 1.9") << QList<FeedItem>{{QStringLiteral("1.9")},
                                                                   {QStringLiteral("1.10")},
                                                                   {QStringLiteral("1.2")}}
                                                << "1.8" << QStringList() << "1.10";
        // A suffix such as b3 or rc1 ranks below the plain 2.0, although the strings are longer.
        QTest::newRow("release above its beta") << QList<FeedItem>{{QStringLiteral("2.0b3")},
                                                                   {QStringLiteral("2.0")},
                                                                   {QStringLiteral("2.0rc1")}}
                                                << "1.9" << QStringList() << "2.0";
        QTest::newRow("running beta sees its release")
            << QList<FeedItem>{{QStringLiteral("2.0")}} << "2.0b3" << QStringList() << "2.0";
        QTest::newRow("running release ignores its beta")
            << QList<FeedItem>{{QStringLiteral("2.0b3")}} << "2.0" << QStringList() << "";
        QTest::newRow("empty feed") << QList<FeedItem>{} << "1" << QStringList() << "";
    }

    void bestItem()
    {
        QFETCH(QList<testsupport::FeedItem>, items);
        QFETCH(QString, running);
        QFETCH(QStringList, channels);
        QFETCH(QString, expected);
        // The items are written to XML and parsed again, so the choice is made on what the parser
        // reads from a feed.
        const platform::Result<Appcast> appcast =
            Appcast::parse(testsupport::appcast(items), feedUrl);
        QVERIFY(appcast);
        const std::optional<AppcastItem> best =
            appcast->bestItem(running, QSet<QString>(channels.begin(), channels.end()));
        // No choice becomes a null string, which QString treats as equal to the empty text in the
        // rows.
        QCOMPARE(best ? best->version : QString(), expected);
    }
};

// Parsing needs no window system, so a core application is enough. It also provides the event loop
// that the timed wait above relies on.
QTEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
