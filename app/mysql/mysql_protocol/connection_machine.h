#pragma once
// The connection's state machine without I/O: received packets in, bytes to send and
// results out. MySQLConnection drives it with its socket; tests and fuzzers drive it with
// byte tables.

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

// The record of one execute: what has been read of its response so far, then its outcome.
struct QueryExecution {
    QString query;
    int phase = 0;
    qint64 columnCount = 0;
    QList<MySQLColumnDefinitionPacket> columns;    // of the result set being read
    std::shared_ptr<MySQLPacketResultSet> rows;   // its rows, once the definitions are complete
    std::vector<std::shared_ptr<MySQLPacketResultSet>> resultSets; // in the order the statements produced them
    qint64 receivedBytes = 0; // payload bytes of the response so far
    bool done = false;
    std::exception_ptr error;
};

class ConnectionMachine {
public:
    ConnectionMachine(QString userName, QString password, QString databaseName);

    MySQLConnectionState state() const { return _state; }
    bool isConnected() const { return _isConnected; }
    const std::optional<QString> &currentAuthPlugin() const { return _currentAuthPlugin; }
    // The server's sql_mode has NO_BACKSLASH_ESCAPES, as its last OK or EOF reported.
    bool noBackslashEscapes() const { return _noBackslashEscapes; }
    // The last error raised while a packet outside a query was handled (login failures).
    std::exception_ptr socketError;

    // Payload bytes one query's response may bring before it fails (and the connection
    // closes); results are held in memory whole.
    static constexpr qint64 defaultResultSizeLimit = qint64(256) * 1024 * 1024;
    void setResultSizeLimit(qint64 bytes) { _resultSizeLimit = bytes; }
    qint64 resultSizeLimit() const { return _resultSizeLimit; }

    // fresh -> waitInitialHandshake; MySQLClientException when not fresh.
    void beginConnect();
    // Cuts one received chunk into packets and handles each in turn. False when the
    // connection has to be closed at once; then whatever waited has failed, even when
    // memory ran out on the way.
    bool receive(QByteArrayView chunk);
    // Handles one whole packet by state. False when the connection has to be closed at
    // once (a failed login, an undecodable query response); the rest of the chunk is
    // then not handled.
    bool processSocketData(QByteArrayView packet);
    // connectionEstablished -> waitingCommandResponse, queues the COM_QUERY.
    std::shared_ptr<QueryExecution> startQuery(const QString &query);
    // connectionEstablished -> quitCommandSend, queues the COM_QUIT.
    void startQuit();
    // The stream ended or failed: whatever waits fails with `reason`.
    void streamEnded(std::exception_ptr reason);
    // Every close path ends here.
    void markClosed();

    // Bytes queued for the server since the last call.
    QByteArray takeOutgoing() { return std::exchange(_outgoing, QByteArray()); }

    static bool isStoreProcedureQuery(const QString &query);

private:
    void _processInitialHandshake(QByteArrayView packet);
    void _processLoginPacket(QByteArrayView packet);
    bool _tryAuthSwitch(QByteArrayView packet);
    void _processCommandResponse(QByteArrayView packet);
    void _endResultSet(QByteArrayView packet);
    void _finishQuery(std::exception_ptr error);
    void _send(quint8 sequenceID, QByteArrayView payload);

    MySQLConnectionState _state = MySQLConnectionState::fresh;
    bool _isConnected = false;
    QString _userName;
    QString _password;
    QString _databaseName;
    std::optional<QString> _currentAuthPlugin;
    std::shared_ptr<QueryExecution> _execution;
    void _noteStatus(quint16 statusFlags);

    QByteArray _outgoing;
    PacketSplitter _splitter;
    bool _noBackslashEscapes = false;
    qint64 _resultSizeLimit = defaultResultSizeLimit;
};

} // namespace velmora::mysql
