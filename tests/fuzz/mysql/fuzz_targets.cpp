#include "fuzz_targets.h"

#include "support/errors.h"
#include "mysql/mysql_protocol/connection_machine.h"
#include "mysql/mysql_protocol/field_codecs.h"
#include "mysql/mysql_protocol/packet.h"
#include "mysql/mysql_protocol/packet/auth_switch_request.h"
#include "mysql/mysql_protocol/packet/column_count.h"
#include "mysql/mysql_protocol/packet/column_definition.h"
#include "mysql/mysql_protocol/packet/eof.h"
#include "mysql/mysql_protocol/packet/error.h"
#include "mysql/mysql_protocol/packet/initial_handshake.h"
#include "mysql/mysql_protocol/packet/ok.h"
#include "mysql/mysql_protocol/packet/result_set.h"
#include "mysql/mysql_protocol/packet/result_set_row.h"
#include "mysql/mysql_protocol/packet_splitter.h"

#include <cstdlib>

namespace velmora::fuzz {

using namespace velmora::mysql;

namespace {

QByteArrayView view(const std::uint8_t *data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Our error types are the expected way for a decoder to refuse input; anything else
// (std::bad_alloc aside) escapes and the fuzzer reports it.
template<typename F>
void expectingOurErrors(F &&f)
{
    try {
        f();
    } catch (const VelmoraError &) {
    }
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

int fuzzSplitter(const std::uint8_t *data, std::size_t size)
{
    // The first byte sets the chunk size; the packets and the remainder must give back
    // exactly the input bytes, in order.
    if (size < 1)
        return 0;
    const qsizetype chunkSize = qsizetype(data[0] % 64) + 1;
    const QByteArrayView stream = view(data + 1, size - 1);
    PacketSplitter splitter;
    QByteArray seen;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize) {
        const QByteArray chunk = stream.sliced(at, std::min(chunkSize, stream.size() - at)).toByteArray();
        splitter.split(chunk, [&](QByteArrayView packet) {
            check(packet.size() >= 4 && MySQLPacket::getPacketLength(packet) == packet.size());
            seen.append(packet);
            return true;
        });
    }
    check(seen + splitter.pendingBytes() == stream);
    return 0;
}

int fuzzFieldCodecs(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes = view(data, size);
    for (qsizetype offset = 0; offset < std::min<qsizetype>(bytes.size(), 8); ++offset) {
        expectingOurErrors([&] {
            const auto [value, consumed] = getVariableEncInt(bytes, offset);
            check(consumed >= 1 && consumed <= 9 && offset + consumed <= bytes.size());
            ByteWriter w;
            writeVariableEncInt(w, value);
            check(getVariableEncInt(w.bytes(), 0).first == value); // writes what it reads
        });
        expectingOurErrors([&] {
            const auto [run, consumed] = getLengthEncodedBytes(bytes, offset);
            check(offset + consumed <= bytes.size() && run.data() >= bytes.data());
        });
        expectingOurErrors([&] { getUtf8LengthEncodedString(bytes, offset); });
        expectingOurErrors([&] { getUtf8NullTerminatedString(bytes, offset); });
        expectingOurErrors([&] { getUtf8StringEOF(bytes, offset); });
    }
    return 0;
}

int fuzzGenericPacket(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView packet = view(data, size);
    expectingOurErrors([&] { MySQLPacket::detectPacketType(packet); });
    expectingOurErrors([&] { MySQLPacket::decodeGenericPacket(packet); });
    const QByteArrayView payload = packet;
    expectingOurErrors([&] { MySQLPacketOK::decode(payload); });
    expectingOurErrors([&] { MySQLPacketError::decode(payload); });
    expectingOurErrors([&] { MySQLPacketEOF::decode(payload); });
    return 0;
}

int fuzzInitialHandshake(const std::uint8_t *data, std::size_t size)
{
    expectingOurErrors([&] {
        const auto h = MySQLPacketInitialHandshake::decode(view(data, size));
        h.toString();
        check(h.authPluginDataPart1.size() == 8);
        h.scramble();
    });
    return 0;
}

int fuzzAuthSwitchRequest(const std::uint8_t *data, std::size_t size)
{
    expectingOurErrors([&] { MySQLPacket::decodeAuthSwitchRequestPacket(view(data, size)); });
    expectingOurErrors([&] { MySQLPacketAuthSwitchRequest::decode(view(data, size)); });
    return 0;
}

int fuzzColumnCount(const std::uint8_t *data, std::size_t size)
{
    expectingOurErrors([&] { MySQLPacket::decodeColumnCountPacket(view(data, size)); });
    expectingOurErrors([&] { MySQLPacketColumnCount::decode(view(data, size)); });
    return 0;
}

int fuzzColumnDefinition(const std::uint8_t *data, std::size_t size)
{
    expectingOurErrors([&] { MySQLColumnDefinitionPacket::decode(view(data, size)); });
    return 0;
}

int fuzzResultSetRow(const std::uint8_t *data, std::size_t size)
{
    // Leading bytes describe the columns: count, then (type, flags, charset) per column.
    if (size < 1)
        return 0;
    const std::size_t count = data[0] % 8;
    std::size_t at = 1;
    QList<MySQLColumnDefinitionPacket> columns;
    for (std::size_t i = 0; i < count && at + 3 <= size; ++i, at += 3) {
        MySQLColumnDefinitionPacket c;
        c.type = MySQLColumnType::create(data[at]);
        c.flags = quint16(data[at + 1]);
        c.characterSet = data[at + 2] & 1 ? binaryCharacterSet : 45;
        columns.append(c);
    }
    const QByteArrayView payload = view(data + std::min(at, size), size - std::min(at, size));
    expectingOurErrors([&] {
        const auto row = MySQLResultSetRowPacket::decode(payload, columns);
        check(row.values.size() == columns.size());
        // The stored form reads back what the decoder gives, value by value and as text.
        MySQLPacketResultSet set;
        set.columns = std::make_shared<const QList<MySQLColumnDefinitionPacket>>(columns);
        set.appendRow(payload);
        set.appendRow(payload);
        check(set.numOfRows() == 2);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QVariant v = set.value(1, c);
            check(v.isValid() == row.values[c].isValid());
            check(v.typeId() != QMetaType::QString || v == row.values[c]);
            check(v.typeId() != QMetaType::QByteArray || v == row.values[c]);
            check(set.text(1, c).has_value() == v.isValid());
        }
    });
    return 0;
}

namespace {

// Plays `stream` as the server in chunks of `chunkSize`, as the connection receives it:
// once logged in the client runs `queries` one after the other, then quits. Every query
// record must complete exactly once, with an outcome.
void playServer(ConnectionMachine &machine, QByteArrayView stream, qsizetype chunkSize,
                const std::vector<QString> &queries)
{
    machine.beginConnect();
    size_t queriesStarted = 0;
    std::shared_ptr<QueryExchange> running;
    bool loggedIn = false;
    const auto settle = [&](const MachineOutcome &outcome) {
        check(!outcome.loginDone || !loggedIn);
        loggedIn = loggedIn || outcome.loginDone;
        if (running && outcome.queryDone) {
            check(running->done());
            if (running->error)
                expectingOurErrors([&] { std::rethrow_exception(running->error); });
            running.reset();
        }
        if (running)
            check(!running->done());
    };
    for (qsizetype at = 0; at < stream.size(); at += chunkSize) {
        const QByteArray chunk = stream.sliced(at, std::min(chunkSize, stream.size() - at)).toByteArray();
        const MachineOutcome outcome = machine.receive(chunk);
        settle(outcome);
        if (outcome.closeNow) {
            machine.markClosed();
            check(!running || running->done());
            return;
        }
        if (machine.state() == MySQLConnectionState::connectionEstablished && !running) {
            if (queriesStarted < queries.size())
                running = machine.startQuery(queries[queriesStarted++]).query;
            else
                machine.startQuit();
        }
    }
    settle(machine.streamEnded(std::make_exception_ptr(SocketException(QStringLiteral("end")))));
    check(!running);
    machine.markClosed();
}

} // namespace

int fuzzExchange(const std::uint8_t *data, std::size_t size)
{
    // The bytes are the server's side of a whole exchange, cut into chunks whose sizes
    // the first byte sets: login, a SET, a statement text of two SELECTs, quit.
    if (size < 1)
        return 0;
    ConnectionMachine machine(QStringLiteral("desk"), QStringLiteral("secret"), QStringLiteral("hosxp"));
    playServer(machine, view(data + 1, size - 1), qsizetype(data[0]) + 1,
               {QStringLiteral("SET @@x=1"), QStringLiteral("SELECT 1; SELECT 2")});
    return 0;
}

int fuzzServerSession(const std::uint8_t *data, std::size_t size)
{
    // The bytes are everything a server sends from its greeting on, cut into chunks whose
    // size the first two bytes set: the login, the character-set statement, one query,
    // then the end of the stream. The result limit is small and the fuzzer runs with a
    // small malloc limit, so that memory that grows with lengths the server claims shows
    // up as a crash.
    if (size < 2)
        return 0;
    ConnectionMachine machine(QStringLiteral("desk"), QStringLiteral("secret"), QStringLiteral("hosxp"));
    machine.setResultSizeLimit(sessionResultLimit);
    playServer(machine, view(data + 2, size - 2), qsizetype(data[0] | data[1] << 8) + 1,
               {QStringLiteral("SET @@collation_connection=utf8_general_ci"),
                QStringLiteral("SELECT hn, pname FROM patient")});
    return 0;
}

} // namespace velmora::fuzz
