#include "mysql/mysql_client/tcp_stream.h"

#include "mysql/mysql_client/socket_error_text.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>

#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velmora {

namespace {

#ifdef Q_OS_WIN
int socketError()
{
    return WSAGetLastError();
}
bool inProgress(int e)
{
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEALREADY || e == WSAEINVAL;
}
bool alreadyConnected(int e)
{
    return e == WSAEISCONN;
}
bool wouldBlock(int e)
{
    return e == WSAEWOULDBLOCK;
}
bool interrupted(int e)
{
    return e == WSAEINTR;
}

qintptr openSocket(int family)
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return -1;
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return qintptr(s);
}
void closeSocket(qintptr s)
{
    ::closesocket(SOCKET(s));
}
qint64 receive(qintptr s, char *data, qint64 n)
{
    return ::recv(SOCKET(s), data, int(std::min<qint64>(n, INT_MAX)), 0);
}
qint64 send(qintptr s, const char *data, qint64 n)
{
    return ::send(SOCKET(s), data, int(std::min<qint64>(n, INT_MAX)), 0);
}
int connectSocket(qintptr s, const sockaddr *a, int length)
{
    return ::connect(SOCKET(s), a, length);
}
int pendingError(qintptr s)
{
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(SOCKET(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}
void setNoDelay(qintptr s)
{
    const char one = 1;
    ::setsockopt(SOCKET(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
#else
int socketError()
{
    return errno;
}
bool inProgress(int e)
{
    return e == EINPROGRESS || e == EALREADY;
}
bool alreadyConnected(int e)
{
    return e == EISCONN;
}
bool wouldBlock(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK;
}
bool interrupted(int e)
{
    return e == EINTR;
}

qintptr openSocket(int family)
{
#ifdef SOCK_NONBLOCK
    return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
    const int s = ::socket(family, SOCK_STREAM, 0);
    if (s >= 0) {
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
        ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    }
    return s;
#endif
}
void closeSocket(qintptr s)
{
    ::close(int(s));
}
qint64 receive(qintptr s, char *data, qint64 n)
{
    return ::recv(int(s), data, size_t(n), 0);
}
qint64 send(qintptr s, const char *data, qint64 n)
{
#ifdef MSG_NOSIGNAL
    return ::send(int(s), data, size_t(n), MSG_NOSIGNAL); // a closed peer is an error, not SIGPIPE
#else
    return ::send(int(s), data, size_t(n), 0);
#endif
}
int connectSocket(qintptr s, const sockaddr *a, socklen_t length)
{
    return ::connect(int(s), a, length);
}
int pendingError(qintptr s)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(int(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}
void setNoDelay(qintptr s)
{
    const int one = 1;
    ::setsockopt(int(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
#endif

struct SocketAddress {
    sockaddr_storage storage{};
    int length = 0;
    int family = 0;

    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage); }
};

bool toSocketAddress(const QHostAddress &address, quint16 port, SocketAddress &out)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        out.length = sizeof(sockaddr_in);
        out.family = AF_INET;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        bool numeric = false;
        const uint scope = address.scopeId().toUInt(&numeric);
        if (numeric)
            in6->sin6_scope_id = scope;
        out.length = sizeof(sockaddr_in6);
        out.family = AF_INET6;
        return true;
    }
    return false;
}

} // namespace

#ifdef Q_OS_WIN
// Watches a connect attempt through an event object of its own. A socket notifier asks for the
// socket's window messages from Qt's event queue, later, and Wine posts no message for an attempt
// that ended before that (a refusal on loopback often has): the attempt would wait for its time
// limit.
class ConnectWatch final : public QObject {
public:
    ConnectWatch(qintptr socket, std::function<void()> onProgress, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_event(WSACreateEvent())
    {
        WSAEventSelect(SOCKET(socket), m_event, FD_CONNECT);
        m_notifier = new QWinEventNotifier(m_event, this);
        QObject::connect(m_notifier, &QWinEventNotifier::activated, this, [this, onProgress] {
            WSAResetEvent(m_event);
            onProgress(); // may stop this watch
        });
        // What happened before the event was asked for is seen at the first look.
        WSASetEvent(m_event);
    }
    ~ConnectWatch() override
    {
        delete m_notifier; // it waits on the event
        WSACloseEvent(m_event);
    }
    // Before the socket closes, whose handle the system may hand out again; the watch goes
    // from the event loop, as it may be inside its own notification.
    void stop()
    {
        m_notifier->setEnabled(false);
        WSAEventSelect(SOCKET(m_socket), nullptr, 0);
        deleteLater();
    }

private:
    qintptr m_socket;
    WSAEVENT m_event;
    QWinEventNotifier *m_notifier = nullptr;
};
#endif

TcpStream::TcpStream(QObject *parent) : QObject(parent)
{
}

void TcpStream::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_attemptTimer) {
        QObject::timerEvent(event);
        return;
    }
    // The attempt has not been answered in time: on to the next address.
    _closeSocket();
    m_state = State::connecting;
    _connectNext();
}

void TcpStream::_stopAttemptTimer()
{
    if (m_attemptTimer != 0)
        killTimer(std::exchange(m_attemptTimer, 0));
}

TcpStream::~TcpStream()
{
    _closeSocket();
}

void TcpStream::connectToHost(const QString &host, quint16 port)
{
    QHostAddress address;
    if (address.setAddress(host)) {
        connectToAddresses({address}, port);
        return;
    }
    m_port = port;
    m_state = State::connecting;
    QHostInfo::lookupHost(host, this, [this, port](const QHostInfo &info) {
        if (m_state != State::connecting)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            _fail(info.errorString());
            return;
        }
        connectToAddresses(info.addresses(), port);
    });
}

void TcpStream::connectToAddresses(QList<QHostAddress> addresses, quint16 port)
{
    m_port = port;
    m_state = State::connecting;
    m_addresses = std::move(addresses);
    m_nextAddress = 0;
    _connectNext();
}

void TcpStream::_connectNext()
{
    QString lastError = QStringLiteral("No address to connect to");
    while (m_nextAddress < m_addresses.size()) {
        SocketAddress address;
        if (!toSocketAddress(m_addresses[m_nextAddress++], m_port, address))
            continue;
        m_socket = openSocket(address.family);
        if (m_socket < 0) {
            lastError = socketErrorText(socketError());
            continue;
        }
        setNoDelay(m_socket);
        if (connectSocket(m_socket, address.get(), address.length) == 0) {
            _becomeConnected();
            return;
        }
        int error = socketError();
        if (inProgress(error)) {
            // On loopback the handshake has mostly completed by now: asking again settles
            // it without a round through the event loop.
            if (connectSocket(m_socket, address.get(), address.length) == 0 || alreadyConnected(socketError())) {
                _becomeConnected();
                return;
            }
            error = socketError();
            // The attempt's own outcome is the socket's pending error: Wine answers the second
            // connect of a refused attempt with "connection aborted" and keeps the refusal
            // there. Linux hands the refusal to connect and leaves nothing pending.
            if (!inProgress(error)) {
                if (const int pending = pendingError(m_socket))
                    error = pending;
            }
            if (inProgress(error)) {
                const auto onProgress = [this, address] {
                    // A failed attempt is read from the socket's pending error: asking connect
                    // again after a failure answers "still in progress" on Windows, and no
                    // further notification would come.
                    int e = pendingError(m_socket);
                    if (e == 0) {
                        if (connectSocket(m_socket, address.get(), address.length) == 0
                            || alreadyConnected(socketError())) {
                            _stopWatchingConnect();
                            _becomeConnected();
                            return;
                        }
                        e = socketError();
                        if (inProgress(e))
                            return;
                    }
                    const QString text = socketErrorText(e);
                    _closeSocket();
                    m_state = State::connecting;
                    if (m_nextAddress < m_addresses.size())
                        _connectNext();
                    else
                        _fail(text);
                };
#ifdef Q_OS_WIN
                m_connectWatch = new ConnectWatch(m_socket, onProgress, this);
#else
                m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
                QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this, onProgress);
#endif
                // Not a Linux coarse timer, which may fire a twentieth early: an attempt would
                // get 1.9 s.
                if (m_nextAddress < m_addresses.size())
                    m_attemptTimer = startTimer(attemptLimitMs, limitTimerType);
                return;
            }
        }
        lastError = socketErrorText(error);
        _closeSocket();
        m_state = State::connecting;
    }
    // Reported from the event loop, as a refusal that takes a round trip would be: the
    // caller's code after connectToHost runs first either way (a desk typing an HN goes on
    // typing before the failure shows). Still connecting until then.
    _closeSocket();
    m_state = State::connecting;
    QMetaObject::invokeMethod(
        this, [this, lastError] { _fail(lastError); }, Qt::QueuedConnection);
}

void TcpStream::_stopWatchingConnect()
{
#ifdef Q_OS_WIN
    if (m_connectWatch)
        std::exchange(m_connectWatch, nullptr)->stop();
#else
    delete std::exchange(m_writeNotifier, nullptr);
#endif
}

void TcpStream::_becomeConnected()
{
    _stopAttemptTimer();
    m_state = State::connected;
    m_readNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpStream::_onReadable);
    notifyListener();
}

void TcpStream::_fail(const QString &text)
{
    _closeSocket();
    m_errorString = text;
    notifyListener();
}

bool TcpStream::startReading()
{
    m_reading = true;
    if (!m_readPending)
        return false;
    m_readPending = false;
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
    return true;
}

void TcpStream::_onReadable()
{
    if (!m_reading) {
        m_readNotifier->setEnabled(false);
        m_readPending = true;
        return;
    }
    notifyListener(); // may destroy this stream
}

qint64 TcpStream::read(char *data, qint64 maxSize)
{
    if (m_state != State::connected)
        return -1;
    for (;;) {
        const qint64 n = receive(m_socket, data, maxSize);
        if (n > 0)
            return n;
        if (n == 0) {
            m_remoteClosed = true;
            m_errorString = QStringLiteral("The remote host closed the connection");
            m_state = State::closed;
            return -1;
        }
        const int error = socketError();
        if (interrupted(error))
            continue;
        if (wouldBlock(error))
            return 0;
        m_errorString = socketErrorText(error);
        m_state = State::closed;
        return -1;
    }
}

qint64 TcpStream::_sendSome(const char *data, qint64 size)
{
    qint64 at = 0;
    while (at < size) {
        const qint64 n = send(m_socket, data + at, size - at);
        if (n >= 0) {
            at += n;
            continue;
        }
        const int error = socketError();
        if (interrupted(error))
            continue;
        if (wouldBlock(error))
            break;
        m_errorString = socketErrorText(error);
        return -1;
    }
    return at;
}

bool TcpStream::write(QByteArrayView bytes)
{
    if (m_state != State::connected)
        return false;
    if (bytesToWrite() > 0) {
        m_pending.append(bytes.data(), bytes.size());
        return true;
    }
    const qint64 sent = _sendSome(bytes.data(), bytes.size());
    if (sent < 0)
        return false;
    if (sent == bytes.size())
        return true;
    // The kernel's buffer is full: keep the rest until the socket is writable.
    m_pending = bytes.sliced(sent).toByteArray();
    m_pendingAt = 0;
    if (!m_writeNotifier) {
        m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
        QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpStream::_onWritable);
    } else {
        m_writeNotifier->setEnabled(true);
    }
    return true;
}

void TcpStream::_onWritable()
{
    if (!_flush()) {
        m_writeNotifier->setEnabled(false);
        return; // the read side reports the failure
    }
    if (bytesToWrite() > 0)
        return;
    m_writeNotifier->setEnabled(false);
    m_pending = QByteArray();
    m_pendingAt = 0;
    notifyListener();
}

bool TcpStream::_flush()
{
    const qint64 sent = _sendSome(m_pending.constData() + m_pendingAt, bytesToWrite());
    if (sent < 0)
        return false;
    m_pendingAt += sent;
    return true;
}

void TcpStream::close()
{
    _closeSocket();
}

void TcpStream::_closeSocket()
{
    // Notifiers go before the descriptor, whose number the system may hand out again.
    // Deleting one from inside its own signal is safe: the notifier checks that it
    // still exists after emitting.
    _stopAttemptTimer();
    _stopWatchingConnect();
    delete std::exchange(m_readNotifier, nullptr);
    delete std::exchange(m_writeNotifier, nullptr);
    if (m_socket >= 0)
        closeSocket(std::exchange(m_socket, -1));
    m_state = State::closed;
}

} // namespace velmora
