#pragma once
// The packet record: a 4-byte header (24-bit payload length, sequence id) and a payload.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>

namespace velmora::mysql {

class MySQLColumnDefinitionPacket;

// Base of every payload kind; encode gives the payload bytes without header.
class MySQLPacketPayload {
public:
    virtual ~MySQLPacketPayload() = default;
    virtual QByteArray encode() const = 0;
};

enum class MySQLGenericPacketType { ok, eof, error, other };
QString toString(MySQLGenericPacketType type);

// Largest payload one packet can carry; larger payloads are not supported.
inline constexpr qsizetype maxPayloadLength = 0xFFFFFF;

struct MySQLPacketHeader {
    quint32 payloadLength = 0;
    quint8 sequenceID = 0;
};

class MySQLPacket {
public:
    MySQLPacket() = default;
    MySQLPacket(quint8 sequenceID, std::shared_ptr<const MySQLPacketPayload> payload, quint32 payloadLength = 0)
        : sequenceID(sequenceID)
        , payloadLength(payloadLength)
        , payload(std::move(payload))
    {
    }

    quint8 sequenceID = 0;
    quint32 payloadLength = 0;
    std::shared_ptr<const MySQLPacketPayload> payload;

    // Header + payload; raises MySQLClientException for a payload that needs several packets.
    QByteArray encode() const;
    static QByteArray frame(quint8 sequenceID, QByteArrayView payload);

    // Operations on a whole received packet (header first).
    static MySQLPacketHeader decodePacketHeader(QByteArrayView packet);
    static qsizetype getPacketLength(QByteArrayView bytes);
    static MySQLGenericPacketType detectPacketType(QByteArrayView packet);
    static MySQLPacket decodeGenericPacket(QByteArrayView packet);
    static MySQLPacket decodeInitialHandshake(QByteArrayView packet);
    static MySQLPacket decodeAuthSwitchRequestPacket(QByteArrayView packet);
    static MySQLPacket decodeColumnCountPacket(QByteArrayView packet);
    static MySQLPacket decodeColumnDefPacket(QByteArrayView packet);
    static MySQLPacket decodeResultSetRowPacket(QByteArrayView packet,
                                                const QList<MySQLColumnDefinitionPacket> &columns);

    // The payload of a whole packet (bytes from offset 4); RangeError when the header is cut.
    static QByteArrayView payloadOf(QByteArrayView packet);
};

} // namespace velmora::mysql
