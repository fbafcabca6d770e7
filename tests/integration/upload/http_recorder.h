#pragma once
// A real HTTP/1.1 server (or HTTPS) on loopback that records every request byte for byte and answers
// with a chosen status, or never answers. Requests must carry Content-Length (ours do).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora::test {

class HttpRecorder : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray requestLine;                       // "POST /path HTTP/1.1"
        QList<QPair<QByteArray, QByteArray>> headers; // as sent, in order
        QByteArray body;

        // The value of the first header of that name (case-insensitive); empty if none.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &[key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            }
            return {};
        }
    };

    int status = 200;
    QByteArray extraHeaders;                // more answer headers, each ending in "\r\n"
    bool answer = true;                     // false: read the request and never answer
    std::chrono::milliseconds readPause{0}; // stop reading for this long after the first bytes
    QList<Request> requests;

    // Plain HTTP, or HTTPS with `tls` (its certificate and key).
    explicit HttpRecorder(std::optional<QSslConfiguration> tls = std::nullopt, quint16 listenPort = 0)
    {
        if (tls) {
            auto *server = new QSslServer(this);
            server->setSslConfiguration(*tls);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        m_scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
        m_server->listen(QHostAddress::LocalHost, listenPort);
        // A TLS connection is pending only once its handshake has succeeded.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    quint16 port() const { return m_server->serverPort(); }
    QUrl baseUrl() const { return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(port())); }
    // Connections that got as far as the HTTP exchange.
    int connections = 0;

signals:
    void requestReceived();

private:
    void accept(QTcpSocket *socket)
    {
        ++connections;
        socket->setParent(this);
        // Freed with the last slot that holds it, which goes with the socket.
        auto buffer = std::make_shared<QByteArray>();
        auto paused = std::make_shared<bool>(false);
        const auto consume = [this, socket, buffer, paused] {
            if (*paused)
                return;
            buffer->append(socket->readAll());
            tryComplete(socket, *buffer);
        };
        if (readPause.count() > 0) {
            // A small read buffer makes the kernel's buffers fill while we do not read, so
            // that the sender really stalls.
            socket->setReadBufferSize(16 * 1024);
            *paused = true;
            QTimer::singleShot(readPause, socket, [paused, consume] {
                *paused = false;
                consume();
            });
        }
        connect(socket, &QTcpSocket::readyRead, socket, consume);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void tryComplete(QTcpSocket *socket, QByteArray &buffer)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        request.requestLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer.size() - (headEnd + 4) < length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        requests.append(request);
        if (answer) {
            socket->write("HTTP/1.1 " + QByteArray::number(status)
                          + " Recorded\r\n"
                            "Content-Type: text/plain\r\nContent-Length: 3\r\nConnection: close\r\n"
                          + extraHeaders + "\r\nok\n");
            socket->disconnectFromHost();
        }
        emit requestReceived();
    }

    QTcpServer *m_server;
    QString m_scheme;
};

} // namespace velmora::test
