#pragma once
// The connection's state machine without I/O: received bytes in, an outcome out (bytes to
// send, a finished login or query, an error). MySQLConnection drives it with its socket;
// tests and fuzzers drive it with byte tables.
//
// Each exchange keeps its own small record: LoginExchange (greeting, handshake response,
// auth switch, OK or ERR) and QueryExchange (one statement text's response, result set by
// result set). COM_QUIT needs no answer, so quitting is only a state.

#include "mysql/mysql_protocol/packet/result_set.h"
#include "mysql/mysql_protocol/packet_splitter.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::mysql {

enum class MySQLConnectionState {
    fresh,
    waitInitialHandshake,
    initialHandshakeResponseSend,
    connectionEstablished,
    waitingCommandResponse,
    quitCommandSend,
    closed,
};
QString memberName(MySQLConnectionState state);
QString toString(MySQLConnectionState state); // "_MySQLConnectionState.<member>"

// What handling received bytes led to.
struct MachineOutcome {
    QByteArray toSend;        // framed packets to write, in order
    bool loginDone = false;   // the login completed with an OK
    bool queryDone = false;   // the running query has its result or its error
    std::exception_ptr error; // a failure outside a query: the login's, or data nobody expected
    bool closeNow = false;    // close at once; the rest of the chunk was not handled

    void append(MachineOutcome &&later);
};

// The login from the server's greeting to its OK. Packets in, packets to send out; a
// failure is thrown.
class LoginExchange {
public:
    LoginExchange(QString userName, QString password, QString databaseName);

    enum class Step { greeting, authentication, done };
    Step step() const { return m_step; }
    const std::optional<QString> &currentAuthPlugin() const { return m_currentAuthPlugin; }
    quint16 statusFlags() const { return m_statusFlags; } // of the closing OK

    // Handles one whole packet; appends the answer, if any, to `toSend`.
    void process(QByteArrayView packet, QByteArray &toSend);

private:
    void _processGreeting(QByteArrayView packet, QByteArray &toSend);
    void _processAuthPacket(QByteArrayView packet, QByteArray &toSend);
    bool _tryAuthSwitch(QByteArrayView packet, QByteArray &toSend);

    QString m_userName;
    QString m_password;
    QString m_databaseName;
    Step m_step = Step::greeting;
    std::optional<QString> m_currentAuthPlugin;
    quint16 m_statusFlags = 0;
};

// One statement text's response: its result sets in order, then its outcome.
class QueryExchange {
public:
    enum class Phase {
        firstPacket,       // OK, ERR or a column count
        columnDefinitions, // as many as the count said
        columnsEnd,        // the EOF after the definitions
        rows,              // rows until an EOF
        finished,
    };

    QueryExchange(QString query, qint64 resultSizeLimit);

    const QString query;
    Phase phase() const { return m_phase; }
    bool done() const { return m_phase == Phase::finished; }
    // After done(): the failure, or else the result sets (none for statements without rows).
    std::exception_ptr error;
    std::vector<std::shared_ptr<MySQLPacketResultSet>> resultSets;
    // Status flags of the last OK or EOF, when one has arrived.
    std::optional<quint16> lastStatusFlags;

    // Handles one whole response packet; raises decoding errors (the caller then fails the
    // query and closes).
    void process(QByteArrayView packet);
    void finish(std::exception_ptr failure);

private:
    void _endResultSet(QByteArrayView payload);

    Phase m_phase = Phase::firstPacket;
    qint64 m_resultSizeLimit;
    qint64 m_receivedBytes = 0; // payload bytes of the response so far
    qint64 m_columnCount = 0;
    QList<MySQLColumnDefinitionPacket> m_columns; // of the result set being read
    std::shared_ptr<MySQLPacketResultSet> m_rows; // its rows, once the definitions are complete
};

class ConnectionMachine {
public:
    ConnectionMachine(QString userName, QString password, QString databaseName);

    MySQLConnectionState state() const { return m_state; }
    bool isConnected() const { return m_isConnected; }
    const std::optional<QString> &currentAuthPlugin() const { return m_login.currentAuthPlugin(); }
    // The server's sql_mode has NO_BACKSLASH_ESCAPES, as its last OK or EOF reported.
    bool noBackslashEscapes() const { return m_noBackslashEscapes; }

    // Payload bytes one query's response may bring before it fails (and the connection
    // closes); results are held in memory whole.
    static constexpr qint64 defaultResultSizeLimit = qint64(256) * 1024 * 1024;
    void setResultSizeLimit(qint64 bytes) { m_resultSizeLimit = bytes; }
    qint64 resultSizeLimit() const { return m_resultSizeLimit; }

    // fresh -> waitInitialHandshake; MySQLClientException when not fresh.
    void beginConnect();
    // Cuts one received chunk into packets and handles each in turn, to the first that
    // asks to close; even memory running out on the way comes back as an outcome.
    MachineOutcome receive(QByteArrayView chunk);
    // Handles one whole packet by state.
    MachineOutcome processSocketData(QByteArrayView packet);

    struct StartedQuery {
        std::shared_ptr<QueryExchange> query;
        QByteArray toSend; // the COM_QUERY
    };
    // connectionEstablished -> waitingCommandResponse.
    StartedQuery startQuery(const QString &query);
    // connectionEstablished -> quitCommandSend; gives the COM_QUIT to send.
    QByteArray startQuit();
    // The stream ended or failed: whatever waits fails with `reason` (the login through
    // the outcome's error, a query through its record).
    MachineOutcome streamEnded(std::exception_ptr reason);
    // Every close path ends here; a query still running fails.
    void markClosed();

    static bool isStoreProcedureQuery(const QString &query);

private:
    MySQLConnectionState m_state = MySQLConnectionState::fresh;
    bool m_isConnected = false;
    bool m_noBackslashEscapes = false;
    LoginExchange m_login;
    std::shared_ptr<QueryExchange> m_query;
    PacketSplitter m_splitter;
    qint64 m_resultSizeLimit = defaultResultSizeLimit;
};

} // namespace velmora::mysql
