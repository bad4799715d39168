#pragma once

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace updater {

/// One release announced by an appcast feed.
struct AppcastItem
{
    QString title;
    /// The build this release carries, compared with the running build (`sparkle:version`, or the
    /// enclosure's attribute of that name). Never empty in a parsed item.
    QString version;
    /// The version shown to people (`sparkle:shortVersionString`); may be empty.
    QString shortVersion;
    /// The publication date (`pubDate`), when the feed gives a readable one.
    std::optional<QDateTime> date;
    /// The channel the release is on (`sparkle:channel`); empty for the default channel.
    QString channel;
    /// Where the release notes are (`sparkle:releaseNotesLink`); http or https only, else empty.
    QUrl releaseNotesLink;
    /// The page the new version is fetched from (the item's `link`, else the enclosure's `url`);
    /// http or https only, else empty.
    QUrl downloadLink;

    /// The short version when there is one, else the version.
    QString displayVersion() const;

    friend bool operator==(const AppcastItem &, const AppcastItem &) = default;
};

/// An appcast: an RSS 2.0 feed whose items announce releases.
struct Appcast
{
    /// The readable items, in feed order. Items without a version are left out.
    QList<AppcastItem> items;

    /// The error domain of `parse()`.
    static QString errorDomain() { return QStringLiteral("updater.Appcast"); }
    enum ErrorCode
    {
        MalformedXml = 1, ///< the document is not well-formed XML
        NotAFeed = 2,     ///< well-formed, but not an RSS document (an HTML page, for example)
        NoChannel = 3,    ///< an RSS document without its channel element
    };

    /// Reads an appcast document. Relative links resolve against `baseUrl`. A document that is
    /// not an RSS feed, or is not well-formed, is an error whose message says why; nothing in the
    /// input can make this throw or crash.
    static platform::Result<Appcast> parse(const QByteArray &document, const QUrl &baseUrl = {});

    /// The newest item strictly above `runningVersion` that is on the default channel or on one of
    /// `allowedChannels`; the first of equal versions wins. Nothing when there is none.
    std::optional<AppcastItem> bestItem(const QString &runningVersion,
                                        const QSet<QString> &allowedChannels) const;
};

} // namespace updater
