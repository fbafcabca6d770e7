#include "mysql/mysql_client/connection.h"

#include "mysql/exception.h"
#include "mysql/sql_literal.h"

#include "mysql/mysql_client/tcp_stream.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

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

constexpr auto never = std::chrono::steady_clock::time_point::max();

// The failure of an operation whose connection was destroyed while it waited.
class ConnectionDestroyed : public SocketException {
public:
    ConnectionDestroyed()
        : SocketException(QStringLiteral("The connection was destroyed while one of its operations waited"))
    {
    }
};

MySQLClientException closedError()
{
    return MySQLClientException(QStringLiteral("Can not execute query: connection closed"));
}
} // namespace

MySQLConnection::MySQLConnection(std::unique_ptr<ByteStream> stream, Clock &clock, QString userName, QString password,
                                 QString databaseName)
    : m_stream(std::move(stream))
    , m_clock(&clock)
    , m_machine(std::move(userName), std::move(password), std::move(databaseName))
{
    m_stream->setListener(this);
}

MySQLConnection::~MySQLConnection()
{
    _releaseStream();
    m_alarm.reset();
    // Operations still waiting fail, resumed from the event loop: their callers may be in
    // the middle of destroying whatever destroyed this connection.
    std::vector<Waiter *> waiting(m_turnQueue.begin(), m_turnQueue.end());
    if (m_streamWaiter)
        waiting.push_back(m_streamWaiter);
    if (m_turnGranted)
        waiting.push_back(m_turnGranted);
    for (Waiter *w : waiting) {
        w->wake = Wake::abandoned;
        QTimer::singleShot(0, [handle = w->handle] { handle.resume(); });
    }
}

// --- waiting -------------------------------------------------------------------------------

void MySQLConnection::WaitAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter.handle = handle;
    if (m_forTurn)
        m_connection->m_turnQueue.push_back(&m_waiter);
    else
        m_connection->m_streamWaiter = &m_waiter;
    m_connection->_armAlarm(m_waiter.deadline);
}

void MySQLConnection::_armAlarm(TimePoint deadline)
{
    // One alarm for every deadline: an earlier one moves it, a later one leaves it (when it
    // fires for nobody, it is set again for the earliest deadline left).
    if (deadline == never || (m_alarmAt && *m_alarmAt <= deadline))
        return;
    if (!m_alarm)
        m_alarm = m_clock->makeAlarm(this);
    m_alarm->setAt(deadline);
    m_alarmAt = deadline;
}

void MySQLConnection::onAlarm()
{
    m_alarmAt.reset();
    const TimePoint now = m_clock->now();
    std::vector<std::coroutine_handle<>> due;
    TimePoint next = never;
    if (m_streamWaiter) {
        if (m_streamWaiter->deadline <= now) {
            m_streamWaiter->wake = Wake::timedOut;
            due.push_back(std::exchange(m_streamWaiter, nullptr)->handle);
        } else {
            next = m_streamWaiter->deadline;
        }
    }
    for (auto it = m_turnQueue.begin(); it != m_turnQueue.end();) {
        if ((*it)->deadline <= now) {
            (*it)->wake = Wake::timedOut;
            due.push_back((*it)->handle);
            it = m_turnQueue.erase(it);
        } else {
            next = std::min(next, (*it)->deadline);
            ++it;
        }
    }
    _armAlarm(next);
    // A resumed operation's caller may destroy this connection.
    QPointer<MySQLConnection> self(this);
    for (auto handle : due) {
        if (!self)
            return;
        handle.resume();
    }
}

void MySQLConnection::onStreamActivity()
{
    // Resumed at once, from inside the stream's notification (the stream allows being
    // destroyed there): one pass of the event loop per answer, no more.
    if (Waiter *w = std::exchange(m_streamWaiter, nullptr)) {
        w->wake = Wake::ready;
        w->handle.resume();
        return;
    }
    _readWhileIdle();
}

void MySQLConnection::_readWhileIdle()
{
    // Between operations nothing is due: bytes now are a server gone astray (the machine
    // says so), and the end of the stream is noted for the next operation.
    if (!m_stream || m_stream->state() != ByteStream::State::connected || !m_readBuffer)
        return;
    const Read read = _readChunk();
    if (read != Read::nothing && m_stream && m_failure)
        _forceClose();
}

void MySQLConnection::_releaseTurn()
{
    m_busy = false;
    if (m_turnQueue.empty())
        return;
    // Handed over through the event loop: the operation giving it up is still running.
    m_busy = true;
    m_turnGranted = m_turnQueue.front();
    m_turnQueue.pop_front();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Waiter *w = std::exchange(m_turnGranted, nullptr)) {
                w->wake = Wake::ready;
                w->handle.resume();
            }
        },
        Qt::QueuedConnection);
}

void MySQLConnection::_throwAbandoned()
{
    throw ConnectionDestroyed();
}

// --- bytes ---------------------------------------------------------------------------------

MySQLConnection::Read MySQLConnection::_readChunk()
{
    const qint64 n = m_stream->read(m_readBuffer.get(), readChunkSize);
    if (n < 0) {
        _streamEnded(m_stream->remoteClosed() ? _endedError(QStringLiteral("the server closed the connection"))
                                              : _failedError());
        return Read::some;
    }
    if (n == 0)
        return Read::nothing;
    _apply(m_machine.receive(QByteArrayView(m_readBuffer.get(), n)));
    return n == readChunkSize ? Read::full : Read::some;
}

template<typename Reached>
QCoro::Task<MySQLConnection::Stop> MySQLConnection::_drive(TimePoint deadline, bool readFirst, Reached reached)
{
    bool readNow = readFirst;
    int chunks = 0;
    for (;;) {
        if (reached())
            co_return Stop::reached;
        if (!m_stream)
            co_return Stop::ended;
        // Read after every chunk: a server that keeps sending never lets an alarm run.
        if (m_clock->now() >= deadline)
            co_return Stop::timedOut;
        if (readNow && chunks < chunksPerTurn) {
            const Read read = _readChunk();
            ++chunks;
            // A chunk that did not fill the buffer took what there was: wait for more
            // rather than ask the stream again for nothing.
            readNow = read == Read::full;
            if (read != Read::nothing)
                continue;
        }
        const Wake wake = co_await _waitForStream(deadline);
        if (wake == Wake::abandoned)
            co_return Stop::abandoned; // nothing of this connection is left to touch
        readNow = true;
        chunks = 0;
    }
}

void MySQLConnection::_apply(mysql::MachineOutcome outcome)
{
    if (outcome.error && !m_failure)
        m_failure = std::move(outcome.error);
    if (outcome.closeNow)
        _forceClose();
    else if (m_stream && !outcome.toSend.isEmpty())
        _send(outcome.toSend);
}

void MySQLConnection::_send(const QByteArray &bytes)
{
    if (!m_stream->write(bytes))
        _streamEnded(_failedError());
}

std::exception_ptr MySQLConnection::_failedError() const
{
    return std::make_exception_ptr(SocketException(
        QStringLiteral("Connection to %1:%2 failed: %3").arg(m_host).arg(m_port).arg(m_stream->errorString())));
}

std::exception_ptr MySQLConnection::_endedError(const QString &what) const
{
    return std::make_exception_ptr(
        SocketException(QStringLiteral("Connection to %1:%2 ended: %3").arg(m_host).arg(m_port).arg(what)));
}

void MySQLConnection::_streamEnded(std::exception_ptr reason)
{
    if (!m_failure)
        m_failure = reason;
    (void)m_machine.streamEnded(std::move(reason)); // a running query fails with it
    _releaseStream();
}

void MySQLConnection::_releaseStream()
{
    if (!m_stream)
        return;
    m_stream->setListener(nullptr);
    m_stream->close();
    m_stream.reset();
}

void MySQLConnection::_forceClose()
{
    _releaseStream();
    m_machine.markClosed();
}

// --- operations ----------------------------------------------------------------------------

QCoro::Task<std::unique_ptr<MySQLConnection>> MySQLConnection::createConnection(QString host, int port,
                                                                                QString userName, QString password,
                                                                                QString databaseName)
{
    // The task of the overload below, not a coroutine of its own: one frame less per connection.
    return createConnection(std::make_unique<TcpStream>(), Clock::steady(), std::move(host), port, std::move(userName),
                            std::move(password), std::move(databaseName));
}

QCoro::Task<std::unique_ptr<MySQLConnection>> MySQLConnection::createConnection(std::unique_ptr<ByteStream> stream,
                                                                                Clock &clock, QString host, int port,
                                                                                QString userName, QString password,
                                                                                QString databaseName)
{
    std::unique_ptr<MySQLConnection> connection(new MySQLConnection(std::move(stream), clock, std::move(userName),
                                                                    std::move(password), std::move(databaseName)));
    co_await connection->_open(std::move(host), port);
    co_return connection;
}

QCoro::Task<void> MySQLConnection::_open(QString host, int port)
{
    m_host = host;
    m_port = port;
    if (port < 1 || port > 65535) {
        _releaseStream();
        throw SocketException(QStringLiteral("Invalid port %1 for host %2").arg(port).arg(host));
    }
    const TimePoint deadline = m_clock->now() + openTimeLimit;
    m_stream->connectToHost(host, quint16(port));
    while (m_stream->state() != ByteStream::State::connected) {
        if (m_stream->state() == ByteStream::State::closed) {
            const QString reason = m_stream->errorString();
            _releaseStream();
            throw SocketException(QStringLiteral("Cannot connect to %1:%2: %3").arg(m_host).arg(m_port).arg(reason));
        }
        if (m_clock->now() >= deadline) {
            _releaseStream();
            throw SocketException(QStringLiteral("Cannot connect to %1:%2: timed out").arg(m_host).arg(m_port));
        }
        if (co_await _waitForStream(deadline) == Wake::abandoned)
            _throwAbandoned();
    }
}

QString MySQLConnection::stringLiteral(const QString &text) const
{
    return mysqlStringLiteral(text, m_machine.noBackslashEscapes() ? SqlLiteralMode::noBackslashEscapes
                                                                   : SqlLiteralMode::backslashEscapes);
}

QString MySQLConnection::_timeoutText(Limit limit) const
{
    if (limit.login)
        return QStringLiteral("The server did not complete the login within %1").arg(timeLimitText(limit.length));
    return QStringLiteral("The query did not complete within %1").arg(timeLimitText(limit.length));
}

QCoro::Task<void> MySQLConnection::connect()
{
    m_machine.beginConnect();
    if (!m_stream) {
        m_machine.markClosed();
        if (m_failure)
            std::rethrow_exception(m_failure);
        throw SocketException(QStringLiteral("Connection to %1:%2 is not open").arg(m_host).arg(m_port));
    }
    // One deadline for the whole login, character-set statement included, whatever the
    // server sends meanwhile.
    const TimePoint deadline = m_clock->now() + m_loginTimeLimit;
    if (!m_readBuffer)
        m_readBuffer.reset(new char[readChunkSize]);
    m_busy = true;
    // The server speaks first, once it has taken the connection.
    const bool waiting = m_stream->startReading();
    const Stop stop = co_await _drive(deadline, waiting, [this] {
        return m_machine.state() == MySQLConnectionState::connectionEstablished || m_failure;
    });
    if (stop == Stop::abandoned)
        _throwAbandoned();
    m_busy = false;
    if (m_machine.state() != MySQLConnectionState::connectionEstablished || m_failure) {
        const std::exception_ptr failure = m_failure;
        _forceClose();
        if (failure)
            std::rethrow_exception(failure);
        if (stop == Stop::timedOut)
            throw TimeoutException(_timeoutText({m_loginTimeLimit, true}));
        std::rethrow_exception(_endedError(QStringLiteral("closed during login")));
    }

    try {
        co_await _execute(QStringLiteral("SET @@collation_connection=") + m_collation
                              + QStringLiteral(", @@character_set_client=utf8mb4, @@character_set_connection=utf8mb4, "
                                               "@@character_set_results=utf8mb4"),
                          deadline, {m_loginTimeLimit, true});
    } catch (const ConnectionDestroyed &) {
        throw; // nothing of this connection is left to touch
    } catch (...) {
        // A connect that fails leaves nothing open behind it.
        _forceClose();
        throw;
    }
}

QCoro::Task<std::shared_ptr<IResultSet>> MySQLConnection::execute(QString query,
                                                                  std::optional<std::chrono::milliseconds> timeLimit)
{
    // The task of _execute itself, not a coroutine awaiting it: one frame less per query.
    if (!timeLimit)
        return _execute(std::move(query), never, {});
    return _execute(std::move(query), m_clock->now() + *timeLimit, {*timeLimit, false});
}

QCoro::Task<std::shared_ptr<IResultSet>> MySQLConnection::_execute(QString query, TimePoint deadline, Limit limit)
{
    if (!m_machine.isConnected())
        throw closedError();

    // One query at a time: a second execute waits for the first one's answer.
    if (m_busy) {
        const TimePoint turnDeadline = std::min(deadline, m_clock->now() + queueTimeLimit);
        const Wake wake = co_await _waitForTurn(turnDeadline);
        if (wake == Wake::abandoned)
            _throwAbandoned();
        if (wake == Wake::timedOut) {
            if (m_clock->now() >= deadline)
                throw TimeoutException(_timeoutText(limit));
            throw TimeoutException(
                QStringLiteral("The previous query did not finish within %1").arg(timeLimitText(queueTimeLimit)));
        }
        // The turn is ours now.
    }
    m_busy = true;
    if (!m_machine.isConnected() || !m_stream || m_machine.state() != MySQLConnectionState::connectionEstablished) {
        _releaseTurn();
        throw closedError();
    }

    mysql::ConnectionMachine::StartedQuery started;
    try {
        started = m_machine.startQuery(query);
    } catch (...) {
        _releaseTurn();
        throw;
    }
    _send(started.toSend);
    const std::shared_ptr<mysql::QueryExchange> execution = std::move(started.query);
    const Stop stop = co_await _drive(deadline, false, [&execution] { return execution->done(); });
    if (stop == Stop::abandoned)
        _throwAbandoned();
    if (!execution->done()) {
        // The server may still be working on it: nothing else can use this connection.
        _forceClose();
        _releaseTurn();
        throw TimeoutException(_timeoutText(limit));
    }
    _releaseTurn();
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
    if (m_stream) {
        _send(quit);
        // COM_QUIT needs no answer: once it has left, the stream can go. Whatever arrives
        // meanwhile is dropped.
        const TimePoint deadline = m_clock->now() + closeTimeLimit;
        while (m_stream && m_stream->bytesToWrite() > 0 && m_clock->now() < deadline) {
            if (co_await _waitForStream(deadline) == Wake::abandoned)
                co_return;
            for (qint64 n = 1; m_stream && n > 0;) {
                n = m_stream->read(m_readBuffer.get(), readChunkSize);
                if (n < 0)
                    _releaseStream();
            }
        }
    }
    _forceClose();
}

} // namespace velmora
