#pragma once

// A feed server on the loopback interface, for update checks without a network: it answers every
// GET with one configured response (any status line and headers, as a hostile server might send
// them), can hold answers back until released, or never answer.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace testsupport {

class FeedServer : public QObject
{
public:
    enum class Mode
    {
        Answer, ///< answer at once
        Hold,   ///< keep requests until `release()`
        Silent, ///< read the request and never answer
    };

    FeedServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString &path = QStringLiteral("/appcast.xml")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    void setMode(Mode mode) { m_mode = mode; }
    void setResponse(QByteArray body, int status = 200,
                     QByteArray contentType = "application/rss+xml; charset=utf-8")
    {
        m_body = std::move(body);
        m_status = status;
        m_contentType = std::move(contentType);
        m_reasonPhrase.clear();
        m_headers.clear();
    }
    /// The status line's reason phrase, sent as given; empty: the usual one for the status.
    void setReasonPhrase(QByteArray phrase) { m_reasonPhrase = std::move(phrase); }
    /// Answers every request with a redirect to `target` (sent as given, resolved by the client).
    void setRedirect(const QByteArray &target, int status = 302)
    {
        setResponse(QByteArray(), status, "text/plain");
        m_headers.append({"Location", target});
    }

    /// Answers every request held so far.
    void release()
    {
        const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket> &socket : held) {
            if (socket)
                answer(socket);
        }
    }

    int requestCount() const { return m_paths.size(); }
    int heldCount() const { return m_held.size(); }
    /// The path of every request, in order.
    const QList<QByteArray> &paths() const { return m_paths; }

    /// A loopback address where nothing listens: connections to it are refused.
    static QUrl unreachableUrl()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(port));
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_buffers[socket] += socket->readAll();
                const QByteArray &buffer = m_buffers[socket];
                if (!buffer.contains("\r\n\r\n"))
                    return;
                const QList<QByteArray> requestLine =
                    buffer.left(buffer.indexOf("\r\n")).split(' ');
                m_paths.append(requestLine.value(1));
                m_buffers.remove(socket);
                switch (m_mode) {
                case Mode::Answer:
                    answer(socket);
                    break;
                case Mode::Hold:
                    m_held.append(socket);
                    break;
                case Mode::Silent:
                    break;
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *socket)
    {
        QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + " " +
                              (m_reasonPhrase.isEmpty() ? reasonPhrase(m_status) : m_reasonPhrase) +
                              "\r\nContent-Type: " + m_contentType +
                              "\r\nContent-Length: " + QByteArray::number(m_body.size());
        for (const auto &[name, value] : std::as_const(m_headers))
            response += "\r\n" + name + ": " + value;
        response += "\r\nConnection: close\r\n\r\n" + m_body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    static QByteArray reasonPhrase(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    QByteArray m_body;
    int m_status = 200;
    QByteArray m_contentType = "application/rss+xml; charset=utf-8";
    QByteArray m_reasonPhrase;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QList<QPointer<QTcpSocket>> m_held;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QByteArray> m_paths;
};

/// One release for `appcast()`.
struct FeedItem
{
    QString version;
    QString shortVersion = {};
    QString channel = {};
    QString link = {};
    QString enclosureUrl = {};
};

/// An appcast document with the given items, in order.
inline QByteArray appcast(const QList<FeedItem> &items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" "
                     "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
                     "<channel><title>Quorvane</title>\n";
    for (const FeedItem &item : items) {
        xml += "<item><title>Version " + item.version.toUtf8() + "</title>";
        xml += "<pubDate>Tue, 04 Jun 2024 10:00:00 +0000</pubDate>";
        xml += "<sparkle:version>" + item.version.toUtf8() + "</sparkle:version>";
        if (!item.shortVersion.isEmpty())
            xml += "<sparkle:shortVersionString>" + item.shortVersion.toUtf8() +
                   "</sparkle:shortVersionString>";
        if (!item.channel.isEmpty())
            xml += "<sparkle:channel>" + item.channel.toUtf8() + "</sparkle:channel>";
        if (!item.link.isEmpty())
            xml += "<link>" + item.link.toUtf8() + "</link>";
        if (!item.enclosureUrl.isEmpty())
            xml += "<enclosure url=\"" + item.enclosureUrl.toUtf8() +
                   "\" length=\"1000\" type=\"application/octet-stream\"/>";
        xml += "</item>\n";
    }
    xml += "</channel></rss>\n";
    return xml;
}

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::FeedItem)
