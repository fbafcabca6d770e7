#pragma once
// One TCP connection to a MySQL server: login, text queries, polite close.
//
//   auto conn = co_await MySQLConnection::createConnection(host, port, user, password, db);
//   co_await conn->connect();
//   std::shared_ptr<IResultSet> result = co_await conn->execute(QStringLiteral("SELECT ..."));
//   co_await conn->close();
//
// Every operation fails by throwing (see exception.h). Waits are event-driven, after a
// brief look for an answer that is due at once (answer_spin.h). A failed login, an
// undecodable answer and close() release the socket; destroying the connection releases
// whatever is left. Do not destroy a connection while one of its operations waits.

#include "mysql/mysql_client/result_set.h"
#include "mysql/mysql_protocol/connection_machine.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <list>
#include <memory>
#include <vector>
#include <optional>

namespace velmora {

class MySQLConnectionTestAccess;
class TcpStream;

class MySQLConnection : public QObject {
    Q_OBJECT

public:
    // Opens the TCP connection (SocketException when it cannot be opened); state fresh.
    static QCoro::Task<std::unique_ptr<MySQLConnection>> createConnection(QString host, int port, QString userName,
                                                                         QString password, QString databaseName);
    ~MySQLConnection() override;

    // Login, then the statement that sets the connection's character sets.
    QCoro::Task<void> connect();
    // Sends the statement text unchanged; a second call waits for the first to finish.
    // With a time limit (counted from the call, waiting included) a query that has not
    // completed in time closes the connection, whose state is then unknown, and fails
    // with a TimeoutException naming the limit.
    QCoro::Task<std::shared_ptr<IResultSet>> execute(QString query,
                                                     std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
    // Sends COM_QUIT and closes the socket.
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

private:
    friend class MySQLConnectionTestAccess; // tests shorten the login limit

    struct Waiter {
        std::coroutine_handle<> handle;
        QDeadlineTimer deadline;
        bool timedOut = false;
    };
    // Suspends until the connection's state may have changed; false when the deadline passed.
    class ChangeAwaiter {
    public:
        ChangeAwaiter(MySQLConnection *c, QDeadlineTimer d) : m_connection(c), m_deadline(d) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const noexcept { return !m_waiter->timedOut; }

    private:
        MySQLConnection *m_connection;
        QDeadlineTimer m_deadline;
        std::shared_ptr<Waiter> m_waiter;
    };

    MySQLConnection(QString userName, QString password, QString databaseName);

    QCoro::Task<void> _open(QString host, int port);
    // execute() under a deadline; `timeoutText` is the message of the time-out error.
    QCoro::Task<std::shared_ptr<IResultSet>> _execute(QString query, QDeadlineTimer deadline, QString timeoutText);
    QString _loginTimeoutText() const;
    ChangeAwaiter _waitForChange(QDeadlineTimer deadline) { return ChangeAwaiter(this, deadline); }
    void _wake();
    void _armDeadlineTimer(QDeadlineTimer deadline);
    void timerEvent(QTimerEvent *event) override;
    void _resumeLater(std::coroutine_handle<> handle);
    void _resumeWaitersAfterHandler();

    // When an answer is due at once (m_answerDue): looks for it for a moment
    // (answer_spin.h) and handles it; true when something was handled.
    bool _catchAnswer();
    void _onReadyRead();
    void _processChunk(QByteArrayView chunk);
    void _apply(mysql::MachineOutcome outcome);
    void _write(const QByteArray &bytes); // a failure ends the stream
    void _onStreamEnded(std::exception_ptr reason);
    void _releaseSocket();
    void _forceClose();
    std::exception_ptr _streamEndError(const QString &what) const;

    TcpStream *m_socket = nullptr;
    QString m_host;
    int m_port = 0;
    mysql::ConnectionMachine m_machine;
    QString m_collation = QStringLiteral("utf8_general_ci");
    bool m_opened = false;
    std::exception_ptr m_openError;
    std::exception_ptr m_streamError;
    std::exception_ptr m_socketError; // the login's failure, or data that arrived when none was expected
    std::list<std::shared_ptr<Waiter>> m_waiters;
    // One timer for every waiter's deadline, due at m_timerDue: a wait that ends in time
    // leaves it running rather than stopping and starting a timer around each answer.
    int m_timerId = 0;
    QDeadlineTimer m_timerDue;
    bool m_inSocketHandler = false;
    bool m_answerDue = false; // the greeting or an answer is due and has not been looked for
    std::vector<std::coroutine_handle<>> m_resumeAfterHandler;
    std::chrono::milliseconds m_loginTimeLimit = loginTimeLimit;
};

} // namespace velmora
