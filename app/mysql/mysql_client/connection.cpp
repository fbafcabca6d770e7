#include "mysql/mysql_client/connection.h"

#include "mysql/exception.h"
#include "mysql/sql_literal.h"

#include "mysql/mysql_client/answer_spin.h"
#include "mysql/mysql_client/tcp_stream.h"

#include <QTimerEvent>

#include <algorithm>

namespace velmora {

using mysql::MySQLConnectionState;

namespace {
// "15 s" for whole seconds, else "150 ms".
QString timeLimitText(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}
} // namespace

MySQLConnection::MySQLConnection(QString userName, QString password, QString databaseName)
    : m_machine(std::move(userName), std::move(password), std::move(databaseName))
{
}

MySQLConnection::~MySQLConnection()
{
    if (m_socket) {
        m_socket->disconnect(this);
        // At once, also from inside the stream's own read signal (it allows that).
        delete std::exchange(m_socket, nullptr);
    }
}

// --- waiting -------------------------------------------------------------------------------

void MySQLConnection::ChangeAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<Waiter>();
    m_waiter->handle = handle;
    m_waiter->deadline = m_deadline;
    m_connection->m_waiters.push_back(m_waiter);
    if (!m_deadline.isForever())
        m_connection->_armDeadlineTimer(m_deadline);
}

void MySQLConnection::_armDeadlineTimer(QDeadlineTimer deadline)
{
    if (m_timerId != 0 && m_timerDue <= deadline)
        return; // due no later than this deadline already
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerDue = deadline;
    m_timerId = startTimer(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

void MySQLConnection::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    killTimer(std::exchange(m_timerId, 0));
    // Waiters past their deadline resume as timed out; the timer is set again for the
    // earliest deadline left (also for one it reached a little early).
    std::optional<QDeadlineTimer> next;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        const std::shared_ptr<Waiter> w = *it;
        if (w->deadline.isForever()) {
            ++it;
            continue;
        }
        if (!w->deadline.hasExpired()) {
            next = next ? std::min(*next, w->deadline) : w->deadline;
            ++it;
            continue;
        }
        it = m_waiters.erase(it);
        w->timedOut = true;
        _resumeLater(w->handle);
    }
    if (next)
        _armDeadlineTimer(*next);
}

void MySQLConnection::_wake()
{
    auto waiters = std::exchange(m_waiters, {});
    for (auto &w : waiters) {
        if (m_inSocketHandler)
            m_resumeAfterHandler.push_back(w->handle);
        else
            _resumeLater(w->handle);
    }
}

void MySQLConnection::_resumeWaitersAfterHandler()
{
    // The read handler is done with this connection: resume at once rather than through
    // the event loop (a round of wake-up writes per answer otherwise). A resumed caller may
    // close or destroy the connection, so nothing here touches it after a resume.
    QPointer<MySQLConnection> self(this);
    auto handles = std::exchange(m_resumeAfterHandler, {});
    for (auto handle : handles) {
        if (!self)
            return;
        handle.resume();
    }
}

void MySQLConnection::_resumeLater(std::coroutine_handle<> handle)
{
    // Never resume from inside a socket or timer signal: the resumed caller may close or
    // destroy this connection.
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// --- socket --------------------------------------------------------------------------------

QCoro::Task<std::unique_ptr<MySQLConnection>> MySQLConnection::createConnection(QString host, int port,
                                                                                QString userName, QString password,
                                                                                QString databaseName)
{
    std::unique_ptr<MySQLConnection> connection(
        new MySQLConnection(std::move(userName), std::move(password), std::move(databaseName)));
    co_await connection->_open(std::move(host), port);
    co_return connection;
}

QCoro::Task<void> MySQLConnection::_open(QString host, int port)
{
    m_host = host;
    m_port = port;
    if (port < 1 || port > 65535)
        throw SocketException(QStringLiteral("Invalid port %1 for host %2").arg(port).arg(host));

    m_socket = new TcpStream();
    QObject::connect(m_socket, &TcpStream::connected, this, [this] {
        // As after a read: resume the opener directly once this handler is done with us.
        m_inSocketHandler = true;
        _wake();
        m_inSocketHandler = false;
        _resumeWaitersAfterHandler();
    });
    QObject::connect(m_socket, &TcpStream::allWritten, this, [this] { _wake(); });
    QObject::connect(m_socket, &TcpStream::failed, this, [this] {
        if (!m_openError)
            m_openError = std::make_exception_ptr(SocketException(
                QStringLiteral("Cannot connect to %1:%2: %3").arg(m_host).arg(m_port).arg(m_socket->errorString())));
        _wake();
    });
    m_socket->connectToHost(host, quint16(port));

    const QDeadlineTimer deadline(openTimeLimit);
    while (m_socket->state() != TcpStream::State::connected) {
        if (m_openError) {
            _releaseSocket();
            std::rethrow_exception(std::exchange(m_openError, nullptr));
        }
        if (deadline.hasExpired() || !co_await _waitForChange(deadline)) {
            _releaseSocket();
            throw SocketException(QStringLiteral("Cannot connect to %1:%2: timed out").arg(m_host).arg(m_port));
        }
    }
    m_opened = true;
}

std::exception_ptr MySQLConnection::_streamEndError(const QString &what) const
{
    return std::make_exception_ptr(SocketException(QStringLiteral("Connection to %1:%2 ended: %3")
                                                       .arg(m_host)
                                                       .arg(m_port)
                                                       .arg(what)));
}

void MySQLConnection::_onReadyRead()
{
    // One buffer per thread, reused by every connection: each chunk is handled to its end
    // before the next read, and the splitter copies whatever it carries over.
    thread_local QByteArray buffer(readChunkSize, Qt::Uninitialized);
    const bool nested = std::exchange(m_inSocketHandler, true);
    while (m_socket) {
        const qint64 n = m_socket->read(buffer.data(), readChunkSize);
        if (n < 0) {
            // The end of the stream shows here and no signal follows.
            if (m_socket->remoteClosed())
                _onStreamEnded(_streamEndError(QStringLiteral("the server closed the connection")));
            else
                _onStreamEnded(std::make_exception_ptr(SocketException(
                    QStringLiteral("Connection to %1:%2 failed: %3").arg(m_host).arg(m_port).arg(m_socket->errorString()))));
            break;
        }
        if (n == 0)
            break;
        _processChunk(QByteArrayView(buffer.constData(), n));
        if (n < readChunkSize)
            break; // drained; the next readyRead brings more
    }
    if (nested)
        return;
    m_inSocketHandler = false;
    _resumeWaitersAfterHandler();
}

bool MySQLConnection::_catchAnswer()
{
    // Not while another operation waits on this connection: handling the answer here
    // would resume it from inside this one.
    if (!std::exchange(m_answerDue, false) || !m_socket || !m_waiters.empty() || m_inSocketHandler)
        return false;
    AnswerSpin &spin = AnswerSpin::forThisThread();
    if (!spin.shouldLook())
        return false;
    const bool answered = m_socket->awaitReadable(AnswerSpin::budget);
    spin.record(answered);
    if (answered)
        _onReadyRead();
    return answered;
}

void MySQLConnection::_processChunk(QByteArrayView chunk)
{
    _apply(m_machine.receive(chunk));
}

void MySQLConnection::_apply(mysql::MachineOutcome outcome)
{
    if (outcome.error && !m_socketError)
        m_socketError = std::move(outcome.error);
    if (outcome.closeNow)
        _forceClose();
    else if (m_socket && !outcome.toSend.isEmpty())
        _write(outcome.toSend);
    _wake();
}

void MySQLConnection::_write(const QByteArray &bytes)
{
    m_answerDue = true;
    if (!m_socket->write(bytes))
        _onStreamEnded(std::make_exception_ptr(SocketException(
            QStringLiteral("Connection to %1:%2 failed: %3").arg(m_host).arg(m_port).arg(m_socket->errorString()))));
}

void MySQLConnection::_onStreamEnded(std::exception_ptr reason)
{
    if (!m_socket)
        return;
    if (!m_streamError)
        m_streamError = reason;
    const mysql::MachineOutcome outcome = m_machine.streamEnded(reason);
    if (outcome.error && !m_socketError)
        m_socketError = outcome.error;
    _releaseSocket();
    _wake();
}

void MySQLConnection::_releaseSocket()
{
    if (!m_socket)
        return;
    TcpStream *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    // At once, also from inside the stream's own read signal (it allows that).
    delete socket;
}

void MySQLConnection::_forceClose()
{
    _releaseSocket();
    m_machine.markClosed();
    _wake();
}

// --- operations ----------------------------------------------------------------------------

QString MySQLConnection::stringLiteral(const QString &text) const
{
    return mysqlStringLiteral(text, m_machine.noBackslashEscapes() ? SqlLiteralMode::noBackslashEscapes
                                                                 : SqlLiteralMode::backslashEscapes);
}

QString MySQLConnection::_loginTimeoutText() const
{
    return QStringLiteral("The server did not complete the login within %1").arg(timeLimitText(m_loginTimeLimit));
}

QCoro::Task<void> MySQLConnection::connect()
{
    m_machine.beginConnect();
    if (!m_socket) {
        m_machine.markClosed();
        if (m_streamError)
            std::rethrow_exception(m_streamError);
        throw SocketException(QStringLiteral("Connection to %1:%2 is not open").arg(m_host).arg(m_port));
    }
    QObject::connect(m_socket, &TcpStream::readyRead, this, &MySQLConnection::_onReadyRead);
    // The server speaks first, once it has taken the connection.
    m_answerDue = true;
    if (m_socket->startReading())
        _onReadyRead();

    // One deadline for the whole login, character-set statement included, whatever the
    // server sends meanwhile.
    const QDeadlineTimer deadline(m_loginTimeLimit);
    while (m_machine.state() != MySQLConnectionState::connectionEstablished) {
        if (auto error = std::exchange(m_socketError, nullptr)) {
            _forceClose();
            std::rethrow_exception(error);
        }
        if (m_machine.state() == MySQLConnectionState::closed) {
            _forceClose();
            std::rethrow_exception(m_streamError ? m_streamError : _streamEndError(QStringLiteral("closed during login")));
        }
        if (_catchAnswer())
            continue;
        if (deadline.hasExpired() || !co_await _waitForChange(deadline)) {
            _forceClose();
            throw TimeoutException(_loginTimeoutText());
        }
    }
    m_socketError = nullptr;

    try {
        co_await _execute(QStringLiteral("SET @@collation_connection=") + m_collation
                              + QStringLiteral(", @@character_set_client=utf8mb4, @@character_set_connection=utf8mb4, "
                                               "@@character_set_results=utf8mb4"),
                          deadline, _loginTimeoutText());
    } catch (...) {
        // A connect that fails leaves nothing open behind it.
        _forceClose();
        throw;
    }
}

QCoro::Task<std::shared_ptr<IResultSet>> MySQLConnection::execute(QString query,
                                                                  std::optional<std::chrono::milliseconds> timeLimit)
{
    if (!timeLimit) {
        auto result = co_await _execute(std::move(query), QDeadlineTimer(QDeadlineTimer::Forever), QString());
        co_return result;
    }
    auto result = co_await _execute(std::move(query), QDeadlineTimer(*timeLimit),
                                    QStringLiteral("The query did not complete within %1").arg(timeLimitText(*timeLimit)));
    co_return result;
}

QCoro::Task<std::shared_ptr<IResultSet>> MySQLConnection::_execute(QString query, QDeadlineTimer deadline,
                                                                   QString timeoutText)
{
    const auto closedError = [] { return MySQLClientException(QStringLiteral("Can not execute query: connection closed")); };
    if (!m_machine.isConnected())
        throw closedError();

    // One query at a time: a second execute waits for the first one's answer.
    const QDeadlineTimer queueDeadline = std::min(deadline, QDeadlineTimer(queueTimeLimit));
    while (m_machine.state() != MySQLConnectionState::connectionEstablished) {
        if (!m_machine.isConnected() || m_machine.state() == MySQLConnectionState::closed)
            throw closedError();
        if (queueDeadline.hasExpired() || !co_await _waitForChange(queueDeadline)) {
            if (deadline.hasExpired())
                throw TimeoutException(timeoutText);
            throw TimeoutException(QStringLiteral("The previous query did not finish within %1")
                                       .arg(timeLimitText(queueTimeLimit)));
        }
    }
    if (!m_machine.isConnected() || !m_socket)
        throw closedError();

    const auto started = m_machine.startQuery(query);
    _write(started.toSend);
    const auto &execution = started.query;
    while (!execution->done()) {
        if (_catchAnswer())
            continue;
        if (deadline.hasExpired() || !co_await _waitForChange(deadline)) {
            if (execution->done())
                break;
            // The server may still be working on it: nothing else can use this connection.
            _forceClose();
            throw TimeoutException(timeoutText);
        }
    }
    if (execution->error)
        std::rethrow_exception(execution->error);
    if (execution->resultSets.empty())
        co_return std::make_shared<EmptyResultSet>();

    std::shared_ptr<ResultSet> first;
    ResultSet *last = nullptr;
    for (auto &set : execution->resultSets) {
        auto resultSet = std::make_shared<ResultSet>(set);
        ResultSet *raw = resultSet.get();
        if (!first)
            first = std::move(resultSet);
        else
            last->next = std::move(resultSet);
        last = raw;
    }
    co_return first;
}

QCoro::Task<void> MySQLConnection::close()
{
    const QByteArray quit = m_machine.startQuit();
    if (m_socket) {
        _write(quit);
        // COM_QUIT needs no answer: once it has left, the socket can go.
        const QDeadlineTimer deadline(closeTimeLimit);
        while (m_socket && m_socket->bytesToWrite() > 0) {
            if (deadline.hasExpired() || !co_await _waitForChange(deadline))
                break;
        }
    }
    _forceClose();
}

} // namespace velmora
