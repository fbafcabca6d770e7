#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

inline constexpr quint16 serverMoreResultsExist = 0x0008;
inline constexpr quint16 serverStatusNoBackslashEscapes = 0x0200;

// OK: a command succeeded without rows, or a login completed.
class MySQLPacketOK final : public MySQLServerPacketPayload {
public:
    static MySQLPacketOK decode(QByteArrayView payload);

    quint8 header = 0;
    // Read when present: a statement text of several statements marks every OK but the
    // last with "more results exist".
    quint16 statusFlags = 0;

    QString className() const override { return QStringLiteral("MySQLPacketOK"); }
};

} // namespace velmora::mysql
