#pragma once

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace updater {

/// Fetches one feed document over http, https or file URLs.
struct FeedLoader
{
    /// The error domain of a failed load; the code is the reply's `QNetworkReply::NetworkError`, or
    /// one of the codes below.
    static QString errorDomain() { return QStringLiteral("updater.Feed"); }
    enum ErrorCode
    {
        TimedOut = 1001,
        TooLarge = 1002,
        HttpStatus = 1003,
    };

    struct Options
    {
        /// The whole transfer must end within this time; a server that answers slowly or trickles
        /// its answer is given up on.
        std::chrono::milliseconds timeout{30000};
        /// A larger answer is abandoned before it is read into memory.
        qint64 maximumSize = 8 * 1024 * 1024;
    };

    using Completion = std::function<void(platform::Result<QByteArray>)>;

    /// Starts the load and returns its reply (owned by `network`; abort it to give up: `done` is
    /// then not called). Otherwise `done` is called once, from the event loop of `network`'s
    /// thread, with the document or an error whose message is a short phrase for people.
    static QNetworkReply *load(QNetworkAccessManager &network, const QUrl &url,
                               const Options &options, Completion done);
};

} // namespace updater
