/*
 * Turns received MySQL packets into state changes, bytes to send and finished results, without
 * touching a socket. After beginConnect(), receive() cuts each chunk into packets, and
 * processSocketData() passes them to the login exchange or the running query, as the state says.
 * What those exchanges throw is caught here and becomes an outcome that asks the caller to close.
 * startQuery() and startQuit() are accepted only in connectionEstablished, so one query runs at a
 * time. Its results travel in a QueryExchange shared with the caller; the outcome only tells that
 * it is done.
 */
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

// For the login only, where an ERR ends the attempt. An ERR to a query is stored in its
// QueryExchange instead, and the connection lives on.
[[noreturn]] void throwServerError(const MySQLPacketError &error)
{
    throw MySQLServerException(error.errorMessage, error.errorCode);
}
} // namespace

// `closed` leaves the switch by break, so every path returns a name, even for a value outside the
// enum. Without a default label, compilers can warn about a state added later.
QString memberName(MySQLConnectionState state)
{
    switch (state) {
    case MySQLConnectionState::fresh:
        return QStringLiteral("fresh");
    case MySQLConnectionState::waitInitialHandshake:
        return QStringLiteral("waitInitialHandshake");
    case MySQLConnectionState::initialHandshakeResponseSend:
        return QStringLiteral("initialHandshakeResponseSend");
    case MySQLConnectionState::connectionEstablished:
        return QStringLiteral("connectionEstablished");
    case MySQLConnectionState::waitingCommandResponse:
        return QStringLiteral("waitingCommandResponse");
    case MySQLConnectionState::quitCommandSend:
        return QStringLiteral("quitCommandSend");
    case MySQLConnectionState::closed:
        break;
    }
    return QStringLiteral("closed");
}

QString toString(MySQLConnectionState state)
{
    return QStringLiteral("_MySQLConnectionState.") + memberName(state);
}

// Merges the outcomes of one chunk's packets in arrival order: bytes are joined, flags once set
// stay set, and the first error wins. If a chunk holds the login's OK and then an unexpected
// packet, the result has both loginDone and an error.
void MachineOutcome::append(MachineOutcome &&later)
{
    toSend += later.toSend;
    loginDone = loginDone || later.loginDone;
    queryDone = queryDone || later.queryDone;
    if (!error)
        error = std::move(later.error);
    closeNow = closeNow || later.closeNow;
}

// --- login ---------------------------------------------------------------------------------

LoginExchange::LoginExchange(QString userName, QString password, QString databaseName)
    : m_userName(std::move(userName))
    , m_password(std::move(password))
    , m_databaseName(std::move(databaseName))
{
}

// Each packet is read according to the step reached so far. A failure leaves by exception with the
// step unchanged; a packet after `done` is ignored.
void LoginExchange::process(QByteArrayView packet, QByteArray &toSend)
{
    switch (m_step) {
    case Step::greeting:
        _processGreeting(packet, toSend);
        return;
    case Step::authentication:
        _processAuthPacket(packet, toSend);
        return;
    case Step::done:
        return;
    }
}

void LoginExchange::_processGreeting(QByteArrayView packet, QByteArray &toSend)
{
    // A server may refuse the client with an ERR in place of its greeting, for instance when it
    // has too many connections. This has to be checked first, because an ERR does not have the
    // handshake's layout.
    if (MySQLPacket::detectPacketType(packet) == MySQLGenericPacketType::error)
        throwServerError(MySQLPacketError::decode(MySQLPacket::payloadOf(packet)));

    const auto handshake = MySQLPacketInitialHandshake::decode(MySQLPacket::payloadOf(packet));
    m_currentAuthPlugin = handshake.authPluginName;
    MySQLPacketHandshakeResponse41 response;
    if (m_currentAuthPlugin == nativePlugin)
        response = MySQLPacketHandshakeResponse41::createWithNativePassword(handshake, m_password, m_userName);
    else if (m_currentAuthPlugin == cachingSha2Plugin)
        response = MySQLPacketHandshakeResponse41::createWithCachingSha2Password(handshake, m_password, m_userName);
    else if (m_currentAuthPlugin == sha256Plugin)
        response = MySQLPacketHandshakeResponse41::createWithSha256Password(handshake, m_password, m_userName);
    else
        throw MySQLClientException(QStringLiteral("Unsupported auth plugin name: ")
                                   + namePreview(m_currentAuthPlugin.value_or(QStringLiteral("null"))));
    response.database = m_databaseName;
    // Packet numbers count on across both directions: the greeting is 0, so this answer is 1.
    toSend += MySQLPacket::frame(1, response.encode());
    m_step = Step::authentication;
}

// Returns true when an answer was added to `toSend`. False means the packet could not be answered
// as a switch request, and the caller goes on to decode it as a generic packet. A request for a
// plugin not handled here throws instead.
bool LoginExchange::_tryAuthSwitch(QByteArrayView packet, QByteArray &toSend)
{
    const QByteArrayView payload = MySQLPacket::payloadOf(packet);
    MySQLPacketAuthSwitchRequest request;
    try {
        request = MySQLPacketAuthSwitchRequest::decode(payload);
    } catch (const std::exception &) {
        return false;
    }
    // One above the request's number. With greeting 0, response 1 and request 2, the answer is 3;
    // the cast makes 255 wrap to 0, as the one-byte field requires.
    const quint8 answerSequence = quint8(MySQLPacket::decodePacketHeader(packet).sequenceID + 1);
    // Recorded before answering, since _processAuthPacket() chooses its error message by the
    // current plugin if extra data arrives next.
    m_currentAuthPlugin = request.authPluginName;
    if (request.authPluginName == nativePlugin) {
        MySQLPacketAuthSwitchResponse answer;
        try {
            answer = MySQLPacketAuthSwitchResponse::createWithNativePassword(request.authPluginData, m_password);
        } catch (const std::exception &) {
            return false;
        }
        toSend += MySQLPacket::frame(answerSequence, answer.encode());
        return true;
    }
    if (request.authPluginName == sha256Plugin) {
        toSend += MySQLPacket::frame(answerSequence, QByteArrayView("\x01", 1)); // ask for the server's public key
        return true;
    }
    throw MySQLClientException(QStringLiteral("Unsupported auth plugin name: ") + namePreview(request.authPluginName));
}

void LoginExchange::_processAuthPacket(QByteArrayView packet, QByteArray &toSend)
{
    const QByteArrayView payload = MySQLPacket::payloadOf(packet);
    // 0xFE starts both an EOF and a switch request, so the length decides. An EOF payload has 5
    // bytes, while a request naming mysql_native_password needs 23 for the marker, the name and
    // its terminator alone. The emptiness test must come first, as payload[0] needs a byte to
    // read.
    if (!payload.isEmpty() && quint8(payload[0]) == 0xFE && payload.size() >= 9 && _tryAuthSwitch(packet, toSend))
        return;

    // The payload's concrete type tells which packet came. `p` and the pointers cast from it
    // borrow from `generic`, which must outlive them.
    const MySQLPacket generic = MySQLPacket::decodeGenericPacket(packet);
    const MySQLPacketPayload *p = generic.payload.get();
    if (const auto *ok = dynamic_cast<const MySQLPacketOK *>(p)) {
        // Kept for the machine, which takes the first NO_BACKSLASH_ESCAPES setting from it once
        // the step is `done`.
        m_statusFlags = ok->statusFlags;
        m_step = Step::done;
    } else if (const auto *error = dynamic_cast<const MySQLPacketError *>(p)) {
        throwServerError(*error);
    } else if (dynamic_cast<const MySQLPacketExtraAuthData *>(p)) {
        if (m_currentAuthPlugin == cachingSha2Plugin)
            throw MySQLClientException(
                QStringLiteral("Auth plugin caching_sha2_password is supported only with secure connections. "
                               "Pass secure: true or use another auth method"));
        throw MySQLClientException(QStringLiteral("Unexpected auth plugin name ")
                                   + namePreview(m_currentAuthPlugin.value_or(QStringLiteral("null")))
                                   + QStringLiteral(", while receiving MySQLPacketExtraAuthData packet"));
    }
    // EOF: ignored
}

// --- query ---------------------------------------------------------------------------------

QueryExchange::QueryExchange(QString text, qint64 resultSizeLimit)
    : query(std::move(text))
    , m_resultSizeLimit(resultSizeLimit)
{
}

// A null `failure` means success. Only the first call counts, so a later one can't overwrite the
// error already stored. The half-read result set is dropped, but complete ones stay in resultSets,
// even when a later statement of the same text fails.
void QueryExchange::finish(std::exception_ptr failure)
{
    if (m_phase == Phase::finished)
        return;
    error = std::move(failure);
    m_phase = Phase::finished;
    m_columns = {};
    m_rows.reset();
}

// Counts the packet against the limit before decoding it, then handles it by phase. A SELECT with
// two columns and one row takes six packets: the count, two definitions, an EOF, the row and a
// closing EOF.
void QueryExchange::process(QByteArrayView packet)
{
    const QByteArrayView payload = MySQLPacket::payloadOf(packet);
    // What the server sends decides how much we keep: refuse a result before it outgrows
    // the limit rather than when memory runs out. Rows and column definitions count what
    // they cost kept (a definition's name is held twice, in UTF-16), which tiny ones
    // exceed several times over.
    switch (m_phase) {
    case Phase::rows:
        m_receivedBytes += m_rows->keptSize(payload.size());
        break;
    case Phase::columnDefinitions:
        // An ASCII byte takes two bytes in UTF-16 and is held twice, hence the factor 4: a 50-byte
        // payload counts as the struct's size plus 200.
        m_receivedBytes += qint64(sizeof(MySQLColumnDefinitionPacket)) + 4 * payload.size();
        break;
    default:
        m_receivedBytes += payload.size();
        break;
    }
    // The count runs on across all result sets of the text, and a response exactly at the limit
    // still passes. The message shows whole mebibytes where it can: 268435456 gives "256 MiB",
    // 1500 gives "1500 bytes".
    if (m_receivedBytes > m_resultSizeLimit)
        throw MySQLClientException(QStringLiteral("The result is larger than the limit of %1 per query")
                                       .arg(m_resultSizeLimit % (1024 * 1024) == 0
                                                ? QStringLiteral("%1 MiB").arg(m_resultSizeLimit / (1024 * 1024))
                                                : QStringLiteral("%1 bytes").arg(m_resultSizeLimit)));
    // Wraps the ERR instead of throwing it: an exception leaving process() makes the machine close
    // the connection, whereas a stored error ends only this query.
    const auto serverError = [](const MySQLPacketError &e) {
        return std::make_exception_ptr(MySQLServerException(e.errorMessage, e.errorCode));
    };
    switch (m_phase) {
    case Phase::firstPacket: {
        const MySQLPacket first = MySQLPacket::decodeColumnCountPacket(packet);
        if (const auto *ok = dynamic_cast<const MySQLPacketOK *>(first.payload.get())) {
            // With the more-results flag set, the phase stays firstPacket, so the next packet is
            // read as the start of the next statement's answer.
            lastStatusFlags = ok->statusFlags;
            // A statement without rows; more statements of the text may follow.
            if (!(ok->statusFlags & serverMoreResultsExist))
                finish(nullptr);
        } else if (const auto *error = dynamic_cast<const MySQLPacketError *>(first.payload.get())) {
            finish(serverError(*error));
        } else {
            const auto &count = static_cast<const MySQLPacketColumnCount &>(*first.payload);
            m_columnCount = clampToInt64(count.columnCount);
            // Zero must skip columnDefinitions: that phase ends when the list's size equals the
            // count after an append, which is at least 1.
            m_phase = m_columnCount > 0 ? Phase::columnDefinitions : Phase::columnsEnd;
        }
        return;
    }
    case Phase::columnDefinitions:
        m_columns.append(MySQLColumnDefinitionPacket::decode(payload));
        if (m_columns.size() == m_columnCount)
            m_phase = Phase::columnsEnd;
        return;
    case Phase::columnsEnd: {
        const MySQLPacket generic = MySQLPacket::decodeGenericPacket(packet);
        const MySQLPacketPayload *p = generic.payload.get();
        if (dynamic_cast<const MySQLPacketEOF *>(p)) {
            m_phase = Phase::rows;
            m_receivedBytes += MySQLPacketResultSet::emptyKeptSize(); // checked with the next packet
            m_rows = std::make_shared<MySQLPacketResultSet>();
            m_rows->columns = std::make_shared<const QList<MySQLColumnDefinitionPacket>>(std::move(m_columns));
            // A moved-from list has no guaranteed content, so it is emptied explicitly; the next
            // result set counts its definitions by this list's size.
            m_columns = {};
        } else if (const auto *error = dynamic_cast<const MySQLPacketError *>(p)) {
            finish(serverError(*error));
        } else if (!dynamic_cast<const MySQLPacketOK *>(p)) {
            throw MySQLClientException(QStringLiteral("Unexpected payload received in response to COMM_QUERY request"));
        }
        return;
    }
    case Phase::rows: // until EOF; an ERR here is the server stopping the statement
        // A row whose first value is an empty string starts with byte 0x00, just as an OK does. So
        // whatever is neither EOF nor ERR is taken as a row.
        switch (MySQLPacket::detectPacketType(packet)) {
        case MySQLGenericPacketType::eof:
            _endResultSet(payload);
            return;
        case MySQLGenericPacketType::error:
            finish(serverError(MySQLPacketError::decode(payload)));
            return;
        default:
            m_rows->appendRow(payload);
            return;
        }
    case Phase::finished:
        return;
    }
}

void QueryExchange::_endResultSet(QByteArrayView payload)
{
    const auto eof = MySQLPacketEOF::decode(payload);
    lastStatusFlags = eof.statusFlags;
    // Must come before finish(), which drops m_rows and with it the set just completed.
    resultSets.push_back(std::move(m_rows));
    m_columns = {};
    m_columnCount = 0;
    // For a CALL whose procedure runs one SELECT, the EOF of that SELECT carries the flag and
    // leads back to firstPacket; the closing OK comes without it and finishes the query.
    if (eof.statusFlags & serverMoreResultsExist) {
        // The next statement's answer follows (for CALL, the procedure's closing OK):
        // read it too, so that nothing is left behind for the next query.
        m_phase = Phase::firstPacket;
        return;
    }
    finish(nullptr);
}

// --- connection ----------------------------------------------------------------------------

ConnectionMachine::ConnectionMachine(QString userName, QString password, QString databaseName)
    : m_login(std::move(userName), std::move(password), std::move(databaseName))
{
}

// Looks only at the start of the text, ignoring case and leading whitespace: "  call p()" gives
// true, but a comment before CALL gives false.
bool ConnectionMachine::isStoreProcedureQuery(const QString &query)
{
    return query.trimmed().toUpper().startsWith(QLatin1String("CALL"));
}

// Nothing sets the state back to fresh, so a machine serves one connection and a reconnect needs a
// new one.
void ConnectionMachine::beginConnect()
{
    if (m_state != MySQLConnectionState::fresh)
        throw MySQLClientException(QStringLiteral("Can not connect: status is not fresh"));
    m_state = MySQLConnectionState::waitInitialHandshake;
}

MachineOutcome ConnectionMachine::receive(QByteArrayView chunk)
{
    MachineOutcome outcome;
    try {
        // Returning false stops the splitter, so packets behind the one that asked to close are
        // not handled.
        m_splitter.split(chunk, [this, &outcome](QByteArrayView packet) {
            outcome.append(processSocketData(packet));
            return !outcome.closeNow;
        });
    } catch (...) {
        // Out of memory while carrying a large packet over.
        outcome.append(streamEnded(std::current_exception()));
        // streamEnded() fails whatever was waiting but leaves closeNow false, so it is set here.
        outcome.closeNow = true;
    }
    return outcome;
}

MachineOutcome ConnectionMachine::processSocketData(QByteArrayView packet)
{
    MachineOutcome outcome;
    switch (m_state) {
    case MySQLConnectionState::closed:
        return outcome;
    case MySQLConnectionState::waitInitialHandshake:
    case MySQLConnectionState::initialHandshakeResponseSend:
        try {
            m_login.process(packet, outcome.toSend);
        } catch (...) {
            // The waiting connect closes the connection and reports this.
            outcome.error = std::current_exception();
            outcome.closeNow = true;
            return outcome;
        }
        // The state follows the login's step. An auth switch leaves the step at authentication, so
        // the state stays the same however many packets that takes.
        if (m_login.step() == LoginExchange::Step::authentication) {
            m_state = MySQLConnectionState::initialHandshakeResponseSend;
        } else if (m_login.step() == LoginExchange::Step::done) {
            m_noBackslashEscapes = m_login.statusFlags() & serverStatusNoBackslashEscapes;
            m_state = MySQLConnectionState::connectionEstablished;
            m_isConnected = true;
            outcome.loginDone = true;
        }
        return outcome;
    case MySQLConnectionState::waitingCommandResponse:
        try {
            m_query->process(packet);
        } catch (...) {
            // finish() makes done() true, so the failed query is reported and released by the same
            // lines below as a successful one. The connection has to close because the rest of the
            // response can no longer be followed.
            m_query->finish(std::current_exception());
            outcome.closeNow = true;
        }
        // Must be read before the query is released. Until an OK or EOF arrives the old value
        // stands; a statement that changes sql_mode takes effect here through its own OK.
        if (m_query->lastStatusFlags)
            m_noBackslashEscapes = *m_query->lastStatusFlags & serverStatusNoBackslashEscapes;
        if (m_query->done()) {
            outcome.queryDone = true;
            // Gives up only the machine's share; the caller still holds the record from
            // startQuery() with the results or the error.
            m_query.reset();
            m_state = MySQLConnectionState::connectionEstablished;
        }
        return outcome;
    case MySQLConnectionState::fresh:
    case MySQLConnectionState::connectionEstablished:
    case MySQLConnectionState::quitCommandSend:
        break;
    }
    // Neither the state nor closeNow changes, so the rest of the chunk is still handled and the
    // caller decides what the error means.
    outcome.error = std::make_exception_ptr(
        MySQLClientException(QStringLiteral("Skipping socket data, because of connection bad state\nState: ")
                             + memberName(m_state) + QStringLiteral("\nData: ") + byteListText(packet)));
    return outcome;
}

ConnectionMachine::StartedQuery ConnectionMachine::startQuery(const QString &query)
{
    if (m_state != MySQLConnectionState::connectionEstablished)
        throw MySQLClientException(QStringLiteral("Can not execute query: connection is busy or closed"));
    // May refuse an oversized statement; nothing has changed then.
    StartedQuery started{nullptr, MySQLPacket::frame(0, MySQLPacketCommQuery(query).encode())};
    // The limit is copied into the exchange, so setResultSizeLimit() affects only queries started
    // later.
    started.query = std::make_shared<QueryExchange>(query, m_resultSizeLimit);
    m_query = started.query;
    m_state = MySQLConnectionState::waitingCommandResponse;
    return started;
}

QByteArray ConnectionMachine::startQuit()
{
    if (m_state != MySQLConnectionState::connectionEstablished)
        throw MySQLClientException(
            QStringLiteral("Can not close connection. Connection state is not in connectionEstablished state"));
    // Number 0 again, as each command starts a new count. Afterwards the state waits for
    // streamEnded() or markClosed(), and data arriving meanwhile is reported as an error.
    QByteArray bytes = MySQLPacket::frame(0, MySQLPacketCommQuit().encode());
    m_state = MySQLConnectionState::quitCommandSend;
    return bytes;
}

// Only the state decides who learns of `reason`. The splitter is cleared first, so that half a
// packet from the dead stream is not kept.
MachineOutcome ConnectionMachine::streamEnded(std::exception_ptr reason)
{
    MachineOutcome outcome;
    m_splitter.clear();
    // Cleared in every state. An idle connection stays connectionEstablished, so there only
    // isConnected() shows that the stream is gone.
    m_isConnected = false;
    switch (m_state) {
    case MySQLConnectionState::waitInitialHandshake:
    case MySQLConnectionState::initialHandshakeResponseSend:
        outcome.error = reason;
        m_state = MySQLConnectionState::closed;
        break;
    case MySQLConnectionState::waitingCommandResponse:
        // m_query is set whenever the state is waitingCommandResponse: startQuery() sets both, and
        // each way out of that state releases it.
        m_query->finish(reason);
        m_query.reset();
        outcome.queryDone = true;
        m_state = MySQLConnectionState::closed;
        break;
    case MySQLConnectionState::quitCommandSend:
        m_state = MySQLConnectionState::closed;
        break;
    case MySQLConnectionState::fresh:
    case MySQLConnectionState::connectionEstablished:
    case MySQLConnectionState::closed:
        // An idle connection keeps its state so that close() still completes.
        break;
    }
    return outcome;
}

// May be called again, or after streamEnded(): the query has been released by then, so its first
// error stands and the rest is merely set once more.
void ConnectionMachine::markClosed()
{
    m_splitter.clear();
    if (m_query) {
        m_query->finish(std::make_exception_ptr(MySQLClientException(QStringLiteral("Connection closed"))));
        m_query.reset();
    }
    m_isConnected = false;
    m_state = MySQLConnectionState::closed;
}

} // namespace velmora::mysql
