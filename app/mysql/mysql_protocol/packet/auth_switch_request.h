#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

// Auth switch request (0xFE, 9 bytes or more): log in again with another plugin.
class MySQLPacketAuthSwitchRequest final : public MySQLServerPacketPayload {
public:
    static MySQLPacketAuthSwitchRequest decode(QByteArrayView payload);

    QString authPluginName;
    QByteArray authPluginData; // the server's trailing NUL stays in it

    QString className() const override { return QStringLiteral("MySQLPacketAuthSwitchRequest"); }
};

} // namespace velmora::mysql
