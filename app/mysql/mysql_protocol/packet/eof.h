#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

// EOF: ends the column definitions and the rows of a result set.
class MySQLPacketEOF final : public MySQLServerPacketPayload {
public:
    static MySQLPacketEOF decode(QByteArrayView payload);

    quint16 statusFlags = 0;

    QString className() const override { return QStringLiteral("MySQLPacketEOF"); }
};

} // namespace velmora::mysql
