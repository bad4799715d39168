/*
 * Turns an RSS update feed into a list of releases and picks the one to offer. parse() walks the
 * rss, channel and item elements with a single QXmlStreamReader, and readItem() fills one item
 * from its children, passing links through webLink(). Each step has to leave the reader at the end
 * of the element it took, because the next readNextStartElement() goes on from there. An XML error
 * inside the feed merely ends the loops; parse() looks for it afterwards and then gives up the
 * items read so far. bestItem() needs only the stored items.
 */
#include "platform/updater/Appcast.h"

#include "platform/updater/OutsideText.h"
#include "platform/updater/VersionComparator.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace updater {

namespace {

// Elements are matched by this namespace URI and not by their prefix, so a feed may bind it to a
// prefix other than "sparkle".
const QString sparkleNamespace =
    QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

QString tr(const char *text)
{
    return QCoreApplication::translate("updater::Appcast", text);
}

platform::Error appcastError(Appcast::ErrorCode code, const QString &message)
{
    return platform::Error(Appcast::errorDomain(), code, message);
}

/// A link the user may be sent to: absolute after resolution, and on the web. Anything else (a
/// local file, a script, a custom scheme) from a feed that may have been tampered with is dropped.
QUrl webLink(const QString &text, const QUrl &baseUrl)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Strict mode rejects a malformed address where the default mode would try to repair it.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (url.isRelative()) {
        // Without an absolute base a relative link has nothing to resolve against and is dropped;
        // this is the case when parse() is called with its default baseUrl.
        if (!baseUrl.isValid() || baseUrl.isRelative())
            return {};
        url = baseUrl.resolved(url);
    }
    // QUrl keeps the scheme in lower case, so "HTTPS" in the feed passes this comparison too. The
    // check comes after resolution, so it also covers a scheme taken from the base address.
    const QString scheme = url.scheme();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return url;
}

std::optional<QDateTime> readDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    // RSS dates have the RFC 2822 form; ISO 8601 is tried only when that fails. An unreadable date
    // leaves the item without one but does not reject it.
    QDateTime date = QDateTime::fromString(trimmed, Qt::RFC2822Date);
    if (!date.isValid())
        date = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // Stored in UTC whatever offset the feed used: 01:30 on 2 January at +0200 becomes 23:30 on 1
    // January.
    return date.toUTC();
}

/// Reads the children of the current <item>; returns nothing for an item without a version.
std::optional<AppcastItem> readItem(QXmlStreamReader &xml, const QUrl &baseUrl)
{
    AppcastItem item;
    QString link;
    QString enclosureUrl;
    QString enclosureVersion;
    QString enclosureShortVersion;
    // Expects the reader on the item's start tag and stops at its end tag. Each branch below must
    // consume its child completely, by reading the text or skipping, or the loop would lose its
    // place.
    while (xml.readNextStartElement()) {
        const QStringView ns = xml.namespaceUri();
        const QStringView name = xml.name();
        // The plain RSS names count only outside a namespace, so a "link" element from another
        // vocabulary does not overwrite the item's own link.
        if (ns.isEmpty()) {
            if (name == u"title") {
                // Child elements inside the text are included. The default behaviour raises a
                // reader error on them, which would make parse() refuse the whole feed.
                item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (name == u"pubDate") {
                item.date = readDate(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            } else if (name == u"link") {
                link = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == u"enclosure") {
                // The attributes are fetched before skipCurrentElement(), which moves the reader
                // off the start tag that carries them.
                const QXmlStreamAttributes attributes = xml.attributes();
                enclosureUrl = attributes.value(QString(), QStringLiteral("url")).toString();
                enclosureVersion =
                    attributes.value(sparkleNamespace, QStringLiteral("version")).toString();
                enclosureShortVersion =
                    attributes.value(sparkleNamespace, QStringLiteral("shortVersionString"))
                        .toString();
                xml.skipCurrentElement();
            } else {
                xml.skipCurrentElement();
            }
        } else if (ns == sparkleNamespace) {
            if (name == u"version") {
                item.version =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (name == u"shortVersionString") {
                item.shortVersion =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (name == u"channel") {
                item.channel =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (name == u"releaseNotesLink") {
                item.releaseNotesLink =
                    webLink(xml.readElementText(QXmlStreamReader::IncludeChildElements), baseUrl);
            } else {
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // The fallbacks wait until all children are read, since the enclosure may stand before or
    // after the version elements. An element with text wins over the attribute of the same name.
    if (item.version.isEmpty())
        item.version = enclosureVersion.trimmed();
    if (item.shortVersion.isEmpty())
        item.shortVersion = enclosureShortVersion.trimmed();
    item.downloadLink = webLink(link, baseUrl);
    // The enclosure also steps in when a link was present but webLink() refused it, for example
    // one with an ftp scheme.
    if (item.downloadLink.isEmpty())
        item.downloadLink = webLink(enclosureUrl, baseUrl);
    if (item.version.isEmpty())
        return std::nullopt;
    return item;
}

/// An HTML page is often not well-formed XML, so it is recognised by its start as well.
bool looksLikeHtml(const QByteArray &document)
{
    // Only the first 1024 bytes are searched, in lower case, so a mention of HTML deep inside a
    // feed does not count.
    const QByteArray head = document.left(1024).toLower();
    return head.contains("<!doctype html") || head.contains("<html");
}

platform::Error malformed(const QXmlStreamReader &xml)
{
    return appcastError(Appcast::MalformedXml,
                        tr("the feed is not well-formed XML (line %1, column %2: %3)")
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(xml.errorString()));
}

} // namespace

QString AppcastItem::displayVersion() const
{
    return shortVersion.isEmpty() ? version : shortVersion;
}

platform::Result<Appcast> Appcast::parse(const QByteArray &document, const QUrl &baseUrl)
{
    if (document.trimmed().isEmpty())
        return appcastError(NotAFeed, tr("the feed is empty"));
    QXmlStreamReader xml(document);
    // False means that no start tag was reached, either through an XML error or because there is
    // none. The HTML test comes first, so that a web page is reported as such and not as a syntax
    // error.
    if (!xml.readNextStartElement()) {
        if (looksLikeHtml(document))
            return appcastError(NotAFeed, tr("the address gives a web page, not an update feed"));
        if (xml.hasError())
            return malformed(xml);
        return appcastError(NotAFeed, tr("the feed has no document element"));
    }
    if (!xml.namespaceUri().isEmpty() || xml.name() != u"rss") {
        if (xml.name().compare(u"html", Qt::CaseInsensitive) == 0 || looksLikeHtml(document))
            return appcastError(NotAFeed, tr("the address gives a web page, not an update feed"));
        return appcastError(NotAFeed, tr("the feed is not an RSS feed (its document element is "
                                         "<%1>)")
                                          .arg(outsideText(xml.qualifiedName())));
    }

    Appcast appcast;
    bool sawChannel = false;
    while (xml.readNextStartElement()) {
        // Only the first channel is read; a later one, or an element of another name or namespace,
        // is skipped whole.
        if (!xml.namespaceUri().isEmpty() || xml.name() != u"channel" || sawChannel) {
            xml.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.namespaceUri().isEmpty() && xml.name() == u"item") {
                if (std::optional<AppcastItem> item = readItem(xml, baseUrl))
                    appcast.items.append(std::move(*item));
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // Whatever follows the document element must still be well-formed.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // The loops above end in the same way on an error as at an end tag, so a feed cut off in the
    // middle is noticed here. Testing this before sawChannel reports a feed broken ahead of its
    // channel as malformed, not as lacking one.
    if (xml.hasError())
        return malformed(xml);
    if (!sawChannel)
        return appcastError(NoChannel, tr("the feed has no channel"));
    return appcast;
}

std::optional<AppcastItem> Appcast::bestItem(const QString &runningVersion,
                                             const QSet<QString> &allowedChannels) const
{
    const AppcastItem *best = nullptr;
    for (const AppcastItem &item : items) {
        // An item without a channel is open to everyone; a named channel must be among the allowed
        // ones.
        if (!item.channel.isEmpty() && !allowedChannels.contains(item.channel))
            continue;
        if (compareVersions(item.version, runningVersion) <= 0)
            continue;
        // The strict comparison keeps the earlier of two equal versions. With 3 running and items
        // 2, 5, 5, 4 in feed order, 2 is passed over, the first 5 is taken, and neither the second
        // 5 nor 4 replaces it.
        if (!best || compareVersions(item.version, best->version) > 0)
            best = &item;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace updater
