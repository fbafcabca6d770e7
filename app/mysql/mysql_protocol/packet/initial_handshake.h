#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

#include <optional>

namespace velmora::mysql {

inline constexpr quint32 capabilityConnectWithDb = 0x8;
inline constexpr quint32 capabilityProtocol41 = 0x200;
inline constexpr quint32 capabilitySecureConnection = 0x8000;
inline constexpr quint32 capabilityPluginAuth = 0x80000;

// The server's first packet of a connection.
class MySQLPacketInitialHandshake final : public MySQLServerPacketPayload {
public:
    static MySQLPacketInitialHandshake decode(QByteArrayView payload);

    quint8 protocolVersion = 0;
    QString serverVersion;
    quint32 connectionID = 0;
    QByteArray authPluginDataPart1;
    std::optional<QByteArray> authPluginDataPart2;
    quint32 capabilityFlags = 0;
    quint8 charset = 0;
    QByteArray statusFlags; // the 2 raw bytes
    std::optional<QString> authPluginName;

    // 20 bytes: part 1 and the first 12 bytes of part 2; AbsentValueError without part 2.
    QByteArray scramble() const;
    QString toString() const;
    QString className() const override { return QStringLiteral("MySQLPacketInitialHandshake"); }
};

} // namespace velmora::mysql
