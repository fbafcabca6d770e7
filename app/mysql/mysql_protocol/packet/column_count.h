#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

// First packet of a result set: how many column definitions follow.
class MySQLPacketColumnCount final : public MySQLServerPacketPayload {
public:
    static MySQLPacketColumnCount decode(QByteArrayView payload);

    quint64 columnCount = 0;

    QString className() const override { return QStringLiteral("MySQLPacketColumnCount"); }
};

} // namespace velmora::mysql
