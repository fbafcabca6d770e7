#pragma once
// A TCP relay in front of the test database that can hold back the server's answers on the
// connections it accepts while `slow` is set, as a database under load would.

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace velmora::test {

class SlowProxy : public QObject {
    Q_OBJECT
public:
    bool slow = false;
    std::chrono::milliseconds delay{600};
    int accepted = 0;
    int open = 0;

    explicit SlowProxy(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &SlowProxy::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }

signals:
    // The client side of a relayed connection has closed; `wasSlow` tells how it was accepted.
    void clientClosed(bool wasSlow);

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++accepted;
            ++open;
            const bool isSlow = slow;
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
            QPointer<QTcpSocket> c(client), u(upstream);
            connect(client, &QTcpSocket::readyRead, upstream, [c, u] {
                if (c && u)
                    u->write(c->readAll());
            });
            connect(upstream, &QTcpSocket::readyRead, client, [this, c, u, isSlow] {
                if (!c || !u)
                    return;
                const QByteArray bytes = u->readAll();
                if (isSlow)
                    QTimer::singleShot(delay, c, [c, bytes] { c->write(bytes); });
                else
                    c->write(bytes);
            });
            connect(client, &QTcpSocket::disconnected, this, [this, client, isSlow] {
                --open;
                client->deleteLater();
                emit clientClosed(isSlow);
            });
        }
    }

    QTcpServer m_server;
    quint16 m_upstreamPort;
};

} // namespace velmora::test
