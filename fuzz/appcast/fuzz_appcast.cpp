// The appcast reader takes documents from the network. Any input must end in a feed or an error,
// and the release chosen from a feed must agree with the version order.
#include "platform/updater/Appcast.h"
#include "platform/updater/VersionComparator.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// abort() is what the fuzzer records as a crash, so a broken property is saved together with its
// input.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const platform::Result<updater::Appcast> appcast = updater::Appcast::parse(
        document, QUrl(QStringLiteral("https://example.org/feed/appcast.xml")));
    if (!appcast) {
        // A refused document is a valid outcome, provided that the error has a text to show.
        require(!appcast.error().localizedDescription().isEmpty());
        return 0;
    }

    const QList<updater::AppcastItem> &items = appcast->items;
    for (const updater::AppcastItem &item : items) {
        require(!item.version.isEmpty());
        for (const QUrl &link : {item.downloadLink, item.releaseNotesLink}) {
            // Either link may be missing, but one that is present must be a web address. A file:
            // link, for example, breaks the property.
            require(link.isEmpty() || link.scheme() == u"http" || link.scheme() == u"https");
        }
        require(updater::compareVersions(item.version, item.version) == 0);
    }
    // The order is a total order: antisymmetric and transitive over a few of the items.
    const qsizetype sample = std::min<qsizetype>(items.size(), 6);
    // The triple loop grows with the cube of the sample: six items already make 216 triples, hence
    // the cap.
    for (qsizetype i = 0; i < sample; ++i) {
        for (qsizetype j = 0; j < sample; ++j) {
            const int forward = updater::compareVersions(items[i].version, items[j].version);
            const int backward = updater::compareVersions(items[j].version, items[i].version);
            // Only signs are compared, so the comparator may return any magnitude: 1 one way and
            // -5 the other passes.
            require((forward > 0) == (backward < 0) && (forward == 0) == (backward == 0));
            for (qsizetype k = 0; k < sample; ++k) {
                if (forward <= 0 &&
                    updater::compareVersions(items[j].version, items[k].version) <= 0)
                    require(updater::compareVersions(items[i].version, items[k].version) <= 0);
            }
        }
    }

    // Taking the running version from the feed lets items fall on both sides of it. An empty feed
    // has none, so "1" stands in.
    const QString running = items.isEmpty() ? QStringLiteral("1") : items.first().version;
    const QSet<QString> channels{QStringLiteral("express")};
    if (const std::optional<updater::AppcastItem> best = appcast->bestItem(running, channels)) {
        require(updater::compareVersions(best->version, running) > 0);
        require(best->channel.isEmpty() || channels.contains(best->channel));
        // No eligible item may be newer than the chosen one. Items in other channels are left out,
        // as they may be newer without being offered.
        for (const updater::AppcastItem &item : items) {
            if (item.channel.isEmpty() || channels.contains(item.channel))
                require(updater::compareVersions(item.version, best->version) <= 0);
        }
    }
    return 0;
}
