#pragma once
// One connection to a MySQL server: login, text queries, polite close.
//
//   auto conn = co_await MySQLConnection::createConnection(host, port, user, password, db);
//   co_await conn->connect();
//   std::shared_ptr<IResultSet> result = co_await conn->execute(QStringLiteral("SELECT ..."));
//   co_await conn->close();
//
// Every operation fails by throwing (see exception.h). The protocol is the sans-I/O
// ConnectionMachine; this class only moves bytes between it and a ByteStream and keeps
// each operation's one deadline by a Clock, both given at creation (TcpStream and the
// steady clock unless a test gives its own).
//
// Waiting: an operation suspends until its stream reports activity or its deadline's alarm
// fires, and is resumed directly from that notification. Whatever arrives, the clock is read
// after every chunk handled, so a server that keeps sending cannot hold an operation past its
// deadline. Destroying the connection while an operation waits makes that operation fail,
// resumed from the event loop, without touching the connection again.
//
// A failed login, an undecodable answer, a query past its limit and close() release the
// stream; destroying the connection releases whatever is left.

#include "mysql/mysql_client/byte_stream.h"
#include "mysql/mysql_client/result_set.h"
#include "mysql/mysql_protocol/connection_machine.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace velmora {

class MySQLConnectionTestAccess;

class MySQLConnection final : public QObject, private StreamListener, private AlarmListener {
    Q_OBJECT

public:
    // Opens the TCP connection (SocketException when it cannot be opened); state fresh.
    static QCoro::Task<std::unique_ptr<MySQLConnection>> createConnection(QString host, int port, QString userName,
                                                                          QString password, QString databaseName);
    // The same over the stream and clock given (tests give scripted ones); `clock` must
    // outlive the connection.
    static QCoro::Task<std::unique_ptr<MySQLConnection>> createConnection(std::unique_ptr<ByteStream> stream,
                                                                          Clock &clock, QString host, int port,
                                                                          QString userName, QString password,
                                                                          QString databaseName);
    ~MySQLConnection() override;

    // Login, then the statement that sets the connection's character sets, under one
    // deadline (loginTimeLimit).
    QCoro::Task<void> connect();
    // Sends the statement text unchanged; a second call waits for the first to finish.
    // With a time limit (counted from the call, waiting included) a query that has not
    // completed in time closes the connection, whose state is then unknown, and fails
    // with a TimeoutException naming the limit.
    QCoro::Task<std::shared_ptr<IResultSet>> execute(QString query,
                                                     std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
    // Sends COM_QUIT and closes the stream once it has left (at most closeTimeLimit).
    QCoro::Task<void> close();

    // Payload bytes one query's response may bring (default 256 MiB); a larger result
    // fails its query with a MySQLClientException and closes the connection.
    void setResultSizeLimit(qint64 bytes) { m_machine.setResultSizeLimit(bytes); }

    // `text` as a quoted string literal for this connection's sql_mode (whether the
    // server reads backslashes as escapes); for values from outside in statement texts.
    QString stringLiteral(const QString &text) const;

    bool isConnected() const { return m_machine.isConnected(); }
    mysql::MySQLConnectionState state() const { return m_machine.state(); }
    const QString &collation() const { return m_collation; }

    static bool isStoreProcedureQuery(const QString &query)
    {
        return mysql::ConnectionMachine::isStoreProcedureQuery(query);
    }

    static constexpr std::chrono::milliseconds loginTimeLimit{10'000};
    static constexpr std::chrono::milliseconds queueTimeLimit{10'000};
    static constexpr std::chrono::milliseconds openTimeLimit{10'000};
    static constexpr std::chrono::milliseconds closeTimeLimit{1'000};
    static constexpr qint64 readChunkSize = 64 * 1024;
    // Chunks read in a row before the operation lets the event loop run again.
    static constexpr int chunksPerTurn = 16;

private:
    friend class MySQLConnectionTestAccess; // tests shorten the login limit

    using TimePoint = Clock::TimePoint;
    enum class Wake { ready, timedOut, abandoned };
    enum class Stop { reached, ended, timedOut, abandoned };
    enum class Read { nothing, some, full };

    // One suspended operation: in the coroutine's frame while it waits.
    struct Waiter {
        std::coroutine_handle<> handle;
        TimePoint deadline;
        Wake wake = Wake::ready;
    };
    class WaitAwaiter {
    public:
        WaitAwaiter(MySQLConnection *c, TimePoint deadline, bool forTurn) : m_connection(c), m_forTurn(forTurn)
        {
            m_waiter.deadline = deadline;
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        Wake await_resume() const noexcept { return m_waiter.wake; }

    private:
        MySQLConnection *m_connection;
        bool m_forTurn;
        Waiter m_waiter;
    };

    MySQLConnection(std::unique_ptr<ByteStream> stream, Clock &clock, QString userName, QString password,
                    QString databaseName);

    QCoro::Task<void> _open(QString host, int port);
    // The limit an operation's deadline came from, for the text of its timeout (made only
    // when it is thrown).
    struct Limit {
        std::chrono::milliseconds length{0};
        bool login = false;
    };
    QCoro::Task<std::shared_ptr<IResultSet>> _execute(QString query, TimePoint deadline, Limit limit);
    // Reads and hands what arrives to the machine until `reached()`, the end of the stream or
    // the deadline. `readFirst`: something may be waiting already.
    template<typename Reached>
    QCoro::Task<Stop> _drive(TimePoint deadline, bool readFirst, Reached reached);
    Read _readChunk();
    QString _timeoutText(Limit limit) const;
    [[noreturn]] static void _throwAbandoned();

    // Suspends until the stream reports activity, or the deadline.
    WaitAwaiter _waitForStream(TimePoint deadline) { return WaitAwaiter(this, deadline, false); }
    // Suspends until the running operation is done and this one holds the connection.
    WaitAwaiter _waitForTurn(TimePoint deadline) { return WaitAwaiter(this, deadline, true); }
    void _releaseTurn();
    void _armAlarm(TimePoint deadline);
    void onStreamActivity() override;
    void onAlarm() override;
    void _readWhileIdle();

    void _apply(mysql::MachineOutcome outcome);
    void _send(const QByteArray &bytes); // a failure ends the stream
    void _streamEnded(std::exception_ptr reason);
    std::exception_ptr _failedError() const;
    std::exception_ptr _endedError(const QString &what) const;
    void _releaseStream();
    void _forceClose();

    std::unique_ptr<ByteStream> m_stream;
    Clock *m_clock;
    QString m_host;
    int m_port = 0;
    mysql::ConnectionMachine m_machine;
    QString m_collation = QStringLiteral("utf8_general_ci");
    // Why the login failed or the stream ended, first reason only.
    std::exception_ptr m_failure;
    std::unique_ptr<char[]> m_readBuffer;

    Waiter *m_streamWaiter = nullptr; // the operation that holds the connection, waiting for bytes
    bool m_busy = false;              // an execute or close holds the connection
    std::deque<Waiter *> m_turnQueue; // executes waiting for it, in order
    Waiter *m_turnGranted = nullptr;  // handed the connection, resumed from the event loop
    std::unique_ptr<Alarm> m_alarm;
    std::optional<TimePoint> m_alarmAt;
    std::chrono::milliseconds m_loginTimeLimit = loginTimeLimit;
};

} // namespace velmora
