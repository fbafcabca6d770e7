/*
 * Frames outgoing payloads and turns whole received packets into MySQLPacket records. Encoding
 * puts a 4-byte header before the payload's own bytes. Decoding reads the header, picks a payload
 * decoder and stores its result with the sequence id and announced length, mostly through wrap.
 * The same first payload byte can mean different things at different stages of a conversation, so
 * the caller chooses the decode function that fits what it expects next.
 */
#include "mysql/mysql_protocol/packet.h"

#include "mysql/exception.h"
#include "mysql/mysql_protocol/field_codecs.h"
#include "mysql/mysql_protocol/packet/auth_switch_request.h"
#include "mysql/mysql_protocol/packet/column_count.h"
#include "mysql/mysql_protocol/packet/column_definition.h"
#include "mysql/mysql_protocol/packet/eof.h"
#include "mysql/mysql_protocol/packet/error.h"
#include "mysql/mysql_protocol/packet/extra_auth_data.h"
#include "mysql/mysql_protocol/packet/initial_handshake.h"
#include "mysql/mysql_protocol/packet/ok.h"
#include "mysql/mysql_protocol/packet/result_set_row.h"

namespace velmora::mysql {

// The switch has no default, so a compiler can warn when a new enumerator is not handled; other
// leaves it and shares the final return.
QString toString(MySQLGenericPacketType type)
{
    switch (type) {
    case MySQLGenericPacketType::ok:
        return QStringLiteral("MySQLGenericPacketType.ok");
    case MySQLGenericPacketType::eof:
        return QStringLiteral("MySQLGenericPacketType.eof");
    case MySQLGenericPacketType::error:
        return QStringLiteral("MySQLGenericPacketType.error");
    case MySQLGenericPacketType::other:
        break;
    }
    return QStringLiteral("MySQLGenericPacketType.other");
}

QByteArray MySQLPacket::frame(quint8 sequenceID, QByteArrayView payload)
{
    // A payload of exactly 0xFFFFFF bytes is refused too, because in the protocol that length
    // announces a further packet. The largest accepted is 16777214.
    if (payload.size() >= maxPayloadLength)
        throw MySQLClientException(
            QStringLiteral("Payload of %1 bytes is too large for one packet").arg(payload.size()));
    const auto n = quint32(payload.size());
    QByteArray out;
    out.reserve(4 + payload.size());
    // Length in three little-endian bytes, then the sequence id: 5 bytes with id 1 give 05 00 00
    // 01.
    const char header[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(sequenceID)};
    out.append(header, 4);
    out.append(payload);
    return out;
}

QByteArray MySQLPacket::encode() const
{
    // A default-constructed packet has a null payload.
    if (!payload)
        throw AbsentValueError(QStringLiteral("Packet has no payload to encode"));
    // The header length comes from the encoded bytes; the payloadLength member plays no part.
    return frame(sequenceID, payload->encode());
}

MySQLPacketHeader MySQLPacket::decodePacketHeader(QByteArrayView packet)
{
    return {readUint24(packet, 0), readUint8(packet, 3)};
}

// Needs just the first three bytes, and adds the header: 07 00 00 gives 11.
qsizetype MySQLPacket::getPacketLength(QByteArrayView bytes)
{
    return qsizetype(readUint24(bytes, 0)) + 4;
}

// Takes all that follows the header, whatever length it announces, so the view must end where the
// packet ends.
QByteArrayView MySQLPacket::payloadOf(QByteArrayView packet)
{
    requireBytes(packet, 0, 4);
    return packet.sliced(4);
}

// The first payload byte alone is ambiguous, hence the length tests. A length-encoded integer
// starting with FE takes 9 bytes, so a shorter payload can be an EOF. An empty payload raises
// RangeError at offset 4.
MySQLGenericPacketType MySQLPacket::detectPacketType(QByteArrayView packet)
{
    const quint32 length = decodePacketHeader(packet).payloadLength;
    const quint8 t = readUint8(packet, 4);
    if (t == 0x00 && length >= 7)
        return MySQLGenericPacketType::ok;
    if (t == 0xFE && length < 9)
        return MySQLGenericPacketType::eof;
    if (t == 0xFF)
        return MySQLGenericPacketType::error;
    return MySQLGenericPacketType::other;
}

namespace {
// P is deduced from the decoder's return type, so passing the decode function is enough to fix the
// payload class.
template<typename P, typename... Args>
MySQLPacket wrap(QByteArrayView packet, P (*decode)(QByteArrayView, Args...), Args... args)
{
    const MySQLPacketHeader header = MySQLPacket::decodePacketHeader(packet);
    return MySQLPacket(header.sequenceID, std::make_shared<P>(decode(MySQLPacket::payloadOf(packet), args...)),
                       header.payloadLength);
}
} // namespace

MySQLPacket MySQLPacket::decodeGenericPacket(QByteArrayView packet)
{
    switch (detectPacketType(packet)) {
    case MySQLGenericPacketType::ok:
        return wrap(packet, &MySQLPacketOK::decode);
    case MySQLGenericPacketType::eof:
        return wrap(packet, &MySQLPacketEOF::decode);
    case MySQLGenericPacketType::error:
        return wrap(packet, &MySQLPacketError::decode);
    case MySQLGenericPacketType::other:
        break;
    }
    // Reached for lengths that failed the tests too: 00 with under 7 bytes, or FE with 9 or more,
    // ends in the exception below.
    if (readUint8(packet, 4) == 0x01)
        return wrap(packet, &MySQLPacketExtraAuthData::decode);
    throw MySQLProtocolException(QStringLiteral("Unsupported generic packet: ") + byteListText(packet));
}

MySQLPacket MySQLPacket::decodeInitialHandshake(QByteArrayView packet)
{
    return wrap(packet, &MySQLPacketInitialHandshake::decode);
}

MySQLPacket MySQLPacket::decodeAuthSwitchRequestPacket(QByteArrayView packet)
{
    // Needed because detectPacketType would call a short FE packet an EOF; here the length does
    // not matter.
    if (readUint8(packet, 4) != 0xFE)
        throw MySQLProtocolException(QStringLiteral("Cannot decode AuthSwitchResponse packet: type is not 0xfe"));
    return wrap(packet, &MySQLPacketAuthSwitchRequest::decode);
}

MySQLPacket MySQLPacket::decodeColumnCountPacket(QByteArrayView packet)
{
    // FF and FB cannot start a length-encoded integer, and 00 is taken as OK at any length, so a
    // column count of zero does not reach the last case.
    switch (readUint8(packet, 4)) {
    case 0x00:
        return wrap(packet, &MySQLPacketOK::decode);
    case 0xFF:
        return wrap(packet, &MySQLPacketError::decode);
    case 0xFB:
        throw MySQLProtocolException(QStringLiteral("COM_QUERY_RESPONSE of type 0xfb is not implemented"));
    default:
        return wrap(packet, &MySQLPacketColumnCount::decode);
    }
}

// No type byte is tested, so the caller must know from the packet's position that it is a column
// definition.
MySQLPacket MySQLPacket::decodeColumnDefPacket(QByteArrayView packet)
{
    return wrap(packet, &MySQLColumnDefinitionPacket::decode);
}

// Does what wrap does, but also hands the row decoder the column definitions.
MySQLPacket MySQLPacket::decodeResultSetRowPacket(QByteArrayView packet,
                                                  const QList<MySQLColumnDefinitionPacket> &columns)
{
    const MySQLPacketHeader header = decodePacketHeader(packet);
    return MySQLPacket(
        header.sequenceID,
        std::make_shared<MySQLResultSetRowPacket>(MySQLResultSetRowPacket::decode(payloadOf(packet), columns)),
        header.payloadLength);
}

} // namespace velmora::mysql
