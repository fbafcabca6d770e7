#pragma once
// A TCP relay on loopback in front of the demo upload receiver, standing in for a slow link to
// the upload service: it can pass the desk's bytes on at a set pace, stop taking them, and hold
// back the receiver's answer.

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace velmora::test {

class UploadRelay : public QObject {
    Q_OBJECT
public:
    // Bytes taken from the desk per tick of 50 ms; 0: as fast as they come.
    qint64 pace = 0;
    // False: the relay takes nothing more from the desk, whose send stalls once the buffers
    // between them are full.
    bool reading = true;
    // True: the receiver's answers wait in the relay until release().
    bool holdAnswers = false;

    explicit UploadRelay(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &UploadRelay::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
        // A small receive buffer, inherited by the accepted sockets, so that what the relay
        // does not take stays with the sender rather than in the kernel here.
        const int receiveBuffer = 64 * 1024;
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        m_ticker.setInterval(50);
        connect(&m_ticker, &QTimer::timeout, this, [this] {
            for (Link &link : m_links)
                pass(link, pace > 0 ? pace : -1);
        });
        m_ticker.start();
    }

    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Answers of the receiver that wait to be passed on.
    int answersHeld() const
    {
        int held = 0;
        for (const Link &link : m_links)
            held += link.client && !link.answer.isEmpty() ? 1 : 0;
        return held;
    }

    // Passes the held answers on; later answers go straight through again.
    void release()
    {
        holdAnswers = false;
        for (Link &link : m_links)
            answer(link);
    }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray answer;
        bool upstreamDone = false;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            // Qt's own buffer would otherwise take everything the kernel holds.
            client->setReadBufferSize(256 * 1024);
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
            m_links.append(Link{client, upstream, {}, false});
            const auto find = [this, client]() -> Link * {
                for (Link &link : m_links) {
                    if (link.client == client)
                        return &link;
                }
                return nullptr;
            };
            connect(client, &QTcpSocket::readyRead, this, [this, find] {
                if (Link *link = find(); link && pace == 0)
                    pass(*link, -1);
            });
            connect(upstream, &QTcpSocket::readyRead, this, [this, find] {
                if (Link *link = find()) {
                    link->answer += link->upstream->readAll();
                    answer(*link);
                }
            });
            connect(upstream, &QTcpSocket::disconnected, this, [this, find] {
                if (Link *link = find()) {
                    link->upstreamDone = true;
                    answer(*link);
                }
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QObject::destroyed, this,
                    [this] { m_links.removeIf([](const Link &link) { return !link.client; }); });
        }
    }

    // Takes up to `budget` bytes (-1: all there are) from the desk to the receiver.
    void pass(Link &link, qint64 budget)
    {
        if (!reading || !link.client || !link.upstream)
            return;
        const QByteArray bytes = link.client->read(budget < 0 ? link.client->bytesAvailable() : budget);
        if (!bytes.isEmpty())
            link.upstream->write(bytes);
    }

    void answer(Link &link)
    {
        if (holdAnswers || !link.client)
            return;
        if (!link.answer.isEmpty())
            link.client->write(std::exchange(link.answer, QByteArray()));
        if (link.upstreamDone)
            link.client->disconnectFromHost();
    }

    QTcpServer m_server;
    QTimer m_ticker;
    quint16 m_upstreamPort;
    QList<Link> m_links;
};

} // namespace velmora::test
