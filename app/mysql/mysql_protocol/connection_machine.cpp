#include "mysql/mysql_protocol/connection_machine.h"

#include "mysql/exception.h"
#include "mysql/mysql_protocol/field_codecs.h"
#include "mysql/mysql_protocol/packet/auth_switch_request.h"
#include "mysql/mysql_protocol/packet/auth_switch_response.h"
#include "mysql/mysql_protocol/packet/column_count.h"
#include "mysql/mysql_protocol/packet/comm_query.h"
#include "mysql/mysql_protocol/packet/comm_quit.h"
#include "mysql/mysql_protocol/packet/eof.h"
#include "mysql/mysql_protocol/packet/error.h"
#include "mysql/mysql_protocol/packet/extra_auth_data.h"
#include "mysql/mysql_protocol/packet/handshake_response41.h"
#include "mysql/mysql_protocol/packet/ok.h"

namespace velmora::mysql {

namespace {
const QString nativePlugin = QStringLiteral("mysql_native_password");
const QString cachingSha2Plugin = QStringLiteral("caching_sha2_password");
const QString sha256Plugin = QStringLiteral("sha256_password");

[[noreturn]] void throwServerError(const MySQLPacketError &error)
{
    throw MySQLServerException(error.errorMessage, error.errorCode);
}
} // namespace

QString memberName(MySQLConnectionState state)
{
    switch (state) {
    case MySQLConnectionState::fresh: return QStringLiteral("fresh");
    case MySQLConnectionState::waitInitialHandshake: return QStringLiteral("waitInitialHandshake");
    case MySQLConnectionState::initialHandshakeResponseSend: return QStringLiteral("initialHandshakeResponseSend");
    case MySQLConnectionState::connectionEstablished: return QStringLiteral("connectionEstablished");
    case MySQLConnectionState::waitingCommandResponse: return QStringLiteral("waitingCommandResponse");
    case MySQLConnectionState::quitCommandSend: return QStringLiteral("quitCommandSend");
    case MySQLConnectionState::closed: break;
    }
    return QStringLiteral("closed");
}

QString toString(MySQLConnectionState state)
{
    return QStringLiteral("_MySQLConnectionState.") + memberName(state);
}

ConnectionMachine::ConnectionMachine(QString userName, QString password, QString databaseName)
    : _userName(std::move(userName)), _password(std::move(password)), _databaseName(std::move(databaseName))
{
}

bool ConnectionMachine::isStoreProcedureQuery(const QString &query)
{
    return query.trimmed().toUpper().startsWith(QLatin1String("CALL"));
}

void ConnectionMachine::beginConnect()
{
    if (_state != MySQLConnectionState::fresh)
        throw MySQLClientException(QStringLiteral("Can not connect: status is not fresh"));
    _state = MySQLConnectionState::waitInitialHandshake;
}

void ConnectionMachine::_send(quint8 sequenceID, QByteArrayView payload)
{
    _outgoing.append(MySQLPacket::frame(sequenceID, payload));
}

bool ConnectionMachine::receive(QByteArrayView chunk)
{
    bool keepOpen = true;
    try {
        _splitter.split(chunk, [this, &keepOpen](QByteArrayView packet) {
            keepOpen = processSocketData(packet);
            return keepOpen;
        });
    } catch (...) {
        // Out of memory while carrying a large packet over.
        streamEnded(std::current_exception());
        keepOpen = false;
    }
    return keepOpen;
}

bool ConnectionMachine::processSocketData(QByteArrayView packet)
{
    switch (_state) {
    case MySQLConnectionState::closed:
        return true;
    case MySQLConnectionState::waitInitialHandshake:
    case MySQLConnectionState::initialHandshakeResponseSend:
        try {
            if (_state == MySQLConnectionState::waitInitialHandshake)
                _processInitialHandshake(packet);
            else
                _processLoginPacket(packet);
            return true;
        } catch (...) {
            // The waiting connect closes the connection and reports this.
            socketError = std::current_exception();
            return false;
        }
    case MySQLConnectionState::waitingCommandResponse:
        try {
            _processCommandResponse(packet);
            return true;
        } catch (...) {
            _finishQuery(std::current_exception());
            return false;
        }
    case MySQLConnectionState::fresh:
    case MySQLConnectionState::connectionEstablished:
    case MySQLConnectionState::quitCommandSend:
        break;
    }
    socketError = std::make_exception_ptr(MySQLClientException(
        QStringLiteral("Skipping socket data, because of connection bad state\nState: ") + memberName(_state)
        + QStringLiteral("\nData: ") + byteListText(packet)));
    return true;
}

void ConnectionMachine::_processInitialHandshake(QByteArrayView packet)
{
    if (MySQLPacket::detectPacketType(packet) == MySQLGenericPacketType::error)
        throwServerError(MySQLPacketError::decode(MySQLPacket::payloadOf(packet)));

    const auto handshake = MySQLPacketInitialHandshake::decode(MySQLPacket::payloadOf(packet));
    _currentAuthPlugin = handshake.authPluginName;
    MySQLPacketHandshakeResponse41 response;
    if (_currentAuthPlugin == nativePlugin)
        response = MySQLPacketHandshakeResponse41::createWithNativePassword(handshake, _password, _userName);
    else if (_currentAuthPlugin == cachingSha2Plugin)
        response = MySQLPacketHandshakeResponse41::createWithCachingSha2Password(handshake, _password, _userName);
    else if (_currentAuthPlugin == sha256Plugin)
        response = MySQLPacketHandshakeResponse41::createWithSha256Password(handshake, _password, _userName);
    else
        throw MySQLClientException(QStringLiteral("Unsupported auth plugin name: ")
                                   + namePreview(_currentAuthPlugin.value_or(QStringLiteral("null"))));
    response.database = _databaseName;
    _state = MySQLConnectionState::initialHandshakeResponseSend;
    _send(1, response.encode());
}

bool ConnectionMachine::_tryAuthSwitch(QByteArrayView packet)
{
    const QByteArrayView payload = MySQLPacket::payloadOf(packet);
    MySQLPacketAuthSwitchRequest request;
    try {
        request = MySQLPacketAuthSwitchRequest::decode(payload);
    } catch (const std::exception &) {
        return false;
    }
    const quint8 answerSequence = quint8(MySQLPacket::decodePacketHeader(packet).sequenceID + 1);
    _currentAuthPlugin = request.authPluginName;
    if (request.authPluginName == nativePlugin) {
        MySQLPacketAuthSwitchResponse answer;
        try {
            answer = MySQLPacketAuthSwitchResponse::createWithNativePassword(request.authPluginData, _password);
        } catch (const std::exception &) {
            return false;
        }
        _send(answerSequence, answer.encode());
        return true;
    }
    if (request.authPluginName == sha256Plugin) {
        _send(answerSequence, QByteArrayView("\x01", 1)); // ask for the server's public key
        return true;
    }
    throw MySQLClientException(QStringLiteral("Unsupported auth plugin name: ") + namePreview(request.authPluginName));
}

void ConnectionMachine::_processLoginPacket(QByteArrayView packet)
{
    const QByteArrayView payload = MySQLPacket::payloadOf(packet);
    if (!payload.isEmpty() && quint8(payload[0]) == 0xFE && payload.size() >= 9 && _tryAuthSwitch(packet))
        return;

    const MySQLPacket generic = MySQLPacket::decodeGenericPacket(packet);
    const MySQLPacketPayload *p = generic.payload.get();
    if (const auto *ok = dynamic_cast<const MySQLPacketOK *>(p)) {
        _noteStatus(ok->statusFlags);
        _state = MySQLConnectionState::connectionEstablished;
        _isConnected = true;
    } else if (const auto *error = dynamic_cast<const MySQLPacketError *>(p)) {
        throwServerError(*error);
    } else if (dynamic_cast<const MySQLPacketExtraAuthData *>(p)) {
        if (_currentAuthPlugin == cachingSha2Plugin)
            throw MySQLClientException(QStringLiteral(
                "Auth plugin caching_sha2_password is supported only with secure connections. "
                "Pass secure: true or use another auth method"));
        throw MySQLClientException(QStringLiteral("Unexpected auth plugin name ")
                                   + namePreview(_currentAuthPlugin.value_or(QStringLiteral("null")))
                                   + QStringLiteral(", while receiving MySQLPacketExtraAuthData packet"));
    }
    // EOF: ignored
}

std::shared_ptr<QueryExecution> ConnectionMachine::startQuery(const QString &query)
{
    if (_state != MySQLConnectionState::connectionEstablished)
        throw MySQLClientException(QStringLiteral("Can not execute query: connection is busy or closed"));
    const QByteArray payload = MySQLPacketCommQuery(query).encode();
    _send(0, payload); // may refuse an oversized statement; nothing has changed then
    _state = MySQLConnectionState::waitingCommandResponse;
    _execution = std::make_shared<QueryExecution>();
    _execution->query = query;
    return _execution;
}

void ConnectionMachine::startQuit()
{
    if (_state != MySQLConnectionState::connectionEstablished)
        throw MySQLClientException(
            QStringLiteral("Can not close connection. Connection state is not in connectionEstablished state"));
    _send(0, MySQLPacketCommQuit().encode());
    _state = MySQLConnectionState::quitCommandSend;
}

void ConnectionMachine::_finishQuery(std::exception_ptr error)
{
    if (_execution) {
        _execution->error = std::move(error);
        _execution->done = true;
        _execution->phase = 4;
        _execution.reset();
    }
    if (_state == MySQLConnectionState::waitingCommandResponse)
        _state = MySQLConnectionState::connectionEstablished;
}

void ConnectionMachine::_processCommandResponse(QByteArrayView packet)
{
    QueryExecution &e = *_execution;
    const QByteArrayView payload = MySQLPacket::payloadOf(packet);
    // What the server sends decides how much we keep: refuse a result before it outgrows
    // the limit rather than when memory runs out.
    e.receivedBytes += payload.size();
    if (e.receivedBytes > _resultSizeLimit)
        throw MySQLClientException(QStringLiteral("The result is larger than the limit of %1 per query")
                                       .arg(_resultSizeLimit % (1024 * 1024) == 0
                                                ? QStringLiteral("%1 MiB").arg(_resultSizeLimit / (1024 * 1024))
                                                : QStringLiteral("%1 bytes").arg(_resultSizeLimit)));
    switch (e.phase) {
    case 0: { // first packet of a statement's answer: OK, ERR or a column count
        const MySQLPacket first = MySQLPacket::decodeColumnCountPacket(packet);
        if (const auto *ok = dynamic_cast<const MySQLPacketOK *>(first.payload.get())) {
            _noteStatus(ok->statusFlags);
            // A statement without rows; more statements of the text may follow.
            if (!(ok->statusFlags & serverMoreResultsExist))
                _finishQuery(nullptr);
        } else if (const auto *error = dynamic_cast<const MySQLPacketError *>(first.payload.get())) {
            _finishQuery(std::make_exception_ptr(MySQLServerException(error->errorMessage, error->errorCode)));
        } else {
            const auto &count = static_cast<const MySQLPacketColumnCount &>(*first.payload);
            e.columnCount = clampToInt64(count.columnCount);
            e.phase = e.columnCount > 0 ? 1 : 2;
        }
        return;
    }
    case 1: // column definitions
        e.columns.append(MySQLColumnDefinitionPacket::decode(payload));
        if (e.columns.size() == e.columnCount)
            e.phase = 2;
        return;
    case 2: { // the EOF after the column definitions
        const MySQLPacket generic = MySQLPacket::decodeGenericPacket(packet);
        const MySQLPacketPayload *p = generic.payload.get();
        if (dynamic_cast<const MySQLPacketEOF *>(p)) {
            e.phase = 3;
            e.rows = std::make_shared<MySQLPacketResultSet>();
            e.rows->columns = std::make_shared<const QList<MySQLColumnDefinitionPacket>>(std::move(e.columns));
            e.columns = {};
        } else if (const auto *error = dynamic_cast<const MySQLPacketError *>(p)) {
            _finishQuery(std::make_exception_ptr(MySQLServerException(error->errorMessage, error->errorCode)));
        } else if (!dynamic_cast<const MySQLPacketOK *>(p)) {
            throw MySQLClientException(
                QStringLiteral("Unexpected payload received in response to COMM_QUERY request"));
        }
        return;
    }
    case 3: // rows, until EOF; an ERR here is the server stopping the statement
        switch (MySQLPacket::detectPacketType(packet)) {
        case MySQLGenericPacketType::eof:
            _endResultSet(payload);
            return;
        case MySQLGenericPacketType::error: {
            const auto error = MySQLPacketError::decode(payload);
            _finishQuery(std::make_exception_ptr(MySQLServerException(error.errorMessage, error.errorCode)));
            return;
        }
        default:
            e.rows->appendRow(payload);
            return;
        }
    default:
        return;
    }
}

void ConnectionMachine::_endResultSet(QByteArrayView payload)
{
    QueryExecution &e = *_execution;
    const auto eof = MySQLPacketEOF::decode(payload);
    _noteStatus(eof.statusFlags);
    e.resultSets.push_back(std::move(e.rows));
    e.columns = {};
    e.columnCount = 0;
    if (eof.statusFlags & serverMoreResultsExist) {
        // The next statement's answer follows (for CALL, the procedure's closing OK):
        // read it too, so that nothing is left behind for the next query.
        e.phase = 0;
        return;
    }
    _finishQuery(nullptr);
}

void ConnectionMachine::_noteStatus(quint16 statusFlags)
{
    _noBackslashEscapes = statusFlags & serverStatusNoBackslashEscapes;
}

void ConnectionMachine::streamEnded(std::exception_ptr reason)
{
    _splitter.clear();
    _isConnected = false;
    switch (_state) {
    case MySQLConnectionState::waitInitialHandshake:
    case MySQLConnectionState::initialHandshakeResponseSend:
        if (!socketError)
            socketError = reason;
        _state = MySQLConnectionState::closed;
        break;
    case MySQLConnectionState::waitingCommandResponse:
        _finishQuery(reason);
        _state = MySQLConnectionState::closed;
        break;
    case MySQLConnectionState::quitCommandSend:
        _state = MySQLConnectionState::closed;
        break;
    case MySQLConnectionState::fresh:
    case MySQLConnectionState::connectionEstablished:
    case MySQLConnectionState::closed:
        // An idle connection keeps its state so that close() still completes.
        break;
    }
}

void ConnectionMachine::markClosed()
{
    _splitter.clear();
    if (_execution)
        _finishQuery(std::make_exception_ptr(MySQLClientException(QStringLiteral("Connection closed"))));
    _isConnected = false;
    _state = MySQLConnectionState::closed;
    _outgoing.clear();
}

} // namespace velmora::mysql
