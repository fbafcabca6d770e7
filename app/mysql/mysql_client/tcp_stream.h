#pragma once
// A non-blocking TCP client socket with one read notifier: what the MySQL connection needs
// and nothing more. QTcpSocket costs a cycle of small queries about a dozen extra system
// calls (connection parameters fetched, a write notifier switched on and off, proxy and
// option calls) and each switch of a notifier wakes the event loop once more.
//
// Reads go straight from the kernel into the caller's buffer; writes leave at once, and
// only what the kernel does not take is kept until the socket is writable again. The
// listener may destroy the stream from inside its notification.

#include "mysql/mysql_client/byte_stream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace velmora {

class ConnectWatch;

class TcpStream final : public QObject, public ByteStream {
    Q_OBJECT

public:
    explicit TcpStream(QObject *parent = nullptr);
    ~TcpStream() override;

    // Resolves `host` unless it is an address, then tries each address in turn.
    void connectToHost(const QString &host, quint16 port) override;
    // Tries each address in turn. An attempt that has not been answered after
    // attemptLimitMs gives way to the next address (a host whose first address drops
    // everything); the last address waits as long as the caller's own limit allows.
    void connectToAddresses(QList<QHostAddress> addresses, quint16 port);
    static constexpr int attemptLimitMs = 2000;
    State state() const override { return m_state; }

    bool startReading() override;

    qint64 read(char *data, qint64 maxSize) override;
    bool write(QByteArrayView bytes) override;
    qint64 bytesToWrite() const override { return m_pending.size() - m_pendingAt; }
    void close() override;

    bool remoteClosed() const override { return m_remoteClosed; }
    QString errorString() const override { return m_errorString; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void _connectNext();
    void _stopAttemptTimer();
    void _onConnectProgress();
    void _becomeConnected();
    void _fail(const QString &text);
    void _onReadable();
    void _onWritable();
    qint64 _sendSome(const char *data, qint64 size); // what the kernel takes now; -1 on failure
    bool _flush();
    void _closeSocket();
    void _stopWatchingConnect();

    qintptr m_socket = -1;
    State m_state = State::unconnected;
    QList<QHostAddress> m_addresses;
    qsizetype m_nextAddress = 0;
    quint16 m_port = 0;
    int m_attemptTimer = 0; // while an attempt may give way to the next address
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr; // while connecting, or while bytes are kept
#ifdef Q_OS_WIN
    ConnectWatch *m_connectWatch = nullptr; // while connecting, in place of the notifier
#endif
    bool m_reading = false;
    bool m_readPending = false;
    bool m_remoteClosed = false;
    QString m_errorString;
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
};

} // namespace velmora
