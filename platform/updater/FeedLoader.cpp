/*
 * Fetches a feed document and reports the outcome as one result. load() starts the request and
 * attaches a deadline timer and a size watch, either of which can abort the reply. The finished
 * handler then sorts out what happened, in a fixed order: own aborts, an abort by the caller, HTTP
 * status, network error, body. The handlers share a LoadState that records why the reply was
 * aborted, and the reply owns the timer and deletes itself after finishing.
 */
#include "platform/updater/FeedLoader.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/updater/OutsideText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace updater {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("updater::FeedLoader", text);
}

QString timeoutMessage(std::chrono::milliseconds timeout)
{
    // A limit of one second or less gets a fixed sentence, which avoids "1 seconds". Longer ones
    // are shown with up to four significant digits in the user's locale: 1500 ms gives 1.5, 30000
    // ms gives 30.
    if (timeout <= std::chrono::seconds(1))
        return tr("the server did not answer within a second");
    return tr("the server did not answer within %1 seconds")
        .arg(QLocale().toString(static_cast<double>(timeout.count()) / 1000.0, 'g', 4));
}

// Tells the aborts apart: the deadline, the size limit and the caller all end the reply with the
// same OperationCanceledError. It is held by a shared_ptr because the handlers run after load()
// has returned.
struct LoadState
{
    bool timedOut = false;
    bool tooLarge = false;
};

platform::Error loadError(int code, const QString &message)
{
    return platform::Error(FeedLoader::errorDomain(), code, message);
}

/// Where the last answer redirected to, when it was a redirect.
std::optional<QUrl> redirectTarget(const QNetworkReply &reply)
{
    // The target may be relative, so it is resolved against the address that sent the redirect.
    // The raw Location header serves when Qt has not set the attribute.
    const QVariant target = reply.attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid())
        return reply.url().resolved(target.toUrl());
    const QByteArray location = reply.rawHeader("Location");
    if (location.isEmpty())
        return std::nullopt;
    return reply.url().resolved(QUrl::fromEncoded(location));
}

QString describeNetworkError(QNetworkReply &reply)
{
    const QUrl url = reply.url();
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("the server %1 refused the connection").arg(url.authority());
    case QNetworkReply::HostNotFoundError:
        return tr("the server %1 was not found").arg(url.host());
    case QNetworkReply::RemoteHostClosedError:
        return tr("the server %1 closed the connection before answering").arg(url.authority());
    case QNetworkReply::SslHandshakeFailedError:
        return tr("a secure connection to %1 could not be made").arg(url.host());
    case QNetworkReply::InsecureRedirectError:
        return tr("the server redirected the secure address to an insecure one");
    case QNetworkReply::TooManyRedirectsError:
        return tr("the server redirected too many times");
    case QNetworkReply::ProtocolUnknownError:
        // This error gets the redirect sentence only if there is a redirect target; otherwise the
        // general text below the switch is used.
        if (const std::optional<QUrl> target = redirectTarget(reply))
            return tr("the server redirected to \u201c%1\u201d, which is not an http or https "
                      "address")
                .arg(outsideText(target->toDisplayString()));
        break;
    // The file sentences are for local feeds. An HTTP 404 is answered earlier, by the status
    // branch of the finished handler.
    case QNetworkReply::ContentNotFoundError:
        if (url.isLocalFile())
            return tr("the feed file %1 does not exist").arg(url.toLocalFile());
        break;
    case QNetworkReply::ContentAccessDenied:
        if (url.isLocalFile())
            return tr("the feed file %1 cannot be read").arg(url.toLocalFile());
        break;
    default:
        break;
    }
    // The network layer's own words may quote the server's.
    return outsideText(reply.errorString(), 4 * outsideTextLength);
}

} // namespace

QNetworkReply *FeedLoader::load(QNetworkAccessManager &network, const QUrl &url,
                                const Options &options, Completion done)
{
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http; such a step ends in
    // InsecureRedirectError, which has its own message above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Bypasses any cache, since a stored copy of the feed could hide a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("%1/%2").arg(platform::BundleInfo::applicationName(),
                                                  platform::BundleInfo::shortVersionString()));
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, text/xml;q=0.9, "
                                   "*/*;q=0.1");

    QNetworkReply *reply = network.get(request);
    auto state = std::make_shared<LoadState>();

    // As a child of the reply, the timer goes away with it and cannot fire on a deleted reply.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
        // The flag is set before abort(), because abort() can emit finished() before it returns
        // and that handler reads the flag.
        state->timedOut = true;
        reply->abort();
    });
    deadline->start(options.timeout);

    const qint64 maximumSize = options.maximumSize;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, state, maximumSize](qint64 received, qint64 total) {
                         // Once an abort is under way, later progress signals must not change the
                         // recorded reason or abort again.
                         if (state->tooLarge || state->timedOut)
                             return;
                         // The total catches a declared length before the body has arrived. It is
                         // -1 when the server gives none, and then the count of received bytes
                         // does the work.
                         if (received > maximumSize || total > maximumSize) {
                             state->tooLarge = true;
                             reply->abort();
                         }
                     });
    // Copied, as maximumSize is above: options is a reference and may be gone by the time the
    // reply finishes.
    const std::chrono::milliseconds timeout = options.timeout;
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [reply, state, done = std::move(done), timeout, maximumSize] {
            // Deletion is deferred because this code runs inside a signal of the reply, which is
            // still read below.
            reply->deleteLater();
            // Both flags are tested before OperationCanceledError; otherwise a timeout or an
            // oversized feed would pass for an abort by the caller and done would not be called.
            if (state->timedOut) {
                done(loadError(TimedOut, timeoutMessage(timeout)));
                return;
            }
            if (state->tooLarge) {
                done(loadError(TooLarge,
                               tr("the feed is larger than %1 KB").arg(maximumSize / 1024)));
                return;
            }
            if (reply->error() == QNetworkReply::OperationCanceledError)
                return; // aborted from outside: the caller gave up
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The status is the last answer the server gave. A redirect that could not be
            // followed (a loop, an address that is not on the web, a server that does not
            // answer) fails after a 3xx answer: its own error says what went wrong, not "302".
            const bool failedPastTheAnswer = reply->error() != QNetworkReply::NoError &&
                                             status.isValid() && status.toInt() < 400;
            // A 404 is reported as a status even though Qt sets an error for it too. A 302 with an
            // error goes on to the network error below, while a 304 without one is reported here.
            // File addresses have no status and skip this.
            if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300) &&
                !failedPastTheAnswer) {
                const QString phrase = outsideText(
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
                done(loadError(
                    HttpStatus,
                    phrase.isEmpty()
                        ? tr("the server answered with HTTP status %1").arg(status.toInt())
                        : tr("the server answered with HTTP status %1 "
                             "(%2)")
                              .arg(status.toInt())
                              .arg(phrase)));
                return;
            }
            if (reply->error() != QNetworkReply::NoError) {
                // Qt's own error number is the code here; those numbers lie below 1001, where the
                // loader's own codes begin.
                done(loadError(reply->error(), describeNetworkError(*reply)));
                return;
            }
            QByteArray body = reply->readAll();
            // Checks the size once more, for a body whose excess no progress signal reported. A
            // body of exactly maximumSize bytes is accepted.
            if (body.size() > maximumSize) {
                done(loadError(TooLarge,
                               tr("the feed is larger than %1 KB").arg(maximumSize / 1024)));
                return;
            }
            done(std::move(body));
        });
    return reply;
}

} // namespace updater
