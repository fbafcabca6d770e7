#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

// Extra authentication data (0x01): the plugin's next step of the login.
class MySQLPacketExtraAuthData final : public MySQLServerPacketPayload {
public:
    static MySQLPacketExtraAuthData decode(QByteArrayView payload);

    QString pluginData;

    QString className() const override { return QStringLiteral("MySQLPacketExtraAuthData"); }
};

} // namespace velmora::mysql
