#pragma once
// A non-blocking TCP client socket with one read notifier: what the MySQL connection needs
// and nothing more. QTcpSocket costs a cycle of small queries about a dozen extra system
// calls (connection parameters fetched, a write notifier switched on and off, proxy and
// option calls) and each switch of a notifier wakes the event loop once more.
//
// Reads go straight from the kernel into the caller's buffer; writes leave at once, and
// only what the kernel does not take is kept until the socket is writable again. The
// object may be destroyed from inside one of its own signals.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

namespace velmora {

class TcpStream : public QObject {
    Q_OBJECT

public:
    enum class State { unconnected, connecting, connected, closed };

    explicit TcpStream(QObject *parent = nullptr);
    ~TcpStream() override;

    // Resolves `host` unless it is an address, then tries each address in turn. Ends in
    // connected(), or in failed() with errorString().
    void connectToHost(const QString &host, quint16 port);
    // Tries each address in turn. An attempt that has not been answered after
    // attemptLimitMs gives way to the next address (a host whose first address drops
    // everything); the last address waits as long as the caller's own limit allows.
    void connectToAddresses(QList<QHostAddress> addresses, quint16 port);
    static constexpr int attemptLimitMs = 2000;
    State state() const { return m_state; }

    // Readiness is reported only once the owner asks for it; until then whatever arrives
    // waits in the kernel (a notifier that nobody serves would fire over and over). True
    // when something arrived meanwhile: read it now.
    bool startReading();

    // Looks at the socket, without sleeping, until something arrives or `budget` has
    // passed; true when read() has something (or the end of the stream) to give now.
    // Only once reading has started. See answer_spin.h for when this pays.
    bool awaitReadable(std::chrono::microseconds budget);

    // Bytes read (> 0); 0 when nothing is there now; -1 when the stream has ended: the
    // server closed it (remoteClosed()) or it failed (errorString()).
    qint64 read(char *data, qint64 maxSize);
    // Writes at once what the kernel takes and keeps the rest for later; false on failure.
    bool write(QByteArrayView bytes);
    qint64 bytesToWrite() const { return m_pending.size() - m_pendingAt; }

    // Closes the socket now.
    void close();

    bool remoteClosed() const { return m_remoteClosed; }
    QString errorString() const { return m_errorString; }

signals:
    void connected();
    void failed();     // the connection could not be made
    void readyRead();  // read() has something, or the end of the stream, to give
    void allWritten(); // the kept bytes have left

private:
    void _connectNext();
    void _onConnectProgress();
    void _becomeConnected();
    void _fail(const QString &text);
    void _onReadable();
    void _onWritable();
    qint64 _sendSome(const char *data, qint64 size); // what the kernel takes now; -1 on failure
    bool _flush();
    void _closeSocket();

    qintptr m_socket = -1;
    State m_state = State::unconnected;
    QList<QHostAddress> m_addresses;
    qsizetype m_nextAddress = 0;
    quint16 m_port = 0;
    QTimer m_attemptLimit;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr; // while connecting, or while bytes are kept
    bool m_reading = false;
    bool m_readPending = false;
    bool m_remoteClosed = false;
    QString m_errorString;
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
};

} // namespace velmora
